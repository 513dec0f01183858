/*
 * Converts UTF-16 text to bytes of a given character set, one code point at a time. Surrogate
 * pairs are joined into one code point, lone halves become U+FFFD, and each code point is then
 * written either as UTF-8 when CodePageTable gives no table, or as the table's byte found by a
 * reverse search.
 */
#include "access/workstation_text.h"

#include "protocol/charsets.h"

namespace corvanta {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Two bytes carry 11 bits; U+00E9 gives 0xC3 0xA9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c < 0xE000; }

// The byte of table for c; '?' when the table has none.
char ByteFor(const std::uint16_t* table, char32_t c) {
  if (c < 0x80) return static_cast<char>(c);
  if (c == kReplacement) return '?';
  // A linear search over the 128 high entries for each non-ASCII character; when two bytes map to
  // the same code point, the lower byte wins.
  for (int b = 0x80; b <= 0xFF; ++b)
    if (table[b] == c) return static_cast<char>(b);
  return '?';
}

}  // namespace

std::string ToCodePageText(const std::u16string& text, std::uint8_t charset) {
  const std::uint16_t* table = CodePageTable(charset);
  std::string out;
  // One byte per UTF-16 unit fits the table path exactly; UTF-8 output may grow past it.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the index skips the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      c = kReplacement;
    }
    if (table == nullptr)
      AppendUtf8(out, c);
    else
      out += ByteFor(table, c);
  }
  return out;
}

std::string ToWorkstationText(const std::u16string& text) { return ToCodePageText(text, CharsetFromAnsiCodePage()); }

}  // namespace corvanta
