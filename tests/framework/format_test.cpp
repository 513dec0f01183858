/*
 * Checks that Format turns printf-style directives into the expected text, that a missing,
 * mismatched or dangling directive throws EConvertError, and that AssertionFailed throws
 * EAssertionFailed with the unit and line appended to its message.
 */
#include "framework/format.h"

#include <gtest/gtest.h>

#include "framework/exceptions.h"

namespace corvanta {
namespace {

// The cases cover %s, %d, %u, lower and upper hex, width with left and right justification,
// precision that cuts a string to 3 bytes or pads an integer to 3 digits, and %% as a literal
// percent sign.
TEST(Format, DirectivesProduceTheRuntimeForms) {
  struct Case {
    std::string expected;
    std::string actual;
  } cases[] = {
      {"Cannot open file \"a.sql\". No such file", Format("Cannot open file \"%s\". %s", {"a.sql", "No such file"})},
      {"mySQL Error Code: (1064)", Format("mySQL Error Code: (%d)", {1064})},
      {"-5|4294967295|ff|FF", Format("%d|%u|%x|%X", {-5, 4294967295u, 255, 255})},
      {"[ab   ][   ab][abc]", Format("[%-5s][%5s][%.3s]", {"ab", "ab", "abcdef"})},
      {"007 100%", Format("%.3d 100%%", {7})},
      {"", Format("", {})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual);
}

TEST(Format, MissingOrMismatchedArgumentRaisesConvertError) {
  EXPECT_THROW(Format("%s %s", {"one"}), EConvertError);
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("%s", {5}), EConvertError);
  // A lone % at the end of the format counts as a broken directive, not as literal text.
  EXPECT_THROW(Format("trailing %", {}), EConvertError);
}

TEST(AssertionFailed, MessageNamesUnitAndLine) {
  try {
    AssertionFailed("Empty array", "unitX", 42);
    FAIL() << "no exception";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ("Empty array (unitX, line 42)", e.Message());
  }
}

}  // namespace
}  // namespace corvanta
