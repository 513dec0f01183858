/*
 * Wraps the BSD socket calls one to one for IPv4 TCP. A failure stores errno in a per-thread slot
 * through Fail, which also yields -1. Name look-up failures store the resolver's code instead.
 * Both readiness waits go through WaitFor, which polls against a steady-clock deadline and splits
 * limits too long for one poll. Every send passes MSG_NOSIGNAL and MSG_DONTWAIT.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <limits>
#include <cstring>

namespace corvanta::platform {

namespace {

// Per thread, so each thread reads its own failures; a successful call leaves it unchanged, except
// Receive at end of stream.
thread_local int lastError = 0;

// Records errno and yields -1, so a wrapper can end with return Fail().
int Fail() {
  lastError = errno;
  return -1;
}

}  // namespace

int LastSocketError() { return lastError; }
void SetLastSocketError(int error) { lastError = error; }

bool IsWouldBlock(int error) { return error == EWOULDBLOCK || error == EAGAIN || error == EINPROGRESS; }
bool IsInterrupted(int error) { return error == EINTR; }

SocketHandle CreateTcpSocket() {
  // SOCK_CLOEXEC keeps the socket out of programs started by exec.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail();
  return fd < 0 ? kInvalidSocket : fd;
}

bool ResolveIPv4(const std::string& host, std::uint32_t* address) {
  in_addr dotted{};
  // inet_pton answers 1 only for a valid dotted address, and its result is already in network byte
  // order.
  if (::inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
    *address = dotted.s_addr;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0 || list == nullptr) {
    // With EAI_SYSTEM the real cause is in errno; otherwise the getaddrinfo code itself is stored.
    lastError = rc == EAI_SYSTEM ? errno : rc;
    if (list) ::freeaddrinfo(list);
    return false;
  }
  *address = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(list);
  return true;
}

int ConnectIPv4(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  to.sin_port = htons(port);
  // A connect still under way answers -1 here, with EINPROGRESS as the last error, which
  // IsWouldBlock accepts.
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return 0;
  return Fail();
}

namespace {

// poll for one kind of readiness. poll takes int milliseconds (about 24.8
// days at most): a longer limit is waited for in several polls.
int WaitFor(SocketHandle socket, short events, int seconds) {
  using Clock = std::chrono::steady_clock;
  // A negative limit gives a deadline that is never read, as waitMs then stays -1.
  const auto deadline = Clock::now() + std::chrono::seconds(seconds < 0 ? 0 : seconds);
  for (;;) {
    int waitMs = -1;
    if (seconds >= 0) {
      const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // The rest is clamped to the int range: a 30-day limit is 2,592,000,000 ms, so the first
      // poll waits 2,147,483,647 ms and the loop polls again for the rest.
      waitMs = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()));
    }
    pollfd entry{socket, events, 0};
    int rc = ::poll(&entry, 1, waitMs);
    // POLLHUP and POLLERR count as ready, so the caller's next recv, send or SO_ERROR read reports
    // the closed or failed socket.
    if (rc > 0) return (entry.revents & (events | POLLHUP | POLLERR)) ? 1 : 0;
    // A poll that ends before the deadline, such as a clamped chunk, loops with the time
    // recomputed.
    if (rc == 0 && (seconds < 0 || Clock::now() >= deadline)) return 0;
    // EINTR retries with the remaining time instead of failing.
    if (rc < 0 && errno != EINTR) return Fail();
  }
}

}  // namespace

int WaitReadable(SocketHandle socket, int seconds) { return WaitFor(socket, POLLIN, seconds); }
int WaitWritable(SocketHandle socket, int seconds) { return WaitFor(socket, POLLOUT, seconds); }

long Receive(SocketHandle socket, void* buffer, std::size_t size) {
  ssize_t n = ::recv(socket, buffer, size, 0);
  if (n < 0) Fail();
  // Clears the stored error, so a check after a 0 return does not see an older failure.
  if (n == 0) lastError = 0;  // end of stream is no error to retry
  return static_cast<long>(n);
}

long SendBytes(SocketHandle socket, const void* buffer, std::size_t size) {
  // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE, and MSG_DONTWAIT
  // keeps this one call from blocking.
  ssize_t n = ::send(socket, buffer, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) Fail();
  return static_cast<long>(n);
}

int SetNonBlocking(SocketHandle socket, bool nonBlocking) {
  // Read-modify-write keeps the other status flags as they were.
  int flags = ::fcntl(socket, F_GETFL, 0);
  if (flags < 0) return Fail();
  flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(socket, F_SETFL, flags) == 0 ? 0 : Fail();
}

int SetNoDelay(SocketHandle socket, bool on) {
  int value = on ? 1 : 0;
  // TCP_NODELAY turns Nagle's algorithm off, so small writes are sent at once.
  return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0 ? 0 : Fail();
}

int SetKeepAlive(SocketHandle socket, bool on) {
  int value = on ? 1 : 0;
  if (::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &value, sizeof value) != 0) return Fail();
  // Turning keep-alive off leaves the timing options as they were.
  if (!on) return 0;
  // A peer that vanished is noticed after about two minutes of silence.
  const int idle = 60, interval = 10, probes = 6;
  // 60 s idle plus 6 probes at 10 s each gives 120 s before the connection is dropped.
  if (::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
      ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0 ||
      ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) != 0)
    return Fail();
  return 0;
}

int PendingSocketError(SocketHandle socket) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  // Reading SO_ERROR also clears the pending error on the socket.
  return error;
}

// shutdown ends the connection even where other descriptors share the socket, which close alone
// would not.
void ShutdownAndClose(SocketHandle socket) {
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
}

}  // namespace corvanta::platform
