// SHA-1 throughput and the cost of one 4.1 password scramble.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/scramble.h"
#include "protocol/sha1.h"

namespace {

using namespace corvanta;

// Hashes state.range(0) bytes of 'a' (0x61). The context is reset each iteration, so every pass
// times a complete hash including the final digest.
void BM_Sha1(benchmark::State& state) {
  const std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x61);
  std::uint8_t digest[kSha1DigestSize];
  for (auto _ : state) {
    Sha1Context ctx;
    Sha1Reset(ctx);
    Sha1Input(ctx, data.data(), data.size());
    Sha1Result(ctx, digest);
    benchmark::DoNotOptimize(digest);
  }
  // Iterations times input size gives the throughput in bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha1)->Arg(64)->Arg(1024)->Arg(1 << 20);

void BM_Scramble41(benchmark::State& state) {
  const std::string password = "a typical password";
  std::uint8_t seed[kScramble41Size];
  // Gives a fixed seed of 33, 36, 39 and so on, identical for every run.
  for (std::size_t i = 0; i < sizeof seed; ++i) seed[i] = static_cast<std::uint8_t>(33 + i * 3);
  std::uint8_t out[kScramble41Size];
  for (auto _ : state) {
    Scramble41(password, seed, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Scramble41);

void BM_ScrambleOld(benchmark::State& state) {
  for (auto _ : state) {
    // A new string is built each iteration, so its allocation is part of the measured cost.
    std::string s = ScrambleOld("a typical password", "Sw~4'c@R");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_ScrambleOld);

}  // namespace
