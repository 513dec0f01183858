// Whole-program measurements of the client session against a live server,
// driven by bench/compare_client.py.
//
//   client_fetch rows  PORT SQL       stores the result of SQL, walks every
//                                     row, prints rows, seconds, peak RSS
//   client_fetch ping  PORT COUNT     SELECT 1 COUNT times with the ping in
//                                     front and COUNT times without; prints
//                                     microseconds per query for both
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "protocol/client.h"
#include "protocol/result.h"

using corvanta::TMysqlClient;
using Clock = std::chrono::steady_clock;

namespace {

bool Open(TMysqlClient& client, int port) {
  if (client.Connect("127.0.0.1", "root", "", "mysql", port, "", 0, false)) return true;
  std::fprintf(stderr, "connect: %d %s\n", client.ErrorNumber(), client.ErrorMessage().c_str());
  return false;
}

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int Rows(int port, const std::string& sql) {
  TMysqlClient client;
  if (std::getenv("CLIENT_FETCH_PLAIN")) client.SetPreferCompression(false);
  if (!Open(client, port)) return 1;
  const auto start = Clock::now();
  bool ok;
  auto result = client.Query(sql, true, ok);
  if (!result) {
    std::fprintf(stderr, "query: %d %s\n", client.ErrorNumber(), client.ErrorMessage().c_str());
    return 1;
  }
  std::size_t bytes = 0;
  for (result->First(); !result->Eof(); result->Next()) {
    result->FetchLengths(true);
    for (int i = 0; i < result->FieldCount(); ++i) bytes += result->FieldLength(i);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("rows=%llu bytes=%zu seconds=%.3f peak_rss_kib=%ld\n",
              static_cast<unsigned long long>(result->RowCount()), bytes, seconds, PeakRssKiB());
  return 0;
}

double PerQueryMicros(TMysqlClient& client, int count) {
  bool ok;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) client.Query("SELECT 1", true, ok);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

int Ping(int port, int count) {
  TMysqlClient client;
  if (!Open(client, port)) return 1;
  PerQueryMicros(client, 100);  // warm up
  const double withPing = PerQueryMicros(client, count);
  client.SetAutoReconnect(false);
  const double single = PerQueryMicros(client, count);
  std::printf("with_ping_us=%.1f single_round_trip_us=%.1f\n", withPing, single);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "rows") return Rows(std::atoi(argv[2]), argv[3]);
  if (argc == 4 && std::string(argv[1]) == "ping") return Ping(std::atoi(argv[2]), std::atoi(argv[3]));
  std::fprintf(stderr, "usage: client_fetch rows PORT SQL | client_fetch ping PORT COUNT\n");
  return 2;
}
