// Parameter substitution: each value kind as a literal, hostile texts
// escaped, references found only outside quoted texts, blanks collapsed.
#include "access/param_substitution.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "framework/date_time.h"
#include "framework/exceptions.h"

namespace corvanta {
namespace {

using namespace std::string_literals;

// A fixed date-time on a leap day with a nonzero time of day, so each of the date, time and
// datetime cases shows which part of the one value its literal keeps: the date case drops 13:05:09
// and the time case drops the date.
const TDateTime kLeapDayAfternoon = EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 0);

// Each case declares parameter "p" with a field type, applies one setter and expects ":p" in "v =
// :p;" to become a literal that follows the value's kind rather than the declared type. A string
// value declared integer is still quoted, an integer value declared blob stays bare, and a
// date-time value declared string leaves nothing between "= " and ";".
TEST(SubstituteParams, EachValueKindBecomesItsLiteral) {
  struct Case {
    const char* name;
    TFieldType declared;
    // Receives the parameter just created, so a case can set, clear or unbind it; an empty body
    // leaves it unassigned.
    std::function<void(TParam&)> set;
    std::string expected;
  } cases[] = {
      {"unassigned", ftString, [](TParam&) {}, "v = NULL;"},
      {"null", ftInteger, [](TParam& p) { p.SetValue(Variant()); }, "v = NULL;"},
      {"cleared", ftUnknown, [](TParam& p) { p.SetAsString("x"); p.Clear(); }, "v = NULL;"},
      {"unbound", ftUnknown, [](TParam& p) { p.SetAsString("x"); p.SetBound(false); }, "v = NULL;"},
      {"integer", ftUnknown, [](TParam& p) { p.SetAsInteger(-42); }, "v = -42;"},
      {"largeint", ftUnknown,
       [](TParam& p) { p.SetAsLargeInt(std::numeric_limits<std::int64_t>::min()); }, "v = -9223372036854775808;"},
      {"float", ftUnknown, [](TParam& p) { p.SetAsFloat(-0.001); }, "v = -0.001;"},
      {"float exponent", ftUnknown, [](TParam& p) { p.SetAsFloat(1e20); }, "v = 1E20;"},
      {"currency", ftUnknown, [](TParam& p) { p.SetAsCurrency(12.34); }, "v = 12.34;"},
      {"true", ftUnknown, [](TParam& p) { p.SetAsBoolean(true); }, "v = 'Y';"},
      {"false", ftUnknown, [](TParam& p) { p.SetAsBoolean(false); }, "v = 'N';"},
      {"date", ftUnknown, [](TParam& p) { p.SetAsDate(kLeapDayAfternoon); }, "v = '2024-02-29';"},
      {"time", ftUnknown, [](TParam& p) { p.SetAsTime(kLeapDayAfternoon); }, "v = '13:05:09';"},
      {"datetime", ftUnknown, [](TParam& p) { p.SetAsDateTime(kLeapDayAfternoon); }, "v = '2024-02-29 13:05:09';"},
      {"date-time value declared string", ftString,
       [](TParam& p) { p.SetValue(Variant(VarDateTime{kLeapDayAfternoon})); }, "v = ;"},
      {"string", ftUnknown, [](TParam& p) { p.SetAsString("it's"); }, "v = 'it\\'s';"},
      {"string value declared integer", ftInteger, [](TParam& p) { p.SetValue(Variant("12")); }, "v = '12';"},
      {"blob", ftUnknown, [](TParam& p) { p.SetBlobData("a\0b"s); }, "v = 'a\\0b';"},
      {"integer value declared blob", ftBlob, [](TParam& p) { p.SetValue(Variant(5)); }, "v = 5;"},
  };
  // A fresh TParams per case keeps one case's parameter from carrying into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TParams params;
    // CreateParam hands back a reference into params, which the setter changes in place before
    // SubstituteParams reads it.
    c.set(params.CreateParam(c.declared, "p"));
    EXPECT_EQ(c.expected, SubstituteParams("v = :p;", params));
  }
}

// Every text is set once as a string and once as a blob, and both must give the same quoted
// literal; nothing inside the value, not even ":q", is taken as a reference.
TEST(SubstituteParams, HostileTextsAreEscapedExactly) {
  struct Case {
    std::string value;
    std::string literal;
  } cases[] = {
      {"'", R"('\'')"},
      {"\\", R"('\\')"},
      {"ends in a backslash\\", R"('ends in a backslash\\')"},
      {"\\'", R"('\\\'')"},
      {"\"", R"('\"')"},
      {"a\0b"s, R"('a\0b')"},
      {"\x1a", "'\x1a'"},
      {"\t\n\r", R"('\t\n\r')"},
      {"x'; DROP TABLE t; -- ", R"('x\'; DROP TABLE t; -- ')"},
      {"Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac", "'Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac'"},
      {":q", "':q'"},
      {"", "''"},
  };
  for (const Case& c : cases) {
    for (const bool blob : {false, true}) {
      SCOPED_TRACE(c.literal + (blob ? " as blob" : " as string"));
      TParams params;
      TParam& p = params.CreateParam(ftUnknown, "p");
      if (blob) {
        p.SetBlobData(c.value);
      } else {
        p.SetAsString(c.value);
      }
      // "q" follows "p" so that a literal which failed to close would change the " AND y=1" after
      // it.
      params.CreateParam(ftInteger, "q").SetAsInteger(1);
      EXPECT_EQ("x=" + c.literal + " AND y=1", SubstituteParams("x=:p AND y=:q", params));
    }
  }
}

// One set of parameters serves every statement. A name matches regardless of case (":A"), may be
// quoted or bracketed to hold a blank, and may be left unterminated (":[a"). Texts inside quotes
// are copied untouched, even when their closing quote is missing, and runs of blanks shrink to one
// while leading and trailing blanks go, so "  \t x  \t=\t:a  \t" becomes "x = 1".
TEST(SubstituteParams, ReferencesOutsideQuotedTextsAndBlanks) {
  TParams params;
  params.CreateParam(ftInteger, "a").SetAsInteger(1);
  // The blank in this name is reached through the quoted and bracketed forms in the cases below.
  params.CreateParam(ftInteger, "b c").SetAsInteger(2);
  params.CreateParam(ftString, "s").SetAsString("x");
  struct Case {
    std::string statement;
    std::string expected;
  } cases[] = {
      {"select :a", "select 1"},
      {"x=:a", "x=1"},
      {"f(:a,:a):a", "f(1,1)1"},
      {":a:a", "11"},
      {"  \t x  \t=\t:a  \t", "x = 1"},
      {": \t a", "1"},
      {":A", "1"},
      {":\"b c\" :'b c'", "2 2"},
      {":[b c] :[a]:a", "2 11"},
      {"x = :[a", "x = 1"},
      {"x = :\"a", "x = 1"},
      {"':a' :a", "':a' 1"},
      {"\"x :a\" :s", "\"x :a\" 'x'"},
      {"'it\\'s :a' :a", "'it\\'s :a' 1"},
      {"'open :a", "'open :a"},
      {"a  \r\n  :a\n", "a \r\n 1"},
      {"\r\n \t:a \n", "1"},
      {"a\0b :a"s, "a\0b 1"s},
      {"", ""},
      {" \t ", ""},
  };
  // Line breaks inside a statement survive while the blanks beside them each shrink to one, so "a
  // \r\n  :a\n" gives "a \r\n 1"; leading and trailing line breaks go with the other blanks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(c.expected, SubstituteParams(c.statement, params));
  }
}

// The error message quotes the name as written after the colon, keeping its case ("Zz"). The name
// is empty when the colon ends the statement or only blanks follow it. It is ":" when a second
// colon follows, so "::a" never reaches "a".
TEST(SubstituteParams, UnknownNameRaisesTheLookupError) {
  TParams params;
  params.CreateParam(ftInteger, "a").SetAsInteger(1);
  struct Case {
    std::string statement;
    std::string message;
  } cases[] = {
      {"x = :zz", "Parameter 'zz' not found"},
      {"x = :'Zz'", "Parameter 'Zz' not found"},
      {"x = :", "Parameter '' not found"},
      {"x = :  ", "Parameter '' not found"},
      {"x = ::a", "Parameter ':' not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    try {
      SubstituteParams(c.statement, params);
      // Reached only when SubstituteParams returned normally.
      ADD_FAILURE() << "no exception";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(c.message, e.Message());
    }
  }
}

}  // namespace
}  // namespace corvanta
