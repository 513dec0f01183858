/*
 * Checks TraceTimeText, which turns a day count into local "YYYY-MM-DD HH:MM:SS.mmm" text. Day 0
 * is 1899-12-30 at midnight and the fraction is the time of day. Values outside years 1 to 9999,
 * or NaN, give dashes. A second test checks that LocalNowAsDays falls in a plausible range.
 */
#include "monitor/trace_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvanta {
namespace {

TEST(TraceTimeText, DayCountsToLocalTimeWithMilliseconds) {
  const struct {
    double days;
    const char* text;
  } cases[] = {
      {0.0, "1899-12-30 00:00:00.000"},
      {2.5, "1900-01-01 12:00:00.000"},
      {45000.0, "2023-03-15 00:00:00.000"},
      {36585.55157034722, "2000-02-29 13:14:15.678"},
      {45000.0 + 1.0004 / 86400, "2023-03-15 00:00:01.000"},
      {45000.0 + 86399.9996 / 86400, "2023-03-16 00:00:00.000"},
      // The first and last millisecond shown, and what rounds past them.
      {-693593.0, "0001-01-01 00:00:00.000"},
      {-693593.0 - 0.0004 / 86400, "0001-01-01 00:00:00.000"},
      {-693593.0 - 0.0006 / 86400, "---------- --:--:--.---"},
      {2958465.0 + 86399.999 / 86400, "9999-12-31 23:59:59.999"},
      {2958465.0 + 86399.9997 / 86400, "---------- --:--:--.---"},
      {1e9, "---------- --:--:--.---"},
      {-1e9, "---------- --:--:--.---"},
      {std::numeric_limits<double>::quiet_NaN(), "---------- --:--:--.---"},
  };
  // Rounding to the millisecond comes before the range check. So 86399.9996 s after day 45000
  // becomes midnight of the next day, and 0.0004 ms before day -693593 rounds back onto
  // 0001-01-01, while 0.0006 ms does not. Day 2.5 is two days after 1899-12-30 plus half a day:
  // noon on 1900-01-01.
  for (const auto& c : cases) EXPECT_EQ(c.text, TraceTimeText(c.days)) << c.days;
}

TEST(LocalNowAsDays, IsATimeOfTheseYears) {
  const double now = LocalNowAsDays();
  EXPECT_GT(now, 45000.0);  // after 2023-03-15
  EXPECT_LT(now, 73051.0);  // before 2100-01-01
}

}  // namespace
}  // namespace corvanta
