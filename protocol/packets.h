// Decoders of the server's packets: greeting, first answer to a command (OK
// packet, local file request, result-set header), error packet, field
// descriptor and compressed frame.
//
// Each is a pure function over one payload with an explicit end: it reads
// nothing outside [packet, packet + length), keeps no state and answers false
// for a payload that does not hold what it must (a broken packet, which the
// session treats like a lost connection: 2013, transport closed). Nothing
// here throws except std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/field.h"

namespace corvanta {

// Server greeting (n = length of the version text):
//   offset  size  field
//   0       1     protocol version (9 or 10 accepted by the session)
//   1       n+1   server version, 0-terminated
//   n+2     4     connection id
//   n+6     8     seed, first part (up to a 0 byte)
//   n+14    1     filler
//   n+15    2     capabilities            (when the packet has n+16 bytes)
//   n+17    1     character set number    } when the packet has n+33 bytes
//   n+18    2     status                  }
//   n+20    13    filler
//   n+33    12    seed, second part       (when the packet has n+45 bytes)
// A greeting of n+33 to n+44 bytes loses the secure-connection capability.
struct TServerGreeting {
  int ProtocolVersion = 0;
  std::string ServerVersion;
  std::uint32_t ThreadId = 0;
  std::string Scramble;  // first part, plus the second when present (at most 20)
  bool HasCapabilities = false;
  std::uint32_t Capabilities = 0;
  bool HasStatus = false;  // character set and status present
  std::uint32_t Language = 0;
  std::uint32_t Status = 0;
};
// False for an empty packet, a version text without its 0 byte and a packet
// that ends inside the seed's first part (shorter than n+14 bytes). The
// protocol version is decoded whatever it is; the caller checks it.
bool DecodeGreeting(const std::uint8_t* packet, std::size_t length, TServerGreeting& greeting);

// The first answer to a command, by its leading length-coded number:
//   0         OK packet: affected rows and insert id (64-bit length-coded;
//             NULL reads as the all-ones value), the status word (2 bytes,
//             only when the server has CLIENT_TRANSACTIONS), then the
//             message: when bytes remain and the next length-coded number is
//             not 0, the text after it up to the packet's end or a 0 byte.
//   NULL      LOAD DATA LOCAL request: the rest of the packet names the file.
//   n         result-set header: n columns follow, then an optional extra
//             number (64-bit length-coded; 0 when absent or unreadable).
struct TQueryAnswer {
  enum Kind { kOk, kFileRequest, kResultSet } AnswerKind = kOk;
  // kOk
  std::uint64_t AffectedRows = 0;
  std::uint64_t InsertId = 0;
  bool HasStatus = false;
  std::uint32_t Status = 0;
  std::string Info;
  // kFileRequest
  std::string FileName;
  // kResultSet: 1 .. 2^31-1 (a larger count is a broken packet)
  int ColumnCount = 0;
  std::uint64_t ExtraInfo = 0;
};
bool DecodeQueryAnswer(const std::uint8_t* packet, std::size_t length, bool transactions, TQueryAnswer& answer);

// Error packet: 0xFF, then (protocol 10) the error number in 2 bytes and the
// message, or (protocol 9) the message alone with number 2000. A packet of 3
// bytes or fewer carries no message: number and text of 2000. The message is
// cut to 199 bytes. Answers false when the packet is not an error packet.
bool DecodeErrorPacket(const std::uint8_t* packet, std::size_t length, int protocolVersion, int& number,
                       std::string& message);

// Field descriptor, one packet of five length-coded strings:
//   table, name, length (3 bytes little-endian), type (1 byte),
//   flags and decimals (long flags: 2 bytes of flags then decimals;
//   otherwise 1 byte of flags then decimals).
// Table and name may be NULL. False when a column is missing or too short,
// when length, type or flags are NULL, or when bytes follow the five columns.
// MaxLength is set to 0.
bool DecodeFieldDescriptor(const std::uint8_t* packet, std::size_t length, bool longFlags, TMysqlField& field);

// The end of a row or descriptor list: 0xFE and fewer than 8 bytes.
inline bool IsEndMarker(const std::uint8_t* packet, std::size_t length) {
  return length > 0 && length < 8 && packet[0] == 0xFE;
}

// Compressed frame header (7 bytes):
//   offset  size  field
//   0       3     body length as sent
//   3       1     frame sequence number
//   4       3     body length after inflating; 0 = body sent as it is
struct TFrameHeader {
  std::size_t BodyLength = 0;
  std::uint8_t Sequence = 0;
  std::size_t InflatedLength = 0;
};
inline constexpr std::size_t kFrameHeaderSize = 7;
TFrameHeader DecodeFrameHeader(const std::uint8_t* header);

// Inflates a frame body of length bytes into out, which has room for exactly
// inflatedLength bytes. False unless the body inflates to exactly that many.
bool InflateFrame(const std::uint8_t* body, std::size_t length, std::uint8_t* out, std::size_t inflatedLength);

// The ordinary packets inside an inflated frame body: the payload length of
// the packet that starts at p when all of it lies before end, else -1 (the
// packet goes on in the next frame). Sequence numbers inside frames are not
// checked.
long CompletePacketLength(const std::uint8_t* p, const std::uint8_t* end);

}  // namespace corvanta
