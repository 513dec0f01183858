// SHA-1 (FIPS 180-1) for the 4.1 password scramble.
//
// The routines work on a caller-owned context and keep the runtime's usage
// rules, which callers and tests rely on:
//
//   Sha1Reset(ctx)                  starts a new computation.
//   Sha1Input(ctx, bytes, length)   appends bytes; may be called any number of
//                                   times with any lengths.
//   Sha1Result(ctx, digest20)       finishes the computation and writes the
//                                   20-byte digest, most significant byte of
//                                   each 32-bit word first (the usual hex
//                                   order).
//
//   - Sha1Input after Sha1Result is a misuse: the call is ignored and the
//     context becomes corrupted. A corrupted context stays so until reset.
//   - Sha1Result on a corrupted context writes nothing.
//   - Sha1Result on a finished context writes the same digest again.
//   - A null byte array (Sha1Input, whatever the length) or a null digest
//     buffer (Sha1Result) raises EAssertionFailed; nothing else is changed.
//   - A context must go through Sha1Reset before its first use.
//
// The message length is counted in a 64-bit byte counter, so messages beyond
// 2^32 bits are hashed correctly. The routines are pure computation: one
// context per thread at a time, no shared state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvanta {

inline constexpr std::size_t kSha1DigestSize = 20;
inline constexpr std::size_t kSha1BlockSize = 64;

struct Sha1Context {
  std::uint32_t state[5];                  // running hash value H0..H4
  std::uint64_t length;                    // message bytes taken in so far
  std::uint8_t block[kSha1BlockSize];      // bytes of the unfinished block
  std::size_t blockFill;                   // how many of block[] are in use
  bool computed;                           // Sha1Result has finished it
  bool corrupted;                          // Sha1Input came after Sha1Result
};

void Sha1Reset(Sha1Context& ctx);

// `bytes` must not be null, even for length 0.
void Sha1Input(Sha1Context& ctx, const std::uint8_t* bytes, std::size_t length);

// `digest20` must not be null and must have room for 20 bytes.
void Sha1Result(Sha1Context& ctx, std::uint8_t* digest20);

// Digest of a whole byte string in one call.
std::array<std::uint8_t, kSha1DigestSize> Sha1(std::string_view bytes);

}  // namespace corvanta
