/*
 * Tests TStringList's name=value access and its change guard, how SetText splits text into lines,
 * LoadFromFile's byte reading and error message, and which number forms and ranges StrToInt
 * accepts.
 */
#include "framework/string_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "framework/convert.h"
#include "framework/exceptions.h"

namespace corvanta {
namespace {

// Values matches the text before the first '=' regardless of case, and a line without '=' has no
// value. SetValues replaces the first match in place with the caller's spelling, appends when
// absent and deletes the line for an empty value. Text puts CRLF after each line.
TEST(StringList, KeyValueAccess) {
  TStringList list{"Port=3306", "uid=first", "UID=second", "Empty=", "plain line"};
  EXPECT_EQ("first", list.Values("UID")) << "case-insensitive, first match wins";
  EXPECT_EQ("3306", list.Values("port"));
  EXPECT_EQ("", list.Values("Empty"));
  EXPECT_EQ("", list.Values("missing"));
  EXPECT_EQ("", list.Values("plain line"));

  list.SetValues("PORT", "1234");
  EXPECT_EQ("PORT=1234", list.Strings(0)) << "replaced in place";
  list.SetValues("Host", "db");
  EXPECT_EQ("Host=db", list.Strings(list.Count() - 1)) << "appended";
  list.SetValues("uid", "");
  EXPECT_EQ("second", list.Values("UID")) << "an empty value deletes the first matching line";
  list.SetValues("nothing", "");
  EXPECT_EQ(5, list.Count());
  EXPECT_EQ("PORT=1234\r\nUID=second\r\nEmpty=\r\nplain line\r\nHost=db\r\n", list.Text());
}

// The OnChanging handler runs before each change, and throwing from it cancels that change: four
// calls, list unchanged. Reads such as Values do not call it.
TEST(StringList, ChangeGuardCanRefuseEveryChange) {
  TStringList list{"A=1"};
  int calls = 0;
  list.SetOnChanging([&] {
    ++calls;
    throw EDatabaseError("refused");
  });
  EXPECT_THROW(list.SetValues("A", "2"), EDatabaseError);
  EXPECT_THROW(list.SetValues("A", ""), EDatabaseError);
  EXPECT_THROW(list.Add("B=1"), EDatabaseError);
  EXPECT_THROW(list.Assign(TStringList{}), EDatabaseError);
  EXPECT_EQ(4, calls);
  EXPECT_EQ(TStringList({"A=1"}), list);
  EXPECT_NO_THROW(list.Values("A"));
}

// CR, LF and CRLF each end a line, a final break adds no empty line, and a zero byte ends the
// text; the explicit length 14 keeps the zero and the bytes after it in the input.
TEST(StringList, TextSplitsAtEveryLineBreakAndStopsAtZero) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\n\nb\r\n", {"a", "", "b"}},
      {"\r\n", {""}},
      {std::string("one\ntwo\0three\n", 14), {"one", "two"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(c.lines, list.Lines());
  }
}

// The pid in the name keeps parallel runs from sharing a file, and bytes above 0x7F are read
// unchanged. The error names the missing file by a full path with "no-such-dir/.." removed, even
// though that directory does not exist.
TEST(StringList, LoadFromFileReadsBytesAndNamesAMissingFileByFullPath) {
  const std::string name = "string_list_test_" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream out(name, std::ios::binary);
    out << "x=1\r\n\xE9t\xE9\n";
  }
  TStringList list;
  list.LoadFromFile(name);
  EXPECT_EQ((std::vector<std::string>{"x=1", "\xE9t\xE9"}), list.Lines());
  std::remove(name.c_str());

  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  try {
    list.LoadFromFile("no-such-dir/../missing.sql");
    FAIL() << "no exception";
  } catch (const EFOpenError& e) {
    EXPECT_EQ("Cannot open file \"" + std::string(cwd) + "/missing.sql\". No such file or directory", e.Message());
  }
}

// StrToInt skips leading spaces but not trailing ones, and takes a sign and '$' or 0x hex. The
// result must fit 32 bits, so -$80000000 gives INT32_MIN while 2147483648 is refused.
TEST(StrToInt, AcceptsTheRuntimeFormsOnly) {
  const struct {
    const char* text;
    std::int32_t value;
  } good[] = {{"28647", 28647}, {"  -5", -5}, {"+7", 7}, {"$1F", 31}, {"0x10", 16}, {"2147483647", 2147483647},
              {"-2147483648", INT32_MIN}, {"-$80000000", INT32_MIN}, {"-0x7FFFFFFF", -2147483647}};
  for (const auto& c : good) EXPECT_EQ(c.value, StrToInt(c.text)) << c.text;
  // Magnitudes past 32 bits, up to the 64-bit limits where a careless
  // negation overflows.
  for (const char* bad : {"", "abc", "12a", "3306 ", "2147483648", "--1", "$", "1.5", "-2147483649", "-$80000001",
                          "-9223372036854775808", "-$8000000000000000", "9223372036854775808",
                          "-18446744073709551615", "18446744073709551616"}) {
    try {
      StrToInt(bad);
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ("'" + std::string(bad) + "' is not a valid integer value", e.Message());
    }
  }
}

}  // namespace
}  // namespace corvanta
