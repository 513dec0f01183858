/*
 * Turns a statement with ":name" references into plain SQL text by walking it word by word with
 * NextWord. Every word other than ":" is copied, and each ":" together with the word after it is
 * replaced by that parameter's value written as a literal. The name is reduced by Unenclosed or by
 * the bracket branch. AppendLiteral picks the literal form from the value's variant type and the
 * parameter's declared type, and the joined text is trimmed at both ends.
 */
#include "access/param_substitution.h"

#include "types/sql_text.h"
#include "types/sql_tokens.h"
#include "types/sql_values.h"

namespace corvanta {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The name without its enclosing quotes.
std::string_view Unenclosed(std::string_view name) {
  if (name.empty()) return name;
  const char quote = name.front();
  if (quote != '\'' && quote != '"') return name;
  name.remove_prefix(1);
  // A name that is a single quote character comes back empty, because nothing is left to match
  // after the opening quote is removed.
  if (!name.empty() && name.back() == quote) name.remove_suffix(1);
  return name;
}

// Gives the kind number passed to DateTimeToSqlText; -1 tells AppendLiteral to write nothing for a
// date-time under any other declared type.
int DateTimeKind(TFieldType dataType) {
  switch (dataType) {
    case ftDate:
      return 1;
    case ftTime:
      return 2;
    case ftDateTime:
      return 0;
    default:
      return -1;
  }
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '\'';
  AppendEscaped(out, text);
  out += '\'';
}

void AppendLiteral(std::string& out, const TParam& param) {
  const Variant& value = param.Value();
  if (!param.Bound() || value.IsNull()) {
    out += "NULL";
    return;
  }
  switch (value.Type()) {
    case VariantType::Integer:
      out += std::to_string(value.AsInteger());
      return;
    case VariantType::Double:
      out += FloatToSqlText(value.AsDouble());
      return;
    case VariantType::DateTime: {
      const int kind = DateTimeKind(param.DataType());
      // With kind -1 nothing is appended, so the reference vanishes and leaves at most the space
      // written before it.
      if (kind >= 0) AppendQuoted(out, DateTimeToSqlText(kind, value.AsDateTime().Days));
      return;
    }
    case VariantType::Boolean:
      out += value.AsBoolean() ? "'Y'" : "'N'";
      return;
    default:
      // Every other variant type lands here: text in quotes, taken from the BLOB for ftBlob, else
      // from the value's string form.
      AppendQuoted(out, param.DataType() == ftBlob ? param.AsBlob() : value.AsString());
      return;
  }
}

}  // namespace

std::string SubstituteParams(std::string_view statement, const TParams& params) {
  std::string out;
  out.reserve(statement.size());
  std::string_view rest = statement;
  while (!rest.empty()) {
    const char* const front = rest.data();
    const std::string_view word = NextWord(rest);
    if (word.empty()) break;
    // A word that does not start where the remaining text started had something skipped before it,
    // so one space stands for it; "a   b" becomes "a b". No space is written at the very start.
    if (word.data() != front && !out.empty()) out += ' ';
    if (word != ":") {
      out += word;
      continue;
    }
    std::string_view name = NextWord(rest);
    if (name == "[") {
      // A bracket is a word of its own: the name runs to the closing one.
      const std::size_t close = rest.find(']');
      name = rest.substr(0, close);
      // Without a closing bracket the name runs to the end of the text and all of it is consumed.
      rest.remove_prefix(close == std::string_view::npos ? rest.size() : close + 1);
    } else {
      name = Unenclosed(name);
    }
    AppendLiteral(out, params.ParamByName(name));
  }
  // Trimming removes the space written before a reference that produced nothing at the end.
  std::size_t begin = 0;
  std::size_t end = out.size();
  while (begin < end && IsBlank(out[begin])) ++begin;
  while (end > begin && IsBlank(out[end - 1])) --end;
  return out.substr(begin, end - begin);
}

}  // namespace corvanta
