// Throughput of TranslateCharset over a 4 KiB buffer of mostly high bytes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "protocol/charsets.h"

namespace {

constexpr std::size_t kBufferSize = 4096;

// Letters, punctuation and spaces as they occur in text of the source code
// page: about three quarters of the bytes are at or above 0x80 and none is 0.
std::vector<char> MixedText(std::uint32_t seed) {
  std::vector<char> text(kBufferSize);
  std::uint32_t state = seed;
  for (char& c : text) {
    state = state * 1664525u + 1013904223u;
    const std::uint32_t r = state >> 24;
    c = static_cast<char>(r < 192 ? 0x80 + (r % 128) : 0x20 + (r % 0x5F));
  }
  return text;
}

void BM_TranslateCharset(benchmark::State& state) {
  const auto source = static_cast<std::uint8_t>(state.range(0));
  const auto target = static_cast<std::uint8_t>(state.range(1));
  const std::vector<char> input = MixedText(12345);
  std::vector<char> output(kBufferSize);
  for (auto _ : state) {
    corvanta::TranslateCharset(input.data(), output.data(), output.size(), target, source);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kBufferSize));
}

}  // namespace

BENCHMARK(BM_TranslateCharset)->Args({15, 43})->ArgNames({"from", "to"});
BENCHMARK(BM_TranslateCharset)->Args({16, 1})->ArgNames({"from", "to"});
