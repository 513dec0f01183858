/*
 * Implements the TCP/IPv4 transport. Connect checks the request and hands host and port to
 * ConnectTcpIp, which creates a socket, resolves the host and connects without blocking; the
 * connection counts as made only once the server's first bytes are readable within the timeout.
 * Read hands out bytes from a per-object read-ahead buffer before it touches the socket, and
 * WaitReadable answers at once while that buffer holds bytes, so both depend on aheadStart_ and
 * aheadEnd_ agreeing. Close resets the kind, socket, mode and buffered range but leaves
 * errorNumber_ and errorText_, which RecordError sets through SetLastErrorText.
 */
#include "protocol/vio.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "protocol/client_errors.h"

namespace corvanta {

namespace {

constexpr std::size_t kMaxErrorText = 200;
constexpr int kDefaultTimeout = 30;
constexpr int kDefaultPort = 3306;
constexpr std::size_t kReadAhead = 16384;

// Formats one client error message with its C-style arguments.
template <typename... Args>
std::string ClientErrorMessage(int code, Args... args) {
  char text[512];
  // snprintf cuts the message at 511 characters plus the terminator; SetLastErrorText later cuts
  // it to 200.
  std::snprintf(text, sizeof text, ClientErrorText(code), args...);
  return text;
}

}  // namespace

TMysqlVio::~TMysqlVio() { Close(); }

void TMysqlVio::SetLastErrorText(std::string text) {
  if (text.size() > kMaxErrorText) text.resize(kMaxErrorText);
  errorText_ = std::move(text);
}

void TMysqlVio::RecordError(int number, const std::string& text) {
  errorNumber_ = number;
  SetLastErrorText(text);
}

int TMysqlVio::Connect(std::uint8_t kind, const std::string& host, const std::string& /*pipeName*/, int port,
                       int timeout, bool tcpIpAllowed) {
  // Returns before touching any field, so an open channel keeps its timeout, read limit and last
  // error.
  if (kind_ != vkClosed) return -20;
  // timeout_ and readLimited_ are set before the kind check, so even the -2 answer for kind 4
  // leaves them changed.
  timeout_ = timeout == 0 ? kDefaultTimeout : timeout;
  readLimited_ = true;
  if (kind == 4) return -2;
  // Socket start-up is a no-op on this platform.

  if (kind == vkNamedPipe) {
    // There are no named pipes here: the local default pipe \\.\pipe\MySQL
    // cannot be opened, reported with the system's "file not found".
    RecordError(kCrNamedPipeOpenError, ClientErrorMessage(kCrNamedPipeOpenError, ".", "MySQL", unsigned{ENOENT}));
    // With TCP/IP allowed, the pipe error recorded above is replaced by whatever ConnectTcpIp
    // records, so it survives only in the -9 case.
    if (!tcpIpAllowed) return -9;
  } else if (!tcpIpAllowed) {
    // Nothing is opened: the result is 0 while Kind() stays vkClosed.
    RecordError(0, "");
    return 0;
  }
  return ConnectTcpIp(host, port);
}

int TMysqlVio::ConnectTcpIp(const std::string& requestedHost, int port) {
  const std::string host = requestedHost.empty() ? "localhost" : requestedHost;
  if (port == 0) port = kDefaultPort;

  platform::SocketHandle fd = platform::CreateTcpSocket();
  if (fd == platform::kInvalidSocket) {
    RecordError(kCrIpSockError, ClientErrorMessage(kCrIpSockError, platform::LastSocketError()));
    return -8;
  }
  auto fail = [&](int number, int error, int result) {
    RecordError(number, ClientErrorMessage(number, host.c_str(), error));
    Close();
    return result;
  };

  std::uint32_t address = 0;
  if (!platform::ResolveIPv4(host, &address)) {
    int error = platform::LastSocketError();
    // fd is not yet stored in socket_ and kind_ is not TCP, so Close would not release it; it is
    // closed here directly.
    platform::ShutdownAndClose(fd);
    RecordError(kCrUnknownHost, ClientErrorMessage(kCrUnknownHost, host.c_str(), error));
    return -7;
  }

  // From here the object owns fd, and the fail lambda's Close shuts it down.
  socket_ = fd;
  kind_ = vkTcpIp;
  // In non-blocking mode the connect returns at once with would-block while the handshake runs;
  // the readable wait below bounds it by timeout_.
  SetBlocking(false);

  if (platform::ConnectIPv4(fd, address, static_cast<std::uint16_t>(port)) != 0 &&
      !platform::IsWouldBlock(platform::LastSocketError()))
    return fail(kCrConnectionError, platform::LastSocketError(), -6);

  SetFastSend();
  SetKeepAlive(true);

  if (!WaitReadable(timeout_)) {
    int error = platform::LastSocketError();
    // A wait that ends with no error or with would-block is a time-out and is reported as
    // ETIMEDOUT in the message.
    return fail(kCrConnectionError, error == 0 || platform::IsWouldBlock(error) ? ETIMEDOUT : error, -7);
  }
  // A refused or unreachable peer also wakes the wait: that is a failed
  // connect, not a connection.
  if (int pending = platform::PendingSocketError(fd); pending != 0)
    return fail(kCrConnectionError, pending, -6);

  // Clears any error left from an earlier attempt, the pipe error included.
  RecordError(0, "");
  return 0;
}

int TMysqlVio::AttachSocket(platform::SocketHandle socket, int timeout) {
  if (kind_ != vkClosed) return -20;
  timeout_ = timeout == 0 ? kDefaultTimeout : timeout;
  readLimited_ = true;
  socket_ = socket;
  kind_ = vkTcpIp;
  // The socket's mode is not queried; SetBlocking compares against this flag.
  nonBlocking_ = false;
  return 0;
}

int TMysqlVio::Close() {
  if (kind_ == vkTcpIp) platform::ShutdownAndClose(socket_);
  kind_ = vkClosed;
  socket_ = platform::kInvalidSocket;
  nonBlocking_ = false;
  // Unread read-ahead bytes are dropped; the buffer's allocation is kept for reuse.
  aheadStart_ = aheadEnd_ = 0;
  return 0;
}

long TMysqlVio::Read(void* buffer, std::size_t size) {
  if (kind_ != vkTcpIp) return -1;
  if (aheadStart_ == aheadEnd_) {
    // The buffer is empty here, so this waits on the socket itself; -1 means no limit.
    if (!WaitReadable(readLimited_ ? timeout_ : -1)) {
      // A read time-out is final; do not let a stale would-block invite retries.
      platform::SetLastSocketError(ETIMEDOUT);
      return -1;
    }
    // A request at least as large as the read-ahead buffer is received straight into the caller's
    // buffer.
    if (size >= kReadAhead) return platform::Receive(socket_, buffer, size);
    if (!readAhead_) readAhead_ = std::make_unique_for_overwrite<std::uint8_t[]>(kReadAhead);
    const long n = platform::Receive(socket_, readAhead_.get(), kReadAhead);
    // 0 (peer closed) or -1 is passed through with the buffer still empty.
    if (n <= 0) return n;
    aheadStart_ = 0;
    aheadEnd_ = static_cast<std::size_t>(n);
  }
  // For example, a 4-byte read that received 100 bytes returns 4 and leaves [4, 100), which the
  // next calls copy out without a system call.
  const std::size_t n = std::min(size, aheadEnd_ - aheadStart_);
  std::memcpy(buffer, readAhead_.get() + aheadStart_, n);
  aheadStart_ += n;
  return static_cast<long>(n);
}

long TMysqlVio::Write(const void* buffer, std::size_t size) {
  if (kind_ != vkTcpIp) return -1;
  return platform::SendBytes(socket_, buffer, size);
}

bool TMysqlVio::WaitWritable() {
  if (kind_ != vkTcpIp) return false;
  const int rc = platform::WaitWritable(socket_, timeout_);
  // 0 means the wait ran out; other values besides 1 are failures whose socket error is left as it
  // is.
  if (rc == 0) platform::SetLastSocketError(ETIMEDOUT);
  return rc == 1;
}

bool TMysqlVio::WaitReadable(int seconds) {
  if (kind_ != vkTcpIp) return false;
  if (aheadStart_ != aheadEnd_) return true;
  return platform::WaitReadable(socket_, seconds) == 1;
}

int TMysqlVio::SetBlocking(bool blocking) {
  if (kind_ != vkTcpIp) return -1;
  bool wanted = !blocking;
  if (wanted == nonBlocking_) return 0;
  int rc = platform::SetNonBlocking(socket_, wanted);
  // The cached flag changes only when the system call succeeds.
  if (rc == 0) nonBlocking_ = wanted;
  return rc;
}

int TMysqlVio::SetFastSend() {
  if (kind_ != vkTcpIp) return -1;
  // The original asks for a type of service without a value first, which its
  // socket layer refuses, and then switches Nagle's algorithm off; Linux
  // accepts the empty request, so go straight to the part that matters.
  return platform::SetNoDelay(socket_, true) == 0 ? 0 : -1;
}

int TMysqlVio::SetKeepAlive(bool on) {
  if (kind_ != vkTcpIp) return -1;
  return platform::SetKeepAlive(socket_, on);
}

bool TMysqlVio::ShouldRetry() const {
  // Reads this thread's last socket error, so it must come right after the failing Read or Write,
  // before any other socket call.
  int error = platform::LastSocketError();
  return kind_ != vkClosed && (platform::IsInterrupted(error) || platform::IsWouldBlock(error));
}

bool TMysqlVio::WasInterrupted() const { return platform::IsInterrupted(platform::LastSocketError()); }

}  // namespace corvanta
