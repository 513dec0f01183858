// A scripted loopback peer that speaks whatever bytes a test tells it to.
//
// Protocol tests use it for what a real server cannot be made to do: broken
// greetings, wrong sequence numbers, silence, frames split across reads,
// connections dropped at a chosen moment. Each accepted connection plays one
// script of steps in order; the first step that does not go as written stops
// the whole server and is reported by Failure().
//
//   FakeServer server({Send(Packet(0, Greeting10())),
//                      ExpectAny(40),
//                      Send(Packet(2, std::string("\x00\x00\x00\x02\x00", 5))),
//                      DrainUntilClosed()});
//   ... connect a client to 127.0.0.1:server.Port() ...
//   EXPECT_TRUE(server.Finish()) << server.Failure();
//
// The server listens on 127.0.0.1 with an ephemeral port from construction
// until the last script has played (or a step failed); later connection
// attempts are refused. A connection whose script runs out of steps is
// closed as by Close().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvanta::test {

// One step of a connection's script. Build steps with the functions below.
struct Step {
  enum class Kind { Send, Expect, ExpectAny, Silence, Close, Reset, DrainUntilClosed };
  Kind kind;
  std::string bytes;      // Send: what to write; Expect: what must arrive
  int ms = 0;             // Send: pause after writing; Silence: duration
  std::size_t count = 0;  // ExpectAny: how many bytes to read
};

// Writes bytes, then pauses pauseAfterMs so that the client sees what came
// so far as a read of its own before the next Send arrives.
Step Send(std::string bytes, int pauseAfterMs = 0);
// Reads exactly bytes.size() bytes within 5 s and requires them to equal bytes.
Step Expect(std::string bytes);
// Reads exactly count bytes within 5 s, whatever they are (see Received()).
Step ExpectAny(std::size_t count);
// Neither reads nor writes for ms milliseconds (for the client's time-outs).
Step Silence(int ms);
// Closes the connection: first shuts down the sending side, so that what was
// sent before arrives ahead of the end of the stream, and reads (and records)
// whatever the client already sent, so that the close is not turned into a
// reset that could discard those answers at the client.
Step Close();
// Aborts the connection: the client's next send or receive fails with a
// reset instead of seeing an orderly end of stream.
Step Reset();
// Reads (and records) everything until the client closes, within 5 s.
Step DrainUntilClosed();

class FakeServer {
 public:
  // One script per accepted connection, played in order of acceptance.
  // Binds 127.0.0.1:0 and starts the serving thread; throws
  // std::system_error when the socket cannot be set up.
  explicit FakeServer(std::vector<std::vector<Step>> connections);
  explicit FakeServer(std::vector<Step> oneConnection);
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;
  // Stops the thread wherever it is (waiting for a client included) and
  // joins it.
  ~FakeServer();

  std::uint16_t Port() const { return port_; }

  // Waits until every script has played or a step failed, at most limit;
  // then stops and joins the thread. Answers true when every step of every
  // script went as written. Calling it again answers the same.
  bool Finish(std::chrono::milliseconds limit = std::chrono::seconds(10));

  // After Finish: empty on success, otherwise which connection and step
  // failed and how (expected against received bytes as hex).
  std::string Failure() const;

  // Every byte read from the client on that connection (in order, across
  // steps); empty for a connection that was never accepted. Stable once
  // Finish has returned.
  std::string Received(std::size_t connection = 0) const;

 private:
  enum class Wait { Ready, TimedOut, Stopped };
  enum class Outcome { Done, Failed, Stopped };

  void Run();
  Outcome Play(std::size_t connection, int fd);
  Outcome PlayStep(std::size_t connection, int& fd, const Step& step,
                   std::string& problem);
  Wait WaitFor(int fd, short events,
               std::chrono::steady_clock::time_point deadline) const;
  void Record(std::size_t connection, std::string_view bytes);
  void CloseGracefully(std::size_t connection, int& fd);
  void SetFailure(std::string text);

  std::vector<std::vector<Step>> scripts_;
  int listenFd_ = -1;
  int wakeRead_ = -1;   // readable once Stop was asked for
  int wakeWrite_ = -1;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;   // the thread has left Run
  bool passed_ = false;
  std::string failure_;
  std::vector<std::string> received_;

  std::thread thread_;
};

// Byte builders for scripts.

// A packet: payload length (3 bytes, little-endian), sequence number, payload.
std::string Packet(std::uint8_t seq, std::string_view payload);

// A compressed-protocol frame: body length (3 bytes LE), sequence number,
// uncompressed length (3 bytes LE, 0 when the body is stored as is), body.
// The body is used as given; compress it yourself when the test needs zlib.
std::string CompressedFrame(std::uint8_t seq, std::string_view body,
                            std::uint32_t uncompressedLength);

// Lowercase two-digit hex bytes separated by spaces: "04 00 00 00 03 61".
std::string Hex(std::string_view bytes);

// The fields of a greeting payload. The defaults describe an old-style
// protocol-10 server with a 20-byte seed and no authentication plugin
// name; change single fields and pass the struct:
//   GreetingFields old;
//   old.version = "3.23.58";
//   old.secondSeedPart = false;
//   Send(Packet(0, Greeting10(old)))
// (Designated initialisers that leave fields out draw
// -Wmissing-field-initializers from GCC 12, hence the statements.)
struct GreetingFields {
  std::uint8_t protocol = 10;  // 9 and 11 for the versions a client refuses
  std::string version = "5.5.5-10.11.6-MariaDB";
  std::uint32_t threadId = 7;
  std::string seed = "@I6%xG.f" "2A)pZ!k^<9Yq";  // 8 + 12 bytes
  std::uint16_t capabilities = 0xF7FE;  // as a MariaDB 10.11 without TLS
  std::uint8_t charset = 8;             // latin1_swedish_ci
  std::uint16_t status = 0x0002;        // autocommit
  // false: the greeting ends after the status, as an old server's does, and
  // only the first 8 seed bytes are sent. The seed needs at least 8 bytes;
  // whatever follows them is the second part, of any length.
  bool secondSeedPart = true;
  std::string authPluginName;           // appended NUL-terminated when set
};

// Greeting payload (no packet header):
//   offset  size  meaning
//   0       1     protocol version
//   1       n+1   server version text, NUL-terminated
//   n+2     4     thread id, little-endian
//   n+6     8     seed bytes 0..7
//   n+14    1     filler 0
//   n+15    2     capabilities, little-endian
//   n+17    1     character set number
//   n+18    2     status flags, little-endian
//   n+20    13    zero filler                 } only with secondSeedPart
//   n+33    12+1  seed bytes 8..19, then NUL  }
//   n+46    p+1   authentication plugin name, NUL-terminated (when set)
std::string Greeting10(const GreetingFields& fields);
std::string Greeting10(std::string_view version = "5.5.5-10.11.6-MariaDB",
                       std::uint32_t threadId = 7,
                       std::string_view seed = "@I6%xG.f" "2A)pZ!k^<9Yq",
                       std::uint16_t capabilities = 0xF7FE,
                       std::uint8_t charset = 8, std::uint16_t status = 0x0002);

}  // namespace corvanta::test
