/*
 * Provides the text helpers: a wildcard matcher with an optional case-blind compare through a
 * compile-time upper-case table, a prefix test, a first-letter set test, and backslash escaping of
 * literal text. MatchPattern splits the pattern at its many-wildcards and walks the text one piece
 * at a time. EscapeString reserves a buffer and hands the work to AppendEscaped. AppendEscaped and
 * NeedsEscape both screen eight bytes at a time with MayNeedEscape before looking at single bytes.
 * Calls share no state; the table is a constant.
 */
#include "types/sql_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/text_case.h"

namespace corvanta {

namespace {

// Upper-case forms of code page Windows-1251.
constexpr std::array<std::uint8_t, 256> MakeUpper() {
  // Starts as the identity map, so a byte with no upper-case form maps to itself.
  std::array<std::uint8_t, 256> upper{};
  for (int c = 0; c < 256; ++c) upper[c] = static_cast<std::uint8_t>(c);
  for (int c = 'a'; c <= 'z'; ++c) upper[c] = static_cast<std::uint8_t>(c - 32);
  // Bytes 224 to 255 map to 192 to 223, the same distance of 32 that the ASCII letters use.
  for (int c = 224; c <= 255; ++c) upper[c] = static_cast<std::uint8_t>(c - 32);
  constexpr int kPairs[][2] = {{131, 129}, {144, 128}, {154, 138}, {156, 140}, {157, 141},
                               {158, 142}, {159, 143}, {162, 161}, {179, 178}, {180, 165},
                               {184, 168}, {186, 170}, {188, 163}, {190, 189}, {191, 175}};
  // Each pair sets one entry to the listed value, overriding whatever was written above.
  for (const auto& pair : kPairs) upper[pair[0]] = static_cast<std::uint8_t>(pair[1]);
  return upper;
}
// Built at compile time, so lookups need no setup at run time.
constexpr std::array<std::uint8_t, 256> kUpper = MakeUpper();

// The cast keeps bytes above 127 as indexes 128 to 255 where char is signed.
std::uint8_t Upper(char c) { return kUpper[static_cast<unsigned char>(c)]; }

}  // namespace

bool FirstCharInSet(const TCharSet& set, std::string_view text) {
  // The empty test comes first because front() of an empty view is undefined.
  return !text.empty() && set.test(static_cast<unsigned char>(AsciiLower(text.front())));
}

bool StartsWithText(std::string_view a, std::string_view b) {
  // Two empty texts fall through and compare equal at length 0.
  if (a.empty() != b.empty()) return false;
  // Only the first min(size) characters of each are compared, so either text may be the prefix:
  // "PRIMARY" and "pri" give length 3 and match.
  const std::size_t length = std::min(a.size(), b.size());
  return AsciiSameText(a.substr(0, length), b.substr(0, length));
}

bool MatchPattern(std::string_view text, std::string_view pattern, bool caseSensitive, char many, char one) {
  // The caller keeps at + piece.size() within in. A one-wildcard in the piece matches any
  // character.
  auto matchesAt = [&](std::string_view in, std::size_t at, std::string_view piece) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      const char t = in[at + i];
      const char p = piece[i];
      // Without caseSensitive, both characters go through the upper-case table, so characters that
      // differ only in case still match.
      if (p != one && t != p && (caseSensitive || Upper(t) != Upper(p))) return false;
    }
    return true;
  };

  std::size_t wildcard = pattern.find(many);
  // With no many-wildcard the lengths must be equal, because one stands for exactly one character.
  if (wildcard == std::string_view::npos) {
    return !pattern.empty() && text.size() == pattern.size() && matchesAt(text, 0, pattern);
  }
  // The text before the first many-wildcard must match at the very start; it is empty when the
  // pattern begins with many.
  const std::string_view first = pattern.substr(0, wildcard);
  if (text.size() < first.size() || !matchesAt(text, 0, first)) return false;
  std::string_view rest = text.substr(first.size());
  // Each turn skips a run of many-wildcards and takes the piece up to the next one. For "a%c%" on
  // "abcd", "a" matches and rest is "bcd"; "c" is found at 1 and rest becomes "d"; the last piece
  // is empty and matches.
  for (;;) {
    while (wildcard < pattern.size() && pattern[wildcard] == many) ++wildcard;
    const std::size_t next = pattern.find(many, wildcard);
    const std::string_view piece = pattern.substr(wildcard, next == std::string_view::npos ? pattern.npos : next - wildcard);
    if (next == std::string_view::npos) {  // the last piece ends the text
      // The last piece is pinned to the end of the text, so a trailing many-wildcard (an empty
      // piece) accepts any rest.
      return rest.size() >= piece.size() && matchesAt(rest, rest.size() - piece.size(), piece);
    }
    std::size_t at = 0;
    while (at + piece.size() <= rest.size() && !matchesAt(rest, at, piece)) ++at;
    // The piece occurs nowhere in the rest, so the text does not match.
    if (at + piece.size() > rest.size()) return false;
    // The earliest place is taken, and what follows it is left for the later pieces.
    rest.remove_prefix(at + piece.size());
    wildcard = next;
  }
}

std::string EscapeString(std::string_view text) {
  std::string escaped;
  // Reserves room for one escape per eight bytes; more escapes make the string grow as usual.
  escaped.reserve(text.size() + text.size() / 8 + 1);
  AppendEscaped(escaped, text);
  return escaped;
}

namespace {

// Whether any of the 8 bytes in word is below 0x20 or is '"', '\'' or '\\':
// the bytes that may need an escape. May also answer true for other control
// characters; never false for a byte that needs one.
inline bool MayNeedEscape(std::uint64_t word) {
  // Multiplying ones by a byte value repeats that value in all eight bytes; highs holds the top
  // bit of each byte.
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  // A well-known bit trick: nonzero only when some byte of v is zero.
  auto hasZeroByte = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
  // The same trick with 0x20 in place of 1 flags bytes below 0x20. The XORs below turn each byte
  // equal to a quote or backslash into a zero byte.
  const bool control = ((word - ones * 0x20) & ~word & highs) != 0;
  return control || hasZeroByte(word ^ (ones * '"')) || hasZeroByte(word ^ (ones * '\'')) ||
         hasZeroByte(word ^ (ones * '\\'));
}

}  // namespace

bool NeedsEscape(std::string_view text) {
  auto exact = [](std::string_view part) {
    for (const char c : part) {
      switch (c) {
        case '\0': case '\t': case '\n': case '\r': case '"': case '\'': case '\\': return true;
        default: break;
      }
    }
    return false;
  };
  const std::size_t n = text.size();
  // Texts shorter than one word are checked byte by byte.
  if (n < 8) return exact(text);
  // Whole words, the last one overlapping the one before; a word that might
  // hold such a byte is looked at byte by byte.
  for (std::size_t i = 0;; i += 8) {
    // The last step reads the final eight bytes and overlaps earlier ones: with n = 10 the words
    // start at 0 and 2.
    const std::size_t at = std::min(i, n - 8);
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    // A flagged word is confirmed byte by byte, because the screen may also flag other control
    // characters.
    if (MayNeedEscape(word) && exact(text.substr(at, 8))) return true;
    // Stops after the word that ends at the end of the text.
    if (at == n - 8) return false;
  }
}

void AppendEscaped(std::string& escaped, std::string_view text) {
  // Runs of bytes that need no escape are appended at once; eight bytes at a
  // time are checked for a byte that might.
  std::size_t run = 0;
  // run marks the first byte not yet appended; i is the byte being looked at.
  std::size_t i = 0;
  while (i < text.size()) {
    // The word screen runs only while eight bytes remain; the tail is looked at byte by byte.
    if (text.size() - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      // Clean words are not copied here; they go out later as part of the whole run.
      if (!MayNeedEscape(word)) {
        i += 8;
        continue;
      }
    }
    char written;
    switch (text[i]) {
      case '\0': written = '0'; break;
      case '\t': written = 't'; break;
      case '\n': written = 'n'; break;
      case '\r': written = 'r'; break;
      case '"':
      case '\'':
      case '\\':
        written = text[i];
        break;
      // Other bytes stay in the run, including control characters the screen flagged.
      default:
        ++i;
        continue;
    }
    // Flushes the run before the escape: "a'b" appends "a", then a backslash and the quote, and
    // later "b".
    escaped.append(text.data() + run, i - run);
    escaped.push_back('\\');
    escaped.push_back(written);
    // The escaped byte has been replaced, so the run restarts after it.
    run = ++i;
  }
  // The trailing run; this is the whole text when nothing needed an escape.
  escaped.append(text.data() + run, text.size() - run);
}

}  // namespace corvanta
