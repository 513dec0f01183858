// The case-folding helpers: the ASCII family on the bytes that trip up
// hand-written folding, and the workstation family in fresh processes under
// several locales, before and after the code-page lookup.
#include "platform/text_case.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/code_page.h"
#include "tests/support/fake_server.h"
#include "tests/support/probe.h"

namespace corvanta {
namespace {

namespace fs = std::filesystem;

// Letters whose case differs between the locales below: e-acute (Latin-1
// and Windows-1252 0xE9/0xC9), s-caron (Windows-1252 0x9A/0x8A, a control
// character in Latin-1) and y-diaeresis (0xFF; its capital is 0x9F in
// Windows-1252 and missing from Latin-1).
const std::string kLowerSample = "abc\xE9\x9A\xFF";
const std::string kUpperSample = "ABC\xC9\x8A\x9F";

// Folds the samples as a case-insensitive search does, looks up the code
// page (which once set the process locale as a side effect), and folds
// again.
[[maybe_unused]] const bool kProbe = test::ProbeMain("text_case", [] {
  const auto fold = [] {
    std::printf("upper=%s lower=%s same=%d\n", test::Hex(AnsiUpperCase(kLowerSample)).c_str(),
                test::Hex(AnsiLowerCase(kUpperSample)).c_str(), AnsiSameText("\xE9t\xE9", "\xC9T\xC9") ? 1 : 0);
  };
  fold();
  std::printf("code page=%d\n", AnsiCodePage());
  fold();
  std::printf("global locale=%s\n", std::setlocale(LC_CTYPE, nullptr));
});

TEST(TextCase, AsciiFoldingChangesOnlyAsciiLetters) {
  EXPECT_EQ("AZ@[`{_\x7F\xE9\xC9", AsciiUpperCase("aZ@[`{_\x7F\xE9\xC9"));
  EXPECT_EQ("az@[`{_\x7F\xE9\xC9", AsciiLowerCase("aZ@[`{_\x7F\xE9\xC9"));
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"character_set", "CHARACTER_SET", true},
      {"Port", "PORT", true},
      {"", "", true},
      {"port", "ports", false},
      // Clearing bit 5 alone would make these pairs equal.
      {"LOW_PRIORITY", "LOW\x7FPRIORITY", false},
      {"@", "`", false},
      {"[", "{", false},
      {"\xE9", "\xC9", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.same, AsciiSameText(c.a, c.b)) << c.a << " / " << c.b;
    EXPECT_EQ(c.same, AsciiSameText(c.b, c.a)) << c.b << " / " << c.a;
  }
  EXPECT_TRUE(AsciiStartsText("latin1_german1_ci", "LATIN1"));
  EXPECT_TRUE(AsciiStartsText("KOI8_RU", "koi8_ru"));
  EXPECT_FALSE(AsciiStartsText("lat", "LATIN1"));
  EXPECT_FALSE(AsciiStartsText("LATIN\x7F", "LATIN_"));
}

// Each locale's answers hold from the first fold on and do not change when
// the code page is looked up; the process locale stays "C" throughout.
TEST(TextCase, WorkstationFoldingFollowsTheEnvironmentAndNothingElse) {
  std::string directory = (fs::temp_directory_path() / "corvanta-locales-XXXXXX").string();
  ASSERT_NE(nullptr, ::mkdtemp(directory.data()));
  const struct {
    std::string source, charmap;  // compiled into directory; "" for an installed locale
    std::string locale;           // LC_ALL; "" for none
    std::string upper, lower;
    int same;
    int codePage;
  } cases[] = {
      {"", "", "", "ABC\xE9\x9A\xFF", "abc\xC9\x8A\x9F", 0, 0},
      {"", "", "C.UTF-8", "ABC\xE9\x9A\xFF", "abc\xC9\x8A\x9F", 0, 0},
      {"en_US", "ISO-8859-1", "", "ABC\xC9\x9A\xFF", "abc\xE9\x8A\x9F", 1, 0},
      {"en_US", "CP1252", "", "ABC\xC9\x8A\x9F", "abc\xE9\x9A\xFF", 1, 1252},
  };
  std::string notCompiled;
  for (const auto& c : cases) {
    std::vector<std::string> environment;
    std::string locale = c.locale;
    if (!c.source.empty()) {
      locale = test::CompileLocale(c.source, c.charmap, directory);
      if (locale.empty()) {
        notCompiled += " " + c.source + "." + c.charmap;
        continue;
      }
      environment.push_back("LOCPATH=" + directory);
    }
    SCOPED_TRACE(locale.empty() ? "no locale set" : locale);
    if (!locale.empty()) environment.push_back("LC_ALL=" + locale);
    const test::CommandResult probe = test::RunProbe("text_case", environment);
    ASSERT_TRUE(probe.succeeded) << probe.output;
    const std::string fold = "upper=" + test::Hex(c.upper) + " lower=" + test::Hex(c.lower) +
                             " same=" + std::to_string(c.same) + "\n";
    EXPECT_EQ(fold + "code page=" + std::to_string(c.codePage) + "\n" + fold + "global locale=C\n", probe.output);
  }
  fs::remove_all(directory);
  if (!notCompiled.empty())
    GTEST_SKIP() << "localedef could not compile" << notCompiled << " (package locales)";
}

}  // namespace
}  // namespace corvanta
