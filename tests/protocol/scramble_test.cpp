// SHA-1 and the two password scrambles.
//
// Expected values come from outside this code: the FIPS 180-1 vectors, digests
// computed by the system's sha1sum, and the MariaDB server's OLD_PASSWORD()
// and PASSWORD() functions (which expose the pre-4.1 hash and the 4.1 stage-2
// digest).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "framework/exceptions.h"
#include "protocol/scramble.h"
#include "protocol/sha1.h"

namespace corvanta {
namespace {

using Digest = std::array<std::uint8_t, kSha1DigestSize>;

// Lower-case, two digits per byte. buf holds both digits and the terminating zero that snprintf
// writes.
std::string Hex(const std::uint8_t* bytes, std::size_t n) {
  std::string out;
  char buf[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    out += buf;
  }
  return out;
}

std::string Hex(const Digest& d) { return Hex(d.data(), d.size()); }

// A view of the same storage without a copy: the pointer is only valid while s's characters live.
const std::uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// 1000 bytes that differ from their neighbours, so that a byte put in the
// wrong place changes the digest.
std::string Patterned() {
  std::string s(1000, '\0');
  // 131 is odd, so within each 256-byte run neighbours differ by 131 mod 256: i = 0, 1, 2 give 0,
  // 131, 6. Adding i >> 8 shifts each later run by one.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 131 + (i >> 8)) & 0xFF);
  return s;
}
// Shared by KnownDigests and the chunked test, so both check against the same digest.
constexpr const char* kPatternedDigest = "dedb4e344ba40313d0c1de47a57d00c3e3367bcb";

// ---------------------------------------------------------------- SHA-1

TEST(Sha1, KnownDigests) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // Around the padding boundaries: the length field fits after 55 bytes
      // but not after 56; 64 and 120 end exactly on a block.
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {std::string(57, 'a'), "f08f24908d682555111be7ff6f004e78283d989a"},
      {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
      {std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
      {std::string(120, 'a'), "f34c1488385346a55709ba056ddd08280dd4c6d6"},
      {Patterned(), kPatternedDigest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("message length " + std::to_string(c.message.size()));
    EXPECT_EQ(Hex(Sha1(c.message)), c.digest);
  }
}

class Sha1Chunked : public ::testing::TestWithParam<std::size_t> {};

// The chunk sizes sit at the 55/56 padding edge and the 64-byte block edge. std::min makes the
// last chunk shorter: with 64-byte chunks, 1000 bytes become 15 full chunks and one of 40.
TEST_P(Sha1Chunked, SameDigestWhateverTheChunkSizes) {
  const std::string message = Patterned();
  const std::size_t chunk = GetParam();
  Sha1Context ctx;
  Sha1Reset(ctx);
  for (std::size_t at = 0; at < message.size(); at += chunk) {
    Sha1Input(ctx, Bytes(message) + at, std::min(chunk, message.size() - at));
  }
  Digest digest;
  Sha1Result(ctx, digest.data());
  EXPECT_EQ(Hex(digest), kPatternedDigest);
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, Sha1Chunked, ::testing::Values(1, 3, 55, 56, 63, 64, 65));

TEST(Sha1, LengthBeyond32BitsOfBitCount) {
  // 2^29 + 5 bytes: the bit count needs more than 32 bits. Half a gigabyte
  // takes about a second optimised but half a minute in a sanitizer build.
#if !defined(__OPTIMIZE__)
  GTEST_SKIP() << "hashes 512 MiB; runs in optimised builds only";
#endif
  const std::vector<std::uint8_t> zeros(1 << 20, 0);
  // (2^29 + 5) bytes are 2^32 + 40 bits, past what a 32-bit bit count holds.
  std::uint64_t left = (std::uint64_t{1} << 29) + 5;
  Sha1Context ctx;
  Sha1Reset(ctx);
  while (left > 0) {
    // 512 full 1 MiB chunks, then a last chunk of 5 bytes.
    const std::size_t n = left < zeros.size() ? static_cast<std::size_t>(left) : zeros.size();
    Sha1Input(ctx, zeros.data(), n);
    left -= n;
  }
  Digest digest;
  Sha1Result(ctx, digest.data());
  EXPECT_EQ(Hex(digest), "8e9aff269b0100da94e05015243e0a65c1399752");
}

TEST(Sha1, SecondResultRepeatsTheDigest) {
  Sha1Context ctx;
  Sha1Reset(ctx);
  Sha1Input(ctx, Bytes("abc"), 3);
  Digest first, second;
  Sha1Result(ctx, first.data());
  // A second Result on the same finished context gives the same digest again.
  Sha1Result(ctx, second.data());
  EXPECT_EQ(Hex(first), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(second, first);
}

TEST(Sha1, InputAfterResultCorruptsUntilReset) {
  Sha1Context ctx;
  Sha1Reset(ctx);
  Sha1Input(ctx, Bytes("abc"), 3);
  Digest digest;
  Sha1Result(ctx, digest.data());

  // Input after Result sets corrupted. Result then writes nothing, which the 0x5A fill below
  // checks, until Reset starts the context over.
  Sha1Input(ctx, Bytes("def"), 3);
  EXPECT_TRUE(ctx.corrupted);
  Digest before;
  before.fill(0x5A);
  Digest after = before;
  Sha1Result(ctx, after.data());
  EXPECT_EQ(after, before) << "a corrupted context wrote a digest";

  Sha1Reset(ctx);
  Sha1Input(ctx, Bytes("abc"), 3);
  Sha1Result(ctx, digest.data());
  EXPECT_EQ(Hex(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, NullArraysRaiseAssertionAndLeaveContextUsable) {
  struct Case {
    const char* name;
    std::function<void(Sha1Context&)> call;
    const char* message;
  };
  const Case cases[] = {
      {"input", [](Sha1Context& ctx) { Sha1Input(ctx, nullptr, 3); },
       "Empty array paased to sha1Input (vOvAReva1, line 123)"},
      {"input of length 0", [](Sha1Context& ctx) { Sha1Input(ctx, nullptr, 0); },
       "Empty array paased to sha1Input (vOvAReva1, line 123)"},
      {"result", [](Sha1Context& ctx) { Sha1Result(ctx, nullptr); },
       "Empty array passed to sha1Result (vOvAReva1, line 143)"},
  };
  // Each failing call must throw EAssertionFailed with the listed message and leave the context as
  // it was. Adding "c" after the earlier "ab" must still give SHA-1 of "abc".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sha1Context ctx;
    Sha1Reset(ctx);
    Sha1Input(ctx, Bytes("ab"), 2);
    try {
      c.call(ctx);
      ADD_FAILURE() << "no assertion failure";
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    Sha1Input(ctx, Bytes("c"), 1);
    Digest digest;
    Sha1Result(ctx, digest.data());
    EXPECT_EQ(Hex(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
  }
}

// ---------------------------------------------------------------- HashPassword

TEST(HashPassword, MatchesServerOldPassword) {
  // HashPassword gives two 32-bit words. 1345345333 and 305419889 are what the empty text yields,
  // and they are also expected for texts that are all spaces and tabs or start with a zero byte.
  struct Case {
    std::string text;
    std::uint32_t h0, h1;
  };
  // 40 repeats of "zQ~" give 120 characters.
  const std::string zQ = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "zQ~";
    return s;
  }();
  const Case cases[] = {
      {"", 1345345333u, 305419889u},
      {"mypass", 0x6f8c114bu, 0x58f2ce9eu},
      // Spaces and tabs do not count.
      {"my pass", 0x6f8c114bu, 0x58f2ce9eu},
      {"my\tpass", 0x6f8c114bu, 0x58f2ce9eu},
      {" \tm y\tp a s s\t ", 0x6f8c114bu, 0x58f2ce9eu},
      {" \t \t", 1345345333u, 305419889u},
      // The text ends at its first zero byte.
      {std::string("mypass\0xyz", 10), 0x6f8c114bu, 0x58f2ce9eu},
      {std::string("\0mypass", 7), 1345345333u, 305419889u},
      // Bytes above 127 count as unsigned.
      {"\xC3\xA9\xFF\xE0", 0x34abf3a9u, 0x10109d26u},
      // Long enough for every product and sum to wrap around.
      {zQ, 0x3c96ea0eu, 0x51c19350u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    const auto h = HashPassword(c.text);
    EXPECT_EQ(h[0], c.h0);
    EXPECT_EQ(h[1], c.h1);
  }
}

// ---------------------------------------------------------------- ScrambleOld

// Every character is (64..94) xor one common value 0..30.
bool HasOldScrambleShape(const std::string& s) {
  // Tries every common xor value from 0 to 30 and accepts the string if one value maps all its
  // characters into 64..94.
  for (int extra = 0; extra <= 30; ++extra) {
    bool all = true;
    for (char ch : s) {
      // The cast to unsigned char keeps bytes above 127 from going negative before the xor.
      const int v = static_cast<unsigned char>(ch) ^ extra;
      all = all && v >= 64 && v <= 94;
    }
    if (all) return true;
  }
  return false;
}

TEST(ScrambleOld, MatchesAnswersTheServerAccepted) {
  // Seeds from MariaDB greetings and the answers with which an account whose
  // pre-4.1 password is "mypass" logged in after the server's 0xFE request.
  const std::pair<const char*, const char*> cases[] = {
      {"E)8|-e9+", "EVZCQ]AM"},
      {"Sw~4'c@R", "BVVUF_LX"},
  };
  for (const auto& [seed, answer] : cases) {
    EXPECT_EQ(ScrambleOld("mypass", seed), answer) << "seed " << seed;
  }
}

TEST(ScrambleOld, EightPrintableCharactersSharingOneXor) {
  const std::pair<const char*, const char*> cases[] = {
      {"mypass", "abcdefgh"}, {"x", "\x01\x02\x03\x04\x05\x06\x07\x08"},
      {"\xFF\xFE", "########"}, {"long password with spaces", "Z}q|@R.;"},
  };
  for (const auto& [password, seed] : cases) {
    SCOPED_TRACE(std::string(password) + " / " + seed);
    const std::string s = ScrambleOld(password, seed);
    ASSERT_EQ(s.size(), 8u);
    // std::string guarantees the zero after the last character. The check stands with the size
    // check for an 8-character result.
    EXPECT_EQ(s.c_str()[8], '\0');
    EXPECT_TRUE(HasOldScrambleShape(s)) << s;
  }
}

TEST(ScrambleOld, EmptyPasswordOrSeedGivesNoScramble) {
  // An empty password or seed gives an empty result. A leading zero byte makes either of them
  // count as empty.
  const std::pair<std::string, std::string> cases[] = {
      {"", "abcdefgh"},
      {"mypass", ""},
      {"", ""},
      {std::string("\0mypass", 7), "abcdefgh"},
      {"mypass", std::string("\0abcdefg", 8)},
  };
  for (const auto& [password, seed] : cases) {
    EXPECT_EQ(ScrambleOld(password, seed), "");
  }
}

TEST(ScrambleOld, SeedCountsUpToEightCharactersOrItsZeroByte) {
  struct Case {
    std::string seed;
    std::string sameAs;   // the seed that counts
  };
  const Case cases[] = {
      {"abcdefghIJKLMNOPQRST", "abcdefgh"},
      {"abcdefgh\x01", "abcdefgh"},
      {std::string("abc\0defgh", 9), "abc"},
  };
  for (const auto& c : cases) {
    const std::string expected = ScrambleOld("mypass", c.sameAs);
    // The result is as long as the part of the seed that counts: "abc" gives 3 characters, and any
    // seed of 8 or more gives 8.
    ASSERT_EQ(expected.size(), c.sameAs.size());
    EXPECT_EQ(ScrambleOld("mypass", c.seed), expected);
  }
}

TEST(ScrambleOld, PasswordCountsUpToItsZeroByte) {
  EXPECT_EQ(ScrambleOld(std::string("mypass\0other", 12), "abcdefgh"), ScrambleOld("mypass", "abcdefgh"));
}

TEST(ScrambleOld, DependsOnEachOfTheFirstEightSeedCharacters) {
  const std::string seed = "abcdefgh";
  const std::string base = ScrambleOld("mypass", seed);
  for (std::size_t i = 0; i < seed.size(); ++i) {
    std::string changed = seed;
    // Raises one character by one, for example 'a' to 'b', and leaves the others as they were.
    ++changed[i];
    EXPECT_NE(ScrambleOld("mypass", changed), base) << "seed character " << i;
  }
}

// ---------------------------------------------------------------- Scramble41

struct Seed20 {
  // Wrapping the array in a struct lets a seed be copied by value, as DependsOnEverySeedByte does.
  std::uint8_t bytes[kScramble41Size];
};

// A seed with zero bytes inside: they count like any other byte.
Seed20 SampleSeed() {
  Seed20 s;
  // i * 37 + 11, kept to its low byte: i = 0, 1, 7 give 11, 48, 14. Bytes 5 and 13 are then set to
  // zero.
  for (std::size_t i = 0; i < kScramble41Size; ++i) s.bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  s.bytes[5] = 0;
  s.bytes[13] = 0;
  return s;
}

Digest Sha1Of(const std::uint8_t* bytes, std::size_t n) {
  return Sha1(std::string_view(reinterpret_cast<const char*>(bytes), n));
}

// Hashes the seed followed by stage2. This is the mask the server xors with the answer to recover
// stage1.
Digest SeedAndStage2Digest(const Seed20& seed, const Digest& stage2) {
  std::string joined(reinterpret_cast<const char*>(seed.bytes), kScramble41Size);
  joined.append(reinterpret_cast<const char*>(stage2.data()), stage2.size());
  return Sha1(joined);
}

TEST(Scramble41, ServerRecoversStage1AndAcceptsIt) {
  // The server stores only stage2 = SHA1(SHA1(password)) (PASSWORD() shows it
  // in hex) and checks SHA1(answer xor SHA1(seed + stage2)) == stage2.
  struct Case {
    std::string password;
    const char* stage2;   // null: take SHA1(SHA1(password))
  };
  const Case cases[] = {
      {"mypass", "6c8989366eaf75bb670ad8ea7a7fc1176a95cef4"},
      {"", nullptr},
      {"\xC3\xA9 p\tw", nullptr},
  };
  const Seed20 seed = SampleSeed();
  for (const auto& c : cases) {
    SCOPED_TRACE("password \"" + c.password + "\"");
    // stage1 is SHA1(password) and stage2 is SHA1(stage1). A known stage2 in the case is compared
    // with the computed one.
    const Digest stage1 = Sha1(c.password);
    const Digest stage2 = Sha1Of(stage1.data(), stage1.size());
    if (c.stage2 != nullptr) {
      ASSERT_EQ(Hex(stage2), c.stage2);
    }

    std::uint8_t answer[kScramble41Size];
    Scramble41(c.password, seed.bytes, answer);

    const Digest mask = SeedAndStage2Digest(seed, stage2);
    std::uint8_t recovered[kScramble41Size];
    // answer xor mask must give stage1 back exactly, and hashing it must reproduce the stored
    // stage2.
    XorBytes(answer, mask.data(), recovered, kScramble41Size);
    EXPECT_EQ(Hex(recovered, kScramble41Size), Hex(stage1));
    EXPECT_EQ(Hex(Sha1Of(recovered, kScramble41Size)), Hex(stage2));
  }
}

TEST(Scramble41, MatchesAnswersTheServerAccepted) {
  // A MariaDB greeting's seed and the answer with which an account whose
  // password is "mypass" logged in.
  struct Case {
    const char* seed;
    const char* answer;
  };
  const Case cases[] = {
      {"G1[[55IP7_X~3}@f_,XZ", "f53e473c96cd61fce74d06ef48be8c7b5fc55277"},
      {"vKP2GL,6g&%(9&RIW[Bu", "8212d30555e0bb2950b0b5bb8c8128b1354b00f8"},
  };
  for (const auto& c : cases) {
    std::uint8_t answer[kScramble41Size];
    // Each seed string has 20 characters. Bytes gives them to Scramble41 without a copy.
    Scramble41("mypass", Bytes(c.seed), answer);
    EXPECT_EQ(Hex(answer, kScramble41Size), c.answer) << "seed " << c.seed;
  }
}

TEST(Scramble41, PasswordCountsUpToItsZeroByte) {
  const Seed20 seed = SampleSeed();
  std::uint8_t cut[kScramble41Size], plain[kScramble41Size];
  // The zero byte ends the password, so "other" makes no difference to the answer.
  Scramble41(std::string("mypass\0other", 12), seed.bytes, cut);
  Scramble41("mypass", seed.bytes, plain);
  EXPECT_EQ(Hex(cut, kScramble41Size), Hex(plain, kScramble41Size));
}

TEST(Scramble41, DependsOnEverySeedByte) {
  const Seed20 seed = SampleSeed();
  std::uint8_t base[kScramble41Size];
  Scramble41("mypass", seed.bytes, base);
  for (std::size_t i = 0; i < kScramble41Size; ++i) {
    Seed20 changed = seed;
    // Flipping the low bit of each byte also covers the two zero bytes, so zero bytes must not end
    // the seed.
    changed.bytes[i] ^= 0x01;
    std::uint8_t answer[kScramble41Size];
    Scramble41("mypass", changed.bytes, answer);
    EXPECT_NE(Hex(answer, kScramble41Size), Hex(base, kScramble41Size)) << "seed byte " << i;
  }
}

TEST(XorBytes, OutputMayBeTheFirstInput) {
  std::uint8_t a[] = {0x00, 0xFF, 0x0F, 0xA5, 0x3C};
  const std::uint8_t b[] = {0xFF, 0xFF, 0xF0, 0x5A, 0x3C};
  // The output aliases a: 00^FF=ff, FF^FF=00, 0F^F0=ff, A5^5A=ff, 3C^3C=00. This only comes out
  // right if each byte is read before it is overwritten.
  XorBytes(a, b, a, sizeof a);
  EXPECT_EQ(Hex(a, sizeof a), "ff00ffff00");
}

}  // namespace
}  // namespace corvanta
