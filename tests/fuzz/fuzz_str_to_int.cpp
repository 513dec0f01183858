// Fuzzes StrToInt: every text either converts to the value its digits say or
// raises EConvertError with the text in its message, and nothing overflows
// on the way.
//
// Input: the text, as bytes (zero bytes included).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/convert.h"
#include "framework/exceptions.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// The accepted forms, read digit by digit: blanks, a sign, then decimal
// digits or hexadecimal ones after "$" or "0x"; the value must fit 32 bits.
std::optional<std::int32_t> Expected(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  const std::int64_t limit = negative ? 0x80000000LL : 0x7FFFFFFFLL;
  std::int64_t magnitude = 0;
  for (const char c : s) {
    const int digit = DigitValue(c);
    if (digit >= base) return std::nullopt;
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = Expected(text);
  try {
    const std::int32_t value = corvanta::StrToInt(text);
    FUZZ_CHECK(expected.has_value() && *expected == value);
  } catch (const corvanta::EConvertError& error) {
    FUZZ_CHECK(!expected.has_value());
    FUZZ_CHECK(error.Message() == "'" + std::string(text) + "' is not a valid integer value");
  }
  return 0;
}
