// The channel between processes that trace their SQL work (the hook, the
// writers) and the SQL monitors that watch it (the readers): one block of
// shared memory, one mutex and four manual-reset events, found by name.
//
// Names are the object prefix followed by a fixed part:
//
//   <prefix>SharedMem            the 2048-byte block below
//   <prefix>Mutex                serialises the writers of all processes
//   <prefix>WriteEvent           set while a chunk is ready to be read
//   <prefix>WriteFinishedEvent   set while no chunk is being handed over
//   <prefix>ReadEvent            set when every monitor is ready to read
//   <prefix>ReadFinishedEvent    set when every monitor has read the chunk
//
// The prefix is "MySQL.SQL.MONITOR." unless the process says otherwise
// (SetMonitorObjectPrefix, or the environment variable
// CORVANTA_MONITOR_PREFIX); tests and the viewer's --prefix use that to keep
// to a channel of their own.
//
// Layout of the block. Integers are 32-bit, signed, little-endian; the
// counters are changed by several processes at once and are therefore only
// touched through atomic operations (Counter()).
//
//   offset  size  field                meaning
//   ------  ----  -------------------  -----------------------------------------
//      0    2002  TextChunk            one chunk of trace text, not terminated
//   2002       2  (reserved)           never written
//   2004       8  TimeStamp            IEEE double: local time at which the trace
//                                      was queued, in days since 1899-12-30 with
//                                      the time of day as the fraction
//   2012       4  TransactionWatchers  > 0: a monitor wants transaction traces
//   2016       4  ConnectWatchers      > 0: ... connect and disconnect traces
//   2020       4  FetchWatchers        > 0: ... fetch traces
//   2024       4  ExecuteWatchers      > 0: ... execute traces
//   2028       4  PrepareWatchers      > 0: ... prepare traces
//   2032       4  ChunkLength          valid bytes in TextChunk, 1 .. 2002
//   2036       4  TraceType            category of the chunk (TTraceCategory)
//   2040       4  ReaderCount          monitors still reading the current chunk
//   2044       4  MonitorCount         attached monitors
//
// TextChunk, TimeStamp, ChunkLength and TraceType are written only by a
// writer that holds the mutex, before it sets the write event; readers copy
// them only while the write event is set. The watcher counters and
// MonitorCount are raised by monitors when they attach and lowered when they
// leave; writers lower MonitorCount and ReaderCount for monitors that stop
// answering.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/exceptions.h"
#include "platform/named_objects.h"

namespace corvanta {

static_assert(std::endian::native == std::endian::little, "the shared block holds little-endian integers");

inline constexpr std::size_t kMonitorBlockSize = 2048;
inline constexpr std::size_t kTextChunkOffset = 0;
inline constexpr std::size_t kTextChunkSize = 2002;
inline constexpr std::size_t kTimeStampOffset = 2004;
inline constexpr std::size_t kTransactionWatchersOffset = 2012;
inline constexpr std::size_t kConnectWatchersOffset = 2016;
inline constexpr std::size_t kFetchWatchersOffset = 2020;
inline constexpr std::size_t kExecuteWatchersOffset = 2024;
inline constexpr std::size_t kPrepareWatchersOffset = 2028;
inline constexpr std::size_t kChunkLengthOffset = 2032;
inline constexpr std::size_t kTraceTypeOffset = 2036;
inline constexpr std::size_t kReaderCountOffset = 2040;
inline constexpr std::size_t kMonitorCountOffset = 2044;

inline constexpr const char* kDefaultMonitorObjectPrefix = "MySQL.SQL.MONITOR.";

// The trace categories, as TraceType carries them.
enum TTraceCategory : std::uint8_t { tcPrepare, tcExecute, tcFetch, tcConnect, tcTransaction };
inline constexpr int kTraceCategoryCount = 5;

// Offset of the watcher counter of a category.
constexpr std::size_t WatcherOffset(TTraceCategory category) {
  return kPrepareWatchersOffset - 4 * static_cast<std::size_t>(category);
}

// "Prepare", "Execute", "Fetch", "Connect", "Transaction"; empty for a value
// outside the categories.
std::string_view TraceCategoryName(std::int32_t traceType);

// The prefix of the object names: the one set by SetMonitorObjectPrefix,
// else CORVANTA_MONITOR_PREFIX when it is set and not empty, else
// kDefaultMonitorObjectPrefix. Any thread may call these; set the prefix
// before the objects are opened.
std::string MonitorObjectPrefix();
void SetMonitorObjectPrefix(std::string prefix);

// A shared object could not be created, opened or mapped:
// "Cannot create shared resource. (Windows error %d)" with the errno value.
class EMySQLError : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// One chunk as it stands in the block.
struct TraceChunk {
  std::int32_t traceType = 0;
  double timeStamp = 0;
  std::string text;
};

// Reads the chunk out of a block laid out as above, given as the bytes
// [block, end): TraceType, TimeStamp, ChunkLength and that many bytes of
// TextChunk. Whatever the block holds, the answer stays inside the view: a
// ChunkLength outside 0 .. 2002 is clamped to that range and to the text
// bytes present, and a field that lies past `end` reads as 0. Pure; any
// thread may call it.
TraceChunk ChunkFromBlock(const unsigned char* block, const unsigned char* end);

// Lowers an atomic counter by one unless it is 0 or below. Answers the new
// value, or -1 when nothing was lowered.
std::int32_t DecrementIfPositive(std::atomic_ref<std::int32_t> counter);

// A process's handles to the channel's objects. Writers and readers open it
// the same way, so whichever process comes first creates the objects.
// Not copyable; closing unmaps and closes but leaves the names (Unlink
// removes them). Counter() and the chunk accessors need an open channel.
class MonitorChannel {
 public:
  MonitorChannel() = default;
  ~MonitorChannel() = default;
  MonitorChannel(const MonitorChannel&) = delete;
  MonitorChannel& operator=(const MonitorChannel&) = delete;

  // Creates the objects named with `prefix`, or opens them when the block
  // exists already. A new block starts with every counter at 0 (it is
  // created zero-filled; nothing clears it afterwards, so that a monitor
  // that attached in between keeps its registration); an existing one keeps
  // its counters, except that a negative MonitorCount or ReaderCount is set
  // to 0. New events start as: write not set, write-finished set, read not
  // set, read-finished not set.
  // Throws EMySQLError when an object cannot be had; the channel is then
  // closed.
  void Open(const std::string& prefix);
  void Close();
  bool IsOpen() const { return block_ != nullptr; }
  // True when Open found the block existing.
  bool Existed() const { return existed_; }

  // Removes the six names of the channel with `prefix`.
  static void Unlink(const std::string& prefix);
  static std::string ObjectName(const std::string& prefix, std::string_view object) {
    return prefix + std::string(object);
  }

  std::atomic_ref<std::int32_t> Counter(std::size_t offset) const {
    return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(block_ + offset));
  }

  // Writer's side: fills TraceType, TimeStamp, ChunkLength and TextChunk
  // (chunk at most kTextChunkSize bytes).
  void PutChunk(std::int32_t traceType, double timeStamp, std::string_view chunk);
  // Reader's side: copies them out; a ChunkLength outside 0 .. 2002 is
  // clamped to that range.
  TraceChunk TakeChunk() const;

  platform::NamedMutex& Mutex() { return mutex_; }
  platform::NamedEvent& WriteEvent() { return writeEvent_; }
  platform::NamedEvent& WriteFinishedEvent() { return writeFinishedEvent_; }
  platform::NamedEvent& ReadEvent() { return readEvent_; }
  platform::NamedEvent& ReadFinishedEvent() { return readFinishedEvent_; }

 private:
  platform::SharedMemory memory_;
  platform::NamedMutex mutex_;
  platform::NamedEvent writeEvent_;
  platform::NamedEvent writeFinishedEvent_;
  platform::NamedEvent readEvent_;
  platform::NamedEvent readFinishedEvent_;
  unsigned char* block_ = nullptr;
  bool existed_ = false;
};

}  // namespace corvanta
