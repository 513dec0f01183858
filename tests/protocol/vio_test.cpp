// Transport behaviour that needs no real server: a scripted loopback peer
// plays the server where one is needed.
#include "protocol/vio.h"

#include <gtest/gtest.h>

#include <chrono>

#include "protocol/client_errors.h"
#include "tests/support/fake_server.h"

namespace corvanta {
namespace {

using test::FakeServer;

// The peer sends "hi" and then reads until the client closes, so Finish can only pass after
// vio.Close(). The error number is set beforehand to show that a TCP/IP connect resets it to 0.
TEST(Vio, ConnectsWhenServerSpeaksAndReadsItsBytes) {
  FakeServer server({test::Send("hi"), test::DrainUntilClosed()});
  TMysqlVio vio;
  vio.SetLastErrorNumber(2013);
  ASSERT_EQ(0, vio.Connect(vkTcpIp, "127.0.0.1", "", server.Port(), 5, true));
  EXPECT_EQ(vkTcpIp, vio.Kind());
  EXPECT_TRUE(vio.NonBlocking());
  EXPECT_EQ(0, vio.LastErrorNumber()) << "a TCP/IP success clears the last error";
  char got[8] = {};
  EXPECT_EQ(2, vio.Read(got, sizeof got));
  EXPECT_STREQ("hi", got);
  // A second Connect on an open transport answers -20; the next check shows the existing
  // connection is kept.
  EXPECT_EQ(-20, vio.Connect(vkTcpIp, "127.0.0.1", "", server.Port(), 5, true));
  EXPECT_EQ(vkTcpIp, vio.Kind()) << "a second connect leaves the connection intact";
  vio.Close();
  EXPECT_TRUE(server.Finish()) << server.Failure();
}

// Each case ends Connect before any socket traffic. The checks confirm that Kind stays vkClosed
// and that only the expected error, if any, is stored.
TEST(Vio, ConnectResultsWithoutNetworkTraffic) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    bool tcpIpAllowed;
    int result;
    int errorNumber;
    std::string errorText;
  } cases[] = {
      {"kind 4 is refused", 4, true, -2, 0, ""},
      {"no pipe here and TCP/IP not allowed", vkNamedPipe, false, -9, 2017,
       "Can't open named pipe to host: .  pipe: MySQL (2)"},
      {"neither pipe nor TCP/IP: nothing is tried", vkTcpIp, false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMysqlVio vio;
    EXPECT_EQ(c.result, vio.Connect(c.kind, "somehost", "somepipe", 0, 0, c.tcpIpAllowed));
    EXPECT_EQ(vkClosed, vio.Kind());
    EXPECT_EQ(c.errorNumber, vio.LastErrorNumber());
    EXPECT_EQ(c.errorText, vio.LastErrorText());
  }
}

// The named pipe cannot be opened here. With TCP/IP allowed, Connect still succeeds over TCP/IP to
// the host and port the caller gave, with no error left behind.
TEST(Vio, PipeFallsBackToTcpIpWithTheCallersHost) {
  FakeServer server({test::Send("g"), test::DrainUntilClosed()});
  TMysqlVio vio;
  ASSERT_EQ(0, vio.Connect(vkNamedPipe, "127.0.0.1", "pipe", server.Port(), 5, true));
  EXPECT_EQ(vkTcpIp, vio.Kind());
  EXPECT_EQ(0, vio.LastErrorNumber());
  vio.Close();
  EXPECT_TRUE(server.Finish()) << server.Failure();
}

TEST(Vio, TimeoutZeroMeansThirtySeconds) {
  FakeServer server({test::Send("g"), test::DrainUntilClosed()});
  TMysqlVio vio;
  ASSERT_EQ(0, vio.Connect(vkTcpIp, "127.0.0.1", "", server.Port(), 0, true));
  EXPECT_EQ(30, vio.Timeout());
  vio.Close();
  EXPECT_TRUE(server.Finish()) << server.Failure();
}

// The peer accepts the connection but sends nothing for 2.5 s, longer than the 1 s time-out.
// Finish is called only to stop the peer, and its result is not asserted.
TEST(Vio, SilentServerTimesOutWith2003AndCloses) {
  FakeServer server({test::Silence(2500)});
  TMysqlVio vio;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(-7, vio.Connect(vkTcpIp, "127.0.0.1", "", server.Port(), 1, true));
  const auto waited = std::chrono::steady_clock::now() - start;
  // The bound is 900 ms rather than 1 s, to allow for timer slack.
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_EQ(vkClosed, vio.Kind());
  EXPECT_FALSE(vio.NonBlocking());
  EXPECT_EQ(2003, vio.LastErrorNumber());
  EXPECT_EQ("Can't connect to MySQL server on '127.0.0.1' (110)", vio.LastErrorText());
  server.Finish();
}

// The first Read takes the single byte sent. The second Read finds nothing within the 1 s time-out
// while the peer is silent.
TEST(Vio, ReadWithoutDataTimesOutAndClosedTransportFails) {
  FakeServer server({test::Send("g"), test::Silence(2500)});
  TMysqlVio vio;
  ASSERT_EQ(0, vio.Connect(vkTcpIp, "127.0.0.1", "", server.Port(), 1, true));
  char byte;
  ASSERT_EQ(1, vio.Read(&byte, 1));
  EXPECT_EQ(-1, vio.Read(&byte, 1)) << "nothing arrives within the read time-out";
  EXPECT_FALSE(vio.ShouldRetry()) << "a read time-out is final";
  vio.Close();
  // After Close, each transport operation answers failure rather than touching a socket.
  EXPECT_EQ(-1, vio.Read(&byte, 1));
  EXPECT_EQ(-1, vio.Write("x", 1));
  EXPECT_EQ(-1, vio.SetBlocking(true));
  EXPECT_FALSE(vio.WaitReadable(0));
  server.Finish();
}

TEST(Vio, SetBlockingTracksTheMode) {
  FakeServer server({test::Send("g"), test::DrainUntilClosed()});
  TMysqlVio vio;
  ASSERT_EQ(0, vio.Connect(vkTcpIp, "127.0.0.1", "", server.Port(), 5, true));
  EXPECT_EQ(0, vio.SetBlocking(false));
  EXPECT_TRUE(vio.NonBlocking());
  EXPECT_EQ(0, vio.SetBlocking(true));
  EXPECT_FALSE(vio.NonBlocking());
  vio.Close();
  EXPECT_TRUE(server.Finish()) << server.Failure();
}

// No connection is made: the error number and text are stored on the object and stay readable
// after Close.
TEST(Vio, ErrorSurvivesClose) {
  TMysqlVio vio;
  vio.SetLastErrorNumber(2013);
  vio.SetLastErrorText(std::string(300, 'e'));
  EXPECT_EQ(200u, vio.LastErrorText().size()) << "texts are cut to 200 characters";
  vio.Close();
  EXPECT_EQ(2013, vio.LastErrorNumber());
  EXPECT_EQ(std::string(200, 'e'), vio.LastErrorText());
}

}  // namespace
}  // namespace corvanta
