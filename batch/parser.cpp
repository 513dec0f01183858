/*
 * Splits a script into statements by scanning tokens. ReadToken reads and classifies one token
 * from pos_, ReadSignificantToken skips comments and carriage returns, and NextStatement copies
 * token texts until a token equal to the delimiter or the end. SetDelimiter fills runs_, and
 * SetText resets the position and all line counters. Two line counts exist: line_ counts carriage
 * returns as they are read, and statementLine_ comes from an incremental recount of text_ up to
 * each statement's first token.
 */
#include "batch/parser.h"

#include <cstring>

namespace corvanta {

namespace {

constexpr char kOperators[] = "~!#%?|=+-<>/*^@#";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

TMySQLParser::TMySQLParser() { SetDelimiter(";"); }

void TMySQLParser::SetDelimiter(std::string delimiter) {
  delimiter_ = std::move(delimiter);
  for (int c = 0; c < 256; ++c)
    runs_[c] = c > ' ' && c != '\'' && c != '"' && std::strchr("()[]{},:;~!#%?|=+-<>/*^@", c) == nullptr;
  // Without this, a delimiter such as "$" would join a preceding word into one token, which never
  // equals the delimiter.
  for (unsigned char c : delimiter_) runs_[c] = false;
}

void TMySQLParser::SetText(std::string text) {
  text_ = std::move(text);
  pos_ = 0;
  line_ = 1;
  countedTo_ = 0;
  lineBreaks_ = 0;
  statementLine_ = 0;
}

TMySQLParser::TokenKind TMySQLParser::ReadToken() {
  const std::size_t len = text_.size();
  while (pos_ < len && IsBlank(text_[pos_])) ++pos_;
  tokenStart_ = pos_;
  if (pos_ >= len) return tkEnd;
  const char c = text_[pos_++];
  // A line feed is its own token so NextStatement can turn it into a space or a newline; only
  // carriage returns advance line_.
  if (c == '\n') return tkLineFeed;
  if (c == '\r') {
    ++line_;
    return tkReturn;
  }
  if ((c == '-' && pos_ < len && text_[pos_] == '-') || c == '#') {
    // To the end of the line, its carriage return included.
    while (pos_ < len) {
      const char d = text_[pos_++];
      if (d == '\r') {
        ++line_;
        break;
      }
    }
    return tkComment;
  }
  if (c == '/' && pos_ < len && text_[pos_] == '*') {
    // The opening star counts as the character before a closing slash.
    char previous = text_[pos_++];
    while (pos_ < len) {
      const char d = text_[pos_++];
      if (d == '\r') ++line_;
      if (d == '/' && previous == '*') break;
      previous = d;
    }
    return tkComment;
  }
  if (std::strchr("()[]{}", c) != nullptr) return tkBracket;
  if (c == ',' || c == ':' || c == ';') return tkSeparator;
  if (std::strchr(kOperators, c) != nullptr) {
    if (pos_ < len && ((c == '>' && text_[pos_] == '=') || (c == '<' && (text_[pos_] == '=' || text_[pos_] == '>'))))
      ++pos_;
    return tkOperator;
  }
  if (c == '\'' || c == '"') {
    while (pos_ < len) {
      const char d = text_[pos_++];
      if (d == '\\') {
        // A backslash skips the next character, so \' does not close the string. A doubled quote
        // closes the string, and the second quote opens a new quoted token that is copied right
        // after it.
        if (pos_ < len) ++pos_;
      } else if (d == c) {
        break;
      }
    }
    return tkQuoted;
  }
  while (pos_ < len && runs_[static_cast<unsigned char>(text_[pos_])] && runs_[static_cast<unsigned char>(c)]) ++pos_;
  return tkPlain;
}

TMySQLParser::TokenKind TMySQLParser::ReadSignificantToken() {
  TokenKind kind;
  do {
    kind = ReadToken();
  } while (kind == tkComment || kind == tkReturn);
  return kind;
}

bool TMySQLParser::ReadBlanks() {
  const std::size_t start = pos_;
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n')) ++pos_;
  return pos_ != start;
}

std::string TMySQLParser::NextStatement(int& startPos, int& length, int& startLine) {
  ReadBlanks();
  const std::size_t start = pos_;
  startPos = static_cast<int>(start) + 1;
  startLine = line_;
  std::string statement;
  TokenKind kind = ReadSignificantToken();
  while (kind == tkLineFeed) kind = ReadSignificantToken();
  statementLine_ = 0;
  // An empty statement, with the delimiter or the end reached first, leaves statementLine_ at 0.
  if (kind != tkEnd && TokenText() != delimiter_) {
    // Statements come in order, so the count goes on where it stopped.
    for (; countedTo_ < tokenStart_; ++countedTo_) {
      const char c = text_[countedTo_];
      // CR LF is counted once, at the LF; a lone CR or LF counts on its own.
      if (c == '\n' || (c == '\r' && (countedTo_ + 1 == text_.size() || text_[countedTo_ + 1] != '\n'))) ++lineBreaks_;
    }
    statementLine_ = lineBreaks_ + 1;
  }
  while (kind != tkEnd && TokenText() != delimiter_) {
    if (kind == tkLineFeed) {
      // A line feed after a word becomes a space; one at the start or after a blank stays a
      // newline.
      if (!statement.empty() && !IsBlank(statement.back()))
        statement += ' ';
      else
        statement += '\n';
    } else {
      statement.append(text_, tokenStart_, pos_ - tokenStart_);
    }
    // Any run of blanks between tokens becomes one space.
    if (ReadBlanks()) statement += ' ';
    kind = ReadSignificantToken();
  }
  // pos_ is already past the delimiter, so the length includes it.
  length = static_cast<int>(pos_ - start);
  return statement;
}

std::string TMySQLParser::NextStatement() {
  int startPos, length, startLine;
  return NextStatement(startPos, length, startLine);
}

}  // namespace corvanta
