// Reading packets through TMysqlNet. A feeder thread streams a prepared
// block of packets (or compressed frames) into one end of a socket pair
// without pause; the benchmark reads packets from the other end, so the
// figures include the real recv calls the client makes.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <string>
#include <thread>

#include "protocol/net.h"

namespace corvanta {
namespace {

std::string Header(std::size_t length, int seq) {
  std::string h(4, '\0');
  h[0] = static_cast<char>(length & 0xFF);
  h[1] = static_cast<char>((length >> 8) & 0xFF);
  h[2] = static_cast<char>((length >> 16) & 0xFF);
  h[3] = static_cast<char>(seq);
  return h;
}

std::string RowLikePayload(std::size_t size) {
  std::string p;
  while (p.size() < size) p += "\x0b" "Hello world\x04" "1234";
  p.resize(size);
  return p;
}

// 256 packets numbered 0..255: the block can be repeated without end.
std::string PlainBlock(std::size_t payloadSize) {
  std::string block, payload = RowLikePayload(payloadSize);
  for (int seq = 0; seq < 256; ++seq) block += Header(payload.size(), seq) + payload;
  return block;
}

// 256 frames numbered 0..255, each holding packetsPerFrame deflated packets.
std::string CompressedBlock(std::size_t payloadSize, int packetsPerFrame) {
  std::string body, payload = RowLikePayload(payloadSize);
  for (int i = 0; i < packetsPerFrame; ++i) body += Header(payload.size(), 0) + payload;
  uLongf size = compressBound(body.size());
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(body.data()), body.size());
  packed.resize(size);
  std::string block;
  for (int seq = 0; seq < 256; ++seq) {
    std::string h = Header(packed.size(), seq);
    h += static_cast<char>(body.size() & 0xFF);
    h += static_cast<char>((body.size() >> 8) & 0xFF);
    h += static_cast<char>((body.size() >> 16) & 0xFF);
    block += h + packed;
  }
  return block;
}

void ReadPackets(benchmark::State& state, const std::string& block, bool compressed, std::size_t payloadSize) {
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  std::thread feeder([fd = fds[1], &block] {
    for (;;) {
      std::size_t done = 0;
      while (done < block.size()) {
        ssize_t n = send(fd, block.data() + done, block.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
      }
    }
  });
  TMysqlNet net;
  net.OpenAttached(fds[0], 5);
  net.SetCompress(compressed);
  for (auto _ : state) {
    long n = net.ReadPacket();
    if (n != static_cast<long>(payloadSize)) {
      state.SkipWithError("unexpected packet length");
      break;
    }
    benchmark::DoNotOptimize(net.ReadPos());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payloadSize));
  net.Close();
  feeder.join();
  close(fds[1]);
}

void BM_ReadPacketPlain(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  ReadPackets(state, PlainBlock(size), false, size);
}
BENCHMARK(BM_ReadPacketPlain)->Arg(64)->Arg(1024)->Arg(16384);

void BM_ReadPacketCompressed(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  ReadPackets(state, CompressedBlock(size, 32), true, size);
}
BENCHMARK(BM_ReadPacketCompressed)->Arg(64)->Arg(1024);

}  // namespace
}  // namespace corvanta
