/*
 * Checks how TMySQLParser cuts a script into the statements the server receives: comments are
 * dropped, runs of blanks are collapsed, quoted strings are kept verbatim, and the position,
 * length and line of each statement are reported. Each test gives the text with SetText, after
 * SetDelimiter where another delimiter is wanted. It then pulls statements with NextStatement
 * until one comes back empty, which marks the end of the script. StatementLine is read after each
 * NextStatement call; it is 0 before any text is set and again after the final empty statement.
 */
#include "batch/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta {
namespace {

// Collects statements in call order, up to and including the first empty one, which ends the loop.
// For "SELECT 1;;SELECT 2;" the result is {"SELECT 1", ""}, because the empty statement between
// the two delimiters stops the loop before "SELECT 2" is reached.
std::vector<std::string> Split(const std::string& script, const std::string& delimiter = ";") {
  TMySQLParser parser;
  parser.SetDelimiter(delimiter);
  parser.SetText(script);
  std::vector<std::string> statements;
  // The cap of 10 calls keeps a parser that never answers empty from looping forever; no case here
  // has more than three statements.
  for (int i = 0; i < 10; ++i) {
    std::string statement = parser.NextStatement();
    statements.push_back(statement);
    if (statement.empty()) break;
  }
  return statements;
}

// Each case lists every statement Split returns, so a missing final empty statement fails the
// comparison just as a wrong text would.
TEST(Parser, StatementsAsTheServerReceivesThem) {
  const struct {
    const char* name;
    std::string script;
    std::string delimiter;
    std::vector<std::string> statements;  // up to and including the first empty one
  } cases[] = {
      {"two statements", "SELECT 1;\r\nSELECT 2;\r\n", ";", {"SELECT 1", "SELECT 2", ""}},
      {"no final delimiter", "SELECT 1;\r\nSELECT 2", ";", {"SELECT 1", "SELECT 2", ""}},
      {"empty statement ends the script", "SELECT 1;;SELECT 2;", ";", {"SELECT 1", ""}},
      {"executable comment is a comment", "/*!40101 SET NAMES utf8 */;\r\nSELECT 1;", ";", {""}},
      {"double minus starts a comment", "SELECT 5--3;", ";", {"SELECT 5", ""}},
      {"a delimiter inside a comment does not count", "SELECT 5--3;\r\nSELECT 6;", ";", {"SELECT 5 SELECT 6", ""}},
      {"hash comment keeps the line feed", "SELECT 1 # note ; not a delimiter\r\n;", ";", {"SELECT 1 \n", ""}},
      {"quoted strings verbatim", "INSERT INTO t VALUES ('a;b', 'c\\'d');", ";",
       {"INSERT INTO t VALUES ('a;b', 'c\\'d')", ""}},
      {"doubled quotes and double quotes", "SELECT 'it''s', \"x;y\";", ";", {"SELECT 'it''s', \"x;y\"", ""}},
      {"blanks inside strings kept", "SELECT '  a \r\n b  ';", ";", {"SELECT '  a \r\n b  '", ""}},
      {"brackets and indentation", "CREATE TABLE t (\r\n  a INT\r\n);", ";", {"CREATE TABLE t (  a INT )", ""}},
      {"trailing blank kept", "SELECT 1 ;", ";", {"SELECT 1 ", ""}},
      {"line ending in a blank keeps its line feed", "SELECT a \r\nFROM t;", ";", {"SELECT a \nFROM t", ""}},
      {"line comment keeps the line feed", "SELECT a -- note\r\nFROM t;", ";", {"SELECT a \nFROM t", ""}},
      {"empty line inside a statement", "SELECT a,\r\n\r\nb FROM t;", ";", {"SELECT a, \nb FROM t", ""}},
      {"backticks do not protect the delimiter", "SELECT `a;b` FROM t;", ";", {"SELECT `a", "b` FROM t", ""}},
      {"other delimiter", "SELECT 1;$", "$", {"SELECT 1;", ""}},
      {"delimiter among plain characters", "SELECT ab$cd$", "$", {"SELECT ab", "cd", ""}},
      {"operator pair is not a delimiter", "SELECT a >= b=", "=", {"SELECT a >= b", ""}},
      {"block comment joins touching words", "SELECT a/* x */b;", ";", {"SELECT ab", ""}},
      {"slash star slash is a whole comment", "SELECT 1 /*/ SELECT 2;", ";", {"SELECT 1 SELECT 2", ""}},
      {"line comment at the end of text", "SELECT 1; -- done", ";", {"SELECT 1", ""}},
      {"unterminated string runs to the end", "SELECT 'abc;\r\n", ";", {"SELECT 'abc;\r\n", ""}},
      {"carriage return only line ends run words together", "SELECT\r  a;", ";", {"SELECTa", ""}},
      {"tabs collapse", "SELECT\t\t1;", ";", {"SELECT 1", ""}},
      {"only comments", "-- a\r\n/* b */\r\n# c\r\n", ";", {""}},
  };
  // SCOPED_TRACE adds the case name to every failure reported inside this iteration.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.statements, Split(c.script, c.delimiter));
  }
}

TEST(Parser, PositionsAndLines) {
  TMySQLParser parser;
  parser.SetText("A;\r\nB;\r\n\r\n  /* x\r\n */ C;");
  const struct {
    std::string statement;
    int startPos, length, startLine;
  } expected[] = {
      {"A", 1, 2, 1},
      {"B", 3, 4, 1},
      {"C", 7, 18, 2},
      {"", 25, 0, 5},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.statement);
    int startPos = 0, length = 0, startLine = 0;
    EXPECT_EQ(e.statement, parser.NextStatement(startPos, length, startLine));
    EXPECT_EQ(e.startPos, startPos);
    EXPECT_EQ(e.length, length);
    EXPECT_EQ(e.startLine, startLine);
  }
}

// Where each statement's first character stands, in lines as an editor
// counts them: after comments, and counting the line breaks inside strings
// and comments and every kind of line end.
TEST(Parser, StatementLineIsTheLineOfTheFirstCharacter) {
  const struct {
    const char* name;
    std::string script;
    std::vector<int> lines;
  } cases[] = {
      {"one per line", "A;\r\nB;\r\nC;", {1, 2, 3}},
      {"after comments", "-- x\r\n# y\r\n/* z\r\n */ A;\r\n\r\n  B;", {4, 6}},
      {"after a string over two lines", "A 'x\r\ny';\r\nB;", {1, 3}},
      {"after a multi-line statement", "A\r\n  b\r\n  c;\r\n  -- note\r\nD;", {1, 5}},
      {"line feeds alone", "A;\nB 'x\ny';\n\nC;", {1, 2, 5}},
      {"carriage returns alone", "A;\rB 'x\ry';\r\rC;", {1, 2, 5}},
      {"two statements on one line", "A; B;\r\nC;", {1, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMySQLParser parser;
    EXPECT_EQ(0, parser.StatementLine());
    parser.SetText(c.script);
    std::vector<int> lines;
    while (!parser.NextStatement().empty()) lines.push_back(parser.StatementLine());
    EXPECT_EQ(c.lines, lines);
    EXPECT_EQ(0, parser.StatementLine()) << "after the empty statement at the end";
  }
}

}  // namespace
}  // namespace corvanta
