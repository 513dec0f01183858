// Fuzzes the monitor's side of the trace channel: reading chunks out of
// shared blocks that another process filled with anything (ChunkFromBlock),
// joining them into traces (TraceAssembler) and the viewer's texts for a
// chunk's time stamp and type.
//
// Input: a series of blocks, each described by
//   4 bytes  TraceType     \
//   8 bytes  TimeStamp      >  copied to their places in the block
//   4 bytes  ChunkLength   /
//   2 bytes  a view size (little-endian, modulo 2049): the block is read a
//            second time, cut to that many bytes
//   1 byte   k, then up to k bytes of text for the start of TextChunk
// The rest of TextChunk is filled with a letter that changes from block to
// block, so that a trace joined in the wrong order shows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "monitor/monitor_channel.h"
#include "monitor/monitor_reader.h"
#include "monitor/trace_time.h"
#include "tests/fuzz/fuzz_support.h"

using namespace corvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* p = data;
  const std::uint8_t* const end = data + size;
  constexpr std::size_t kHeader = 4 + 8 + 4 + 2 + 1;

  TraceAssembler assembler;
  std::string chunkTexts;
  std::vector<TraceChunk> traces;
  std::size_t chunks = 0;
  for (; static_cast<std::size_t>(end - p) >= kHeader; ++chunks) {
    unsigned char block[kMonitorBlockSize];
    std::memset(block, 'a' + static_cast<int>(chunks % 26), sizeof block);
    std::memcpy(block + kTraceTypeOffset, p, 4);
    std::memcpy(block + kTimeStampOffset, p + 4, 8);
    std::memcpy(block + kChunkLengthOffset, p + 12, 4);
    const std::size_t viewSize = (p[16] | static_cast<std::size_t>(p[17]) << 8) % (kMonitorBlockSize + 1);
    const std::size_t textBytes = std::min<std::size_t>(p[18], end - p - kHeader);
    std::memcpy(block + kTextChunkOffset, p + kHeader, textBytes);
    p += kHeader + textBytes;

    TraceChunk chunk = ChunkFromBlock(block, block + sizeof block);
    std::int32_t chunkLength = 0;
    std::memcpy(&chunkLength, block + kChunkLengthOffset, 4);
    FUZZ_CHECK(chunk.text.size() == static_cast<std::size_t>(std::clamp<std::int32_t>(chunkLength, 0, 2002)));
    FUZZ_CHECK(std::memcmp(chunk.text.data(), block + kTextChunkOffset, chunk.text.size()) == 0);
    FUZZ_CHECK(std::memcmp(&chunk.traceType, block + kTraceTypeOffset, 4) == 0);

    // A cut block gives at most what it holds, and never another text.
    const TraceChunk cut = ChunkFromBlock(block, block + viewSize);
    FUZZ_CHECK(cut.text.size() <= viewSize && chunk.text.compare(0, cut.text.size(), cut.text) == 0);

    FUZZ_CHECK(TraceTimeText(chunk.timeStamp).size() == 23);
    FUZZ_CHECK(TraceCategoryName(chunk.traceType).empty() ==
               (chunk.traceType < 0 || chunk.traceType >= kTraceCategoryCount));

    chunkTexts += chunk.text;
    std::vector<TraceChunk> complete;
    assembler.Add(std::move(chunk), complete);
    FUZZ_CHECK(complete.size() <= 2);
    for (TraceChunk& trace : complete) traces.push_back(std::move(trace));
  }
  TraceChunk rest;
  if (assembler.Flush(rest)) traces.push_back(std::move(rest));
  FUZZ_CHECK(!assembler.Pending());

  // Joining loses, repeats and reorders nothing.
  FUZZ_CHECK(traces.size() <= chunks);
  std::string traceTexts;
  for (const TraceChunk& trace : traces) traceTexts += trace.text;
  FUZZ_CHECK(traceTexts == chunkTexts);
  return 0;
}
