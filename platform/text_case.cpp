/*
 * Changes and compares letter case byte by byte, either with the ASCII fold functions or through
 * the upper and lower tables of the workstation locale, indexed by byte value. Folded builds the
 * converted copy, and SameFolded does the case-blind comparison for both kinds.
 */
#include "platform/text_case.h"

#include "platform/workstation_locale.h"

namespace corvanta {

namespace {

// Copies the text and replaces each byte, so the result always has the input's length.
template <typename Fold>
std::string Folded(std::string_view text, Fold fold) {
  std::string result(text);
  for (char& c : result) c = fold(c);
  return result;
}

template <typename Fold>
bool SameFolded(std::string_view a, std::string_view b, Fold fold) {
  // Folding maps one byte to one byte, so texts of different lengths can never match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

}  // namespace

std::string AsciiUpperCase(std::string_view text) { return Folded(text, AsciiUpper); }
std::string AsciiLowerCase(std::string_view text) { return Folded(text, AsciiLower); }
bool AsciiSameText(std::string_view a, std::string_view b) { return SameFolded(a, b, AsciiUpper); }

// The length check comes first, so a prefix longer than the text answers false; an empty prefix
// answers true.
bool AsciiStartsText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && AsciiSameText(text.substr(0, prefix.size()), prefix);
}

char AnsiUpper(char c) {
  // The unsigned char cast makes a byte such as -23 index entry 233 instead of a negative slot.
  return static_cast<char>(platform::TheWorkstationLocale().upper[static_cast<unsigned char>(c)]);
}

char AnsiLower(char c) {
  return static_cast<char>(platform::TheWorkstationLocale().lower[static_cast<unsigned char>(c)]);
}

std::string AnsiUpperCase(std::string_view text) {
  // The table is looked up once per string, not once per byte.
  const unsigned char* upper = platform::TheWorkstationLocale().upper;
  return Folded(text, [upper](char c) { return static_cast<char>(upper[static_cast<unsigned char>(c)]); });
}

std::string AnsiLowerCase(std::string_view text) {
  const unsigned char* lower = platform::TheWorkstationLocale().lower;
  return Folded(text, [lower](char c) { return static_cast<char>(lower[static_cast<unsigned char>(c)]); });
}

bool AnsiSameText(std::string_view a, std::string_view b) {
  const unsigned char* upper = platform::TheWorkstationLocale().upper;
  // Both sides are folded to upper case and compared as table values.
  return SameFolded(a, b, [upper](char c) { return upper[static_cast<unsigned char>(c)]; });
}

}  // namespace corvanta
