// Time stamps of traces: local time as a day count since 1899-12-30 with the
// time of day as the fraction (the layout's TimeStamp), and its text form.
#pragma once

#include <string>

namespace corvanta {

// The local time now, to the microsecond. Any thread may call it.
double LocalNowAsDays();

// "YYYY-MM-DD HH:MM:SS.mmm" for a day count, rounded to the millisecond.
// Times that round to before 0001-01-01 or past 9999-12-31, and NaN, give
// "---------- --:--:--.---" (the same width).
std::string TraceTimeText(double days);

}  // namespace corvanta
