// Decoding of the protocol's length-coded numbers over a byte range with an
// explicit end. Every reader advances `p` only on success and answers false
// when the value would run past `end`; callers treat that as a broken packet.
//
// Length-coded number, first byte b:
//   b <= 250   the value is b                          (1 byte)
//   b == 251   NULL                                    (1 byte)
//   b == 252   value in the next 2 bytes, little-endian (3 bytes)
//   b == 253   value in the next 3 bytes               (4 bytes)
//   b == 254   value in the next 8 bytes               (9 bytes)
// A length-coded string is such a number followed by that many bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvanta::wire {

inline constexpr std::uint8_t kNullLength = 251;

inline std::uint32_t Get16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
inline std::uint32_t Get24(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16); }
inline std::uint32_t Get32(const std::uint8_t* p) { return Get24(p) | (static_cast<std::uint32_t>(p[3]) << 24); }

// The 64-bit reader: a NULL reads as -1 (all bits set) with `isNull` set.
inline bool ReadLength64(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& value, bool& isNull) {
  if (p >= end) return false;
  const std::uint8_t b = *p;
  isNull = false;
  std::size_t size;
  if (b <= 250) {
    value = b;
    size = 1;
  } else if (b == kNullLength) {
    value = ~std::uint64_t{0};
    isNull = true;
    size = 1;
  } else if (b == 252) {
    size = 3;
  } else if (b == 253) {
    size = 4;
  } else if (b == 254) {
    size = 9;
  } else {
    return false;
  }
  if (static_cast<std::size_t>(end - p) < size) return false;
  if (size == 3) value = Get16(p + 1);
  if (size == 4) value = Get24(p + 1);
  if (size == 9) value = Get32(p + 1) | (static_cast<std::uint64_t>(Get32(p + 5)) << 32);
  p += size;
  return true;
}

// The 32-bit reader: -1 for NULL; of a 9-byte number only the low 4 bytes
// count.
inline bool ReadLength32(const std::uint8_t*& p, const std::uint8_t* end, std::int64_t& value) {
  std::uint64_t v;
  bool isNull;
  if (!ReadLength64(p, end, v, isNull)) return false;
  value = isNull ? -1 : static_cast<std::int64_t>(v & 0xFFFFFFFFu);
  return true;
}

// A length-coded string: data and length, or data == nullptr for NULL.
inline bool ReadLengthString(const std::uint8_t*& p, const std::uint8_t* end, const std::uint8_t*& data,
                             std::size_t& length) {
  const std::uint8_t* at = p;
  std::int64_t n;
  if (!ReadLength32(at, end, n)) return false;
  if (n < 0) {
    data = nullptr;
    length = 0;
  } else {
    if (static_cast<std::uint64_t>(end - at) < static_cast<std::uint64_t>(n)) return false;
    data = at;
    length = static_cast<std::size_t>(n);
    at += n;
  }
  p = at;
  return true;
}

}  // namespace corvanta::wire
