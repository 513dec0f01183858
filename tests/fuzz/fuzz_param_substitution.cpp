// Fuzzes parameter substitution: any text string parameter comes back as one
// single-quoted literal that reads back as the text (no quote ends it early),
// a statement without ":" loses or gains no character but blanks, and any
// statement gives a result or the lookup and date errors, never a crash.
//
// Input: a flags byte (bit 0: the string parameter is BLOB data; bits 1-2:
// the date parameter's declared type, ftDate, ftTime, ftDateTime or
// ftString; bit 3: the boolean's value), a length byte and that many bytes
// of string value, eight bytes each of an integer, a double and a date-time,
// then the statement text. Missing bytes count as zero.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "access/param_substitution.h"
#include "framework/exceptions.h"
#include "framework/params.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace corvanta;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}
  std::string_view Take(std::size_t count) {
    const std::string_view part = rest_.substr(0, count);
    rest_.remove_prefix(part.size());
    return part;
  }
  std::uint8_t Byte() {
    const std::string_view part = Take(1);
    return part.empty() ? 0 : static_cast<std::uint8_t>(part[0]);
  }
  template <typename T>
  T Bits() {
    char bytes[sizeof(T)] = {};
    const std::string_view part = Take(sizeof(T));
    std::memcpy(bytes, part.data(), part.size());
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }
  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// The literal is one quoted text whose escapes read back as expected.
void CheckStringLiteral(std::string_view literal, std::string_view expected) {
  FUZZ_CHECK(literal.size() >= 2 && literal.front() == '\'' && literal.back() == '\'');
  std::string text;
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    const char c = literal[i];
    FUZZ_CHECK(c != '\'' && c != '"' && c != '\0' && c != '\n' && c != '\r' && c != '\t');
    if (c != '\\') {
      text.push_back(c);
      continue;
    }
    FUZZ_CHECK(i + 2 < literal.size());
    const char escaped = literal[++i];
    switch (escaped) {
      case '0': text.push_back('\0'); break;
      case 't': text.push_back('\t'); break;
      case 'n': text.push_back('\n'); break;
      case 'r': text.push_back('\r'); break;
      default:
        FUZZ_CHECK(escaped == '\'' || escaped == '"' || escaped == '\\');
        text.push_back(escaped);
    }
  }
  FUZZ_CHECK(text == expected);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Without spaces and tabs, and then without CR and LF at both ends.
std::string Squeezed(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' && c != '\t') out.push_back(c);
  }
  std::size_t begin = 0;
  std::size_t end = out.size();
  while (begin < end && IsBlank(out[begin])) ++begin;
  while (end > begin && IsBlank(out[end - 1])) --end;
  return out.substr(begin, end - begin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const std::uint8_t flags = in.Byte();
  const std::string text(in.Take(in.Byte()));
  const auto integer = in.Bits<std::int64_t>();
  const auto number = in.Bits<double>();
  const auto moment = in.Bits<double>();
  const std::string_view statement = in.Rest();

  static constexpr TFieldType kDateTypes[] = {ftDate, ftTime, ftDateTime, ftString};
  TParams params;
  TParam& s = params.CreateParam(ftUnknown, "s");
  if (flags & 1) {
    s.SetBlobData(text);
  } else {
    s.SetAsString(text);
  }
  params.CreateParam(ftUnknown, "i").SetValue(Variant(integer));
  params.CreateParam(ftUnknown, "f").SetAsFloat(number);
  params.CreateParam(ftUnknown, "c").SetAsCurrency(number);
  TParam& d = params.CreateParam(kDateTypes[(flags >> 1) & 3], "d");
  d.SetValue(Variant(VarDateTime{moment}));
  params.CreateParam(ftUnknown, "b").SetAsBoolean((flags & 8) != 0);
  params.CreateParam(ftString, "n");

  const std::string literal = SubstituteParams("v=:s", params);
  FUZZ_CHECK(literal.substr(0, 2) == "v=");
  CheckStringLiteral(std::string_view(literal).substr(2), text);

  try {
    const std::string date = SubstituteParams(":d", params);
    if (d.DataType() == ftString) {
      FUZZ_CHECK(date.empty());
    } else {
      FUZZ_CHECK(date.size() >= 2 && date.front() == '\'' && date.back() == '\'');
      for (std::size_t i = 1; i + 1 < date.size(); ++i) FUZZ_CHECK(date[i] != '\'' && date[i] != '\\');
    }
  } catch (const EConvertError&) {
  }

  const bool plain = statement.find(':') == std::string_view::npos;
  try {
    const std::string result = SubstituteParams(statement, params);
    if (plain) FUZZ_CHECK(Squeezed(result) == Squeezed(statement));
    FUZZ_CHECK(result.empty() || (!IsBlank(result.front()) && !IsBlank(result.back())));
  } catch (const EDatabaseError&) {
    FUZZ_CHECK(!plain);
  } catch (const EConvertError&) {
    FUZZ_CHECK(!plain);
  }
  return 0;
}
