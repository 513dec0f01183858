/*
 * Expands a printf-like format string against a list of typed arguments, raising EConvertError
 * through Invalid on any malformed directive or argument mismatch. Format walks the string once,
 * copying literal characters and parsing each directive's flag, width, precision and type letter,
 * then takes the next argument in order. Digits renders an unsigned magnitude in base 10 or 16.
 * Format adds the sign and zero padding itself, and pads to the width with spaces as the last
 * step.
 */
#include "framework/format.h"

#include <charconv>
#include <vector>

#include "framework/exceptions.h"
#include "platform/text_case.h"

namespace corvanta {

namespace {

[[noreturn]] void Invalid(std::string_view format) {
  throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

std::string Digits(std::uint64_t v, int base, bool upper) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  const std::string_view digits(buf, static_cast<std::size_t>(r.ptr - buf));
  return upper ? AsciiUpperCase(digits) : std::string(digits);
}

}  // namespace

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  std::vector<const FormatArg*> list;
  // Pointers into the initializer list stay valid for the whole call, because the list outlives
  // it.
  for (const FormatArg& a : args) list.push_back(&a);
  std::size_t next = 0;
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // A lone '%' at the end of the format raises.
    if (++i >= format.size()) Invalid(format);
    if (format[i] == '%') {
      out += '%';
      continue;
    }
    bool left = false;
    if (format[i] == '-') {
      left = true;
      if (++i >= format.size()) Invalid(format);
    }
    std::size_t width = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') width = width * 10 + (format[i++] - '0');
    bool hasPrecision = false;
    std::size_t precision = 0;
    if (i < format.size() && format[i] == '.') {
      hasPrecision = true;
      ++i;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') precision = precision * 10 + (format[i++] - '0');
    }
    // A directive without its type letter, or with no argument left to consume, raises; arguments
    // left over after the last directive are ignored.
    if (i >= format.size() || next >= list.size()) Invalid(format);
    const auto& value = list[next++]->Value();
    std::string text;
    switch (format[i]) {
      case 's':
        if (!std::holds_alternative<std::string>(value)) Invalid(format);
        text = std::get<std::string>(value);
        if (hasPrecision && text.size() > precision) text.resize(precision);
        break;
      case 'd':
      case 'u':
      case 'x':
      case 'X': {
        std::uint64_t magnitude;
        bool negative = false;
        if (std::holds_alternative<std::int64_t>(value)) {
          std::int64_t v = std::get<std::int64_t>(value);
          negative = v < 0 && format[i] == 'd';
          magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
          // A negative signed value under u, x or X prints as its low 32 bits: -1 with %x gives
          // ffffffff.
          if (v < 0 && format[i] != 'd') magnitude = static_cast<std::uint32_t>(v);
        } else if (std::holds_alternative<std::uint64_t>(value)) {
          magnitude = std::get<std::uint64_t>(value);
        } else {
          Invalid(format);
        }
        int base = (format[i] == 'x' || format[i] == 'X') ? 16 : 10;
        std::string digits = Digits(magnitude, base, format[i] == 'X');
        // Precision zero-pads the digits before the sign is added: %.3d with -5 gives -005.
        if (hasPrecision && digits.size() < precision) digits.insert(0, precision - digits.size(), '0');
        text = (negative ? "-" : "") + digits;
        break;
      }
      default:
        Invalid(format);
    }
    // Width is applied after precision and pads with spaces: %-4s with "ab" gives "ab  ", and %4x
    // with 255 gives "  ff".
    if (text.size() < width) {
      if (left)
        text.append(width - text.size(), ' ');
      else
        text.insert(0, width - text.size(), ' ');
    }
    out += text;
  }
  return out;
}

}  // namespace corvanta
