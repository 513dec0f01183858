// Case folding of 8-bit text: the one set of helpers every folder uses.
//
// Two families:
//   Ascii...  change only the letters a-z and A-Z. For text that is ASCII by
//             nature: SQL keywords, server variable and character-set names,
//             parameter keys, codeset names, hexadecimal digits.
//   Ansi...   the workstation's single-byte case mapping, the counterpart of
//             the workstation code page (platform/code_page.h): taken from the
//             environment's LC_CTYPE locale (LC_ALL, else LC_CTYPE, else LANG)
//             on the first call of any Ansi function or of AnsiCodePage(), and
//             kept for the life of the process. In "C" and in UTF-8 locales
//             only ASCII letters change (bytes of multi-byte characters are
//             left alone); in a Latin-1 or Windows-125x locale the accented
//             letters of that code page change too. For values and names the
//             user sees: workstation text.
//
// Nothing here reads or changes the process's global locale (setlocale), so no
// answer depends on what else ran before. Texts are compared byte by byte
// after folding; lengths must match for two texts to be the same. Every
// function may be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace corvanta {

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// A letter a-z or A-Z or a digit 0-9; any other byte (0x80 and above
// included) is not.
constexpr bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
std::string AsciiUpperCase(std::string_view text);
std::string AsciiLowerCase(std::string_view text);
// Equal ignoring ASCII case.
bool AsciiSameText(std::string_view a, std::string_view b);
// text begins with prefix, ignoring ASCII case.
bool AsciiStartsText(std::string_view text, std::string_view prefix);

char AnsiUpper(char c);
char AnsiLower(char c);
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);
// Equal ignoring the workstation's case.
bool AnsiSameText(std::string_view a, std::string_view b);

}  // namespace corvanta
