// Conversions between the server's date, time and number texts and the
// runtime's date-time (framework/date_time.h) and floating-point values.
//
// All of them read and write "." as the decimal separator and never look at
// or change the process locale, so any thread may call them. Texts are
// single-byte views with an explicit end; none is read past its end.
#pragma once

#include <string>
#include <string_view>

#include "framework/date_time.h"

namespace corvanta {

// A DATE ("yyyy-mm-dd"), DATETIME ("yyyy-mm-dd hh:nn:ss") or TIME
// ("hh:nn:ss") text. A text of 10 characters or more starts with a date,
// read from fixed columns; a date with a zero (or unreadable) year, month or
// day counts as no date, so "0000-00-00" gives 0. The time follows in
// columns 12 to 19, or is the whole text when it is shorter than 10.
// Raises EConvertError for an impossible date or time (month 13,
// 30 February, hour 24).
TDateTime SqlTextToDateTime(std::string_view text);

// A TIMESTAMP text, either the 14-digit form "yyyymmddhhnnss" or the dashed
// form "yyyy-mm-dd hh:nn:ss". Unreadable or zero year, month and day count
// as 1 (the all-zero timestamp is 1 January of year 1); unreadable time
// fields as 0. An impossible date or time gives 0, never an exception.
TDateTime TimestampTextToDateTime(std::string_view text);

// kind 0: "yyyy-mm-dd hh:nn:ss", 1: "yyyy-mm-dd", 2: "hh:nn:ss"; any other
// kind gives an empty text. A value whose day part is 0 has the date
// "0000-00-00" (kinds 0 and 1 then give "0000-00-00 00:00:00" and
// "0000-00-00"). Seconds are rounded to the millisecond before they are cut
// off. Raises EConvertError for a date outside years 1 to 9999.
std::string DateTimeToSqlText(int kind, TDateTime value);

// A decimal number: optional blanks, an optional sign, digits with an
// optional "." and an optional exponent ("E" or "e", optional sign,
// digits), optional blanks. Anything else, and a number beyond the range
// of a double, gives 0.
double SqlTextToFloat(std::string_view text);

// The general form with 15 significant digits and no trailing zeros:
// "123.45", "-0.001"; with an exponent ("1E20", "1.5E-7") when the value
// needs more than 15 digits before the point or is below 0.00001. Zero is
// "0"; NaN and infinities are "NAN", "INF" and "-INF".
std::string FloatToSqlText(double value);

}  // namespace corvanta
