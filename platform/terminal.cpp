#include "platform/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace corvanta::platform {
namespace {

// Turns terminal echo off for standard input while it lives; restores the
// previous settings on destruction. Does nothing when standard input is not a
// terminal.
class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

// Reads up to and including the next line break. False when nothing was read
// before end of input or an error.
bool ReadLine(std::string& line) {
  std::string text;
  bool any = false;
  for (;;) {
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    text.push_back(c);
  }
  if (!any) return false;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  line = std::move(text);
  return true;
}

}  // namespace

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool PromptLine(const std::string& prompt, bool hideInput, std::string& line) {
  if (!hideInput) {
    std::fputs(prompt.c_str(), stdout);
    std::fflush(stdout);
    return ReadLine(line);
  }
  bool read;
  {
    // Echo goes off before the prompt appears, so nothing typed in answer to
    // it can be shown.
    const EchoOff echoOff;
    std::fputs(prompt.c_str(), stdout);
    std::fflush(stdout);
    read = ReadLine(line);
  }
  std::fputs("\n", stdout);
  std::fflush(stdout);
  return read;
}

}  // namespace corvanta::platform
