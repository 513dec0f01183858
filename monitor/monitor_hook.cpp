#include "monitor/monitor_hook.h"

#include <cerrno>
#include <charconv>
#include <system_error>

#include "framework/application_title.h"
#include "monitor/trace_time.h"

namespace corvanta {

namespace {

// How long the writer waits for the monitors in one step of a hand-over.
constexpr int kHandOverStepMs = 1000;

// Process-wide state of MonitorHook(). The flag and the pointer need no
// destruction, so they stay usable while the program ends.
std::mutex creationLock;
std::atomic<TMySQLMonitorHook*> processHook{nullptr};
std::atomic<bool> finalizing{false};

// Constructed just before the process's hook, so it is destroyed at
// program end while everything the hook uses still exists.
struct HookFinalizer {
  ~HookFinalizer() {
    finalizing.store(true);
    std::lock_guard<std::mutex> guard(creationLock);
    delete processHook.exchange(nullptr);
  }
};

}  // namespace

std::string EscapeTraceText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 && byte != 10 && byte != 13) {
      escaped += "#$";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 15];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// --- TMonitorWriterThread -------------------------------------------------

TMonitorWriterThread::TMonitorWriterThread(MonitorChannel& channel) : channel_(channel) {
  thread_ = std::thread([this] { Execute(); });
}

TMonitorWriterThread::~TMonitorWriterThread() { TerminateAndWait(); }

bool TMonitorWriterThread::WriteSQLData(std::unique_ptr<TMySQLTraceObject>& trace) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (finished_) return false;
    terminated_ = false;
    queue_.push_back(std::move(trace));
    woken_ = true;
  }
  wake_.notify_one();
  return true;
}

void TMonitorWriterThread::Terminate() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    terminated_ = true;
    woken_ = true;
  }
  wake_.notify_one();
}

void TMonitorWriterThread::TerminateAndWait() {
  Terminate();
  if (thread_.joinable()) thread_.join();
}

bool TMonitorWriterThread::Finished() {
  std::lock_guard<std::mutex> guard(lock_);
  return finished_;
}

void TMonitorWriterThread::SleepUntilWoken(std::unique_lock<std::mutex>& lock) {
  wake_.wait(lock, [this] { return woken_ || terminated_; });
  woken_ = false;
}

void TMonitorWriterThread::Execute() {
  std::unique_lock<std::mutex> lock(lock_);
  while (!queue_.empty() || !(terminated_ || finalizing.load())) {
    if (channel_.Counter(kMonitorCountOffset).load() == 0) {
      queue_.clear();
      SleepUntilWoken(lock);
    } else if (queue_.empty()) {
      SleepUntilWoken(lock);
    } else {
      std::unique_ptr<TMySQLTraceObject> trace = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      WriteOne(*trace);
      trace.reset();
      lock.lock();
    }
  }
  finished_ = true;
}

void TMonitorWriterThread::WriteOne(const TMySQLTraceObject& trace) {
  platform::NamedMutex& mutex = channel_.Mutex();
  if (mutex.Lock() != 0) return;
  if (channel_.Counter(kMonitorCountOffset).load() != 0) {
    const std::string escaped = EscapeTraceText(trace.Text());
    for (std::size_t at = 0; at < escaped.size(); at += kTextChunkSize) {
      if (mutex.Lock() != 0) break;
      channel_.PutChunk(trace.Category(), trace.TimeStamp(), std::string_view(escaped).substr(at, kTextChunkSize));
      HandOverChunk();
    }
  }
  mutex.Unlock();
}

// The writer's side of one chunk. The steps wait in one-second slices; a
// wait that fails for another reason than the time-out ends its step.
void TMonitorWriterThread::HandOverChunk() {
  std::atomic_ref<std::int32_t> monitorCount = channel_.Counter(kMonitorCountOffset);
  std::atomic_ref<std::int32_t> readerCount = channel_.Counter(kReaderCountOffset);

  // 1. Wait until every monitor is ready; one that stays silent for a step
  //    is counted as gone.
  while (channel_.ReadEvent().Wait(kHandOverStepMs) == ETIMEDOUT) {
    DecrementIfPositive(monitorCount);
    const std::int32_t monitors = monitorCount.load();
    if (readerCount.load() == monitors - 1 || monitors == 0) channel_.ReadEvent().Set();
  }
  // 2. The chunk is ready.
  channel_.WriteFinishedEvent().Reset();
  channel_.ReadFinishedEvent().Reset();
  channel_.WriteEvent().Set();
  // 3. Wait until every monitor has read it; one that stays silent for a
  //    step no longer counts as reading. (The decrements never take a
  //    counter below 0, which a monitor lowering it at the same moment
  //    could otherwise cause.)
  while (channel_.ReadFinishedEvent().Wait(kHandOverStepMs) == ETIMEDOUT) {
    if (DecrementIfPositive(readerCount) <= 0) channel_.ReadFinishedEvent().Set();
  }
  // 4. Done with this chunk.
  channel_.WriteEvent().Reset();
  channel_.WriteFinishedEvent().Set();
  // 5. Once for the lock taken for this chunk.
  channel_.Mutex().Unlock();
}

// --- TMySQLMonitorHook ----------------------------------------------------

TMySQLMonitorHook::TMySQLMonitorHook() { Initialize(MonitorObjectPrefix()); }

TMySQLMonitorHook::TMySQLMonitorHook(const std::string& prefix) { Initialize(prefix); }

TMySQLMonitorHook::~TMySQLMonitorHook() {
  StopWriter();
  channel_.Close();
}

void TMySQLMonitorHook::Initialize(const std::string& prefix) {
  try {
    channel_.Open(prefix);
    initialized_ = true;
  } catch (const EMySQLError&) {
    SetActive(false);
  }
}

void TMySQLMonitorHook::SetActive(bool value) {
  active_.store(value);
  if (!value) StopWriter();
}

void TMySQLMonitorHook::StopWriter() {
  std::unique_ptr<TMonitorWriterThread> writer;
  {
    std::lock_guard<std::mutex> guard(writerLock_);
    writer = std::move(writer_);
  }
  if (writer != nullptr) writer->TerminateAndWait();
}

std::int32_t TMySQLMonitorHook::MonitorCount() const {
  return channel_.IsOpen() ? channel_.Counter(kMonitorCountOffset).load(std::memory_order_relaxed) : 0;
}

bool TMySQLMonitorHook::Wanted(TTraceCategory category) const {
  return Active() && MonitorCount() > 0 &&
         channel_.Counter(WatcherOffset(category)).load(std::memory_order_relaxed) > 0;
}

void TMySQLMonitorHook::TraceCursor(TTraceCategory category, std::string_view action, const std::string& sqlText,
                                    const std::string& tableName) {
  if (!Wanted(category)) return;
  std::string text = sqlText.empty() ? tableName : std::string("Query");
  text += ": [";
  text += action;
  text += "] ";
  text += sqlText;
  text += "\r\n";
  WriteTrace(text, category);
}

void TMySQLMonitorHook::TraceDatabase(TTraceCategory category, std::string_view action,
                                      const std::string& databaseName) {
  if (!Wanted(category)) return;
  std::string text = databaseName;
  text += ": [";
  text += action;
  text += "]";
  WriteTrace(text, category);
}

void TMySQLMonitorHook::TracePrepare(const std::string& sqlText, const std::string& tableName) {
  TraceCursor(tcPrepare, "Prepare", sqlText, tableName);
}

void TMySQLMonitorHook::TraceExecute(const std::string& sqlText, const std::string& tableName) {
  TraceCursor(tcExecute, "Execute", sqlText, tableName);
}

void TMySQLMonitorHook::TraceFetch(const std::string& sqlText, const std::string& tableName, long recordNumber) {
  if (!Wanted(tcFetch)) return;
  char digits[24];
  const auto converted = std::to_chars(digits, digits + sizeof digits, recordNumber);
  std::string text = sqlText.empty() ? tableName : std::string("Query");
  text += ": [Fetch] Row # ";
  text.append(digits, converted.ptr);
  text += "\r\n";
  WriteTrace(text, tcFetch);
}

void TMySQLMonitorHook::TraceConnect(const std::string& databaseName) {
  TraceDatabase(tcConnect, "Connect", databaseName);
}

void TMySQLMonitorHook::TraceDisconnect(const std::string& databaseName) {
  TraceDatabase(tcConnect, "Disconnect", databaseName);
}

void TMySQLMonitorHook::TraceStartTransaction(const std::string& databaseName) {
  TraceDatabase(tcTransaction, "Start transaction", databaseName);
}

void TMySQLMonitorHook::TraceCommit(const std::string& databaseName) {
  TraceDatabase(tcTransaction, "Commit (Hard commit)", databaseName);
}

void TMySQLMonitorHook::TraceRollback(const std::string& databaseName) {
  TraceDatabase(tcTransaction, "Rollback", databaseName);
}

void TMySQLMonitorHook::WriteTrace(const std::string& text, TTraceCategory category) {
  const std::string fullText = "\r\n[Application: " + ApplicationTitle() + "]\r\n" + text;
  try {
    std::lock_guard<std::mutex> guard(writerLock_);
    if (MonitorCount() == 0) {
      // Nobody left: drop the text and let the thread end. It is joined when
      // a later trace replaces it or when the hook stops it.
      if (writer_ != nullptr) writer_->Terminate();
      return;
    }
    auto trace = std::make_unique<TMySQLTraceObject>(category, fullText, LocalNowAsDays());
    for (;;) {
      if (writer_ == nullptr || writer_->Finished()) {
        writer_.reset();
        writer_ = std::make_unique<TMonitorWriterThread>(channel_);
      }
      if (writer_->WriteSQLData(trace)) break;
    }
  } catch (const std::system_error&) {
    // No thread could be started: the trace is lost, the traced call goes on.
  }
}

// --- MonitorHook ----------------------------------------------------------

TMySQLMonitorHook* MonitorHook() {
  TMySQLMonitorHook* hook = processHook.load(std::memory_order_acquire);
  if (hook != nullptr || finalizing.load()) return hook;
  std::lock_guard<std::mutex> guard(creationLock);
  hook = processHook.load(std::memory_order_acquire);
  if (hook == nullptr && !finalizing.load()) {
    static HookFinalizer finalizer;
    hook = new TMySQLMonitorHook();
    processHook.store(hook, std::memory_order_release);
  }
  return hook;
}

}  // namespace corvanta
