/*
 * Tests TMySQLMonitorHook, which turns database operations into trace texts and hands them to
 * monitors through a MonitorChannel. A ReaderThread stands in for a live monitor and collects the
 * chunks the hook writes, while RecordingHook overrides WriteTrace to capture what passes the
 * hook's filters without sending it. Monitors are simulated by raising counters in the shared
 * block: an operation is built only when MonitorCount is positive and its category has watchers.
 * Further tests cover the writer thread's lifetime, dropping silent monitors, a mutex left locked
 * by a killed process, and the single process-wide hook.
 */
#include "monitor/monitor_hook.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "framework/application_title.h"
#include "monitor/trace_time.h"
#include "platform/named_objects.h"
#include "tests/monitor/monitor_test_support.h"

namespace corvanta {
namespace {

using namespace monitor_test;

// Set as the application title where the sent text is checked, since every chunk a reader receives
// starts with this title.
constexpr const char* kTitle = "Shop Manager";

// A received chunk is the operation's text after CR LF, the bracketed application title and
// another CR LF.
std::string Framed(const std::string& text) { return std::string("\r\n[Application: ") + kTitle + "]\r\n" + text; }

// Records what passed the filters instead of sending it.
class RecordingHook : public TMySQLMonitorHook {
 public:
  using TMySQLMonitorHook::TMySQLMonitorHook;
  // Category and text of each call that reached WriteTrace, in call order; these texts lack the
  // application header that sent chunks carry.
  std::vector<std::pair<TTraceCategory, std::string>> built;

 protected:
  void WriteTrace(const std::string& text, TTraceCategory category) override { built.emplace_back(category, text); }
};

// One hook call, with the category and unframed text it must produce. Prepare, execute and fetch
// texts end in CR LF, while connection and transaction texts do not.
struct Operation {
  const char* name;
  std::function<void(TMySQLMonitorHook&)> call;
  TTraceCategory category;
  const char* text;
};

// The order here is the order chunks must arrive in; chunks[6] below is the connect entry. A
// non-empty SQL is labelled Query and printed after the tag. With empty SQL the table name becomes
// the label, and an empty database name leaves the label empty, as in rollback.
const std::vector<Operation>& Operations() {
  static const std::vector<Operation> operations = {
      {"prepare", [](auto& h) { h.TracePrepare("SELECT * FROM orders", "orders"); }, tcPrepare,
       "Query: [Prepare] SELECT * FROM orders\r\n"},
      {"prepare table", [](auto& h) { h.TracePrepare("", "orders"); }, tcPrepare, "orders: [Prepare] \r\n"},
      {"execute", [](auto& h) { h.TraceExecute("DELETE FROM t", ""); }, tcExecute, "Query: [Execute] DELETE FROM t\r\n"},
      {"execute table", [](auto& h) { h.TraceExecute("", "t"); }, tcExecute, "t: [Execute] \r\n"},
      {"fetch", [](auto& h) { h.TraceFetch("SELECT 1", "", 42); }, tcFetch, "Query: [Fetch] Row # 42\r\n"},
      {"fetch table", [](auto& h) { h.TraceFetch("", "orders", 0); }, tcFetch, "orders: [Fetch] Row # 0\r\n"},
      {"connect", [](auto& h) { h.TraceConnect("shop"); }, tcConnect, "shop: [Connect]"},
      {"disconnect", [](auto& h) { h.TraceDisconnect("shop"); }, tcConnect, "shop: [Disconnect]"},
      {"start transaction", [](auto& h) { h.TraceStartTransaction("shop"); }, tcTransaction,
       "shop: [Start transaction]"},
      {"commit", [](auto& h) { h.TraceCommit("shop"); }, tcTransaction, "shop: [Commit (Hard commit)]"},
      {"rollback", [](auto& h) { h.TraceRollback(""); }, tcTransaction, ": [Rollback]"},
  };
  return operations;
}

void CallAll(TMySQLMonitorHook& hook) {
  for (const Operation& op : Operations()) op.call(hook);
}

// Registers monitors in the block without reading, as a monitor that went
// silent would.
void RegisterSilentMonitors(MonitorChannel& channel, std::int32_t monitors, TraceCategorySet categories) {
  // Each chosen category's watcher counter rises by one whatever the monitor count, so passing 0
  // monitors gives watchers with no monitor behind them.
  for (int category = 0; category < kTraceCategoryCount; ++category)
    if (categories.test(static_cast<std::size_t>(category)))
      channel.Counter(WatcherOffset(static_cast<TTraceCategory>(category))).fetch_add(1);
  channel.Counter(kMonitorCountOffset).fetch_add(monitors);
}

// Each byte below 32 except LF and CR becomes '#$' and two uppercase hex digits; for example 9
// gives #$09 and 27 gives #$1B. Bytes from 32 up, including 127 and high bytes, pass unchanged. A
// text already reading #$09 is left as it is, and a zero byte inside the string is escaped rather
// than ending the text.
TEST(EscapeTraceText, ControlBytesBecomeHexExceptLineBreaks) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int byte = 0; byte < 32; ++byte) {
    const std::string expected = byte == 10 || byte == 13
                                     ? std::string(1, static_cast<char>(byte))
                                     : std::string("#$") + kHex[byte >> 4] + kHex[byte & 15];
    EXPECT_EQ(expected, EscapeTraceText(std::string(1, static_cast<char>(byte)))) << "byte " << byte;
  }
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"", ""},
      {" ~\x7f\x80\xff", " ~\x7f\x80\xff"},
      {"a\tb\r\nc", "a#$09b\r\nc"},
      {std::string("x\0y", 3), "x#$00y"},
      {"#$09", "#$09"},
      {"\x1b[1m", "#$1B[1m"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.escaped, EscapeTraceText(c.text)) << c.text;
}

// With a reader attached, each operation arrives as one chunk in call order. The chunk's type is
// its category and its text is framed with the title. Its stamp lies between the two
// LocalNowAsDays readings taken around the calls.
TEST(MonitorHook, EachOperationSendsItsTextInItsCategory) {
  ScopedPrefix prefix("texts");
  SetApplicationTitle(kTitle);
  TMySQLMonitorHook hook(prefix);
  ASSERT_TRUE(hook.Initialized());
  ReaderThread reader(prefix);
  const double before = LocalNowAsDays();
  CallAll(hook);
  // The hook's writer thread sends the chunks, so the test waits for them rather than reading
  // right after the calls.
  ASSERT_TRUE(reader.WaitForChunks(Operations().size()));
  const double after = LocalNowAsDays();
  const std::vector<TraceChunk> chunks = reader.Chunks();
  ASSERT_EQ(Operations().size(), chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const Operation& op = Operations()[i];
    EXPECT_EQ(op.category, chunks[i].traceType) << op.name;
    EXPECT_EQ(Framed(op.text), chunks[i].text) << op.name;
    EXPECT_GE(chunks[i].timeStamp, before) << op.name;
    EXPECT_LE(chunks[i].timeStamp, after) << op.name;
  }
  EXPECT_EQ("\r\n[Application: Shop Manager]\r\nshop: [Connect]", chunks[6].text);
}

// Without MonitorCount, full watcher counts still produce nothing: no text is built and no writer
// thread starts, for a recording hook and a sending hook alike.
TEST(MonitorHook, WithoutMonitorNothingIsBuiltAndNoThreadStarts) {
  ScopedPrefix prefix("idle");
  RecordingHook hook(prefix);
  ASSERT_TRUE(hook.Active());
  MonitorChannel channel;
  channel.Open(prefix);
  // Watchers without a monitor count for nothing.
  RegisterSilentMonitors(channel, 0, AllCategories());
  // Counted after the hook exists, so only threads started by the calls would change it.
  const int threads = ThreadCount();
  CallAll(hook);
  EXPECT_TRUE(hook.built.empty());
  EXPECT_EQ(threads, ThreadCount());

  TMySQLMonitorHook sending(prefix);
  CallAll(sending);
  EXPECT_EQ(threads, ThreadCount());
}

// For each category in turn, one silent monitor watching only that category lets exactly that
// category's operations reach WriteTrace, in order. After SetActive(false) nothing is built,
// though the watcher is still registered.
TEST(MonitorHook, OnlyCategoriesWithWatchersAreBuilt) {
  for (int wanted = 0; wanted < kTraceCategoryCount; ++wanted) {
    ScopedPrefix prefix("filter");
    RecordingHook hook(prefix);
    MonitorChannel channel;
    channel.Open(prefix);
    RegisterSilentMonitors(channel, 1, TraceCategorySet().set(static_cast<std::size_t>(wanted)));
    CallAll(hook);
    std::vector<std::pair<TTraceCategory, std::string>> expected;
    for (const Operation& op : Operations())
      if (op.category == wanted) expected.emplace_back(op.category, op.text);
    EXPECT_EQ(expected, hook.built) << TraceCategoryName(wanted);

    hook.built.clear();
    hook.SetActive(false);
    CallAll(hook);
    EXPECT_TRUE(hook.built.empty()) << "inactive, " << TraceCategoryName(wanted);
  }
}

// The first sent trace starts one writer thread and later traces reuse it. SetActive(false) has
// ended that thread by the time it returns, and an inactive hook starts none.
TEST(MonitorHook, WriterThreadRunsWhileNeededAndStopsWhenDeactivated) {
  ScopedPrefix prefix("thread");
  TMySQLMonitorHook hook(prefix);
  ReaderThread reader(prefix);
  const int threads = ThreadCount();
  hook.TraceConnect("shop");
  ASSERT_TRUE(reader.WaitForChunks(1));
  EXPECT_EQ(threads + 1, ThreadCount());
  hook.TraceCommit("shop");
  ASSERT_TRUE(reader.WaitForChunks(2));
  EXPECT_EQ(threads + 1, ThreadCount()) << "one writer thread for all traces";
  hook.SetActive(false);
  EXPECT_EQ(threads, ThreadCount());
  hook.TraceRollback("shop");
  EXPECT_EQ(threads, ThreadCount());
}

// Three monitors are registered but none reads, so the writer cannot hand the chunk over at once.
// The loop polls every 5 ms, recording each change of MonitorCount and its time, until WriteEvent
// shows the chunk was placed. With ReaderCount 0 the count must drop 3, 2, 1, at least 900 ms
// apart, and stop at 1.
TEST(MonitorHook, SilentMonitorsLoseOneShareEachSecondAndTheWriterGoesOn) {
  ScopedPrefix prefix("silent");
  SetApplicationTitle(kTitle);
  MonitorChannel channel;
  channel.Open(prefix);
  RegisterSilentMonitors(channel, 3, AllCategories());
  TMySQLMonitorHook hook(prefix);

  hook.TraceConnect("shop");
  std::vector<std::pair<std::int32_t, Clock::time_point>> seen = {{3, Clock::now()}};
  const auto deadline = Clock::now() + 10s;
  bool handedOver = false;
  while (!handedOver && Clock::now() < deadline) {
    handedOver = channel.WriteEvent().Wait(5) == 0;
    const std::int32_t monitors = channel.Counter(kMonitorCountOffset).load();
    if (monitors != seen.back().first) seen.emplace_back(monitors, Clock::now());
  }
  // Checked again after the loop, because the loop also ends at the deadline; a set event stays
  // set for this second wait.
  ASSERT_EQ(0, channel.WriteEvent().Wait(0)) << "the chunk was never handed over";
  // With no reader ready the writer lowers MonitorCount once per second
  // until ReaderCount equals MonitorCount - 1, then hands the chunk over.
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ(2, seen[1].first);
  EXPECT_EQ(1, seen[2].first);
  EXPECT_EQ(1, channel.Counter(kMonitorCountOffset).load());
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].second - seen[i - 1].second, 900ms) << i;
  // The placed chunk is the framed connect text, written after the two silent monitors were
  // dropped.
  EXPECT_EQ(Framed("shop: [Connect]"), channel.TakeChunk().text);
}

// A 100-byte SharedMemory takes a name the hook needs, so construction fails: the hook is neither
// active nor initialized, reports no monitors, builds nothing and starts no thread. For the mutex
// and event cases a real block with MonitorCount 1 exists, so the failure, not an idle channel, is
// what keeps the hook silent.
TEST(MonitorHook, ObjectsThatCannotBeCreatedLeaveTheHookInactive) {
  for (const char* object : {"SharedMem", "Mutex", "ReadEvent"}) {
    ScopedPrefix prefix("broken");
    platform::SharedMemory squatter;
    bool existed = false;
    ASSERT_EQ(0, squatter.CreateOrOpen(MonitorChannel::ObjectName(prefix, object), 100, existed));
    if (std::string(object) != "SharedMem") {
      // A live channel whose other objects are fine.
      platform::SharedMemory block;
      ASSERT_EQ(0, block.CreateOrOpen(MonitorChannel::ObjectName(prefix, "SharedMem"), kMonitorBlockSize, existed));
      // kMonitorCountOffset is a byte offset; dividing by 4 turns it into an index into the int32
      // array.
      std::atomic_ref<std::int32_t>(static_cast<std::int32_t*>(block.Data())[kMonitorCountOffset / 4]).store(1);
    }
    const int threads = ThreadCount();
    RecordingHook hook(prefix);
    EXPECT_FALSE(hook.Active()) << object;
    EXPECT_FALSE(hook.Initialized()) << object;
    EXPECT_EQ(0, hook.MonitorCount()) << object;
    CallAll(hook);
    EXPECT_TRUE(hook.built.empty()) << object;
    EXPECT_EQ(threads, ThreadCount()) << object;
  }
}

// A child process locks the channel mutex and is killed while holding it. A hook in this process
// must still get a chunk through to a reader, so the lock has to be recoverable after its owner
// dies.
TEST(MonitorHook, WriterOfAKilledProcessDoesNotBlockTheNext) {
  ScopedPrefix prefix("killed");
  int ready[2];
  ASSERT_EQ(0, ::pipe(ready));
  // The pipe byte proves the child holds the lock before it is killed; without it the kill could
  // come first and the test would show nothing.
  const pid_t holder = Spawn([&] {
    MonitorChannel channel;
    channel.Open(prefix);
    if (channel.Mutex().Lock() != 0) return 1;
    char byte = 'x';
    if (::write(ready[1], &byte, 1) != 1) return 2;
    ::pause();
    return 0;
  });
  ASSERT_GT(holder, 0);
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(1, ::read(ready[0], &byte, 1)) << "the child never took the mutex";
  ::close(ready[0]);
  ::kill(holder, SIGKILL);
  // The child ended by SIGKILL rather than by returning, and Join must report that as -1.
  EXPECT_EQ(-1, Join(holder));

  SetApplicationTitle(kTitle);
  TMySQLMonitorHook hook(prefix);
  ReaderThread reader(prefix);
  hook.TraceConnect("shop");
  ASSERT_TRUE(reader.WaitForChunks(1));
  EXPECT_EQ(Framed("shop: [Connect]"), reader.Chunks()[0].text);
}

// Eight threads call MonitorHook() at once and must all receive the same pointer, so the hook is
// created only once. It must also have opened its channel under the prefix read from the
// environment at that moment.
TEST(MonitorHook, ProcessHookIsCreatedOnceWithTheConfiguredPrefix) {
  ScopedPrefix prefix("process");
  ::setenv("CORVANTA_MONITOR_PREFIX", prefix.str().c_str(), 1);
  std::vector<TMySQLMonitorHook*> seen(8, nullptr);
  std::vector<std::thread> callers;
  for (auto& slot : seen) callers.emplace_back([&slot] { slot = MonitorHook(); });
  for (auto& caller : callers) caller.join();
  ::unsetenv("CORVANTA_MONITOR_PREFIX");
  ASSERT_NE(nullptr, seen[0]);
  EXPECT_EQ(std::set<TMySQLMonitorHook*>{seen[0]}, std::set<TMySQLMonitorHook*>(seen.begin(), seen.end()));
  EXPECT_TRUE(seen[0]->Initialized());
  MonitorChannel channel;
  channel.Open(prefix);
  EXPECT_TRUE(channel.Existed()) << "the hook did not use the prefix";
  // MonitorCount() reads the live shared counter, so a later store shows through. The count is put
  // back to 0 afterwards so the process-wide hook sees no monitor.
  channel.Counter(kMonitorCountOffset).store(5);
  EXPECT_EQ(5, MonitorHook()->MonitorCount());
  channel.Counter(kMonitorCountOffset).store(0);
}

}  // namespace
}  // namespace corvanta
