/*
 * Implements the monitor's side of the channel: category parsing, the reader's share of the shared
 * counters, the chunk wait, and joining chunks back into traces. A MonitorReader switches between
 * two states. When not ready, it waits for the write-finished event and then joins ReaderCount.
 * When ready, it waits for the write event, takes the chunk and leaves ReaderCount. While ready it
 * polls the counters, either to release a writer or to put back a share that a writer took.
 * TraceAssembler joins chunks by category and time stamp.
 */
#include "monitor/monitor_reader.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>

#include "platform/text_case.h"

namespace corvanta {

namespace {

// Splits a ready wait into slices, so Poll runs well inside the one-second step after which a
// writer gives up on a silent monitor.
constexpr int kPollMs = 100;

}  // namespace

// Fills a local set and assigns it only on success, so `categories` stays unchanged when the
// answer is false; "Fetch,ALL" sets every bit.
bool ParseTraceCategories(const std::string& text, TraceCategorySet& categories) {
  TraceCategorySet parsed;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string name =
        AsciiLowerCase(std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (name == "all") {
      parsed.set();
    } else {
      int found = -1;
      for (int category = 0; category < kTraceCategoryCount; ++category)
        if (name == AsciiLowerCase(TraceCategoryName(category))) found = category;
      if (found < 0) return false;
      parsed.set(static_cast<std::size_t>(found));
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  categories = parsed;
  return true;
}

// --- MonitorReader --------------------------------------------------------

MonitorReader::MonitorReader(const std::string& prefix) { channel_.Open(prefix); }

MonitorReader::~MonitorReader() { Detach(); }

void MonitorReader::Attach(TraceCategorySet categories) {
  if (attached_) return;
  categories_ = categories;
  for (int category = 0; category < kTraceCategoryCount; ++category)
    if (categories_.test(static_cast<std::size_t>(category)))
      channel_.Counter(WatcherOffset(static_cast<TTraceCategory>(category))).fetch_add(1);
  channel_.Counter(kMonitorCountOffset).fetch_add(1);
  // Monitors already waiting may have set the read event while they were
  // all there were; a writer must now wait for this one too.
  channel_.ReadEvent().Reset();
  attached_ = true;
  ready_ = false;
  shortageSeen_ = 0;
}

void MonitorReader::Detach() {
  if (!attached_) return;
  // A ready reader leaves ReaderCount first, so a writer in its wait for readers is not left
  // waiting on this one.
  if (ready_) FinishRead();
  std::atomic_ref<std::int32_t> monitorCount = channel_.Counter(kMonitorCountOffset);
  DecrementIfPositive(monitorCount);
  for (int category = 0; category < kTraceCategoryCount; ++category)
    if (categories_.test(static_cast<std::size_t>(category)))
      DecrementIfPositive(channel_.Counter(WatcherOffset(static_cast<TTraceCategory>(category))));
  // The monitors still waiting may all be ready now.
  const std::int32_t readers = channel_.Counter(kReaderCountOffset).load();
  // Example: two monitors, one ready and this one detaching; MonitorCount falls from 2 to 1, 1
  // reader is at least 1, so the writer's wait ends at once.
  if (readers > 0 && readers >= monitorCount.load()) channel_.ReadEvent().Set();
  attached_ = false;
}

void MonitorReader::BecomeReady() {
  // fetch_add answers the old value; adding 1 gives the count that includes this reader, so the
  // last monitor to become ready sets the read event.
  const std::int32_t readers = channel_.Counter(kReaderCountOffset).fetch_add(1) + 1;
  if (readers == channel_.Counter(kMonitorCountOffset).load()) channel_.ReadEvent().Set();
  ready_ = true;
  shortageSeen_ = 0;
}

void MonitorReader::FinishRead() {
  // A writer may have given up on this reader and lowered ReaderCount in
  // its place; then there is nothing left to give back.
  if (DecrementIfPositive(channel_.Counter(kReaderCountOffset)) == 0) {
    channel_.ReadEvent().Reset();
    channel_.ReadFinishedEvent().Set();
  }
  ready_ = false;
}

void MonitorReader::Poll() {
  std::atomic_ref<std::int32_t> monitorCount = channel_.Counter(kMonitorCountOffset);
  const std::int32_t monitorsBefore = monitorCount.load();
  const std::int32_t readers = channel_.Counter(kReaderCountOffset).load();
  const std::int32_t monitorsAfter = monitorCount.load();
  // Reading MonitorCount before and after ReaderCount ignores a shortage seen while the count was
  // moving. Example: MonitorCount 1 and 2 readers on two polls, so the compare-and-swap makes it
  // 2.
  if (monitorsBefore == monitorsAfter && readers > monitorsBefore) {
    if (++shortageSeen_ >= 2) {
      std::int32_t expected = monitorsBefore;
      if (monitorCount.compare_exchange_strong(expected, monitorsBefore + 1)) ++reregistrations_;
      shortageSeen_ = 0;
    }
  } else {
    shortageSeen_ = 0;
  }
  const std::int32_t monitors = monitorCount.load();
  if (monitors > 0 && channel_.Counter(kReaderCountOffset).load() >= monitors) channel_.ReadEvent().Set();
}

bool MonitorReader::ReadChunk(TraceChunk& chunk, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The remaining time, clamped to 0..100 ms; a timeout of 0 still makes one wait of 0 ms.
    const int step = static_cast<int>(std::clamp<long long>(left, 0, kPollMs));
    if (!ready_) {
      if (channel_.WriteFinishedEvent().Wait(step) == 0) BecomeReady();
    } else if (channel_.WriteEvent().Wait(step) == 0) {
      chunk = channel_.TakeChunk();
      FinishRead();
      return true;
    } else {
      Poll();
    }
    // Tested after the step, so a chunk taken in the last step is still answered.
    if (Clock::now() >= deadline) return false;
  }
}

// --- TraceAssembler -------------------------------------------------------

void TraceAssembler::Add(TraceChunk chunk, std::vector<TraceChunk>& complete) {
  // A short chunk ends its trace; a full one may be continued by the next.
  const bool full = chunk.text.size() == kTextChunkSize;
  if (pending_ && chunk.traceType == current_.traceType && chunk.timeStamp == current_.timeStamp) {
    current_.text += chunk.text;
  } else {
    // A chunk that does not continue the pending trace completes it; if the new chunk is also
    // short, this Add completes two traces.
    if (pending_) complete.push_back(std::move(current_));
    current_ = std::move(chunk);
    pending_ = true;
  }
  if (!full) {
    complete.push_back(std::move(current_));
    current_ = TraceChunk();
    pending_ = false;
  }
}

bool TraceAssembler::Flush(TraceChunk& trace) {
  if (!pending_) return false;
  trace = std::move(current_);
  current_ = TraceChunk();
  pending_ = false;
  return true;
}

}  // namespace corvanta
