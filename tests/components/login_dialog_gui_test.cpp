// The login dialog's window, on the display named by DISPLAY (scripts/test.sh
// starts an Xvfb for it). The dialog runs on the main thread, as the window
// toolkit requires; a second thread plays the user with xdotool.
#include "components/login_dialog.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/login_window.h"
#include "platform/process.h"
#include "tests/support/command.h"

namespace corvanta {
namespace {

constexpr int kClientWidth = 273;
constexpr int kClientHeight = 147;
const std::vector<std::string> kCaptions = {"Database:", "sales", "&User Name:", "&Password:", "&OK", "Cancel"};

using test::CommandResult;

CommandResult Run(const std::string& command) { return test::RunCommand(command); }

bool Installed(const std::string& program) { return Run("command -v " + program + " >/dev/null").succeeded; }

// "KEY=value" lines, as xdotool's --shell output prints them.
std::map<std::string, std::string> ShellValues(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

// Where a screenshot goes: beside the test executable, in the build tree.
std::string ScreenshotBase() {
  const std::string exe = platform::ExecutablePath();
  return exe.substr(0, exe.rfind('/') + 1) + "login_dialog_screen";
}

// Takes a screenshot of the whole screen with ImageMagick's import (PNG) or
// xwd (X window dump). Answers the file, empty when neither tool is there or
// the tool failed.
std::string TakeScreenshot() {
  if (Installed("import")) {
    const std::string file = ScreenshotBase() + ".png";
    return Run("import -window root '" + file + "'").succeeded ? file : std::string();
  }
  if (Installed("xwd")) {
    const std::string file = ScreenshotBase() + ".xwd";
    return Run("xwd -root -silent -out '" + file + "'").succeeded ? file : std::string();
  }
  return std::string();
}

std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Waits until no visible "Database Login" window is left. False when one is
// still there after 30 seconds (a guard against waiting forever, not a
// measurement).
bool WindowClosed() {
  for (int i = 0; i < 300; ++i) {
    if (!Run("xdotool search --onlyvisible --name '^Database Login$' >/dev/null").succeeded) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// What the user-playing thread saw and did.
struct Session {
  std::string failure;                       // first step that failed, empty when all went well
  std::map<std::string, std::string> window;  // xdotool getwindowgeometry --shell
  std::string screen;                        // xdotool getdisplaygeometry: "width height"
  std::string screenshot;                    // file, when the steps asked for one
};

// Waits for the window, focuses it, performs steps (xdotool commands, or
// "screenshot") and waits for the window to close. After a failed step, or
// when the window stays open, it presses Escape in the window so that the
// dialog on the main thread returns.
Session PlayUser(const std::vector<std::string>& steps) {
  Session session;
  // The time-outs only keep a lost window from blocking the test forever.
  const CommandResult found = Run("timeout 60 xdotool search --sync --onlyvisible --name '^Database Login$'");
  const std::string id = found.output.substr(0, found.output.find('\n'));
  if (!found.succeeded || id.empty()) {
    session.failure = "no visible window named \"Database Login\" appeared";
    return session;
  }
  session.window = ShellValues(Run("xdotool getwindowgeometry --shell " + id).output);
  session.screen = Run("xdotool getdisplaygeometry").output;
  if (!Run("timeout 60 xdotool windowfocus --sync " + id).succeeded) session.failure = "could not focus the window";
  // The pointer rests on the sunken panel, beside the boxes: there the
  // toolkit's groups see keys before the window does.
  if (session.failure.empty() && !Run("xdotool mousemove --window " + id + " 20 100").succeeded)
    session.failure = "could not move the pointer";
  for (const std::string& step : steps) {
    if (!session.failure.empty()) break;
    if (step == "screenshot") {
      session.screenshot = TakeScreenshot();
      if (session.screenshot.empty()) session.failure = "no screenshot: install ImageMagick (import) or x11-apps (xwd)";
    } else if (!Run("xdotool " + step).succeeded) {
      session.failure = "xdotool " + step + " failed";
    }
  }
  if (session.failure.empty() && !WindowClosed()) session.failure = "the window is still open after the last step";
  if (!session.failure.empty()) Run("xdotool windowfocus " + id + " key Escape");
  return session;
}

class LoginDialogGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
      GTEST_SKIP() << "DISPLAY is not set; scripts/test.sh runs this test on an Xvfb display";
    ASSERT_TRUE(platform::DisplayAvailable()) << "DISPLAY=" << display << " cannot be opened";
  }
};

TEST_F(LoginDialogGuiTest, ShowsCaptionsCentredWithUserNameFocusedWhenEmpty) {
  const platform::LoginWindowLayout layout = platform::InspectLoginWindow("sales", "", "", 31);
  EXPECT_EQ(layout.title, "Database Login");
  EXPECT_EQ(layout.captions, kCaptions);
  EXPECT_EQ(layout.width, kClientWidth);
  EXPECT_EQ(layout.height, kClientHeight);
  EXPECT_EQ(layout.x, layout.screenX + (layout.screenWidth - kClientWidth) / 2);
  EXPECT_EQ(layout.y, layout.screenY + (layout.screenHeight - kClientHeight) / 2);
  EXPECT_EQ(layout.focused, "&User Name:");
}

TEST_F(LoginDialogGuiTest, PasswordBoxHasFocusWhenUserNameIsGiven) {
  EXPECT_EQ(platform::InspectLoginWindow("sales", "bob", "", 31).focused, "&Password:");
}

TEST_F(LoginDialogGuiTest, PasswordShowsOneStarPerCharacter) {
  EXPECT_EQ(platform::InspectLoginWindow("sales", "bob", "s3cret", 31).passwordShown, "******");
  EXPECT_EQ(platform::InspectLoginWindow("sales", "bob", "p\xC3\xA4ss", 31).passwordShown, "****");
}

TEST_F(LoginDialogGuiTest, DatabaseNameReachingPanelEdgeIsNarrowedOnShow) {
  const platform::LoginWindowLayout shortName = platform::InspectLoginWindow("sales", "", "", 31);
  EXPECT_GT(shortName.databaseNameWidth, 0);
  EXPECT_LT(shortName.databaseNameLeft + shortName.databaseNameWidth, shortName.panelClientWidth);

  const platform::LoginWindowLayout longName =
      platform::InspectLoginWindow("a_database_name_far_too_long_for_the_panel_of_this_dialog", "", "", 31);
  EXPECT_EQ(longName.databaseNameWidth, longName.panelClientWidth - longName.databaseNameLeft - 5);
}

struct TypingCase {
  const char* name;
  std::string givenUserName;
  std::vector<std::string> steps;
  bool accepted;
  std::string userName;  // afterwards
  std::string password;  // afterwards; "old" was passed in
};

void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.name; }

class LoginDialogTypingTest : public LoginDialogGuiTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(LoginDialogTypingTest, ReturnsWhatWasTyped) {
  const TypingCase& c = GetParam();
  std::string userName = c.givenUserName;
  std::string password = "old";
  Session session;
  std::thread user([&] { session = PlayUser(c.steps); });
  const bool accepted = TLoginDialog::Execute("sales", userName, password);
  user.join();

  ASSERT_EQ(session.failure, "");
  EXPECT_EQ(session.window["WIDTH"], std::to_string(kClientWidth));
  EXPECT_EQ(session.window["HEIGHT"], std::to_string(kClientHeight));
  int screenWidth = 0, screenHeight = 0;
  std::istringstream(session.screen) >> screenWidth >> screenHeight;
  EXPECT_EQ(session.window["X"], std::to_string((screenWidth - kClientWidth) / 2));
  EXPECT_EQ(session.window["Y"], std::to_string((screenHeight - kClientHeight) / 2));
  EXPECT_EQ(accepted, c.accepted);
  EXPECT_EQ(userName, c.userName);
  EXPECT_EQ(password, c.password);

  if (!session.screenshot.empty()) {
    // A PNG and an X window dump both hold the image's width and height as
    // big-endian 32-bit numbers at offsets 16 and 20.
    std::ifstream file(session.screenshot, std::ios::binary);
    const std::string image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_GE(image.size(), 24u) << session.screenshot;
    const bool png = image.starts_with("\x89PNG\r\n\x1a\n");
    const bool xwd = BigEndian32(image, 4) == 7;  // X window dump format version
    EXPECT_TRUE(png || xwd) << session.screenshot << " is neither a PNG nor an X window dump";
    EXPECT_EQ(BigEndian32(image, 16), static_cast<std::uint32_t>(screenWidth)) << session.screenshot;
    EXPECT_EQ(BigEndian32(image, 20), static_cast<std::uint32_t>(screenHeight)) << session.screenshot;
  }
}

const std::string k40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";

INSTANTIATE_TEST_SUITE_P(
    Window, LoginDialogTypingTest,
    ::testing::Values(
        TypingCase{"OkReturnsTypedTexts",
                   "",
                   {"type alice", "key Tab", "type s3cret", "screenshot", "key Return"},
                   true,
                   "alice",
                   "s3cret"},
        TypingCase{"EnterInUserNameBoxPressesOk", "", {"type alice", "key Return"}, true, "alice", ""},
        TypingCase{"GivenUserNameKeptTypingGoesToPassword", "bob", {"type pw", "key Return"}, true, "bob", "pw"},
        TypingCase{"BoxesTake31Characters",
                   "",
                   {"type " + k40, "key Tab", "type " + k40, "key Return"},
                   true,
                   k40.substr(0, 31),
                   k40.substr(0, 31)},
        TypingCase{"AltLettersOfCaptionsMoveFocusAndPressOk",
                   "",
                   {"key alt+p", "type pw", "key alt+u", "type al", "key alt+o"},
                   true,
                   "al",
                   "pw"},
        TypingCase{"EscapeCancelsAndKeepsTexts", "bob", {"type pw", "key Escape"}, false, "bob", "old"},
        TypingCase{"CancelButtonCancels", "", {"type alice", "key Tab", "type pw", "key Tab", "key Tab", "key space"},
                   false, "", "old"}),
    [](const ::testing::TestParamInfo<TypingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvanta
