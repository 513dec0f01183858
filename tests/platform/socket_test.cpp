// Socket calls whose limits matter: waits of any length, sends that never
// block, keep-alive timing.
#include "platform/socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>

namespace corvanta {
namespace {

class SocketPair : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds_)); }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  int fds_[2] = {-1, -1};
};

TEST_F(SocketPair, WaitsOfAnyLengthWaitForTheData) {
  // 115964117 s is 115964117000 ms, which as poll's int would wrap to 8 ms;
  // INT_MAX s would wrap to a negative, unlimited wait. Either way the data
  // arriving after 200 ms must be what ends the wait.
  for (int seconds : {115964117, INT_MAX, 5}) {
    SCOPED_TRACE(seconds);
    std::thread writer([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(1, write(fds_[1], "x", 1));
    });
    EXPECT_EQ(1, platform::WaitReadable(fds_[0], seconds));
    writer.join();
    char c;
    EXPECT_EQ(1, read(fds_[0], &c, 1));
  }
  EXPECT_EQ(0, platform::WaitReadable(fds_[0], 0));
}

TEST_F(SocketPair, SendNeverBlocksAndWaitWritableTimesOut) {
  // The socket is in blocking mode, and nobody reads the other end.
  const std::string block(65536, 'x');
  long total = 0;
  long n;
  while ((n = platform::SendBytes(fds_[0], block.data(), block.size())) > 0) total += n;
  EXPECT_GT(total, 0);
  EXPECT_EQ(-1, n);
  EXPECT_TRUE(platform::IsWouldBlock(platform::LastSocketError()));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, platform::WaitWritable(fds_[0], 1));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST(Socket, KeepAliveProbesAfterAMinuteEveryTenSecondsSixTimes) {
  const platform::SocketHandle socket = platform::CreateTcpSocket();
  ASSERT_NE(platform::kInvalidSocket, socket);
  ASSERT_EQ(0, platform::SetKeepAlive(socket, true));
  auto option = [&](int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    EXPECT_EQ(0, getsockopt(socket, level, name, &value, &length));
    return value;
  };
  EXPECT_EQ(1, option(SOL_SOCKET, SO_KEEPALIVE));
  EXPECT_EQ(60, option(IPPROTO_TCP, TCP_KEEPIDLE));
  EXPECT_EQ(10, option(IPPROTO_TCP, TCP_KEEPINTVL));
  EXPECT_EQ(6, option(IPPROTO_TCP, TCP_KEEPCNT));
  platform::ShutdownAndClose(socket);
}

}  // namespace
}  // namespace corvanta
