// Password scrambles for the authentication exchange.
//
// The client never sends a password in clear; it answers the server's random
// seed with one of two scrambles:
//
//   ScrambleOld  pre-4.1 servers, and 4.1 servers that ask for it with a
//                one-byte 0xFE answer: 8 printable characters from a 31-bit
//                password hash and a small pseudo-random generator.
//   Scramble41   servers with the secure-connection capability: 20 bytes
//                built from SHA-1 digests of the password and the 20-byte seed.
//
// Passwords are raw bytes in the workstation's code page (no character-set
// translation) and, like seeds given as text, count only up to their first
// zero byte. Everything here is pure computation without state between
// calls; any thread may call it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvanta {

inline constexpr std::size_t kScramble41Size = 20;   // seed and result of Scramble41
inline constexpr std::size_t kScrambleOldSeedSize = 8;

// The pre-4.1 password hash: two 31-bit numbers {h0, h1} of `text` up to its
// first zero byte. Spaces and tabs do not count, so "a b" hashes like "ab".
// The empty text hashes to {1345345333, 305419889}.
std::array<std::uint32_t, 2> HashPassword(std::string_view text);

// The pseudo-random generator of the pre-4.1 scramble. Both seeds stay below
// kMax; every Next() advances them and answers a value in [0, 1).
class OldRandom {
 public:
  static constexpr std::uint32_t kMax = 0x3FFFFFFF;
  static constexpr double kMaxDouble = 1073741823.0;

  OldRandom(std::uint32_t a, std::uint32_t b) : seed1_(a % kMax), seed2_(b % kMax) {}

  double Next();

  std::uint32_t Seed1() const { return seed1_; }
  std::uint32_t Seed2() const { return seed2_; }

 private:
  std::uint32_t seed1_;
  std::uint32_t seed2_;
};

// The pre-4.1 scramble of `password` against `seed`.
//
// Both are taken up to their first zero byte, and only the first 8 seed
// characters count: a longer seed is cut to 8 (callers pass the first 8
// characters of the session's seed anyway). The answer has as many
// characters as the (cut) seed, each an xor of a code 64..94 with one common
// value 0..30, so it never holds a zero byte.
//
// An empty password or seed gives no scramble: the answer is then the empty
// string, which callers must treat as "nothing to send" rather than as a
// scramble.
std::string ScrambleOld(std::string_view password, std::string_view seed);

// The 4.1 scramble: writes to `out` (20 bytes)
//   SHA1(password) xor SHA1(seed20 + SHA1(SHA1(password)))
// with the password taken up to its first zero byte. `seed20` must hold 20
// bytes; all of them count, zero bytes included. `out` may be `seed20`
// (the seed is read in full first). An empty password is scrambled like any
// other.
void Scramble41(std::string_view password, const std::uint8_t seed20[kScramble41Size],
                std::uint8_t out[kScramble41Size]);

// out[i] := b[i] xor a[i] for i in [0, n). `out` may be `a` (or `b`); any
// other overlap is undefined.
void XorBytes(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n);

}  // namespace corvanta
