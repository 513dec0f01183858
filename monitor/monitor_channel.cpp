/*
 * Resolves the prefix of the channel's object names, opens or creates the six named objects of a
 * MonitorChannel, and moves trace chunks in and out of the shared block. Open must precede any
 * block access: it maps the block, sets block_, and repairs negative counters. Open starts with
 * Close, so reopening releases the previous objects first. The prefix state below is process-wide
 * and guarded by prefixLock, while counters in the block change only through atomic
 * compare-exchange loops.
 */
#include "monitor/monitor_channel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "framework/format.h"

namespace corvanta {

namespace {

// Guards explicitPrefix and prefixSet; once set, the explicit prefix wins over the environment for
// every later call.
std::mutex prefixLock;
std::string explicitPrefix;
bool prefixSet = false;

[[noreturn]] void RaiseSharedResourceError(int error) {
  throw EMySQLError(Format("Cannot create shared resource. (Windows error %d)", {error}));
}

// Platform calls answer 0 on success; any other value becomes EMySQLError with the code in its
// text.
void Check(int error) {
  if (error != 0) RaiseSharedResourceError(error);
}

// Retries while the counter stays negative; compare_exchange_weak reloads value on failure, so a
// concurrent change to 0 or above ends the loop without writing.
void ClearIfNegative(std::atomic_ref<std::int32_t> counter) {
  std::int32_t value = counter.load();
  while (value < 0 && !counter.compare_exchange_weak(value, 0)) {
  }
}

}  // namespace

std::string_view TraceCategoryName(std::int32_t traceType) {
  static constexpr std::string_view kNames[kTraceCategoryCount] = {"Prepare", "Execute", "Fetch", "Connect",
                                                                   "Transaction"};
  // traceType comes from the shared block, so values outside 0..4 are possible and answer an empty
  // view.
  if (traceType < 0 || traceType >= kTraceCategoryCount) return {};
  return kNames[traceType];
}

std::string MonitorObjectPrefix() {
  {
    std::lock_guard<std::mutex> guard(prefixLock);
    // The lock is released before reading the environment, which is consulted again on each call
    // until a prefix is set.
    if (prefixSet) return explicitPrefix;
  }
  const char* fromEnvironment = std::getenv("CORVANTA_MONITOR_PREFIX");
  if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
  return kDefaultMonitorObjectPrefix;
}

void SetMonitorObjectPrefix(std::string prefix) {
  std::lock_guard<std::mutex> guard(prefixLock);
  explicitPrefix = std::move(prefix);
  prefixSet = true;
}

std::int32_t DecrementIfPositive(std::atomic_ref<std::int32_t> counter) {
  std::int32_t value = counter.load();
  // A failed compare_exchange_weak refreshes value, so the loop ends once another process has
  // brought the counter to 0. A counter of 1 becomes 0 and 0 is answered; a counter of 0 answers
  // -1 and stays unchanged.
  while (value > 0) {
    if (counter.compare_exchange_weak(value, value - 1)) return value - 1;
  }
  return -1;
}

void MonitorChannel::Open(const std::string& prefix) {
  // On a failure partway, the catch closes whatever was opened and rethrows.
  Close();
  try {
    // The block first: whether it existed tells a newcomer from a process
    // that joins a running channel. The other objects are created with
    // their initial states or opened as they are; both sides ask for the
    // same initial states, so it does not matter who creates them.
    bool existed = false;
    Check(memory_.CreateOrOpen(ObjectName(prefix, "SharedMem"), kMonitorBlockSize, existed));
    bool objectExisted = false;
    Check(mutex_.CreateOrOpen(ObjectName(prefix, "Mutex"), objectExisted));
    Check(writeEvent_.CreateOrOpen(ObjectName(prefix, "WriteEvent"), false, objectExisted));
    Check(writeFinishedEvent_.CreateOrOpen(ObjectName(prefix, "WriteFinishedEvent"), true, objectExisted));
    Check(readEvent_.CreateOrOpen(ObjectName(prefix, "ReadEvent"), false, objectExisted));
    Check(readFinishedEvent_.CreateOrOpen(ObjectName(prefix, "ReadFinishedEvent"), false, objectExisted));
    block_ = static_cast<unsigned char*>(memory_.Data());
    existed_ = existed;
  } catch (...) {
    Close();
    throw;
  }
  // Runs only after a successful open, on new and existing blocks alike; a new zero-filled block
  // is left untouched.
  ClearIfNegative(Counter(kMonitorCountOffset));
  ClearIfNegative(Counter(kReaderCountOffset));
}

void MonitorChannel::Close() {
  // block_ is cleared first so IsOpen answers false; the objects are then closed in the reverse
  // order of Open.
  block_ = nullptr;
  existed_ = false;
  readFinishedEvent_.Close();
  readEvent_.Close();
  writeFinishedEvent_.Close();
  writeEvent_.Close();
  mutex_.Close();
  memory_.Close();
}

// Works on names only, so it needs no open channel; the list must match the names Open uses.
void MonitorChannel::Unlink(const std::string& prefix) {
  for (const char* object :
       {"SharedMem", "Mutex", "WriteEvent", "WriteFinishedEvent", "ReadEvent", "ReadFinishedEvent"})
    platform::UnlinkNamedObject(ObjectName(prefix, object));
}

void MonitorChannel::PutChunk(std::int32_t traceType, double timeStamp, std::string_view chunk) {
  // Longer text is cut at kTextChunkSize bytes, and bytes past length keep whatever an earlier
  // chunk wrote. Length and type go in last, through atomic stores.
  const std::size_t length = std::min(chunk.size(), kTextChunkSize);
  std::memcpy(block_ + kTextChunkOffset, chunk.data(), length);
  std::memcpy(block_ + kTimeStampOffset, &timeStamp, sizeof timeStamp);
  Counter(kChunkLengthOffset).store(static_cast<std::int32_t>(length));
  Counter(kTraceTypeOffset).store(traceType);
}

TraceChunk ChunkFromBlock(const unsigned char* block, const unsigned char* end) {
  // Each field is copied only when it lies wholly inside [block, end), so one that does not fit
  // keeps its 0 default. A 100-byte view reads ChunkLength as 0 and gives an empty chunk; a
  // ChunkLength of 5000 in a full block is cut to 2002, and a negative one to 0.
  const std::size_t size = end > block ? static_cast<std::size_t>(end - block) : 0;
  const auto read = [&](std::size_t offset, void* field, std::size_t fieldSize) {
    if (offset + fieldSize <= size) std::memcpy(field, block + offset, fieldSize);
  };
  TraceChunk chunk;
  read(kTraceTypeOffset, &chunk.traceType, sizeof chunk.traceType);
  read(kTimeStampOffset, &chunk.timeStamp, sizeof chunk.timeStamp);
  std::int32_t length = 0;
  read(kChunkLengthOffset, &length, sizeof length);
  const std::size_t textPresent = size > kTextChunkOffset ? std::min(size - kTextChunkOffset, kTextChunkSize) : 0;
  const std::size_t textLength = length <= 0 ? 0 : std::min(static_cast<std::size_t>(length), textPresent);
  if (textLength > 0) chunk.text.assign(reinterpret_cast<const char*>(block + kTextChunkOffset), textLength);
  return chunk;
}

// The full 2048-byte block is the view, so only the ChunkLength clamps apply.
TraceChunk MonitorChannel::TakeChunk() const { return ChunkFromBlock(block_, block_ + kMonitorBlockSize); }

}  // namespace corvanta
