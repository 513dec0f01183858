/*
 * Checks how locale codeset names map to code page numbers, where 0 means there is none. "CP" or
 * "WINDOWS-" in any letter case, followed by exactly 1250 to 1258, is mapped; everything else
 * gives 0. AnsiCodePage is checked with a UTF-8 locale.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace corvanta {
namespace {

TEST(CodePageTest, CodesetNamesMapToWindowsCodePages) {
  const struct {
    std::string_view codeset;
    int codePage;
  } cases[] = {
      {"CP1250", 1250},        {"cp1251", 1251},        {"Cp1252", 1252},
      {"CP1258", 1258},        {"WINDOWS-1250", 1250},  {"windows-1253", 1253},
      {"Windows-1257", 1257},  {"UTF-8", 0},            {"utf8", 0},
      {"ANSI_X3.4-1968", 0},   {"ISO-8859-1", 0},       {"KOI8-R", 0},
      {"", 0},                 {"CP", 0},               {"CP125", 0},
      {"CP1259", 0},           {"CP12510", 0},          {"CP1252 ", 0},
      {"CP437", 0},            {"CP-1252", 0},          {"WINDOWS1252", 0},
      {"WINDOWS-", 0},         {"XCP1252", 0},          {"WINDOWS-874", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codeset);
    // "CP125" is too short, "CP12510" too long, "CP1252 " has a trailing space, and "CP-1252" and
    // "WINDOWS1252" use the wrong separator, so all of them give 0.
    EXPECT_EQ(CodePageFromCodeset(c.codeset), c.codePage);
  }
}

// The first call adopts the environment's locale; a UTF-8 locale has no
// Windows code page.
TEST(CodePageTest, Utf8LocaleHasNoAnsiCodePage) {
  // LC_ALL takes precedence over LANG and the other LC_ variables, so the locale adopted is
  // C.UTF-8 whatever else the environment holds.
  ASSERT_EQ(setenv("LC_ALL", "C.UTF-8", 1), 0);
  EXPECT_EQ(AnsiCodePage(), 0);
}

}  // namespace
}  // namespace corvanta
