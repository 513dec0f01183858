/*
 * Maps server character-set names and Windows code pages to the built-in table numbers, and
 * re-encodes single-byte text between two tables by way of Unicode. TranslateCharset looks up both
 * tables through CodePageTable and copies the text. Then, for each high byte, it takes the byte's
 * Unicode value from the source table and looks for the first byte in the target table with that
 * value.
 */
#include "protocol/charsets.h"

#include <cstring>

#include "platform/code_page.h"
#include "platform/text_case.h"
#include "protocol/code_page_tables.h"

namespace corvanta {

namespace {

// One row of the name lookup: a case-insensitive prefix and the table number it selects.
struct NamePrefix {
  std::string_view prefix;
  std::uint8_t charset;
};

// Order matters: the first prefix the upper-cased name starts with wins.
constexpr NamePrefix kNamePrefixes[] = {
    {"LATIN1", 1},   {"CZECH", 1},    {"GERMAN1", 1},
    {"LATIN2", 6},   {"HUNGARIAN", 6}, {"CROAT", 6},
    {"ESTONIA", 8},
    {"LATIN5", 9},
    {"GREEK", 11},
    {"HEBREW", 12},
    {"DANISH", 2},   {"SWE7", 2},
    {"WIN1250", 14},
    {"CP1251", 15},  {"WIN1251", 15}, {"WIN1251UKR", 15},
    {"CP1257", 21},
    {"KOI8-RU", 43}, {"KOI8-UKR", 43}, {"KOI8_RU", 43},
};

// The lowest index in 0x80..0xFF whose entry is `codePoint`, or 0x100. The
// scan always covers all 128 entries without an early exit, which lets the
// compiler turn it into a vectorised minimum.
unsigned FirstHighPositionOf(const std::uint16_t* table, std::uint16_t codePoint) {
  std::uint16_t position = 0x100;
  for (std::uint16_t t = 0x80; t <= 0xFF; ++t) {
    // A non-matching entry offers 0x100, so the running minimum drops only on a match.
    const std::uint16_t candidate = table[t] == codePoint ? t : std::uint16_t{0x100};
    position = candidate < position ? candidate : position;
  }
  return position;
}

}  // namespace

std::uint8_t CharsetFromName(std::string_view name) {
  for (const NamePrefix& entry : kNamePrefixes) {
    // ASCII-only folding, so the workstation locale never changes which prefix matches. Example:
    // "latin2_general_ci" fails the three rows for 1 and matches "LATIN2", giving 6.
    if (AsciiStartsText(name, entry.prefix)) {
      return entry.charset;
    }
  }
  return 0;
}

std::uint8_t CharsetFromCodePage(int codePage) {
  if (codePage >= 1250 && codePage <= 1258) {
    // Example: 1252 gives 14 + 2 = 16.
    return static_cast<std::uint8_t>(14 + (codePage - 1250));
  }
  return 0;
}

std::uint8_t CharsetFromAnsiCodePage() { return CharsetFromCodePage(AnsiCodePage()); }

const std::uint16_t* CodePageTable(int n) {
  // Example: 129 % 128 = 1 selects the first table, while 128 and any negative n leave a number
  // below 1 and give nullptr.
  const int number = n % 128;
  if (number < 1 || number > kCodePageTableCount) {
    return nullptr;
  }
  return kCodePageTables[number - 1];
}

void TranslateCharset(const char* source, char* dest, std::size_t count,
                      std::uint8_t target, std::uint8_t sourceCharset) {
  const std::uint16_t* from = CodePageTable(sourceCharset);
  const std::uint16_t* to = CodePageTable(target);
  if (count > 0 && source != dest) {
    std::memmove(dest, source, count);
  }
  if (from == nullptr || to == nullptr) {
    return;
  }
  auto* bytes = reinterpret_cast<unsigned char*>(dest);
  for (std::size_t i = 0; i < count && bytes[i] != 0; ++i) {
    const unsigned char b = bytes[i];
    if (b < 0x80) {
      continue;
    }
    const std::uint16_t u = from[b];
    // A high source byte whose character is ASCII becomes that ASCII byte directly, without a
    // search.
    if (u < 0x80) {
      bytes[i] = static_cast<unsigned char>(u);
      continue;
    }
    const unsigned position = FirstHighPositionOf(to, u);
    if (position <= 0xFF) {
      bytes[i] = static_cast<unsigned char>(position);
    }
  }
}

}  // namespace corvanta
