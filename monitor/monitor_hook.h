// The SQL monitor hook: publishes the process's database work (connects,
// statements, fetches, transactions) to SQL monitors on the same machine
// through the channel of monitor_channel.h.
//
// Tracing is cheap when nobody watches: a trace operation first tests that
// the hook is active, that MonitorCount is above 0 and that the watcher
// counter of its category is above 0, and does nothing else when one of them
// fails -- no text is built and no thread is started. When a monitor wants
// the trace, the operation builds the text, queues it and returns; a writer
// thread (started on the first such trace) hands it to the monitors chunk by
// chunk. The traced thread never waits for a monitor and never sees a
// failure of the channel; only std::bad_alloc passes through, as everywhere.
//
// The traced objects (native connection, native cursor) call the operations
// with their fields: the connection's DatabaseName parameter, the cursor's
// SQL text, table name and current record number.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "monitor/monitor_channel.h"

namespace corvanta {

// The text as the channel carries it: every byte below 32 other than CR (13)
// and LF (10) becomes "#$" and its value in two upper-case hexadecimal
// digits; all other bytes stay.
std::string EscapeTraceText(std::string_view text);

// One queued trace.
class TMySQLTraceObject {
 public:
  TMySQLTraceObject(TTraceCategory category, std::string text, double timeStamp)
      : category_(category), text_(std::move(text)), timeStamp_(timeStamp) {}
  TTraceCategory Category() const { return category_; }
  const std::string& Text() const { return text_; }
  // Local time at creation (see trace_time.h).
  double TimeStamp() const { return timeStamp_; }

 private:
  TTraceCategory category_;
  std::string text_;
  double timeStamp_;
};

// The thread that writes queued traces into the channel, one after the
// other, each as chunks of at most 2002 escaped bytes under the channel's
// mutex, and hands every chunk over to the monitors (waiting for them in
// one-second steps and counting a silent monitor as gone).
//
// The loop runs while the queue holds traces or the thread has been told
// neither to terminate nor that the program is finalizing. While no monitor
// is attached it drops what is queued. It sleeps on a condition variable;
// every WriteSQLData and Terminate wakes it, and the wake-up is a flag under
// the queue's lock, so none is missed.
//
// The channel must outlive the thread. Any thread may call the public
// operations; the destructor terminates and joins.
class TMonitorWriterThread {
 public:
  explicit TMonitorWriterThread(MonitorChannel& channel);
  ~TMonitorWriterThread();
  TMonitorWriterThread(const TMonitorWriterThread&) = delete;
  TMonitorWriterThread& operator=(const TMonitorWriterThread&) = delete;

  // Appends the trace (taking it) and wakes the thread; a pending Terminate
  // is withdrawn. False, leaving the trace, when the loop has already ended.
  bool WriteSQLData(std::unique_ptr<TMySQLTraceObject>& trace);
  // Asks the loop to end once the queue is empty, and wakes it. Does not wait.
  void Terminate();
  // Terminate, then wait until the thread has ended.
  void TerminateAndWait();
  // True once the loop has ended (the thread is ending or has ended).
  bool Finished();

 private:
  void Execute();
  void SleepUntilWoken(std::unique_lock<std::mutex>& lock);
  void WriteOne(const TMySQLTraceObject& trace);
  void HandOverChunk();

  MonitorChannel& channel_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<TMySQLTraceObject>> queue_;  // guarded by lock_
  bool woken_ = false;                                    // guarded by lock_
  bool terminated_ = false;                               // guarded by lock_
  bool finished_ = false;                                 // guarded by lock_
  std::thread thread_;
};

// The publisher. One per process through MonitorHook(); tests may make
// their own with a prefix of their own. Any thread may call the trace
// operations, Active, MonitorCount and SetActive.
class TMySQLMonitorHook {
 public:
  // Opens the channel with MonitorObjectPrefix() / with `prefix`. When that
  // fails (EMySQLError) the hook stays inactive for good.
  TMySQLMonitorHook();
  explicit TMySQLMonitorHook(const std::string& prefix);
  // Stops the writer thread after it has written what is queued, then
  // closes the channel.
  virtual ~TMySQLMonitorHook();
  TMySQLMonitorHook(const TMySQLMonitorHook&) = delete;
  TMySQLMonitorHook& operator=(const TMySQLMonitorHook&) = delete;

  bool Active() const { return active_.load(std::memory_order_relaxed); }
  // Deactivating stops the writer thread (wakes it, waits for it); the
  // caller waits as long as the chunk being handed over takes.
  void SetActive(bool value);
  bool Initialized() const { return initialized_; }
  // The shared MonitorCount; 0 while the channel is not open.
  std::int32_t MonitorCount() const;

  // "Query: [Prepare] <sql>\r\n", or "<table>: [Prepare] \r\n" without SQL.
  virtual void TracePrepare(const std::string& sqlText, const std::string& tableName);
  // The same with "[Execute]".
  virtual void TraceExecute(const std::string& sqlText, const std::string& tableName);
  // "Query: [Fetch] Row # <n>\r\n" (the table name without SQL text).
  virtual void TraceFetch(const std::string& sqlText, const std::string& tableName, long recordNumber);
  // "<database>: [Connect]" and the like.
  virtual void TraceConnect(const std::string& databaseName);
  virtual void TraceDisconnect(const std::string& databaseName);
  virtual void TraceStartTransaction(const std::string& databaseName);
  virtual void TraceCommit(const std::string& databaseName);
  virtual void TraceRollback(const std::string& databaseName);

 protected:
  // Reached only by traces that passed the filters: prefixes the text with
  // "\r\n[Application: <title>]\r\n", starts the writer thread if needed and
  // queues the trace (or, when MonitorCount fell to 0 meanwhile, drops it and
  // tells the thread to end).
  virtual void WriteTrace(const std::string& text, TTraceCategory category);

 private:
  void Initialize(const std::string& prefix);
  bool Wanted(TTraceCategory category) const;
  void TraceCursor(TTraceCategory category, std::string_view action, const std::string& sqlText,
                   const std::string& tableName);
  void TraceDatabase(TTraceCategory category, std::string_view action, const std::string& databaseName);
  void StopWriter();

  std::atomic<bool> active_{true};
  bool initialized_ = false;
  MonitorChannel channel_;
  std::mutex writerLock_;
  std::unique_ptr<TMonitorWriterThread> writer_;  // guarded by writerLock_
};

// The process's hook, created on the first call (under a lock, checked
// again inside it). Once the program has begun to end it creates nothing and
// answers what exists: nullptr after the hook was released. Any thread may
// call it.
TMySQLMonitorHook* MonitorHook();

}  // namespace corvanta
