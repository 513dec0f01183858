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

using namespace corvanta;

namespace {

TMysqlField Column(const char* name, std::uint8_t type, std::uint32_t length, std::uint32_t flags = 0) {
  TMysqlField column;
  column.Name.emplace(name);
  column.Table.emplace("t");
  column.FieldType = type;
  column.Length = length;
  column.Flags = flags;
  return column;
}

class Source : public TFieldSource {
 public:
  int ColumnCount() const override { return static_cast<int>(columns_.size()); }
  TMysqlField& Column(int n) override { return columns_[static_cast<std::size_t>(n - 1)]; }
  std::string EnumList(int n) override { return n == 8 ? "y,n" : ""; }
  bool HasDefault(int) override { return false; }

 private:
  std::vector<TMysqlField> columns_ = {
      ::Column("Name", kTypeVarString, 12),  ::Column("Price", kTypeDouble, 22), ::Column("Qty", kTypeLong, 11),
      ::Column("Born", kTypeDate, 10),       ::Column("At", kTypeTime, 10),     ::Column("Stamp", kTypeDateTime, 19),
      ::Column("Small", kTypeShort, 6, 0x20), ::Column("Flag", kTypeString, 1, 0x0100),
      ::Column("Big", kTypeLongLong, 20),    ::Column("Tags", kTypeString, 5, 0x0800),
      ::Column("Body", kTypeBlob, 65535, 0x0010), ::Column("Ts", kTypeTimestamp, 19),
  };
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Source source;
  static TmySQLFields fields(&source);
  static std::vector<TFilterField> filterFields = [] {
    fields.DescribeAll();
    std::vector<TFilterField> list;
    for (int n = 1; n <= fields.Count(); ++n)
      list.push_back({fields.FieldByNumber(n).FieldName(), fields.FieldByNumber(n).FieldType(),
                      static_cast<std::uint16_t>(n)});
    return list;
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
