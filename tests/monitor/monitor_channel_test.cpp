/*
 * Tests MonitorChannel, the named shared block, mutex and events that trace chunks pass through,
 * together with the free helpers that lay out and read that block. Each test takes a ScopedPrefix
 * so its named objects stay apart from other tests', and opens the channel with Open before it
 * touches counters, events or chunks. Some tests open a second channel or a raw SharedMemory under
 * the same name, to see the bytes the first one wrote at fixed offsets. ChunkFromBlock is tested
 * on plain buffers, with no channel, to show how it clamps a length read from a block another
 * process filled.
 */
#include "monitor/monitor_channel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/named_objects.h"
#include "tests/monitor/monitor_test_support.h"

namespace corvanta {
namespace {

using monitor_test::ScopedPrefix;

// Copies the value out with memcpy, so the offset need not suit int32_t alignment and the bytes
// are read as stored, without going through the channel's Counter accessor.
std::int32_t RawInt(const platform::SharedMemory& block, std::size_t offset) {
  std::int32_t value = 0;
  std::memcpy(&value, static_cast<const char*>(block.Data()) + offset, sizeof value);
  return value;
}

// A fresh channel reports Existed() false and has only the write-finished event set. A second Open
// under the same prefix must see the first opener's counters and events unchanged, and writes
// through either channel show in both.
TEST(MonitorChannel, NewChannelStartsIdleAndASecondOpenerSharesIt) {
  ScopedPrefix prefix("fresh");
  MonitorChannel first;
  first.Open(prefix);
  EXPECT_FALSE(first.Existed());
  // Steps by 4 because the counters are consecutive 32-bit ints from this offset through
  // kMonitorCountOffset.
  for (std::size_t offset = kTransactionWatchersOffset; offset <= kMonitorCountOffset; offset += 4)
    EXPECT_EQ(0, first.Counter(offset).load()) << "offset " << offset;

  // Holding each event by reference lets one loop probe all four; Wait(0) returns 0 for a set
  // event and ETIMEDOUT otherwise, without blocking.
  const struct {
    const char* name;
    platform::NamedEvent& event;
    bool set;
  } events[] = {
      {"write", first.WriteEvent(), false},
      {"write-finished", first.WriteFinishedEvent(), true},
      {"read", first.ReadEvent(), false},
      {"read-finished", first.ReadFinishedEvent(), false},
  };
  for (const auto& e : events) EXPECT_EQ(e.set ? 0 : ETIMEDOUT, e.event.Wait(0)) << e.name;

  // State left by the first opener, so the second Open can be seen neither recreating nor
  // resetting it.
  first.Counter(kMonitorCountOffset).store(2);
  first.Counter(kFetchWatchersOffset).store(1);
  first.ReadEvent().Set();
  MonitorChannel second;
  second.Open(prefix);
  EXPECT_TRUE(second.Existed());
  EXPECT_EQ(2, second.Counter(kMonitorCountOffset).load());
  EXPECT_EQ(1, second.Counter(kFetchWatchersOffset).load());
  EXPECT_EQ(0, second.ReadEvent().Wait(0)) << "opening must not reset an event";
  // Raised through the second channel and read through the first, which proves both map the same
  // memory.
  second.Counter(kReaderCountOffset).fetch_add(1);
  EXPECT_EQ(1, first.Counter(kReaderCountOffset).load());
}

// Reopening clears MonitorCount and ReaderCount only when they are negative; positive values stay,
// and other counters such as the connect watchers keep even a negative value.
TEST(MonitorChannel, OpeningClearsOnlyNegativeMonitorAndReaderCounts) {
  const struct {
    std::size_t offset;
    std::int32_t stored;
    std::int32_t afterOpen;
  } cases[] = {
      {kMonitorCountOffset, -3, 0},       {kReaderCountOffset, -1, 0},     {kMonitorCountOffset, 4, 4},
      {kReaderCountOffset, 2, 2},         {kConnectWatchersOffset, -2, -2},
  };
  // A fresh prefix per case makes the first Open create the block, so only the second one runs the
  // reopening path under test.
  for (const auto& c : cases) {
    ScopedPrefix prefix("negative");
    MonitorChannel first;
    first.Open(prefix);
    first.Counter(c.offset).store(c.stored);
    MonitorChannel second;
    second.Open(prefix);
    EXPECT_EQ(c.afterOpen, second.Counter(c.offset).load()) << "offset " << c.offset << " holding " << c.stored;
  }
}

// A 100-byte SharedMemory takes one object's name first, so Open cannot have that object. Open
// must throw EMySQLError with EINVAL in its text and leave IsOpen() false.
TEST(MonitorChannel, ObjectThatCannotBeHadRaisesAndLeavesTheChannelClosed) {
  for (const char* object : {"SharedMem", "Mutex", "WriteEvent", "ReadFinishedEvent"}) {
    ScopedPrefix prefix("taken");
    platform::SharedMemory squatter;
    bool existed = false;
    ASSERT_EQ(0, squatter.CreateOrOpen(MonitorChannel::ObjectName(prefix, object), 100, existed));
    MonitorChannel channel;
    try {
      channel.Open(prefix);
      ADD_FAILURE() << object << ": no error";
    } catch (const EMySQLError& error) {
      EXPECT_EQ("Cannot create shared resource. (Windows error " + std::to_string(EINVAL) + ")", error.Message())
          << object;
    }
    EXPECT_FALSE(channel.IsOpen()) << object;
  }
}

// One chunk written with PutChunk is read back through a raw mapping of the same name. The checks
// pin the layout: text from byte 0, zero bytes at 2002 and 2003, the double stamp at 2004, watcher
// counters from 2012 in steps of 4, ChunkLength at 2032, TraceType at 2036, ReaderCount at 2040
// and MonitorCount at 2044.
TEST(MonitorChannel, ChunkFieldsSitAtTheirOffsets) {
  ScopedPrefix prefix("layout");
  MonitorChannel channel;
  channel.Open(prefix);
  const std::string text = "\r\n[Application: X]\r\nshop: [Connect]";
  channel.PutChunk(tcConnect, 45000.25, text);

  platform::SharedMemory raw;
  bool existed = false;
  ASSERT_EQ(0, raw.CreateOrOpen(MonitorChannel::ObjectName(prefix, "SharedMem"), kMonitorBlockSize, existed));
  // The raw mapping must attach to the channel's block and not create a new one, or every byte
  // check below would read zeros.
  ASSERT_TRUE(existed);
  const char* block = static_cast<const char*>(raw.Data());
  EXPECT_EQ(text, std::string(block, text.size()));
  EXPECT_EQ(0, block[2002]);
  EXPECT_EQ(0, block[2003]);
  double stamp = 0;
  std::memcpy(&stamp, block + 2004, sizeof stamp);
  EXPECT_EQ(45000.25, stamp);
  EXPECT_EQ(static_cast<std::int32_t>(text.size()), RawInt(raw, 2032));
  // tcConnect is stored in TraceType as the int 3.
  EXPECT_EQ(3, RawInt(raw, 2036));

  const struct {
    TTraceCategory category;
    std::size_t offset;
    const char* name;
  } watchers[] = {
      {tcTransaction, 2012, "Transaction"}, {tcConnect, 2016, "Connect"}, {tcFetch, 2020, "Fetch"},
      {tcExecute, 2024, "Execute"},         {tcPrepare, 2028, "Prepare"},
  };
  for (const auto& w : watchers) {
    EXPECT_EQ(w.offset, WatcherOffset(w.category));
    EXPECT_EQ(w.name, TraceCategoryName(w.category));
  }
  // Numbers outside the five categories give an empty name and no failure.
  EXPECT_EQ("", TraceCategoryName(5));
  EXPECT_EQ("", TraceCategoryName(-1));
  // Counters set through the channel must land at the raw offsets, so Counter maps each offset
  // onto the same block bytes.
  channel.Counter(kReaderCountOffset).store(7);
  channel.Counter(kMonitorCountOffset).store(9);
  EXPECT_EQ(7, RawInt(raw, 2040));
  EXPECT_EQ(9, RawInt(raw, 2044));

  // TakeChunk reads the same block back, so type, stamp and text must survive the round trip
  // unchanged.
  const TraceChunk back = channel.TakeChunk();
  EXPECT_EQ(3, back.traceType);
  EXPECT_EQ(45000.25, back.timeStamp);
  EXPECT_EQ(text, back.text);
}

// The text length is ChunkLength clamped to 0..2002. With 2003 or INT32_MAX the text stops at 2002
// bytes, and with -1 or INT32_MIN it is empty. A view of 2000 or 0 bytes does not reach the header
// fields, so the text is empty and the type and stamp read as 0 even with ChunkLength 17.
TEST(MonitorChannel, ChunkFromBlockStaysInsideWhatTheBlockHolds) {
  // A block written by some other process: the text area full of 'x', type
  // 4, time stamp 2.5, and ChunkLength as the case says.
  std::vector<unsigned char> block(kMonitorBlockSize, 'x');
  const std::int32_t type = 4;
  const double stamp = 2.5;
  std::memcpy(block.data() + kTraceTypeOffset, &type, sizeof type);
  std::memcpy(block.data() + kTimeStampOffset, &stamp, sizeof stamp);
  const struct {
    std::int32_t chunkLength;
    std::size_t viewSize;
    std::size_t textLength;
    bool headerPresent;
  } cases[] = {
      {17, kMonitorBlockSize, 17, true},
      {2002, kMonitorBlockSize, 2002, true},
      {2003, kMonitorBlockSize, 2002, true},
      {INT32_MAX, kMonitorBlockSize, 2002, true},
      {-1, kMonitorBlockSize, 0, true},
      {INT32_MIN, kMonitorBlockSize, 0, true},
      {17, 2000, 0, false},  // ChunkLength lies past the view: reads as 0
      {17, 0, 0, false},
  };
  // One buffer serves every case; only ChunkLength is rewritten, so the type and stamp set above
  // apply throughout.
  for (const auto& c : cases) {
    std::memcpy(block.data() + kChunkLengthOffset, &c.chunkLength, sizeof c.chunkLength);
    const TraceChunk chunk = ChunkFromBlock(block.data(), block.data() + c.viewSize);
    EXPECT_EQ(std::string(c.textLength, 'x'), chunk.text) << c.chunkLength << ", view " << c.viewSize;
    EXPECT_EQ(c.headerPresent ? type : 0, chunk.traceType) << c.chunkLength << ", view " << c.viewSize;
    EXPECT_EQ(c.headerPresent ? stamp : 0.0, chunk.timeStamp) << c.chunkLength << ", view " << c.viewSize;
  }
}

// The counter is lowered only when it is above zero, and the call returns the new value, or -1
// when nothing changed. For example, 1 becomes 0 and returns 0, while 0 and -4 stay as they are
// and return -1.
TEST(MonitorChannel, DecrementIfPositiveStopsAtZero) {
  const struct {
    std::int32_t before;
    std::int32_t answer;
    std::int32_t after;
  } cases[] = {{2, 1, 1}, {1, 0, 0}, {0, -1, 0}, {-4, -1, -4}};
  for (const auto& c : cases) {
    std::int32_t counter = c.before;
    // atomic_ref over a plain local lets the helper run without a shared block.
    EXPECT_EQ(c.answer, DecrementIfPositive(std::atomic_ref<std::int32_t>(counter))) << c.before;
    EXPECT_EQ(c.after, counter) << c.before;
  }
}

// The prefix is the explicitly set one first, then a non-empty environment variable, then the
// built-in default; an empty variable counts as unset.
TEST(MonitorObjectPrefix, DefaultThenEnvironmentThenExplicit) {
  ::unsetenv("CORVANTA_MONITOR_PREFIX");
  EXPECT_EQ("MySQL.SQL.MONITOR.", MonitorObjectPrefix());
  // ObjectName appends the object's name directly to the prefix.
  EXPECT_EQ("MySQL.SQL.MONITOR.SharedMem", MonitorChannel::ObjectName(MonitorObjectPrefix(), "SharedMem"));
  ::setenv("CORVANTA_MONITOR_PREFIX", "", 1);
  EXPECT_EQ("MySQL.SQL.MONITOR.", MonitorObjectPrefix());
  ::setenv("CORVANTA_MONITOR_PREFIX", "from-environment.", 1);
  EXPECT_EQ("from-environment.", MonitorObjectPrefix());
  // The explicit prefix wins even though the environment variable is still set.
  SetMonitorObjectPrefix("explicit.");
  EXPECT_EQ("explicit.", MonitorObjectPrefix());
  ::unsetenv("CORVANTA_MONITOR_PREFIX");
}

}  // namespace
}  // namespace corvanta
