/*
 * Parses integers by hand with std::from_chars and writes them with std::to_chars, so no locale is
 * consulted. The sign and the hex prefix are stripped first, and the 32-bit range is checked on
 * the unsigned magnitude.
 */
#include "framework/convert.h"

#include <charconv>

#include "framework/exceptions.h"
#include "framework/format.h"

namespace corvanta {

std::int32_t StrToInt(std::string_view text) {
  auto fail = [&]() -> std::int32_t {
    throw EConvertError(Format("'%s' is not a valid integer value", {text}));
  };
  std::string_view s = text;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // A bare sign or prefix fails here, such as "-" or "$". So does a second sign, such as "--5" or
  // "$-5".
  if (s.empty() || s.front() == '-' || s.front() == '+') return fail();
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  // Trailing characters fail, trailing blanks included. So does a magnitude above 64 bits, which
  // from_chars reports as an error.
  if (error != std::errc() || end != s.data() + s.size()) return fail();
  // The magnitude is checked before the sign is applied: negating anything
  // past 2^63 would overflow.
  if (value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return fail();
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value));
}

std::string IntToStr(std::int64_t value) {
  // 24 bytes hold the longest int64 text, "-9223372036854775808" (20 characters).
  char buffer[24];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)error;
  return std::string(buffer, end);
}

}  // namespace corvanta
