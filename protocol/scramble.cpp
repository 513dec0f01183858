/*
 * Computes the two password answers to a server seed. ScrambleOld mixes HashPassword of the
 * password and of the seed through OldRandom into characters. Scramble41 gives SHA1(password) XOR
 * SHA1(seed followed by SHA1(SHA1(password))). Every input text stops at its first zero byte.
 */
#include "protocol/scramble.h"

#include "protocol/sha1.h"

namespace corvanta {

namespace {

// The text up to (not including) its first zero byte.
std::string_view UpToZero(std::string_view text) {
  const auto zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

}  // namespace

std::array<std::uint32_t, 2> HashPassword(std::string_view text) {
  std::uint32_t nr = 1345345333u;
  std::uint32_t add = 7;
  std::uint32_t nr2 = 0x12345671u;
  for (char ch : UpToZero(text)) {
    // Spaces and tabs add nothing to the hash; unsigned overflow in the loop wraps modulo 2^32.
    if (ch == ' ' || ch == '\t') continue;
    const std::uint32_t c = static_cast<unsigned char>(ch);
    nr ^= (((nr & 63) + add) * c) + (nr << 8);
    nr2 += (nr2 << 8) ^ nr;
    add += c;
  }
  // Both words have their top bit cleared.
  return {nr & 0x7FFFFFFFu, nr2 & 0x7FFFFFFFu};
}

double OldRandom::Next() {
  // Both seeds are below kMax < 2^30, so neither sum can leave 32 bits.
  seed1_ = (seed1_ * 3 + seed2_) % kMax;
  seed2_ = (seed1_ + seed2_ + 33) % kMax;
  return static_cast<double>(seed1_) / kMaxDouble;
}

std::string ScrambleOld(std::string_view password, std::string_view seed) {
  password = UpToZero(password);
  seed = UpToZero(seed).substr(0, kScrambleOldSeedSize);
  // An empty password or an empty seed gives an empty answer.
  if (password.empty() || seed.empty()) return {};

  const auto p = HashPassword(password);
  const auto s = HashPassword(seed);
  OldRandom random(p[0] ^ s[0], p[1] ^ s[1]);

  std::string out(seed.size(), '\0');
  // Each character is 64 plus the truncated Next() * 31; all of them are then XORed with one more
  // truncated Next() * 31.
  for (char& ch : out) ch = static_cast<char>(static_cast<int>(random.Next() * 31) + 64);
  const char extra = static_cast<char>(static_cast<int>(random.Next() * 31));
  for (char& ch : out) ch = static_cast<char>(ch ^ extra);
  return out;
}

void Scramble41(std::string_view password, const std::uint8_t seed20[kScramble41Size],
                std::uint8_t out[kScramble41Size]) {
  const auto stage1 = Sha1(UpToZero(password));
  std::uint8_t stage2[kSha1DigestSize];
  Sha1Context ctx;
  Sha1Reset(ctx);
  Sha1Input(ctx, stage1.data(), stage1.size());
  Sha1Result(ctx, stage2);

  std::uint8_t digest[kSha1DigestSize];
  Sha1Reset(ctx);
  Sha1Input(ctx, seed20, kScramble41Size);
  Sha1Input(ctx, stage2, sizeof stage2);
  Sha1Result(ctx, digest);

  // out is digest XOR stage1, 20 bytes.
  XorBytes(digest, stage1.data(), out, kScramble41Size);
}

void XorBytes(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(b[i] ^ a[i]);
}

}  // namespace corvanta
