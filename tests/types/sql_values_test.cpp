/*
 * Checks the conversions between SQL text and date-time or floating values: reading dates, times
 * and timestamps, writing date-times by kind, and reading and writing floats. At() builds the
 * expected date-times from calendar fields. Most tests are case tables run under SCOPED_TRACE,
 * with round trips added where writing and reading should agree. The last test compiles a locale
 * that writes "," as the decimal separator into a temporary directory. It then runs the
 * comma_locale probe under that locale to check that SQL numbers keep ".".
 */
#include "types/sql_values.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include "framework/exceptions.h"
#include "tests/support/probe.h"

namespace corvanta {
namespace {

// Adds a date part and a time part into one TDateTime, at whole-second precision because the
// milliseconds are always 0.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return ComposeDateTime(EncodeDate(year, month, day), EncodeTime(hour, minute, second, 0));
}

// The zero date "0000-00-00", and a zero month, give 0, keeping only any time of day. Before
// 1899-12-30 the time fraction carries the date's sign: the day before is -1, and 6 hours (0.25)
// make -1.25, not -0.75.
TEST(SqlTextToDateTime, ReadsDatesTimesAndBoth) {
  const struct {
    std::string text;
    TDateTime value;
  } cases[] = {
      {"0000-00-00", 0},
      {"0000-00-00 00:00:00", 0},
      {"0000-00-00 10:20:30", EncodeTime(10, 20, 30, 0)},
      {"2004-00-15", 0},
      {"2004-03-15", At(2004, 3, 15)},
      {"2004-03-15 10:20:30", At(2004, 3, 15, 10, 20, 30)},
      {"2004-03-15 10:20", At(2004, 3, 15)},  // too short for a time
      {"2004-03-15 10:20:30.123456", At(2004, 3, 15, 10, 20, 30)},
      {"10:20:30", EncodeTime(10, 20, 30, 0)},
      {"1899-12-29 06:00:00", -1.25},
      {"0001-01-01 00:00:00", -693593},
      {"9999-12-31 23:59:59", At(9999, 12, 31, 23, 59, 59)},
      {"2004-03-15xx:yy:zz", At(2004, 3, 15)},  // unreadable time fields count 0
      {"-004-03-15", 0},                         // a negative year counts 0
      {"", 0},
      {"10:20", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, SqlTextToDateTime(c.text));
  }
}

// Fields out of range throw, unlike zero fields, which give 0. A negative hour throws, while a
// negative year above gives 0.
TEST(SqlTextToDateTime, ImpossibleDatesAndTimesAreConversionErrors) {
  for (const std::string text : {"2004-02-30", "2003-02-29", "2004-13-01", "2004-04-31 00:00:00",
                                 "2004-03-15 24:00:00", "2004-03-15 10:60:00", "25:00:00", "10:20:61",
                                 "-1:00:00"}) {
    EXPECT_THROW(SqlTextToDateTime(text), EConvertError) << text;
  }
}

// Reads both the 14-digit compact form and the dashed form. Empty or all-zero text gives 1 January
// of year 1, while an impossible moment gives 0 instead of throwing.
TEST(TimestampTextToDateTime, ReadsBothFormsAndGivesZeroForImpossibleOnes) {
  const struct {
    std::string text;
    TDateTime value;
  } cases[] = {
      {"20040315102030", At(2004, 3, 15, 10, 20, 30)},
      {"2004-03-15 10:20:30", At(2004, 3, 15, 10, 20, 30)},
      {"00000000000000", At(1, 1, 1)},
      {"0000-00-00 00:00:00", At(1, 1, 1)},
      {"18991229060000", -1.25},
      {"2004", At(2004, 1, 1)},
      {"", At(1, 1, 1)},
      {"2004-02-30 10:00:00", 0},
      {"20041301000000", 0},
      {"20040315240000", 0},
      {"2004031510-100", 0},  // the "-" makes it the dashed form: month "31"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, TimestampTextToDateTime(c.text));
  }
  // The same moment read from either form gives the same value.
  EXPECT_EQ(SqlTextToDateTime("2004-03-15 10:20:30"), TimestampTextToDateTime("20040315102030"));
}

TEST(DateTimeToSqlText, WritesEachKind) {
  const TDateTime moment = At(2004, 3, 15, 10, 20, 30);
  const struct {
    int kind;
    TDateTime value;
    // Kind 0 writes date and time, 1 the date, 2 the time; other kinds give empty text. The value
    // is rounded to whole milliseconds before seconds are cut: 0.4 ms before midnight becomes the
    // next day, while 999 ms are dropped.
    std::string text;
  } cases[] = {
      {0, moment, "2004-03-15 10:20:30"},
      {1, moment, "2004-03-15"},
      {2, moment, "10:20:30"},
      {0, 0, "0000-00-00 00:00:00"},
      {0, 0.5, "0000-00-00 00:00:00"},  // a time of day alone has no date
      {1, 0.5, "0000-00-00"},
      {2, 0.5, "12:00:00"},
      {2, At(2004, 3, 15), "00:00:00"},
      {0, -1.25, "1899-12-29 06:00:00"},
      {0, At(1, 1, 1), "0001-01-01 00:00:00"},
      {0, At(2004, 3, 15) + (86400000 - 0.4) / 86400000, "2004-03-16 00:00:00"},
      {2, At(2004, 3, 15) + (86400000 - 0.4) / 86400000, "00:00:00"},
      {0, At(2004, 3, 15) + EncodeTime(10, 20, 30, 999), "2004-03-15 10:20:30"},
      {3, moment, ""},
      {-1, moment, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.value);
    EXPECT_EQ(c.text, DateTimeToSqlText(c.kind, c.value));
  }
  // Full text of these values reads back to exactly the same value, the extremes of the date range
  // included.
  for (const TDateTime value : {moment, -1.25, At(1, 1, 1), At(9999, 12, 31, 23, 59, 59)}) {
    EXPECT_EQ(value, SqlTextToDateTime(DateTimeToSqlText(0, value))) << value;
  }
  // A day count far past year 9999, and NaN, cannot be written and throw.
  EXPECT_THROW(DateTimeToSqlText(0, 1e10), EConvertError);
  EXPECT_THROW(DateTimeToSqlText(1, std::numeric_limits<double>::quiet_NaN()), EConvertError);
}

// Accepts surrounding spaces, a sign, a point on either side and an exponent. Any other text,
// including overflow, inf, nan, hex and an embedded NUL, gives 0 rather than an error.
TEST(SqlTextToFloat, ReadsDecimalNumbersAndGivesZeroForAnythingElse) {
  const struct {
    std::string text;
    double value;
  } cases[] = {
      {"1.5", 1.5},
      {"-2.25", -2.25},
      {"+3", 3},
      {" 12.5 ", 12.5},
      {".5", 0.5},
      {"5.", 5},
      {"1E20", 1e20},
      {"1.5e-7", 1.5e-7},
      {"-1.5E+7", -1.5e7},
      {"123456789012345", 123456789012345.0},
      {"0.1", 0.1},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"", 0},
      {" ", 0},
      {"abc", 0},
      {"1,5", 0},
      {"1.5x", 0},
      {"1e", 0},
      {"--1", 0},
      {"+-1", 0},
      {".", 0},
      {"e5", 0},
      {"1e400", 0},
      {"inf", 0},
      {"nan", 0},
      {"0x10", 0},
      {std::string("1\0", 2), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, SqlTextToFloat(c.text));
  }
}

// Fixed notation is used from 1e-5 up to below 1e15, and E notation otherwise, without a plus sign
// or exponent zeros. For example, 1234567890123456 rounds to 15 digits and is written as
// 1.23456789012346E15.
TEST(FloatToSqlText, WritesFifteenSignificantDigits) {
  const struct {
    double value;
    std::string text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {100, "100"},
      {-1.5, "-1.5"},
      {123.45, "123.45"},
      {-0.001, "-0.001"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {12345.678901234567, "12345.6789012346"},
      {123456789012345.0, "123456789012345"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {1234567890123456.0, "1.23456789012346E15"},
      {9999999999999999.0, "1E16"},
      {1e20, "1E20"},
      {-2.5e100, "-2.5E100"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {0.0000099, "9.9E-6"},
      {1.5e-7, "1.5E-7"},
      // Rounded up, the largest doubles would leave the range: cut instead.
      {std::numeric_limits<double>::max(), "1.79769313486231E308"},
      {1.7976931348623155e308, "1.79769313486231E308"},
      {1.7976931348623e308, "1.7976931348623E308"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, FloatToSqlText(c.value));
  }
  // Values with at most 15 significant digits read back exactly.
  for (const double value : {1.5, -123.456, 1e20, 1.5e-7, 123456789012345.0, 0.000012345}) {
    EXPECT_EQ(value, SqlTextToFloat(FloatToSqlText(value))) << value;
  }
  // The largest magnitudes lose digits when cut to 15, so they only come back within a relative
  // 1e-14.
  for (const double value : {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()}) {
    EXPECT_NEAR(value, SqlTextToFloat(FloatToSqlText(value)), std::fabs(value) * 1e-14) << value;
  }
}

// A workstation whose locale writes "," as the decimal separator: the
// numbers of SQL text keep ".".
const bool kCommaLocaleProbe = test::ProbeMain("comma_locale", [] {
  // Takes the locale from the environment that the test passes in, so localeconv and %g follow it.
  std::setlocale(LC_ALL, "");
  // read prints 2.25 doubled with the locale's own separator, so "4,5" means "2.25" was read with
  // ".".
  std::printf("separator=%s float=%s read=%g\n", std::localeconv()->decimal_point, FloatToSqlText(1.5).c_str(),
              SqlTextToFloat("2.25") * 2);
});

TEST(SqlTextToFloat, NumbersIgnoreTheWorkstationsDecimalSeparator) {
  namespace fs = std::filesystem;
  // mkdtemp rewrites the XXXXXX in place, hence the mutable string buffer.
  std::string directory = (fs::temp_directory_path() / "corvanta-locales-XXXXXX").string();
  ASSERT_NE(nullptr, ::mkdtemp(directory.data()));
  const std::string locale = test::CompileLocale("de_DE", "UTF-8", directory);
  if (locale.empty()) {
    fs::remove_all(directory);
    GTEST_SKIP() << "localedef could not compile de_DE.UTF-8 (package locales)";
  }
  // LOCPATH lets the compiled locale be found and LC_ALL selects it for the probe.
  const test::CommandResult probe = test::RunProbe("comma_locale", {"LOCPATH=" + directory, "LC_ALL=" + locale});
  // Removed before the assertions so the directory goes even when the probe failed.
  fs::remove_all(directory);
  ASSERT_TRUE(probe.succeeded) << probe.output;
  // %g itself follows the locale, which shows the locale took effect.
  EXPECT_EQ("separator=, float=1.5 read=4,5\n", probe.output);
}

}  // namespace
}  // namespace corvanta
