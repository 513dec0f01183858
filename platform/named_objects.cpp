#include "platform/named_objects.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

namespace corvanta::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long an opener waits for the creator to finish a new object.
constexpr auto kReadyWait = std::chrono::seconds(1);
constexpr auto kPollInterval = std::chrono::milliseconds(1);

// Values of the ready flag: tell a finished object from one being built and
// from an object of another kind that happens to have the same size.
constexpr std::uint32_t kMutexReady = 0x584d5443;  // "CTMX"
constexpr std::uint32_t kEventReady = 0x56455443;  // "CTEV"

// A name that vanished between the failed exclusive create and the open
// is created again, a few times at most.
constexpr int kCreateAttempts = 8;

std::string SegmentPath(const std::string& name) { return "/" + name; }

void CloseKeepingErrno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

// Creates the segment with `size` zero bytes and maps it. 0, EEXIST when
// the name is taken, or another errno value.
int CreateSegment(const std::string& path, std::size_t size, void*& addr) {
  const int fd = ::shm_open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int rc = 0;
  if (::fchmod(fd, 0666) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    rc = errno;
  } else {
    addr = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (addr == MAP_FAILED) {
      rc = errno;
      addr = nullptr;
    }
  }
  ::close(fd);
  if (rc != 0) ::shm_unlink(path.c_str());
  return rc;
}

// Opens and maps an existing segment, waiting until `deadline` while it has
// no size yet (its creator is still at work). 0, ENOENT when there is none,
// EINVAL for a wrong size, or another errno value.
int OpenSegment(const std::string& path, std::size_t size, Clock::time_point deadline, void*& addr) {
  const int fd = ::shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  for (;;) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      CloseKeepingErrno(fd);
      return errno;
    }
    if (st.st_size >= 0 && static_cast<std::uintmax_t>(st.st_size) == size) break;
    if (st.st_size != 0 || Clock::now() >= deadline) {
      ::close(fd);
      return EINVAL;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  addr = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int rc = addr == MAP_FAILED ? errno : 0;
  if (rc != 0) addr = nullptr;
  ::close(fd);
  return rc;
}

// Creates the segment or maps the existing one; `created` tells which.
int MapSegment(const std::string& name, std::size_t size, Clock::time_point deadline, void*& addr,
               bool& created) {
  if (size == 0) return EINVAL;
  const std::string path = SegmentPath(name);
  int rc = ENOENT;
  for (int attempt = 0; attempt < kCreateAttempts && rc == ENOENT; ++attempt) {
    rc = CreateSegment(path, size, addr);
    if (rc == 0) {
      created = true;
      return 0;
    }
    if (rc != EEXIST) return rc;
    rc = OpenSegment(path, size, deadline, addr);
  }
  created = false;
  return rc;
}

std::atomic_ref<std::uint32_t> ReadyFlag(std::uint32_t& flag) { return std::atomic_ref<std::uint32_t>(flag); }

// Waits until the creator has published the object. EINVAL for a flag of
// another kind of object or one that does not come in time.
int AwaitReady(std::uint32_t& flag, std::uint32_t ready, Clock::time_point deadline) {
  for (;;) {
    const std::uint32_t value = ReadyFlag(flag).load(std::memory_order_acquire);
    if (value == ready) return 0;
    if (value != 0 || Clock::now() >= deadline) return EINVAL;
    std::this_thread::sleep_for(kPollInterval);
  }
}

// Initialises a process-shared robust mutex, recursive if asked.
int InitSharedMutex(pthread_mutex_t& mutex, bool recursive) {
  pthread_mutexattr_t attr;
  int rc = ::pthread_mutexattr_init(&attr);
  if (rc != 0) return rc;
  rc = ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  if (rc == 0) rc = ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (rc == 0 && recursive) rc = ::pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (rc == 0) rc = ::pthread_mutex_init(&mutex, &attr);
  ::pthread_mutexattr_destroy(&attr);
  return rc;
}

// After a lock answered EOWNERDEAD the caller owns the mutex; make it usable
// again.
int TakeOver(pthread_mutex_t& mutex, int rc) {
  return rc == EOWNERDEAD ? ::pthread_mutex_consistent(&mutex) : rc;
}

int LockRobust(pthread_mutex_t& mutex) { return TakeOver(mutex, ::pthread_mutex_lock(&mutex)); }

}  // namespace

// --- SharedMemory ---------------------------------------------------------

SharedMemory::~SharedMemory() { Close(); }

int SharedMemory::CreateOrOpen(const std::string& name, std::size_t size, bool& existed) {
  Close();
  existed = false;
  void* addr = nullptr;
  bool created = false;
  const int rc = MapSegment(name, size, Clock::now() + kReadyWait, addr, created);
  if (rc != 0) return rc;
  data_ = addr;
  size_ = size;
  existed = !created;
  return 0;
}

void SharedMemory::Close() {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

// Maps the segment of a mutex or an event and brings it to life: the creator
// runs init (0 or an errno value) and then marks the segment ready; an opener
// waits for the creator's mark. On failure nothing stays mapped, and a
// creator removes the half-made name again.
template <typename Shared, typename Init>
int OpenReadySegment(const std::string& name, std::uint32_t readyMark, Init init, Shared*& out, bool& existed) {
  existed = false;
  const auto deadline = Clock::now() + kReadyWait;
  void* addr = nullptr;
  bool created = false;
  int rc = MapSegment(name, sizeof(Shared), deadline, addr, created);
  if (rc != 0) return rc;
  auto* shared = static_cast<Shared*>(addr);
  if (created) {
    rc = init(*shared);
    if (rc == 0) {
      ReadyFlag(shared->ready).store(readyMark, std::memory_order_release);
    } else {
      ::shm_unlink(SegmentPath(name).c_str());
    }
  } else {
    rc = AwaitReady(shared->ready, readyMark, deadline);
  }
  if (rc != 0) {
    ::munmap(addr, sizeof(Shared));
    return rc;
  }
  out = shared;
  existed = !created;
  return 0;
}

// --- NamedMutex -----------------------------------------------------------

struct NamedMutex::Shared {
  std::uint32_t ready;
  pthread_mutex_t mutex;
};

NamedMutex::~NamedMutex() { Close(); }

int NamedMutex::CreateOrOpen(const std::string& name, bool& existed) {
  Close();
  return OpenReadySegment<Shared>(
      name, kMutexReady, [](Shared& shared) { return InitSharedMutex(shared.mutex, true); }, shared_, existed);
}

void NamedMutex::Close() {
  if (shared_ != nullptr) ::munmap(shared_, sizeof(Shared));
  shared_ = nullptr;
}

int NamedMutex::Lock() {
  if (shared_ == nullptr) return EBADF;
  return LockRobust(shared_->mutex);
}

int NamedMutex::Unlock() {
  if (shared_ == nullptr) return EBADF;
  return ::pthread_mutex_unlock(&shared_->mutex);
}

// --- NamedEvent -----------------------------------------------------------

struct NamedEvent::Shared {
  std::uint32_t ready;
  int signalled;        // guarded by mutex
  unsigned generation;  // guarded by mutex; counts Set() calls
  pthread_mutex_t mutex;
  pthread_cond_t cond;
};

namespace {

int InitSharedCond(pthread_cond_t& cond) {
  pthread_condattr_t attr;
  int rc = ::pthread_condattr_init(&attr);
  if (rc != 0) return rc;
  rc = ::pthread_condattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  if (rc == 0) rc = ::pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  if (rc == 0) rc = ::pthread_cond_init(&cond, &attr);
  ::pthread_condattr_destroy(&attr);
  return rc;
}

timespec MonotonicDeadline(int timeoutMs) {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += timeoutMs / 1000;
  ts.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

}  // namespace

NamedEvent::~NamedEvent() { Close(); }

int NamedEvent::CreateOrOpen(const std::string& name, bool initiallySet, bool& existed) {
  Close();
  auto init = [initiallySet](Shared& shared) {
    shared.signalled = initiallySet ? 1 : 0;
    int rc = InitSharedMutex(shared.mutex, false);
    if (rc == 0) {
      rc = InitSharedCond(shared.cond);
      if (rc != 0) ::pthread_mutex_destroy(&shared.mutex);
    }
    return rc;
  };
  return OpenReadySegment<Shared>(name, kEventReady, init, shared_, existed);
}

void NamedEvent::Close() {
  if (shared_ != nullptr) ::munmap(shared_, sizeof(Shared));
  shared_ = nullptr;
}

int NamedEvent::Set() {
  if (shared_ == nullptr) return EBADF;
  int rc = LockRobust(shared_->mutex);
  if (rc != 0) return rc;
  shared_->signalled = 1;
  ++shared_->generation;
  rc = ::pthread_cond_broadcast(&shared_->cond);
  ::pthread_mutex_unlock(&shared_->mutex);
  return rc;
}

int NamedEvent::Reset() {
  if (shared_ == nullptr) return EBADF;
  const int rc = LockRobust(shared_->mutex);
  if (rc != 0) return rc;
  shared_->signalled = 0;
  ::pthread_mutex_unlock(&shared_->mutex);
  return 0;
}

int NamedEvent::Wait(int timeoutMs) {
  if (shared_ == nullptr) return EBADF;
  const timespec deadline = timeoutMs >= 0 ? MonotonicDeadline(timeoutMs) : timespec{};
  int rc = LockRobust(shared_->mutex);
  if (rc != 0) return rc;
  // A Set() during the wait releases the waiter even when a Reset() follows
  // before it runs again, as every waiter of a set event is released.
  const unsigned start = shared_->generation;
  while (shared_->signalled == 0 && shared_->generation == start) {
    rc = timeoutMs < 0 ? ::pthread_cond_wait(&shared_->cond, &shared_->mutex)
                       : ::pthread_cond_timedwait(&shared_->cond, &shared_->mutex, &deadline);
    // The mutex is held again on every answer but errors of the call itself.
    rc = TakeOver(shared_->mutex, rc);
    if (rc == ETIMEDOUT) break;
    if (rc != 0) {
      ::pthread_mutex_unlock(&shared_->mutex);
      return rc;
    }
  }
  rc = shared_->signalled != 0 || shared_->generation != start ? 0 : ETIMEDOUT;
  ::pthread_mutex_unlock(&shared_->mutex);
  return rc;
}

// --- Names ----------------------------------------------------------------

int UnlinkNamedObject(const std::string& name) {
  return ::shm_unlink(SegmentPath(name).c_str()) == 0 ? 0 : errno;
}

}  // namespace corvanta::platform
