/*
 * Checks the date and time conversions. A TDateTime counts days from day number kDateDelta and
 * holds the time of day in its fraction, while a TTimeStamp holds a day number counted from 1 and
 * the milliseconds into that day. The tests walk the whole calendar, pin fixed points, and require
 * EConvertError for impossible dates, times, values and stamps. They also check rounding to the
 * millisecond and how the fraction works before day zero.
 */
#include "framework/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/exceptions.h"

namespace corvanta {
namespace {

// Walks every day of years 1 to 9999 in order: the day numbers count up by
// one from 1, and encoding, decoding and the time-stamp form agree on each.
TEST(DateTime, EveryDayOfTheCalendarHasTheNextDayNumber) {
  // The day count is kept here, apart from the code under test, so any gap or repeat in EncodeDate
  // shows as a mismatch; each ASSERT stops the test at the first mismatch.
  std::int32_t dayNumber = 0;
  for (int year = 1; year <= 9999; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= DaysInMonth(year, month); ++day) {
        ++dayNumber;
        const TDateTime value = EncodeDate(year, month, day);
        // A value is the day number minus kDateDelta: day 1 gives -693593 and day 693594 gives 0.
        ASSERT_EQ(dayNumber - kDateDelta, value) << year << "-" << month << "-" << day;
        const TDateParts parts = DecodeDate(value);
        ASSERT_TRUE(parts.Year == year && parts.Month == month && parts.Day == day)
            << year << "-" << month << "-" << day << " decoded as " << parts.Year << "-" << parts.Month << "-"
            << parts.Day;
        // The date part of a stamp is the day number itself.
        ASSERT_EQ(dayNumber, DateTimeToTimeStamp(value).Date);
      }
    }
  }
  EXPECT_EQ(kMaxDayNumber, dayNumber);
}

TEST(DateTime, FixedPointsOfTheCalendar) {
  const struct {
    int year, month, day;
    std::int32_t dayNumber;
    TDateTime value;
  } cases[] = {
      {1, 1, 1, 1, -693593},           {1899, 12, 29, 693593, -1},        {1899, 12, 30, 693594, 0},
      {1900, 1, 1, 693596, 2},         {1900, 3, 1, 693655, 61},          {2000, 2, 29, 730179, 36585},
      {2004, 3, 15, 731655, 38061},    {9999, 12, 31, 3652059, 2958465},
  };
  // Each fixed point must encode to its value, convert to a stamp with time 0, and convert back
  // unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(c.value, EncodeDate(c.year, c.month, c.day));
    const TTimeStamp stamp = DateTimeToTimeStamp(c.value);
    EXPECT_EQ(c.dayNumber, stamp.Date);
    EXPECT_EQ(0, stamp.Time);
    EXPECT_EQ(c.value, TimeStampToDateTime(stamp));
  }
}

TEST(DateTime, ImpossibleDatesAndTimesAreConversionErrors) {
  const struct {
    int year, month, day;
  } dates[] = {{2004, 2, 30}, {2003, 2, 29}, {1900, 2, 29}, {2004, 4, 31}, {2004, 13, 1},
               {2004, 0, 1},  {2004, 1, 0},  {0, 1, 1},     {10000, 1, 1}, {-1, 1, 1}};
  for (const auto& d : dates) {
    SCOPED_TRACE(testing::Message() << d.year << "-" << d.month << "-" << d.day);
    // The output is set to 7 first, to show that a failed TryEncodeDate leaves it untouched.
    TDateTime value = 7;
    EXPECT_FALSE(TryEncodeDate(d.year, d.month, d.day, value));
    EXPECT_EQ(7, value);
    EXPECT_THROW(EncodeDate(d.year, d.month, d.day), EConvertError);
  }
  const struct {
    int hour, minute, second, msec;
  } times[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}, {0, 0, -1, 0}};
  for (const auto& t : times) {
    SCOPED_TRACE(testing::Message() << t.hour << ":" << t.minute << ":" << t.second << "." << t.msec);
    TDateTime value;
    EXPECT_FALSE(TryEncodeTime(t.hour, t.minute, t.second, t.msec, value));
    EXPECT_THROW(EncodeTime(t.hour, t.minute, t.second, t.msec), EConvertError);
  }
  EXPECT_EQ(2000, EncodeDate(2000, 2, 29) - EncodeDate(1994, 9, 8));  // 2000 is a leap year
  // The time fraction is the milliseconds of the day over 86,400,000: one millisecond past noon is
  // 43,200,001 / 86,400,000.
  EXPECT_EQ(0.5 + 1.0 / 86400000, EncodeTime(12, 0, 0, 1));
  EXPECT_EQ(86399999.0 / 86400000, EncodeTime(23, 59, 59, 999));
}

// Before day 0 the fraction still counts forward from midnight: -1.25 is
// 29 December 1899, 06:00, and the composed value says so.
TEST(DateTime, ValuesBeforeDayZeroKeepTheTimeOfDayInTheFraction) {
  // Before day zero the time is added away from zero: date -1 with 0.25 composes to -1.25, while
  // date 2 with 0.25 gives 2.25.
  const TDateTime value = ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0));
  EXPECT_EQ(-1.25, value);
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  // Day number 693593 is one less than kDateDelta, which is the day with value -1.
  EXPECT_EQ(693593, stamp.Date);
  EXPECT_EQ(6 * 3600000, stamp.Time);
  EXPECT_EQ(value, TimeStampToDateTime(stamp));
  const TDateParts date = DecodeDate(value);
  const TTimeParts time = DecodeTime(value);
  EXPECT_EQ(1899, date.Year);
  EXPECT_EQ(29, date.Day);
  EXPECT_EQ(6, time.Hour);
  EXPECT_EQ(0, time.Minute);
  EXPECT_EQ(2.25, ComposeDateTime(2, 0.25));
}

TEST(DateTime, DecodingRoundsToTheMillisecondAndCarriesIntoTheNextDay) {
  const TDateTime day = EncodeDate(2004, 3, 15);
  // The extra 0.4 ms rounds away, so the milliseconds stay at 499.
  const TTimeParts time = DecodeTime(day + EncodeTime(10, 20, 30, 499) + 0.4 / kMSecsPerDay);
  EXPECT_EQ(10, time.Hour);
  EXPECT_EQ(20, time.Minute);
  EXPECT_EQ(30, time.Second);
  EXPECT_EQ(499, time.MSec);
  // This is 86,399,999.6 ms into the day, which rounds to 86,400,000, a whole day, so decoding
  // moves to the next day at hour 0.
  const TDateTime almostMidnight = day + (kMSecsPerDay - 0.4) / kMSecsPerDay;
  EXPECT_EQ(16, DecodeDate(almostMidnight).Day);
  EXPECT_EQ(0, DecodeTime(almostMidnight).Hour);
}

TEST(DateTime, MillisecondsCountFromTheStartOfDayNumberZero) {
  const TTimeStamp first{0, 1};
  // Milliseconds are the day number times 86,400,000 plus the time, so day 1 at midnight gives
  // 86,400,000.
  EXPECT_EQ(86400000.0, TimeStampToMSecs(first));
  // Noon of day kDateDelta is 693,594.5 days of milliseconds, and back as a TDateTime it is 0.5.
  const TTimeStamp noon{43200000, kDateDelta};
  const double msecs = TimeStampToMSecs(noon);
  EXPECT_EQ(693594.5 * 86400000, msecs);
  const TTimeStamp back = MSecsToTimeStamp(msecs);
  EXPECT_EQ(noon.Date, back.Date);
  EXPECT_EQ(noon.Time, back.Time);
  EXPECT_EQ(0.5, TimeStampToDateTime(back));
}

TEST(DateTime, ValuesOutsideTheCalendarAreConversionErrors) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // Valid values run from -693593 (day 1) to 2958465 (day kMaxDayNumber); -693594 and 2958466 are
  // one day outside that range.
  for (const TDateTime value : {nan, infinity, -infinity, 2958466.0, -693594.0, 1e300, -1e300}) {
    SCOPED_TRACE(value);
    EXPECT_THROW(DateTimeToTimeStamp(value), EConvertError);
    EXPECT_THROW(DecodeDate(value), EConvertError);
  }
  // A stamp needs a day number from 1 to kMaxDayNumber and a time from 0 up to one less than
  // kMSecsPerDay.
  const TTimeStamp stamps[] = {{0, 0}, {0, -5}, {0, kMaxDayNumber + 1}, {-1, 1}, {kMSecsPerDay, 1}};
  for (const TTimeStamp& stamp : stamps) {
    SCOPED_TRACE(testing::Message() << stamp.Date << "." << stamp.Time);
    EXPECT_THROW(TimeStampToDateTime(stamp), EConvertError);
  }
  // A count below 86,400,000 falls before day 1 and fails, as do negatives, NaN, and 1e20, which
  // lies beyond the last day.
  for (const double msecs : {0.0, 86399999.0, -1.0, nan, 1e20}) {
    SCOPED_TRACE(msecs);
    EXPECT_THROW(MSecsToTimeStamp(msecs), EConvertError);
  }
  try {
    TimeStampToDateTime(TTimeStamp{5, 0});
    FAIL();
  } catch (const EConvertError& error) {
    // The message shows the day number, a dot and the time, so date 0 with time 5 reads 0.5.
    EXPECT_EQ("'0.5' is not a valid timestamp", error.Message());
  }
}

}  // namespace
}  // namespace corvanta
