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

namespace corvanta {
namespace {

TMysqlField Column(const std::string& name, std::uint8_t type, std::uint32_t length, std::uint32_t flags = 0) {
  TMysqlField column;
  column.Name.emplace(name);
  column.Table.emplace("t");
  column.FieldType = type;
  column.Length = length;
  column.Flags = flags;
  return column;
}

// Ten columns of mixed kinds, as a product table might have.
class Products : public TFieldSource {
 public:
  int ColumnCount() const override { return static_cast<int>(columns_.size()); }
  TMysqlField& Column(int n) override { return columns_[static_cast<std::size_t>(n - 1)]; }
  std::string EnumList(int n) override { return n == 7 ? "y,n" : ""; }
  bool HasDefault(int) override { return false; }

 private:
  std::vector<TMysqlField> columns_ = {
      corvanta::Column("Id", kTypeLong, 11),          corvanta::Column("Name", kTypeVarString, 40),
      corvanta::Column("Price", kTypeNewDecimal, 12), corvanta::Column("Stock", kTypeShort, 6),
      corvanta::Column("Added", kTypeDate, 10),       corvanta::Column("Changed", kTypeDateTime, 19),
      corvanta::Column("Active", kTypeString, 1, 0x0100), corvanta::Column("Weight", kTypeDouble, 22),
      corvanta::Column("Code", kTypeString, 12),      corvanta::Column("Sold", kTypeLongLong, 20),
  };
};

const std::vector<const char*> kRow = {"4711",      "Anchovies in olive oil", "12.95", "140",          "2024-03-01",
                                       "2024-06-30 17:45:10", "Y", "0.25", "AX-2231-7", "123456789012"};

std::vector<std::uint32_t> Lengths(const std::vector<const char*>& row) {
  std::vector<std::uint32_t> lengths;
  for (const char* v : row) lengths.push_back(static_cast<std::uint32_t>(std::strlen(v)));
  return lengths;
}

void RunFilter(benchmark::State& state, const char* text) {
  Products source;
  TmySQLFields fields(&source);
  fields.DescribeAll();
  std::vector<std::uint8_t> record(fields.RecordBufferSize());
  const std::vector<std::uint32_t> lengths = Lengths(kRow);
  FetchRow(fields, kRow.data(), lengths.data(), record.data());
  std::vector<TFilterField> filterFields;
  for (int n = 1; n <= fields.Count(); ++n)
    filterFields.push_back({fields.FieldByNumber(n).FieldName(), fields.FieldByNumber(n).FieldType(),
                            static_cast<std::uint16_t>(n)});
  const std::vector<std::uint8_t> compiled =
      CompileFilterExpression(text, filterFields);
  TmySQLFilter filter(fields, nullptr, compiled.data(), nullptr);
  filter.SetActive(true);
  for (auto _ : state) benchmark::DoNotOptimize(filter.Evaluate(record.data()));
  state.SetItemsProcessed(state.iterations());
}
void BM_FilterEvaluate(benchmark::State& state) { RunFilter(state, "Price > 10 AND Name LIKE 'A%'"); }
BENCHMARK(BM_FilterEvaluate);
// Its two halves alone.
void BM_FilterNumberComparison(benchmark::State& state) { RunFilter(state, "Price > 10"); }
BENCHMARK(BM_FilterNumberComparison);
void BM_FilterLike(benchmark::State& state) { RunFilter(state, "Name LIKE 'A%'"); }
BENCHMARK(BM_FilterLike);

void BM_FetchRowOfTenColumns(benchmark::State& state) {
  Products source;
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
