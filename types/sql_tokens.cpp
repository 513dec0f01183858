#include "types/sql_tokens.h"

#include <array>

#include "platform/text_case.h"
#include "types/server_version.h"

namespace corvanta {

namespace {

// How the tokenizer treats each byte. Inside a word, digits and operator
// characters are ordinary: every class below kBlank continues a word.
enum CharClass : std::uint8_t { kOrdinary, kDigit, kOperator, kBlank, kQuote, kSlash, kDot };

constexpr std::array<std::uint8_t, 256> MakeClasses() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = '0'; c <= '9'; ++c) classes[c] = kDigit;
  for (const char c : {'<', '=', '>'}) classes[static_cast<unsigned char>(c)] = kOperator;
  for (const char c : {' ', '\t', '\n', '\r', '(', ')', ','}) classes[static_cast<unsigned char>(c)] = kBlank;
  for (const char c : {'"', '\'', '`'}) classes[static_cast<unsigned char>(c)] = kQuote;
  classes['/'] = kSlash;
  classes['.'] = kDot;
  return classes;
}
constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

CharClass ClassOf(char c) { return static_cast<CharClass>(kClasses[static_cast<unsigned char>(c)]); }

// What the scanner found, before any keyword is looked at.
enum class Raw { End, Word, DottedWord, Quoted, Comment, Number, Operator };

struct Scanned {
  Raw kind = Raw::End;
  std::size_t start = 0;  // the token's characters: [start, end)
  std::size_t end = 0;
  std::size_t openQuote = 0;  // Quoted: where the quoted part begins
  bool afterDot = false;      // a "." came directly before the token
};

// Finds the next token from position and leaves position after it. Words
// and quoted tokens are not classified here, so looking ahead costs only
// the characters read.
Scanned Scan(std::string_view text, std::size_t& position) {
  const std::size_t size = text.size();
  std::size_t pos = position;
  Scanned found;
  bool pending = false;
  auto finish = [&](Raw kind, std::size_t end) {
    found.kind = kind;
    found.end = end;
    position = end;
    return found;
  };
  while (pos < size) {
    const char c = text[pos];
    switch (ClassOf(c)) {
      case kBlank:
        if (pending) return finish(Raw::Word, pos);
        while (pos < size && ClassOf(text[pos]) == kBlank) ++pos;
        continue;
      case kQuote: {
        if (!pending) found.start = pos;
        const std::size_t close = text.find(c, pos + 1);
        if (close == std::string_view::npos) {  // no partner: an ordinary character
          pending = true;
          ++pos;
          continue;
        }
        found.openQuote = pos;
        return finish(Raw::Quoted, close + 1);
      }
      case kSlash:
        if (pos + 1 < size && (text[pos + 1] == '*' || text[pos + 1] == '/')) {
          if (pending) return finish(Raw::Word, pos);  // the comment is the next token
          found.start = pos;
          std::size_t end;
          if (text[pos + 1] == '*') {
            const std::size_t close = text.find("*/", pos + 2);
            end = close == std::string_view::npos ? size : close + 2;
          } else {
            end = text.find_first_of("\n\r", pos + 2);
            if (end == std::string_view::npos) end = size;
          }
          return finish(Raw::Comment, end);
        }
        break;  // an ordinary character
      case kDot:
        if (pending) return finish(Raw::DottedWord, pos);
        found.afterDot = true;
        ++pos;
        continue;
      case kDigit:
      case kOperator:
        if (!pending) {
          const CharClass run = ClassOf(c);
          found.start = pos;
          while (pos < size && (ClassOf(text[pos]) == run || (run == kDigit && text[pos] == '.'))) ++pos;
          return finish(run == kDigit ? Raw::Number : Raw::Operator, pos);
        }
        break;
      case kOrdinary:
        break;
    }
    // An ordinary character starts or continues a word; take the whole run.
    if (!pending) {
      pending = true;
      found.start = pos;
    }
    ++pos;
    while (pos < size && ClassOf(text[pos]) < kBlank) ++pos;
  }
  if (pending) return finish(Raw::Word, size);
  found.start = size;
  return finish(Raw::End, size);
}

// The token's text. A quoted token runs from its opening quote to the first
// same quote after it, so there is no doubled quote inside to reduce: the
// enclosing quotes are dropped, and any word characters before the opening
// quote are kept.
void TokenText(std::string_view text, const Scanned& scanned, std::string& token) {
  if (scanned.kind != Raw::Quoted) {
    token.assign(text.substr(scanned.start, scanned.end - scanned.start));
    return;
  }
  token.assign(text.substr(scanned.start, scanned.openQuote - scanned.start));
  token.append(text.substr(scanned.openQuote + 1, scanned.end - scanned.openQuote - 2));
}

// Reads the following token and, when its text is word (ignoring case),
// consumes it and appends a space and its text to token.
bool FollowedBy(std::string_view text, std::size_t& position, std::string_view word, std::string& token) {
  std::size_t ahead = position;
  const Scanned next = Scan(text, ahead);
  if (next.kind == Raw::End) return false;
  std::string nextText;
  TokenText(text, next, nextText);
  if (!AsciiSameText(nextText, word)) return false;
  token.push_back(' ');
  token += nextText;
  position = ahead;
  return true;
}

// After a function name: skips blanks and the balanced parenthesised
// argument list that follows (quoted texts inside it are skipped whole).
// Without a "(" nothing is skipped.
void SkipArguments(std::string_view text, std::size_t& position) {
  std::size_t pos = position;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r')) ++pos;
  if (pos >= text.size() || text[pos] != '(') return;
  int depth = 0;
  while (pos < text.size()) {
    const char c = text[pos++];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) break;
    } else if (c == '"' || c == '\'' || c == '`') {
      const std::size_t close = text.find(c, pos);
      if (close != std::string_view::npos) pos = close + 1;
    }
  }
  position = pos;
}

struct Keyword {
  std::string_view text;
  TSqlToken kind;
};

// Keywords whose kind does not depend on the part or on what follows.
constexpr Keyword kKeywords[] = {
    {"ASC", tokAscending},  {"ASCENDING", tokAscending}, {"DESC", tokDescending}, {"DESCENDING", tokDescending},
    {"SELECT", tokSelect},  {"SHOW", tokShow},           {"AND", tokAnd},         {"FOR", tokFor},
    {"OR", tokOr},          {"LIKE", tokLike},           {"FROM", tokFrom},       {"WHERE", tokWhere},
    {"HAVING", tokHaving},  {"UNION", tokUnion},         {"PLAN", tokPlan},       {"NULL", tokValue},
    {"CREATE", tokCreate},  {"INSERT", tokInsert},       {"UPDATE", tokUpdate},   {"SUBSTRING", tokFunction},
    {"TRIM", tokFunction},  {"EXTRACT", tokFunction},
};

TSqlToken ClassifyWord(std::string_view text, std::size_t& position, std::string& token, bool afterDot,
                       TSqlToken currentPart) {
  const std::string_view word = token;
  if (word.empty()) return tokEnd;
  if (word == "*" && currentPart == tokSelect) return tokAllFields;
  if (afterDot) return tokFieldName;
  // Every keyword is 2 to 10 letters long: most words leave here.
  if (word.size() >= 2 && word.size() <= 10) {
    if (currentPart == tokSelect && AsciiSameText(word, "DISTINCT")) return tokDistinct;
    if (AsciiSameText(word, "IS")) {
      if (FollowedBy(text, position, "NULL", token)) return tokIsNull;
      std::size_t ahead = position;
      std::string joined = token;
      if (FollowedBy(text, ahead, "NOT", joined) && FollowedBy(text, ahead, "NULL", joined)) {
        position = ahead;
        token = std::move(joined);
        return tokIsNotNull;
      }
      return tokValue;
    }
    if (AsciiSameText(word, "GROUP") && FollowedBy(text, position, "BY", token)) return tokGroupBy;
    if (AsciiSameText(word, "ORDER") && FollowedBy(text, position, "BY", token)) return tokOrderBy;
    for (const Keyword& keyword : kKeywords) {
      if (keyword.text.size() == word.size() && AsciiSameText(word, keyword.text)) {
        if (keyword.kind == tokFunction) SkipArguments(text, position);
        return keyword.kind;
      }
    }
  }
  return currentPart == tokFrom ? tokTableName : tokFieldName;
}

std::string QuotedName(const std::string& name, std::uint64_t serverVersion) {
  if (serverVersion < kFirstQuotingServerVersion || name.empty() || name.find('`') != std::string::npos) return name;
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted.push_back('`');
  quoted += name;
  quoted.push_back('`');
  return quoted;
}

}  // namespace

bool IsStatementPart(TSqlToken kind) { return (kind >= tokSelect && kind <= tokOrderBy) || kind == tokShow; }

TSqlToken NextToken(std::string_view text, std::size_t& position, std::string& token, TSqlToken currentPart) {
  if (position > text.size()) position = text.size();
  const Scanned scanned = Scan(text, position);
  TokenText(text, scanned, token);
  switch (scanned.kind) {
    case Raw::End:
      return tokEnd;
    case Raw::DottedWord:
      return tokTableName;
    case Raw::Quoted:
      if (scanned.afterDot) return tokFieldName;
      return position < text.size() && text[position] == '.' ? tokTableName : tokValue;
    case Raw::Comment:
      return tokComment;
    case Raw::Number:
      return tokNumber;
    case Raw::Operator:
      return tokOperator;
    case Raw::Word:
      break;
  }
  return ClassifyWord(text, position, token, scanned.afterDot, currentPart);
}

std::string TableNameOfSelect(std::string_view statement, std::uint64_t serverVersion) {
  std::size_t position = 0;
  std::string token;
  TSqlToken part = tokNone;
  for (;;) {
    const TSqlToken kind = NextToken(statement, position, token, part);
    if (IsStatementPart(kind)) part = kind;
    if (part == tokShow || kind == tokEnd) return {};
    if (kind == tokFrom) break;
  }
  for (;;) {
    const TSqlToken kind = NextToken(statement, position, token, part);
    if (kind == tokEnd) return {};
    if (IsStatementPart(kind)) {
      if (kind != tokFrom) return {};
      continue;
    }
    if (kind != tokTableName && kind != tokValue) continue;
    std::string name = QuotedName(token, serverVersion);
    while (position < statement.size() && statement[position] == '.') {
      NextToken(statement, position, token, part);
      name.push_back('.');
      name += QuotedName(token, serverVersion);
    }
    return name;
  }
}

std::string TableNameOfSelect(std::string_view statement) {
  return TableNameOfSelect(statement, ServerVersionNumber());
}

namespace {

constexpr std::array<bool, 256> MakeSeparators() {
  std::array<bool, 256> separators{};
  for (const char c : std::string_view(" .:;,+-<>/*%^=()[]|&~@#$\\`{}!?\n\r")) {
    separators[static_cast<unsigned char>(c)] = true;
  }
  return separators;
}
constexpr std::array<bool, 256> kSeparators = MakeSeparators();

bool IsSeparator(char c) { return kSeparators[static_cast<unsigned char>(c)]; }

}  // namespace

std::string_view NextWord(std::string_view& text) {
  std::size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  if (start == text.size()) {
    text = {};
    return {};
  }
  const char first = text[start];
  std::size_t end = start + 1;
  if (first == '"' || first == '\'') {
    while (end < text.size()) {
      const char c = text[end++];
      if (c == '\\') {
        if (end < text.size()) ++end;
      } else if (c == first) {
        break;
      }
    }
  } else if (!IsSeparator(first)) {
    while (end < text.size() && !IsSeparator(text[end]) && text[end] != '"' && text[end] != '\'') ++end;
  }
  const std::string_view word = text.substr(start, end - start);
  text.remove_prefix(end);
  return word;
}

}  // namespace corvanta
