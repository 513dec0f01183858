// The statement tokenizer that finds the table of a SELECT statement, and
// the word splitter used when parameters are substituted into statement text.
//
// Both work on single-byte text in a view with an explicit end (a zero byte
// is an ordinary character), never fail and never read past the view:
// unterminated quotes, comments and argument lists end at the end of the text.
// Stateless and re-entrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvanta {

// Token kinds; the numbers are part of the interface. 13 is kept for FOR
// UPDATE and never produced (the word FOR always gives tokFor).
enum TSqlToken : int {
  tokNone = 0,  // no statement part seen yet
  tokTableName = 1,
  tokFieldName = 2,
  tokAscending = 3,
  tokDescending = 4,
  tokSelect = 5,
  tokFrom = 6,
  tokWhere = 7,
  tokGroupBy = 8,
  tokHaving = 9,
  tokUnion = 10,
  tokPlan = 11,
  tokOrderBy = 12,
  tokEnd = 14,
  tokOperator = 15,
  tokValue = 16,
  tokIsNull = 17,
  tokIsNotNull = 18,
  tokLike = 19,
  tokAnd = 20,
  tokOr = 21,
  tokNumber = 22,
  tokAllFields = 23,
  tokComment = 24,
  tokDistinct = 25,
  tokCreate = 26,
  tokShow = 27,
  tokInsert = 28,
  tokUpdate = 29,
  tokFor = 30,
  tokFunction = 31,
};

// Statement parts: tokSelect to tokOrderBy, and tokShow.
bool IsStatementPart(TSqlToken kind);

// Reads the token that starts at or after position in text, advances position
// past it and sets token to its text; currentPart is the statement part the
// caller is in (tokNone at the start). Answers tokEnd with an empty token at
// the end of the text.
//
// Words end at a space, tab, line feed, carriage return, "(", ")", "," or
// the end, at a "." (the word is then a table name and the
// "." is left for the next call) and before a comment. Keywords are matched
// ignoring ASCII case. Quoted tokens ("...", '...', `...`) come back without
// their quotes; a quote without a closing partner is an ordinary character.
// Comments (/* ... */, // to the end of the line) come back whole. The
// look-aheads join their words with one space into the token text
// ("GROUP BY", "IS NOT NULL"); after SUBSTRING, TRIM or EXTRACT the
// parenthesised arguments are skipped. Each call costs time linear in what it
// reads.
TSqlToken NextToken(std::string_view text, std::size_t& position, std::string& token, TSqlToken currentPart);

// The table a SELECT statement reads: the first name after FROM, with its
// qualifiers ("shop.orders"), each part wrapped in backquotes when
// serverVersion is 32307 or more and the part holds no backquote itself.
// Empty for SHOW statements, statements without FROM and a FROM without a
// name before the next statement part.
std::string TableNameOfSelect(std::string_view statement, std::uint64_t serverVersion);
// The same for the server of the most recent connect (ServerVersionNumber()).
std::string TableNameOfSelect(std::string_view statement);

// Cuts the next word off the front of text and answers it (a view into the
// same characters, so it lives as long as they do). Leading spaces and tabs
// are skipped. A word is one separator character (" .:;,+-<>/*%^=()[]|&~@#$\`
// {}!?", line feed, carriage return); or a single- or double-quoted text
// through its closing quote, both quotes included, where a backslash escapes
// the character after it; or a run of other characters up to the next
// separator or quote. The word and everything before it leave text; blank or
// empty text gives an empty word and leaves text empty.
std::string_view NextWord(std::string_view& text);

}  // namespace corvanta
