/*
 * Decodes single server packets. Each decoder is a pure function over [packet, packet + length)
 * that reads fixed offsets with the wire helpers and answers false on short or malformed input.
 * The greeting, query-answer, error and field-descriptor decoders fill an out-parameter. The frame
 * helpers take a compressed stream apart: DecodeFrameHeader reads the 7-byte header, InflateFrame
 * expands the body, and CompletePacketLength walks the ordinary packets inside the inflated bytes.
 */
#include "protocol/packets.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "protocol/client_errors.h"
#include "protocol/wire.h"

namespace corvanta {

namespace {

constexpr std::size_t kSeedSize = 20;
constexpr std::size_t kFirstSeedPart = 8;
constexpr std::size_t kSecondSeedPart = 12;
constexpr std::size_t kMaxErrorMessage = 199;
constexpr std::size_t kPacketHeader = 4;

// Bytes up to the first 0 byte, at most max of them.
std::string UpToZero(const std::uint8_t* p, std::size_t max) {
  const void* zero = std::memchr(p, 0, max);
  const std::size_t n = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p) : max;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

bool DecodeGreeting(const std::uint8_t* packet, std::size_t length, TServerGreeting& greeting) {
  if (length == 0) return false;
  greeting = TServerGreeting{};
  greeting.ProtocolVersion = packet[0];
  // The version text is searched only within the length - 1 bytes after the protocol byte, so a
  // missing terminator fails instead of reading on.
  const void* zero = std::memchr(packet + 1, 0, length - 1);
  if (zero == nullptr) return false;
  const std::size_t n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - (packet + 1));
  // n + 14 bytes cover the version, its terminator, the 4-byte connection id and the 8-byte first
  // seed part; a 5-byte version, for example, needs at least 19 bytes.
  if (length < n + 14) return false;
  greeting.ServerVersion.assign(reinterpret_cast<const char*>(packet + 1), n);
  greeting.ThreadId = wire::Get32(packet + n + 2);
  greeting.Scramble = UpToZero(packet + n + 6, kFirstSeedPart);
  if (length >= n + 16) {
    // A packet that ends after the low byte has no high byte: it reads as 0.
    greeting.HasCapabilities = true;
    greeting.Capabilities = packet[n + 15] | (length > n + 16 ? packet[n + 16] << 8 : 0);
  }
  if (length >= n + 33) {
    greeting.HasStatus = true;
    greeting.Language = packet[n + 17];
    greeting.Status = wire::Get16(packet + n + 18);
    if (length >= n + 45) {
      greeting.Scramble += UpToZero(packet + n + 33, kSecondSeedPart);
      if (greeting.Scramble.size() > kSeedSize) greeting.Scramble.resize(kSeedSize);
    } else {
      // A greeting long enough for the status but too short for the second seed part clears the
      // secure-connection bit 0x8000 of the capabilities.
      greeting.Capabilities &= ~0x8000u;
    }
  }
  return true;
}

bool DecodeQueryAnswer(const std::uint8_t* packet, std::size_t length, bool transactions, TQueryAnswer& answer) {
  answer = TQueryAnswer{};
  const std::uint8_t* p = packet;
  const std::uint8_t* end = packet + length;
  std::int64_t count;
  if (!wire::ReadLength32(p, end, count)) return false;

  // -1 selects the local file request; every byte after the number becomes the file name, with no
  // terminator search.
  if (count == -1) {
    answer.AnswerKind = TQueryAnswer::kFileRequest;
    answer.FileName.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
    return true;
  }

  if (count == 0) {
    bool isNull;
    if (!wire::ReadLength64(p, end, answer.AffectedRows, isNull) ||
        !wire::ReadLength64(p, end, answer.InsertId, isNull))
      return false;
    if (transactions) {
      if (end - p < 2) return false;
      answer.HasStatus = true;
      answer.Status = wire::Get16(p);
      p += 2;
    }
    std::int64_t messageLength;
    const std::uint8_t* message = p;
    // The length-coded number is read through the copy message, not p; its value only decides
    // whether text follows, and the text then runs to the packet's end or a 0 byte.
    if (p < end && wire::ReadLength32(message, end, messageLength) && messageLength != 0)
      answer.Info = UpToZero(message, static_cast<std::size_t>(end - message));
    return true;
  }

  // A column count beyond int range is refused as a broken packet rather than truncated.
  if (count > std::numeric_limits<int>::max()) return false;
  answer.AnswerKind = TQueryAnswer::kResultSet;
  answer.ColumnCount = static_cast<int>(count);
  bool isNull;
  // An absent extra number keeps the 0 from the reset above; an unreadable one is forced back to
  // 0, and neither case fails the packet.
  if (p < end && !wire::ReadLength64(p, end, answer.ExtraInfo, isNull)) answer.ExtraInfo = 0;
  return true;
}

bool DecodeErrorPacket(const std::uint8_t* packet, std::size_t length, int protocolVersion, int& number,
                       std::string& message) {
  if (length == 0 || packet[0] != 0xFF) return false;
  // A packet of 0xFF plus at most two bytes has no room for a message; a 3-byte packet holds only
  // the marker and a number.
  if (length <= 3) {
    number = kCrUnknownError;
    message = ClientErrorText(kCrUnknownError);
    return true;
  }
  std::size_t start = 1;
  if (protocolVersion >= 10) {
    number = static_cast<int>(wire::Get16(packet + 1));
    start = 3;
  } else {
    number = kCrUnknownError;
  }
  // The message is copied raw and capped: a protocol-10 packet of 300 bytes has 297 message bytes,
  // of which 199 are kept.
  message.assign(reinterpret_cast<const char*>(packet + start), std::min(length - start, kMaxErrorMessage));
  return true;
}

bool DecodeFieldDescriptor(const std::uint8_t* packet, std::size_t length, bool longFlags, TMysqlField& field) {
  const std::uint8_t* p = packet;
  const std::uint8_t* end = packet + length;
  const std::uint8_t* data[5];
  std::size_t sizes[5];
  for (int i = 0; i < 5; ++i)
    if (!wire::ReadLengthString(p, end, data[i], sizes[i])) return false;
  // Bytes left over after the fifth string make the descriptor invalid.
  if (p != end) return false;
  const std::size_t flagBytes = longFlags ? 2 : 1;
  // All checks come before field is reset, so a refused descriptor leaves field as it was. The
  // length column needs 3 bytes for Get24, and the last column needs the flag bytes plus one
  // decimals byte.
  if (!data[2] || sizes[2] < 3 || !data[3] || sizes[3] < 1 || !data[4] || sizes[4] < flagBytes + 1) return false;
  field = TMysqlField{};
  if (data[0]) field.Table.emplace(reinterpret_cast<const char*>(data[0]), sizes[0]);
  if (data[1]) field.Name.emplace(reinterpret_cast<const char*>(data[1]), sizes[1]);
  field.Length = wire::Get24(data[2]);
  field.FieldType = data[3][0];
  field.Flags = longFlags ? wire::Get16(data[4]) : data[4][0];
  field.Decimals = data[4][flagBytes];
  return true;
}

// header must point at kFrameHeaderSize readable bytes; no length is checked here.
TFrameHeader DecodeFrameHeader(const std::uint8_t* header) {
  TFrameHeader frame;
  frame.BodyLength = wire::Get24(header);
  frame.Sequence = header[3];
  frame.InflatedLength = wire::Get24(header + 4);
  return frame;
}

bool InflateFrame(const std::uint8_t* body, std::size_t length, std::uint8_t* out, std::size_t inflatedLength) {
  // uncompress writes at most produced bytes into out and updates produced to the count written,
  // so a body that fails or inflates short is refused.
  uLongf produced = static_cast<uLongf>(inflatedLength);
  return uncompress(out, &produced, body, static_cast<uLong>(length)) == Z_OK && produced == inflatedLength;
}

long CompletePacketLength(const std::uint8_t* p, const std::uint8_t* end) {
  const std::size_t available = static_cast<std::size_t>(end - p);
  if (available < kPacketHeader) return -1;
  const std::size_t length = wire::Get24(p);
  // The payload must fit wholly after its 4-byte header: with 10 bytes available, a length of 6 is
  // returned and a length of 7 gives -1.
  return length <= available - kPacketHeader ? static_cast<long>(length) : -1;
}

}  // namespace corvanta
