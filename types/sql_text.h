// Small text services of the data sets: the first-letter test of boolean
// ENUM values, the prefix comparison of index names, the wildcard matcher
// behind LIKE in filters, and the escaping of text literals. Single-byte
// text in views with an explicit end; stateless and re-entrant.
#pragma once

#include <bitset>
#include <string>
#include <string_view>

namespace corvanta {

// A set of byte values.
using TCharSet = std::bitset<256>;

// The first character of text, lowered (ASCII), is in set; false for an
// empty text.
bool FirstCharInSet(const TCharSet& set, std::string_view text);

// False when exactly one of a and b is empty; otherwise whether the shorter
// is a prefix of the other, ignoring ASCII case (two empty texts are equal).
bool StartsWithText(std::string_view a, std::string_view b);

// Wildcard match of the whole text: many stands for any run of characters
// (none included; a run of them counts as one), one for exactly one. Without
// caseSensitive, characters also match when their upper-case forms in code
// page Windows-1251 are equal (a fixed table, whatever the locale). An empty
// pattern matches nothing; a pattern without many matches only a text of its
// own length. Pieces between many-wildcards match at their earliest place.
bool MatchPattern(std::string_view text, std::string_view pattern, bool caseSensitive, char many, char one);

// The text with a backslash before each NUL, tab, line feed, carriage
// return, double quote, single quote and backslash, the first four then
// written as 0, t, n and r. Every other byte (byte 26 included) is copied.
std::string EscapeString(std::string_view text);
// The same, appended to escaped (whose capacity is reused).
void AppendEscaped(std::string& escaped, std::string_view text);
// Whether EscapeString would change text.
bool NeedsEscape(std::string_view text);

}  // namespace corvanta
