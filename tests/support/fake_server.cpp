/*
 * Provides a scripted TCP peer on the loopback interface for protocol tests, plus byte builders
 * for the packets it sends. The constructor opens a non-blocking wake pipe and a listening socket
 * on an ephemeral port, then starts a thread in Run, which accepts one connection per script and
 * plays its steps through Play and PlayStep. Every blocking wait in the thread goes through
 * WaitFor, which also polls the wake pipe, so Finish and the destructor can stop the thread at any
 * point by writing one byte. The thread and test code share received bytes, the first failure text
 * and the done and passed flags under mutex_. Finish waits on finished_ for done_ before reading
 * the result.
 */
#include "tests/support/fake_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace corvanta::test {

namespace {

using Clock = std::chrono::steady_clock;

// This deadline covers a step's reads and its waits for the client to take sent bytes. Send pauses
// and Silence time themselves instead.
constexpr auto kStepLimit = std::chrono::seconds(5);
constexpr std::size_t kReportBytes = 512;  // hex shown per side in a failure

// Resets fd to -1 so that later calls do nothing. For example, the destructor closes listenFd_
// again after Run has already closed it.
void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

std::string ErrnoText(int error) {
  return std::string(std::strerror(error)) + " (" + std::to_string(error) + ")";
}

// Example: 600 bytes give the hex of the first 512, then " ... (600 bytes in all)".
std::string HexForReport(std::string_view bytes) {
  if (bytes.empty()) return "(nothing)";
  if (bytes.size() <= kReportBytes) return Hex(bytes);
  return Hex(bytes.substr(0, kReportBytes)) + " ... (" +
         std::to_string(bytes.size()) + " bytes in all)";
}

// Example: Send("hi", 50) is described as "Send 2 bytes, then pause 50 ms".
std::string Describe(const Step& step) {
  switch (step.kind) {
    case Step::Kind::Send:
      return "Send " + std::to_string(step.bytes.size()) + " bytes" +
             (step.ms > 0 ? ", then pause " + std::to_string(step.ms) + " ms"
                          : "");
    case Step::Kind::Expect:
      return "Expect " + std::to_string(step.bytes.size()) + " bytes";
    case Step::Kind::ExpectAny:
      return "ExpectAny " + std::to_string(step.count) + " bytes";
    case Step::Kind::Silence:
      return "Silence " + std::to_string(step.ms) + " ms";
    case Step::Kind::Close:
      return "Close";
    case Step::Kind::Reset:
      return "Reset";
    case Step::Kind::DrainUntilClosed:
      return "DrainUntilClosed";
  }
  // Reached only when kind holds a value that is none of the enumerators.
  return "?";
}

// Writes the low `bytes` bytes of value, least significant first. Example: 0x012345 with 3 gives
// 45 23 01.
void AppendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

}  // namespace

Step Send(std::string bytes, int pauseAfterMs) {
  return Step{Step::Kind::Send, std::move(bytes), pauseAfterMs, 0};
}

Step Expect(std::string bytes) {
  return Step{Step::Kind::Expect, std::move(bytes), 0, 0};
}

Step ExpectAny(std::size_t count) {
  return Step{Step::Kind::ExpectAny, {}, 0, count};
}

Step Silence(int ms) { return Step{Step::Kind::Silence, {}, ms, 0}; }

Step Close() { return Step{Step::Kind::Close, {}, 0, 0}; }
Step Reset() { return Step{Step::Kind::Reset, {}, 0, 0}; }

Step DrainUntilClosed() { return Step{Step::Kind::DrainUntilClosed, {}, 0, 0}; }

FakeServer::FakeServer(std::vector<Step> oneConnection)
    : FakeServer(std::vector<std::vector<Step>>{std::move(oneConnection)}) {}

// received_ gets one string per script, so Record can index it by connection number.
FakeServer::FakeServer(std::vector<std::vector<Step>> connections)
    : scripts_(std::move(connections)), received_(scripts_.size()) {
  // Captures errno before closing anything, because close may change it. The thread has not
  // started yet, so no other code uses these descriptors.
  auto fail = [this](const char* what) {
    int error = errno;
    CloseFd(listenFd_);
    CloseFd(wakeRead_);
    CloseFd(wakeWrite_);
    throw std::system_error(error, std::generic_category(),
                            std::string("FakeServer: ") + what);
  };

  int wake[2];
  // The pipe is non-blocking, so the wake-up writes in Finish and the destructor never block their
  // caller.
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) fail("pipe2");
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];

  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back into port_.
  address.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address),
             sizeof address) != 0) {
    fail("bind");
  }
  if (::listen(listenFd_, 16) != 0) fail("listen");
  socklen_t length = sizeof address;
  if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address),
                    &length) != 0) {
    fail("getsockname");
  }
  port_ = ntohs(address.sin_port);

  // The thread starts last, so Run sees every descriptor and port_ already set.
  thread_ = std::thread([this] { Run(); });
}

FakeServer::~FakeServer() {
  // The pipe is never drained: once written, every later poll in the
  // thread sees it and the thread winds down.
  if (wakeWrite_ >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wakeWrite_, &byte, 1);
  }
  // Joining before closing the descriptors keeps the thread from polling descriptors that are
  // closed or reused.
  if (thread_.joinable()) thread_.join();
  CloseFd(listenFd_);
  CloseFd(wakeRead_);
  CloseFd(wakeWrite_);
}

// The predicate form handles Run finishing before the wait begins, as well as spurious wake-ups.
// The thread is joinable only on the first call, so a repeated call skips straight to returning
// passed_.
bool FakeServer::Finish(std::chrono::milliseconds limit) {
  bool finishedInTime;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    finishedInTime = finished_.wait_for(lock, limit, [this] { return done_; });
  }
  if (thread_.joinable()) {
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wakeWrite_, &byte, 1);
    thread_.join();
    // A wait that timed out means the wake byte interrupted the script. The time-limit note is put
    // in front of whatever failure that stop recorded.
    if (!finishedInTime) {
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = "the scripts did not finish within " +
                 std::to_string(limit.count()) + " ms; " + failure_;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return passed_;
}

std::string FakeServer::Failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

// An index past the scripts gives an empty string rather than throwing.
std::string FakeServer::Received(std::size_t connection) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connection < received_.size() ? received_[connection] : std::string();
}

// Only the first failure is kept, so a later "stopped" report cannot hide the step that actually
// went wrong.
void FakeServer::SetFailure(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure_.empty()) failure_ = std::move(text);
}

void FakeServer::Record(std::size_t connection, std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  received_[connection].append(bytes);
}

// The wake pipe is checked before fd, so a stop request wins even when fd is ready too. A deadline
// of time_point::max() waits without limit, using a poll timeout of -1.
FakeServer::Wait FakeServer::WaitFor(int fd, short events,
                                     Clock::time_point deadline) const {
  // A negative fd is ignored by poll: that is how a pause waits only for
  // the stop request.
  pollfd fds[2] = {{fd, events, 0}, {wakeRead_, POLLIN, 0}};
  for (;;) {
    int timeout = -1;
    if (deadline != Clock::time_point::max()) {
      // Rounding up turns, say, 0.3 ms left into 1 ms, not 0, so poll is not spun with a zero
      // timeout before the deadline.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(
          deadline - Clock::now());
      timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // Any poll error other than EINTR ends the wait as a stop.
      return Wait::Stopped;
    }
    if (fds[1].revents != 0) return Wait::Stopped;
    if (ready > 0 && fds[0].revents != 0) return Wait::Ready;
    // If poll returned before the deadline without events, the remaining time is recomputed on the
    // next pass.
    if (timeout == 0 || Clock::now() >= deadline) return Wait::TimedOut;
  }
}

// The connection index advances only after an accepted connection has been played. A transient
// accept error therefore retries the same script.
void FakeServer::Run() {
  Outcome outcome = Outcome::Done;
  for (std::size_t connection = 0;
       connection < scripts_.size() && outcome == Outcome::Done;) {
    // This wait has no limit. Only the wake byte ends it, and it is then reported as "no client
    // connected".
    Wait wait = WaitFor(listenFd_, POLLIN, Clock::time_point::max());
    if (wait != Wait::Ready) {
      SetFailure("connection " + std::to_string(connection) +
                 ": no client connected");
      outcome = Outcome::Stopped;
      break;
    }
    int fd = ::accept4(listenFd_, nullptr, nullptr,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // These errors mean no connection is waiting now, for example a client that gave up before
      // accept. The loop goes back to polling.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ||
          errno == ECONNABORTED) {
        continue;
      }
      SetFailure("connection " + std::to_string(connection) +
                 ": accept failed: " + ErrnoText(errno));
      outcome = Outcome::Failed;
      break;
    }
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    outcome = Play(connection, fd);
    ++connection;
  }
  // Nobody else is served: later connection attempts are refused.
  CloseFd(listenFd_);
  std::lock_guard<std::mutex> lock(mutex_);
  // passed_ is true only if every script reached Done. A failure or stop on any connection leaves
  // it false.
  passed_ = outcome == Outcome::Done;
  done_ = true;
  finished_.notify_all();
}

// Close, Reset and DrainUntilClosed set fd to -1, so the graceful close after the last step is
// skipped for them. CloseFd after a failure likewise does nothing if a step already closed the
// socket.
FakeServer::Outcome FakeServer::Play(std::size_t connection, int fd) {
  const std::vector<Step>& script = scripts_[connection];
  for (std::size_t index = 0; index < script.size(); ++index) {
    std::string problem;
    Outcome outcome = PlayStep(connection, fd, script[index], problem);
    if (outcome != Outcome::Done) {
      std::string where = "connection " + std::to_string(connection) +
                          ", step " + std::to_string(index) + " (" +
                          Describe(script[index]) + "): ";
      if (outcome == Outcome::Stopped) {
        where += "stopped before the step completed";
        // Example: "connection 0, step 2 (Expect 5 bytes): stopped before the step completed;
        // received 3 of 5 bytes", followed by the hex dump.
        if (!problem.empty()) where += "; ";
      }
      SetFailure(where + problem);
      CloseFd(fd);
      return outcome;
    }
  }
  if (fd >= 0) CloseGracefully(connection, fd);
  return Outcome::Done;
}

void FakeServer::CloseGracefully(std::size_t connection, int& fd) {
  ::shutdown(fd, SHUT_WR);
  // The loop never waits. It takes only bytes already queued and stops at end of stream, at
  // EAGAIN, or at any error other than EINTR.
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      Record(connection, std::string_view(buffer, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  CloseFd(fd);
}

FakeServer::Outcome FakeServer::PlayStep(std::size_t connection, int& fd,
                                         const Step& step,
                                         std::string& problem) {
  // The deadline is computed once, so all the recv and send waits of one step share a single 5 s
  // limit.
  const auto deadline = Clock::now() + kStepLimit;

  // Silence never touches the socket, so it may follow Close or Reset. Every other step needs an
  // open fd.
  if (fd < 0 && step.kind != Step::Kind::Silence) {
    problem = "the connection was already closed by an earlier step";
    return Outcome::Failed;
  }

  // Reads until `want` bytes have arrived (or the end of the stream when
  // want is the maximum). Answers how the reading ended.
  enum class ReadEnd { Complete, Closed, Reset, Error, TimedOut, Stopped };
  int readError = 0;
  // Each chunk is recorded as it arrives, so Received shows partial data even when the step then
  // fails.
  auto readInto = [&](std::string& got, std::size_t want) {
    char buffer[4096];
    while (got.size() < want) {
      Wait wait = WaitFor(fd, POLLIN, deadline);
      if (wait == Wait::Stopped) return ReadEnd::Stopped;
      if (wait == Wait::TimedOut) return ReadEnd::TimedOut;
      // Each recv is capped at what is still wanted, so bytes meant for the next step stay in the
      // socket. Example: want 5, got 3 gives room 2.
      std::size_t room = std::min(sizeof buffer, want - got.size());
      ssize_t n = ::recv(fd, buffer, room, MSG_DONTWAIT);
      if (n > 0) {
        got.append(buffer, static_cast<std::size_t>(n));
        Record(connection, std::string_view(buffer, static_cast<size_t>(n)));
      } else if (n == 0) {
        return ReadEnd::Closed;
      } else if (errno == ECONNRESET) {
        return ReadEnd::Reset;
      } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        readError = errno;
        return ReadEnd::Error;
      }
    }
    return ReadEnd::Complete;
  };
  // Stopped falls through to the default, which reports only the byte count.
  auto shortRead = [&](ReadEnd end, const std::string& got, std::size_t want) {
    std::string counted =
        std::to_string(got.size()) + " of " + std::to_string(want) + " bytes";
    switch (end) {
      case ReadEnd::Closed:
        return "the client closed the connection after " + counted;
      case ReadEnd::Reset:
        return "the client reset the connection after " + counted;
      case ReadEnd::Error:
        return "reading failed after " + counted + ": " + ErrnoText(readError);
      case ReadEnd::TimedOut:
        return "only " + counted + " arrived within " +
               std::to_string(kStepLimit.count()) + " s";
      default:
        return "received " + counted;
    }
  };

  switch (step.kind) {
    case Step::Kind::Send: {
      std::size_t sent = 0;
      while (sent < step.bytes.size()) {
        // MSG_NOSIGNAL makes a write to a client that has closed fail with an error instead of
        // raising SIGPIPE in the test process. Partial writes advance sent, and EAGAIN waits for
        // POLLOUT until the step deadline.
        ssize_t n = ::send(fd, step.bytes.data() + sent,
                           step.bytes.size() - sent,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
          sent += static_cast<std::size_t>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
          Wait wait = WaitFor(fd, POLLOUT, deadline);
          if (wait == Wait::Stopped) return Outcome::Stopped;
          if (wait == Wait::TimedOut) {
            problem = "the client took no more bytes after " +
                      std::to_string(sent);
            return Outcome::Failed;
          }
        } else if (errno != EINTR) {
          problem = "sending failed after " + std::to_string(sent) +
                    " bytes: " + ErrnoText(errno);
          return Outcome::Failed;
        }
      }
      // With fd -1, only a stop request can cut the pause short. Timing out is the normal end of
      // the pause.
      if (step.ms > 0 &&
          WaitFor(-1, 0, Clock::now() + std::chrono::milliseconds(step.ms)) ==
              Wait::Stopped) {
        return Outcome::Stopped;
      }
      return Outcome::Done;
    }

    case Step::Kind::Expect: {
      std::string got;
      ReadEnd end = readInto(got, step.bytes.size());
      std::string dump = "\n  expected: " + HexForReport(step.bytes) +
                         "\n  received: " + HexForReport(got);
      if (end != ReadEnd::Complete) {
        problem = shortRead(end, got, step.bytes.size()) + dump;
        return end == ReadEnd::Stopped ? Outcome::Stopped : Outcome::Failed;
      }
      // Complete means both strings have the same length and differ somewhere, so the scan for the
      // first differing offset stays inside both.
      if (got != step.bytes) {
        std::size_t at = 0;
        while (got[at] == step.bytes[at]) ++at;
        problem = "bytes differ from offset " + std::to_string(at) + dump;
        return Outcome::Failed;
      }
      return Outcome::Done;
    }

    case Step::Kind::ExpectAny: {
      std::string got;
      ReadEnd end = readInto(got, step.count);
      if (end != ReadEnd::Complete) {
        problem = shortRead(end, got, step.count) +
                  "\n  received: " + HexForReport(got);
        return end == ReadEnd::Stopped ? Outcome::Stopped : Outcome::Failed;
      }
      return Outcome::Done;
    }

    case Step::Kind::Silence:
      if (WaitFor(-1, 0, Clock::now() + std::chrono::milliseconds(step.ms)) ==
          Wait::Stopped) {
        return Outcome::Stopped;
      }
      return Outcome::Done;

    case Step::Kind::Close:
      CloseGracefully(connection, fd);
      return Outcome::Done;

    case Step::Kind::Reset: {
      const linger abort{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      CloseFd(fd);
      return Outcome::Done;
    }

    case Step::Kind::DrainUntilClosed: {
      std::string got;
      // Using the maximum as the wanted size means reading continues until the stream ends, so
      // Complete cannot occur here.
      ReadEnd end = readInto(got, std::numeric_limits<std::size_t>::max());
      switch (end) {
        // Both an orderly close and a reset by the client end the drain successfully.
        case ReadEnd::Closed:
        case ReadEnd::Reset:
          CloseFd(fd);
          return Outcome::Done;
        case ReadEnd::Stopped:
          return Outcome::Stopped;
        case ReadEnd::TimedOut:
          problem = "the client did not close the connection within " +
                    std::to_string(kStepLimit.count()) + " s";
          return Outcome::Failed;
        // The default covers Error, the only outcome left.
        default:
          problem = "reading failed: " + ErrnoText(readError);
          return Outcome::Failed;
      }
    }
  }
  // Reached only with a kind outside the enumerators.
  problem = "unknown step kind";
  return Outcome::Failed;
}

// Example: Packet(1, "abc") gives 03 00 00 01 61 62 63. A payload over 0xFFFFFF does not fit the
// 3-byte length field.
std::string Packet(std::uint8_t seq, std::string_view payload) {
  if (payload.size() > 0xFFFFFF) {
    throw std::invalid_argument("Packet: payload longer than 16 MB - 1");
  }
  std::string out;
  out.reserve(4 + payload.size());
  AppendLittleEndian(out, static_cast<std::uint32_t>(payload.size()), 3);
  out.push_back(static_cast<char>(seq));
  out.append(payload);
  return out;
}

// Example: CompressedFrame(0, "xy", 0) gives 02 00 00 00 00 00 00 78 79.
std::string CompressedFrame(std::uint8_t seq, std::string_view body,
                            std::uint32_t uncompressedLength) {
  if (body.size() > 0xFFFFFF || uncompressedLength > 0xFFFFFF) {
    throw std::invalid_argument("CompressedFrame: length over 3 bytes");
  }
  std::string out;
  out.reserve(7 + body.size());
  AppendLittleEndian(out, static_cast<std::uint32_t>(body.size()), 3);
  out.push_back(static_cast<char>(seq));
  AppendLittleEndian(out, uncompressedLength, 3);
  out.append(body);
  return out;
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // Three characters per byte covers two digits plus a separator, and one character is spare at
  // the end.
  out.reserve(bytes.size() * 3);
  for (unsigned char byte : bytes) {
    if (!out.empty()) out.push_back(' ');
    // The high nibble is written first, so 0x3a becomes "3a".
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0F]);
  }
  return out;
}

std::string Greeting10(const GreetingFields& fields) {
  // The check guarantees the 8 bytes that append(seed, 0, 8) takes below.
  if (fields.seed.size() < 8) {
    throw std::invalid_argument("Greeting10: the seed needs at least 8 bytes");
  }
  std::string out;
  out.push_back(static_cast<char>(fields.protocol));
  out.append(fields.version);
  out.push_back('\0');
  AppendLittleEndian(out, fields.threadId, 4);
  out.append(fields.seed, 0, 8);
  out.push_back('\0');
  AppendLittleEndian(out, fields.capabilities, 2);
  out.push_back(static_cast<char>(fields.charset));
  AppendLittleEndian(out, fields.status, 2);
  if (fields.secondSeedPart) {
    out.append(13, '\0');
    // This takes every seed byte from index 8 on. The default 20-byte seed gives 12 bytes here,
    // and an 8-byte seed gives none, so the NUL follows the zero filler directly.
    out.append(fields.seed, 8);
    out.push_back('\0');
  }
  if (!fields.authPluginName.empty()) {
    out.append(fields.authPluginName);
    out.push_back('\0');
  }
  return out;
}

// The fields not listed as parameters keep their defaults: secondSeedPart stays true and no plugin
// name is sent.
std::string Greeting10(std::string_view version, std::uint32_t threadId,
                       std::string_view seed, std::uint16_t capabilities,
                       std::uint8_t charset, std::uint16_t status) {
  GreetingFields fields;
  fields.version = std::string(version);
  fields.threadId = threadId;
  fields.seed = std::string(seed);
  fields.capabilities = capabilities;
  fields.charset = charset;
  fields.status = status;
  return Greeting10(fields);
}

}  // namespace corvanta::test
