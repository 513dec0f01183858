// Fuzzes TranslateCharset between any two character-set numbers, into a
// separate buffer, in place and into an overlapping buffer.
//
// Input: byte 0 the target number, byte 1 the source number (any byte; only
// 1..43 modulo 128 have tables), the rest the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "protocol/charsets.h"
#include "tests/fuzz/fuzz_support.h"

using corvanta::CodePageTable;
using corvanta::TranslateCharset;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t target = data[0];
  const std::uint8_t sourceCharset = data[1];
  const std::size_t count = size - 2;
  // Buffers of exactly `count` bytes, so that the address sanitizer sees any
  // access past them.
  std::unique_ptr<char[]> source(new char[count]);
  std::unique_ptr<char[]> dest(new char[count]);
  if (count > 0) std::memcpy(source.get(), data + 2, count);
  TranslateCharset(source.get(), dest.get(), count, target, sourceCharset);
  FUZZ_CHECK(count == 0 || std::memcmp(source.get(), data + 2, count) == 0);

  const std::uint16_t* from = CodePageTable(sourceCharset);
  const std::uint16_t* to = CodePageTable(target);
  const auto* in = reinterpret_cast<const unsigned char*>(source.get());
  const auto* out = reinterpret_cast<const unsigned char*>(dest.get());
  bool translating = from != nullptr && to != nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    if (in[i] == 0) translating = false;  // the text ends at its first zero byte
    if (!translating || in[i] < 0x80) {
      FUZZ_CHECK(out[i] == in[i]);
      continue;
    }
    const std::uint16_t character = from[in[i]];
    if (character < 0x80) {
      FUZZ_CHECK(out[i] == character);
      continue;
    }
    // The first position from 0x80 up that holds the character, or the byte
    // unchanged when the target has none.
    unsigned first = 0x80;
    while (first <= 0xFF && to[first] != character) ++first;
    FUZZ_CHECK(out[i] == (first <= 0xFF ? first : in[i]));
  }

  // In place, and shifted by one byte within one buffer: the same bytes.
  std::unique_ptr<char[]> buffer(new char[count + 1]);
  if (count > 0) std::memcpy(buffer.get(), data + 2, count);
  TranslateCharset(buffer.get(), buffer.get(), count, target, sourceCharset);
  FUZZ_CHECK(count == 0 || std::memcmp(buffer.get(), dest.get(), count) == 0);
  if (count > 0) std::memcpy(buffer.get(), data + 2, count);
  TranslateCharset(buffer.get(), buffer.get() + 1, count, target, sourceCharset);
  FUZZ_CHECK(count == 0 || std::memcmp(buffer.get() + 1, dest.get(), count) == 0);
  if (count > 0) std::memcpy(buffer.get() + 1, data + 2, count);
  TranslateCharset(buffer.get() + 1, buffer.get(), count, target, sourceCharset);
  FUZZ_CHECK(count == 0 || std::memcmp(buffer.get(), dest.get(), count) == 0);
  return 0;
}
