// Helpers shared by the monitor tests: channel names of their own, a reader
// on a thread, child processes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/monitor_channel.h"
#include "monitor/monitor_reader.h"

namespace corvanta::monitor_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A channel prefix that no user's viewer and no other test uses; its objects
// are removed when the test starts and ends.
class ScopedPrefix {
 public:
  explicit ScopedPrefix(const std::string& what)
      : prefix_("corvanta-test-" + std::to_string(::getpid()) + "-" + what + ".") {
    MonitorChannel::Unlink(prefix_);
  }
  ~ScopedPrefix() { MonitorChannel::Unlink(prefix_); }
  ScopedPrefix(const ScopedPrefix&) = delete;
  ScopedPrefix& operator=(const ScopedPrefix&) = delete;
  const std::string& str() const { return prefix_; }
  operator const std::string&() const { return prefix_; }

 private:
  std::string prefix_;
};

inline TraceCategorySet AllCategories() { return TraceCategorySet().set(); }

// Polls `condition` every few milliseconds; false when `limit` passed first.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

inline int ThreadCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// A monitor on a thread of its own: attaches at construction, collects every
// chunk, detaches when stopped.
class ReaderThread {
 public:
  explicit ReaderThread(const std::string& prefix, TraceCategorySet categories = AllCategories())
      : reader_(prefix) {
    reader_.Attach(categories);
    thread_ = std::thread([this] { Run(); });
  }
  ~ReaderThread() { Stop(); }
  ReaderThread(const ReaderThread&) = delete;
  ReaderThread& operator=(const ReaderThread&) = delete;

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  // Waits until `count` chunks have come; false when `limit` passed first.
  bool WaitForChunks(std::size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(lock_);
    return arrived_.wait_for(lock, limit, [&] { return chunks_.size() >= count; });
  }

  std::vector<TraceChunk> Chunks() {
    std::lock_guard<std::mutex> guard(lock_);
    return chunks_;
  }

  std::size_t ChunkCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return chunks_.size();
  }

 private:
  void Run() {
    while (!stop_) {
      TraceChunk chunk;
      if (reader_.ReadChunk(chunk, 50)) {
        std::lock_guard<std::mutex> guard(lock_);
        chunks_.push_back(std::move(chunk));
        arrived_.notify_all();
      }
    }
    reader_.Detach();
  }

  MonitorReader reader_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<TraceChunk> chunks_;
  std::thread thread_;
};

// Runs `body` in a child process whose exit status is body's answer. The
// child ends with _exit: nothing of the test process's own ending runs in it.
inline pid_t Spawn(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  return pid;
}

// The child's exit status, or -1 when it did not exit normally within
// `limit` (it is killed then).
inline int Join(pid_t pid, std::chrono::milliseconds limit = 20s) {
  const auto deadline = Clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(2ms);
  }
}

}  // namespace corvanta::monitor_test
