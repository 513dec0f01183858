/*
 * Tests FakeServer, a scripted TCP server on the loopback address, and the byte builders that
 * tests use to script it. Each test builds a server from a list of steps (Send, Expect, ExpectAny,
 * Silence, Close, DrainUntilClosed) and connects a blocking Client to its Port. It then drives the
 * dialogue and calls Finish, which reports whether every script ran. Failure and Received are read
 * only after Finish. The constructed server already accepts connects, so the client needs no
 * retry.
 */
#include "tests/support/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace corvanta::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A plain blocking POSIX client, just enough to drive the fake server.
class Client {
 public:
  // Connects at once and keeps errno on failure, so a test can tell a refused connect
  // (ECONNREFUSED) from success without throwing.
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address),
                           sizeof address) == 0;
    // errno is read right after connect, before any other call can overwrite it.
    error_ = connected_ ? 0 : errno;
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  // Closing here lets a block-scoped client end its connection, which the server scripts see as
  // end of stream.
  ~Client() { Close(); }

  bool Connected() const { return connected_; }
  int Error() const { return error_; }

  void SendAll(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // MSG_NOSIGNAL turns a write to a peer that has already closed into an error return instead
      // of a SIGPIPE that would end the whole test binary.
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent,
                         MSG_NOSIGNAL);
      // Inside this void method a failed ASSERT returns from SendAll only, not from the calling
      // test.
      ASSERT_GT(n, 0) << "send failed, errno " << errno;
      // send may take fewer bytes than offered, so the loop goes on from where the last call
      // stopped.
      sent += static_cast<std::size_t>(n);
    }
  }

  // True when something (data or end of stream) is readable within ms.
  bool Readable(int ms) {
    pollfd fds{fd_, POLLIN, 0};
    // poll answers 0 on timeout and -1 on error, and both count as not readable.
    return ::poll(&fds, 1, ms) > 0;
  }

  // One recv of at most max bytes, waiting at most 5 s; "" on end of stream.
  std::string ReadOnce(std::size_t max = 4096) {
    // The sentinel differs from "", which means end of stream, so a stalled server shows up as
    // readable text in an expectation.
    if (!Readable(5000)) return "<timeout>";
    std::string buffer(max, '\0');
    ssize_t n = ::recv(fd_, buffer.data(), max, 0);
    // recv answers 0 at end of stream and -1 on error; both leave an empty string.
    buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return buffer;
  }

  // Everything until the server closes.
  std::string ReadToEnd() {
    std::string all;
    for (;;) {
      std::string part = ReadOnce();
      // On a timeout the text read so far comes back with "<timeout>" appended, so a server that
      // never closes fails the comparison visibly.
      if (part.empty() || part == "<timeout>") return all + part;
      all += part;
    }
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    // Resetting to -1 makes Close idempotent, so the destructor after an explicit Close does not
    // close the descriptor twice.
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  int error_ = 0;
};

// Runs a greeting, login, reply and close dialogue; the packet sequence numbers go 0, 1 and 2
// across the three packets.
TEST(FakeServerTest, PlaysSendExpectCloseAndRecordsWhatTheClientSent) {
  const std::string greeting = Packet(0, Greeting10());
  const std::string login = Packet(1, std::string("\x05\xa0\xff\xff\xff" "root\0", 10));
  FakeServer server({Send(greeting), Expect(login), Send(Packet(2, "ok")),
                     Close()});

  Client client(server.Port());
  ASSERT_TRUE(client.Connected());
  // Comparing as Hex prints differing bytes readably on failure.
  EXPECT_EQ(Hex(client.ReadOnce(greeting.size())), Hex(greeting));
  client.SendAll(login);
  EXPECT_EQ(client.ReadToEnd(), Packet(2, "ok"));  // then end of stream

  // Failure is streamed only when Finish answers false, to explain why.
  EXPECT_TRUE(server.Finish()) << server.Failure();
  EXPECT_EQ(server.Failure(), "");
  EXPECT_EQ(server.Received(), login);
}

TEST(FakeServerTest, PauseAfterSendSplitsTheClientsReads) {
  // The pause after "abc" keeps the two sends from arriving in a single recv.
  FakeServer server({Send("abc", 150), Send("def")});

  Client client(server.Port());
  ASSERT_TRUE(client.Connected());
  EXPECT_EQ(client.ReadOnce(), "abc");
  EXPECT_EQ(client.ReadOnce(), "def");

  EXPECT_TRUE(server.Finish()) << server.Failure();
}

TEST(FakeServerTest, SilenceSendsNothingForItsDuration) {
  FakeServer server({Silence(300), Send("z")});

  Client client(server.Port());
  ASSERT_TRUE(client.Connected());
  // Still inside the 300 silence, so nothing may be readable yet; ReadOnce then waits up to 5 s
  // for "z".
  EXPECT_FALSE(client.Readable(150));
  EXPECT_EQ(client.ReadOnce(), "z");

  EXPECT_TRUE(server.Finish()) << server.Failure();
}

// Steps count from 0, so the Expect is step 1; the received bytes differ first at offset 1 (02
// against ff).
TEST(FakeServerTest, MismatchNamesStepOffsetAndBothByteSequences) {
  FakeServer server({Send("hi"), Expect(std::string("\x01\x02\x03", 3)),
                     Send("never sent")});

  Client client(server.Port());
  ASSERT_TRUE(client.Connected());
  client.SendAll(std::string("\x01\xff\x03", 3));
  // After a mismatch the server stops the script and closes, so "never sent" never arrives.
  EXPECT_EQ(client.ReadToEnd(), "hi");  // closed instead of going on

  EXPECT_FALSE(server.Finish());
  const std::string failure = server.Failure();
  EXPECT_NE(failure.find("connection 0, step 1 (Expect 3 bytes)"),
            std::string::npos) << failure;
  EXPECT_NE(failure.find("offset 1"), std::string::npos) << failure;
  EXPECT_NE(failure.find("expected: 01 02 03"), std::string::npos) << failure;
  EXPECT_NE(failure.find("received: 01 ff 03"), std::string::npos) << failure;
}

// The client sends 2 of the 5 expected bytes and closes on leaving the block; Received still keeps
// the 2 bytes.
TEST(FakeServerTest, ClientClosingBeforeTheExpectedBytesIsAFailure) {
  FakeServer server({Expect("12345")});

  {
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    client.SendAll("12");
  }

  EXPECT_FALSE(server.Finish());
  EXPECT_NE(server.Failure().find("closed the connection after 2 of 5 bytes"),
            std::string::npos) << server.Failure();
  EXPECT_EQ(server.Received(), "12");
}

TEST(FakeServerTest, ExpectAnyAndDrainRecordEverythingUntilTheClientCloses) {
  // ExpectAny(4) takes any four bytes, and DrainUntilClosed records the rest until the client
  // closes, so Received holds both parts joined.
  FakeServer server({ExpectAny(4), Send("k"), DrainUntilClosed()});

  {
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    client.SendAll("abcd");
    EXPECT_EQ(client.ReadOnce(), "k");
    client.SendAll("tail");
  }

  EXPECT_TRUE(server.Finish()) << server.Failure();
  EXPECT_EQ(server.Received(), "abcdtail");
}

TEST(FakeServerTest, ConnectionsPlayTheirScriptsInOrderThenConnectsAreRefused) {
  // One script per accepted connection, used in connect order; Received(n) answers what connection
  // n sent.
  FakeServer server(std::vector<std::vector<Step>>{
      {Send("first"), Expect("1")},
      {Send("second"), Expect("2")},
  });

  {
    Client one(server.Port());
    ASSERT_TRUE(one.Connected());
    EXPECT_EQ(one.ReadOnce(), "first");
    one.SendAll("1");
    // The script ends after its Expect, so the server closes without sending more.
    EXPECT_EQ(one.ReadToEnd(), "");
  }
  {
    Client two(server.Port());
    ASSERT_TRUE(two.Connected());
    EXPECT_EQ(two.ReadOnce(), "second");
    two.SendAll("2");
    EXPECT_EQ(two.ReadToEnd(), "");
  }

  EXPECT_TRUE(server.Finish()) << server.Failure();
  EXPECT_EQ(server.Received(0), "1");
  EXPECT_EQ(server.Received(1), "2");

  // Once every script has run, the port no longer accepts connects.
  Client late(server.Port());
  EXPECT_FALSE(late.Connected());
  EXPECT_EQ(late.Error(), ECONNREFUSED);
}

TEST(FakeServerTest, FinishGivesUpWhenNoClientComes) {
  FakeServer server({Send("x")});

  const auto start = Clock::now();
  EXPECT_FALSE(server.Finish(200ms));
  // The 3 s bound shows Finish gave up near its 200 limit instead of waiting longer.
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_NE(server.Failure().find("did not finish within 200 ms"),
            std::string::npos) << server.Failure();
  EXPECT_NE(server.Failure().find("connection 0: no client connected"),
            std::string::npos) << server.Failure();
}

TEST(FakeServerTest, FinishStopsAStepThatIsStillWaiting) {
  FakeServer server({Expect("never")});
  Client client(server.Port());
  ASSERT_TRUE(client.Connected());

  // The Expect is still waiting for bytes when the time runs out; Finish stops it and reports it
  // as stopped.
  EXPECT_FALSE(server.Finish(200ms));
  EXPECT_NE(server.Failure().find("step 0 (Expect 5 bytes): stopped"),
            std::string::npos) << server.Failure();
}

TEST(FakeServerTest, DestructionWithoutAClientDoesNotWait) {
  const auto start = Clock::now();
  { FakeServer server({Send("x"), DrainUntilClosed()}); }
  // The 1 s bound shows that destruction does not block waiting for a client.
  EXPECT_LT(Clock::now() - start, 1s);
}

struct BytesCase {
  const char* name;
  std::string built;
  std::string expected;
};

TEST(FakeServerBuildersTest, ProduceTheDocumentedBytes) {
  const std::string seed = "ABCDEFGH" "abcdefghijkl";
  // The explicit length 25 keeps the embedded NUL bytes; 42 appears as four little-endian bytes
  // and 0x202c as "\x2c\x20".
  const std::string oldStyleHead =
      std::string("\x0a" "4.0.1\0" "\x2a\x00\x00\x00" "ABCDEFGH\0"
                  "\x2c\x20" "\x08" "\x02\x00", 25);
  GreetingFields oldStyle;
  oldStyle.version = "4.0.1";
  oldStyle.threadId = 42;
  oldStyle.seed = seed;
  oldStyle.capabilities = 0x202c;
  oldStyle.secondSeedPart = false;
  GreetingFields protocol9;
  protocol9.protocol = 9;
  GreetingFields withPlugin;
  withPlugin.authPluginName = "p";
  // Packet puts a 3-byte little-endian length before its sequence byte, e.g. Packet(3, "ab") gives
  // 02 00 00 03 61 62, and a 0x10203-byte body gives 03 02 01 00.
  const BytesCase cases[] = {
      {"packet", Packet(3, "ab"), std::string("\x02\x00\x00\x03" "ab", 6)},
      {"empty packet", Packet(255, ""), std::string("\x00\x00\x00\xff", 4)},
      {"long packet length", Packet(0, std::string(0x10203, 'x')).substr(0, 4),
       std::string("\x03\x02\x01\x00", 4)},
      {"compressed frame", CompressedFrame(1, "xyz", 0),
       std::string("\x03\x00\x00\x01\x00\x00\x00" "xyz", 10)},
      {"compressed frame length", CompressedFrame(2, "b", 0x030201),
       std::string("\x01\x00\x00\x02\x01\x02\x03" "b", 8)},
      {"hex", Hex(std::string("\x04\x00\xff\x61", 4)), "04 00 ff 61"},
      {"hex of nothing", Hex(""), ""},
      {"greeting", Greeting10("4.0.1", 42, seed, 0x202c, 8, 2),
       oldStyleHead + std::string(13, '\0') + "abcdefghijkl" +
           std::string(1, '\0')},
      {"greeting without second seed part", Greeting10(oldStyle), oldStyleHead},
      {"greeting protocol byte", Greeting10(protocol9).substr(0, 1), "\x09"},
      {"greeting with a plugin name", Greeting10(withPlugin),
       Greeting10() + std::string("p\0", 2)},
      {"positional defaults equal field defaults", Greeting10(),
       Greeting10(GreetingFields{})},
  };
  for (const BytesCase& c : cases) {
    // The name labels whichever row fails.
    EXPECT_EQ(Hex(c.built), Hex(c.expected)) << c.name;
  }
}

}  // namespace
}  // namespace corvanta::test
