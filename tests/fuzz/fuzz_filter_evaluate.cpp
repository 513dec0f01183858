// Fuzzes the evaluation of compiled filters over arbitrary record buffers of
// a fixed field list: texts without their 0 byte, impossible dates, NaNs and
// stray presence bytes must give a verdict, never a crash or a read outside
// the record or the expression.
//
// Input: the filter text up to the first 0 byte (compiled against the
// fields; texts that do not compile are skipped), then the record's bytes
// (cut or padded with zeros to the record buffer size).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "access/fields.h"
#include "access/filter.h"
#include "framework/exceptions.h"
#include "framework/filter_expression.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/field_source.h"

using namespace corvanta;

namespace {

using test::MakeColumn;

test::TestFieldSource Columns() {
  return test::TestFieldSource({
      {MakeColumn("Name", kTypeVarString, 12)},
      {MakeColumn("Price", kTypeDouble, 22)},
      {MakeColumn("Qty", kTypeLong, 11)},
      {MakeColumn("Born", kTypeDate, 10)},
      {MakeColumn("At", kTypeTime, 10)},
      {MakeColumn("Stamp", kTypeDateTime, 19)},
      {MakeColumn("Small", kTypeShort, 6, 0x20)},
      {MakeColumn("Flag", kTypeString, 1, 0x0100), "y,n"},
      {MakeColumn("Big", kTypeLongLong, 20)},
      {MakeColumn("Tags", kTypeString, 5, 0x0800)},
      {MakeColumn("Body", kTypeBlob, 65535, 0x0010)},
      {MakeColumn("Ts", kTypeTimestamp, 19)},
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static test::TestFieldSource source = Columns();
  static TmySQLFields fields(&source);
  static const std::vector<TFilterField> filterFields = [] {
    fields.DescribeAll();
    return FilterFieldsOf(fields);
  }();
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  const std::size_t textLength = end ? static_cast<std::size_t>(end - data) : size;
  std::vector<std::uint8_t> compiled;
  try {
    compiled = CompileFilterExpression(std::string_view(reinterpret_cast<const char*>(data), textLength),
                                       filterFields, TFilterOptions{foCaseInsensitive});
  } catch (const EDatabaseError&) {
    return 0;
  }
  std::vector<std::uint8_t> record(fields.RecordBufferSize(), 0);
  const std::size_t rest = end ? size - textLength - 1 : 0;
  if (rest > 0) std::memcpy(record.data(), end + 1, std::min(rest, record.size()));
  TmySQLFilter filter(fields, nullptr, compiled.data(), nullptr);
  filter.SetActive(true);
  const Variant verdict = filter.Evaluate(record.data());
  FUZZ_CHECK(!verdict.IsNull());
  return 0;
}
