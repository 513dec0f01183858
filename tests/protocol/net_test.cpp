// Packet layer over one end of a socket pair; the test plays the server on
// the other end with raw bytes.
#include "protocol/net.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "protocol/client_errors.h"

namespace corvanta {
namespace {

// Builds one uncompressed wire packet: a three-byte little-endian payload length, one sequence
// byte, then the payload. Only the low 24 bits of the size are kept, so "hello" with sequence 1
// becomes 05 00 00 01 followed by the five characters.
std::string Packet(std::uint8_t seq, const std::string& payload) {
  std::string p;
  p += static_cast<char>(payload.size() & 0xFF);
  p += static_cast<char>((payload.size() >> 8) & 0xFF);
  p += static_cast<char>((payload.size() >> 16) & 0xFF);
  p += static_cast<char>(seq);
  return p + payload;
}

// Builds a compressed-protocol frame. It reuses the four header bytes Packet would give the body
// (body length and frame sequence), then adds a three-byte little-endian uncompressed length. The
// tests pass 0 there for a body sent as it is, and the real size for a Deflate result.
std::string Frame(std::uint8_t seq, const std::string& body, std::size_t uncompressedLength) {
  std::string f = Packet(seq, body).substr(0, 4);
  f += static_cast<char>(uncompressedLength & 0xFF);
  f += static_cast<char>((uncompressedLength >> 8) & 0xFF);
  f += static_cast<char>((uncompressedLength >> 16) & 0xFF);
  return f + body;
}

// Uses zlib's one-shot compress into a buffer of compressBound bytes, then trims the buffer to the
// size compress reported back. The return code is not checked here.
std::string Deflate(const std::string& plain) {
  uLongf size = compressBound(plain.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()), plain.size());
  out.resize(size);
  return out;
}

// The caller must know the exact uncompressed size. The EXPECT_EQ flags a corrupt input or one
// that inflates past size, and the result is trimmed to the byte count zlib wrote.
std::string Inflate(const std::string& packed, std::size_t size) {
  std::string out(size, '\0');
  uLongf got = size;
  EXPECT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(out.data()), &got,
                             reinterpret_cast<const Bytef*>(packed.data()), packed.size()));
  out.resize(got);
  return out;
}

// A TMysqlNet attached to one end of a socket pair; the test's peer is the
// other end.
class NetTest : public ::testing::Test {
 protected:
  // Every test starts with a fresh socket pair: net_ owns fds[0] with a time limit of 2 seconds,
  // and the test keeps fds[1] as the server side. Tests that loop over cases call TearDown and
  // then SetUp so each case gets an unused connection.
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    peer_ = fds[1];
    ASSERT_EQ(0, net_.OpenAttached(fds[0], 2));
  }
  // peer_ stays -1 if SetUp failed before the socket pair existed, so only a real descriptor is
  // closed.
  void TearDown() override {
    net_.Close();
    if (peer_ >= 0) close(peer_);
  }
  // Returns at once and leaves the thread in writers_. Each thread must be joined through
  // JoinWriters before the fixture is destroyed or SetUp replaces peer_, because destroying a
  // joinable std::thread terminates the program. A failed write ends the thread quietly, so a
  // closed net does not hang it.
  void Feed(const std::string& bytes) {
    // Large inputs go through a thread so the socket buffer cannot block us.
    std::thread writer([this, bytes] {
      std::size_t done = 0;
      while (done < bytes.size()) {
        ssize_t n = write(peer_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
      }
    });
    writers_.push_back(std::move(writer));
  }
  void JoinWriters() {
    for (auto& w : writers_) w.join();
    writers_.clear();
  }
  // Reads until count bytes have arrived or the net's end closes or fails. A shorter result then
  // shows that fewer bytes were sent than the test expected.
  std::string Drain(std::size_t count) {
    std::string got(count, '\0');
    std::size_t done = 0;
    while (done < count) {
      ssize_t n = read(peer_, got.data() + done, count - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    got.resize(done);
    return got;
  }
  // Waits at most 50 ms, so false only means nothing arrived within that window.
  bool PeerHasData() {
    pollfd entry{peer_, POLLIN, 0};
    return poll(&entry, 1, 50) > 0;
  }
  // Copies exactly n bytes from the net's read position, for payloads that are long or that hold
  // zero bytes, where EXPECT_STREQ would stop early.
  std::string Payload(long n) { return std::string(reinterpret_cast<const char*>(net_.ReadPos()), n); }

  TMysqlNet net_;
  int peer_ = -1;
  std::vector<std::thread> writers_;
};

TEST_F(NetTest, CommandIsFramedWithLengthSequenceAndCommandByte) {
  net_.ResetForCommand();
  // The length byte 4 counts the command byte 3 plus the three bytes of "abc". The sequence is 0
  // because ResetForCommand came first.
  ASSERT_EQ(0, net_.WriteCommand(3, "abc", 3));
  EXPECT_EQ(std::string("\x04\x00\x00\x00\x03" "abc", 8), Drain(8));
}

TEST_F(NetTest, WriteToAPeerThatStopsReadingFailsWithinTheTimeLimit) {
  // The net was attached with a limit of 2 s; the peer never reads, so the
  // socket buffers fill and no byte can move for that long.
  const std::string statement(8 << 20, 'x');
  // Runs the write on its own thread so the test can notice a write that never returns. 8 MiB is
  // far more than the pair's socket buffers can hold while the peer reads nothing.
  auto write = std::async(std::launch::async, [&] {
    net_.ResetForCommand();
    return net_.WriteCommand(3, statement.data(), statement.size());
  });
  if (write.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the write is still blocked after 20 s";
    // Shutting the peer down makes the blocked write fail, so write.get() below returns instead of
    // waiting forever.
    shutdown(peer_, SHUT_RDWR);  // set it free so the test can end
  }
  EXPECT_NE(0, write.get());
}

TEST_F(NetTest, SequenceNumbersWrapAfter255) {
  // Each packet is 4 header bytes plus 1 payload byte, so packet k starts at (k-1)*5 and byte 3 of
  // it holds its sequence, (k-1) mod 256. The 257th packet carries 0, which leaves 1 as the next
  // number.
  for (int i = 0; i < 257; ++i) ASSERT_EQ(0, net_.WritePacket("x", 1));
  ASSERT_EQ(0, net_.Flush());
  std::string sent = Drain(257 * 5);
  ASSERT_EQ(257u * 5, sent.size());
  EXPECT_EQ('\xFF', sent[255 * 5 + 3]);  // the 256th packet
  EXPECT_EQ('\x00', sent[256 * 5 + 3]);  // the 257th
  EXPECT_EQ(1, net_.PacketNumber());
}

TEST_F(NetTest, ReadPacketEndsPayloadWithZeroAndChecksSequence) {
  Feed(Packet(0, "hello") + Packet(1, "world"));
  // ReadChecked returns the payload length and puts a zero byte after the payload, which lets
  // EXPECT_STREQ read it as a C string.
  ASSERT_EQ(5, net_.ReadChecked());
  EXPECT_STREQ("hello", reinterpret_cast<const char*>(net_.ReadPos()));
  ASSERT_EQ(5, net_.ReadChecked());
  EXPECT_STREQ("world", reinterpret_cast<const char*>(net_.ReadPos()));
  JoinWriters();
}

// Each case must give -1, kCrServerLost and a closed transport. Sequence 1 is wrong because 0 is
// expected first, and a zero-length packet counts as lost too. "\x05\x00" is half a header, and
// substr(0, 7) keeps the header plus 3 of the 6 body bytes. The silent case feeds nothing, so the
// read can only end through the 2 s limit.
TEST_F(NetTest, LostConnectionCasesGive2013AndCloseTransport) {
  struct Case {
    const char* name;
    std::string input;
    bool closePeer;
  } cases[] = {
      {"wrong sequence number", Packet(1, "x"), false},
      {"empty packet", Packet(0, ""), false},
      {"end of stream inside the header", std::string("\x05\x00", 2), true},
      {"end of stream inside the body", Packet(0, "abcdef").substr(0, 7), true},
      {"silence until the read time-out", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Feed(c.input);
    JoinWriters();
    // End of stream after the partial bytes. Without it these cases would end through the time-out
    // instead and test something else.
    if (c.closePeer) shutdown(peer_, SHUT_WR);
    EXPECT_EQ(-1, net_.ReadChecked());
    EXPECT_EQ(kCrServerLost, net_.LastErrorNumber());
    EXPECT_EQ("Lost connection to MySQL server during query", net_.LastErrorText());
    EXPECT_FALSE(net_.Connected());
  }
}

TEST_F(NetTest, BufferGrowsInStepsOf4096AndShrinksBack) {
  Feed(Packet(0, std::string(20000, 'q')));
  ASSERT_EQ(20000, net_.ReadChecked());
  // 20480 is 5 × 4096, the first multiple of 4096 above the 20000-byte payload. Shrinking later
  // goes back to 8192.
  EXPECT_EQ(20480u, net_.BufferSize());
  EXPECT_EQ(std::string(20000, 'q'), Payload(20000));
  EXPECT_TRUE(net_.ShrinkBuffer());
  EXPECT_EQ(8192u, net_.BufferSize());
  JoinWriters();
}

TEST_F(NetTest, PacketNeedingSixteenMebibytesGives2020) {
  // FF FF FF declares 16777215 payload bytes, the largest a three-byte length can hold. Unlike a
  // server error, this closes the connection.
  Feed(std::string("\xFF\xFF\xFF\x00", 4));
  EXPECT_EQ(-1, net_.ReadChecked());
  EXPECT_EQ(kCrNetPacketTooLarge, net_.LastErrorNumber());
  EXPECT_EQ("Got packet bigger than 'max_allowed_packet'", net_.LastErrorText());
  EXPECT_FALSE(net_.Connected());
  JoinWriters();
}

TEST_F(NetTest, OversizedOutgoingPayloadFailsWith1153AndSendsNothing) {
  std::string huge(16777215, 'a');
  // Failure here is 1, not -1. WriteCommand fails the same way, since its command byte adds one
  // more byte to a payload already at the limit. Nothing gets queued, so Flush succeeds and the
  // peer sees no data within 50 ms.
  EXPECT_EQ(1, net_.WritePacket(huge.data(), huge.size()));
  EXPECT_EQ(kErNetPacketTooLarge, net_.LastErrorNumber());
  EXPECT_EQ(1, net_.WriteCommand(3, huge.data(), huge.size()));
  EXPECT_EQ(0, net_.Flush());
  EXPECT_FALSE(PeerHasData());
}

// In protocol 10 the error payload is 0xFF, a two-byte little-endian number (15 04 is 0x0415 =
// 1045) and the message. Protocol 9 has no number, so kCrUnknownError is used. A missing message
// or a cut number gives the generic text, and a 300-character message is cut to 199 characters.
TEST_F(NetTest, ErrorPacketsFollowTheProtocolVersion) {
  const std::string longText(300, 'm');
  struct Case {
    int protocol;
    std::string payload;
    int number;
    std::string text;
  } cases[] = {
      {10, "\xFF\x15\x04" "Access denied", 1045, "Access denied"},
      {9, "\xFF" "Access denied", kCrUnknownError, "Access denied"},
      {10, "\xFF\x15\x04", kCrUnknownError, "Unknown MySQL error"},
      {10, "\xFF\x15", kCrUnknownError, "Unknown MySQL error"},
      {10, "\xFF\x28\x04" + longText, 1064, longText.substr(0, 199)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.substr(0, 20));
    net_.SetProtocolVersion(c.protocol);
    // Each case feeds sequence 0, but the previous case's read advanced the counter, so the
    // counter is set back before the next read.
    net_.SetPacketNumber(0);
    Feed(Packet(0, c.payload));
    JoinWriters();
    EXPECT_EQ(-1, net_.ReadChecked());
    EXPECT_EQ(c.number, net_.LastErrorNumber());
    EXPECT_EQ(c.text, net_.LastErrorText());
    EXPECT_TRUE(net_.Connected()) << "a server error keeps the connection";
  }
}

TEST_F(NetTest, CompressedWriteSendsShortBodiesPlainAndLongOnesDeflated) {
  net_.SetCompress(true);
  const std::string shortPayload(45, 's');
  // 45 payload bytes make a 49-byte packet. The frame carries it unchanged with uncompressed
  // length 0, as the Frame comparison below checks.
  ASSERT_EQ(0, net_.WritePacket(shortPayload.data(), shortPayload.size()));
  ASSERT_EQ(0, net_.Flush());
  std::string frame = Drain(7 + 49);
  EXPECT_EQ(Frame(0, Packet(0, shortPayload), 0), frame);

  const std::string longPayload(1000, 'L');
  ASSERT_EQ(0, net_.WritePacket(longPayload.data(), longPayload.size()));
  ASSERT_EQ(0, net_.Flush());
  std::string header = Drain(7);
  ASSERT_EQ(7u, header.size());
  // Only the two low length bytes are read; that is enough because the test requires a body
  // shorter than 1004 bytes.
  const std::size_t bodyLength = static_cast<unsigned char>(header[0]) | (static_cast<unsigned char>(header[1]) << 8);
  EXPECT_EQ(1, header[3]) << "frames are numbered";
  EXPECT_EQ(std::string("\xEC\x03\x00", 3), header.substr(4, 3)) << "1004 bytes uncompressed";
  EXPECT_LT(bodyLength, 1004u);
  // 1000 payload bytes plus the 4-byte inner header give the 1004 bytes declared in the frame
  // header, and the inner packet keeps sequence 0.
  EXPECT_EQ(Packet(0, longPayload), Inflate(Drain(bodyLength), 1004));
}

TEST_F(NetTest, CompressedWriteKeepsBodyThatDoesNotShrink) {
  net_.SetCompress(true);
  std::string noise;
  std::uint32_t x = 12345;
  // A linear congruential generator whose top byte gives each character. Output like this does not
  // shrink under zlib, so the 304-byte packet goes out uncompressed with length 0.
  for (int i = 0; i < 300; ++i) noise += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  ASSERT_EQ(0, net_.WritePacket(noise.data(), noise.size()));
  ASSERT_EQ(0, net_.Flush());
  EXPECT_EQ(Frame(0, Packet(0, noise), 0), Drain(7 + 304));
}

TEST_F(NetTest, CompressedFrameWithTwoPacketsIsHandedOutOneByOne) {
  net_.SetCompress(true);
  const std::string body = Packet(1, "first packet") + Packet(2, "second");
  // The inner packets carry sequences of their own (1, 2, and 0 in the second frame). The frame
  // sequences 0 and 1 are the ones the net counts.
  Feed(Frame(0, Deflate(body), body.size()) + Frame(1, Packet(0, "third"), 0));
  ASSERT_EQ(12, net_.ReadChecked());
  EXPECT_STREQ("first packet", reinterpret_cast<const char*>(net_.ReadPos()));
  ASSERT_EQ(6, net_.ReadChecked());
  EXPECT_STREQ("second", reinterpret_cast<const char*>(net_.ReadPos()));
  // After two packets the expected number is still 1: the counter moved only for frame 0, not for
  // each packet inside it.
  EXPECT_EQ(1, net_.PacketNumber()) << "both came from one frame";
  ASSERT_EQ(5, net_.ReadChecked());
  EXPECT_STREQ("third", reinterpret_cast<const char*>(net_.ReadPos()));
  JoinWriters();
}

// A run of packets cut into two frames at every possible offset, each frame
// sent plain or deflated, reads back as the same packets.
TEST_F(NetTest, PacketsSplitAcrossFramesAtEveryOffsetAreJoined) {
  // The empty payload is replaced by the single byte 0xFE, because a zero-length packet counts as
  // a lost connection.
  const std::vector<std::string> payloads = {"alpha", std::string(70, 'b'), "", "delta-delta"};
  std::string stream;
  for (const auto& p : payloads) stream += Packet(0, p.empty() ? std::string("\xFE") : p);
  for (bool deflate : {false, true}) {
    // cut runs from 0 to the full length, so either frame may carry nothing. An empty body is
    // never deflated and goes out with length 0.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
      SCOPED_TRACE(::testing::Message() << "cut at " << cut << (deflate ? " deflated" : " plain"));
      TearDown();
      SetUp();
      net_.SetCompress(true);
      auto frame = [&](std::uint8_t seq, const std::string& body) {
        return deflate && !body.empty() ? Frame(seq, Deflate(body), body.size()) : Frame(seq, body, 0);
      };
      // The split can fall inside a packet header or a payload. The reader must then join bytes
      // from both frames before it hands out that packet.
      Feed(frame(0, stream.substr(0, cut)) + frame(1, stream.substr(cut)));
      for (const auto& p : payloads) {
        const std::string expected = p.empty() ? std::string("\xFE") : p;
        ASSERT_EQ(static_cast<long>(expected.size()), net_.ReadChecked());
        EXPECT_EQ(expected, Payload(expected.size()));
      }
      JoinWriters();
    }
  }
}

TEST_F(NetTest, BrokenCompressedFramesAreLostConnections) {
  const std::string body = Packet(0, std::string(200, 'z'));
  std::string corrupt = Deflate(body);
  // Changing one byte halfway through the deflated stream makes the body invalid. The other cases
  // declare a size 10 bytes off either way, or start with frame sequence 3 where 0 is due.
  corrupt[corrupt.size() / 2] ^= 0x55;
  struct Case {
    const char* name;
    std::string input;
  } cases[] = {
      {"corrupt zlib body", Frame(0, corrupt, body.size())},
      {"declared length larger than the inflated body", Frame(0, Deflate(body), body.size() + 10)},
      {"declared length smaller than the inflated body", Frame(0, Deflate(body), body.size() - 10)},
      {"wrong frame sequence", Frame(3, body, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    net_.SetCompress(true);
    Feed(c.input);
    JoinWriters();
    EXPECT_EQ(-1, net_.ReadChecked());
    EXPECT_EQ(kCrServerLost, net_.LastErrorNumber());
    EXPECT_FALSE(net_.Connected());
  }
}

// A packet that fills the buffer up to its last bytes leaves the next frame's
// header nowhere to go but past the end; the reader must grow instead.
TEST_F(NetTest, IncompletePacketFillingTheBufferStillJoins) {
  net_.SetCompress(true);
  // With the header the packet is 8204 bytes. The first frame holds 8191 of them, so in an
  // 8192-byte buffer the second frame's 7-byte header has no room left after them.
  const std::string payload(8200, 'p');
  const std::string stream = Packet(0, payload);
  const std::size_t cut = 8191;
  Feed(Frame(0, stream.substr(0, cut), 0) + Frame(1, stream.substr(cut), 0));
  ASSERT_EQ(8200, net_.ReadChecked());
  EXPECT_EQ(payload, Payload(8200));
  JoinWriters();
}

TEST_F(NetTest, CompressedRoundTripBetweenTwoEnds) {
  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  TMysqlNet writer, reader;
  ASSERT_EQ(0, writer.OpenAttached(fds[0], 2));
  ASSERT_EQ(0, reader.OpenAttached(fds[1], 2));
  writer.SetCompress(true);
  reader.SetCompress(true);
  const std::vector<std::string> payloads = {"short", std::string(30000, 'r'), "tail"};
  // Sending on a thread lets the reader drain the 30000-byte packet while the writer is still
  // pushing it, so neither end blocks on a full socket buffer.
  std::thread send([&] {
    for (const auto& p : payloads) writer.WritePacket(p.data(), p.size());
    writer.Flush();
  });
  for (const auto& p : payloads) {
    ASSERT_EQ(static_cast<long>(p.size()), reader.ReadChecked());
    EXPECT_EQ(p, std::string(reinterpret_cast<const char*>(reader.ReadPos()), p.size()));
  }
  send.join();
}

}  // namespace
}  // namespace corvanta
