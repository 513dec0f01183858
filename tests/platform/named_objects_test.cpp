/*
 * Tests the platform's named shared memory, mutexes and events within one process and across child
 * processes. Each child runs under Spawn and reports through its exit status, where each number
 * marks the step that failed. Join reaps it with a time limit. Objects are named after the test's
 * pid, and ScopedName removes them before and after each test. Spawn records unjoined children in
 * `running`, and the ChildReaper fixture kills them when a test ends early. The permission tests
 * drop root inside the child.
 */
#include "platform/named_objects.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace corvanta::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The user and group id that BecomeUnprivileged switches to when the test runs as root.
constexpr uid_t kNobody = 65534;

// The pid in the name keeps test runs that happen at the same time apart. The name has no leading
// slash: shm_open calls below add one, and stat looks under /dev/shm.
std::string TestName(const std::string& what) {
  return "corvanta-test-" + std::to_string(::getpid()) + "-" + what;
}

// Owns a test object's name: removes leftovers first and the name at the end.
class ScopedName {
 public:
  // Removing the name first clears objects left by an earlier run that had the same pid.
  explicit ScopedName(const std::string& what) : name_(TestName(what)) { UnlinkNamedObject(name_); }
  ~ScopedName() { UnlinkNamedObject(name_); }
  const std::string& str() const { return name_; }
  operator const std::string&() const { return name_; }

 private:
  std::string name_;
};

std::chrono::milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Children not joined yet; a failed test kills them when it ends.
std::vector<pid_t> running;

// Runs `body` in a child process whose exit status is body's answer.
pid_t Spawn(const std::function<int()>& body) {
  // The child leaves through _exit and never unwinds the parent's stack, so ScopedName destructors
  // do not unlink the test's objects from inside a child. Exit statuses keep only 8 bits, which
  // the small errno values returned by children fit in.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  // Only the parent records the pid; a failed fork (-1) is not recorded.
  if (pid > 0) running.push_back(pid);
  return pid;
}

// The child's exit status; -1 when it did not exit normally within `limit`
// (it is killed then).
int Join(pid_t pid, std::chrono::milliseconds limit = 5000ms) {
  // The pid is removed before waiting, so TearDown never kills or waits on a pid that has already
  // been reaped. A child that ran out of time is killed and then reaped with a blocking waitpid.
  std::erase(running, pid);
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
    std::this_thread::sleep_for(1ms);
  }
}

// True when a byte arrives on `fd` within `limit`.
bool AwaitByte(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  char byte = 0;
  // End of file also counts as readable for poll, but read then returns 0. So a writer that ends
  // without writing gives false.
  return ::poll(&p, 1, static_cast<int>(limit.count())) == 1 && ::read(fd, &byte, 1) == 1;
}

bool HasExited(pid_t pid) {
  int status = 0;
  // A child that has exited is reaped here, so it has to leave `running`.
  if (::waitpid(pid, &status, WNOHANG) != pid) return false;
  std::erase(running, pid);
  return true;
}

// Creates or opens `name` as one kind of object, closing it again.
using Opener = std::function<int(const std::string& name, bool& existed)>;

struct Kind {
  const char* label;
  Opener open;
};

// Lets the permission and race tests run once for each kind. All memory openers use 4096 bytes,
// because a different size from an existing block is refused.
const Kind kKinds[] = {
    {"memory",
     [](const std::string& name, bool& existed) {
       SharedMemory memory;
       return memory.CreateOrOpen(name, 4096, existed);
     }},
    {"mutex",
     [](const std::string& name, bool& existed) {
       NamedMutex mutex;
       return mutex.CreateOrOpen(name, existed);
     }},
    {"event",
     [](const std::string& name, bool& existed) {
       NamedEvent event;
       return event.CreateOrOpen(name, false, existed);
     }},
};

class ChildReaper : public ::testing::Test {
 protected:
  // Kills and reaps every child still listed, so an ASSERT that leaves the test early does not
  // leave children running or unreaped.
  void TearDown() override {
    for (const pid_t pid : running) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    running.clear();
  }
};
using SharedMemoryTest = ChildReaper;
using NamedObjectsTest = ChildReaper;
using NamedMutexTest = ChildReaper;
using NamedEventTest = ChildReaper;

// Drops root to an unprivileged user, so that permissions bite; true on
// success or when not root in the first place.
bool BecomeUnprivileged() {
  if (::geteuid() != 0) return true;
  // setgid comes first, because once setuid gives up root the process can no longer change its
  // group.
  return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

// --- SharedMemory ---------------------------------------------------------

TEST_F(SharedMemoryTest, CreatedBlockIsZeroAndSharedWithOpeners) {
  const ScopedName name("memory-share");
  SharedMemory first;
  // existed is set to true first, so the EXPECT_FALSE shows that the call wrote it.
  bool existed = true;
  ASSERT_EQ(first.CreateOrOpen(name, 4096, existed), 0);
  EXPECT_FALSE(existed);
  ASSERT_NE(first.Data(), nullptr);
  EXPECT_EQ(first.Size(), 4096u);
  auto* bytes = static_cast<unsigned char*>(first.Data());
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4096), std::vector<unsigned char>(4096, 0));

  // Copies the terminating NUL too (6 bytes), so the other mapping can be compared as a C string.
  std::memcpy(bytes, "hello", 6);
  SharedMemory second;
  ASSERT_EQ(second.CreateOrOpen(name, 4096, existed), 0);
  EXPECT_TRUE(existed);
  // Two mappings of one object have different addresses but the same bytes.
  EXPECT_NE(second.Data(), first.Data());
  EXPECT_STREQ(static_cast<const char*>(second.Data()), "hello");

  // Another process opens it by name and writes into it.
  const pid_t child = Spawn([&] {
    SharedMemory memory;
    bool childExisted = false;
    if (memory.CreateOrOpen(name, 4096, childExisted) != 0 || !childExisted) return 1;
    // Offset 4090 plus 6 bytes ends exactly at the block's 4096th byte, the NUL included.
    std::memcpy(static_cast<char*>(memory.Data()) + 4090, "world", 6);
    return 0;
  });
  ASSERT_EQ(Join(child), 0);
  EXPECT_STREQ(static_cast<const char*>(first.Data()) + 4090, "world");
}

TEST_F(SharedMemoryTest, CloseKeepsTheNameAndUnlinkRemovesIt) {
  const ScopedName name("memory-unlink");
  bool existed = true;
  {
    SharedMemory memory;
    ASSERT_EQ(memory.CreateOrOpen(name, 64, existed), 0);
    static_cast<char*>(memory.Data())[0] = 'x';
    // Close unmaps this handle but keeps the name, so reopening below finds the 'x' again.
    memory.Close();
    EXPECT_EQ(memory.Data(), nullptr);
    EXPECT_EQ(memory.Size(), 0u);
  }
  SharedMemory memory;
  ASSERT_EQ(memory.CreateOrOpen(name, 64, existed), 0);
  EXPECT_TRUE(existed);
  EXPECT_EQ(static_cast<char*>(memory.Data())[0], 'x');
  memory.Close();

  EXPECT_EQ(UnlinkNamedObject(name), 0);
  // A second unlink finds nothing. The block created after it is new and zero-filled.
  EXPECT_EQ(UnlinkNamedObject(name), ENOENT);
  ASSERT_EQ(memory.CreateOrOpen(name, 64, existed), 0);
  EXPECT_FALSE(existed);
  EXPECT_EQ(static_cast<char*>(memory.Data())[0], 0);
}

TEST_F(SharedMemoryTest, SizeMustMatchTheExistingBlock) {
  const ScopedName name("memory-size");
  SharedMemory owner;
  bool existed = false;
  ASSERT_EQ(owner.CreateOrOpen(name, 4096, existed), 0);
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4097},
                                 std::size_t{8192}}) {
    SCOPED_TRACE(size);
    SharedMemory other;
    existed = true;
    // Every size other than the existing 4096, zero included, gives EINVAL. existed is reset to
    // false and nothing is mapped.
    EXPECT_EQ(other.CreateOrOpen(name, size, existed), EINVAL);
    EXPECT_FALSE(existed);
    EXPECT_EQ(other.Data(), nullptr);
    EXPECT_EQ(other.Size(), 0u);
  }
}

// --- Kinds, permissions, creation races --------------------------------------

TEST_F(NamedObjectsTest, ObjectOfAnotherKindIsRefused) {
  const ScopedName mutexName("kind-mutex");
  const ScopedName eventName("kind-event");
  NamedMutex mutex;
  NamedEvent event;
  bool existed = false;
  ASSERT_EQ(mutex.CreateOrOpen(mutexName, existed), 0);
  ASSERT_EQ(event.CreateOrOpen(eventName, false, existed), 0);

  NamedEvent eventOnMutex;
  // Opening a name that holds another kind of object gives EINVAL. The failed handles stay
  // unopened, so their Wait and Lock calls give EBADF.
  EXPECT_EQ(eventOnMutex.CreateOrOpen(mutexName, false, existed), EINVAL);
  NamedMutex mutexOnEvent;
  EXPECT_EQ(mutexOnEvent.CreateOrOpen(eventName, existed), EINVAL);
  SharedMemory memoryOnMutex;
  EXPECT_EQ(memoryOnMutex.CreateOrOpen(mutexName, 1, existed), EINVAL);
  EXPECT_EQ(eventOnMutex.Wait(0), EBADF);
  EXPECT_EQ(mutexOnEvent.Lock(), EBADF);

  // The failed openings left the objects alone.
  EXPECT_EQ(mutex.Lock(), 0);
  EXPECT_EQ(mutex.Unlock(), 0);
  EXPECT_EQ(event.Wait(0), ETIMEDOUT);
}

// A block of the mutex's size whose ready mark is foreign is refused at once;
// one that never gets ready, and one that never gets a size, after waiting
// for its creator.
TEST_F(NamedObjectsTest, UnfinishedOrForeignSegmentIsRefused) {
  const ScopedName name("unfinished");
  std::size_t mutexSize = 0;
  {
    NamedMutex mutex;
    bool existed = false;
    ASSERT_EQ(mutex.CreateOrOpen(name, existed), 0);
    struct stat st {};
    // The real size of a mutex segment is read from /dev/shm and used below to make segments that
    // only look like a mutex.
    ASSERT_EQ(::stat(("/dev/shm/" + name.str()).c_str(), &st), 0);
    mutexSize = static_cast<std::size_t>(st.st_size);
    ASSERT_EQ(UnlinkNamedObject(name), 0);
  }

  const struct {
    const char* label;
    std::size_t size;  // 0: created but never sized
    unsigned char fill;
    bool waits;
  } cases[] = {
      {"foreign mark", mutexSize, 0xff, false},
      {"never ready", mutexSize, 0x00, true},
      {"never sized", 0, 0x00, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // O_EXCL makes sure the test itself creates each segment, filled as the case says; a size of 0
    // leaves it never truncated.
    const int fd = ::shm_open(("/" + name.str()).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    if (c.size != 0) {
      ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.size)), 0);
      void* addr = ::mmap(nullptr, c.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      ASSERT_NE(addr, MAP_FAILED);
      std::memset(addr, c.fill, c.size);
      ::munmap(addr, c.size);
    }
    ::close(fd);

    NamedMutex mutex;
    bool existed = true;
    const auto start = Clock::now();
    EXPECT_EQ(mutex.CreateOrOpen(name, existed), EINVAL);
    const auto waited = Since(start);
    EXPECT_FALSE(existed);
    EXPECT_EQ(mutex.Lock(), EBADF);
    // A segment that might still be finishing is waited for (at least 900 ms) before it is
    // refused. A foreign mark is refused within 500 ms.
    if (c.waits) {
      EXPECT_GE(waited, 900ms);
      EXPECT_LT(waited, 5000ms);
    } else {
      EXPECT_LT(waited, 500ms);
    }
    ASSERT_EQ(UnlinkNamedObject(name), 0);
  }
}

TEST_F(NamedObjectsTest, EveryUserMayOpenObjectsWhateverTheUmask) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.label);
    const ScopedName name(std::string("mode-") + kind.label);
    // umask 077 would normally remove all group and other bits. The umask is restored before any
    // ASSERT, so a failure does not leave the process at 077.
    const mode_t oldMask = ::umask(077);
    bool existed = true;
    const int rc = kind.open(name, existed);
    ::umask(oldMask);
    ASSERT_EQ(rc, 0);
    EXPECT_FALSE(existed);

    struct stat st {};
    ASSERT_EQ(::stat(("/dev/shm/" + name.str()).c_str(), &st), 0);
    // Mode 0666 despite the umask shows that the object's permissions are set explicitly,
    // read-write for everyone.
    EXPECT_EQ(st.st_mode & 07777, 0666u);

    const pid_t child = Spawn([&] {
      if (!BecomeUnprivileged()) return 100;
      bool childExisted = false;
      const int childRc = kind.open(name, childExisted);
      // Status 0 only if the unprivileged child opened the existing object; 101 if it created a
      // new one instead.
      return childRc != 0 ? childRc : childExisted ? 0 : 101;
    });
    EXPECT_EQ(Join(child), 0);
  }
}

TEST_F(NamedObjectsTest, SegmentWithoutPermissionIsRefused) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.label);
    const ScopedName name(std::string("denied-") + kind.label);
    const int fd = ::shm_open(("/" + name.str()).c_str(), O_CREAT | O_EXCL | O_RDWR, 0);
    ASSERT_GE(fd, 0);
    // Mode 0 denies everyone except root, which is why the child drops root. The 4096-byte size
    // matches the memory kind's size.
    ASSERT_EQ(::fchmod(fd, 0), 0);
    ASSERT_EQ(::ftruncate(fd, 4096), 0);
    ::close(fd);

    const pid_t child = Spawn([&] {
      if (!BecomeUnprivileged()) return 100;
      bool existed = true;
      const int rc = kind.open(name, existed);
      // 0 when access is denied without creating anything. 101 means existed was set, 102 means
      // the open succeeded, and any other value is the errno seen.
      return rc == EACCES ? (existed ? 101 : 0) : rc == 0 ? 102 : rc;
    });
    EXPECT_EQ(Join(child), 0) << "exit status is the errno seen";
  }
}

// Processes racing to create the same object: exactly one creates it, all
// others open the finished object.
TEST_F(NamedObjectsTest, CreationRaceHasExactlyOneCreator) {
  constexpr int kRacers = 6;
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.label);
    const ScopedName name(std::string("race-") + kind.label);
    int gate[2];
    // Each racer closes its copy of the write end and blocks in read. read returns 0 only once
    // every write end is closed, which happens when the parent closes its own after the last fork,
    // so all racers start together.
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> racers;
    for (int i = 0; i < kRacers; ++i) {
      racers.push_back(Spawn([&] {
        ::close(gate[1]);
        char byte;
        if (::read(gate[0], &byte, 1) != 0) return 100;  // released by EOF
        bool existed = false;
        const int rc = kind.open(name, existed);
        // 0 means created, 1 means opened, 2 means the opening failed.
        return rc != 0 ? 2 : existed ? 1 : 0;
      }));
    }
    ::close(gate[0]);
    ::close(gate[1]);
    int creators = 0, openers = 0;
    for (const pid_t pid : racers) {
      const int status = Join(pid);
      creators += status == 0;
      openers += status == 1;
    }
    EXPECT_EQ(creators, 1);
    EXPECT_EQ(openers, kRacers - 1);
  }
}

// --- NamedMutex -------------------------------------------------------------

// The holder locks twice; a contender in another process gets the mutex only
// after the holder's second unlock. Both run as processes of their own, so a
// Lock() that never returns fails the test instead of hanging it.
TEST_F(NamedMutexTest, IsRecursiveAndHeldUntilTheLastUnlock) {
  const ScopedName mutexName("mutex-recursive");
  const ScopedName flagName("mutex-recursive-flag");
  NamedMutex mutex;
  SharedMemory flag;
  bool existed = true;
  ASSERT_EQ(mutex.CreateOrOpen(mutexName, existed), 0);
  EXPECT_FALSE(existed);
  ASSERT_EQ(flag.CreateOrOpen(flagName, sizeof(int), existed), 0);
  // volatile makes each read go to the shared block. The holder child writes through the parent's
  // mapping it got over fork, since MAP_SHARED mappings stay shared.
  auto* released = static_cast<volatile int*>(flag.Data());

  int locked[2];
  ASSERT_EQ(::pipe(locked), 0);
  const pid_t holder = Spawn([&] {
    ::close(locked[0]);
    NamedMutex m;
    bool e = false;
    // The holder locks twice; its first Unlock leaves the mutex still held.
    if (m.CreateOrOpen(mutexName, e) != 0 || m.Lock() != 0 || m.Lock() != 0) return 1;
    if (::write(locked[1], "L", 1) != 1) return 2;
    std::this_thread::sleep_for(50ms);
    if (m.Unlock() != 0) return 3;
    std::this_thread::sleep_for(100ms);  // the contender must still be kept out
    *released = 1;
    if (m.Unlock() != 0) return 4;
    // A third Unlock of a mutex no longer held gives EPERM.
    return m.Unlock() == EPERM ? 0 : 5;
  });
  ::close(locked[1]);
  // The contender is only spawned after the holder owns the lock, so its Lock has to wait.
  ASSERT_TRUE(AwaitByte(locked[0], 2000ms));
  ::close(locked[0]);
  const pid_t contender = Spawn([&] {
    NamedMutex m;
    bool e = false;
    if (m.CreateOrOpen(mutexName, e) != 0 || !e) return 1;
    if (m.Lock() != 0) return 2;
    const int seen = *released;
    m.Unlock();
    // Seeing 1 shows that the contender got the lock only after the holder's final Unlock.
    return seen == 1 ? 0 : 3;
  });
  EXPECT_EQ(Join(holder, 3000ms), 0);
  EXPECT_EQ(Join(contender, 3000ms), 0);
  // The parent's own handle never locked, so Unlock gives EPERM.
  EXPECT_EQ(mutex.Unlock(), EPERM);
}

TEST_F(NamedMutexTest, ExcludesOtherProcesses) {
  constexpr int kRounds = 2000;
  constexpr int kWorkers = 3;
  const ScopedName mutexName("mutex-exclusion");
  const ScopedName counterName("mutex-exclusion-counter");
  NamedMutex mutex;
  SharedMemory counter;
  bool existed = false;
  ASSERT_EQ(mutex.CreateOrOpen(mutexName, existed), 0);
  ASSERT_EQ(counter.CreateOrOpen(counterName, sizeof(int), existed), 0);

  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.push_back(Spawn([&] {
      ::close(gate[1]);
      NamedMutex m;
      SharedMemory c;
      bool e = false;
      // The counter block is new, so it starts at zero.
      if (m.CreateOrOpen(mutexName, e) != 0 || c.CreateOrOpen(counterName, sizeof(int), e) != 0) return 1;
      char byte;
      if (::read(gate[0], &byte, 1) != 0) return 2;  // all start together at EOF
      auto* value = static_cast<volatile int*>(c.Data());
      for (int i = 0; i < kRounds; ++i) {
        if (m.Lock() != 0) return 3;
        const int read = *value;
        ::sched_yield();  // invites the others in, were they not kept out
        *value = read + 1;
        if (m.Unlock() != 0) return 4;
      }
      return 0;
    }));
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (const pid_t pid : workers) EXPECT_EQ(Join(pid, 10000ms), 0);
  // Without exclusion, two workers doing read-yield-write at the same time would lose an
  // increment, and the total would fall short of 2000 × 3 = 6000.
  EXPECT_EQ(*static_cast<int*>(counter.Data()), kRounds * kWorkers);
}

// The owner dies holding the lock (twice, as it is recursive): the next
// Lock() takes it over, whether it was already waiting or comes later, and
// the mutex serves everyone afterwards. The taker is a process of its own
// so that a Lock() that never returns fails the test instead of hanging it.
TEST_F(NamedMutexTest, LockOfADeadOwnerIsTakenOver) {
  for (const bool waitingWhenOwnerDies : {false, true}) {
    SCOPED_TRACE(waitingWhenOwnerDies ? "waiting when the owner dies" : "owner died before");
    const ScopedName name(waitingWhenOwnerDies ? "mutex-dead-owner-waiting" : "mutex-dead-owner");
    NamedMutex mutex;
    bool existed = false;
    ASSERT_EQ(mutex.CreateOrOpen(name, existed), 0);
    int locked[2];
    ASSERT_EQ(::pipe(locked), 0);

    const pid_t owner = Spawn([&] {
      NamedMutex m;
      bool e = false;
      if (m.CreateOrOpen(name, e) != 0 || m.Lock() != 0 || m.Lock() != 0) return 1;
      if (::write(locked[1], "L", 1) != 1) return 2;
      // In the waiting case, the owner stays alive for 100 ms after signalling, so the taker is
      // usually already blocked in Lock when the owner dies.
      if (waitingWhenOwnerDies) std::this_thread::sleep_for(100ms);
      ::_exit(0);  // without unlocking
    });
    ::close(locked[1]);
    ASSERT_TRUE(AwaitByte(locked[0], 2000ms));
    ::close(locked[0]);
    if (!waitingWhenOwnerDies) {
      // In the other case the owner is reaped before the taker starts, so the lock belongs to a
      // dead process.
      ASSERT_EQ(Join(owner), 0);
    }

    const pid_t taker = Spawn([&] {
      NamedMutex m;
      bool e = false;
      if (m.CreateOrOpen(name, e) != 0) return 1;
      if (m.Lock() != 0) return 2;
      if (m.Unlock() != 0) return 3;
      // Held once only: the dead owner's recursion count is not inherited.
      return m.Unlock() == EPERM ? 0 : 4;
    });
    // The 2000 ms limit turns a Lock that never returns into a failure.
    EXPECT_EQ(Join(taker, 2000ms), 0);
    if (waitingWhenOwnerDies) {
      EXPECT_EQ(Join(owner), 0);
    }

    const pid_t next = Spawn([&] {
      NamedMutex m;
      bool e = false;
      // A later process, and then the parent, must be able to lock and unlock normally after the
      // takeover.
      return m.CreateOrOpen(name, e) == 0 && m.Lock() == 0 && m.Unlock() == 0 ? 0 : 1;
    });
    ASSERT_EQ(Join(next, 2000ms), 0);
    EXPECT_EQ(mutex.Lock(), 0);
    EXPECT_EQ(mutex.Unlock(), 0);
  }
}

// --- NamedEvent -------------------------------------------------------------

TEST_F(NamedEventTest, StateOfCreatorIsKeptByOpeners) {
  const struct {
    bool createdSet;
    bool openedSet;
  } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.createdSet) + "/" + std::to_string(c.openedSet));
    const ScopedName name("event-state");
    NamedEvent creator;
    NamedEvent opener;
    bool existed = true;
    ASSERT_EQ(creator.CreateOrOpen(name, c.createdSet, existed), 0);
    EXPECT_FALSE(existed);
    ASSERT_EQ(opener.CreateOrOpen(name, c.openedSet, existed), 0);
    EXPECT_TRUE(existed);
    // Only the creator's initial state counts: with {false, true}, the opener asks for a set
    // event, but both handles time out.
    const int expected = c.createdSet ? 0 : ETIMEDOUT;
    EXPECT_EQ(creator.Wait(0), expected);
    EXPECT_EQ(opener.Wait(0), expected);
  }
}

TEST_F(NamedEventTest, StaysSetUntilReset) {
  const ScopedName name("event-manual");
  NamedEvent event;
  NamedEvent other;
  bool existed = false;
  ASSERT_EQ(event.CreateOrOpen(name, false, existed), 0);
  ASSERT_EQ(other.CreateOrOpen(name, false, existed), 0);

  ASSERT_EQ(event.Set(), 0);
  for (int i = 0; i < 3; ++i) {
    // Wait does not clear the event, so every round succeeds through both handles.
    EXPECT_EQ(event.Wait(0), 0);
    EXPECT_EQ(other.Wait(10), 0);
  }
  // A reset through one handle is seen through the other. Setting twice leaves the event simply
  // set.
  ASSERT_EQ(other.Reset(), 0);
  EXPECT_EQ(event.Wait(0), ETIMEDOUT);
  ASSERT_EQ(event.Reset(), 0);
  EXPECT_EQ(other.Wait(0), ETIMEDOUT);
  ASSERT_EQ(other.Set(), 0);
  ASSERT_EQ(other.Set(), 0);
  EXPECT_EQ(event.Wait(0), 0);
}

TEST_F(NamedEventTest, WaitTimesOutAfterTheGivenTime) {
  const ScopedName name("event-timeout");
  NamedEvent event;
  bool existed = false;
  ASSERT_EQ(event.CreateOrOpen(name, false, existed), 0);
  for (const int ms : {0, 1, 150}) {
    SCOPED_TRACE(ms);
    const auto start = Clock::now();
    EXPECT_EQ(event.Wait(ms), ETIMEDOUT);
    const auto waited = Since(start);
    EXPECT_GE(waited, std::chrono::milliseconds(ms));
    // Wait must last at least the given time. The 2000 ms margin allows for slow machines.
    EXPECT_LT(waited, std::chrono::milliseconds(ms) + 2000ms);
  }
}

// Every process waiting when the event is set is released, also when the
// event is reset again at once.
TEST_F(NamedEventTest, SetWakesEveryWaiterInOtherProcesses) {
  for (const bool resetAtOnce : {false, true}) {
    SCOPED_TRACE(resetAtOnce ? "set, then reset at once" : "set");
    const ScopedName name(resetAtOnce ? "event-pulse" : "event-wake");
    NamedEvent event;
    bool existed = false;
    ASSERT_EQ(event.CreateOrOpen(name, false, existed), 0);

    std::vector<pid_t> waiters;
    // Two waiters wait with no limit and one for 5000 ms. That one returns 2 on timeout, so status
    // 0 means the Set woke it.
    for (const int timeoutMs : {-1, -1, 5000}) {
      waiters.push_back(Spawn([&name, timeoutMs] {
        NamedEvent e;
        bool childExisted = false;
        if (e.CreateOrOpen(name, false, childExisted) != 0 || !childExisted) return 1;
        return e.Wait(timeoutMs) == 0 ? 0 : 2;
      }));
    }
    std::this_thread::sleep_for(100ms);
    // After 100 ms every waiter should still be blocked in Wait, so the Set below finds them
    // waiting.
    for (const pid_t pid : waiters) EXPECT_FALSE(HasExited(pid)) << "a waiter did not wait";
    const auto start = Clock::now();
    ASSERT_EQ(event.Set(), 0);
    if (resetAtOnce) {
      // Waiters already blocked when Set runs must be released even if Reset follows at once.
      ASSERT_EQ(event.Reset(), 0);
    }
    for (const pid_t pid : waiters) EXPECT_EQ(Join(pid, 3000ms), 0);
    // All three returning within 2000 ms shows they were woken by the Set and not by the 5000 ms
    // limit.
    EXPECT_LT(Since(start), 2000ms);
  }
}

// A waiter killed in the middle of its wait leaves the event working.
TEST_F(NamedEventTest, KilledWaiterLeavesTheEventWorking) {
  const ScopedName name("event-killed");
  NamedEvent event;
  bool existed = false;
  ASSERT_EQ(event.CreateOrOpen(name, false, existed), 0);
  const auto waiter = [&name] {
    NamedEvent e;
    bool childExisted = false;
    if (e.CreateOrOpen(name, false, childExisted) != 0) return 1;
    return e.Wait(-1) == 0 ? 0 : 2;
  };

  const pid_t victim = Spawn(waiter);
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(::kill(victim, SIGKILL), 0);
  // The victim died of a signal, so Join gives -1.
  EXPECT_EQ(Join(victim), -1);

  const pid_t survivor = Spawn(waiter);
  std::this_thread::sleep_for(50ms);
  // The killed waiter left the event unset; the survivor is blocked until the Set.
  EXPECT_EQ(event.Wait(20), ETIMEDOUT);
  ASSERT_EQ(event.Set(), 0);
  EXPECT_EQ(Join(survivor, 3000ms), 0);
  // The event stays set after releasing the survivor, until the Reset.
  EXPECT_EQ(event.Wait(0), 0);
  ASSERT_EQ(event.Reset(), 0);
  EXPECT_EQ(event.Wait(0), ETIMEDOUT);
}

TEST_F(NamedObjectsTest, ObjectsThatAreNotOpenAnswerEbadf) {
  NamedMutex mutex;
  NamedEvent event;
  SharedMemory memory;
  EXPECT_EQ(mutex.Lock(), EBADF);
  EXPECT_EQ(mutex.Unlock(), EBADF);
  EXPECT_EQ(event.Set(), EBADF);
  EXPECT_EQ(event.Reset(), EBADF);
  EXPECT_EQ(event.Wait(0), EBADF);
  // Wait(-1) on an unopened event returns EBADF instead of blocking.
  EXPECT_EQ(event.Wait(-1), EBADF);
  EXPECT_EQ(memory.Data(), nullptr);
  EXPECT_EQ(memory.Size(), 0u);

  // And so do closed ones.
  const ScopedName name("closed");
  bool existed = false;
  ASSERT_EQ(mutex.CreateOrOpen(name, existed), 0);
  // Close takes the handle back to the unopened state, so Lock gives EBADF again.
  mutex.Close();
  EXPECT_EQ(mutex.Lock(), EBADF);
}

}  // namespace
}  // namespace corvanta::platform
