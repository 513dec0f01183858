// TMysqlNet: packets of the MySQL client/server protocol over a TMysqlVio.
//
// Packet on the wire (little-endian):
//   offset size  field
//   0      3     payload length n (0 .. 16777214)
//   3      1     sequence number
//   4      n     payload (a command packet: command byte, then the argument)
//
// Compressed frame, used for all traffic once SetCompress(true):
//   offset size  field
//   0      3     body length m as sent
//   3      1     frame sequence number
//   4      3     body length after uncompressing; 0 = body sent as it is
//   7      m     body: a run of ordinary packets (their sequence bytes are 0
//                when we send and are not checked when we receive)
//
// Sequence numbers count modulo 256 from 0 after Open and ResetForCommand;
// in compressed mode they number frames instead of packets.
//
// Input and output share one buffer of BufferSize() bytes (8192 after Open,
// grown in steps of 4096 for a longer packet, never to 16 MiB, shrunk back by
// ShrinkBuffer). ReadPos() points at the payload of the packet read last,
// followed by a 0 byte; it stays valid until the next read, write or resize.
//
// Errors: write operations answer non-zero and record nothing except 1153 for
// an oversized payload. ReadPacket answers -1 for every kind of read failure;
// ReadChecked turns that into 2013 (2020 when the buffer limit was hit),
// closes the transport and answers -1, and turns a server error packet into
// the server's number and text while the connection stays open.
//
// One thread at a time; not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/vio.h"

namespace corvanta {

class TMysqlNet {
 public:
  TMysqlNet() = default;
  ~TMysqlNet();
  TMysqlNet(const TMysqlNet&) = delete;
  TMysqlNet& operator=(const TMysqlNet&) = delete;

  // Connects the transport (arguments as TMysqlVio::Connect) and resets the
  // packet state; 0, or the transport's negative result. 0 without any change
  // when already open.
  int Open(std::uint8_t kind, const std::string& host, const std::string& pipeName, int port, int timeout,
           bool tcpIpAllowed);
  // Takes over a connected socket and resets the packet state as Open does.
  int OpenAttached(platform::SocketHandle socket, int timeout);
  // Closes the transport (when open) and releases the buffer.
  int Close();
  bool Connected() const { return vio_.Kind() != vkClosed; }
  std::uint8_t TransportKind() const { return vio_.Kind(); }

  // One packet: payload length, or -1.
  long ReadPacket();
  // One packet that is not a server error: payload length (> 0), or -1 with
  // the error number and text set.
  long ReadChecked();

  // Buffers one packet: 0, or 1 on failure.
  int WritePacket(const void* data, std::size_t length);
  // Buffers and sends one command packet: 0, or 1 on failure.
  int WriteCommand(std::uint8_t command, const void* data, std::size_t length);
  // Sends what is buffered: 0, 2 when not everything was sent, -1 when closed.
  int Flush();
  void ResetForCommand();
  // Returns the buffer to 8192 bytes unless a physical read or write is
  // running; false only when the resize failed.
  bool ShrinkBuffer();
  void SetCompress(bool on) { compress_ = on; }
  bool Compress() const { return compress_; }

  const std::string& LastErrorText() const { return vio_.LastErrorText(); }
  void SetLastErrorText(std::string text) { vio_.SetLastErrorText(std::move(text)); }
  int LastErrorNumber() const { return vio_.LastErrorNumber(); }
  void SetLastErrorNumber(int number) { vio_.SetLastErrorNumber(number); }

  const std::uint8_t* ReadPos() const { return buffer_ + readPos_; }
  std::uint32_t BufferSize() const { return bufferSize_; }
  std::uint8_t PacketNumber() const { return packetNumber_; }
  void SetPacketNumber(std::uint8_t number) { packetNumber_ = number; }
  int ProtocolVersion() const { return protocolVersion_; }
  void SetProtocolVersion(int version) { protocolVersion_ = version; }
  TMysqlVio& Vio() { return vio_; }

 private:
  void ResetState();
  bool ResizeBuffer(std::size_t size);
  bool GrowBuffer(std::size_t size);
  long RealRead();
  bool ReadFully(std::uint8_t* to, std::size_t length, int& retries);
  bool UncompressPayload(std::size_t length, std::size_t uncompressedLength);
  int RealWrite(const std::uint8_t* data, std::size_t length);
  int WriteBuffered(const std::uint8_t* data, std::size_t length);

  TMysqlVio vio_;
  bool compress_ = false;
  std::uint8_t busy_ = 0;  // 0 idle, 1 in a physical read, 2 in a physical write
  std::uint8_t* buffer_ = nullptr;
  std::uint32_t bufferSize_ = 0;
  std::uint8_t packetNumber_ = 0;
  std::size_t writePos_ = 0;
  std::size_t readPos_ = 0;
  // Compressed reading: uncompressed bytes held in the buffer, where the next
  // frame is read, bytes not yet handed out, and the byte under the 0 that
  // ends the payload handed out last.
  std::size_t bufferedLength_ = 0;
  std::size_t readBase_ = 0;
  std::size_t remaining_ = 0;
  std::uint8_t savedByte_ = 0;
  std::size_t lastUncompressedLength_ = 0;
  int protocolVersion_ = 10;
};

}  // namespace corvanta
