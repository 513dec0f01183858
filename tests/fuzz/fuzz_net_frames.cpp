// Fuzzes the packet layer's reading of a byte stream, plain or in compressed
// frames: headers, sequence numbers, inflating, packets split across frames
// and several packets in one frame, buffer growth. Whatever arrives, every
// read answers a payload inside the buffer or -1, and the stream's end ends
// the reading.
//
// Input: one flag byte (bit 0: compressed), then the bytes the server sends.
#include <cstddef>
#include <cstdint>

#include "protocol/net.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  FuzzPeer peer(data + 1, size - 1);
  if (!peer.Ready()) return 0;
  {
    corvanta::TMysqlNet net;
    FUZZ_CHECK(net.OpenAttached(peer.Near(), 5) == 0);
    net.SetCompress((data[0] & 1) != 0);
    for (int packets = 0; packets < 100000; ++packets) {
      const long n = net.ReadChecked();
      if (n == -1) break;
      FUZZ_CHECK(n > 0 && static_cast<std::size_t>(n) < net.BufferSize());
      FUZZ_CHECK(net.ReadPos()[n] == 0);
    }
    net.Close();
  }
  return 0;
}
