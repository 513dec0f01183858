#include "types/sql_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "types/server_version.h"

namespace corvanta {
namespace {

using Tokens = std::vector<std::pair<TSqlToken, std::string>>;

// Reads the whole text the way the table-name search does: a statement-part
// token becomes the current part.
Tokens ReadTokens(std::string_view text) {
  Tokens tokens;
  std::size_t position = 0;
  std::string token;
  TSqlToken part = tokNone;
  for (;;) {
    const std::size_t before = position;
    const TSqlToken kind = NextToken(text, position, token, part);
    tokens.emplace_back(kind, token);
    if (kind == tokEnd) break;
    EXPECT_GT(position, before) << "no progress at " << before;
    if (position <= before) break;
    if (IsStatementPart(kind)) part = kind;
  }
  return tokens;
}

TEST(NextToken, ClassifiesEachKindOfToken) {
  const struct {
    std::string text;
    Tokens tokens;
  } cases[] = {
      {"SELECT DISTINCT a.b, * FROM t WHERE x IS NOT NULL AND y is null OR z >= 'q'",
       {{tokSelect, "SELECT"}, {tokDistinct, "DISTINCT"}, {tokTableName, "a"}, {tokFieldName, "b"},
        {tokAllFields, "*"}, {tokFrom, "FROM"}, {tokTableName, "t"}, {tokWhere, "WHERE"}, {tokFieldName, "x"},
        {tokIsNotNull, "IS NOT NULL"}, {tokAnd, "AND"}, {tokFieldName, "y"}, {tokIsNull, "is null"},
        {tokOr, "OR"}, {tokFieldName, "z"}, {tokOperator, ">="}, {tokValue, "q"}, {tokEnd, ""}}},
      {"group by a Order\r\nBy b desc, c ASCENDING having 12.5 like \"x\"",
       {{tokGroupBy, "group by"}, {tokFieldName, "a"}, {tokOrderBy, "Order By"}, {tokFieldName, "b"},
        {tokDescending, "desc"}, {tokFieldName, "c"}, {tokAscending, "ASCENDING"}, {tokHaving, "having"},
        {tokNumber, "12.5"}, {tokLike, "like"}, {tokValue, "x"}, {tokEnd, ""}}},
      // Look-aheads that do not match consume nothing.
      {"x IS x GROUP x ORDER IS NOT x",
       {{tokFieldName, "x"}, {tokValue, "IS"}, {tokFieldName, "x"}, {tokFieldName, "GROUP"}, {tokFieldName, "x"},
        {tokFieldName, "ORDER"}, {tokValue, "IS"}, {tokFieldName, "NOT"}, {tokFieldName, "x"}, {tokEnd, ""}}},
      {"UNION PLAN CREATE INSERT UPDATE FOR NULL ASC DESCENDING SHOW",
       {{tokUnion, "UNION"}, {tokPlan, "PLAN"}, {tokCreate, "CREATE"}, {tokInsert, "INSERT"},
        {tokUpdate, "UPDATE"}, {tokFor, "FOR"}, {tokValue, "NULL"}, {tokAscending, "ASC"},
        {tokDescending, "DESCENDING"}, {tokShow, "SHOW"}, {tokEnd, ""}}},
      // "*" and DISTINCT are special in the SELECT part only; a keyword after a
      // "." is a field name.
      {"* DISTINCT t.FROM", {{tokFieldName, "*"}, {tokFieldName, "DISTINCT"}, {tokTableName, "t"},
                             {tokFieldName, "FROM"}, {tokEnd, ""}}},
      // Quoted names: table before a ".", field after one, value otherwise.
      {"`my db`.\"my table\" 'it''s'", {{tokTableName, "my db"}, {tokFieldName, "my table"}, {tokValue, "it"},
                                       {tokValue, "s"}, {tokEnd, ""}}},
      // A quote without a partner is an ordinary character.
      {"a 'b c", {{tokFieldName, "a"}, {tokFieldName, "'b"}, {tokFieldName, "c"}, {tokEnd, ""}}},
      // Comments are whole tokens; a word before one ends there.
      {"a/* x */b // rest\nc /* open", {{tokFieldName, "a"}, {tokComment, "/* x */"}, {tokFieldName, "b"},
                                         {tokComment, "// rest"}, {tokFieldName, "c"}, {tokComment, "/* open"},
                                         {tokEnd, ""}}},
      // Digits and operator characters inside a word belong to it; "/" alone
      // is a word character.
      {"a1<>b a <> 1.2.3 x/y", {{tokFieldName, "a1<>b"}, {tokFieldName, "a"}, {tokOperator, "<>"},
                                {tokNumber, "1.2.3"}, {tokFieldName, "x/y"}, {tokEnd, ""}}},
      // Tabs separate like spaces.
      {"SELECT\ta\tFROM\tt", {{tokSelect, "SELECT"}, {tokFieldName, "a"}, {tokFrom, "FROM"},
                              {tokTableName, "t"}, {tokEnd, ""}}},
      // The arguments of SUBSTRING, TRIM and EXTRACT are skipped, keywords,
      // quoted parentheses and nested lists included.
      {"SUBSTRING(a, (1), ')') EXTRACT (YEAR FROM d) x TRIM, y",
       {{tokFunction, "SUBSTRING"}, {tokFunction, "EXTRACT"}, {tokFieldName, "x"}, {tokFunction, "TRIM"},
        {tokFieldName, "y"}, {tokEnd, ""}}},
      {"TRIM(a (b", {{tokFunction, "TRIM"}, {tokEnd, ""}}},
      {"", {{tokEnd, ""}}},
      {" \r\n(),", {{tokEnd, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.tokens, ReadTokens(c.text));
  }
}

TEST(TableNameOfSelect, FindsTheFirstNameAfterFrom) {
  const struct {
    std::string statement;
    std::uint64_t version;
    std::string name;
  } cases[] = {
      {"SELECT a, b FROM orders WHERE a = 1", 40018, "`orders`"},
      {"SELECT a, b FROM orders WHERE a = 1", 32307, "`orders`"},
      {"SELECT a, b FROM orders WHERE a = 1", 32306, "orders"},
      {"SELECT * FROM shop.orders o", 40018, "`shop`.`orders`"},
      {"SELECT * FROM shop.orders o", 0, "shop.orders"},
      {"SELECT * FROM `shop`.`orders`", 40018, "`shop`.`orders`"},
      {"SELECT * FROM `shop`.orders", 40018, "`shop`.`orders`"},
      {"SELECT * FROM `my table`", 40018, "`my table`"},
      {"SELECT * FROM `my table`", 32306, "my table"},
      {"SELECT * FROM 'orders'", 40018, "`orders`"},
      {"select * from orders, customers", 40018, "`orders`"},
      {"SELECT * FROM /* note */ orders", 40018, "`orders`"},
      {"SELECT * FROM // note\r\norders", 40018, "`orders`"},
      {"SELECT SUBSTRING(a,1,2) FROM t", 40018, "`t`"},
      {"SELECT EXTRACT(YEAR FROM d), TRIM (BOTH 'x' FROM n) FROM t", 40018, "`t`"},
      {"SELECT *\n\tFROM\n\torders", 40018, "`orders`"},
      {"SELECT a FROM\n(orders)", 40018, "`orders`"},
      // No backquote is added to a name that holds one (here: unclosed).
      {"SELECT * FROM `orders", 40018, "`orders"},
      {"SHOW TABLES", 40018, ""},
      {"SHOW TABLES FROM shop", 40018, ""},
      {"SELECT 1 + 1", 40018, ""},
      {"SELECT * FROM", 40018, ""},
      {"SELECT * FROM WHERE a = 1", 40018, ""},
      {"SELECT * FROM (SELECT a FROM t) x", 40018, ""},
      {"", 40018, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement + " on version " + std::to_string(c.version));
    EXPECT_EQ(c.name, TableNameOfSelect(c.statement, c.version));
  }
}

TEST(TableNameOfSelect, QuotesByTheVersionOfTheLastConnectedServer) {
  const std::uint64_t saved = ServerVersionNumber();
  SetServerVersionNumber(32306);
  EXPECT_EQ("orders", TableNameOfSelect("SELECT * FROM orders"));
  SetServerVersionNumber(100011);
  EXPECT_EQ("`orders`", TableNameOfSelect("SELECT * FROM orders"));
  SetServerVersionNumber(saved);
}

// Each look-ahead reads the following words without classifying them: a long
// run of IS, GROUP or ORDER costs time in proportion to its length and no
// recursion.
TEST(TableNameOfSelect, LongRunsOfLookAheadWordsStayLinear) {
  for (const std::string word : {"IS ", "GROUP ", "ORDER ", "IS NOT "}) {
    std::string statement = "SELECT ";
    for (int i = 0; i < 100000; ++i) statement += word;
    statement += "a FROM t";
    EXPECT_EQ("`t`", TableNameOfSelect(statement, 40018)) << word;
  }
}

// Reads words until the text is used up; answers the words and what was
// left of the text after each one.
std::vector<std::pair<std::string, std::string>> ReadWords(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> words;
  for (int guard = 0; guard < 100; ++guard) {
    const std::string_view word = NextWord(text);
    words.emplace_back(word, text);
    if (word.empty()) break;
  }
  return words;
}

TEST(NextWord, SplitsSeparatorsQuotedTextsAndRuns) {
  using Words = std::vector<std::pair<std::string, std::string>>;
  const struct {
    std::string text;
    Words words;
  } cases[] = {
      {"  :param, x", {{":", "param, x"}, {"param", ", x"}, {",", " x"}, {"x", ""}, {"", ""}}},
      {"'it\\'s' + 1", {{"'it\\'s'", " + 1"}, {"+", " 1"}, {"1", ""}, {"", ""}}},
      // A backslash escapes the character after it, a backslash too: the
      // literal below ends at its third quote.
      {"'C:\\\\' :p", {{"'C:\\\\'", " :p"}, {":", "p"}, {"p", ""}, {"", ""}}},
      {"\"a b\"c'd", {{"\"a b\"", "c'd"}, {"c", "'d"}, {"'d", ""}, {"", ""}}},
      {"x\r\n\ty", {{"x", "\r\n\ty"}, {"\r", "\n\ty"}, {"\n", "\ty"}, {"y", ""}, {"", ""}}},
      {"a\tb_c", {{"a\tb_c", ""}, {"", ""}}},
      {"'\\", {{"'\\", ""}, {"", ""}}},
      {"\t \t", {{"", ""}}},
      {"", {{"", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.words, ReadWords(c.text));
  }
}

TEST(NextWord, EachSeparatorIsAWordByItself) {
  const std::string separators = " .:;,+-<>/*%^=()[]|&~@#$\\`{}!?\n\r";
  ASSERT_EQ(32u, separators.size());
  for (int c = 1; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    if (ch == ' ' || ch == '\t' || ch == '\'' || ch == '"') continue;
    const std::string input = std::string("ab") + ch + "cd";
    std::string_view text = input;
    const std::string_view word = NextWord(text);
    if (separators.find(ch) != std::string::npos) {
      EXPECT_EQ("ab", word) << c;
      EXPECT_EQ(std::string(1, ch), NextWord(text)) << c;
    } else {
      EXPECT_EQ(input, word) << c;
    }
  }
}

}  // namespace
}  // namespace corvanta
