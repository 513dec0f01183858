/*
 * Tests the monitor side of the channel: ParseTraceCategories, which turns a comma list into a
 * category set; TraceAssembler, which joins chunks into whole traces; and MonitorReader's
 * registration and reading. Attach raises MonitorCount and the chosen watcher counters, ReadChunk
 * waits for a chunk while the reader is counted ready, and Detach must give back exactly what
 * Attach took. Several tests pair a real TMySQLMonitorHook with readers to check that every reader
 * receives every trace, and that a dropped or dead reader does not cost a live one anything.
 */
#include "monitor/monitor_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/application_title.h"
#include "monitor/monitor_hook.h"
#include "tests/monitor/monitor_test_support.h"

namespace corvanta {
namespace {

using namespace monitor_test;

// Names ignore case and may repeat, and "all" sets every bit; an empty text, an empty item or an
// unknown name fails. Reading right to left, the bits are prepare, execute, fetch, connect and
// transaction.
TEST(ParseTraceCategories, NamesListsAndErrors) {
  const struct {
    const char* text;
    bool ok;
    const char* bits;  // bit 0 (prepare) is the rightmost
  } cases[] = {
      {"all", true, "11111"},
      {"prepare", true, "00001"},
      {"Fetch,CONNECT", true, "01100"},
      {"transaction,execute,transaction", true, "10010"},
      {"prepare,execute,fetch,connect,transaction", true, "11111"},
      {"", false, ""},
      {"fetch,", false, ""},
      {"fetch,,connect", false, ""},
      {"fetches", false, ""},
  };
  for (const auto& c : cases) {
    TraceCategorySet categories;
    EXPECT_EQ(c.ok, ParseTraceCategories(c.text, categories)) << c.text;
    // The set's contents are checked only when parsing succeeded.
    if (c.ok) {
      EXPECT_EQ(c.bits, categories.to_string()) << c.text;
    }
  }
}

// Fills the text with one letter, so a joined text shows which chunk each part came from.
TraceChunk Chunk(std::int32_t type, double stamp, std::size_t length, char fill) {
  return TraceChunk{type, stamp, std::string(length, fill)};
}

// A chunk whose text is exactly kTextChunkSize long is continued by the next chunk of the same
// type and stamp, and a shorter chunk ends the trace. For example, full, full and 996 give one
// 5000-byte trace after the third chunk. A full chunk followed by another type or stamp completes
// alone, so Add returns two traces at once. Full chunks left at the end come out only through
// Flush.
TEST(TraceAssembler, JoinsFullChunksOfOneTrace) {
  const std::size_t full = kTextChunkSize;
  const struct {
    const char* name;
    std::vector<TraceChunk> chunks;
    std::vector<std::size_t> completeAfter;  // traces complete after each chunk
    std::vector<std::size_t> lengths;        // of all traces, the flushed one last
  } cases[] = {
      {"short trace", {Chunk(3, 1.5, 10, 'a')}, {1}, {10}},
      {"three chunks", {Chunk(1, 2.0, full, 'a'), Chunk(1, 2.0, full, 'b'), Chunk(1, 2.0, 996, 'c')}, {0, 0, 1},
       {5000}},
      {"exactly one full chunk, then another trace",
       {Chunk(1, 2.0, full, 'a'), Chunk(1, 2.5, 7, 'b')},
       {0, 2},
       {full, 7}},
      {"other type ends the trace", {Chunk(1, 2.0, full, 'a'), Chunk(2, 2.0, 5, 'b')}, {0, 2}, {full, 5}},
      {"two full chunks left pending", {Chunk(0, 3.0, full, 'a'), Chunk(0, 3.0, full, 'b')}, {0, 0}, {2 * full}},
      {"short chunks never join", {Chunk(4, 1.0, 5, 'a'), Chunk(4, 1.0, 5, 'b')}, {1, 1}, {5, 5}},
  };
  for (const auto& c : cases) {
    TraceAssembler assembler;
    std::vector<TraceChunk> traces;
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      std::vector<TraceChunk> complete;
      assembler.Add(c.chunks[i], complete);
      EXPECT_EQ(c.completeAfter[i], complete.size()) << c.name << ", chunk " << i;
      for (auto& trace : complete) traces.push_back(std::move(trace));
    }
    TraceChunk rest;
    if (assembler.Flush(rest)) traces.push_back(std::move(rest));
    EXPECT_FALSE(assembler.Pending()) << c.name;
    std::vector<std::size_t> lengths;
    for (const auto& trace : traces) lengths.push_back(trace.text.size());
    EXPECT_EQ(c.lengths, lengths) << c.name;
  }
  // A joined trace keeps the first chunk's type and stamp, with the texts concatenated in arrival
  // order.
  TraceAssembler assembler;
  std::vector<TraceChunk> complete;
  assembler.Add(Chunk(1, 2.0, full, 'a'), complete);
  assembler.Add(Chunk(1, 2.0, 3, 'b'), complete);
  ASSERT_EQ(1u, complete.size());
  EXPECT_EQ(std::string(full, 'a') + "bbb", complete[0].text);
  EXPECT_EQ(1, complete[0].traceType);
  EXPECT_EQ(2.0, complete[0].timeStamp);
}

// Another monitor already holds MonitorCount 1 and a fetch watcher, so Attach must add to these
// counters rather than overwrite them, and Detach must restore the exact snapshot.
TEST(MonitorReader, DetachGivesBackExactlyWhatAttachTook) {
  ScopedPrefix prefix("counts");
  MonitorChannel channel;
  channel.Open(prefix);
  // Another monitor is attached and wants fetch traces.
  channel.Counter(kMonitorCountOffset).store(1);
  channel.Counter(kFetchWatchersOffset).store(1);
  const auto snapshot = [&] {
    std::vector<std::int32_t> values;
    for (std::size_t offset = kTransactionWatchersOffset; offset <= kMonitorCountOffset; offset += 4)
      values.push_back(channel.Counter(offset).load());
    return values;
  };
  for (const char* wanted : {"all", "fetch", "prepare,transaction"}) {
    const std::vector<std::int32_t> before = snapshot();
    TraceCategorySet categories;
    ASSERT_TRUE(ParseTraceCategories(wanted, categories));
    MonitorReader reader(prefix);
    reader.Attach(categories);
    EXPECT_EQ(2, channel.Counter(kMonitorCountOffset).load()) << wanted;
    for (int category = 0; category < kTraceCategoryCount; ++category) {
      const std::size_t offset = WatcherOffset(static_cast<TTraceCategory>(category));
      // Turns the byte offset into an index into the snapshot, which starts at
      // kTransactionWatchersOffset and steps by 4 bytes.
      const std::size_t index = (offset - kTransactionWatchersOffset) / 4;
      EXPECT_EQ(before[index] + (categories.test(static_cast<std::size_t>(category)) ? 1 : 0),
                channel.Counter(offset).load())
          << wanted << ", " << TraceCategoryName(category);
    }
    TraceChunk chunk;
    // With no writer the 20 ms read times out and returns false. ReaderCount is left at 1, and
    // Detach must remove that too for the snapshot to match.
    EXPECT_FALSE(reader.ReadChunk(chunk, 20));
    EXPECT_EQ(1, channel.Counter(kReaderCountOffset).load()) << "an idle reader waits counted ready";
    reader.Detach();
    EXPECT_EQ(before, snapshot()) << wanted;
  }

  // Counters a writer already lowered are not taken below 0.
  MonitorReader reader(prefix);
  // After Attach, both counters are zeroed behind the reader's back, as a writer dropping this
  // reader would do.
  reader.Attach(TraceCategorySet().set(tcConnect));
  channel.Counter(kMonitorCountOffset).store(0);
  channel.Counter(kConnectWatchersOffset).store(0);
  reader.Detach();
  EXPECT_EQ(0, channel.Counter(kMonitorCountOffset).load());
  EXPECT_EQ(0, channel.Counter(kConnectWatchersOffset).load());
}

// Fifty fetch traces for rows 0 to 49 must reach both readers in order, with identical text and
// stamp for each row. Each write therefore goes to every ready reader, not just to the first one
// that takes it, and MonitorCount stays at 2 because neither reader was dropped.
TEST(MonitorReader, TwoReadersBothReceiveEveryTrace) {
  ScopedPrefix prefix("two");
  TMySQLMonitorHook hook(prefix);
  ReaderThread first(prefix);
  ReaderThread second(prefix);
  for (int row = 0; row < 50; ++row) hook.TraceFetch("SELECT * FROM t", "", row);
  ASSERT_TRUE(first.WaitForChunks(50));
  ASSERT_TRUE(second.WaitForChunks(50));
  const std::vector<TraceChunk> a = first.Chunks();
  const std::vector<TraceChunk> b = second.Chunks();
  for (std::size_t row = 0; row < 50; ++row) {
    EXPECT_NE(std::string::npos, a[row].text.find("Row # " + std::to_string(row) + "\r\n")) << row;
    EXPECT_EQ(a[row].text, b[row].text) << row;
    EXPECT_EQ(a[row].timeStamp, b[row].timeStamp) << row;
  }
  EXPECT_EQ(2, hook.MonitorCount());
}

// The reader attaches but does not read, so the writer drops it and MonitorCount falls to 0. Later
// ReadChunk calls must notice the loss and register again exactly once. After that a new trace
// reaches the reader, and the count stays at 1.
TEST(MonitorReader, ReaderWhoseShareWasTakenRegistersAgain) {
  ScopedPrefix prefix("share");
  TMySQLMonitorHook hook(prefix);
  MonitorReader reader(prefix);
  reader.Attach(AllCategories());
  // The reader is busy elsewhere for longer than a writer waits.
  hook.TraceConnect("lost");
  ASSERT_TRUE(WaitUntil([&] { return hook.MonitorCount() == 0; })) << "the writer did not count the reader gone";
  // Back at work, the reader notices and puts its share back.
  TraceChunk chunk;
  ASSERT_TRUE(WaitUntil([&] {
    reader.ReadChunk(chunk, 20);
    return hook.MonitorCount() == 1;
  }));
  EXPECT_EQ(1, reader.Reregistrations());
  hook.TraceConnect("found");
  bool received = false;
  ASSERT_TRUE(WaitUntil([&] {
    received = reader.ReadChunk(chunk, 20);
    return received;
  }));
  EXPECT_NE(std::string::npos, chunk.text.find("found: [Connect]")) << chunk.text;
  EXPECT_EQ(1, hook.MonitorCount());
  EXPECT_EQ(1, reader.Reregistrations());
}

TEST(MonitorReader, DeadReaderCostsTheLiveOneNothing) {
  ScopedPrefix prefix("dead");
  // A monitor process that attached, got ready and died without a word.
  const pid_t dead = Spawn([&] {
    MonitorReader reader(prefix);
    reader.Attach(AllCategories());
    TraceChunk chunk;
    // One read leaves the child's reader counted ready as well as attached.
    reader.ReadChunk(chunk, 20);
    ::_exit(0);
    return 0;
  });
  ASSERT_EQ(0, Join(dead));
  MonitorChannel channel;
  channel.Open(prefix);
  // The dead child's registration stays in the shared block after it exits.
  ASSERT_EQ(1, channel.Counter(kMonitorCountOffset).load());

  TMySQLMonitorHook hook(prefix);
  ReaderThread live(prefix);
  for (int i = 0; i < 4; ++i) hook.TraceCommit("db" + std::to_string(i));
  ASSERT_TRUE(live.WaitForChunks(4));
  const std::vector<TraceChunk> chunks = live.Chunks();
  for (int i = 0; i < 4; ++i)
    EXPECT_NE(std::string::npos, chunks[i].text.find("db" + std::to_string(i) + ": [Commit")) << i;
  EXPECT_EQ(1, hook.MonitorCount()) << "the dead reader's share stays or the live one's was lost";
}

}  // namespace
}  // namespace corvanta
