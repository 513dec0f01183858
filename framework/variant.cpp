/*
 * Implements the conversions and operators of Variant. Each operator first deals with null and
 * array operands, then turns the rest into a Number (an exact int64 or a double) through ToNumber.
 * ToNumber reads strings with ReadNumber, so integer arithmetic stays exact until it overflows.
 * Date-time texts pass through ReadDateTimeText into day and millisecond counts, ToDateTime turns
 * those into a TDateTime, and DateTimeToText writes them back. VarOrder holds the ordering rules
 * that VarCompare and VarIn share, and the helpers in the unnamed namespace keep no state, so they
 * can be called in any order.
 */
#include "framework/variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/text_case.h"

namespace corvanta {

namespace {

// The names appear in conversion error messages; the fallback answers a VariantType value outside
// the enumerators.
const char* TypeName(VariantType type) {
  switch (type) {
    case VariantType::Null: return "Null";
    case VariantType::Boolean: return "Boolean";
    case VariantType::Integer: return "Int64";
    case VariantType::Double: return "Double";
    case VariantType::DateTime: return "Date";
    case VariantType::String: return "String";
    case VariantType::Array: return "Array";
  }
  return "Unknown";
}

// Both helpers throw and never return, so callers can end a switch or a function with them instead
// of a return statement.
[[noreturn]] void CannotConvert(VariantType from, VariantType to) {
  throw EVariantError(std::string("Could not convert variant of type (") + TypeName(from) +
                      ") into type (" + TypeName(to) + ")");
}

[[noreturn]] void InvalidOperation() { throw EVariantError("Invalid variant operation"); }

// Only spaces and tabs are stripped, not newlines; an all-blank text becomes empty.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A number of the arithmetic: exact integer or double.
struct Number {
  // Tells which of i and d holds the value; the other stays 0.
  bool isInteger = true;
  std::int64_t i = 0;
  double d = 0;
  double AsDouble() const { return isInteger ? static_cast<double>(i) : d; }
};

// A decimal number with an optional sign, fraction and exponent; no
// hexadecimal, no "inf" or "nan".
bool ReadNumber(std::string_view text, Number& out) {
  std::string_view s = TrimBlanks(text);
  // std::from_chars accepts no leading '+', so it is dropped here; a leading '-' is left for
  // from_chars to read.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  const std::size_t digitAt = s.front() == '-' ? 1 : 0;
  // The first character after an optional '-' must be a digit or '.', which keeps out the "inf"
  // and "nan" spellings that from_chars accepts for doubles.
  if (digitAt >= s.size() || !((s[digitAt] >= '0' && s[digitAt] <= '9') || s[digitAt] == '.')) return false;
  const char* end = s.data() + s.size();
  std::int64_t i = 0;
  // The integer parse must consume the whole text. "1.5" stops at '.' and "9999999999999999999" is
  // out of range; both fall through to the double parse, the latter becoming about 1e19.
  auto [p, ec] = std::from_chars(s.data(), end, i);
  if (ec == std::errc() && p == end) {
    out = Number{true, i, 0};
    return true;
  }
  double d = 0;
  auto [q, ec2] = std::from_chars(s.data(), end, d, std::chars_format::general);
  // A lone "." or trailing characters such as "12abc" fail here.
  if (ec2 != std::errc() || q != end) return false;
  out = Number{false, 0, d};
  return true;
}

// Reads exactly count decimal digits starting at at into value; fails when the text is too short
// or a character is not a digit.
bool ReadDigits(std::string_view s, std::size_t at, std::size_t count, int& value) {
  if (at + count > s.size()) return false;
  value = 0;
  for (std::size_t k = at; k < at + count; ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
    value = value * 10 + (s[k] - '0');
  }
  return true;
}

bool ReadDateText(std::string_view s, std::int32_t& dayNumber) {
  int y, m, d;
  // Only the fixed 10-character form is accepted; TryEncodeDate then rejects fields out of range,
  // such as 2023-02-30.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !ReadDigits(s, 0, 4, y) || !ReadDigits(s, 5, 2, m) ||
      !ReadDigits(s, 8, 2, d))
    return false;
  TDateTime date;
  if (!TryEncodeDate(y, m, d, date)) return false;
  // kDateDelta shifts the TDateTime day to the DayNumber count; ToDateTime subtracts it again.
  dayNumber = static_cast<std::int32_t>(date) + kDateDelta;
  return true;
}

// Hours, minutes and seconds are range-checked only after reading. A fraction of one to three
// digits is scaled to milliseconds, so "12:30:05.5" reads 5, scales it to 500, and totals
// ((12*60+30)*60+5)*1000+500 = 45005500.
bool ReadTimeText(std::string_view s, std::int32_t& milliseconds) {
  int h, mi, sec = 0, ms = 0;
  if (s.size() < 5 || s[2] != ':' || !ReadDigits(s, 0, 2, h) || !ReadDigits(s, 3, 2, mi)) return false;
  std::size_t at = 5;
  if (at < s.size()) {
    if (s[at] != ':' || !ReadDigits(s, at + 1, 2, sec)) return false;
    at += 3;
    if (at < s.size()) {
      if (s[at] != '.') return false;
      const std::size_t digits = s.size() - at - 1;
      if (digits < 1 || digits > 3 || !ReadDigits(s, at + 1, digits, ms)) return false;
      for (std::size_t k = digits; k < 3; ++k) ms *= 10;
    }
  }
  if (h > 23 || mi > 59 || sec > 59) return false;
  milliseconds = ((h * 60 + mi) * 60 + sec) * 1000 + ms;
  return true;
}

// A text without a date lands on day 0, with the time becoming the fraction of a day.
VarDateTime ToDateTime(const DateTimeText& t) {
  return VarDateTime{ComposeDateTime(t.HasDate ? t.DayNumber - kDateDelta : 0,
                                     static_cast<double>(t.Milliseconds) / kMSecsPerDay)};
}

// The date alone at midnight, the time alone on day 0, else both; a value
// outside the calendar as its number.
std::string DateTimeToText(TDateTime value) {
  TTimeStamp stamp;
  TDateParts date;
  // Values that DateTimeToTimeStamp or DecodeDate reject with EConvertError are written as the
  // plain number; if to_chars fails, the text is empty.
  try {
    stamp = DateTimeToTimeStamp(value);
    date = DecodeDate(value);
  } catch (const EConvertError&) {
    char number[32];
    auto [p, ec] = std::to_chars(number, number + sizeof number, value);
    return std::string(number, ec == std::errc() ? p : number);
  }
  char buffer[48];
  int used = 0;
  // The date is skipped only for a nonzero time on stamp day kDateDelta, so a midnight value
  // always prints its date.
  if (stamp.Date != kDateDelta || stamp.Time == 0)
    used = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.Year, date.Month, date.Day);
  if (stamp.Time != 0) {
    // stamp.Time counts milliseconds of the day: 45005500 gives 45005 seconds and 500, written as
    // 12:30:05.500; the fraction is omitted when it is 0.
    const int seconds = stamp.Time / 1000;
    const int frac = stamp.Time % 1000;
    used += std::snprintf(buffer + used, sizeof buffer - used, used ? " %02d:%02d:%02d" : "%02d:%02d:%02d",
                          seconds / 3600, seconds / 60 % 60, seconds % 60);
    if (frac != 0) used += std::snprintf(buffer + used, sizeof buffer - used, ".%03d", frac);
  }
  return std::string(buffer, static_cast<std::size_t>(used));
}

// Booleans become 1/0 and date-times their day count as a double. A string that ReadNumber rejects
// raises a conversion error naming Double, even when it would have read as an integer. Null and
// arrays are invalid operations here; each caller in this file screens them first.
Number ToNumber(const Variant& v) {
  switch (v.Type()) {
    case VariantType::Boolean: return Number{true, v.AsBoolean() ? 1 : 0, 0};
    case VariantType::Integer: return Number{true, v.AsInteger(), 0};
    case VariantType::Double: return Number{false, 0, v.AsDouble()};
    case VariantType::DateTime: return Number{false, 0, v.AsDateTime().Days};
    case VariantType::String: {
      Number n;
      if (!ReadNumber(v.AsString(), n)) CannotConvert(VariantType::String, VariantType::Double);
      return n;
    }
    case VariantType::Null:
    case VariantType::Array: break;
  }
  InvalidOperation();
}

// Two integers compare exactly; any double in the pair moves both to doubles, where a NaN answers
// unordered.
std::partial_ordering CompareNumbers(const Number& a, const Number& b) {
  if (a.isInteger && b.isInteger) return a.i <=> b.i;
  return a.AsDouble() <=> b.AsDouble();
}

bool AnyIs(VariantType type, const Variant& a, const Variant& b) { return a.Type() == type || b.Type() == type; }

enum class ArithOp { Add, Subtract, Multiply };

// Checks run in a fixed order. Null wins over array, so null + array is null, and only Add joins
// two strings, so "2" - "1" reads both as numbers and gives 1.
Variant Arithmetic(ArithOp op, const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return Variant();
  if (AnyIs(VariantType::Array, a, b)) InvalidOperation();
  if (op == ArithOp::Add && a.Type() == VariantType::String && b.Type() == VariantType::String)
    return Variant(a.AsString() + b.AsString());
  const Number x = ToNumber(a);
  const Number y = ToNumber(b);
  const bool aDate = a.Type() == VariantType::DateTime;
  const bool bDate = b.Type() == VariantType::DateTime;
  // A date-time with Add or Subtract yields a date-time built from the sum of day counts. Multiply
  // with a date-time falls through and, since the day count is not an integer Number, gives a
  // double.
  if ((aDate || bDate) && op != ArithOp::Multiply) {
    const double sum = op == ArithOp::Add ? x.AsDouble() + y.AsDouble() : x.AsDouble() - y.AsDouble();
    // The distance between two date-times is a plain number of days.
    if (op == ArithOp::Subtract && aDate && bDate) return Variant(sum);
    return Variant(VarDateTime{sum});
  }
  // The overflow builtins report a result outside int64; the double path below then recomputes it,
  // so INT64_MAX + 1 gives about 9.22e18 as a double.
  if (x.isInteger && y.isInteger) {
    std::int64_t r;
    bool overflow;
    switch (op) {
      case ArithOp::Add: overflow = __builtin_add_overflow(x.i, y.i, &r); break;
      case ArithOp::Subtract: overflow = __builtin_sub_overflow(x.i, y.i, &r); break;
      default: overflow = __builtin_mul_overflow(x.i, y.i, &r); break;
    }
    if (!overflow) return Variant(r);
  }
  switch (op) {
    case ArithOp::Add: return Variant(x.AsDouble() + y.AsDouble());
    case ArithOp::Subtract: return Variant(x.AsDouble() - y.AsDouble());
    default: return Variant(x.AsDouble() * y.AsDouble());
  }
}

// Null, or the operand's truth.
int Truth(const Variant& v) { return v.IsNull() ? -1 : v.AsBoolean() ? 1 : 0; }

}  // namespace

// Dispatches on a dash at position 4: such a text must start with a full date, optionally followed
// by one blank and a time; anything else is read as a time alone. out is written only on success.
bool ReadDateTimeText(std::string_view text, DateTimeText& out) {
  DateTimeText t;
  if (text.size() >= 10 && text.size() > 4 && text[4] == '-') {
    if (!ReadDateText(text.substr(0, 10), t.DayNumber)) return false;
    t.HasDate = true;
    if (text.size() > 10) {
      if (text[10] != ' ' || !ReadTimeText(text.substr(11), t.Milliseconds)) return false;
      t.HasTime = true;
    }
  } else {
    if (!ReadTimeText(text, t.Milliseconds)) return false;
    t.HasTime = true;
  }
  out = t;
  return true;
}

bool Variant::AsBoolean() const {
  switch (Type()) {
    case VariantType::Boolean: return std::get<bool>(value_);
    case VariantType::Integer: return std::get<std::int64_t>(value_) != 0;
    case VariantType::Double: return std::get<double>(value_) != 0;
    case VariantType::DateTime: return std::get<VarDateTime>(value_).Days != 0;
    case VariantType::String: {
      // Blanks around the text are ignored, and "true"/"false" are matched with AsciiSameText
      // before any number reading, so " 0.0 " is false and "2" is true.
      const std::string_view s = TrimBlanks(std::get<std::string>(value_));
      if (AsciiSameText(s, "true")) return true;
      if (AsciiSameText(s, "false")) return false;
      Number n;
      if (ReadNumber(s, n)) return n.AsDouble() != 0;
      break;
    }
    case VariantType::Null:
    case VariantType::Array: break;
  }
  CannotConvert(Type(), VariantType::Boolean);
}

std::int64_t Variant::AsInteger() const {
  // Integers return directly; null and arrays fail with a conversion error before ToNumber could
  // report an invalid operation.
  if (Type() == VariantType::Integer) return std::get<std::int64_t>(value_);
  if (IsNull() || Type() == VariantType::Array) CannotConvert(Type(), VariantType::Integer);
  const Number n = ToNumber(*this);
  if (n.isInteger) return n.i;
  // std::nearbyint follows the current floating-point rounding mode. The bounds are -2^63 and
  // 2^63, and the negated comparison also rejects NaN.
  const double r = std::nearbyint(n.d);
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
    throw EVariantError(std::string("Overflow while converting variant of type (") + TypeName(Type()) +
                        ") into type (Int64)");
  return static_cast<std::int64_t>(r);
}

double Variant::AsDouble() const {
  if (Type() == VariantType::Double) return std::get<double>(value_);
  if (IsNull() || Type() == VariantType::Array) CannotConvert(Type(), VariantType::Double);
  // Booleans, date-times and numeric strings go through ToNumber, so AsDouble of "abc" raises a
  // conversion error.
  return ToNumber(*this).AsDouble();
}

VarDateTime Variant::AsDateTime() const {
  switch (Type()) {
    case VariantType::DateTime: return std::get<VarDateTime>(value_);
    case VariantType::String: {
      DateTimeText t;
      // The stored text is trimmed of blanks first; on failure the switch falls through to the
      // conversion error.
      if (ReadDateTimeText(TrimBlanks(std::get<std::string>(value_)), t)) return ToDateTime(t);
      break;
    }
    case VariantType::Boolean:
    case VariantType::Integer:
    // Numbers are taken as a day count, so the integer 2 becomes day 2 with no time.
    case VariantType::Double: return VarDateTime{AsDouble()};
    case VariantType::Null:
    case VariantType::Array: break;
  }
  CannotConvert(Type(), VariantType::DateTime);
}

std::string Variant::AsString() const {
  switch (Type()) {
    case VariantType::String: return std::get<std::string>(value_);
    case VariantType::Boolean: return std::get<bool>(value_) ? "True" : "False";
    case VariantType::Integer: return std::to_string(std::get<std::int64_t>(value_));
    case VariantType::Double: {
      char buffer[32];
      // Fifteen significant digits in general format make 0.1 + 0.2 print as 0.3; a failed
      // to_chars gives an empty text.
      auto [p, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(value_),
                                   std::chars_format::general, 15);
      return std::string(buffer, ec == std::errc() ? p : buffer);
    }
    case VariantType::DateTime: return DateTimeToText(std::get<VarDateTime>(value_).Days);
    case VariantType::Null:
    case VariantType::Array: break;
  }
  CannotConvert(Type(), VariantType::String);
}

const std::vector<Variant>& Variant::AsArray() const {
  if (Type() != VariantType::Array) CannotConvert(Type(), VariantType::Array);
  return std::get<std::vector<Variant>>(value_);
}

std::partial_ordering VarOrder(const Variant& a, const Variant& b) {
  // Null is checked before arrays, so null against an array answers unordered instead of raising.
  if (a.IsNull() || b.IsNull()) return std::partial_ordering::unordered;
  if (AnyIs(VariantType::Array, a, b)) InvalidOperation();
  const VariantType ta = a.Type();
  const VariantType tb = b.Type();
  if (ta == VariantType::String && tb == VariantType::String) {
    // char_traits<char> compares bytes as unsigned values.
    return std::string_view(a.AsString()).compare(b.AsString()) <=> 0;
  }
  // When either side is a date-time, the other is converted with AsDateTime, so a string is read
  // as date-time text and a number as days.
  if (AnyIs(VariantType::DateTime, a, b)) return a.AsDateTime().Days <=> b.AsDateTime().Days;
  // A boolean meeting a string compares as two booleans, false below true. Other pairs, including
  // boolean with number, compare as Numbers, so "10" < 9 is false while "10" < "9" as two strings
  // is true.
  if (AnyIs(VariantType::Boolean, a, b) && AnyIs(VariantType::String, a, b))
    return static_cast<int>(a.AsBoolean()) <=> static_cast<int>(b.AsBoolean());
  return CompareNumbers(ToNumber(a), ToNumber(b));
}

Variant VarCompare(VarRelation relation, const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return Variant();
  // A NaN gives unordered, which makes every relation false except NotEqual.
  const std::partial_ordering order = VarOrder(a, b);
  switch (relation) {
    case VarRelation::Equal: return Variant(order == 0);
    case VarRelation::NotEqual: return Variant(order != 0);
    case VarRelation::Less: return Variant(order < 0);
    case VarRelation::Greater: return Variant(order > 0);
    case VarRelation::LessOrEqual: return Variant(order <= 0);
    case VarRelation::GreaterOrEqual: return Variant(order >= 0);
  }
  // Reached only for a relation value outside the enumerators.
  return Variant();
}

Variant VarAdd(const Variant& a, const Variant& b) { return Arithmetic(ArithOp::Add, a, b); }
Variant VarSubtract(const Variant& a, const Variant& b) { return Arithmetic(ArithOp::Subtract, a, b); }
Variant VarMultiply(const Variant& a, const Variant& b) { return Arithmetic(ArithOp::Multiply, a, b); }

Variant VarDivide(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return Variant();
  if (AnyIs(VariantType::Array, a, b)) InvalidOperation();
  // Both sides divide as doubles, so 7 / 2 gives 3.5; the divisor is converted and checked before
  // the dividend.
  const double divisor = ToNumber(b).AsDouble();
  if (divisor == 0) throw EVariantError("Division by zero");
  return Variant(ToNumber(a).AsDouble() / divisor);
}

Variant VarModulo(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return Variant();
  if (AnyIs(VariantType::Array, a, b)) InvalidOperation();
  // AsInteger rounds doubles first; under round-to-nearest, 7.5 mod 2 becomes 8 % 2 = 0. The
  // remainder takes the dividend's sign: -7 mod 3 is -1.
  const std::int64_t x = a.AsInteger();
  const std::int64_t y = b.AsInteger();
  if (y == 0) throw EVariantError("Division by zero");
  if (y == -1) return Variant(std::int64_t{0});  // also keeps INT64_MIN % -1 defined
  return Variant(x % y);
}

Variant VarNegate(const Variant& a) {
  switch (a.Type()) {
    case VariantType::Null: return Variant();
    // InvalidOperation does not return, so this case never falls into the next.
    case VariantType::Array: InvalidOperation();
    // Negating a date-time keeps the date-time kind.
    case VariantType::DateTime: return Variant(VarDateTime{-a.AsDateTime().Days});
    default: break;
  }
  const Number n = ToNumber(a);
  // INT64_MIN has no int64 negation, so it and all doubles negate as doubles.
  if (n.isInteger && n.i != std::numeric_limits<std::int64_t>::min()) return Variant(-n.i);
  return Variant(-n.AsDouble());
}

Variant VarAnd(const Variant& a, const Variant& b) {
  // Only two integers combine bitwise (5 AND 3 is 1). An integer with a boolean or null falls to
  // three-valued logic, where 5 AND true is true.
  if (a.Type() == VariantType::Integer && b.Type() == VariantType::Integer)
    return Variant(a.AsInteger() & b.AsInteger());
  if (AnyIs(VariantType::Array, a, b)) InvalidOperation();
  const int x = Truth(a);
  const int y = Truth(b);
  // False decides before null, so false AND null is false and true AND null is null; AsBoolean
  // inside Truth can still raise for unreadable strings.
  if (x == 0 || y == 0) return Variant(false);
  if (x < 0 || y < 0) return Variant();
  return Variant(true);
}

Variant VarOr(const Variant& a, const Variant& b) {
  if (a.Type() == VariantType::Integer && b.Type() == VariantType::Integer)
    return Variant(a.AsInteger() | b.AsInteger());
  if (AnyIs(VariantType::Array, a, b)) InvalidOperation();
  const int x = Truth(a);
  const int y = Truth(b);
  // True decides before null; two integers such as 5 OR 2 give 7 bitwise.
  if (x == 1 || y == 1) return Variant(true);
  if (x < 0 || y < 0) return Variant();
  return Variant(false);
}

Variant VarNot(const Variant& a) {
  switch (a.Type()) {
    case VariantType::Null: return Variant();
    // Bitwise complement, so NOT 0 is -1, not a boolean.
    case VariantType::Integer: return Variant(~a.AsInteger());
    case VariantType::Array: InvalidOperation();
    default: return Variant(!a.AsBoolean());
  }
}

Variant VarIn(const Variant& a, const Variant& b) {
  const bool aArray = a.Type() == VariantType::Array;
  const bool bArray = b.Type() == VariantType::Array;
  if (aArray && bArray) InvalidOperation();
  if (!aArray && !bArray) return VarCompare(VarRelation::Equal, a, b);
  const Variant& scalar = aArray ? b : a;
  const std::vector<Variant>& elements = aArray ? a.AsArray() : b.AsArray();
  // A null scalar gives null even against an empty array.
  if (scalar.IsNull()) return Variant();
  bool sawNull = false;
  for (const Variant& element : elements) {
    if (element.IsNull()) {
      sawNull = true;
      continue;
    }
    if (element.Type() == VariantType::Array) InvalidOperation();
    // Equality is tested through VarOrder, which may raise for an element that cannot be compared.
    // The scan stops at the first match, so elements after it are never examined.
    if (VarOrder(scalar, element) == 0) return Variant(true);
  }
  return sawNull ? Variant() : Variant(false);
}

}  // namespace corvanta
