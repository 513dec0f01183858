// TMysqlVio: the byte channel beneath the packet layer.
//
// One TCP/IPv4 socket to the server. The named-pipe transport of other
// platforms does not exist here: a pipe connect fails like a pipe that cannot
// be opened (2017) and then falls back to TCP/IP when that is allowed.
//
// Failures are reported by return value; Connect also records a client error
// number and text (at most 200 characters) that survive Close, so the caller
// can report what led to the close. Read and Write record nothing: the packet
// layer interprets their -1 through ShouldRetry and WasInterrupted.
//
// One thread at a time; not copyable. Destruction closes an open connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/socket.h"

namespace corvanta {

// Transport kinds (Kind()).
inline constexpr std::uint8_t vkClosed = 0;
inline constexpr std::uint8_t vkTcpIp = 1;
inline constexpr std::uint8_t vkSocket = 2;  // reserved; never opened
inline constexpr std::uint8_t vkNamedPipe = 3;

class TMysqlVio {
 public:
  TMysqlVio() = default;
  ~TMysqlVio();
  TMysqlVio(const TMysqlVio&) = delete;
  TMysqlVio& operator=(const TMysqlVio&) = delete;

  // Opens the channel. timeout is the connect and read time limit in seconds
  // (0 means 30, negative waits without limit); port 0 means 3306, an empty
  // host "localhost". The connection counts as made when the server's first
  // bytes can be read within the timeout. Results:
  //    0 connected (or kind not a pipe and TCP/IP not allowed: nothing tried)
  //   -2 kind 4 requested          -6 connect failed (2003)
  //   -7 unknown host (2005), or nothing readable within the timeout (2003)
  //   -8 no socket (2004)          -9 pipe failed, TCP/IP not allowed (2017)
  //  -20 already open (nothing changes)
  int Connect(std::uint8_t kind, const std::string& host, const std::string& pipeName, int port, int timeout,
              bool tcpIpAllowed);

  // Releases the socket; the last error stays. Always 0.
  int Close();

  // Bytes read (at most size), 0 when the peer closed, -1 on failure,
  // time-out or a closed transport. Bytes received ahead of an earlier call
  // are handed out first; otherwise it waits for data (up to Timeout() while
  // ReadLimited(), else without limit) and
  // receives once, keeping what exceeds size for the next calls (so that a
  // packet header and its body cost one system call, not two).
  long Read(void* buffer, std::size_t size);
  // One send that never blocks: bytes written, -1 on failure (would-block
  // when nothing fitted; WaitWritable then waits for room).
  long Write(const void* buffer, std::size_t size);
  // True when bytes can be sent within Timeout() seconds. False when
  // closed, on time-out (the last socket error is then ETIMEDOUT) and on
  // failure.
  bool WaitWritable();

  // True when data (or end of stream) can be read within seconds (negative:
  // no limit), at once when received bytes are waiting. False when closed,
  // on time-out and on failure.
  bool WaitReadable(int seconds);

  // -1 when closed; otherwise 0, or -1 when the mode change failed. Asking for
  // the mode in force makes no system call.
  int SetBlocking(bool blocking);
  // 0, or -1 when TCP_NODELAY could not be set.
  int SetFastSend();
  int SetKeepAlive(bool on);

  // The last socket error of this thread is would-block, in-progress or
  // interrupted, and the transport is open.
  bool ShouldRetry() const;
  // The last socket error of this thread is "interrupted".
  bool WasInterrupted() const;

  const std::string& LastErrorText() const { return errorText_; }
  void SetLastErrorText(std::string text);
  int LastErrorNumber() const { return errorNumber_; }
  void SetLastErrorNumber(int number) { errorNumber_ = number; }

  std::uint8_t Kind() const { return kind_; }
  platform::SocketHandle Socket() const { return socket_; }
  bool NonBlocking() const { return nonBlocking_; }
  int Timeout() const { return timeout_; }
  // Whether reads wait at most Timeout() (the default after Connect and
  // AttachSocket) or without limit.
  bool ReadLimited() const { return readLimited_; }
  void SetReadLimit(bool limited) { readLimited_ = limited; }

  // Takes over an already connected stream socket (tests and benchmarks feed
  // the packet layer through a socket pair this way). The socket stays in
  // the mode it is in; timeout as for Connect. -20 when already open.
  int AttachSocket(platform::SocketHandle socket, int timeout);

 private:
  void RecordError(int number, const std::string& text);
  int ConnectTcpIp(const std::string& host, int port);

  platform::SocketHandle socket_ = platform::kInvalidSocket;
  bool nonBlocking_ = false;
  std::uint8_t kind_ = vkClosed;
  std::string errorText_;
  int errorNumber_ = 0;
  int timeout_ = 0;
  bool readLimited_ = true;
  // Bytes received but not yet handed out: readAhead_[aheadStart_, aheadEnd_).
  std::unique_ptr<std::uint8_t[]> readAhead_;
  std::size_t aheadStart_ = 0;
  std::size_t aheadEnd_ = 0;
};

}  // namespace corvanta
