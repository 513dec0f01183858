// Variant: a value of one of the runtime's dynamic kinds, with the rules by
// which filter expressions compare, calculate and combine values.
//
// Kinds: null, boolean, integer (64-bit; the 16- and 32-bit field values are
// held in it), double, date-time, string (8-bit bytes) and array (a sequence
// of variants, indexed from 1 by whoever reports it; held 0-based here).
//
// Rules, in short:
//   - Null in any comparison or calculation gives null. Logic follows three
//     values: false AND null is false, true OR null is true, otherwise null.
//   - Numbers (integer, double, boolean as 1/0, date-time as its day count)
//     compare and calculate numerically; integer + - * stay integer while the
//     result fits 64 bits and become double otherwise; / always divides as
//     doubles; modulo works on integers (doubles are rounded first).
//   - Two strings compare byte by byte and + joins them. A string meeting a
//     number is read as a number, a string meeting a date-time as a date-time
//     text, a string meeting a boolean as a boolean; a string that cannot be
//     read so raises EVariantError.
//   - A date-time plus or minus a number is a date-time; the difference of two
//     date-times is a double.
//   - NOT of an integer is its bitwise complement, AND/OR of two integers are
//     bitwise; everything else is converted to boolean first.
//   - Arrays take part only in VarIn; anywhere else they raise EVariantError.
//   - Division or modulo by zero raises EVariantError.
// Nothing here depends on the process locale.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/date_time.h"
#include "framework/exceptions.h"

namespace corvanta {

// A failed conversion or an operation the operands do not allow.
class EVariantError : public Exception {
  using Exception::Exception;
};

// The date-time kind: a TDateTime (framework/date_time.h) told apart from a
// plain double.
struct VarDateTime {
  TDateTime Days = 0;
  friend bool operator==(const VarDateTime&, const VarDateTime&) = default;
};

enum class VariantType : std::uint8_t { Null, Boolean, Integer, Double, DateTime, String, Array };

class Variant {
 public:
  Variant() = default;  // null
  Variant(bool v) : value_(v) {}
  Variant(int v) : value_(static_cast<std::int64_t>(v)) {}
  Variant(std::int64_t v) : value_(v) {}
  Variant(double v) : value_(v) {}
  Variant(VarDateTime v) : value_(v) {}
  Variant(std::string v) : value_(std::move(v)) {}
  Variant(std::string_view v) : value_(std::string(v)) {}
  Variant(const char* v) : value_(std::string(v)) {}
  Variant(std::vector<Variant> v) : value_(std::move(v)) {}

  VariantType Type() const { return static_cast<VariantType>(value_.index()); }
  bool IsNull() const { return Type() == VariantType::Null; }

  // Conversions; each raises EVariantError for null, arrays and texts that do
  // not read as the wanted kind. Booleans convert to 1/0; doubles to integers
  // by rounding half to even (EVariantError outside 64 bits); strings read
  // "true"/"false" (any case) or a number as boolean, a decimal number
  // (blanks around it allowed) as number, "YYYY-MM-DD", "HH:MM[:SS[.fff]]" or
  // both separated by a blank as date-time. AsString writes booleans as
  // "True"/"False", doubles with up to 15 significant digits, date-times in
  // the forms just named (the date alone at midnight, the time alone on day
  // 0).
  bool AsBoolean() const;
  std::int64_t AsInteger() const;
  double AsDouble() const;
  VarDateTime AsDateTime() const;
  std::string AsString() const;
  const std::vector<Variant>& AsArray() const;

  // The same kind and the same value (arrays element by element); null is
  // identical to null. This is identity, not the comparison of VarCompare.
  friend bool operator==(const Variant& a, const Variant& b) { return a.value_ == b.value_; }

 private:
  std::variant<std::monostate, bool, std::int64_t, double, VarDateTime, std::string, std::vector<Variant>>
      value_;
};

enum class VarRelation : std::uint8_t { Equal, NotEqual, Less, Greater, LessOrEqual, GreaterOrEqual };

// The order of two non-null values under the rules above (unordered for a
// NaN); raises EVariantError for values that cannot be compared. Null
// operands answer unordered.
std::partial_ordering VarOrder(const Variant& a, const Variant& b);
// The relation as a boolean variant; null when either side is null.
Variant VarCompare(VarRelation relation, const Variant& a, const Variant& b);

Variant VarAdd(const Variant& a, const Variant& b);
Variant VarSubtract(const Variant& a, const Variant& b);
Variant VarMultiply(const Variant& a, const Variant& b);
Variant VarDivide(const Variant& a, const Variant& b);
Variant VarModulo(const Variant& a, const Variant& b);
Variant VarNegate(const Variant& a);

Variant VarAnd(const Variant& a, const Variant& b);
Variant VarOr(const Variant& a, const Variant& b);
Variant VarNot(const Variant& a);

// Membership: one operand is an array, the other a scalar. True when an
// element compares equal to the scalar, else null when the scalar or an
// element is null, else false. Two scalars compare for equality; two arrays
// raise EVariantError.
Variant VarIn(const Variant& a, const Variant& b);

// A date, time or date-time text: "YYYY-MM-DD", "HH:MM[:SS[.fff]]" (up to
// three fraction digits) or a date and a time separated by one blank. No
// blanks elsewhere; fields out of range (month 13, 24:00, 30 February) make
// it unreadable.
struct DateTimeText {
  bool HasDate = false;
  bool HasTime = false;
  std::int32_t DayNumber = 0;     // when HasDate; 1 January of year 1 is day 1
  std::int32_t Milliseconds = 0;  // of the day, when HasTime
};
bool ReadDateTimeText(std::string_view text, DateTimeText& out);

}  // namespace corvanta
