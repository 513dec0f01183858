// Conversions between numbers and text that never depend on the locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvanta {

// The runtime's integer conversion: optional blanks, an optional sign, then
// decimal digits, or hexadecimal after "$" or "0x"; the value must fit 32
// bits. Anything else raises EConvertError "'<text>' is not a valid integer
// value".
std::int32_t StrToInt(std::string_view text);

std::string IntToStr(std::int64_t value);

}  // namespace corvanta
