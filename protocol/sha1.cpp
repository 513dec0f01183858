#include "protocol/sha1.h"

#include <cstring>

#include "framework/exceptions.h"

namespace corvanta {

namespace {

// Unit name and line numbers under which the runtime reports misuse.
constexpr const char* kSha1Unit = "vOvAReva1";
constexpr int kSha1InputAssertLine = 123;
constexpr int kSha1ResultAssertLine = 143;

constexpr std::uint32_t kInitialState[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu,
                                            0x10325476u, 0xC3D2E1F0u};

constexpr std::uint32_t kRoundConstant[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu,
                                             0xCA62C1D6u};

inline std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline std::uint32_t LoadBigEndian(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
         (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

inline void StoreBigEndian(std::uint32_t v, std::uint8_t* p) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// One 80-step compression of a 64-byte block into the running state. The
// message schedule is kept as a rolling window of 16 words: W[t] for t >= 16
// only needs W[t-3], W[t-8], W[t-14] and W[t-16].
void ProcessBlock(std::uint32_t state[5], const std::uint8_t* block) {
  std::uint32_t w[16];
#pragma GCC unroll 16
  for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian(block + 4 * t);

  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

  auto schedule = [&w](int t) -> std::uint32_t {
    if (t < 16) return w[t];
    std::uint32_t v = Rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
    w[t & 15] = v;
    return v;
  };
  auto step = [&](std::uint32_t f, std::uint32_t k, std::uint32_t wt) {
    std::uint32_t temp = Rotl(a, 5) + f + e + k + wt;
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = temp;
  };

  // Unrolled, the schedule indices become constants and the rotating
  // variables become register renames.
#pragma GCC unroll 20
  for (int t = 0; t < 20; ++t) step((b & c) | (~b & d), kRoundConstant[0], schedule(t));
#pragma GCC unroll 20
  for (int t = 20; t < 40; ++t) step(b ^ c ^ d, kRoundConstant[1], schedule(t));
#pragma GCC unroll 20
  for (int t = 40; t < 60; ++t) step((b & c) | (b & d) | (c & d), kRoundConstant[2], schedule(t));
#pragma GCC unroll 20
  for (int t = 60; t < 80; ++t) step(b ^ c ^ d, kRoundConstant[3], schedule(t));

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

}  // namespace

void Sha1Reset(Sha1Context& ctx) {
  std::memcpy(ctx.state, kInitialState, sizeof ctx.state);
  ctx.length = 0;
  std::memset(ctx.block, 0, sizeof ctx.block);
  ctx.blockFill = 0;
  ctx.computed = false;
  ctx.corrupted = false;
}

void Sha1Input(Sha1Context& ctx, const std::uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr) AssertionFailed("Empty array paased to sha1Input", kSha1Unit, kSha1InputAssertLine);
  if (ctx.computed) {
    ctx.corrupted = true;
    return;
  }
  if (ctx.corrupted) return;

  ctx.length += length;

  // Top up a partly filled block first.
  if (ctx.blockFill > 0) {
    std::size_t take = kSha1BlockSize - ctx.blockFill;
    if (take > length) take = length;
    std::memcpy(ctx.block + ctx.blockFill, bytes, take);
    ctx.blockFill += take;
    bytes += take;
    length -= take;
    if (ctx.blockFill < kSha1BlockSize) return;
    ProcessBlock(ctx.state, ctx.block);
    ctx.blockFill = 0;
  }
  // Whole blocks straight from the caller's bytes.
  while (length >= kSha1BlockSize) {
    ProcessBlock(ctx.state, bytes);
    bytes += kSha1BlockSize;
    length -= kSha1BlockSize;
  }
  // Keep the tail for the next call.
  if (length > 0) {
    std::memcpy(ctx.block, bytes, length);
    ctx.blockFill = length;
  }
}

void Sha1Result(Sha1Context& ctx, std::uint8_t* digest20) {
  if (digest20 == nullptr) AssertionFailed("Empty array passed to sha1Result", kSha1Unit, kSha1ResultAssertLine);
  if (ctx.corrupted) return;

  if (!ctx.computed) {
    // Padding: a single 1 bit, zeros up to 56 bytes into a block, then the
    // message length in bits as a 64-bit big-endian number.
    const std::uint64_t bitLength = ctx.length * 8;
    ctx.block[ctx.blockFill++] = 0x80;
    if (ctx.blockFill > kSha1BlockSize - 8) {
      std::memset(ctx.block + ctx.blockFill, 0, kSha1BlockSize - ctx.blockFill);
      ProcessBlock(ctx.state, ctx.block);
      ctx.blockFill = 0;
    }
    std::memset(ctx.block + ctx.blockFill, 0, kSha1BlockSize - 8 - ctx.blockFill);
    StoreBigEndian(static_cast<std::uint32_t>(bitLength >> 32), ctx.block + 56);
    StoreBigEndian(static_cast<std::uint32_t>(bitLength), ctx.block + 60);
    ProcessBlock(ctx.state, ctx.block);

    // Nothing of the message stays behind in the context.
    std::memset(ctx.block, 0, sizeof ctx.block);
    ctx.blockFill = 0;
    ctx.length = 0;
    ctx.computed = true;
  }
  for (int i = 0; i < 5; ++i) StoreBigEndian(ctx.state[i], digest20 + 4 * i);
}

std::array<std::uint8_t, kSha1DigestSize> Sha1(std::string_view bytes) {
  // An empty view may have no data pointer; Sha1Input wants one.
  static constexpr std::uint8_t kNoBytes[1] = {0};
  const auto* data = bytes.empty() ? kNoBytes : reinterpret_cast<const std::uint8_t*>(bytes.data());
  Sha1Context ctx;
  Sha1Reset(ctx);
  Sha1Input(ctx, data, bytes.size());
  std::array<std::uint8_t, kSha1DigestSize> digest;
  Sha1Result(ctx, digest.data());
  return digest;
}

}  // namespace corvanta
