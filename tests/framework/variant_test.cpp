/*
 * Tests Variant's comparison, arithmetic, three-valued logic, membership test, conversions between
 * kinds and date-time text parsing. Each test runs a table of cases through one operation and
 * compares the resulting Variant by equality. PrintTo lets GoogleTest show a failing Variant by
 * its kind and text.
 */
#include "framework/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>


namespace corvanta {

// Shown by GoogleTest when a case fails.
void PrintTo(const Variant& v, std::ostream* os) {
  // Null and arrays return early, and arrays recurse into their elements. The other kinds print a
  // label and then fall through to AsString; DateTime also prints the raw day count.
  switch (v.Type()) {
    case VariantType::Null: *os << "Null"; return;
    case VariantType::Array:
      *os << "Array[";
      for (const Variant& e : v.AsArray()) {
        PrintTo(e, os);
        *os << ' ';
      }
      *os << ']';
      return;
    case VariantType::Boolean: *os << "Boolean "; break;
    case VariantType::Integer: *os << "Integer "; break;
    case VariantType::Double: *os << "Double "; break;
    case VariantType::DateTime: *os << "DateTime " << v.AsDateTime().Days << ' '; break;
    case VariantType::String: *os << "String "; break;
  }
  *os << v.AsString();
}

namespace {

// These sit at the int64 limits, where integer results overflow and turn into doubles.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

Variant Array(std::vector<Variant> v) { return Variant(std::move(v)); }
// The whole part counts days from 1899-12-30, since Date(0) prints that day, and the fraction is
// the time of day: 0.5 is 12:00.
Variant Date(double days) { return Variant(VarDateTime{days}); }

// One row applies a relation to a and b; expected is true, false or, when a null takes part, null.
struct CompareCase {
  const char* what;
  Variant a;
  VarRelation relation;
  Variant b;
  Variant expected;
};

// Integers and doubles compare numerically, and two int64 compare exactly: 9007199254740993 and
// ...992 differ only past double precision. Strings compare by unsigned bytes, so 'B' < 'a' and
// 0xE9 > 'z'. A string meeting another kind is read as a number, date text or boolean name. Null
// makes even NotEqual null, and NaN equals nothing.
TEST(VariantTest, ComparesByTheKindsOfItsOperands) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CompareCase cases[] = {
      {"integers", 2, VarRelation::Less, 3, true},
      {"integer and double", 2, VarRelation::Equal, 2.0, true},
      {"double and integer", 3, VarRelation::Greater, 2.5, true},
      {"large integers exactly", std::int64_t{9007199254740993}, VarRelation::Greater,
       std::int64_t{9007199254740992}, true},
      {"strings by bytes", "abc", VarRelation::Less, "abd", true},
      {"upper case sorts first", "a", VarRelation::Greater, "B", true},
      {"bytes are unsigned", "\xE9", VarRelation::Greater, "z", true},
      {"a prefix sorts first", "ab", VarRelation::Less, "abc", true},
      {"string meeting a number is a number", "10", VarRelation::Greater, 9, true},
      {"numeric string equals", " 10 ", VarRelation::Equal, 10.0, true},
      {"null equals nothing", Variant(), VarRelation::Equal, Variant(), Variant()},
      {"null is not unequal either", Variant(), VarRelation::NotEqual, 1, Variant()},
      {"date-time against a number", Date(45000), VarRelation::Equal, 45000, true},
      {"date-time against a date text", Date(45000.5), VarRelation::Greater, "2023-03-15", true},
      {"date-time against a date-time text", Date(45000.5), VarRelation::Equal, "2023-03-15 12:00", true},
      {"booleans", true, VarRelation::Greater, false, true},
      {"boolean counts as 1", true, VarRelation::Equal, 1, true},
      {"boolean against its name", false, VarRelation::Equal, "FALSE", true},
      {"NaN is not equal", nan, VarRelation::Equal, nan, false},
      {"NaN is unequal", nan, VarRelation::NotEqual, 1.0, true},
      {"less or equal", 3, VarRelation::LessOrEqual, 3, true},
      {"greater or equal", 2, VarRelation::GreaterOrEqual, 3, false},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(VarCompare(c.relation, c.a, c.b), c.expected) << c.what;
  }
}

// When the string cannot be read as the other side's kind, or an array meets a scalar, VarCompare
// throws EVariantError instead of answering false.
TEST(VariantTest, RefusesComparisonsWithoutACommonKind) {
  EXPECT_THROW(VarCompare(VarRelation::Less, "abc", 1), EVariantError);
  EXPECT_THROW(VarCompare(VarRelation::Equal, Date(1), "yesterday"), EVariantError);
  EXPECT_THROW(VarCompare(VarRelation::Equal, Array({1}), 1), EVariantError);
  EXPECT_THROW(VarCompare(VarRelation::Equal, "maybe", true), EVariantError);
}

// op points to one of the binary Var functions, so one table covers all of them.
struct ArithmeticCase {
  const char* what;
  Variant (*op)(const Variant&, const Variant&);
  Variant a;
  Variant b;
  Variant expected;
};

// Integer results stay integer until they overflow int64 (kMax + 1 gives 9223372036854775808.0).
// Division always gives a double. Modulo keeps the dividend's sign, gives 0 for kMin mod -1 and
// rounds doubles first: 7.6 becomes 8, and 8 mod 3 is 2. Adding days shifts a date-time,
// subtracting two gives a number, and null wins before any zero-divisor check.
TEST(VariantTest, CalculatesAsTheOperandsAsk) {
  const ArithmeticCase cases[] = {
      {"integer sum stays integer", VarAdd, 2, 3, 5},
      {"integer and double", VarAdd, 2, 0.5, 2.5},
      {"strings join", VarAdd, "ab", "cd", "abcd"},
      {"string meeting a number adds", VarAdd, "2", 3, 5},
      {"overflow turns double", VarAdd, kMax, 1, 9223372036854775808.0},
      {"underflow turns double", VarSubtract, kMin, 1, -9223372036854775808.0},
      {"product", VarMultiply, 3, 4, 12},
      {"product overflow", VarMultiply, kMax, 2, 18446744073709551614.0},
      {"division is floating", VarDivide, 7, 2, 3.5},
      {"even division is still double", VarDivide, 6, 3, 2.0},
      {"modulo", VarModulo, 7, 3, 1},
      {"modulo keeps the dividend's sign", VarModulo, -7, 3, -1},
      {"modulo of the smallest by -1", VarModulo, kMin, -1, 0},
      {"modulo rounds doubles first", VarModulo, 7.6, 3, 2},
      {"date-time plus days", VarAdd, Date(45000), 1.5, Date(45001.5)},
      {"days plus date-time", VarAdd, 2, Date(45000), Date(45002)},
      {"date-time minus days", VarSubtract, Date(45000), 1, Date(44999)},
      {"date-time difference is a number", VarSubtract, Date(45002.5), Date(45000), 2.5},
      {"null swallows", VarAdd, Variant(), 1, Variant()},
      {"null swallows division by zero", VarDivide, Variant(), 0, Variant()},
  };
  for (const ArithmeticCase& c : cases) {
    EXPECT_EQ(c.op(c.a, c.b), c.expected) << c.what;
  }
  EXPECT_EQ(VarNegate(5), Variant(-5));
  // -kMin does not fit int64, so the result turns into a double.
  EXPECT_EQ(VarNegate(kMin), Variant(9223372036854775808.0));
  EXPECT_EQ(VarNegate(Date(2)), Date(-2));
  EXPECT_EQ(VarNegate(Variant()), Variant());
}

// Division or modulo by zero throws even for doubles. Strings that are not numbers, arrays, and
// negating a word throw as well.
TEST(VariantTest, RefusesImpossibleCalculations) {
  EXPECT_THROW(VarDivide(1, 0), EVariantError);
  EXPECT_THROW(VarDivide(1.0, 0.0), EVariantError);
  EXPECT_THROW(VarModulo(1, 0), EVariantError);
  EXPECT_THROW(VarAdd("x", 1), EVariantError);
  EXPECT_THROW(VarAdd(Array({1}), 1), EVariantError);
  EXPECT_THROW(VarNegate("minus"), EVariantError);
}

// When one known side decides the result, it wins over null: false AND null is false and true OR
// null is true. Every other mix with null gives null.
TEST(VariantTest, CombinesTruthInThreeValues) {
  const Variant t = true, f = false, n;
  struct Row {
    Variant a, b, andResult, orResult;
  };
  const Row rows[] = {
      {t, t, t, t}, {t, f, f, t}, {f, f, f, f}, {t, n, n, t},
      {f, n, f, n}, {n, n, n, n}, {n, f, f, n}, {n, t, n, t},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(VarAnd(r.a, r.b), r.andResult);
    EXPECT_EQ(VarOr(r.a, r.b), r.orResult);
  }
  EXPECT_EQ(VarNot(t), f);
  EXPECT_EQ(VarNot(n), n);
  // A double is read as a truth value, so 0.0 is false and its NOT is true. Integers instead
  // combine bit by bit, so NOT 0 is -1.
  EXPECT_EQ(VarNot(0.0), t);
  // Integers combine bit by bit.
  EXPECT_EQ(VarAnd(6, 3), Variant(2));
  EXPECT_EQ(VarOr(6, 3), Variant(7));
  EXPECT_EQ(VarNot(0), Variant(-1));
  // Anything else is read as a truth value first.
  EXPECT_EQ(VarAnd("true", 2), t);
  EXPECT_EQ(VarOr(0.0, "FALSE"), f);
  EXPECT_THROW(VarAnd("perhaps", true), EVariantError);
}

// VarIn takes the array on either side and matches elements by equality, so 2.0 finds 2. A search
// that finds nothing but passes a null element gives null, while any match gives true. Two scalars
// are compared directly, and two arrays throw.
TEST(VariantTest, FindsAScalarAmongAnArraysElements) {
  struct Case {
    Variant a, b, expected;
  };
  const Case cases[] = {
      {2, Array({1, 2}), true},
      {5, Array({1, 2}), false},
      {Array({1, 2}), 2, true},
      {"b", Array({"a", "b"}), true},
      {5, Array({1, Variant()}), Variant()},
      {1, Array({1, Variant()}), true},
      {Variant(), Array({1}), Variant()},
      {2.0, Array({1, 2}), true},
      {3, 3, true},
  };
  for (const Case& c : cases) EXPECT_EQ(VarIn(c.a, c.b), c.expected);
  EXPECT_THROW(VarIn(Array({1}), Array({1})), EVariantError);
}

// AsString writes booleans as True and doubles in shortest form. Date-times show date, time or
// both, with milliseconds only when non-zero. Negative day counts lie before 1899-12-30 with the
// fraction still the time of day: -1.25 gives 1899-12-29 06:00.
TEST(VariantTest, ConvertsBetweenKinds) {
  struct TextCase {
    Variant v;
    const char* text;
  };
  const TextCase texts[] = {
      {true, "True"},
      {-12, "-12"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {1e20, "1e+20"},
      {Date(45000), "2023-03-15"},
      {Date(45000.5), "2023-03-15 12:00:00"},
      {Date(0.25), "06:00:00"},
      {Date(45000 + 0.25 + 250.0 / 86400000), "2023-03-15 06:00:00.250"},
      {Date(-1.25), "1899-12-29 06:00:00"},
      {Date(0), "1899-12-30"},
  };
  for (const TextCase& c : texts) EXPECT_EQ(c.v.AsString(), c.text);

  // AsInteger rounds half to even, 2.5 to 2 and 3.5 to 4; a double out of range and null throw.
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // half to even
  EXPECT_EQ(Variant(3.5).AsInteger(), 4);
  EXPECT_EQ(Variant(" 12").AsInteger(), 12);
  EXPECT_EQ(Variant(true).AsInteger(), 1);
  EXPECT_THROW(Variant(1e30).AsInteger(), EVariantError);
  EXPECT_THROW(Variant().AsInteger(), EVariantError);
  EXPECT_TRUE(Variant(" TRUE ").AsBoolean());
  EXPECT_FALSE(Variant("0").AsBoolean());
  EXPECT_THROW(Variant("yes").AsBoolean(), EVariantError);
  // AsDouble refuses "inf" and hex text.
  EXPECT_THROW(Variant("inf").AsDouble(), EVariantError);
  EXPECT_THROW(Variant("0x10").AsDouble(), EVariantError);
  EXPECT_DOUBLE_EQ(Variant("2023-03-15 18:00").AsDateTime().Days, 45000.75);
  EXPECT_DOUBLE_EQ(Variant("1899-12-29 06:00").AsDateTime().Days, -1.25);
  EXPECT_THROW(Variant(std::string("2023-03-15x")).AsDateTime(), EVariantError);
}

TEST(VariantTest, ReadsDateAndTimeTexts) {
  struct Case {
    const char* text;
    bool ok;
    bool hasDate = false;
    bool hasTime = false;
    std::int32_t dayNumber = 0;
    std::int32_t milliseconds = 0;
  };
  // Day 1 is 0001-01-01 in the Gregorian calendar: 2024-01-01 is 738886, and 59 more days reach
  // 2024-02-29.
  const std::int32_t d = 738945;  // 2024-02-29
  // Milliseconds count from midnight: 13:45 gives 49500000 and 13:45:07.5 gives 49507500. The
  // refused texts have an impossible date, hour 24, minute 60, four fraction digits, a one-digit
  // month, a T separator, a trailing space or colon, or nothing at all.
  const Case cases[] = {
      {"2024-02-29", true, true, false, d, 0},
      {"2024-02-29 13:45", true, true, true, d, 49500000},
      {"2024-02-29 13:45:07.5", true, true, true, d, 49507500},
      {"00:00:00.001", true, false, true, 0, 1},
      {"23:59:59.999", true, false, true, 0, 86399999},
      {"2023-02-29", false},
      {"24:00", false},
      {"12:60", false},
      {"12:30:00.1234", false},
      {"2024-2-29", false},
      {"2024-02-29T13:45", false},
      {"2024-02-29 ", false},
      {"13:45:", false},
      {"", false},
  };
  for (const Case& c : cases) {
    DateTimeText t;
    // The verdict must match before the fields are checked, and a refused text has no fields to
    // check.
    ASSERT_EQ(ReadDateTimeText(c.text, t), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(t.HasDate, c.hasDate) << c.text;
    EXPECT_EQ(t.HasTime, c.hasTime) << c.text;
    EXPECT_EQ(t.DayNumber, c.dayNumber) << c.text;
    EXPECT_EQ(t.Milliseconds, c.milliseconds) << c.text;
  }
}

}  // namespace
}  // namespace corvanta
