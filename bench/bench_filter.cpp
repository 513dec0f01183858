// Compiling a typical data-set filter text into its compiled expression.
#include <benchmark/benchmark.h>

#include <vector>

#include "framework/filter_expression.h"
#include "framework/logical_field_types.h"

namespace {

// Only compilation is timed: the four-field list is built once, so each iteration compiles the
// same filter text against the same fields.
void BM_CompileFilter(benchmark::State& state) {
  const std::vector<corvanta::TFilterField> fields = {
      {"ID", corvanta::lftInt32, 1},
      {"Name", corvanta::lftString, 2},
      {"Price", corvanta::lftFloat, 3},
      {"Created", corvanta::lftDateTime, 4},
  };
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<std::uint8_t> code =
        corvanta::CompileFilterExpression("Price > 10 AND Name LIKE 'A%'", fields);
    bytes = code.size();
    benchmark::DoNotOptimize(code.data());
  }
  // The byte count comes from the last iteration's compiled expression, left in `bytes` after the
  // loop.
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CompileFilter);

}  // namespace
