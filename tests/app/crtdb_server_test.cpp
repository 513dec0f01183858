// The setup tool crtdb end to end against the private MariaDB
// (scripts/local-server.sh): the built program runs in console mode (no
// display) in a temporary directory that holds the script the test wrote;
// the test reads what it printed, its exit status and what it left on the
// server.
//
// The tool always works on the database torvikstore and the accounts
// torvikuser@'%' and torvikuser@localhost; the suite drops them at its end.
// One case protects root@127.0.0.1 (the account a TCP client from this
// machine logs in as) with the tool's fallback password and restores the
// empty password afterwards through root@localhost on the server's unix
// socket, an account the tool can never reach and the test never changes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "protocol/client.h"
#include "protocol/result.h"

namespace corvanta {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The tool's fixed settings.
constexpr int kPort = 28647;
const std::string kLabel = "Setting up the initial data, please wait.\n";
const std::string kFallbackPassword = "%4[]Qv%7";
const std::string kAppPassword = "tessaline";
const std::string kScriptName = "database-initialize.sql";
// Every kind of line end a script may use.
constexpr const char* kLineEnds[] = {"\r\n", "\n", "\r"};

// How long any run of the tool may take before it is killed: far beyond its
// one-second timer plus two five-second connection attempts.
constexpr auto kRunLimit = 60s;

fs::path CrtdbPath() {
  return (fs::read_symlink("/proc/self/exe").parent_path() / ".." / "app" / "crtdb").lexically_normal();
}

fs::path SampleScriptPath() {
  return (fs::path(__FILE__).parent_path() / ".." / ".." / "sample" / kScriptName).lexically_normal();
}

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;        // exit status; -1 when ended by a signal
  bool finished = false;  // false when killed at the time limit
  Clock::duration elapsed{};
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "status " << o.status << (o.finished ? "" : " (killed at the time limit)") << "\n--- stdout\n"
            << o.out << "--- stderr\n"
            << o.err << "---";
}

// Runs argv[0] (looked up in PATH) in `dir` without a display, standard
// input from /dev/null, capturing standard output and error; kills it by
// its pid when it outlives `limit`.
Outcome RunProgram(const std::vector<std::string>& args, const fs::path& dir, Clock::duration limit = kRunLimit) {
  Outcome outcome;
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return outcome;
  }
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return outcome;
  }
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&outcome.out, &outcome.err};
  int open = 2;
  bool killed = false;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + limit - Clock::now());
    if (left <= 0ms) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.elapsed = Clock::now() - start;
  outcome.finished = !killed;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// A session of our own client over TCP.
class Session {
 public:
  bool Open(const std::string& user, const std::string& password, const std::string& database = "") {
    return client_.Connect("127.0.0.1", user, password, database, kPort, "", 0, false);
  }
  std::string Error() const { return std::to_string(client_.ErrorNumber()) + " " + client_.ErrorMessage(); }

  testing::AssertionResult Exec(const std::string& sql) {
    bool ok = false;
    std::unique_ptr<TMysqlResult> result = client_.Query(sql, true, ok);
    if (!ok) return testing::AssertionFailure() << sql << " -> " << Error();
    return testing::AssertionSuccess();
  }

  // Every row of the answer, one line each, values joined by "|", NULL as
  // "NULL"; "<failed: ...>" when the statement failed.
  std::string Rows(const std::string& sql) {
    bool ok = false;
    std::unique_ptr<TMysqlResult> result = client_.Query(sql, true, ok);
    if (!ok || !result) return "<failed: " + Error() + ">";
    std::string text;
    for (result->First(); !result->Eof(); result->Next()) {
      for (int i = 0; i < result->FieldCount(); ++i) {
        const char* value = result->FieldValue(i);
        text += (i ? "|" : "");
        text += value ? value : "NULL";
      }
      text += "\n";
    }
    return text;
  }

  // The first row's first value.
  std::string Value(const std::string& sql) {
    const std::string rows = Rows(sql);
    return rows.substr(0, rows.find_first_of("|\n"));
  }

 private:
  TMysqlClient client_;
};

// The server's count of refused logins, for every account.
long DeniedLogins(Session& admin) {
  return std::stol(admin.Value("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                               "WHERE VARIABLE_NAME = 'ACCESS_DENIED_ERRORS'"));
}

class CrtdbServer : public testing::Test {
 protected:
  static void TearDownTestSuite() {
    Session admin;
    ASSERT_TRUE(admin.Open("root", "")) << admin.Error();
    EXPECT_TRUE(admin.Exec("DROP DATABASE IF EXISTS torvikstore"));
    EXPECT_TRUE(admin.Exec("DROP USER IF EXISTS torvikuser@'%', torvikuser@localhost"));
  }

  void SetUp() override {
    ASSERT_TRUE(fs::exists(CrtdbPath())) << CrtdbPath() << " has not been built";
    ASSERT_TRUE(admin_.Open("root", "")) << admin_.Error();
    std::string pattern = (fs::temp_directory_path() / "crtdb-test-XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data())) << std::strerror(errno);
    dir_ = fs::canonical(pattern);
    // A database with something in it and no application accounts: what the
    // tool must replace and create.
    ASSERT_TRUE(admin_.Exec("DROP DATABASE IF EXISTS torvikstore"));
    ASSERT_TRUE(admin_.Exec("CREATE DATABASE torvikstore"));
    ASSERT_TRUE(admin_.Exec("CREATE TABLE torvikstore.leftover (id INT)"));
    ASSERT_TRUE(admin_.Exec("DROP USER IF EXISTS torvikuser@'%', torvikuser@localhost"));
  }

  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  void WriteScript(const std::string& bytes) {
    std::ofstream(dir_ / kScriptName, std::ios::binary) << bytes;
  }

  // The lines, each ended by lineEnd.
  template <std::size_t N>
  void WriteScriptLines(const std::string (&lines)[N], const std::string& lineEnd) {
    std::string script;
    for (const std::string& line : lines) script += line + lineEnd;
    WriteScript(script);
  }

  Outcome RunTool() { return RunProgram({CrtdbPath().string()}, dir_); }

  std::string Tables() {
    return admin_.Rows(
        "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'torvikstore' ORDER BY BINARY TABLE_NAME");
  }

  // Both accounts hold every privilege on torvikstore with the grant
  // option, and the password is tessaline: torvikuser@'%' logs in over TCP,
  // torvikuser@localhost over the server's unix socket (the mariadb client).
  void ExpectApplicationAccounts() {
    const std::string hash = admin_.Value("SELECT PASSWORD('" + kAppPassword + "')");
    for (const std::string host : {"%", "localhost"}) {
      EXPECT_EQ("GRANT USAGE ON *.* TO `torvikuser`@`" + host + "` IDENTIFIED BY PASSWORD '" +
                    hash + "'\nGRANT ALL PRIVILEGES ON `torvikstore`.* TO `torvikuser`@`" +
                    host + "` WITH GRANT OPTION\n",
                admin_.Rows("SHOW GRANTS FOR torvikuser@'" + host + "'"));
    }
    Session app;
    ASSERT_TRUE(app.Open("torvikuser", kAppPassword, "torvikstore")) << app.Error();
    EXPECT_EQ("torvikuser@%\n", app.Rows("SELECT CURRENT_USER()"));
    Session anonymous;
    EXPECT_FALSE(anonymous.Open("torvikuser", "")) << "the account needs its password";

    const Outcome local = RunProgram({"mariadb", "--no-defaults", "--protocol=socket",
                                      "--socket=" + admin_.Value("SELECT @@socket"), "-utorvikuser",
                                      "-p" + kAppPassword, "--batch", "--skip-column-names", "torvikstore", "-e",
                                      "SELECT CURRENT_USER()"},
                                     dir_);
    EXPECT_EQ(0, local.status) << local;
    EXPECT_EQ("torvikuser@localhost\n", local.out) << local;
  }

  Session admin_;
  fs::path dir_;
};

// The success path, with root's password empty (one login) and with root
// protected by the fallback password (a refused first login, then the run).
struct LoginCase {
  const char* name;
  std::string rootPassword;
  long refusedLogins;
};

void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class CrtdbServerLogin : public CrtdbServer, public testing::WithParamInterface<LoginCase> {
 protected:
  void TearDown() override {
    if (!socket_.empty()) {
      // Restored through root@localhost, which the test never changes.
      const Outcome restored =
          RunProgram({"mariadb", "--no-defaults", "--protocol=socket", "--socket=" + socket_, "-uroot", "-e",
                      "ALTER USER 'root'@'127.0.0.1' IDENTIFIED VIA mysql_native_password USING PASSWORD(''); "
                      "FLUSH PRIVILEGES;"},
                     dir_);
      EXPECT_EQ(0, restored.status) << "root@127.0.0.1 keeps the fallback password: " << restored;
    }
    CrtdbServer::TearDown();
  }

  std::string socket_;  // set once root@127.0.0.1 was changed
};

TEST_P(CrtdbServerLogin, RecreatesTheDatabaseGrantsTheAccountsAndRunsTheScript) {
  const LoginCase& c = GetParam();
  if (!c.rootPassword.empty()) {
    socket_ = admin_.Value("SELECT @@socket");
    ASSERT_TRUE(admin_.Exec("ALTER USER 'root'@'127.0.0.1' IDENTIFIED VIA mysql_native_password USING PASSWORD('" +
                            c.rootPassword + "')"));
  }
  WriteScript(
      "CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(40) NOT NULL);\r\n"
      "INSERT INTO customers VALUES (1, 'Ada'), (2, 'Grace');\r\n");
  const long refusedBefore = DeniedLogins(admin_);

  const Outcome run = RunTool();

  EXPECT_EQ(c.refusedLogins, DeniedLogins(admin_) - refusedBefore) << "logins refused during the run";
  ASSERT_TRUE(run.finished) << run;
  EXPECT_EQ(0, run.status) << run;
  EXPECT_EQ(kLabel, run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ("customers\n", Tables()) << "the database was recreated, the old table is gone";
  EXPECT_EQ("1|Ada\n2|Grace\n", admin_.Rows("SELECT id, name FROM torvikstore.customers ORDER BY id"));
  ExpectApplicationAccounts();
}

INSTANTIATE_TEST_SUITE_P(RootPassword, CrtdbServerLogin,
                         testing::Values(LoginCase{"Empty", "", 0}, LoginCase{"Fallback", kFallbackPassword, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrtdbServer, UnreachableServerShowsCannotConnectAndSendsNothing) {
  if (RunProgram({"unshare", "-rn", "true"}, dir_).status != 0) GTEST_SKIP() << "no network namespaces (unshare -rn)";
  WriteScript("CREATE TABLE customers (id INT);\r\n");

  // A network namespace of its own: not even the loopback interface is up.
  const Outcome run = RunProgram({"unshare", "-rn", CrtdbPath().string()}, dir_);

  ASSERT_TRUE(run.finished) << run;
  EXPECT_EQ(1, run.status) << run;
  EXPECT_EQ(kLabel, run.out);
  EXPECT_EQ("crtdb: Cannot connect to Corvanta\n", run.err);
  // The timer's second plus two attempts of at most five seconds each.
  EXPECT_LT(run.elapsed, 11s + 2s);
  EXPECT_EQ("leftover\n", Tables()) << "nothing reached the server";
}

TEST_F(CrtdbServer, MissingScriptLeavesTheDatabaseEmptyAndGranted) {
  const Outcome run = RunTool();

  ASSERT_TRUE(run.finished) << run;
  EXPECT_EQ(1, run.status) << run;
  EXPECT_EQ(kLabel, run.out);
  EXPECT_EQ("crtdb: Error: Cannot open file \"" + (dir_ / kScriptName).string() +
                "\". No such file or directory.\n",
            run.err);
  EXPECT_EQ("torvikstore\n", admin_.Rows("SHOW DATABASES LIKE 'torvikstore'"));
  EXPECT_EQ("", Tables());
  ExpectApplicationAccounts();
}

// The script file is read whole and checked before any of it runs: a path
// that cannot be read and a file holding a NUL byte (which would cut the
// script short) are file errors, after the database was recreated; a UTF-8
// byte-order mark is not part of the first statement.
TEST_F(CrtdbServer, ScriptFileIsCheckedBeforeAnyOfItRuns) {
  const std::string path = (dir_ / kScriptName).string();
  const std::string create = "CREATE TABLE t (id INT);\r\n";
  const std::string nul(1, '\0');
  const struct {
    const char* name;
    std::string script;  // "" for a directory in the script's place
    int status;
    std::string err;
    std::string tables;
  } cases[] = {
      {"directory", "", 1, "crtdb: Error: Cannot open file \"" + path + "\". Is a directory.\n", ""},
      {"NUL after a statement", create + nul + "CREATE TABLE u (id INT);\r\n", 1,
       "crtdb: Error: Cannot read file \"" + path + "\". NUL byte at offset 26.\n", ""},
      {"NUL after a byte-order mark", "\xEF\xBB\xBF" + nul + create, 1,
       "crtdb: Error: Cannot read file \"" + path + "\". NUL byte at offset 3.\n", ""},
      {"byte-order mark", "\xEF\xBB\xBF" + create + "CREATE TABLE u (id INT);\r\n", 0, "", "t\nu\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(dir_ / kScriptName, ignored);
    if (c.script.empty())
      fs::create_directory(dir_ / kScriptName);
    else
      WriteScript(c.script);

    const Outcome run = RunTool();

    ASSERT_TRUE(run.finished) << run;
    EXPECT_EQ(c.status, run.status) << run;
    EXPECT_EQ(kLabel, run.out);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(c.tables, Tables()) << "the database was recreated; only a sound script runs";
  }
}

// Scripts on a table t(id, s): what the tool reports and which rows it
// leaves behind.
TEST_F(CrtdbServer, ScriptEndsAtAFailureOrAnEmptyStatement) {
  const std::string create = "CREATE TABLE t (id INT PRIMARY KEY, s VARCHAR(40) NULL);\r\n";
  const struct {
    const char* name;
    std::string script;
    int status;
    std::string err;
    std::string rows;
  } cases[] = {
      {"third statement fails",
       create + "INSERT INTO t VALUES (1, 'one');\r\nINSERT INTO missing VALUES (2);\r\nINSERT INTO t VALUES (3, 'c');\r\n",
       1,
       "crtdb: Error: Table 'torvikstore.missing' doesn't exist\r\nmySQL Error Code: (1146). \n"
       "crtdb: the failing statement is statement 3 of database-initialize.sql, starting at line 3\n",
       "1|one\n"},
      {"third statement is a syntax error",
       create + "INSERT INTO t VALUES (1, 'one');\r\nINSERT INTO t VALUES (2, 'two';\r\nINSERT INTO t VALUES (3, 'c');\r\n",
       1,
       "crtdb: Error: You have an error in your SQL syntax; check the manual that corresponds to your MariaDB server "
       "version for the right syntax to use near '' at line 1\r\nmySQL Error Code: (1064). \n"
       "crtdb: the failing statement is statement 3 of database-initialize.sql, starting at line 3\n",
       "1|one\n"},
      // Longer than the tool's 5-second connection timeout: a healthy server
      // is waited for as long as the statement runs.
      {"a statement that runs for 7 seconds",
       create + "SELECT SLEEP(7);\r\nINSERT INTO t VALUES (1, 'one');\r\n", 0, "", "1|one\n"},
      {"two delimiters", create + "INSERT INTO t VALUES (1, 'one');;\r\nINSERT INTO t VALUES (2, 'two');\r\n", 0, "",
       "1|one\n"},
      {"blanks only", create + "INSERT INTO t VALUES (1, 'one');\r\n  \t\r\n;\r\nINSERT INTO t VALUES (2, 'two');\r\n",
       0, "", "1|one\n"},
      {"block comment only",
       create + "INSERT INTO t VALUES (1, 'one');\r\n/* nothing; here */;\r\nINSERT INTO t VALUES (2, 'two');\r\n", 0,
       "", "1|one\n"},
      {"line comments only",
       create + "INSERT INTO t VALUES (1, 'one');\r\n-- nothing\r\n# here\r\n;\r\nINSERT INTO t VALUES (2, 'two');\r\n", 0,
       "", "1|one\n"},
      {"semicolon and escaped quote in a string",
       create + "INSERT INTO t VALUES (1, 'a;b'), (2, 'it\\'s'), (3, 'say \"\"; ''no''');\r\n", 0, "",
       "1|a;b\n2|it's\n3|say \"\"; 'no'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(admin_.Exec("DROP DATABASE IF EXISTS torvikstore"));
    WriteScript(c.script);

    const Outcome run = RunTool();

    ASSERT_TRUE(run.finished) << run;
    EXPECT_EQ(c.status, run.status) << run;
    EXPECT_EQ(kLabel, run.out);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(c.rows, admin_.Rows("SELECT id, s FROM torvikstore.t ORDER BY id"));
  }
}

// After the error, a note says which statement of the script failed and on
// which line it starts (its first character after comments), whatever line
// ends the script uses. A failing fixed statement gets no such note.
TEST_F(CrtdbServer, FailingScriptStatementIsLocated) {
  const std::string lines[] = {
      "-- the table",
      "CREATE TABLE t (id INT PRIMARY KEY,",
      "  s VARCHAR(20));",
      "INSERT INTO t VALUES (1, 'two",
      "lines');",
      "/* a comment",
      "spanning lines */ INSERT INTO missing VALUES (3);",
      "INSERT INTO t VALUES (4, 'not reached');",
  };
  const std::string expected =
      "crtdb: Error: Table 'torvikstore.missing' doesn't exist\r\nmySQL Error Code: (1146). \n"
      "crtdb: the failing statement is statement 3 of database-initialize.sql, starting at line 7\n";
  for (const char* lineEnd : kLineEnds) {
    SCOPED_TRACE(Hex(lineEnd));
    ASSERT_TRUE(admin_.Exec("DROP DATABASE IF EXISTS torvikstore"));
    WriteScriptLines(lines, lineEnd);

    const Outcome run = RunTool();

    ASSERT_TRUE(run.finished) << run;
    EXPECT_EQ(1, run.status) << run;
    EXPECT_EQ(kLabel, run.out);
    EXPECT_EQ(expected, run.err);
    EXPECT_EQ("1\n", admin_.Rows("SELECT id FROM torvikstore.t ORDER BY id"));
  }
}

TEST_F(CrtdbServer, FailingFixedStatementIsNotLocated) {
  // A file the server does not know in the database's directory makes
  // DROP DATABASE fail, the first fixed statement.
  const fs::path stray = fs::path(admin_.Value("SELECT @@datadir")) / "torvikstore" / "stray.file";
  std::ofstream(stray) << "x";
  ASSERT_TRUE(fs::exists(stray)) << stray;
  WriteScript("CREATE TABLE t (id INT);\r\n");

  const Outcome run = RunTool();

  std::error_code ignored;
  fs::remove(stray, ignored);
  ASSERT_TRUE(run.finished) << run;
  EXPECT_EQ(1, run.status) << run;
  EXPECT_EQ(0u, run.err.rfind("crtdb: Error: ", 0)) << run;
  EXPECT_EQ(std::string::npos, run.err.find("failing statement")) << run;
  EXPECT_TRUE(run.err.ends_with("mySQL Error Code: (1010)\n")) << run;
}

// On a terminal, standard error shows one progress line, rewritten in place
// at most ten times a second, ending at 100 % and erased at the end; with
// standard error going to a pipe nothing of it appears.
TEST_F(CrtdbServer, ProgressIsShownOnATerminalOnly) {
  std::string script = "CREATE TABLE t (id INT PRIMARY KEY);\r\n";
  for (int i = 1; i < 2000; ++i) script += "INSERT INTO t VALUES (" + std::to_string(i) + ");\r\n";
  WriteScript(script);

  // script(1) runs the tool on a pseudo-terminal and copies what the tool
  // writes there to its own standard output.
  const Outcome onTerminal = RunProgram({"script", "-qec", CrtdbPath().string(), "/dev/null"}, dir_);

  ASSERT_TRUE(onTerminal.finished) << onTerminal;
  EXPECT_EQ(0, onTerminal.status) << onTerminal;
  const std::string& screen = onTerminal.out;
  EXPECT_NE(std::string::npos, screen.find("\rcrtdb: statement 0 of 2000 (0%)\x1b[K")) << screen;
  const std::size_t last = screen.rfind("\rcrtdb: statement ");
  ASSERT_NE(std::string::npos, last) << screen;
  EXPECT_EQ("\rcrtdb: statement 2000 of 2000 (100%)\x1b[K\r\x1b[K", screen.substr(last)) << "ends at 100 % and is erased";
  std::size_t shown = 0;
  for (std::size_t at = screen.find("crtdb: statement "); at != std::string::npos; at = screen.find("crtdb: statement ", at + 1))
    ++shown;
  const double seconds = std::chrono::duration<double>(onTerminal.elapsed).count();
  EXPECT_LE(shown, 10 * seconds + 3) << shown << " lines in " << seconds << " s";
  EXPECT_EQ("1999\n", admin_.Rows("SELECT COUNT(*) FROM torvikstore.t"));

  const Outcome piped = RunTool();
  ASSERT_TRUE(piped.finished) << piped;
  EXPECT_EQ(0, piped.status) << piped;
  EXPECT_EQ(kLabel, piped.out);
  EXPECT_EQ("", piped.err);
}

// Any argument means the operator does not know what the tool does: it
// answers or refuses and never connects.
TEST_F(CrtdbServer, ArgumentsAreAnsweredWithoutConnecting) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string outStart;  // the start of standard output
    std::string err;
  } cases[] = {
      {{"--help"}, 0, "Usage: crtdb\n", ""},
      {{"-h"}, 0, "Usage: crtdb\n", ""},
      {{"--version"}, 0, "crtdb ", ""},
      {{"--frobnicate"}, 2, "", "crtdb: takes no arguments (see crtdb --help); nothing was done\n"},
      {{"--help", "now"}, 2, "", "crtdb: takes no arguments (see crtdb --help); nothing was done\n"},
      {{""}, 2, "", "crtdb: takes no arguments (see crtdb --help); nothing was done\n"},
  };
  WriteScript("CREATE TABLE t (id INT);\r\n");
  const auto connections = [this] {
    return std::stol(admin_.Value("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                  "WHERE VARIABLE_NAME = 'CONNECTIONS'"));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const long before = connections();
    std::vector<std::string> argv = {CrtdbPath().string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());

    const Outcome run = RunProgram(argv, dir_);

    ASSERT_TRUE(run.finished) << run;
    EXPECT_EQ(c.status, run.status) << run;
    EXPECT_EQ(0u, run.out.rfind(c.outStart, 0)) << run;
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(before, connections()) << "the tool connected";
  }
  EXPECT_EQ("leftover\n", Tables()) << "the database was touched";
  const Outcome help = RunProgram({CrtdbPath().string(), "--help"}, dir_);
  for (const char* words : {"127.0.0.1:28647", "root", "DROPS the database torvikstore", "torvikuser",
                            "database-initialize.sql", "console mode", "Exit status"})
    EXPECT_NE(std::string::npos, help.out.find(words)) << words;
  const Outcome version = RunProgram({CrtdbPath().string(), "--version"}, dir_);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("crtdb [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version;
}

// The script is cut into lines at CR LF, LF or CR alone; whatever the file
// uses, the statements (and a line break inside a string) come out as with
// CR LF.
TEST_F(CrtdbServer, LineEndsOfEveryKindGiveTheSameResult) {
  const std::string lines[] = {
      "-- a comment that must end at the line end",
      "CREATE TABLE t (",
      "  id INT PRIMARY KEY, # the key",
      "  s VARCHAR(40) NULL",
      ");",
      "INSERT INTO t",
      "VALUES (1, 'a'),",
      "(2, 'two",
      "lines'); -- another comment",
      "INSERT INTO t VALUES (3, 'c');",
  };
  const std::string expected = "1|" + Hex("a") + "\n2|" + Hex("two\r\nlines") + "\n3|" + Hex("c") + "\n";
  for (const char* lineEnd : kLineEnds) {
    SCOPED_TRACE(Hex(lineEnd));
    ASSERT_TRUE(admin_.Exec("DROP DATABASE IF EXISTS torvikstore"));
    WriteScriptLines(lines, lineEnd);

    const Outcome run = RunTool();

    ASSERT_TRUE(run.finished) << run;
    EXPECT_EQ(0, run.status) << run;
    EXPECT_EQ("", run.err);
    EXPECT_EQ(expected, admin_.Rows("SELECT id, HEX(s) FROM torvikstore.t ORDER BY id"));
  }
}

// The script's bytes reach the server unchanged, and the server (whose
// connection character set is utf8mb4) reads them as UTF-8 characters.
TEST_F(CrtdbServer, NonAsciiTextArrivesUnchanged) {
  const struct {
    std::string text;
    int characters;
  } cases[] = {
      {"Crème brûlée", 12}, {"Müller", 6}, {"Øresund", 7}, {"東京", 2}, {"🍰 Łódź", 6},
  };
  std::string script = "CREATE TABLE t (id INT PRIMARY KEY, s VARCHAR(40) NOT NULL) DEFAULT CHARSET=utf8mb4;\r\n";
  std::string expected;
  int id = 0;
  for (const auto& c : cases) {
    ++id;
    script += "INSERT INTO t VALUES (" + std::to_string(id) + ", '" + c.text + "');\r\n";
    expected += std::to_string(id) + "|" + Hex(c.text) + "|" + std::to_string(c.characters) + "\n";
  }
  WriteScript(script);

  const Outcome run = RunTool();

  ASSERT_TRUE(run.finished) << run;
  EXPECT_EQ(0, run.status) << run;
  EXPECT_EQ("", run.err);
  EXPECT_EQ(expected, admin_.Rows("SELECT id, HEX(s), CHAR_LENGTH(s) FROM torvikstore.t ORDER BY id"));
}

// The script shipped in sample/ for the run command.
TEST_F(CrtdbServer, SampleScriptRunsCleanly) {
  ASSERT_TRUE(fs::exists(SampleScriptPath())) << SampleScriptPath();
  fs::copy_file(SampleScriptPath(), dir_ / kScriptName);

  const Outcome run = RunTool();

  ASSERT_TRUE(run.finished) << run;
  EXPECT_EQ(0, run.status) << run;
  EXPECT_EQ("", run.err);
  EXPECT_EQ("categories\ncustomers\norder_lines\norder_totals\norders\nproducts\nsettings\n", Tables());
  for (const char* table : {"categories", "customers", "order_lines", "order_totals", "orders", "products", "settings"}) {
    EXPECT_EQ("1\n", admin_.Rows(std::string("SELECT COUNT(*) > 0 FROM torvikstore.") + table)) << table;
  }
  EXPECT_EQ("東京\n", admin_.Rows("SELECT city FROM torvikstore.customers WHERE country = 'JP'"));
}

}  // namespace
}  // namespace corvanta
