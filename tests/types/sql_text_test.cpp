/*
 * Tests the text helpers. MatchPattern takes a caller-chosen run wildcard and a single-character
 * wildcard, and compares case-insensitively under a fixed single-byte upper-case table.
 * EscapeString, AppendEscaped and NeedsEscape are checked against a byte-by-byte reference
 * escaper. StartsWithText and FirstCharInSet are tested as well.
 */
#include "types/sql_text.h"

#include <gtest/gtest.h>

#include <string>

namespace corvanta {
namespace {

TEST(MatchPattern, MatchesWildcardsPieceByPiece) {
  // The rows show that an empty pattern matches nothing, not even empty text, that % also matches
  // an empty run and that ? needs exactly one character.
  const struct {
    std::string text, pattern;
    bool caseSensitive;
    bool matches;
  } cases[] = {
      {"abcdef", "a%d?f", true, true},
      {"abc", "%c", true, true},
      {"abc", "%b", true, false},
      {"ABC", "a?c", false, true},
      {"ABC", "a?c", true, false},
      {"", "", true, false},
      {"", "", false, false},
      {"abc", "", true, false},
      {"", "%", true, true},
      {"", "%%", true, true},
      {"", "?", true, false},
      {"abc", "abc", true, true},
      {"abc", "ab", true, false},
      {"ab", "abc", true, false},
      {"abc", "???", true, true},
      {"abc", "????", true, false},
      {"abc", "a%%%c", true, true},
      {"abc", "abc%", true, true},
      {"abc", "%abc%", true, true},
      {"a", "a%a", true, false},       // the pieces may not overlap
      {"aa", "a%a", true, true},
      {"a", "%a%a", true, false},
      {"xaybxa", "%a%b%a", true, true},
      {"xabxba", "%ab%ba", true, true},
      {"xaba", "%ab%ba", true, false},  // "ba" must follow the first "ab", not share its "b"
      {"abcbc", "a%bc", true, true},
      {"ab", "a%b%b", true, false},
      {"a%c", "a?c", true, true},
      {"\xE0\xB8z", "\xC0\xA8Z", false, true},  // Cyrillic a and yo, Windows-1251
      {"\xE0\xB8z", "\xC0\xA8Z", true, false},
      {"\xC0", "\xE0", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "' against '" + c.pattern + "'" + (c.caseSensitive ? " case-sensitive" : ""));
    // The fourth argument is the run wildcard and the fifth the single-character one.
    EXPECT_EQ(c.matches, MatchPattern(c.text, c.pattern, c.caseSensitive, '%', '?'));
  }
  EXPECT_TRUE(MatchPattern("a.c", "*.c", true, '*', '_'));
  EXPECT_TRUE(MatchPattern("abc", "a_c", true, '*', '_'));
  // With '*' and '_' as wildcards, '%' is an ordinary character that must match itself.
  EXPECT_FALSE(MatchPattern("abc", "a%c", true, '*', '_'));
}

// The case-insensitive comparison uses the fixed upper-case forms of
// Windows-1251 and no other: two single characters match exactly when
// their upper-case forms below are the same.
TEST(MatchPattern, CaseInsensitiveComparisonUsesTheFixedUpperCaseTable) {
  // Identity table, then a to z and 224 to 255 lowered by 32, then the listed pairs mapping their
  // first value to their second.
  int upper[256];
  for (int c = 0; c < 256; ++c) upper[c] = c;
  for (int c = 'a'; c <= 'z'; ++c) upper[c] = c - 32;
  for (int c = 224; c <= 255; ++c) upper[c] = c - 32;
  const int pairs[][2] = {{131, 129}, {144, 128}, {154, 138}, {156, 140}, {157, 141}, {158, 142}, {159, 143}, {162, 161},
                          {179, 178}, {180, 165}, {184, 168}, {186, 170}, {188, 163}, {190, 189}, {191, 175}};
  for (const auto& pair : pairs) upper[pair[0]] = pair[1];
  int mismatches = 0;
  for (int a = 1; a < 256; ++a) {
    for (int b = 1; b < 256; ++b) {
      // Pairs with '%' on either side or '?' as the pattern are skipped; NUL is left out by
      // starting at 1.
      if (a == '%' || b == '%' || b == '?') continue;
      const std::string text(1, static_cast<char>(a)), pattern(1, static_cast<char>(b));
      const bool expected = upper[a] == upper[b];
      // Each of the 255 by 255 pairs is checked, but only the first 10 mismatches are reported;
      // the total is still checked at the end.
      if (MatchPattern(text, pattern, false, '%', '?') != expected && ++mismatches <= 10) {
        ADD_FAILURE() << a << " against " << b << " should " << (expected ? "" : "not ") << "match";
      }
      // Case-sensitively, only identical bytes match.
      if (MatchPattern(text, pattern, true, '%', '?') != (a == b) && ++mismatches <= 10) {
        ADD_FAILURE() << a << " against " << b << " case-sensitive";
      }
    }
  }
  EXPECT_EQ(0, mismatches);
}

TEST(EscapeString, EscapesTheSevenBytesAndNothingElse) {
  const struct {
    std::string text, escaped;
  } cases[] = {
      {std::string(1, '\0'), "\\0"},
      {"\t", "\\t"},
      {"\n", "\\n"},
      {"\r", "\\r"},
      {"\"", "\\\""},
      {"'", "\\'"},
      {"\\", "\\\\"},
      {"\x1A", "\x1A"},
      {"", ""},
      {"it's \"x\"\r\n", "it\\'s \\\"x\\\"\\r\\n"},
      {std::string("a\0b", 3), "a\\0b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.escaped, EscapeString(c.text));
  }
  // The explicit length 7 keeps the leading NUL.
  const std::string escapedBytes("\0\t\n\r\"'\\", 7);
  for (int c = 0; c < 256; ++c) {
    const std::string text(1, static_cast<char>(c));
    const bool escaped = escapedBytes.find(static_cast<char>(c)) != std::string::npos;
    // An escaped byte grows to two bytes and any other stays one, e.g. \x1A is left as is.
    EXPECT_EQ(escaped ? 2u : 1u, EscapeString(text).size()) << c;
  }
}

// Long texts are checked eight bytes at a time: an escapable byte at any
// position of a word, or next to other control or high bytes, is still found.
TEST(EscapeString, FindsEveryEscapableByteInLongTexts) {
  auto reference = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      switch (c) {
        case '\0': out += "\\0"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\'': out += "\\'"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
      }
    }
    return out;
  };
  // 33 bytes, so positions fall in every slot of the eight-byte words and in a one-byte tail, next
  // to \x01 and two high bytes.
  const std::string base = "abcdefghij\x01klmnop\xE9\xFFqrstuvwxyz0123";
  // The last four specials must not be escaped, so a word scan that flags control, space or DEL
  // bytes wrongly would fail.
  for (char special : {'\0', '\t', '\n', '\r', '"', '\'', '\\', '\x1A', '\x1F', ' ', '\x7F'}) {
    for (std::size_t at = 0; at < base.size(); ++at) {
      std::string text = base;
      text[at] = special;
      EXPECT_EQ(reference(text), EscapeString(text)) << "byte " << int(special) << " at " << at;
      std::string appended = "x";
      // AppendEscaped must keep what the string already held.
      AppendEscaped(appended, text);
      EXPECT_EQ("x" + reference(text), appended);
      EXPECT_EQ(reference(text) != text, NeedsEscape(text)) << "byte " << int(special) << " at " << at;
      // Every prefix, from empty to whole, moves the end of the text past the special byte and
      // through partial words.
      for (std::size_t length = 0; length <= text.size(); ++length)
        EXPECT_EQ(reference(text.substr(0, length)) != text.substr(0, length), NeedsEscape(text.substr(0, length)));
    }
  }
}

// Equal when the shorter text is a case-insensitive prefix of the longer; one empty and one
// non-empty text differ, and \xE0 against \xC0 shows that no high-byte folding happens here.
TEST(StartsWithText, ComparesTheCommonPrefixIgnoringCase) {
  const struct {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"", "", true},          {"a", "", false},           {"", "a", false},
      {"PRIMARY", "primary", true}, {"PRIMARY", "PRI", true}, {"pri", "PRIMARY", true},
      {"PRIMARY", "PRIMX", false},  {"\xE0", "\xC0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.equal, StartsWithText(c.a, c.b)) << "'" << c.a << "' and '" << c.b << "'";
  }
}

// Only the first character is lowered and tested; empty text is false and a leading space is not
// skipped.
TEST(FirstCharInSet, TestsTheLoweredFirstCharacter) {
  TCharSet yes;
  yes.set('t');
  yes.set('y');
  const struct {
    std::string text;
    bool inSet;
  } cases[] = {{"true", true}, {"True", true}, {"Y", true}, {"yes", true}, {"false", false},
               {"N", false},   {"", false},    {" y", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.inSet, FirstCharInSet(yes, c.text)) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace corvanta
