// Character-set numbers and single-byte re-encoding between code pages.
//
// A character-set number is a byte: 1..43 names one of the built-in code-page
// tables (numbering below), 0 means "no table", which turns every translation
// into a plain copy. Nothing here allocates, fails or keeps state; all
// functions may be called from any thread.
//
//    1 ISO 8859-1     12 ISO 8859-8     23 IBM 424 (EBCDIC)  34 IBM 861
//    2 ISO 8859-10    13 ISO 8859-9     24 IBM 437           35 IBM 862
//    3 ISO 8859-13    14 Windows-1250   25 IBM 500 (EBCDIC)  36 IBM 863
//    4 ISO 8859-14    15 Windows-1251   26 IBM 737           37 IBM 864
//    5 ISO 8859-15    16 Windows-1252   27 IBM 775           38 IBM 865
//    6 ISO 8859-2     17 Windows-1253   28 IBM 850           39 IBM 866
//    7 ISO 8859-3     18 Windows-1254   29 IBM 852           40 IBM 869
//    8 ISO 8859-4     19 Windows-1255   30 IBM 855           41 Windows-874
//    9 ISO 8859-5     20 Windows-1256   31 IBM 856           42 IBM 875 (EBCDIC)
//   10 ISO 8859-6     21 Windows-1257   32 IBM 857           43 KOI8-R
//   11 ISO 8859-7     22 Windows-1258   33 IBM 860
//
// Table 11 is ISO 8859-7 as first published: 0xA4, 0xA5 and 0xAA are undefined.

#ifndef CORVANTA_PROTOCOL_CHARSETS_H_
#define CORVANTA_PROTOCOL_CHARSETS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvanta {

// The number for a server character-set name (the value of the server
// variable "character_set"). Matching is by case-insensitive prefix in a fixed
// order, so "latin1_german1_ci" gives 1 and "win1251ukr" gives 15. Unknown
// and empty names give 0.
std::uint8_t CharsetFromName(std::string_view name);

// The number for a Windows ANSI code page: 1250..1258 give 14..22, every
// other code page (0 included) gives 0.
std::uint8_t CharsetFromCodePage(int codePage);

// The number for the workstation's ANSI code page (platform AnsiCodePage()).
std::uint8_t CharsetFromAnsiCodePage();

// The 256-entry byte-to-Unicode table of character set n, or nullptr when n
// (taken modulo 128) is outside 1..43. The table lives for the whole process.
const std::uint16_t* CodePageTable(int n);

// Copies `count` bytes from `source` to `dest` (they may be the same or
// overlapping buffers), then re-encodes the text in `dest` in place
// from `sourceCharset` to `target`. Re-encoding stops at the first zero byte
// or after `count` bytes; bytes past a zero byte are copied untouched. Bytes
// below 0x80 never change; a byte whose character the target lacks stays as
// it is. When either number has no table the copy is the whole result.
void TranslateCharset(const char* source, char* dest, std::size_t count,
                      std::uint8_t target, std::uint8_t sourceCharset);

}  // namespace corvanta

#endif  // CORVANTA_PROTOCOL_CHARSETS_H_
