// The packet decoders on their own: what they read out of valid packets, and
// that no cut or corrupted packet makes them read past its end (the packets
// live in buffers of exactly their length, so the sanitizer build sees any
// over-read).
#include "protocol/packets.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "protocol/client_errors.h"
#include "tests/support/fake_server.h"
#include "tests/support/protocol_bytes.h"

namespace corvanta {
namespace {

using test::Descriptor;
using test::Error;
using test::GreetingFields;
using test::LengthCoded;
using test::LengthCodedString;
using test::LittleEndian;
using test::Ok;

// Runs a decoder over a heap copy of exactly the given bytes.
using Decoder = std::function<bool(const std::uint8_t*, std::size_t)>;
// The vector has exactly the packet's size, so any read past the end falls outside the allocation.
// An empty packet is passed as a null pointer with size 0.
bool Decode(const Decoder& decode, const std::string& bytes) {
  std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  return decode(copy.empty() ? nullptr : copy.data(), copy.size());
}

// These wrappers give every decoder the same Decoder signature. They fix the other arguments:
// transactions true for answers, protocol 10 for errors, long flags for descriptors.
bool Greeting(const std::uint8_t* p, std::size_t n) {
  TServerGreeting g;
  return DecodeGreeting(p, n, g);
}
bool Answer(const std::uint8_t* p, std::size_t n) {
  TQueryAnswer a;
  return DecodeQueryAnswer(p, n, true, a);
}
bool ErrorPacket(const std::uint8_t* p, std::size_t n) {
  int number;
  std::string text;
  return DecodeErrorPacket(p, n, 10, number, text);
}
bool LongFlagDescriptor(const std::uint8_t* p, std::size_t n) {
  TMysqlField f;
  return DecodeFieldDescriptor(p, n, true, f);
}

TEST(Packets, CutPacketsFailCleanlyBelowTheirMinimumAndCorruptedOnesNeverOverRead) {
  const std::string greeting = test::Greeting10(GreetingFields{});
  // n is the length of the version text, so the greeting's minimum depends on it.
  const std::size_t n = GreetingFields{}.version.size();
  struct Case {
    const char* name;
    Decoder decode;
    std::string packet;
    std::size_t minimum;  // shorter cuts must fail; longer ones decode
  };
  const Case cases[] = {
      {"greeting", Greeting, greeting, n + 14},
      {"OK packet with a message", Answer, Ok(3, 4) + LengthCodedString("Rows matched: 3"), 5},
      {"OK packet with 8-byte counters", Answer, std::string(1, '\0') + LengthCoded(1ull << 40) + LengthCoded(70000) + std::string("\x02\x00", 2), 16},
      {"result-set header with extra", Answer, LengthCoded(3) + LengthCoded(70000), 1},
      {"file request", Answer, "\xFB" "/tmp/data.txt", 1},
      {"error packet", ErrorPacket, Error(1146, "Table 't.x' doesn't exist"), 1},
      {"descriptor", LongFlagDescriptor, Descriptor("t", "id", 11, 3, std::string("\x03\x42\x00", 3)), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Decode(c.decode, c.packet));
    // A minimum of 0 stands for the whole packet, so every shorter cut of the descriptor must
    // fail.
    const std::size_t minimum = c.minimum ? c.minimum : c.packet.size();
    for (std::size_t cut = 0; cut < c.packet.size(); ++cut)
      EXPECT_EQ(cut >= minimum, Decode(c.decode, c.packet.substr(0, cut))) << "cut at " << cut;
    for (std::size_t at = 0; at < c.packet.size(); ++at) {
      // Every byte is tried as 0x00 and as 0xFB to 0xFF. These are the values with a special
      // meaning at length-coded positions: 0xFB for NULL, 0xFC to 0xFE for longer lengths. 0xFF is
      // the error marker.
      for (int value : {0x00, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF}) {
        std::string flipped = c.packet;
        flipped[at] = static_cast<char>(value);
        // The result is ignored. The case only checks that no value leads the decoder outside the
        // buffer.
        Decode(c.decode, flipped);  // a clean answer either way; the sanitizer watches
      }
    }
  }
}

TEST(Packets, GreetingFieldsAndItsShortForms) {
  GreetingFields fields;
  fields.capabilities = 0xF7FE;
  fields.charset = 33;
  fields.status = 0x0022;
  const std::string full = test::Greeting10(fields);
  const std::size_t n = fields.version.size();
  struct Case {
    const char* name;
    std::string packet;
    bool hasCapabilities;
    std::uint32_t capabilities;
    bool hasStatus;
    std::string scramble;
  };
  // Cut after the filler there are no capabilities, and only the first 8 seed bytes count. One
  // byte later the capabilities hold only their low byte, 0xFE. When the second seed part is cut,
  // the capabilities are reported with 0x8000 cleared and the scramble keeps only 8 bytes.
  const Case cases[] = {
      {"whole", full, true, 0xF7FE, true, fields.seed},
      {"cut after the filler", full.substr(0, n + 15), false, 0, false, fields.seed.substr(0, 8)},
      {"cut after the capabilities' low byte", full.substr(0, n + 16), true, 0xFE, false, fields.seed.substr(0, 8)},
      {"cut inside the second seed part", full.substr(0, n + 40), true, 0xF7FE & ~0x8000u, true,
       fields.seed.substr(0, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TServerGreeting g;
    ASSERT_TRUE(DecodeGreeting(reinterpret_cast<const std::uint8_t*>(c.packet.data()), c.packet.size(), g));
    EXPECT_EQ(10, g.ProtocolVersion);
    EXPECT_EQ(fields.version, g.ServerVersion);
    EXPECT_EQ(7u, g.ThreadId);
    EXPECT_EQ(c.scramble, g.Scramble);
    EXPECT_EQ(c.hasCapabilities, g.HasCapabilities);
    if (c.hasCapabilities) {
      EXPECT_EQ(c.capabilities, g.Capabilities);
    }
    EXPECT_EQ(c.hasStatus, g.HasStatus);
    // Language and Status are checked only when the decoder claims the status part was present.
    if (c.hasStatus) {
      EXPECT_EQ(33u, g.Language);
      EXPECT_EQ(0x22u, g.Status);
    }
  }
}

TEST(Packets, FirstAnswersByKind) {
  // Fails the test with a hex dump of the packet if decoding fails, and returns the answer anyway
  // so later checks still run.
  auto decode = [](const std::string& packet, bool transactions = true) {
    TQueryAnswer a;
    EXPECT_TRUE(DecodeQueryAnswer(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size(),
                                  transactions, a))
        << test::Hex(packet);
    return a;
  };
  TQueryAnswer ok = decode(Ok(3, 9, 0x0003) + LengthCodedString("Rows matched: 3  Changed: 3"));
  EXPECT_EQ(TQueryAnswer::kOk, ok.AnswerKind);
  EXPECT_EQ(3u, ok.AffectedRows);
  EXPECT_EQ(9u, ok.InsertId);
  EXPECT_TRUE(ok.HasStatus);
  EXPECT_EQ(3u, ok.Status);
  EXPECT_EQ("Rows matched: 3  Changed: 3", ok.Info);

  // NULL counters read as -1, as every 64-bit length-coded NULL does.
  TQueryAnswer nulls = decode(std::string("\x00\xFB\xFB", 3), false);
  EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), nulls.AffectedRows);
  EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), nulls.InsertId);
  EXPECT_FALSE(nulls.HasStatus);

  // The message ends at a 0 byte inside it.
  EXPECT_EQ("ab", decode(Ok() + LengthCoded(5) + std::string("ab\0cd", 5)).Info);

  TQueryAnswer file = decode("\xFB" "data.txt");
  EXPECT_EQ(TQueryAnswer::kFileRequest, file.AnswerKind);
  EXPECT_EQ("data.txt", file.FileName);

  TQueryAnswer header = decode(LengthCoded(5000) + LengthCoded(42));
  EXPECT_EQ(TQueryAnswer::kResultSet, header.AnswerKind);
  EXPECT_EQ(5000, header.ColumnCount);
  EXPECT_EQ(42u, header.ExtraInfo);

  // A column count beyond what an int holds is no header.
  const std::string huge = "\xFE" + LittleEndian(0x80000000u, 8);
  TQueryAnswer a;
  EXPECT_FALSE(DecodeQueryAnswer(reinterpret_cast<const std::uint8_t*>(huge.data()), huge.size(), true, a));
}

TEST(Packets, ErrorPacketsOfBothProtocols) {
  struct Case {
    std::string packet;
    int protocol;
    int number;
    std::string message;
  };
  // "\xFF\x01\x02" holds a number but no message and yields kCrUnknownError with its text. The
  // 300-character message is cut to 199 characters.
  const Case cases[] = {
      {Error(1064, "You have an error"), 10, 1064, "You have an error"},
      {"\xFF" "Access denied", 9, kCrUnknownError, "Access denied"},
      {"\xFF\x01\x02", 10, kCrUnknownError, ClientErrorText(kCrUnknownError)},
      {Error(1105, std::string(300, 'x')), 10, 1105, std::string(199, 'x')},
  };
  for (const Case& c : cases) {
    int number = 0;
    std::string message;
    ASSERT_TRUE(DecodeErrorPacket(reinterpret_cast<const std::uint8_t*>(c.packet.data()), c.packet.size(),
                                  c.protocol, number, message));
    EXPECT_EQ(c.number, number);
    EXPECT_EQ(c.message, message);
  }
  const std::string ok = Ok();
  int number;
  std::string message;
  // An OK packet is not an error packet, so decoding it must fail.
  EXPECT_FALSE(DecodeErrorPacket(reinterpret_cast<const std::uint8_t*>(ok.data()), ok.size(), 10, number, message));
}

TEST(Packets, FieldDescriptors) {
  struct Case {
    const char* name;
    std::string packet;
    bool longFlags;
    bool valid;
  };
  const Case cases[] = {
      {"long flags", Descriptor("t", "id", 11, 3, std::string("\x03\x42\x00", 3)), true, true},
      {"one-byte flags", Descriptor("t", "id", 11, 3, std::string("\x03\x00", 2)), false, true},
      {"NULL table", Descriptor(std::nullopt, "id", 11, 3, std::string("\x03\x42\x00", 3)), true, true},
      {"flags too short for long flags", Descriptor("t", "id", 11, 3, std::string("\x03\x00", 2)), true, false},
      {"bytes after the last column", Descriptor("t", "id", 11, 3, std::string("\x03\x42\x00", 3)) + "x", true, false},
      {"NULL type", LengthCodedString("t") + LengthCodedString("id") + LengthCodedString(LittleEndian(11, 3)) +
                        "\xFB" + LengthCodedString(std::string("\x03\x42\x00", 3)),
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMysqlField field;
    // MaxLength starts at 99 to show that a successful decode sets it to 0.
    field.MaxLength = 99;
    ASSERT_EQ(c.valid, DecodeFieldDescriptor(reinterpret_cast<const std::uint8_t*>(c.packet.data()),
                                             c.packet.size(), c.longFlags, field));
    if (!c.valid) continue;
    EXPECT_EQ(std::optional<std::string>("id"), field.Name);
    EXPECT_EQ(11u, field.Length);
    EXPECT_EQ(3, field.FieldType);
    // With long flags the bytes 03 42 read as little-endian 0x4203. With one-byte flags only 0x03
    // counts.
    EXPECT_EQ(c.longFlags ? 0x4203u : 0x03u, field.Flags);
    EXPECT_EQ(0u, field.Decimals);
    EXPECT_EQ(0u, field.MaxLength);
  }
}

TEST(Packets, FramesInflateToExactlyTheirLengthAndSplitIntoPackets) {
  // 300 bytes plus a 4-byte header, then 2 bytes plus a 4-byte header: 310 bytes in all, with the
  // second packet starting at offset 304.
  const std::string plain = test::Packet(1, std::string(300, 'a')) + test::Packet(2, "bc");
  uLongf size = compressBound(plain.size());
  std::string body(size, '\0');
  ASSERT_EQ(Z_OK, compress(reinterpret_cast<Bytef*>(body.data()), &size,
                           reinterpret_cast<const Bytef*>(plain.data()), plain.size()));
  body.resize(size);
  const auto* b = reinterpret_cast<const std::uint8_t*>(body.data());
  std::vector<std::uint8_t> out(plain.size());
  ASSERT_TRUE(InflateFrame(b, body.size(), out.data(), out.size()));
  EXPECT_EQ(plain, std::string(out.begin(), out.end()));
  std::vector<std::uint8_t> shorter(plain.size() - 1);
  // Inflating must fill the output exactly. An output one byte too short or too long fails, and so
  // does half of the compressed body.
  EXPECT_FALSE(InflateFrame(b, body.size(), shorter.data(), shorter.size()));
  std::vector<std::uint8_t> longer(plain.size() + 1);
  EXPECT_FALSE(InflateFrame(b, body.size(), longer.data(), longer.size()));
  EXPECT_FALSE(InflateFrame(b, body.size() / 2, out.data(), out.size()));

  const std::uint8_t* p = out.data();
  const std::uint8_t* end = p + out.size();
  // Returns the payload length of the packet at p when its header and whole payload lie before
  // end, and -1 otherwise.
  EXPECT_EQ(300, CompletePacketLength(p, end));
  EXPECT_EQ(-1, CompletePacketLength(p, end - 307));  // cut inside the first packet
  EXPECT_EQ(-1, CompletePacketLength(p, p + 3));      // cut inside its header
  EXPECT_EQ(2, CompletePacketLength(p + 304, end));

  // Three little-endian bytes of body length (0x030201), the sequence (9), then three bytes of
  // inflated length (0x060504).
  const std::string header("\x01\x02\x03\x09\x04\x05\x06", 7);
  const TFrameHeader frame = DecodeFrameHeader(reinterpret_cast<const std::uint8_t*>(header.data()));
  EXPECT_EQ(0x030201u, frame.BodyLength);
  EXPECT_EQ(9, frame.Sequence);
  EXPECT_EQ(0x060504u, frame.InflatedLength);
}

}  // namespace
}  // namespace corvanta
