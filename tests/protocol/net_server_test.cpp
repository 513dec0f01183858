// Transport, packet layer and the 4.1 scramble against the private MariaDB
// (scripts/local-server.sh): the greeting is read, hand-built authentication
// packets are accepted, and a large answer crosses compressed frames intact.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "protocol/client_errors.h"
#include "protocol/net.h"
#include "protocol/scramble.h"
#include "tests/support/server_port.h"

namespace corvanta {
namespace {

using test::ServerPort;

constexpr std::uint32_t kLongPassword = 0x0001, kLongFlag = 0x0004, kCompress = 0x0020, kLocalFiles = 0x0080,
                        kTransactions = 0x2000, kSecureConnection = 0x8000;

struct Greeting {
  int protocol = 0;
  std::string version;
  std::string seed;
  std::uint32_t capabilities = 0;
};

// Just enough of the greeting for these tests: version, seed, capabilities.
Greeting ParseGreeting(const std::uint8_t* p, long length) {
  Greeting g;
  const std::uint8_t* end = p + length;
  g.protocol = p[0];
  const std::uint8_t* at = p + 1;
  g.version.assign(reinterpret_cast<const char*>(at));
  at += g.version.size() + 1 + 4;
  g.seed.assign(reinterpret_cast<const char*>(at), 8);
  at += 8 + 1;
  g.capabilities = at[0] | (at[1] << 8);
  at += 2 + 1 + 2 + 13;
  if (at + 12 <= end) g.seed.append(reinterpret_cast<const char*>(at), 12);
  return g;
}

class Login {
 public:
  // Connects, reads the greeting and sends an authentication packet laid out
  // as the client session does (2-byte flags, 3-byte packet size, user,
  // password part, database). Answers the result of reading the reply.
  long Run(const std::string& user, const std::string& password, bool compress = false) {
    EXPECT_EQ(0, net.Open(vkTcpIp, "127.0.0.1", "", ServerPort(), 5, true)) << net.LastErrorText();
    long n = net.ReadChecked();
    EXPECT_GT(n, 0) << net.LastErrorText();
    if (n <= 0) return n;
    greeting = ParseGreeting(net.ReadPos(), n);
    std::uint32_t flags = kLongPassword | kLongFlag | kLocalFiles | kTransactions | kSecureConnection;
    if (compress && (greeting.capabilities & kCompress)) flags |= kCompress;
    std::string packet;
    packet += static_cast<char>(flags & 0xFF);
    packet += static_cast<char>(flags >> 8);
    packet.append(3, '\0');
    packet += user;
    packet += '\0';
    if (password.empty()) {
      packet += '\0';
    } else {
      std::uint8_t scramble[20];
      Scramble41(password, reinterpret_cast<const std::uint8_t*>(greeting.seed.data()), scramble);
      packet += '\x14';
      packet.append(reinterpret_cast<const char*>(scramble), 20);
    }
    packet += '\0';
    EXPECT_EQ(0, net.WritePacket(packet.data(), packet.size()));
    EXPECT_EQ(0, net.Flush());
    n = net.ReadChecked();
    if (n > 0 && (flags & kCompress)) net.SetCompress(true);
    return n;
  }

  // Sends a statement and answers the first packet of the reply.
  long Query(const std::string& sql) {
    net.ResetForCommand();
    EXPECT_EQ(0, net.WriteCommand(3, sql.data(), sql.size()));
    return net.ReadChecked();
  }

  TMysqlNet net;
  Greeting greeting;
};

TEST(NetServer, ReadsTheGreetingOfProtocol10) {
  Login login;
  ASSERT_EQ(0, login.net.Open(vkTcpIp, "127.0.0.1", "", ServerPort(), 5, true));
  long n = login.net.ReadChecked();
  ASSERT_GT(n, 0) << login.net.LastErrorText();
  Greeting g = ParseGreeting(login.net.ReadPos(), n);
  EXPECT_EQ(10, g.protocol);
  EXPECT_NE(std::string::npos, g.version.find("MariaDB")) << g.version;
  EXPECT_EQ(20u, g.seed.size());
  EXPECT_TRUE(g.capabilities & kSecureConnection);
}

TEST(NetServer, RefusedPortGives2003NamingTheHost) {
  // A port that was just free: bind, note it, close.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  TMysqlVio vio;
  EXPECT_EQ(-6, vio.Connect(vkTcpIp, "127.0.0.1", "", ntohs(address.sin_port), 5, true));
  EXPECT_EQ(kCrConnectionError, vio.LastErrorNumber());
  EXPECT_EQ("Can't connect to MySQL server on '127.0.0.1' (111)", vio.LastErrorText());
  EXPECT_EQ(vkClosed, vio.Kind());
}

TEST(NetServer, UnknownHostGives2005) {
  TMysqlVio vio;
  EXPECT_EQ(-7, vio.Connect(vkTcpIp, "no-such-host.invalid", "", ServerPort(), 5, true));
  EXPECT_EQ(kCrUnknownHost, vio.LastErrorNumber());
  EXPECT_EQ(0u, vio.LastErrorText().find("Unknown MySQL Server Host 'no-such-host.invalid' (")) << vio.LastErrorText();
  EXPECT_EQ(vkClosed, vio.Kind());
}

TEST(NetServer, EmptyPasswordIsAccepted) {
  Login login;
  long n = login.Run("root", "");
  ASSERT_GT(n, 0) << login.net.LastErrorNumber() << " " << login.net.LastErrorText();
  EXPECT_EQ(0, login.net.ReadPos()[0]) << "OK packet";
}

// An account with a password proves the scramble end to end: the right
// password is accepted, a wrong one refused with the server's 1045.
TEST(NetServer, Scramble41IsAcceptedAndWrongPasswordRefused) {
  Login admin;
  ASSERT_GT(admin.Run("root", ""), 0) << admin.net.LastErrorText();
  admin.Query("DROP USER IF EXISTS 'corvanta_scramble'@'localhost', 'corvanta_scramble'@'127.0.0.1'");
  ASSERT_GT(admin.Query("CREATE USER 'corvanta_scramble'@'localhost' IDENTIFIED BY 'S3cret pass!', "
                        "'corvanta_scramble'@'127.0.0.1' IDENTIFIED BY 'S3cret pass!'"),
            0)
      << admin.net.LastErrorText();

  Login right;
  EXPECT_GT(right.Run("corvanta_scramble", "S3cret pass!"), 0) << right.net.LastErrorText();
  Login wrong;
  EXPECT_EQ(-1, wrong.Run("corvanta_scramble", "S3cret pass?"));
  EXPECT_EQ(1045, wrong.net.LastErrorNumber());
  EXPECT_EQ(0u, wrong.net.LastErrorText().find("Access denied for user 'corvanta_scramble'"))
      << wrong.net.LastErrorText();
  EXPECT_TRUE(wrong.net.Connected()) << "a server error keeps the transport";

  EXPECT_GT(admin.Query("DROP USER 'corvanta_scramble'@'localhost', 'corvanta_scramble'@'127.0.0.1'"), 0);
}

TEST(NetServer, LargeAnswerThroughCompressedFramesArrivesIntact) {
  Login login;
  ASSERT_GT(login.Run("root", "", true), 0) << login.net.LastErrorText();
  ASSERT_TRUE(login.greeting.capabilities & kCompress) << "the server offers compression";
  ASSERT_TRUE(login.net.Compress());

  // Result set in the old format: column count, field descriptors, end
  // marker, one row, end marker.
  ASSERT_EQ(1, login.Query("SELECT REPEAT('x', 100000) AS big, 'end' AS tail"));
  EXPECT_EQ(2, login.net.ReadPos()[0]);
  long n;
  while ((n = login.net.ReadChecked()) > 0 && !(n < 9 && login.net.ReadPos()[0] == 0xFE)) {
  }
  ASSERT_GT(n, 0) << login.net.LastErrorText();
  n = login.net.ReadChecked();
  ASSERT_EQ(1 + 3 + 100000 + 1 + 3, n);
  const std::uint8_t* row = login.net.ReadPos();
  EXPECT_EQ(0xFD, row[0]);
  EXPECT_EQ(100000u, row[1] | (row[2] << 8) | (row[3] << 16));
  EXPECT_EQ(std::string(100000, 'x'), std::string(reinterpret_cast<const char*>(row + 4), 100000));
  EXPECT_EQ("\x03" "end", std::string(reinterpret_cast<const char*>(row + 100004), 4));
  n = login.net.ReadChecked();
  EXPECT_EQ(0xFE, login.net.ReadPos()[0]) << "end of rows";
  EXPECT_GE(login.net.PacketNumber(), 4) << "the answer came in several frames";
  EXPECT_GT(login.net.BufferSize(), 100000u);
  EXPECT_TRUE(login.net.ShrinkBuffer());
  EXPECT_EQ(8192u, login.net.BufferSize());

  // The session goes on after the big answer.
  ASSERT_EQ(1, login.Query("SELECT 1"));
}

}  // namespace
}  // namespace corvanta
