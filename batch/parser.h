// TMySQLParser: cuts an SQL script into statements as the server will
// receive them.
//
// A character scanner, not an SQL parser: it knows blanks, line breaks,
// comments (-- and # to the end of the line, /* ... */), quoted strings ('
// and ", with backslash escapes and doubled quotes), brackets, separators
// and operator characters, and ends a statement at the first token whose
// whole text equals the delimiter. While copying it drops comments and
// collapses runs of blanks; quoted strings are copied verbatim. Backticks do
// not protect anything. It never fails: an unterminated string or comment
// runs to the end of the text.
#pragma once

#include <string>
#include <string_view>

namespace corvanta {

class TMySQLParser {
 public:
  TMySQLParser();

  void SetText(std::string text);
  void SetDelimiter(std::string delimiter);

  // The next statement; empty when only blanks, line breaks and comments
  // remain before the next delimiter or the end of the text. startPos and
  // startLine (1-based) tell where its scan began, length how many
  // characters it consumed, the delimiter included.
  std::string NextStatement(int& startPos, int& length, int& startLine);
  std::string NextStatement();

  // The line, counted from 1 as an editor shows it (CR, LF and CR LF each
  // end a line, inside strings and comments too), of the first character of
  // the statement NextStatement returned last, after its leading blanks,
  // line breaks and comments. 0 before the first statement and after an
  // empty one.
  int StatementLine() const { return statementLine_; }

 private:
  enum TokenKind { tkPlain, tkComment, tkOperator, tkBracket, tkSeparator, tkReturn, tkLineFeed, tkQuoted, tkEnd };

  // Reads one token; its text is text_[tokenStart_, pos_).
  TokenKind ReadToken();
  TokenKind ReadSignificantToken();
  bool ReadBlanks();
  std::string_view TokenText() const { return std::string_view(text_).substr(tokenStart_, pos_ - tokenStart_); }

  std::string text_;
  std::string delimiter_ = ";";
  // Characters that always make a one-character plain token and never touch
  // a neighbour: a run of them is copied at once, which changes nothing in
  // the output. Characters of the delimiter are never part of a run.
  bool runs_[256] = {};
  std::size_t pos_ = 0;  // 0-based index of the next character
  int line_ = 1;
  std::size_t tokenStart_ = 0;
  // Line breaks counted in text_[0, countedTo_).
  std::size_t countedTo_ = 0;
  int lineBreaks_ = 0;
  int statementLine_ = 0;
};

}  // namespace corvanta
