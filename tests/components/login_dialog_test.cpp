// The login dialog without a display: questions on a pseudo-terminal, and
// no questions at all when standard input is not a terminal.
#include "components/login_dialog.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <string>

namespace corvanta {
namespace {

// What the dialog answered in a child process.
struct Answer {
  bool accepted = false;
  std::string userName;
  std::string password;
};

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Reads fd until end of input (or EIO, which a pseudo-terminal's master
// reports once the child side is gone).
std::string ReadToEnd(int fd) {
  std::string bytes;
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// The child's side: runs the dialog for database "sales" with the user name
// "keep" and password "old" filled in, without a display, sends the answer
// through resultFd as "1|0 NUL user NUL password", and ends.
[[noreturn]] void AnswerAndExit(int resultFd) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  std::string userName = "keep";
  std::string password = "old";
  const bool accepted = TLoginDialog::Execute("sales", userName, password);
  std::string reply = accepted ? "1" : "0";
  reply += '\0' + userName + '\0' + password;
  WriteAll(resultFd, reply);
  ::_exit(0);
}

Answer ParseAnswer(const std::string& reply) {
  Answer answer;
  const std::size_t first = reply.find('\0');
  const std::size_t second = reply.find('\0', first + 1);
  if (first == std::string::npos || second == std::string::npos) {
    ADD_FAILURE() << "malformed answer from the child: \"" << reply << "\"";
    return answer;
  }
  answer.accepted = reply.substr(0, first) == "1";
  answer.userName = reply.substr(first + 1, second - first - 1);
  answer.password = reply.substr(second + 1);
  return answer;
}

void ExpectChildExitedCleanly(pid_t pid) {
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child ended with wait status " << status;
}

// Reads the terminal's output into transcript until it ends with expected.
// False when the child side closed first, or nothing arrived for 30 seconds
// (a guard against waiting for a prompt that never comes).
bool ReadUntil(int master, const std::string& expected, std::string& transcript) {
  while (!transcript.ends_with(expected)) {
    pollfd ready{master, POLLIN, 0};
    const int polled = ::poll(&ready, 1, 30000);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char buffer[256];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    transcript.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

struct TerminalCase {
  const char* name;
  std::string userNameInput;   // typed after "User Name: "
  std::string passwordInput;   // typed after "Password: "
  Answer expected;
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class LoginDialogTerminalTest : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(LoginDialogTerminalTest, AsksForUserNameThenPasswordWithoutEcho) {
  const TerminalCase& c = GetParam();
  int result[2];
  ASSERT_EQ(::pipe(result), 0);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(result[0]);
    AnswerAndExit(result[1]);
  }
  ::close(result[1]);

  std::string transcript;
  const bool askedUserName = ReadUntil(master, "User Name: ", transcript);
  if (askedUserName) WriteAll(master, c.userNameInput);
  const bool askedPassword = askedUserName && ReadUntil(master, "Password: ", transcript);
  if (askedPassword) WriteAll(master, c.passwordInput);
  transcript += ReadToEnd(master);
  ::close(master);
  ExpectChildExitedCleanly(pid);
  const Answer answer = ParseAnswer(ReadToEnd(result[0]));
  ::close(result[0]);

  EXPECT_TRUE(askedUserName && askedPassword) << "transcript: \"" << transcript << "\"";
  // The user name is echoed; the password is not, and the line break the user
  // could not see is written after it.
  EXPECT_EQ(transcript, "User Name: " + c.userNameInput.substr(0, c.userNameInput.size() - 1) + "\r\nPassword: \r\n");
  EXPECT_EQ(answer.accepted, c.expected.accepted);
  EXPECT_EQ(answer.userName, c.expected.userName);
  EXPECT_EQ(answer.password, c.expected.password);
}

const std::string k40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";

INSTANTIATE_TEST_SUITE_P(
    Terminal, LoginDialogTerminalTest,
    ::testing::Values(TerminalCase{"AnswersReplaceTheGivenTexts", "alice\n", "secret\n", {true, "alice", "secret"}},
                      TerminalCase{"AnswersKeep31Characters", k40 + "\n", k40 + "\n",
                                   {true, k40.substr(0, 31), k40.substr(0, 31)}},
                      // Ctrl-D at the password question: input ended, the dialog is cancelled.
                      TerminalCase{"EndOfInputCancels", "alice\n", "\x04", {false, "keep", "old"}}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

TEST(LoginDialogTest, WithoutDisplayOrTerminalCancelsWithoutAskingOrReading) {
  int input[2], output[2], result[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(output), 0);
  ASSERT_EQ(::pipe(result), 0);
  const std::string typedAhead = "alice\nsecret\n";
  WriteAll(input[1], typedAhead);
  ::close(input[1]);

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    for (int fd : {input[0], output[0], output[1], result[0]}) ::close(fd);
    AnswerAndExit(result[1]);
  }
  ::close(output[1]);
  ::close(result[1]);
  const std::string printed = ReadToEnd(output[0]);
  ExpectChildExitedCleanly(pid);
  const Answer answer = ParseAnswer(ReadToEnd(result[0]));
  const std::string leftOver = ReadToEnd(input[0]);
  for (int fd : {input[0], output[0], result[0]}) ::close(fd);

  EXPECT_FALSE(answer.accepted);
  EXPECT_EQ(answer.userName, "keep");
  EXPECT_EQ(answer.password, "old");
  EXPECT_EQ(printed, "");
  EXPECT_EQ(leftOver, typedAhead);
}

}  // namespace
}  // namespace corvanta
