// Message formatting with the runtime's Format semantics.
//
// Directives: %[-][width][.precision]type with type s (string; precision
// cuts it), d (signed), u (unsigned), x (lower-case hex), X (upper-case hex)
// and %% for a percent sign. Arguments are matched to directives in order; a
// directive without an argument, or of the wrong kind, raises EConvertError
// with "Format '<format>' invalid or incompatible with argument".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace corvanta {

class FormatArg {
 public:
  FormatArg(std::string_view s) : value_(std::string(s)) {}
  FormatArg(const char* s) : value_(std::string(s)) {}
  FormatArg(const std::string& s) : value_(s) {}
  FormatArg(int v) : value_(static_cast<std::int64_t>(v)) {}
  FormatArg(long v) : value_(static_cast<std::int64_t>(v)) {}
  FormatArg(long long v) : value_(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned v) : value_(static_cast<std::uint64_t>(v)) {}
  FormatArg(unsigned long v) : value_(static_cast<std::uint64_t>(v)) {}
  FormatArg(unsigned long long v) : value_(static_cast<std::uint64_t>(v)) {}

  const std::variant<std::string, std::int64_t, std::uint64_t>& Value() const { return value_; }

 private:
  std::variant<std::string, std::int64_t, std::uint64_t> value_;
};

std::string Format(std::string_view format, std::initializer_list<FormatArg> args);

}  // namespace corvanta
