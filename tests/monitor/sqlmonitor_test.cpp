// The channel between real processes: a traced process (a child of the
// test) and the viewer program tools/sqlmonitor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/application_title.h"
#include "monitor/monitor_hook.h"
#include "platform/named_objects.h"
#include "tests/monitor/monitor_test_support.h"

namespace corvanta {
namespace {

using namespace monitor_test;

// The header every trace text is expected to start with: CR LF, the title the traced children set
// with SetApplicationTitle("Shop Manager"), and CR LF again, 31 bytes in all.
const std::string kFrame = "\r\n[Application: Shop Manager]\r\n";

// Finds the viewer next to the test binary. If /proc/self/exe is /b/tests/t, the result is
// /b/tools/sqlmonitor/sqlmonitor. lexically_normal folds the ".." in the text only and never
// checks the filesystem.
std::string ViewerPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".." / "tools" / "sqlmonitor" / "sqlmonitor")
      .lexically_normal()
      .string();
}

// An SQL text with tabs and line breaks whose trace, escaped, is 5000 bytes;
// `escaped` receives the escaped trace, written out independently.
std::string LongStatement(std::string& escaped) {
  // The escaped trace is head, then the escaped SQL, then tail. The head is kFrame (31 bytes) plus
  // "Query: [Execute] " (17 bytes), so 48 bytes, and the tail is 2 bytes.
  const std::string head = kFrame + "Query: [Execute] ";
  const std::string tail = "\r\n";
  std::string sql;
  std::string escapedSql;
  // Each unit is 11 raw bytes and 14 escaped bytes, because its tab is written as "#$09". Units
  // are added while one more still fits in 5000 bytes: with 50 fixed bytes that makes 353 units
  // (4942 bytes), since a 354th would reach 5006.
  while (head.size() + escapedSql.size() + tail.size() + 14 <= 5000) {
    sql += "SELECT\t1;\r\n";
    escapedSql += "SELECT#$091;\r\n";
  }
  // The gap left, here 5000 - 48 - 4942 - 2 = 8, is filled with the same plain 'x' bytes in both
  // forms. The escaped trace is therefore exactly 5000 bytes, and the loop keeps this gap below
  // 14.
  const std::size_t fill = 5000 - head.size() - escapedSql.size() - tail.size();
  sql += std::string(fill, 'x');
  escapedSql += std::string(fill, 'x');
  escaped = head + escapedSql + tail;
  return sql;
}

// The viewer program, its standard output and error on pipes.
class Viewer {
 public:
  // argv is built before the fork, so the child only calls dup2, execv and _exit. The pointers in
  // argv point into `all`, which must live until execv runs.
  explicit Viewer(const std::vector<std::string>& args) {
    const std::string path = ViewerPath();
    std::vector<std::string> all = {path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    // O_CLOEXEC keeps all four pipe ends out of the viewer and out of any viewer started later.
    // dup2 does not copy the flag, so only descriptors 1 and 2 survive the exec. If pipe2 fails,
    // no viewer is started and pid_, out_ and err_ stay -1.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    // The child exits with 127 if execv fails, for instance when the viewer binary is missing.
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent closed its write ends just above, so reads reach end of file once the viewer
    // exits. If it kept one open, Output and Errors would wait until their time limit.
    out_ = out[0];
    err_ = err[0];
  }
  // A viewer that is still running is killed and reaped. After ExitStatus, pid_ is -1, so a pid
  // that was already reaped, and that the system may give out again, is never signalled.
  ~Viewer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Join(pid_);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // Reads standard error until the viewer says it is watching (it has
  // attached then); false when it did not within `limit`.
  bool WaitAttached(std::chrono::milliseconds limit = 10s) {
    // What has been read stays in errors_, so a later Errors() returns it together with the rest.
    return ReadUntil(err_, errors_, [&] { return errors_.find("watching") != std::string::npos; }, limit);
  }

  // Standard output until the viewer closes it.
  std::string Output(std::chrono::milliseconds limit = 20s) {
    // The condition never becomes true, so this reads until end of file or the time limit. In both
    // cases the text gathered so far is returned.
    ReadUntil(out_, output_, [] { return false; }, limit);
    return output_;
  }

  // Standard error until the viewer closes it.
  std::string Errors(std::chrono::milliseconds limit = 20s) {
    ReadUntil(err_, errors_, [] { return false; }, limit);
    return errors_;
  }

  // Waits up to Join's default of 20 s. The result is -1 if the viewer died of a signal or did not
  // end in time. Clearing pid_ keeps the destructor away from the reaped pid.
  int ExitStatus() {
    const int status = Join(pid_);
    pid_ = -1;
    return status;
  }

  void Signal(int signal) { ::kill(pid_, signal); }

 private:
  // Appends what `fd` delivers to `text` until `done`, end of file or the
  // time limit; false unless `done`.
  static bool ReadUntil(int fd, std::string& text, const std::function<bool()>& done,
                        std::chrono::milliseconds limit) {
    // The time left is worked out again before each poll, so many small reads cannot stretch the
    // total wait past `limit`.
    const auto deadline = Clock::now() + limit;
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left));
      // A poll cut short by a signal is retried. A timeout (0) or any other error ends the
      // reading.
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      char buffer[4096];
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      // read returns 0 at end of file and below 0 on error; in both cases the answer is whether
      // `done` already holds.
      if (got <= 0) return done();
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string output_;
  std::string errors_;
};

// One record of the viewer's --chunks output.
struct ChunkRecord {
  int type = 0;
  std::string stamp;
  std::string text;
};

// Parses records of the form "chunk <type> <stamp> <length>\n", then exactly <length> bytes of
// text, then "\n". The text may contain line breaks, because its length ends it, not a delimiter.
// For example, "chunk 1 S 5\nab\ncd\n" gives {1, "S", "ab\ncd"}. Parsing stops at the first header
// that does not scan, or at the first text not followed by "\n", and that record and every later
// one are dropped.
std::vector<ChunkRecord> ParseChunks(const std::string& output) {
  std::vector<ChunkRecord> records;
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t lineEnd = output.find('\n', at);
    if (lineEnd == std::string::npos) break;
    char stamp[64] = {};
    int type = 0;
    std::size_t length = 0;
    // %63s reads one token with no whitespace into the 64-byte buffer, so a stamp has to be a
    // single word.
    if (std::sscanf(output.substr(at, lineEnd - at).c_str(), "chunk %d %63s %zu", &type, stamp, &length) != 3) break;
    at = lineEnd + 1;
    if (at + length + 1 > output.size() || output[at + length] != '\n') break;
    records.push_back({type, stamp, output.substr(at, length)});
    at += length + 1;
  }
  return records;
}

// Checks the viewer's normal output against the traces expected in order:
// "YYYY-MM-DD HH:MM:SS.mmm <Category>" + text + "\n" each.
void ExpectTraces(const std::string& output, const std::vector<std::pair<std::string, std::string>>& traces) {
  // `at` is where the next trace should begin: a 23-character stamp, then " ", the category, the
  // text and "\n".
  std::size_t at = 0;
  for (const auto& [category, text] : traces) {
    // 24 makes sure the stamp and at least one more character are there before substr reads them.
    ASSERT_LE(at + 24, output.size()) << "missing " << category << " trace";
    const std::string stamp = output.substr(at, 23);
    for (std::size_t i = 0; i < stamp.size(); ++i) {
      // In the template each '0' means any digit and every other character must match as it is.
      // Only the shape of the stamp is checked, never its value.
      const char expected = std::string("0000-00-00 00:00:00.000")[i];
      if (expected == '0') {
        EXPECT_TRUE(stamp[i] >= '0' && stamp[i] <= '9') << stamp;
      } else {
        EXPECT_EQ(expected, stamp[i]) << stamp;
      }
    }
    // For example, ("Connect", kFrame + "shop: [Connect]") must appear as " Connect", then the
    // framed text, then "\n".
    const std::string record = " " + category + text + "\n";
    ASSERT_EQ(record, output.substr(at + 23, record.size()));
    at += 23 + record.size();
  }
  EXPECT_EQ(output.size(), at) << "unexpected output after the traces";
}

// The traced process: waits for `viewers` monitors, traces a connect and the
// long statement, and ends (its hook writes what is queued first).
int TraceAsChild(const std::string& prefix, int viewers, int readyFd) {
  SetApplicationTitle("Shop Manager");
  TMySQLMonitorHook hook(prefix);
  // Each failed step gives its own exit status (10, 11 or 12), and the parent sees it through
  // Join.
  if (!hook.Initialized()) return 10;
  // The byte tells the parent that the hook has opened the channel, so a viewer started after it
  // finds the channel already there.
  if (readyFd >= 0) {
    const char byte = 'x';
    if (::write(readyFd, &byte, 1) != 1) return 11;
  }
  // The traces are made only after `viewers` monitors are counted on the channel. After
  // WaitUntil's 10 s without them, the child gives up with 12.
  if (!WaitUntil([&] { return hook.MonitorCount() >= viewers; })) return 12;
  std::string escaped;
  hook.TraceConnect("shop");
  // `escaped` is not used in the child; the parent rebuilds the same text itself.
  hook.TraceExecute(LongStatement(escaped), "");
  return 0;
}

enum class First { kViewer, kTracedProcess };

class ChannelBetweenProcesses : public ::testing::TestWithParam<First> {};

TEST_P(ChannelBetweenProcesses, TracesArriveWhicheverSideStartsFirst) {
  ScopedPrefix prefix("processes");
  // --chunks makes the viewer print the raw records that ParseChunks reads. With --count 4, the
  // viewer is expected to exit with 0 once the connect trace and the three pieces of the statement
  // have arrived.
  const std::vector<std::string> args = {"--prefix", prefix.str(), "--chunks", "--count", "4"};
  std::unique_ptr<Viewer> viewer;
  pid_t traced = -1;
  if (GetParam() == First::kViewer) {
    viewer = std::make_unique<Viewer>(args);
    // Waiting for "watching" makes sure the viewer has attached before the traced child is
    // started. Errors(0ms) adds only what has already been read to the failure message.
    ASSERT_TRUE(viewer->WaitAttached()) << viewer->Errors(0ms);
    traced = Spawn([&] { return TraceAsChild(prefix, 1, -1); });
  } else {
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    traced = Spawn([&] { return TraceAsChild(prefix, 1, ready[1]); });
    ::close(ready[1]);
    char byte = 0;
    // The parent closed its own write end first. So a child that dies before writing makes this
    // read return 0 instead of blocking forever.
    ASSERT_EQ(1, ::read(ready[0], &byte, 1)) << "the traced process did not open the channel";
    ::close(ready[0]);
    viewer = std::make_unique<Viewer>(args);
  }
  // This reads until the viewer closes its standard output, that is, until it ends.
  const std::string output = viewer->Output();
  EXPECT_EQ(0, viewer->ExitStatus()) << viewer->Errors(0ms);
  EXPECT_EQ(0, Join(traced));

  std::string escaped;
  LongStatement(escaped);
  const std::vector<ChunkRecord> records = ParseChunks(output);
  ASSERT_EQ(4u, records.size()) << output;
  EXPECT_EQ(tcConnect, records[0].type);
  EXPECT_EQ("\r\n[Application: Shop Manager]\r\nshop: [Connect]", records[0].text);
  std::string joined;
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(tcExecute, records[i].type) << i;
    // All three pieces of the statement carry the stamp of the single trace they were cut from.
    EXPECT_EQ(records[1].stamp, records[i].stamp) << i;
    joined += records[i].text;
  }
  // The 5000-byte trace arrives as 2002 + 2002 + 996 bytes.
  EXPECT_EQ(2002u, records[1].text.size());
  EXPECT_EQ(2002u, records[2].text.size());
  EXPECT_EQ(996u, records[3].text.size());
  EXPECT_EQ(escaped, joined);
  // Checks one boundary between units directly: the tab came through as "#$09", and the line break
  // before the next SELECT was kept.
  EXPECT_NE(std::string::npos, joined.find("SELECT#$091;\r\nSELECT"));
}

// The name function gives the readable test names ViewerFirst and TracedFirst instead of index
// numbers.
INSTANTIATE_TEST_SUITE_P(Order, ChannelBetweenProcesses, ::testing::Values(First::kViewer, First::kTracedProcess),
                         [](const auto& info) { return info.param == First::kViewer ? "ViewerFirst" : "TracedFirst"; });

TEST(SqlMonitor, TwoViewersBothReceiveEveryTraceQueuedBeforeProgramEnd) {
  ScopedPrefix prefix("viewers");
  // Without --chunks, the viewer prints each trace in the format ExpectTraces checks. --count 3
  // matches the connect, the statement and the commit.
  Viewer first({"--prefix", prefix.str(), "--count", "3"});
  Viewer second({"--prefix", prefix.str(), "--count", "3"});
  ASSERT_TRUE(first.WaitAttached());
  // Both viewers have attached before the child starts, so its wait for two monitors can end.
  ASSERT_TRUE(second.WaitAttached());
  // The process's own hook, left to the program's end to write its queue.
  const pid_t traced = Spawn([&] {
    ::setenv("CORVANTA_MONITOR_PREFIX", prefix.str().c_str(), 1);
    SetApplicationTitle("Shop Manager");
    // The environment variable holding the prefix is set before the first MonitorHook() call in
    // this child.
    TMySQLMonitorHook* hook = MonitorHook();
    if (!WaitUntil([&] { return hook->MonitorCount() >= 2; })) return 12;
    std::string escaped;
    hook->TraceConnect("shop");
    hook->TraceExecute(LongStatement(escaped), "");
    hook->TraceCommit("shop");
    // The child ends with std::exit rather than a return. A return would end it through Spawn's
    // _exit, which skips the normal end-of-program handling where the queued traces are written.
    std::exit(0);
  });
  std::string escaped;
  LongStatement(escaped);
  // Here the statement arrives whole, 5000 bytes in one trace, not in the three pieces seen with
  // --chunks.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Connect", kFrame + "shop: [Connect]"},
      {"Execute", escaped},
      {"Transaction", kFrame + "shop: [Commit (Hard commit)]"},
  };
  // Each viewer must have received all three traces, in this order, and then exit with 0.
  for (Viewer* viewer : {&first, &second}) {
    ExpectTraces(viewer->Output(), expected);
    EXPECT_EQ(0, viewer->ExitStatus());
  }
  EXPECT_EQ(0, Join(traced));
}

TEST(SqlMonitor, SignalDetachesExactlyWhatTheViewerAttached) {
  for (const int signal : {SIGINT, SIGTERM}) {
    ScopedPrefix prefix("signal");
    // The test opens the channel itself, both to act as a second monitor and to read the counters.
    MonitorChannel channel;
    channel.Open(prefix);
    // Another monitor watching prepare and fetch traces.
    channel.Counter(kMonitorCountOffset).store(1);
    channel.Counter(kPrepareWatchersOffset).store(1);
    channel.Counter(kFetchWatchersOffset).store(1);
    // Reads every 4-byte counter from kTransactionWatchersOffset up to kMonitorCountOffset, which
    // assumes they lie next to each other in that order.
    const auto counters = [&] {
      std::vector<std::int32_t> values;
      for (std::size_t offset = kTransactionWatchersOffset; offset <= kMonitorCountOffset; offset += 4)
        values.push_back(channel.Counter(offset).load());
      return values;
    };
    const std::vector<std::int32_t> before = counters();
    // With the categories fetch,connect, the viewer adds one to fetch, to connect and to the
    // monitor count; prepare stays at the other monitor's 1.
    Viewer viewer({"--prefix", prefix.str(), "--categories", "fetch,connect"});
    ASSERT_TRUE(viewer.WaitAttached());
    EXPECT_EQ(2, channel.Counter(kMonitorCountOffset).load());
    EXPECT_EQ(2, channel.Counter(kFetchWatchersOffset).load());
    EXPECT_EQ(1, channel.Counter(kConnectWatchersOffset).load());
    EXPECT_EQ(1, channel.Counter(kPrepareWatchersOffset).load());
    // Both SIGINT and SIGTERM are expected to make the viewer detach and exit with 0.
    viewer.Signal(signal);
    EXPECT_EQ(0, viewer.ExitStatus()) << "signal " << signal;
    // All counters back at their earlier values shows the viewer took back only what it added:
    // fetch 2 → 1, connect 1 → 0, monitor count 2 → 1.
    EXPECT_EQ(before, counters()) << "signal " << signal;
  }
}

TEST(SqlMonitor, RefusesBadCommandLinesAndUnusableChannels) {
  // Count zero, a count that is not a number, an unknown category, a prefix with a slash, a prefix
  // with no value, and an unknown option.
  const std::vector<std::vector<std::string>> badLines = {
      {"--count", "0"}, {"--count", "many"}, {"--categories", "select"}, {"--prefix", "a/b"}, {"--prefix"}, {"-x"},
  };
  for (const auto& args : badLines) {
    Viewer viewer(args);
    // args[0] names the failing case in the message.
    EXPECT_EQ(2, viewer.ExitStatus()) << args[0];
    EXPECT_NE(std::string::npos, viewer.Errors().find("usage:")) << args[0];
  }

  ScopedPrefix prefix("unusable");
  platform::SharedMemory squatter;
  bool existed = false;
  // A 100-byte block is made in advance under the name of the channel's shared memory. The viewer
  // is expected to fail to open it with EINVAL and exit with 1. The ScopedPrefix then removes the
  // block when the test ends.
  ASSERT_EQ(0, squatter.CreateOrOpen(MonitorChannel::ObjectName(prefix, "SharedMem"), 100, existed));
  Viewer viewer({"--prefix", prefix.str()});
  EXPECT_EQ(1, viewer.ExitStatus());
  EXPECT_EQ("sqlmonitor: Cannot create shared resource. (Windows error " + std::to_string(EINVAL) + ")\n",
            viewer.Errors());
}

}  // namespace
}  // namespace corvanta
