// UTF-16 text in the workstation's 8-bit code page: the one way in for text
// that arrives as UTF-16 (the batch executor's ExecuteText). The engine's
// translations between workstation and server text (access/engine.h) take
// it from there.
#pragma once

#include <cstdint>
#include <string>

namespace corvanta {

// text in character set `charset` (the numbers of protocol/charsets.h).
// With a table: ASCII as it is, every other character as the table's byte
// for it, "?" for a character the table lacks (U+FFFD included, though the
// table marks its undefined bytes with it). Without a table (0): UTF-8, a
// lone surrogate becoming U+FFFD. Surrogate pairs are one character.
std::string ToCodePageText(const std::u16string& text, std::uint8_t charset);

// text in the workstation's code page (CharsetFromAnsiCodePage).
std::string ToWorkstationText(const std::u16string& text);

}  // namespace corvanta
