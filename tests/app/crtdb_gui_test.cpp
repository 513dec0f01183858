// The setup tool's window on the display named by DISPLAY (scripts/test.sh
// starts an Xvfb for it), with no server reachable: the tool runs in a
// network namespace of its own, where every connection is refused at once.
// xdotool plays the user; screenshots of the window and of the message box
// are kept beside the test executable.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "platform/display.h"
#include "platform/process.h"
#include "tests/support/command.h"

namespace corvanta {
namespace {

namespace fs = std::filesystem;

constexpr int kClientWidth = 304;
constexpr int kClientHeight = 80;
// Label1's rectangle in the client area.
constexpr int kLabelLeft = 56, kLabelTop = 32, kLabelWidth = 181, kLabelHeight = 14;
// The toolkit's button-face colour in its default scheme.
constexpr std::uint32_t kButtonFace = 0xC0C0C0;

using test::CommandResult;

CommandResult Shell(const std::string& command) { return test::RunCommand(command); }

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// "KEY=value" lines, as xdotool's --shell output prints them.
std::map<std::string, int> ShellValues(const std::string& text) {
  std::map<std::string, int> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
  }
  return values;
}

std::string BuildDirectory() {
  const std::string exe = platform::ExecutablePath();
  return exe.substr(0, exe.rfind('/'));
}

// An X window dump of the whole screen, as xwd writes it for a true-colour
// visual with 32 bits per pixel.
class ScreenDump {
 public:
  // Dumps the screen into file; false when xwd failed or wrote something else.
  bool Take(const std::string& file) {
    if (!Shell("xwd -root -silent -out '" + file + "'").succeeded) return false;
    std::ifstream in(file, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes_.size() < 100 || Field(4) != 7 || Field(44) != 32) return false;  // version 7, 32 bits per pixel
    pixels_ = Field(0) + Field(76) * 12;                                        // header, then the colour map
    return bytes_.size() >= pixels_ + static_cast<std::size_t>(Field(48)) * Field(20);
  }

  // 0xRRGGBB at screen coordinates.
  std::uint32_t At(int x, int y) const {
    const std::size_t at = pixels_ + static_cast<std::size_t>(y) * Field(48) + static_cast<std::size_t>(x) * 4;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[at + i]));
      value |= Field(28) == 0 ? byte << (8 * i) : byte << (8 * (3 - i));  // byte order: 0 is LSB first
    }
    return value & 0xFFFFFF;
  }

 private:
  std::uint32_t Field(std::size_t offset) const {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes_[offset + i]);
    return value;
  }

  std::string bytes_;
  std::size_t pixels_ = 0;
};

bool Dark(std::uint32_t rgb) { return (rgb >> 16 & 0xFF) < 96 && (rgb >> 8 & 0xFF) < 96 && (rgb & 0xFF) < 96; }

// Keeps an X window dump and, when ImageMagick can convert it, a PNG too.
void KeepAsArtifact(const std::string& xwdFile) {
  const std::string png = xwdFile.substr(0, xwdFile.rfind('.')) + ".png";
  if (!Shell("convert 'xwd:" + xwdFile + "' 'png:" + png + "' 2>/dev/null").succeeded) fs::remove(png);
}

// The tool, started in a directory of its own and a network namespace of
// its own, its output going to files there. Killed when still running at
// the end of the test.
class Tool {
 public:
  explicit Tool(const std::string& program) {
    char pattern[] = "/tmp/crtdb-gui-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    directory_ = pattern;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(directory_.c_str()) != 0) ::_exit(126);
      if (std::freopen("stdout.txt", "w", stdout) == nullptr || std::freopen("stderr.txt", "w", stderr) == nullptr)
        ::_exit(126);
      ::execlp("unshare", "unshare", "-rn", program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }

  ~Tool() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (!directory_.empty()) fs::remove_all(directory_);
  }

  bool Started() const { return pid_ > 0; }

  bool Running() {
    if (exited_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    exited_ = true;
    status_ = status;
    return false;
  }

  // Waits for the end of the process, at most limit; false when it is still
  // running (the destructor kills it then).
  bool WaitForExit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Running() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return exited_;
  }

  int Status() const { return status_; }

  std::string Output(const char* name) const {
    std::ifstream in(directory_ + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string Describe() const {
    return "standard output:\n" + Output("stdout.txt") + "\nstandard error:\n" + Output("stderr.txt");
  }

 private:
  std::string directory_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

class CrtdbGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
      GTEST_SKIP() << "DISPLAY is not set; scripts/test.sh runs this test on an Xvfb display";
    ASSERT_TRUE(platform::DisplayAvailable()) << "DISPLAY=" << display << " cannot be opened";
    for (const char* tool : {"xdotool", "xwd"})
      ASSERT_TRUE(Shell(std::string("command -v ") + tool + " >/dev/null").succeeded) << tool << " is not installed";
    if (!Shell("unshare -rn true 2>/dev/null").succeeded)
      GTEST_SKIP() << "unshare -rn (a private network namespace) is not permitted here";
    program_ = BuildDirectory() + "/../app/crtdb";
    ASSERT_TRUE(fs::exists(program_)) << program_;
  }

  std::string program_;
};

TEST_F(CrtdbGuiTest, WindowThenCannotConnectBoxWhichReturnClosesEndingWithStatusOne) {
  Tool tool(program_);
  ASSERT_TRUE(tool.Started());
  const std::string screen = Shell("xdotool getdisplaygeometry").output;
  int screenWidth = 0, screenHeight = 0;
  std::istringstream(screen) >> screenWidth >> screenHeight;

  // The window. The time-outs only keep a lost window from blocking the test.
  const CommandResult found = Shell("timeout 60 xdotool search --sync --onlyvisible --name '^Corvanta$'");
  const std::string window = FirstLine(found.output);
  ASSERT_TRUE(found.succeeded && !window.empty()) << "no window \"Corvanta\" appeared\n" << tool.Describe();
  std::map<std::string, int> geometry = ShellValues(Shell("xdotool getwindowgeometry --shell " + window).output);
  EXPECT_EQ(geometry["WIDTH"], kClientWidth);
  EXPECT_EQ(geometry["HEIGHT"], kClientHeight);
  EXPECT_EQ(geometry["X"], (screenWidth - kClientWidth) / 2);
  EXPECT_EQ(geometry["Y"], (screenHeight - kClientHeight) / 2);

  // The label's text is drawn inside its rectangle on the button face; the
  // client area is plain elsewhere. Dumps are taken until the window has
  // been drawn, which happens long before the setup run's box covers it.
  const std::string windowShot = BuildDirectory() + "/crtdb_window.xwd";
  const int left = geometry["X"], top = geometry["Y"];
  ScreenDump dump;
  int textPixels = 0;
  for (int attempt = 0; attempt < 50 && textPixels == 0; ++attempt) {
    ASSERT_TRUE(dump.Take(windowShot)) << "xwd could not dump the screen";
    for (int y = 0; y < kLabelHeight; ++y)
      for (int x = 0; x < kLabelWidth; ++x) textPixels += Dark(dump.At(left + kLabelLeft + x, top + kLabelTop + y));
    if (textPixels == 0) {
      ASSERT_FALSE(Shell("xdotool search --onlyvisible --name '^crtdb$'").succeeded)
          << "the message box came before the window was drawn";
    }
  }
  KeepAsArtifact(windowShot);
  EXPECT_GT(textPixels, 0) << "no text in Label1's rectangle; see " << windowShot;
  EXPECT_EQ(dump.At(left + 2, top + 2), kButtonFace) << windowShot;
  int strayPixels = 0;
  for (int y = 0; y < kClientHeight; ++y) {
    if (y >= kLabelTop - 2 && y < kLabelTop + kLabelHeight + 2) continue;
    for (int x = 0; x < kClientWidth; ++x) strayPixels += dump.At(left + x, top + y) != kButtonFace;
  }
  EXPECT_EQ(strayPixels, 0) << "pixels other than the button face above or below the label; see " << windowShot;

  // The message box of the failed connection, waiting for the user.
  const CommandResult boxFound = Shell("timeout 60 xdotool search --sync --onlyvisible --name '^crtdb$'");
  const std::string box = FirstLine(boxFound.output);
  ASSERT_TRUE(boxFound.succeeded && !box.empty()) << "no message box titled \"crtdb\" appeared\n" << tool.Describe();
  // The search ignores case; the title must not.
  EXPECT_EQ(Shell("xdotool getwindowname " + box).output, "crtdb\n");
  geometry = ShellValues(Shell("xdotool getwindowgeometry --shell " + box).output);
  EXPECT_EQ(geometry["X"], (screenWidth - geometry["WIDTH"]) / 2);
  EXPECT_EQ(geometry["Y"], (screenHeight - geometry["HEIGHT"]) / 2);
  const std::string boxShot = BuildDirectory() + "/crtdb_message_box.xwd";
  if (dump.Take(boxShot)) KeepAsArtifact(boxShot);
  EXPECT_TRUE(tool.Running()) << "the tool ended without waiting for the box to be closed\n" << tool.Describe();

  // Return closes it, and the tool ends. A key that arrives while the box
  // is still being set up can get lost, so Return is pressed again while the
  // tool runs on.
  for (int attempt = 0; attempt < 10 && tool.Running(); ++attempt) {
    Shell("timeout 30 xdotool windowfocus --sync " + box + " key Return 2>/dev/null");
    tool.WaitForExit(std::chrono::seconds(3));
  }
  ASSERT_TRUE(tool.WaitForExit(std::chrono::seconds(30))) << "the tool still runs after Return in the box\n"
                                                          << tool.Describe();
  ASSERT_TRUE(WIFEXITED(tool.Status())) << tool.Describe();
  EXPECT_EQ(WEXITSTATUS(tool.Status()), 1) << tool.Describe();
  EXPECT_EQ(tool.Output("stdout.txt"), "") << "the window, not the console, shows the label";
}

}  // namespace
}  // namespace corvanta
