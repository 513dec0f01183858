// UTF-16 text to the workstation's code page: through a code-page table, and
// as UTF-8 where the workstation has none; the workstation's own choice in
// fresh processes under a Windows and a UTF-8 locale.
#include "access/workstation_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/fake_server.h"
#include "tests/support/probe.h"

namespace corvanta {
namespace {

namespace fs = std::filesystem;

// One character each of several encoded widths, ending with a surrogate pair, so the probe's
// output shows what a code page keeps and what it replaces.
const std::u16string kSample = u"a\u00e9\u20ac\u2026\u0416\U0001F370";

// Defines the probe that FollowsTheWorkstationCodePage runs by name in a fresh process; it prints
// the workstation conversion of kSample as hex on one line.
[[maybe_unused]] const bool kProbe =
    test::ProbeMain("workstation_text", [] { std::printf("%s\n", test::Hex(ToWorkstationText(kSample)).c_str()); });

// Each case converts with the charset number it gives and compares hex strings, so a mismatch
// shows the bytes. Anything the table cannot map, including a whole surrogate pair, a lone
// surrogate or U+FFFD, becomes one "?".
TEST(WorkstationText, ThroughACodePageTable) {
  const struct {
    const char* name;
    std::u16string text;
    std::uint8_t charset;
    std::string bytes;
  } cases[] = {
      {"ASCII as it is", u"SELECT 'x';\r\n", 16, "SELECT 'x';\r\n"},
      {"Windows-1252 letters and signs", u"\u00e9\u20ac\u2026\u0160", 16, "\xE9\x80\x85\x8A"},
      {"Windows-1251 letters", u"\u0416\u0436", 15, "\xC6\xE6"},
      {"KOI8-R letters", u"\u0416\u0436", 43, "\xF6\xD6"},
      {"a character the code page lacks", u"x\u0416y", 16, "x?y"},
      {"a surrogate pair is one character", u"x\U0001F370y", 16, "x?y"},
      {"a lone surrogate", u"x\xD800y\xDC00", 16, "x?y?"},
      // Windows-1252 leaves 0x81 undefined, and its table says so with U+FFFD.
      {"the replacement character", u"x\uFFFDy", 16, "x?y"},
  };
  for (const auto& c : cases) EXPECT_EQ(test::Hex(c.bytes), test::Hex(ToCodePageText(c.text, c.charset))) << c.name;
}

// Charset 0 and 44, a number with no table, must give identical UTF-8 bytes. Each unpaired or
// misordered surrogate becomes the same three-byte sequence.
TEST(WorkstationText, Utf8WithoutATable) {
  const struct {
    const char* name;
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {"ASCII", u"SELECT 1;", "SELECT 1;"},
      {"two, three and four bytes", u"\u00e9\u20ac\U0001F370", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8D\xB0"},
      {"lone high surrogate", u"x\xD83C", "x\xEF\xBF\xBD"},
      {"lone low surrogate", u"\xDF70x", "\xEF\xBF\xBDx"},
      {"pair in the wrong order", u"\xDF70\xD83C", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::Hex(c.bytes), test::Hex(ToCodePageText(c.text, 0))) << c.name;
    EXPECT_EQ(test::Hex(c.bytes), test::Hex(ToCodePageText(c.text, 44))) << c.name << ": a number without a table";
  }
}

// The UTF-8 locale must give kSample in UTF-8, and the compiled single-byte locale gives single
// bytes ending in "?" for the last two characters.
TEST(WorkstationText, FollowsTheWorkstationCodePage) {
  std::string directory = (fs::temp_directory_path() / "corvanta-locales-XXXXXX").string();
  ASSERT_NE(nullptr, ::mkdtemp(directory.data()));
  const std::string windows1252 = test::CompileLocale("en_US", "CP1252", directory);
  const struct {
    std::string locale;
    std::string bytes;
  } cases[] = {
      {"C.UTF-8", "a\xC3\xA9\xE2\x82\xAC\xE2\x80\xA6\xD0\x96\xF0\x9F\x8D\xB0"},
      {windows1252, "a\xE9\x80\x85??"},
  };
  for (const auto& c : cases) {
    // CompileLocale yields an empty name when it fails; that case is passed over and the test is
    // skipped at the end.
    if (c.locale.empty()) continue;
    SCOPED_TRACE(c.locale);
    std::vector<std::string> environment = {"LC_ALL=" + c.locale};
    // The compiled locale exists only in the temporary directory, so the child is pointed there
    // through LOCPATH.
    if (c.locale == windows1252) environment.push_back("LOCPATH=" + directory);
    const test::CommandResult probe = test::RunProbe("workstation_text", environment);
    ASSERT_TRUE(probe.succeeded) << probe.output;
    EXPECT_EQ(test::Hex(c.bytes) + "\n", probe.output);
  }
  fs::remove_all(directory);
  // Comes after remove_all because GTEST_SKIP returns from the test at once.
  if (windows1252.empty()) GTEST_SKIP() << "localedef could not compile en_US.CP1252 (package locales)";
}

}  // namespace
}  // namespace corvanta
