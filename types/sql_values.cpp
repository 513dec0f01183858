/*
 * Converts between the server's text forms and TDateTime or double values. Date and time texts are
 * read from fixed character positions with FieldValue. FieldValue answers nothing for a missing or
 * malformed field, so each caller picks its own fallback. Dates and times are written back through
 * Printed with zero-padded formats. Floats are parsed with from_chars after the sign is taken by
 * hand. They are printed by rounding to 15 significant digits in scientific form, then laying
 * those digits out in plain or E notation.
 */
#include "types/sql_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace corvanta {

namespace {

// The characters at [start, start + length) (cut at the end of the text) as
// a decimal number: optional leading blanks, an optional sign, digits.
std::optional<int> FieldValue(std::string_view text, std::size_t start, std::size_t length) {
  // A field that starts past the end is absent rather than zero, so callers can choose a fallback.
  if (start >= text.size()) return std::nullopt;
  // substr stops at the end of the text, so a short text gives a shorter field.
  std::string_view field = text.substr(start, length);
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  bool negative = false;
  // Only spaces are skipped, then one sign is taken: " -7" gives -7, while "--7" fails at the
  // second sign.
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  // A field with no digits, such as an empty one or a lone sign, is absent.
  if (field.empty()) return std::nullopt;
  int value = 0;
  for (const char c : field) {
    // Any non-digit makes the whole field absent, e.g. "1a".
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');  // at most four digits
  }
  return negative ? -value : value;
}

int FieldOr(std::string_view text, std::size_t start, std::size_t length, int fallback) {
  // fallback stands in for both an absent field and a malformed one.
  return FieldValue(text, start, length).value_or(fallback);
}

std::string Printed(const char* format, int a, int b, int c) {
  char text[32];
  const int length = std::snprintf(text, sizeof text, format, a, b, c);
  return std::string(text, static_cast<std::size_t>(length));
}

std::string DateText(TDateTime value) {
  const TDateParts date = DecodeDate(value);
  // The year is padded to four digits, the month and day to two.
  return Printed("%04d-%02d-%02d", date.Year, date.Month, date.Day);
}

// The time of day of value, whatever its date.
std::string TimeText(TDateTime value) {
  // For a negative value, value - trunc(value) is negative too; fabs makes it the positive
  // fraction that DecodeTime receives.
  const TTimeParts time = DecodeTime(std::fabs(value - std::trunc(value)));
  return Printed("%02d:%02d:%02d", time.Hour, time.Minute, time.Second);
}

}  // namespace

TDateTime SqlTextToDateTime(std::string_view text) {
  // Stays 0 when no part can be read.
  TDateTime result = 0;
  std::string_view time = text;
  // Ten or more characters are read as a date at fixed places: year at 0 to 3, month at 5 and 6,
  // day at 8 and 9. The separators are not checked.
  if (text.size() >= 10) {
    const int year = FieldOr(text, 0, 4, 0);
    const int month = FieldOr(text, 5, 2, 0);
    const int day = FieldOr(text, 8, 2, 0);
    // A missing, malformed or non-positive field leaves the date part at 0 instead of calling
    // EncodeDate.
    if (year > 0 && month > 0 && day > 0) result = EncodeDate(year, month, day);
    // The time is then the eight characters starting at 11; a text of 11 or fewer characters has
    // none.
    time = text.size() > 11 ? text.substr(11, 8) : std::string_view();
  }
  // Texts shorter than 10 are tried as a bare time, with hours at 0, minutes at 3 and seconds at
  // 6. A time cut short is ignored: a 15-character text leaves only 4 characters.
  if (time.size() >= 8) {
    // Malformed time fields count as 0 rather than rejecting the time.
    result = ComposeDateTime(result, EncodeTime(FieldOr(time, 0, 2, 0), FieldOr(time, 3, 2, 0),
                                                FieldOr(time, 6, 2, 0), 0));
  }
  return result;
}

TDateTime TimestampTextToDateTime(std::string_view text) {
  // Where year, month, day, hours, minutes and seconds start.
  static constexpr std::size_t kPacked[6] = {0, 4, 6, 8, 10, 12};
  static constexpr std::size_t kDashed[6] = {0, 5, 8, 11, 14, 17};
  // Any dash selects the dashed layout; otherwise the digits are packed with no separators.
  const std::size_t* at = text.find('-') == std::string_view::npos ? kPacked : kDashed;
  // Absent, malformed, zero or negative date fields become 1.
  const int year = std::max(1, FieldOr(text, at[0], 4, 1));
  const int month = std::max(1, FieldOr(text, at[1], 2, 1));
  const int day = std::max(1, FieldOr(text, at[2], 2, 1));
  TDateTime date, time;
  // Missing time fields count as 0. An eight-digit packed text has its hour, minute and second
  // starts at 8, 10 and 12, at or past the end, so its time is 0. A date or time that the Try
  // functions reject gives 0.
  if (!TryEncodeDate(year, month, day, date) ||
      !TryEncodeTime(FieldOr(text, at[3], 2, 0), FieldOr(text, at[4], 2, 0), FieldOr(text, at[5], 2, 0), 0, time)) {
    return 0;
  }
  return ComposeDateTime(date, time);
}

std::string DateTimeToSqlText(int kind, TDateTime value) {
  // A value whose whole part is 0 counts as having no date; kinds 0 and 1 then write zeros.
  const bool hasDate = std::trunc(value) != 0;
  switch (kind) {
    case 0:
      // Kind 0 writes the date and the time separated by one space.
      return hasDate ? DateText(value) + " " + TimeText(value) : "0000-00-00 00:00:00";
    case 1:
      return hasDate ? DateText(value) : "0000-00-00";
    case 2:
      // Kind 2 looks only at the fraction, so a value with no time part writes all zeros.
      return value - std::trunc(value) != 0 ? TimeText(value) : "00:00:00";
    default:
      // Any other kind gives an empty text.
      return {};
  }
}

double SqlTextToFloat(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // The sign is taken by hand because from_chars does not accept a leading plus.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars would also take "inf", "nan" and a second sign; a number
  // starts with a digit or the point.
  if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.')) return 0;
  double value = 0;
  // from_chars uses the general format here, so an exponent as in "1.5e3" is accepted.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A range error or any leftover character gives 0: " -1.5 " gives -1.5, but "1.5x" gives 0.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return negative ? -value : value;
}

std::string FloatToSqlText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Both 0 and -0 give "0".
  if (value == 0) return "0";
  // d.dddddddddddddde±x: the value rounded to 15 significant digits. Near
  // the top of the range rounding up would write a number past the largest
  // double, which reads back as no number; there the digits are cut instead.
  char scientific[40];
  // Precision 14 gives one digit before the point and 14 after, which is 15 significant digits.
  auto printed = std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value),
                               std::chars_format::scientific, 14);
  double check;
  // A read-back that is out of range means rounding pushed the value past the largest double.
  if (std::from_chars(scientific, printed.ptr, check).ec == std::errc::result_out_of_range) {
    // The value is reprinted with 16 digits after the point. The exponent part is then copied to
    // just after the 14th digit, which drops the last two digits instead of rounding them.
    printed = std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value),
                            std::chars_format::scientific, 16);
    char* const cut = scientific + 16;  // "d." and 14 digits
    printed.ptr = std::copy(std::find(scientific, printed.ptr, 'e'), printed.ptr, cut);
  }
  const std::string_view form(scientific, static_cast<std::size_t>(printed.ptr - scientific));
  const std::size_t e = form.find('e');
  std::string digits;
  // digits holds the leading digit and then the fraction; the point at index 1 is skipped.
  digits.push_back(form[0]);
  digits.append(form.substr(2, e - 2));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The exponent is read after the e, skipping a plus sign because from_chars rejects one.
  int exponent = 0;
  std::from_chars(form.data() + e + (form[e + 1] == '+' ? 2 : 1), form.data() + form.size(), exponent);

  std::string text = value < 0 ? "-" : "";
  // Exponents of 15 and up, or below -5, are written as d.dddE and the exponent: 1e20 gives "1E20"
  // and 1e-6 gives "1E-6".
  if (exponent >= 15 || exponent < -5) {
    text += digits[0];
    if (digits.size() > 1) {
      text += '.';
      text.append(digits, 1);
    }
    text += 'E';
    text += std::to_string(exponent);
  } else if (exponent < 0) {
    text += "0.";
    text.append(static_cast<std::size_t>(-exponent - 1), '0');
    text += digits;
  } else {
    // exponent + 1 digits go before the point.
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    // With too few digits, zeros pad the whole part: 100 has digits "1" and exponent 2, giving
    // "100".
    if (digits.size() <= whole) {
      text += digits;
      text.append(whole - digits.size(), '0');
    } else {
      // Otherwise the point splits the digits: 1234.5 has digits "12345" and exponent 3, giving
      // "1234.5".
      text.append(digits, 0, whole);
      text += '.';
      text.append(digits, whole);
    }
  }
  return text;
}

}  // namespace corvanta
