// Fuzzes the statement tokenizer, the table-name search and the word
// splitter: on any bytes every call makes progress within the text, the
// token kinds are the documented ones, quoting by server version changes
// only the quotes, and each word is the text's next piece after blanks.
//
// Input: the statement text, as bytes (zero bytes included).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_support.h"
#include "types/sql_tokens.h"

namespace {

using namespace corvanta;

bool IsKnownKind(TSqlToken kind) { return kind >= tokTableName && kind <= tokFunction && kind != 13; }

void ReadTokens(std::string_view text) {
  std::size_t position = 0;
  std::string token;
  TSqlToken part = tokNone;
  for (;;) {
    const std::size_t before = position;
    const TSqlToken kind = NextToken(text, position, token, part);
    FUZZ_CHECK(IsKnownKind(kind));
    FUZZ_CHECK(position <= text.size());
    if (kind == tokEnd) {
      FUZZ_CHECK(token.empty() && position == text.size());
      return;
    }
    FUZZ_CHECK(position > before);
    // The text comes from what was read, plus the spaces that join the words
    // of a look-ahead ("IS NOT NULL").
    FUZZ_CHECK(token.size() <= position - before + 2);
    if (IsStatementPart(kind)) part = kind;
  }
}

void SplitWords(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::string_view before = rest;
    const std::string_view word = NextWord(rest);
    if (word.empty()) {
      FUZZ_CHECK(rest.empty());
      for (const char c : before) FUZZ_CHECK(c == ' ' || c == '\t');
      return;
    }
    FUZZ_CHECK(word.data() >= before.data() && word.data() + word.size() == rest.data());
    FUZZ_CHECK(rest.data() + rest.size() == before.data() + before.size());
    for (const char* p = before.data(); p < word.data(); ++p) FUZZ_CHECK(*p == ' ' || *p == '\t');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ReadTokens(text);
  const std::string plain = TableNameOfSelect(text, 32306);
  const std::string quoted = TableNameOfSelect(text, 40018);
  FUZZ_CHECK(plain.empty() == quoted.empty());
  FUZZ_CHECK(quoted.size() >= plain.size());
  std::string unquoted;
  if (quoted.find('`') != std::string::npos && plain.find('`') == std::string::npos) {
    for (const char c : quoted) {
      if (c != '`') unquoted.push_back(c);
    }
    FUZZ_CHECK(unquoted == plain);
  }
  SplitWords(text);
  return 0;
}
