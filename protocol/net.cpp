#include "protocol/net.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "protocol/client_errors.h"
#include "protocol/packets.h"

namespace corvanta {

namespace {

constexpr std::size_t kInitialBufferSize = 8192;
constexpr std::size_t kBufferStep = 4096;
constexpr std::size_t kBufferLimit = 0x1000000;  // the buffer never reaches 16 MiB
constexpr std::size_t kMaxPayload = 0xFFFFFF;    // payloads are shorter than this
constexpr std::size_t kMinCompressLength = 50;
constexpr std::size_t kPacketHeader = 4;
constexpr int kMaxRetries = 2;

void Put24(std::uint8_t* p, std::size_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
}

// Compresses a frame body in place when that pays: bodies under 50 bytes and
// bodies that do not shrink stay as they are. Answers the body's length on
// the wire and sets the uncompressed length (0 = sent as it is).
std::size_t CompressPayload(std::uint8_t* payload, std::size_t length, std::size_t& uncompressedLength) {
  uncompressedLength = 0;
  if (length < kMinCompressLength) return length;
  uLongf packedLength = static_cast<uLongf>(length * 120 / 100 + 12);
  std::unique_ptr<std::uint8_t[]> packed(new (std::nothrow) std::uint8_t[packedLength]);
  if (!packed) return length;
  if (compress(packed.get(), &packedLength, payload, static_cast<uLong>(length)) != Z_OK || packedLength >= length)
    return length;
  std::memcpy(payload, packed.get(), packedLength);
  uncompressedLength = length;
  return packedLength;
}

}  // namespace

TMysqlNet::~TMysqlNet() { std::free(buffer_); }

bool TMysqlNet::ResizeBuffer(std::size_t size) {
  void* resized = std::realloc(buffer_, size);
  if (resized == nullptr) return false;
  buffer_ = static_cast<std::uint8_t*>(resized);
  bufferSize_ = static_cast<std::uint32_t>(size);
  writePos_ = 0;
  readPos_ = 0;
  return true;
}

void TMysqlNet::ResetState() {
  std::free(buffer_);
  buffer_ = nullptr;
  bufferSize_ = 0;
  if (!ResizeBuffer(kInitialBufferSize)) throw std::bad_alloc();
  compress_ = false;
  busy_ = 0;
  packetNumber_ = 0;
  bufferedLength_ = 0;
  readBase_ = 0;
  remaining_ = 0;
  savedByte_ = 0;
  protocolVersion_ = 10;
}

int TMysqlNet::Open(std::uint8_t kind, const std::string& host, const std::string& pipeName, int port, int timeout,
                    bool tcpIpAllowed) {
  if (Connected()) return 0;
  int rc = vio_.Connect(kind, host, pipeName, port, timeout, tcpIpAllowed);
  if (rc != 0) return rc;
  ResetState();
  return 0;
}

int TMysqlNet::OpenAttached(platform::SocketHandle socket, int timeout) {
  int rc = vio_.AttachSocket(socket, timeout);
  if (rc != 0) return rc;
  ResetState();
  return 0;
}

int TMysqlNet::Close() {
  int rc = Connected() ? vio_.Close() : 0;
  std::free(buffer_);
  buffer_ = nullptr;
  bufferSize_ = 0;
  writePos_ = readPos_ = 0;
  bufferedLength_ = readBase_ = remaining_ = 0;
  return rc;
}

bool TMysqlNet::GrowBuffer(std::size_t size) {
  if (size >= kBufferLimit) {
    vio_.SetLastErrorNumber(kErNetPacketTooLarge);
    return false;
  }
  return ResizeBuffer((size + kBufferStep - 1) / kBufferStep * kBufferStep);
}

bool TMysqlNet::ShrinkBuffer() {
  // Compressed packets still waiting in the buffer must not be cut off.
  if (busy_ != 0 || bufferSize_ <= kInitialBufferSize || remaining_ != 0) return true;
  return ResizeBuffer(kInitialBufferSize);
}

void TMysqlNet::ResetForCommand() {
  packetNumber_ = 0;
  writePos_ = 0;
}

// Reads exactly length bytes. Would-block and interrupted results are retried
// at most twice per packet (the count is shared by header and body), an
// interrupted read beyond that without limit.
bool TMysqlNet::ReadFully(std::uint8_t* to, std::size_t length, int& retries) {
  while (length > 0) {
    long n = vio_.Read(to, length);
    if (n > 0) {
      to += n;
      length -= static_cast<std::size_t>(n);
      continue;
    }
    if (vio_.ShouldRetry() && retries < kMaxRetries) {
      ++retries;
      continue;
    }
    if (vio_.WasInterrupted()) continue;
    return false;
  }
  return true;
}

// One physical packet (or frame) into the buffer at the read base. Answers
// the length of what follows the header, or -1. The header is read aside, so
// a read base close to the buffer's end cannot be overrun by it.
long TMysqlNet::RealRead() {
  if (!Connected() || buffer_ == nullptr) return -1;
  const bool wasNonBlocking = vio_.NonBlocking();
  busy_ = 1;
  auto finish = [&](long result) {
    vio_.SetBlocking(!wasNonBlocking);
    busy_ = 0;
    return result;
  };
  int retries = 0;
  std::uint8_t header[kFrameHeaderSize] = {};
  if (!ReadFully(header, compress_ ? kFrameHeaderSize : kPacketHeader, retries)) return finish(-1);
  // A plain packet header is a frame header without the inflated length.
  const TFrameHeader frame = DecodeFrameHeader(header);
  if (frame.Sequence != packetNumber_) return finish(-1);
  ++packetNumber_;
  const std::size_t length = frame.BodyLength;
  lastUncompressedLength_ = frame.InflatedLength;
  const std::size_t needed = readBase_ + std::max(length, lastUncompressedLength_);
  if (needed >= bufferSize_ && !GrowBuffer(needed + 1)) return finish(-1);
  if (!ReadFully(buffer_ + readBase_, length, retries)) return finish(-1);
  return finish(static_cast<long>(length));
}

// Replaces the frame body at the read base by its uncompressed bytes. A body
// that does not inflate to exactly the announced length is a broken frame.
bool TMysqlNet::UncompressPayload(std::size_t length, std::size_t uncompressedLength) {
  if (uncompressedLength == 0) return true;
  std::unique_ptr<std::uint8_t[]> plain(new (std::nothrow) std::uint8_t[uncompressedLength]);
  if (!plain || !InflateFrame(buffer_ + readBase_, length, plain.get(), uncompressedLength)) return false;
  std::memcpy(buffer_ + readBase_, plain.get(), uncompressedLength);
  return true;
}

long TMysqlNet::ReadPacket() {
  if (!compress_) {
    long n = RealRead();
    readPos_ = readBase_;
    if (n != -1) buffer_[readPos_ + static_cast<std::size_t>(n)] = 0;
    return n;
  }

  if (remaining_ != 0) buffer_[bufferedLength_ - remaining_] = savedByte_;
  long result = -1;
  for (;;) {
    if (remaining_ != 0) {
      const std::size_t start = bufferedLength_ - remaining_;
      const long length = CompletePacketLength(buffer_ + start, buffer_ + bufferedLength_);
      if (length != -1) {
        result = length;
        remaining_ -= static_cast<std::size_t>(length) + kPacketHeader;
        readPos_ = start + kPacketHeader;
        break;
      }
      // The packet goes on in the next frame: keep its start at the front.
      if (start != 0) std::memmove(buffer_, buffer_ + start, remaining_);
      bufferedLength_ = remaining_;
      readBase_ = bufferedLength_;
    } else {
      readBase_ = 0;
      bufferedLength_ = 0;
    }
    long n = RealRead();
    if (n == -1) return -1;
    if (!UncompressPayload(static_cast<std::size_t>(n), lastUncompressedLength_)) return -1;
    const std::size_t body = lastUncompressedLength_ != 0 ? lastUncompressedLength_ : static_cast<std::size_t>(n);
    bufferedLength_ += body;
    remaining_ += body;
  }
  std::uint8_t& after = buffer_[readPos_ + static_cast<std::size_t>(result)];
  savedByte_ = after;
  after = 0;
  return result;
}

long TMysqlNet::ReadChecked() {
  const long n = ReadPacket();
  if (n <= 0) {
    vio_.Close();
    const int number = vio_.LastErrorNumber() == kErNetPacketTooLarge ? kCrNetPacketTooLarge : kCrServerLost;
    vio_.SetLastErrorNumber(number);
    vio_.SetLastErrorText(ClientErrorText(number));
    return -1;
  }
  int number;
  std::string message;
  if (!DecodeErrorPacket(ReadPos(), static_cast<std::size_t>(n), protocolVersion_, number, message)) return n;
  vio_.SetLastErrorNumber(number);
  vio_.SetLastErrorText(std::move(message));
  return -1;
}

int TMysqlNet::RealWrite(const std::uint8_t* data, std::size_t length) {
  if (!Connected()) return -1;
  busy_ = 2;
  std::unique_ptr<std::uint8_t[]> frame;
  if (compress_) {
    frame.reset(new (std::nothrow) std::uint8_t[length + kFrameHeaderSize]);
    if (!frame) {
      busy_ = 0;
      return 1;
    }
    std::memcpy(frame.get() + kFrameHeaderSize, data, length);
    std::size_t uncompressedLength;
    const std::size_t body = CompressPayload(frame.get() + kFrameHeaderSize, length, uncompressedLength);
    Put24(frame.get(), body);
    frame[3] = packetNumber_++;
    Put24(frame.get() + 4, uncompressedLength);
    data = frame.get();
    length = body + kFrameHeaderSize;
  }
  // Each wait for room in the socket is limited: a server that stops reading
  // makes the write fail instead of blocking the client for ever.
  std::size_t sent = 0;
  while (sent < length) {
    long n = vio_.Write(data + sent, length - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && vio_.ShouldRetry() && vio_.WaitWritable()) continue;
    break;
  }
  busy_ = 0;
  return sent == length ? 0 : 2;
}

int TMysqlNet::WriteBuffered(const std::uint8_t* data, std::size_t length) {
  if (buffer_ == nullptr) return 1;
  if (length == 0) return 0;
  while (bufferSize_ - writePos_ < length) {
    const std::size_t room = bufferSize_ - writePos_;
    std::memcpy(buffer_ + writePos_, data, room);
    data += room;
    length -= room;
    writePos_ = 0;
    if (RealWrite(buffer_, bufferSize_) != 0) return 1;
  }
  std::memcpy(buffer_ + writePos_, data, length);
  writePos_ += length;
  return 0;
}

int TMysqlNet::WritePacket(const void* data, std::size_t length) {
  if (length >= kMaxPayload) {
    vio_.SetLastErrorNumber(kErNetPacketTooLarge);
    return 1;
  }
  std::uint8_t header[kPacketHeader];
  Put24(header, length);
  header[3] = compress_ ? 0 : packetNumber_++;
  if (WriteBuffered(header, sizeof header) != 0) return 1;
  return WriteBuffered(static_cast<const std::uint8_t*>(data), length);
}

int TMysqlNet::WriteCommand(std::uint8_t command, const void* data, std::size_t length) {
  if (length >= kMaxPayload) {
    vio_.SetLastErrorNumber(kErNetPacketTooLarge);
    return 1;
  }
  std::uint8_t header[kPacketHeader + 1];
  Put24(header, length + 1);
  header[3] = compress_ ? 0 : packetNumber_++;
  header[4] = command;
  if (WriteBuffered(header, sizeof header) != 0) return 1;
  if (WriteBuffered(static_cast<const std::uint8_t*>(data), length) != 0) return 1;
  return Flush() == 0 ? 0 : 1;
}

int TMysqlNet::Flush() {
  if (writePos_ == 0) return 0;
  const std::size_t pending = writePos_;
  writePos_ = 0;
  return RealWrite(buffer_, pending);
}

}  // namespace corvanta
