// Fuzzes the packet layer's reading of a byte stream, plain or in compressed
// frames: headers, sequence numbers, inflating, packets split across frames
// and several packets in one frame, buffer growth. Whatever arrives, every
// read answers a payload inside the buffer or -1, and the stream's end ends
// the reading.
//
// Input: one flag byte (bit 0: compressed), then the bytes the server sends.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>

#include "protocol/net.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  std::thread server([&] {
    std::size_t done = 1;
    while (done < size) {
      const ssize_t n = write(fds[1], data + done, size - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    shutdown(fds[1], SHUT_WR);
  });
  {
    corvanta::TMysqlNet net;
    FUZZ_CHECK(net.OpenAttached(fds[0], 5) == 0);
    net.SetCompress((data[0] & 1) != 0);
    for (int packets = 0; packets < 100000; ++packets) {
      const long n = net.ReadChecked();
      if (n == -1) break;
      FUZZ_CHECK(n > 0 && static_cast<std::size_t>(n) < net.BufferSize());
      FUZZ_CHECK(net.ReadPos()[n] == 0);
    }
    net.Close();
  }
  server.join();
  close(fds[1]);
  return 0;
}
