/*
 * Checks how a title is taken from an executable path: the name after the last slash or backslash,
 * cut at its first dot, lower-cased except for the first character. Until it is set, the default
 * is this test program's name.
 */
#include "framework/application_title.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

TEST(ApplicationTitle, DerivedFromTheExecutableName) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"/usr/local/bin/crtdb", "crtdb"},
      {"C:\\x/CRTDB.exe", "Crtdb"},
      {"tool.v2.bin", "tool"},
      {"/opt/SqlMonitor", "Sqlmonitor"},
      {"/opt/sqlMonitor", "sqlmonitor"},
      {"x", "x"},
      {".hidden", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.title, TitleFromExecutablePath(c.path)) << c.path;
}

TEST(ApplicationTitle, DefaultsToThisProgramAndCanBeSet) {
  EXPECT_EQ("framework_application_title_test", ApplicationTitle());
  SetApplicationTitle("Corvanta");
  EXPECT_EQ("Corvanta", ApplicationTitle());
}

}  // namespace
}  // namespace corvanta
