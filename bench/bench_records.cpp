// Record buffers: evaluating a compiled filter per record, and the row fetch
// from column texts into a record buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "access/field_values.h"
#include "access/fields.h"
#include "access/filter.h"
#include "framework/filter_expression.h"
#include "tests/support/field_source.h"

namespace corvanta {
namespace {

using test::MakeColumn;

// Ten columns of mixed kinds, as a product table might have.
test::TestFieldSource Products() {
  // Each column gets a name, a kind and a display width; only Active also passes an extra flag
  // argument and the value list "y,n".
  return test::TestFieldSource({
      {MakeColumn("Id", kTypeLong, 11)},
      {MakeColumn("Name", kTypeVarString, 40)},
      {MakeColumn("Price", kTypeNewDecimal, 12)},
      {MakeColumn("Stock", kTypeShort, 6)},
      {MakeColumn("Added", kTypeDate, 10)},
      {MakeColumn("Changed", kTypeDateTime, 19)},
      {MakeColumn("Active", kTypeString, 1, 0x0100), "y,n"},
      {MakeColumn("Weight", kTypeDouble, 22)},
      {MakeColumn("Code", kTypeString, 12)},
      {MakeColumn("Sold", kTypeLongLong, 20)},
  });
}

// Holds one text per Products column in the same order, since FetchRow takes the texts by
// position. The row matches all three filters: 12.95 > 10, and the name starts with "A".
const std::vector<const char*> kRow = {"4711",      "Anchovies in olive oil", "12.95", "140",          "2024-03-01",
                                       "2024-06-30 17:45:10", "Y", "0.25", "AX-2231-7", "123456789012"};

// Holds byte lengths by strlen, index for index with row, so FetchRow gets each text beside its
// length.
std::vector<std::uint32_t> Lengths(const std::vector<const char*>& row) {
  std::vector<std::uint32_t> lengths;
  for (const char* v : row) lengths.push_back(static_cast<std::uint32_t>(std::strlen(v)));
  return lengths;
}

// Setup stays outside the timed loop: the fields are described, the record is sized and filled
// once, and the filter is compiled against the field list. Only Evaluate is measured, on the same
// record bytes each time.
void RunFilter(benchmark::State& state, const char* text) {
  test::TestFieldSource source = Products();
  TmySQLFields fields(&source);
  fields.DescribeAll();
  std::vector<std::uint8_t> record(fields.RecordBufferSize());
  const std::vector<std::uint32_t> lengths = Lengths(kRow);
  FetchRow(fields, kRow.data(), lengths.data(), record.data());
  const std::vector<std::uint8_t> compiled = CompileFilterExpression(text, FilterFieldsOf(fields));
  TmySQLFilter filter(fields, nullptr, compiled.data(), nullptr);
  filter.SetActive(true);
  for (auto _ : state) benchmark::DoNotOptimize(filter.Evaluate(record.data()));
  // Counting one item per iteration makes the report show evaluations per second.
  state.SetItemsProcessed(state.iterations());
}
void BM_FilterEvaluate(benchmark::State& state) { RunFilter(state, "Price > 10 AND Name LIKE 'A%'"); }
BENCHMARK(BM_FilterEvaluate);
// Its two halves alone.
void BM_FilterNumberComparison(benchmark::State& state) { RunFilter(state, "Price > 10"); }
BENCHMARK(BM_FilterNumberComparison);
void BM_FilterLike(benchmark::State& state) { RunFilter(state, "Name LIKE 'A%'"); }
BENCHMARK(BM_FilterLike);

// Each iteration converts all ten texts into the record again. DoNotOptimize on the buffer keeps
// those writes from being dropped.
void BM_FetchRowOfTenColumns(benchmark::State& state) {
  test::TestFieldSource source = Products();
  TmySQLFields fields(&source);
  fields.DescribeAll();
  std::vector<std::uint8_t> record(fields.RecordBufferSize());
  const std::vector<std::uint32_t> lengths = Lengths(kRow);
  for (auto _ : state) {
    FetchRow(fields, kRow.data(), lengths.data(), record.data());
    benchmark::DoNotOptimize(record.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FetchRowOfTenColumns);

}  // namespace
}  // namespace corvanta
