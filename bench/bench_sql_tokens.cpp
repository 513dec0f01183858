// Throughput of the table-name search over a long SELECT statement: a wide
// column list with qualified names, functions, quoted aliases, comments and
// look-ahead words, the FROM clause at its end so that every byte is read.
#include <benchmark/benchmark.h>

#include <string>

#include "types/sql_tokens.h"

namespace {

std::string WideSelect(std::size_t bytes) {
  std::string statement = "SELECT DISTINCT\r\n";
  int column = 0;
  while (statement.size() < bytes) {
    const std::string n = std::to_string(column++);
    statement += "  o.col_" + n + ", SUBSTRING(c.name_" + n + ", 1, 20) AS `name " + n + "`,\r\n";
    statement += "  (o.price_" + n + " * 1.25) \"gross " + n + "\", o.flag_" + n + " IS NOT NULL, /* col " + n +
                 " */\r\n";
  }
  statement += "  o.id\r\nFROM shop.orders o JOIN shop.customers c ON c.id = o.customer_id\r\n"
               "WHERE o.total >= 100 GROUP BY o.id ORDER BY o.id DESC";
  return statement;
}

void BM_TableNameOfSelect(benchmark::State& state) {
  const std::string statement = WideSelect(static_cast<std::size_t>(state.range(0)));
  std::string name;
  for (auto _ : state) {
    name = corvanta::TableNameOfSelect(statement, 100011);
    benchmark::DoNotOptimize(name);
  }
  if (name != "`shop`.`orders`") state.SkipWithError(("wrong table name: " + name).c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(statement.size()));
}
BENCHMARK(BM_TableNameOfSelect)->Arg(10 << 10)->Arg(1 << 20);

}  // namespace
