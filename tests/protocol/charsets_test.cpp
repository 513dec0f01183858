/*
 * Checks the charset numbering and the 8-bit code-page tables behind it. CharsetFromName and
 * CharsetFromCodePage turn server collation names and Windows code pages into small charset
 * numbers. CodePageTable resolves a number to a table of 16-bit code points, and TranslateCharset
 * uses two such tables to rewrite bytes from one code page into another. The tests pin the name
 * and number mappings, sample table entries, the treatment of the lower half, and how translation
 * handles undefined characters, zero bytes, in-place buffers and the byte count.
 */
#include "protocol/charsets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace corvanta {
namespace {

// Matching is case-insensitive and anchored at the start of the name. "xlatin1" and " latin1" give
// 0, and "latin" is too short to match. "koi8_ukr" gives 0 while "KOI8-UKR" gives 43, so only the
// listed spellings count.
TEST(CharsetsTest, ServerNamesMapByPrefixInOrder) {
  const struct {
    std::string_view name;
    std::uint8_t charset;
  } cases[] = {
      {"latin1_german1_ci", 1}, {"LATIN1_GERMAN1_CI", 1}, {"Latin1_German1_Ci", 1},
      {"latin1", 1},            {"czech", 1},             {"german1", 1},
      {"latin2", 6},            {"hungarian", 6},         {"croat", 6},
      {"estonia", 8},           {"latin5", 9},            {"greek", 11},
      {"hebrew", 12},           {"danish", 2},            {"swe7", 2},
      {"win1250", 14},          {"cp1251", 15},           {"win1251", 15},
      {"win1251ukr", 15},       {"cp1257", 21},           {"koi8_ru", 43},
      {"koi8-ru", 43},          {"KOI8-UKR", 43},         {"koi8_ukr", 0},
      {"koi8r", 0},             {"utf8", 0},              {"utf8mb4", 0},
      {"", 0},                  {"latin", 0},             {"xlatin1", 0},
      {"cp1250", 0},            {"win1257", 0},           {"latin7", 0},
      {" latin1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CharsetFromName(c.name), c.charset);
  }
}

TEST(CharsetsTest, WindowsCodePagesMapToTheirTables) {
  const struct {
    int codePage;
    std::uint8_t charset;
  } cases[] = {
      {1250, 14}, {1251, 15}, {1252, 16}, {1253, 17}, {1254, 18}, {1255, 19},
      {1256, 20}, {1257, 21}, {1258, 22}, {0, 0},     {1249, 0},  {1259, 0},
      {874, 0},   {437, 0},   {65001, 0}, {-1, 0},
  };
  // Only 1250 through 1258 map, onto consecutive numbers 14 through 22 (1252 gives 16). Neighbours
  // such as 1249 and 1259 give 0, as do other code pages and negative values.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    EXPECT_EQ(CharsetFromCodePage(c.codePage), c.charset);
  }
}

TEST(CharsetsTest, TableNumbersAreTakenModulo128) {
  const struct {
    int number;
    int sameAs;  // 0: no table
  } cases[] = {
      {0, 0},    {1, 1},     {43, 43},   {44, 0},  {127, 0}, {128, 0},
      {129, 1},  {171, 43},  {172, 0},   {255, 0}, {257, 1}, {-1, 0},
  };
  // The number is reduced modulo 128 before lookup. 171 = 128 + 43 gives table 43, and 257 = 2 *
  // 128 + 1 gives table 1. 128 and 255 reduce to 0 and 127, which have no table, and -1 also gives
  // null.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    if (c.sameAs == 0) {
      EXPECT_EQ(CodePageTable(c.number), nullptr);
    } else {
      ASSERT_NE(CodePageTable(c.sameAs), nullptr);
      // Comparing pointers requires the reduced number to return the very same table, not an equal
      // one.
      EXPECT_EQ(CodePageTable(c.number), CodePageTable(c.sameAs));
    }
  }
}

// One or more characteristic positions per family of table, chosen so that
// a table shifted by one number or taken from the wrong code page fails.
TEST(CharsetsTest, TablesHoldThePublishedMappings) {
  const struct {
    int number;
    int byte;
    std::uint16_t codePoint;
  } cases[] = {
      {1, 0xE9, 0x00E9},   // ISO 8859-1
      {2, 0xA1, 0x0104},   // ISO 8859-10
      {3, 0xA1, 0x201D},   // ISO 8859-13
      {4, 0xA1, 0x1E02},   // ISO 8859-14
      {5, 0xA4, 0x20AC},   // ISO 8859-15
      {6, 0xA1, 0x0104},   // ISO 8859-2
      {7, 0xA5, 0xFFFD},   // ISO 8859-3 (undefined)
      {7, 0xA1, 0x0126},
      {8, 0xA2, 0x0138},   // ISO 8859-4
      {9, 0xB0, 0x0410},   // ISO 8859-5
      {10, 0xC7, 0x0627},  // ISO 8859-6
      {10, 0xA1, 0xFFFD},
      {11, 0xA4, 0xFFFD},  // ISO 8859-7 without the 2003 additions
      {11, 0xA5, 0xFFFD},
      {11, 0xAA, 0xFFFD},
      {11, 0xC1, 0x0391},
      {12, 0xE0, 0x05D0},  // ISO 8859-8
      {13, 0xD0, 0x011E},  // ISO 8859-9
      {14, 0x8A, 0x0160},  // Windows-1250
      {15, 0xC0, 0x0410},  // Windows-1251
      {15, 0x98, 0xFFFD},
      {16, 0x80, 0x20AC},  // Windows-1252
      {16, 0x81, 0xFFFD},
      {16, 0x93, 0x201C},
      {17, 0xC1, 0x0391},  // Windows-1253
      {18, 0xD0, 0x011E},  // Windows-1254
      {19, 0xE0, 0x05D0},  // Windows-1255
      {20, 0xC7, 0x0627},  // Windows-1256
      {21, 0xC0, 0x0104},  // Windows-1257
      {22, 0xD2, 0x0309},  // Windows-1258
      {23, 0x41, 0x05D0},  // IBM 424: EBCDIC, Hebrew letters
      {23, 0xC1, 0x0041},
      {24, 0x80, 0x00C7},  // IBM 437
      {24, 0xB0, 0x2591},
      {25, 0xC1, 0x0041},  // IBM 500: EBCDIC
      {25, 0x40, 0x0020},
      {25, 0x41, 0x00A0},
      {26, 0x80, 0x0391},  // IBM 737
      {27, 0x80, 0x0106},  // IBM 775
      {28, 0x9B, 0x00F8},  // IBM 850
      {29, 0x85, 0x016F},  // IBM 852
      {30, 0x80, 0x0452},  // IBM 855
      {31, 0x80, 0x05D0},  // IBM 856
      {32, 0x98, 0x0130},  // IBM 857
      {33, 0x84, 0x00E3},  // IBM 860
      {34, 0x8B, 0x00D0},  // IBM 861
      {35, 0x80, 0x05D0},  // IBM 862
      {36, 0x84, 0x00C2},  // IBM 863
      {37, 0x25, 0x066A},  // IBM 864: Arabic percent sign in the lower half
      {38, 0x9B, 0x00F8},  // IBM 865
      {39, 0x80, 0x0410},  // IBM 866
      {40, 0x86, 0x0386},  // IBM 869
      {41, 0xA1, 0x0E01},  // Windows-874
      {42, 0x41, 0x0391},  // IBM 875: EBCDIC Greek
      {43, 0xE1, 0x0410},  // KOI8-R
      {43, 0xC1, 0x0430},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "table " << c.number << " byte " << c.byte);
    const std::uint16_t* table = CodePageTable(c.number);
    ASSERT_NE(table, nullptr);
    // Each table is indexed directly by the byte value. 0xFFFD marks positions the code page
    // leaves undefined.
    EXPECT_EQ(table[c.byte], c.codePoint);
  }
}

TEST(CharsetsTest, LowerHalfIsAsciiExceptInEbcdicAndIbm864) {
  for (int number = 1; number <= 43; ++number) {
    SCOPED_TRACE(number);
    const std::uint16_t* table = CodePageTable(number);
    ASSERT_NE(table, nullptr);
    bool identity = true;
    for (int b = 0; b < 0x80; ++b) {
      identity = identity && table[b] == b;
    }
    // Tables 23, 25 and 42 are the EBCDIC ones and 37 is IBM 864. These four must differ from
    // ASCII somewhere below 0x80, and every other table must match it there.
    const bool expected = number != 23 && number != 25 && number != 37 && number != 42;
    EXPECT_EQ(identity, expected);
  }
}

std::string Translate(std::string text, std::uint8_t target, std::uint8_t source) {
  // The destination starts filled with a marker byte, so any position TranslateCharset left
  // unwritten would differ from every expected output.
  std::string dest(text.size(), '\x5A');
  // The argument order is target before source, the reverse of the case table's field order.
  TranslateCharset(text.data(), dest.data(), text.size(), target, source);
  return dest;
}

TEST(CharsetsTest, TranslatesBetweenCodePages) {
  const struct {
    const char* what;
    std::string input;
    std::uint8_t source;
    std::uint8_t target;
    std::string expected;
  } cases[] = {
      {"1252 to 8859-1 keeps e-acute", "\xE9", 16, 1, "\xE9"},
      {"euro sign has no place in 8859-1", "\x80", 16, 1, "\x80"},
      {"left quote has no place in 8859-1", "\x93", 16, 1, "\x93"},
      {"1251 to KOI8-R: capital A", "\xC0", 15, 43, "\xE1"},
      {"1251 to KOI8-R: word", "Abc \xCF\xF0\xE8\xE2\xE5\xF2!", 15, 43,
       "Abc \xF0\xD2\xC9\xD7\xC5\xD4!"},
      {"KOI8-R to 866", "\xE1\xC1", 43, 39, "\x80\xA0"},
      {"8859-15 euro to 1252", "\xA4", 5, 16, "\x80"},
      {"1252 euro to 8859-15", "\x80", 16, 5, "\xA4"},
      {"EBCDIC letter below 0x80 becomes ASCII", "\xC1\xF0", 25, 1, "A0"},
      {"ASCII bytes pass even from EBCDIC", "AZ", 25, 1, "AZ"},
      {"ASCII bytes pass into EBCDIC", "AZ", 1, 25, "AZ"},
      {"undefined maps to first undefined at or above 0x80", "\x81", 16, 7, "\xA5"},
      {"undefined from 8859-7 into 1252", "\xAA", 11, 16, "\x81"},
      {"undefined stays when target has none", "\x81", 16, 1, "\x81"},
      {"target 0 is a plain copy", "\xC0\xE9", 15, 0, "\xC0\xE9"},
      {"source 0 is a plain copy", "\xC0\xE9", 0, 43, "\xC0\xE9"},
      {"number 128 is no table", "\xC0", 15, 128, "\xC0"},
      {"number 128 + 43 is KOI8-R", "\xC0", 15, 171, "\xE1"},
      {"stops at first zero; rest copied", std::string("\xC0\0\xC0", 3), 15, 43,
       std::string("\xE1\0\xC0", 3)},
      {"leading zero: nothing translated", std::string("\0\xC0", 2), 15, 43,
       std::string("\0\xC0", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each byte is looked up in the source table and then searched for in the target table. A byte
    // with no match is copied unchanged, as with the euro sign into table 1. An undefined source
    // byte maps to the target's first undefined position at or above 0x80. For example, 0x81 is
    // undefined in table 16 and 0xA5 is the first undefined byte in table 7. A zero byte ends
    // translation and the rest is copied as is.
    EXPECT_EQ(Translate(c.input, c.target, c.source), c.expected);
  }
}

TEST(CharsetsTest, TranslatesInPlaceWhenSourceIsDestination) {
  std::string text = "x\xC0\xC1\xFF";
  // Passing one buffer as both source and destination must work, because each byte is read before
  // its own position is written.
  TranslateCharset(text.data(), text.data(), text.size(), 43, 15);
  EXPECT_EQ(text, "x\xE1\xE2\xD1");
}

TEST(CharsetsTest, WritesAndTranslatesNothingPastCount) {
  const char source[] = "\xC0\xC0\xC0\xC0";
  char dest[] = "\x01\x01\x01\x01";
  // With a count of 2, only the first two destination bytes change and the last two keep their
  // 0x01.
  TranslateCharset(source, dest, 2, 43, 15);
  EXPECT_EQ(std::string(dest, 4), "\xE1\xE1\x01\x01");

  std::string text = "\xC0\xC0\xC0";
  // In place with a count of 1, only the first byte is translated and the following bytes keep
  // their source values.
  TranslateCharset(text.data(), text.data(), 1, 43, 15);
  EXPECT_EQ(text, "\xE1\xC0\xC0");
}

// Windows-1251 and KOI8-R hold the same 66 letters; a round trip through the
// reverse lookup must give every letter back.
TEST(CharsetsTest, CyrillicLettersSurviveRoundTripThroughKoi8) {
  std::string letters;
  for (int b = 0xC0; b <= 0xFF; ++b) {
    letters.push_back(static_cast<char>(b));
  }
  letters += "\xA8\xB8";  // Yo, yo
  // 0xC0 through 0xFF gives 64 letters, and the two appended bytes make the 66.
  const std::string koi8 = Translate(letters, 43, 15);
  // No letter sits at the same byte in both code pages, so an untranslated
  // letter shows up as an unchanged byte.
  for (std::size_t i = 0; i < letters.size(); ++i) {
    EXPECT_NE(koi8[i], letters[i]) << "letter " << i << " left untranslated";
  }
  // Translating back from 43 to 15 must return the original byte for every letter. Any letter
  // whose KOI8-R entry collided with another would come back wrong.
  EXPECT_EQ(Translate(koi8, 15, 43), letters);
}

// Same numbers on both sides change nothing for a table with distinct entries
// and a single undefined position (the reverse lookup finds each byte itself).
TEST(CharsetsTest, SameCharsetOnBothSidesChangesNothing) {
  std::string all;
  // The loop starts at 1 because a zero byte would end translation and leave the rest untouched.
  for (int b = 1; b <= 0xFF; ++b) {
    all.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(Translate(all, 15, 15), all);
}

}  // namespace
}  // namespace corvanta
