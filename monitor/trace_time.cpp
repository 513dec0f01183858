#include "monitor/trace_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace corvanta {

namespace {

// Days between 1899-12-30 and 1970-01-01.
constexpr long long kUnixEpochDays = 25569;
constexpr long long kMillisecondsPerDay = 86400000LL;

// std::localtime answers in a buffer of its own; our calls take turns.
std::mutex localTimeLock;

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

}  // namespace

double LocalNowAsDays() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto micros = duration_cast<microseconds>(now - system_clock::from_time_t(seconds)).count();
  std::tm local{};
  {
    std::lock_guard<std::mutex> guard(localTimeLock);
    const std::tm* result = std::localtime(&seconds);
    if (result != nullptr) local = *result;
  }
  const long long days = DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                                       static_cast<unsigned>(local.tm_mday)) +
                         kUnixEpochDays;
  const double secondOfDay = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + micros / 1e6;
  return static_cast<double>(days) + secondOfDay / 86400.0;
}

std::string TraceTimeText(double days) {
  constexpr const char* kNoTime = "---------- --:--:--.---";
  const long long firstDay = DaysFromCivil(1, 1, 1) + kUnixEpochDays;
  const long long endDay = DaysFromCivil(9999, 12, 31) + kUnixEpochDays + 1;  // the day after the last
  // The coarse test keeps the rounding in range (and turns NaN away); the
  // exact one is on the rounded time, which may fall on either side of a
  // limit: the last half millisecond of 9999-12-31 would be year 10000.
  if (!(days >= static_cast<double>(firstDay - 1) && days < static_cast<double>(endDay + 1))) return kNoTime;
  long long ms = std::llround(days * kMillisecondsPerDay);
  if (ms < firstDay * kMillisecondsPerDay || ms >= endDay * kMillisecondsPerDay) return kNoTime;
  long long day = ms / kMillisecondsPerDay;
  ms -= day * kMillisecondsPerDay;
  if (ms < 0) {
    ms += kMillisecondsPerDay;
    --day;
  }
  long long y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(day - kUnixEpochDays, y, m, d);
  const int msOfDay = static_cast<int>(ms);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d.%03d", static_cast<int>(y), m, d, msOfDay / 3600000,
                msOfDay / 60000 % 60, msOfDay / 1000 % 60, msOfDay % 1000);
  return text;
}

}  // namespace corvanta
