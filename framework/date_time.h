// The runtime's date-time value and its calendar arithmetic.
//
// A TDateTime is a double: the whole part counts days from 30 December 1899
// (day 0), the fraction is the time of day (0.25 is 06:00). Before that day
// the whole part is negative and the fraction's magnitude is still the time
// of day: -1.25 is 29 December 1899, 06:00. Dates run from 1 January of year
// 1 to 31 December 9999 of the proleptic Gregorian calendar.
//
// A TTimeStamp splits the same moment into a day number (1 January of year 1
// is day 1, 30 December 1899 is day 693594) and the milliseconds since
// midnight. Every conversion of a value that names no such moment (month 13,
// 30 February, hour 24, a day number of 0, a date-time past year 9999, NaN)
// raises EConvertError; the Try... forms answer false instead. Nothing here
// depends on the locale or the time zone; every function is re-entrant.
#pragma once

#include <cstdint>

namespace corvanta {

using TDateTime = double;

struct TTimeStamp {
  std::int32_t Time = 0;  // milliseconds since midnight, 0 to 86399999
  std::int32_t Date = 0;  // day number, 1 = 1 January of year 1
};

struct TDateParts {
  int Year = 0;
  int Month = 0;
  int Day = 0;
};

struct TTimeParts {
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int MSec = 0;
};

inline constexpr std::int32_t kDateDelta = 693594;       // day number of day 0
inline constexpr std::int32_t kMaxDayNumber = 3652059;   // 31 December 9999
inline constexpr std::int32_t kMSecsPerDay = 86400000;

bool IsLeapYear(int year);
// 28 to 31; 0 for a month outside 1 to 12.
int DaysInMonth(int year, int month);

// The date at midnight.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);
// The fraction of a day; hour 0 to 23, minute and second 0 to 59, msec 0 to 999.
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
// A date plus a time of day, keeping the sign convention above: for a date
// before day 0 the time is subtracted.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// The value rounded to the millisecond (a time that rounds to midnight moves
// to the next day).
TDateParts DecodeDate(TDateTime value);
TTimeParts DecodeTime(TDateTime value);

TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
// Milliseconds since the start of day 0 of the day numbers (so 1 January of
// year 1, 00:00 is 86400000).
double TimeStampToMSecs(const TTimeStamp& stamp);
TTimeStamp MSecsToTimeStamp(double msecs);

}  // namespace corvanta
