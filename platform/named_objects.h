// Named objects shared between processes of one machine: a block of shared
// memory, a mutex and manual-reset events, looked up by name.
//
// Each object lives in a POSIX shared-memory segment "/<name>" created with
// mode 0666 whatever the umask, so that any user's process may open it.
// Create-or-open: the first process creates and initialises the object; the
// others open it and are told that it already existed. A creation race is
// settled by O_EXCL plus a ready flag that the creator sets last; an opener
// waits up to one second for it.
//
// Errors are errno values: EINVAL for a segment of the wrong size or one
// that never became ready, EACCES for one without permission, and whatever
// the system calls answer otherwise. Calls on an object that is not open
// answer EBADF. Nothing here throws.
//
// The mutex is recursive and robust: when its owner dies, the next Lock()
// takes it over and answers 0. Events are manual-reset: Set() wakes every
// waiter and stays set until Reset().
//
// Objects are not copyable; closing (destruction) unmaps and closes, and
// never removes the name: Unlink does that.
#pragma once

#include <cstddef>
#include <string>

namespace corvanta::platform {

class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Creates the block of `size` bytes (zero-filled) or opens the existing
  // one. 0 or an errno value; `existed` tells which.
  int CreateOrOpen(const std::string& name, std::size_t size, bool& existed);
  void Close();
  void* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

class NamedMutex {
 public:
  NamedMutex() = default;
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Creates the mutex (not owned) or opens the existing one.
  int CreateOrOpen(const std::string& name, bool& existed);
  // Unlock first: a mutex must not be closed while this process holds it.
  void Close();
  // Waits without limit; 0, also when a dead owner's lock was taken over.
  int Lock();
  int Unlock();

 private:
  struct Shared;
  Shared* shared_ = nullptr;
};

class NamedEvent {
 public:
  NamedEvent() = default;
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  // Creates a manual-reset event in the given state, or opens the existing
  // one (whose state stays as it is).
  int CreateOrOpen(const std::string& name, bool initiallySet, bool& existed);
  void Close();
  int Set();
  int Reset();
  // Waits until the event is set, at most timeoutMs milliseconds (negative:
  // no limit). 0 when set, ETIMEDOUT on time-out, another errno on failure.
  int Wait(int timeoutMs);

 private:
  struct Shared;
  Shared* shared_ = nullptr;
};

// Removes the name of a shared object; 0, or an errno value (ENOENT when
// there is none).
int UnlinkNamedObject(const std::string& name);

}  // namespace corvanta::platform
