// Fuzzes the statement splitter (TMySQLParser) with any script and any
// delimiter.
//
// Input: byte 0 gives the delimiter's length (its value modulo 4, so 0 to 3
// bytes), the next bytes are the delimiter, the rest is the script. The batch
// executor only ever sets one character; longer and empty delimiters are
// here because SetDelimiter takes any string.
//
// Every statement is compared with a plain reading of the splitting rules
// that takes one character per plain token (the splitter copies runs of
// plain characters at once), and the positions it reports must tile the
// script.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "batch/parser.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using corvanta::TMySQLParser;

class PlainSplitter {
 public:
  PlainSplitter(std::string_view text, std::string_view delimiter) : text_(text), delimiter_(delimiter) {}

  std::string Next(int& startPos, int& length, int& startLine) {
    ReadBlanks();
    const std::size_t start = pos_;
    startPos = static_cast<int>(start) + 1;
    startLine = line_;
    std::string statement;
    Kind kind = ReadSignificant();
    while (kind == kLineFeed) kind = ReadSignificant();
    while (kind != kEnd && Token() != delimiter_) {
      if (kind == kLineFeed)
        statement += !statement.empty() && statement.back() != ' ' && statement.back() != '\t' ? ' ' : '\n';
      else
        statement += Token();
      if (ReadBlanks()) statement += ' ';
      kind = ReadSignificant();
    }
    length = static_cast<int>(pos_ - start);
    return statement;
  }

 private:
  enum Kind { kPlain, kComment, kOperator, kBracket, kSeparator, kReturn, kLineFeed, kQuoted, kEnd };

  bool More() const { return pos_ < text_.size(); }
  char Peek() const { return text_[pos_]; }
  std::string_view Token() const { return text_.substr(tokenStart_, pos_ - tokenStart_); }
  static bool In(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

  Kind Read() {
    while (More() && (Peek() == ' ' || Peek() == '\t')) ++pos_;
    tokenStart_ = pos_;
    if (!More()) return kEnd;
    const char c = text_[pos_++];
    if (c == '\n') return kLineFeed;
    if (c == '\r') {
      ++line_;
      return kReturn;
    }
    if (c == '#' || (c == '-' && More() && Peek() == '-')) {
      while (More()) {
        if (text_[pos_++] == '\r') {
          ++line_;
          break;
        }
      }
      return kComment;
    }
    if (c == '/' && More() && Peek() == '*') {
      char before = text_[pos_++];
      while (More()) {
        const char d = text_[pos_++];
        if (d == '\r') ++line_;
        if (before == '*' && d == '/') break;
        before = d;
      }
      return kComment;
    }
    if (In("()[]{}", c)) return kBracket;
    if (In(",:;", c)) return kSeparator;
    if (In("~!#%?|=+-<>/*^@#", c)) {
      if (More() && ((c == '>' && Peek() == '=') || (c == '<' && (Peek() == '=' || Peek() == '>')))) ++pos_;
      return kOperator;
    }
    if (c == '\'' || c == '"') {
      while (More()) {
        const char d = text_[pos_++];
        if (d == '\\' && More())
          ++pos_;
        else if (d == c)
          break;
      }
      return kQuoted;
    }
    return kPlain;
  }

  Kind ReadSignificant() {
    Kind kind;
    do kind = Read();
    while (kind == kComment || kind == kReturn);
    return kind;
  }

  bool ReadBlanks() {
    const std::size_t start = pos_;
    while (More() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n')) ++pos_;
    return pos_ != start;
  }

  std::string_view text_;
  std::string_view delimiter_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::size_t tokenStart_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const char* const end = bytes + size;
  if (bytes == end) return 0;
  const std::size_t delimiterLength = std::min<std::size_t>(static_cast<unsigned char>(*bytes) % 4, end - bytes - 1);
  ++bytes;
  const std::string delimiter(bytes, delimiterLength);
  const std::string script(bytes + delimiterLength, end);

  TMySQLParser parser;
  parser.SetDelimiter(delimiter);
  parser.SetText(script);
  PlainSplitter plain(script, delimiter);

  std::size_t scanned = 0;  // characters consumed by the statements so far
  for (std::size_t calls = 0;; ++calls) {
    FUZZ_CHECK(calls <= script.size() + 1);  // every call but the last consumes something
    int startPos = 0, length = 0, startLine = 0;
    const std::string statement = parser.NextStatement(startPos, length, startLine);
    int plainStart = 0, plainLength = 0, plainLine = 0;
    const std::string plainStatement = plain.Next(plainStart, plainLength, plainLine);
    FUZZ_CHECK(statement == plainStatement);
    FUZZ_CHECK(startPos == plainStart && length == plainLength && startLine == plainLine);

    // Between two statements lie only the blanks the next scan skipped.
    FUZZ_CHECK(startPos >= 1 && static_cast<std::size_t>(startPos - 1) >= scanned);
    for (std::size_t i = scanned; i < static_cast<std::size_t>(startPos - 1); ++i)
      FUZZ_CHECK(script[i] == ' ' || script[i] == '\t' || script[i] == '\n');
    FUZZ_CHECK(length >= 0 && static_cast<std::size_t>(startPos - 1 + length) <= script.size());
    scanned = static_cast<std::size_t>(startPos - 1 + length);

    // Blanks are collapsed and comments dropped, never anything added.
    FUZZ_CHECK(statement.size() <= static_cast<std::size_t>(length));
    if (!statement.empty()) {
      const char first = statement.front();
      FUZZ_CHECK(first != ' ' && first != '\t' && first != '\r' && first != '\n');
    }
    if (length == 0) {  // the end of the script
      FUZZ_CHECK(statement.empty() && scanned == script.size());
      break;
    }
  }
  // Past the end every call answers an empty statement.
  FUZZ_CHECK(parser.NextStatement().empty());
  return 0;
}
