// The cost of tracing: with no monitor attached (a counter test) and with one
// monitor attached (traces per second through the channel, the monitor's
// side played by a reader thread in this process).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "framework/application_title.h"
#include "monitor/monitor_channel.h"
#include "monitor/monitor_hook.h"
#include "monitor/monitor_reader.h"

namespace {

using namespace corvanta;

std::string BenchPrefix(const char* what) {
  return "corvanta-bench-" + std::to_string(::getpid()) + "-" + what + ".";
}

void BM_TraceWithoutMonitor(benchmark::State& state) {
  const std::string prefix = BenchPrefix("idle");
  MonitorChannel::Unlink(prefix);
  {
    TMySQLMonitorHook hook(prefix);
    const std::string sql = "SELECT * FROM orders WHERE id = 1";
    const std::string table = "orders";
    long row = 0;
    for (auto _ : state) {
      hook.TraceFetch(sql, table, ++row);
      benchmark::ClobberMemory();
    }
  }
  MonitorChannel::Unlink(prefix);
}
BENCHMARK(BM_TraceWithoutMonitor);

// Traces of `state.range(0)` bytes of SQL; each iteration queues a batch and
// waits until the reader has received all of it.
void BM_TraceWithOneMonitor(benchmark::State& state) {
  const std::string prefix = BenchPrefix("viewer");
  MonitorChannel::Unlink(prefix);
  {
    MonitorReader reader(prefix);
    reader.Attach(TraceCategorySet().set());
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable arrived;
    long received = 0;
    std::thread monitor([&] {
      TraceChunk chunk;
      while (!stop) {
        if (reader.ReadChunk(chunk, 50)) {
          std::lock_guard<std::mutex> guard(lock);
          ++received;
          arrived.notify_all();
        }
      }
      reader.Detach();
    });

    TMySQLMonitorHook hook(prefix);
    const std::string sql(static_cast<std::size_t>(state.range(0)), 'x');
    constexpr long kBatch = 200;
    const std::size_t traceLength =
        ("\r\n[Application: " + ApplicationTitle() + "]\r\nQuery: [Execute] " + sql + "\r\n").size();
    const long chunksPerTrace = static_cast<long>((traceLength + kTextChunkSize - 1) / kTextChunkSize);
    long expected = 0;
    for (auto _ : state) {
      for (long i = 0; i < kBatch; ++i) hook.TraceExecute(sql, "");
      expected += kBatch * chunksPerTrace;
      std::unique_lock<std::mutex> guard(lock);
      arrived.wait(guard, [&] { return received >= expected; });
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * state.range(0));
    stop = true;
    monitor.join();
  }
  MonitorChannel::Unlink(prefix);
}
BENCHMARK(BM_TraceWithOneMonitor)->Arg(40)->Arg(5000)->UseRealTime();

}  // namespace
