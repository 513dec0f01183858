/*
 * Converts between calendar dates, times of day, TDateTime values, day-number timestamps and
 * millisecond counts. Encoding builds a day number with DayNumberOf and shifts it by kDateDelta.
 * Decoding goes through DateTimeToTimeStamp, which rounds to the millisecond and checks the range,
 * and then DecodeDate and DecodeTime split the result. Each Try form answers false where its plain
 * form raises EConvertError.
 */
#include "framework/date_time.h"

#include <charconv>
#include <cmath>
#include <string>

#include "framework/exceptions.h"

namespace corvanta {

namespace {

constexpr int kDaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

// Days of the whole years and months before the date, plus the day: the day
// number of a valid date.
std::int32_t DayNumberOf(int year, int month, int day) {
  // Each whole year before the date adds 365 days plus the Gregorian leap days among them. For 1
  // January 1900, y = 1899 gives 693135 + 474 - 18 + 4 = 693595; no months before it and day 1
  // make 693596, two days after kDateDelta, so TryEncodeDate yields 2.0.
  const int y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month - 1] + day;
}

[[noreturn]] void InvalidDateTime(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  throw EConvertError("'" + std::string(text, result.ptr) + "' is not a valid date and time");
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  const int leap = IsLeapYear(year) ? 1 : 0;
  return kDaysBeforeMonth[leap][month] - kDaysBeforeMonth[leap][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  result = DayNumberOf(year, month, day) - kDateDelta;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result;
  if (!TryEncodeDate(year, month, day, result)) throw EConvertError("Invalid argument to date encode");
  return result;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999) {
    return false;
  }
  result = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime result;
  if (!TryEncodeTime(hour, minute, second, msec, result)) throw EConvertError("Invalid argument to time encode");
  return result;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // Past these bounds no rounding brings the value back into years 1 to 9999;
  // checking first keeps the millisecond count inside 64 bits.
  if (!(value > -kDateDelta - 1.0 && value < kMaxDayNumber - kDateDelta + 1.0)) InvalidDateTime(value);
  // llround rounds half away from zero, and the division then truncates toward zero, which keeps
  // the fraction's sign convention. -1.25 gives -108000000 ms, so Date is 693594 + (-1) = 693593
  // and Time is 21600000, that is 06:00.
  const long long msecs = std::llround(value * kMSecsPerDay);
  TTimeStamp stamp;
  stamp.Date = static_cast<std::int32_t>(kDateDelta + msecs / kMSecsPerDay);
  stamp.Time = static_cast<std::int32_t>((msecs < 0 ? -msecs : msecs) % kMSecsPerDay);
  // Rounding can still carry a value that passed the first check onto day 0 or past kMaxDayNumber;
  // -693594.5, for example, gives Date 0.
  if (stamp.Date < 1 || stamp.Date > kMaxDayNumber) InvalidDateTime(value);
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  if (stamp.Date < 1 || stamp.Date > kMaxDayNumber || stamp.Time < 0 || stamp.Time >= kMSecsPerDay) {
    throw EConvertError("'" + std::to_string(stamp.Date) + "." + std::to_string(stamp.Time) +
                        "' is not a valid timestamp");
  }
  return ComposeDateTime(stamp.Date - kDateDelta, static_cast<double>(stamp.Time) / kMSecsPerDay);
}

double TimeStampToMSecs(const TTimeStamp& stamp) {
  return static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
  // The range test is written negated so that NaN, for which every comparison is false, is
  // rejected too. The bounds span day 1 through the last millisecond of kMaxDayNumber.
  if (!(msecs >= kMSecsPerDay && msecs < (static_cast<double>(kMaxDayNumber) + 1) * kMSecsPerDay)) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, msecs);
    throw EConvertError("'" + std::string(text, result.ptr) + "' is not a valid number of milliseconds");
  }
  const long long whole = static_cast<long long>(msecs);
  TTimeStamp stamp;
  stamp.Date = static_cast<std::int32_t>(whole / kMSecsPerDay);
  stamp.Time = static_cast<std::int32_t>(whole % kMSecsPerDay);
  return stamp;
}

TDateParts DecodeDate(TDateTime value) {
  constexpr int kDays1 = 365, kDays4 = 1461, kDays100 = 36524, kDays400 = 146097;
  int days = DateTimeToTimeStamp(value).Date - 1;  // days since 1 January of year 1
  int year = 1 + days / kDays400 * 400;
  days %= kDays400;
  int count = days / kDays100;
  days %= kDays100;
  // A 400-year cycle has one day more than four 100-year cycles. So only its final day, days =
  // 146096, gives count 4, and it is kept as day 36524 of the fourth century.
  if (count == 4) {  // the last day of a 400-year cycle
    --count;
    days += kDays100;
  }
  year += count * 100;
  year += days / kDays4 * 4;
  days %= kDays4;
  count = days / kDays1;
  days %= kDays1;
  // Only day 1460 of a 4-year block gives count 4, and that day exists only when the block's last
  // year is leap. It is kept as year 3, day 365: the 366th day of that year.
  if (count == 4) {  // the last day of a leap year
    --count;
    days += kDays1;
  }
  year += count;
  const int* before = kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0];
  int month = 1;
  while (days >= before[month]) ++month;
  return TDateParts{year, month, days - before[month - 1] + 1};
}

TTimeParts DecodeTime(TDateTime value) {
  int msecs = DateTimeToTimeStamp(value).Time;
  TTimeParts parts;
  parts.MSec = msecs % 1000;
  msecs /= 1000;
  parts.Second = msecs % 60;
  msecs /= 60;
  parts.Minute = msecs % 60;
  parts.Hour = msecs / 60;
  return parts;
}

}  // namespace corvanta
