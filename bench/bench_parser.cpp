// Throughput of the statement splitter over a generated dump-like script.
#include <benchmark/benchmark.h>

#include <string>

#include "batch/parser.h"

namespace {

// About `bytes` of CREATE TABLE / multi-row INSERT statements with comments,
// quoted strings holding delimiters and escapes, and CR LF line ends.
std::string DumpLikeScript(std::size_t bytes) {
  std::string script =
      "-- Generated dump\r\nSET NAMES utf8mb4;\r\n"
      "CREATE TABLE customer (\r\n  id INT NOT NULL AUTO_INCREMENT,\r\n  name VARCHAR(80) NOT NULL,\r\n"
      "  note TEXT,\r\n  PRIMARY KEY (id)\r\n) ENGINE=InnoDB;\r\n";
  int id = 0;
  while (script.size() < bytes) {
    script += "INSERT INTO customer (id, name, note) VALUES ";
    for (int row = 0; row < 50; ++row, ++id) {
      script += row ? ",(" : "(";
      script += std::to_string(id) + ",'Customer " + std::to_string(id) + "','likes \\'tea\\'; and \"cake\"')";
    }
    script += ";\r\n";
    if (id % 1000 == 0) script += "# checkpoint\r\n";
  }
  return script;
}

void BM_SplitDump(benchmark::State& state) {
  const std::string script = DumpLikeScript(static_cast<std::size_t>(state.range(0)) << 20);
  std::size_t statements = 0;
  for (auto _ : state) {
    corvanta::TMySQLParser parser;
    parser.SetText(script);
    statements = 0;
    while (!parser.NextStatement().empty()) ++statements;
    benchmark::DoNotOptimize(statements);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(script.size()));
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_SplitDump)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
