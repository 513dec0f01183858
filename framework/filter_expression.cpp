/*
 * Compiles a filter text against a list of fields into a self-contained byte block. Tokenize
 * splits the text into tokens ending in one End token. Compiler parses these by recursive descent,
 * from loosest to tightest: OR, AND, NOT, predicate, additive, term, unary, primary. The result is
 * Node records held by index in nodes_; along the way it types string constants that meet date and
 * time operands, and counts the output size as each node is added. Emit then writes a header, the
 * node area in preorder, and a literal area holding constants and each field name once, all
 * little-endian. Errors raise EDatabaseError with a 1-based position.
 */
#include "framework/filter_expression.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "framework/date_time.h"
#include "framework/exceptions.h"
#include "framework/logical_field_types.h"
#include "framework/variant.h"
#include "platform/text_case.h"

namespace corvanta {

namespace {

// Bounds the recursion depth, so deeply nested text fails with a message instead of exhausting the
// stack.
constexpr int kMaxNesting = 200;

enum class Tok { End, Name, String, Integer, Decimal, Symbol, Invalid };

struct Token {
  Tok kind = Tok::End;
  std::string text;       // name, string value, number text or symbol
  // A byte offset; the End token's position is the text length + 1.
  std::size_t position;   // 1-based
  // Bracketed names are never keywords, so [AND] or [Null] can name a field.
  bool bracketed = false; // [name]
};

// What a node is known to give, so far as the text tells.
enum class Kind { Text, Number, Boolean, Date, Time, DateTime, Null, Other };

// Children are indices into nodes_, not pointers, so the vector can grow while parsing. A
// ListElement's b links to the next element and is -1 at the end.
struct Node {
  explicit Node(TFilterNodeClass c) : cls(c) {}
  TFilterNodeClass cls;
  TFilterOperator op = TFilterOperator::NotDefined;
  Kind kind = Kind::Other;
  int a = -1;  // operand / left / list element's operand
  int b = -1;  // right / next list element
  // Only Comparison nodes emit caseInsensitive and partialLength; only Field nodes use fieldNumber
  // and fieldIndex.
  std::uint16_t caseInsensitive = 0;
  std::uint16_t partialLength = 0;
  std::uint16_t fieldNumber = 0;
  std::size_t fieldIndex = 0;
  std::uint16_t type = lftUnknown;  // constant's logical type
  Variant value;                    // constant's value (day number, milliseconds, ...)
  std::size_t position = 0;
};

// Gives the bytes each class takes in the node area. EmitNode writes the class at 0 and the
// operator at 4, then 16-bit members from 8. A Comparison has its flags at 8 and 10 and its
// operands at 12 and 14; a Constant has its type, literal size and literal offset at 8, 10 and 12.
// Add sums these sizes to bound the output before anything is emitted.
std::size_t NodeSize(TFilterNodeClass cls) {
  switch (cls) {
    case TFilterNodeClass::Unary: return 10;
    case TFilterNodeClass::Binary: return 12;
    case TFilterNodeClass::Comparison: return 16;
    case TFilterNodeClass::Field: return 12;
    case TFilterNodeClass::Constant: return 14;
    case TFilterNodeClass::ListElement: return 12;
  }
  return 0;
}

// Gives the bytes Literal appends for a constant: 'abc' takes 4 with its zero, and the null
// constant takes 0.
std::size_t LiteralSize(std::uint16_t type, const Variant& value) {
  switch (type) {
    case lftString: return value.AsString().size() + 1;
    case lftBoolean: return 2;
    case lftInt32:
    case lftDate:
    case lftTime: return 4;
    case lftInt64:
    case lftFloat:
    case lftDateTime: return 8;
    default: return 0;
  }
}

// Every numeric logical type collapses to Number. Unknown types give Other, which takes part in no
// date typing and no text options.
Kind KindOfType(std::uint16_t type) {
  switch (type) {
    case lftString: return Kind::Text;
    case lftDate: return Kind::Date;
    case lftTime: return Kind::Time;
    case lftDateTime: return Kind::DateTime;
    case lftBoolean: return Kind::Boolean;
    case lftInt16:
    case lftInt32:
    case lftFloat:
    case lftUInt16:
    case lftUInt32:
    case lftInt64: return Kind::Number;
    default: return Kind::Other;
  }
}

bool IsDateKind(Kind k) { return k == Kind::Date || k == Kind::Time || k == Kind::DateTime; }

bool IsNameStart(char c) {
  // Bytes from 0x80 up count as letters, so a name in a multi-byte encoding tokenizes as one name.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool IsNamePart(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void Fail(const std::string& expected, const std::string& found, std::size_t position) {
  throw EDatabaseError("Invalid filter expression: expected " + expected + " but found " + found + " at position " +
                       std::to_string(position));
}

// Only the first 24 bytes appear, so a 30-character name shows 24 characters and then "...".
std::string Describe(const Token& t) {
  if (t.kind == Tok::End) return "the end of the text";
  // Strings show their quotes; control bytes show as #<code>.
  std::string shown(1, '\'');
  for (const char c : std::string_view(t.text).substr(0, 24)) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      shown += '#';
      shown += std::to_string(u);
    } else {
      shown += c;
    }
  }
  if (t.text.size() > 24) shown += "...";
  shown += '\'';
  return shown;
}

// The vector always ends with exactly one End token, which Peek and Take rely on to stay inside
// it.
std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    Token t;
    t.position = i + 1;
    if (i >= s.size()) {
      tokens.push_back(std::move(t));
      return tokens;
    }
    const char c = s[i];
    if (IsNameStart(c)) {
      const std::size_t start = i;
      while (i < s.size() && IsNamePart(s[i])) ++i;
      t.kind = Tok::Name;
      t.text = s.substr(start, i - start);
    } else if (c == '[') {
      // There is no escaping inside brackets: the name is everything up to the first ']', and []
      // gives an empty name.
      const std::size_t close = s.find(']', i + 1);
      if (close == std::string_view::npos)
        Fail("']' to close the name opened at position " + std::to_string(i + 1), "the end of the text",
             s.size() + 1);
      t.kind = Tok::Name;
      t.bracketed = true;
      t.text = s.substr(i + 1, close - i - 1);
      i = close + 1;
    } else if (c == '\'') {
      ++i;
      // A doubled quote stands for one quote: 'it''s' reads as it's.
      while (true) {
        if (i >= s.size())
          Fail("' to close the string opened at position " + std::to_string(t.position), "the end of the text",
               s.size() + 1);
        // Text constants are written zero-terminated, so a zero byte inside one would cut it
        // short.
        if (s[i] == '\0') Fail("'", "a zero byte", i + 1);
        if (s[i] == '\'') {
          if (i + 1 < s.size() && s[i + 1] == '\'') {
            t.text += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        t.text += s[i++];
      }
      t.kind = Tok::String;
    } else if (IsDigit(c) || (c == '.' && i + 1 < s.size() && IsDigit(s[i + 1]))) {
      const std::size_t start = i;
      bool decimal = false;
      while (i < s.size() && IsDigit(s[i])) ++i;
      if (i < s.size() && s[i] == '.') {
        decimal = true;
        ++i;
        while (i < s.size() && IsDigit(s[i])) ++i;
      }
      if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && IsDigit(s[j])) {
          decimal = true;
          i = j;
          while (i < s.size() && IsDigit(s[i])) ++i;
        }
      }
      t.kind = decimal ? Tok::Decimal : Tok::Integer;
      t.text = s.substr(start, i - start);
      // A digit run that runs straight into a name character fails: 1e is reported as found '1e',
      // and 12abc as found '12a'.
      if (i < s.size() && IsNamePart(s[i])) Fail("an operator", "'" + t.text + s[i] + "'", t.position);
    } else if ((c == '<' || c == '>') && i + 1 < s.size() && (s[i + 1] == '=' || (c == '<' && s[i + 1] == '>'))) {
      t.kind = Tok::Symbol;
      t.text = s.substr(i, 2);
      i += 2;
    } else if (std::strchr("=<>+-*/(),", c) != nullptr && c != '\0') {
      t.kind = Tok::Symbol;
      t.text = std::string(1, c);
      ++i;
    } else {
      t.kind = Tok::Invalid;
      t.text = std::string(1, c);
      ++i;
    }
    tokens.push_back(std::move(t));
  }
}

class Compiler {
 public:
  Compiler(std::string_view text, const std::vector<TFilterField>& fields, TFilterOptions options)
      : fields_(fields), options_(options), tokens_(Tokenize(text)), nameCounted_(fields.size(), false) {
    // Most tokens become one node; lists add one per element.
    nodes_.reserve(tokens_.size() + tokens_.size() / 2);
  }

  std::vector<std::uint8_t> Run() {
    const int root = ParseOr();
    // Leftover text fails here, such as the 2 in a = 1 2.
    if (Peek().kind != Tok::End) Fail("an operator or the end of the text", Describe(Peek()), Peek().position);
    return Emit(root);
  }

 private:
  // Lookahead past the end clamps to the End token.
  const Token& Peek(std::size_t ahead = 0) const {
    return tokens_[std::min(next_ + ahead, tokens_.size() - 1)];
  }
  const Token& Take() {
    const Token& t = tokens_[next_];
    // Take stops at End, so taking again keeps returning End.
    if (next_ + 1 < tokens_.size()) ++next_;
    return t;
  }
  bool IsSymbol(const Token& t, std::string_view symbol) const { return t.kind == Tok::Symbol && t.text == symbol; }
  bool IsKeyword(const Token& t, std::string_view word) const {
    return t.kind == Tok::Name && !t.bracketed && AsciiSameText(t.text, word);
  }
  void Expect(std::string_view symbol) {
    if (!IsSymbol(Peek(), symbol)) Fail("'" + std::string(symbol) + "'", Describe(Peek()), Peek().position);
    Take();
  }

  // Nesting guard: parentheses, functions, NOT and signs each take a level.
  struct Level {
    // A level is counted on entry and released when the parsing function leaves, including by
    // exception.
    explicit Level(Compiler& c) : compiler(c) {
      if (++compiler.depth_ > kMaxNesting)
        Fail("at most " + std::to_string(kMaxNesting) + " nested levels", "more", compiler.Peek().position);
    }
    ~Level() { --compiler.depth_; }
    Compiler& compiler;
  };

  // budget_ adds up the output as the parse goes: the header, each node's NodeSize, each
  // constant's literal, and each field name the first time its field appears. A text that is too
  // large fails at the node that crosses kFilterMaxSize.
  int Add(Node node) {
    budget_ += NodeSize(node.cls);
    if (node.cls == TFilterNodeClass::Constant) budget_ += LiteralSize(node.type, node.value);
    if (node.cls == TFilterNodeClass::Field && !nameCounted_[node.fieldIndex]) {
      nameCounted_[node.fieldIndex] = true;
      budget_ += fields_[node.fieldIndex].Name.size() + 1;
    }
    if (budget_ > kFilterMaxSize)
      Fail("an expression that compiles to at most " + std::to_string(kFilterMaxSize) + " bytes", "more",
           node.position);
    nodes_.push_back(std::move(node));
    return static_cast<int>(nodes_.size() - 1);
  }

  int Unary(TFilterOperator op, int operand, Kind kind, std::size_t position) {
    Node n{TFilterNodeClass::Unary};
    n.op = op;
    n.a = operand;
    n.kind = kind;
    n.position = position;
    return Add(std::move(n));
  }
  int Binary(TFilterOperator op, int left, int right, Kind kind, std::size_t position) {
    Node n{TFilterNodeClass::Binary};
    n.op = op;
    n.a = left;
    n.b = right;
    n.kind = kind;
    n.position = position;
    return Add(std::move(n));
  }
  int Constant(std::uint16_t type, Variant value, std::size_t position) {
    Node n{TFilterNodeClass::Constant};
    n.type = type;
    n.value = std::move(value);
    n.kind = type == lftUnknown ? Kind::Null : KindOfType(type);
    n.position = position;
    return Add(std::move(n));
  }

  bool IsStringConstant(int i) const {
    return nodes_[i].cls == TFilterNodeClass::Constant && nodes_[i].type == lftString;
  }

  int ParseOr() {
    // Levels are counted here because parentheses, UPPER and LOWER re-enter the grammar through
    // ParseOr.
    Level level(*this);
    int left = ParseAnd();
    while (IsKeyword(Peek(), "OR")) {
      const std::size_t at = Take().position;
      left = Binary(TFilterOperator::Or, left, ParseAnd(), Kind::Boolean, at);
    }
    return left;
  }

  int ParseAnd() {
    // Both loops build left-associative chains, and AND binds tighter than OR: a OR b AND c
    // becomes Or(a, And(b, c)).
    int left = ParseNot();
    while (IsKeyword(Peek(), "AND")) {
      const std::size_t at = Take().position;
      left = Binary(TFilterOperator::And, left, ParseNot(), Kind::Boolean, at);
    }
    return left;
  }

  int ParseNot() {
    if (IsKeyword(Peek(), "NOT")) {
      Level level(*this);
      const std::size_t at = Take().position;
      // Recursing lets NOT NOT x nest, with each NOT taking a level.
      return Unary(TFilterOperator::Not, ParseNot(), Kind::Boolean, at);
    }
    return ParsePredicate();
  }

  static TFilterOperator RelationOf(const Token& t) {
    if (t.kind != Tok::Symbol) return TFilterOperator::NotDefined;
    if (t.text == "=") return TFilterOperator::Equal;
    if (t.text == "<>") return TFilterOperator::NotEqual;
    if (t.text == "<") return TFilterOperator::Less;
    if (t.text == ">") return TFilterOperator::Greater;
    if (t.text == "<=") return TFilterOperator::LessOrEqual;
    if (t.text == ">=") return TFilterOperator::GreaterOrEqual;
    return TFilterOperator::NotDefined;
  }

  int ParsePredicate() {
    const int left = ParseAdditive();
    const Token& t = Peek();
    // There is at most one relation per predicate. In a = b = c the second = is left over, and Run
    // reports it.
    const TFilterOperator relation = RelationOf(t);
    if (relation != TFilterOperator::NotDefined) {
      const std::size_t at = Take().position;
      return Comparison(relation, left, ParseAdditive(), at);
    }
    if (IsKeyword(t, "IS")) {
      const std::size_t at = Take().position;
      bool negated = false;
      if (IsKeyword(Peek(), "NOT")) {
        Take();
        negated = true;
      }
      if (!IsKeyword(Peek(), "NULL"))
        Fail(negated ? "NULL" : "NULL or NOT NULL", Describe(Peek()), Peek().position);
      Take();
      // IS NULL and IS NOT NULL become IsBlank and NotBlank over the left operand.
      return Unary(negated ? TFilterOperator::NotBlank : TFilterOperator::IsBlank, left, Kind::Boolean, at);
    }
    bool negated = false;
    std::size_t notAt = 0;
    // NOT here needs LIKE or IN after it. Otherwise it is left in place and fails later as
    // unexpected.
    if (IsKeyword(t, "NOT") && (IsKeyword(Peek(1), "LIKE") || IsKeyword(Peek(1), "IN"))) {
      notAt = Take().position;
      negated = true;
    }
    int result = -1;
    if (IsKeyword(Peek(), "LIKE")) {
      const std::size_t at = Take().position;
      result = Binary(TFilterOperator::Like, left, ParseAdditive(), Kind::Boolean, at);
    } else if (IsKeyword(Peek(), "IN")) {
      const std::size_t at = Take().position;
      // The left operand's kind goes to ParseList so that string items can be typed as dates. The
      // Binary's right operand is the head of the element chain.
      result = Binary(TFilterOperator::In, left, ParseList(nodes_[left].kind), Kind::Boolean, at);
    } else {
      return left;
    }
    return negated ? Unary(TFilterOperator::Not, result, Kind::Boolean, notAt) : result;
  }

  int ParseList(Kind valueKind) {
    // A list needs at least one element: x IN () fails because ')' is not an expression.
    Expect("(");
    int head = -1;
    int last = -1;
    while (true) {
      const std::size_t at = Peek().position;
      int operand = ParseAdditive();
      if (IsDateKind(valueKind) && IsStringConstant(operand)) TypeDateConstant(operand, valueKind);
      Node element{TFilterNodeClass::ListElement};
      element.a = operand;
      element.position = at;
      const int index = Add(std::move(element));
      if (last < 0) {
        head = index;
      } else {
        nodes_[last].b = index;
      }
      last = index;
      if (IsSymbol(Peek(), ")")) break;
      if (!IsSymbol(Peek(), ",")) Fail("',' or ')'", Describe(Peek()), Peek().position);
      Take();
    }
    Take();
    return head;
  }

  // A string constant read as the date, time or date-time the other side is.
  void TypeDateConstant(int index, Kind kind) {
    // The parts found by ReadDateTimeText decide the type. Date needs a date and no time, Time
    // needs no date, and DateTime needs a date with an optional time. The value then takes the
    // field's framework format: day number 1 at 06:00 gives 86400000 + 21600000 = 108000000 for a
    // date-time.
    Node& n = nodes_[index];
    DateTimeText t;
    const bool read = ReadDateTimeText(n.value.AsString(), t);
    switch (kind) {
      case Kind::Date:
        if (!read || !t.HasDate || t.HasTime)
          Fail("a date 'YYYY-MM-DD'", "'" + n.value.AsString() + "'", n.position);
        n.type = lftDate;
        n.value = Variant(static_cast<std::int64_t>(t.DayNumber));
        break;
      case Kind::Time:
        if (!read || t.HasDate) Fail("a time 'HH:MM[:SS[.fff]]'", "'" + n.value.AsString() + "'", n.position);
        n.type = lftTime;
        n.value = Variant(static_cast<std::int64_t>(t.Milliseconds));
        break;
      default:
        if (!read || !t.HasDate)
          Fail("a date-time 'YYYY-MM-DD[ HH:MM[:SS[.fff]]]'", "'" + n.value.AsString() + "'", n.position);
        n.type = lftDateTime;
        n.value = Variant(static_cast<double>(t.DayNumber) * static_cast<double>(kMSecsPerDay) +
                          static_cast<double>(t.Milliseconds));
        break;
    }
    n.kind = kind;
  }

  int Comparison(TFilterOperator relation, int left, int right, std::size_t at) {
    // Either side may be the string constant; the other side's kind picks date, time or date-time.
    if (IsDateKind(nodes_[left].kind) && IsStringConstant(right)) TypeDateConstant(right, nodes_[left].kind);
    if (IsDateKind(nodes_[right].kind) && IsStringConstant(left)) TypeDateConstant(left, nodes_[right].kind);
    const bool equality = relation == TFilterOperator::Equal || relation == TFilterOperator::NotEqual;
    // Only = and <> between two Text operands take the partial and case options; everything else
    // becomes a plain Binary.
    if (!equality || nodes_[left].kind != Kind::Text || nodes_[right].kind != Kind::Text)
      return Binary(relation, left, right, Kind::Boolean, at);
    std::size_t partial = 0;
    if (!options_.Contains(foNoPartialCompare)) {
      // The right side is tried first, so when both sides are starred constants only the right one
      // loses its '*'.
      for (const int side : {right, left}) {
        if (!IsStringConstant(side)) continue;
        const std::string text = nodes_[side].value.AsString();
        // A trailing '*' asks for a prefix match: Name = 'Sm*' compares against 'Sm' with
        // partialLength 2.
        if (text.empty() || text.back() != '*') continue;
        if (text.size() == 1) {
          // Every text begins with nothing.
          return Constant(lftBoolean, Variant(relation == TFilterOperator::Equal), at);
        }
        nodes_[side].value = Variant(text.substr(0, text.size() - 1));
        partial = text.size() - 1;
        break;
      }
    }
    const bool caseInsensitive = options_.Contains(foCaseInsensitive);
    // With neither option set, the plain Binary form is enough; otherwise the Comparison node
    // carries both flags.
    if (!caseInsensitive && partial == 0) return Binary(relation, left, right, Kind::Boolean, at);
    Node n{TFilterNodeClass::Comparison};
    n.op = relation;
    n.a = left;
    n.b = right;
    n.caseInsensitive = caseInsensitive ? 1 : 0;
    n.partialLength = static_cast<std::uint16_t>(partial);  // below the size limit
    n.kind = Kind::Boolean;
    n.position = at;
    return Add(std::move(n));
  }

  int ParseAdditive() {
    int left = ParseTerm();
    while (IsSymbol(Peek(), "+") || IsSymbol(Peek(), "-")) {
      const Token& t = Take();
      const bool add = t.text == "+";
      const std::size_t at = t.position;
      const int right = ParseTerm();
      const Kind a = nodes_[left].kind;
      const Kind b = nodes_[right].kind;
      Kind kind = Kind::Other;
      // Two numbers give Number, and two texts joined with + give Text. Any other mix is Other,
      // which no date typing applies to.
      if (a == Kind::Number && b == Kind::Number) kind = Kind::Number;
      if (add && a == Kind::Text && b == Kind::Text) kind = Kind::Text;
      left = Binary(add ? TFilterOperator::Add : TFilterOperator::Subtract, left, right, kind, at);
    }
    return left;
  }

  int ParseTerm() {
    int left = ParseUnary();
    while (IsSymbol(Peek(), "*") || IsSymbol(Peek(), "/")) {
      const Token& t = Take();
      const bool multiply = t.text == "*";
      const std::size_t at = t.position;
      const int right = ParseUnary();
      const Kind kind = nodes_[left].kind == Kind::Number && nodes_[right].kind == Kind::Number ? Kind::Number
                                                                                                 : Kind::Other;
      left = Binary(multiply ? TFilterOperator::Multiply : TFilterOperator::Divide, left, right, kind, at);
    }
    return left;
  }

  int ParseUnary() {
    if (!IsSymbol(Peek(), "-")) return ParsePrimary();
    Level level(*this);
    const std::size_t at = Take().position;
    // A minus right before a number folds into the literal. So -2147483648 stays a 32-bit constant
    // instead of a Minus over a 64-bit one.
    if (Peek().kind == Tok::Integer || Peek().kind == Tok::Decimal) {
      const Token& t = Take();
      return NumberConstant(t, true);
    }
    const int operand = ParseUnary();
    return Unary(TFilterOperator::Minus, operand, nodes_[operand].kind == Kind::Number ? Kind::Number : Kind::Other,
                 at);
  }

  int NumberConstant(const Token& t, bool negative) {
    const std::string text = negative ? "-" + t.text : t.text;
    if (t.kind == Tok::Integer) {
      std::int64_t v = 0;
      // An integer that overflows 64 bits falls through to the double parse, so
      // 9223372036854775808 becomes a Float constant.
      auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (ec == std::errc() && p == text.data() + text.size()) {
        const bool fits32 = v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
        return Constant(fits32 ? lftInt32 : lftInt64, Variant(v), t.position);
      }
    }
    double d = 0;
    // chars_format::general accepts both fixed and exponent forms. An out-of-range value such as
    // 1e999 reports an error and fails here.
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d, std::chars_format::general);
    if (ec != std::errc() || p != text.data() + text.size()) Fail("a number", "'" + t.text + "'", t.position);
    return Constant(lftFloat, Variant(d), t.position);
  }

  int ParsePrimary() {
    const Token& t = Peek();
    switch (t.kind) {
      case Tok::Integer:
      case Tok::Decimal: Take(); return NumberConstant(t, false);
      case Tok::String: Take(); return Constant(lftString, Variant(t.text), t.position);
      case Tok::Name: {
        // Unbracketed names are checked first against NULL, TRUE, FALSE and the UPPER and LOWER
        // functions. UPPER without a following '(' is looked up as a field.
        if (!t.bracketed) {
          if (AsciiSameText(t.text, "NULL")) {
            Take();
            return Constant(lftUnknown, Variant(), t.position);
          }
          if (AsciiSameText(t.text, "TRUE") || AsciiSameText(t.text, "FALSE")) {
            Take();
            return Constant(lftBoolean, Variant(AsciiSameText(t.text, "TRUE")), t.position);
          }
          if ((AsciiSameText(t.text, "UPPER") || AsciiSameText(t.text, "LOWER")) && IsSymbol(Peek(1), "(")) {
            const bool upper = AsciiSameText(t.text, "UPPER");
            const std::size_t at = Take().position;
            Take();
            const int operand = ParseOr();
            Expect(")");
            return Unary(upper ? TFilterOperator::Upper : TFilterOperator::Lower, operand, Kind::Text, at);
          }
          // A reserved word where an operand belongs fails; bracketing it makes it a field name.
          static constexpr std::string_view kReserved[] = {"AND", "OR", "NOT", "IS", "LIKE", "IN"};
          for (const std::string_view word : kReserved) {
            if (AsciiSameText(t.text, word)) Fail("an expression", Describe(t), t.position);
          }
        }
        Take();
        return FieldNode(t);
      }
      case Tok::Symbol:
        if (t.text == "(") {
          Take();
          const int inner = ParseOr();
          Expect(")");
          return inner;
        }
        break;
      default: break;
    }
    // Reached for End, for Invalid tokens and for any symbol other than '('.
    Fail("an expression", Describe(t), t.position);
  }

  int FieldNode(const Token& t) {
    // Field names match with AnsiSameText, and the first match wins. An unknown name raises its
    // own message, without a position.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (AnsiSameText(fields_[i].Name, t.text)) {
        Node n{TFilterNodeClass::Field};
        n.fieldNumber = fields_[i].FieldNumber;
        n.fieldIndex = i;
        n.kind = KindOfType(fields_[i].FieldType);
        n.position = t.position;
        return Add(std::move(n));
      }
    }
    throw EDatabaseError("Field '" + t.text + "' not found");
  }

  // Writing the layout.
  static void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    // Offsets and sizes are written least significant byte first.
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  static void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  static void Append64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  }

  // Returns the constant's offset from the start of the literal area. A null constant appends
  // nothing and gets offset 0 with size 0. Booleans take two bytes, 1 or 0, and doubles are copied
  // as their bit pattern.
  std::uint16_t Literal(const Node& n) {
    const std::size_t at = literals_.size();
    switch (n.type) {
      case lftString: {
        const std::string s = n.value.AsString();
        literals_.insert(literals_.end(), s.begin(), s.end());
        literals_.push_back(0);
        break;
      }
      case lftBoolean:
        literals_.push_back(n.value.AsBoolean() ? 1 : 0);
        literals_.push_back(0);
        break;
      case lftInt32:
      case lftDate:
      case lftTime: {
        const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(n.value.AsInteger()));
        for (int k = 0; k < 4; ++k) literals_.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
        break;
      }
      case lftInt64: Append64(literals_, static_cast<std::uint64_t>(n.value.AsInteger())); break;
      case lftFloat:
      case lftDateTime: {
        const double d = n.value.AsDouble();
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        Append64(literals_, bits);
        break;
      }
      default: return 0;
    }
    return static_cast<std::uint16_t>(at);
  }

  // Works in preorder: a node's bytes are reserved before its children are emitted, so every child
  // lies after its parent. The child offsets, relative to the node area, are filled in once the
  // recursive calls return. Writes go through indices, so area_ growing during those calls leaves
  // them valid.
  std::uint16_t EmitNode(int index) {
    const Node& n = nodes_[index];
    const std::size_t at = area_.size();
    area_.resize(at + NodeSize(n.cls), 0);
    ++count_;
    Put32(area_, at, static_cast<std::uint32_t>(n.cls));
    Put32(area_, at + 4, static_cast<std::uint32_t>(n.op));
    switch (n.cls) {
      case TFilterNodeClass::Unary: Put16(area_, at + 8, EmitNode(n.a)); break;
      case TFilterNodeClass::Binary:
      case TFilterNodeClass::Comparison: {
        const std::size_t members = n.cls == TFilterNodeClass::Comparison ? at + 12 : at + 8;
        const std::uint16_t left = EmitNode(n.a);
        const std::uint16_t right = EmitNode(n.b);
        Put16(area_, members, left);
        Put16(area_, members + 2, right);
        if (n.cls == TFilterNodeClass::Comparison) {
          Put16(area_, at + 8, n.caseInsensitive);
          Put16(area_, at + 10, n.partialLength);
        }
        break;
      }
      case TFilterNodeClass::Field: {
        // A field's name is written to the literal area the first time any node refers to it;
        // later nodes for the same field reuse that offset.
        if (nameOffsets_[n.fieldIndex] < 0) {
          nameOffsets_[n.fieldIndex] = static_cast<int>(literals_.size());
          const std::string& name = fields_[n.fieldIndex].Name;
          literals_.insert(literals_.end(), name.begin(), name.end());
          literals_.push_back(0);
        }
        Put16(area_, at + 8, n.fieldNumber);
        Put16(area_, at + 10, static_cast<std::uint16_t>(nameOffsets_[n.fieldIndex]));
        break;
      }
      case TFilterNodeClass::Constant:
        Put16(area_, at + 8, n.type);
        Put16(area_, at + 10, static_cast<std::uint16_t>(LiteralSize(n.type, n.value)));
        Put16(area_, at + 12, Literal(n));
        break;
      case TFilterNodeClass::ListElement: {
        // The chain is written element after element, each followed by its
        // operand, without recursing along the chain.
        std::size_t element = at;
        // For IN (1, 2) the area holds an element, constant 1, an element, then constant 2. Each
        // element's next offset, at 10, points to the following element, and the last element
        // keeps the 0 from the resize.
        int current = index;
        while (true) {
          Put16(area_, element + 8, EmitNode(nodes_[current].a));
          current = nodes_[current].b;
          if (current < 0) break;
          const std::size_t nextAt = area_.size();
          area_.resize(nextAt + NodeSize(TFilterNodeClass::ListElement), 0);
          ++count_;
          Put32(area_, nextAt, static_cast<std::uint32_t>(TFilterNodeClass::ListElement));
          Put16(area_, element + 10, static_cast<std::uint16_t>(nextAt));
          element = nextAt;
        }
        break;
      }
    }
    return static_cast<std::uint16_t>(at);
  }

  std::vector<std::uint8_t> Emit(int root) {
    // Field name offsets start unset, as -1, so the first reference to a field writes its name.
    nameOffsets_.assign(fields_.size(), -1);
    EmitNode(root);
    // The layout is a kFilterHeaderSize-byte header, then the node area, then the literal area.
    // The header holds the version, total size, node count, node area start and literal area start
    // as 16-bit values at offsets 0 to 8.
    const std::size_t literalStart = kFilterHeaderSize + area_.size();
    const std::size_t total = literalStart + literals_.size();
    std::vector<std::uint8_t> out(total, 0);
    Put16(out, 0, kFilterExpressionVersion);
    Put16(out, 2, static_cast<std::uint16_t>(total));
    Put16(out, 4, static_cast<std::uint16_t>(count_));
    Put16(out, 6, static_cast<std::uint16_t>(kFilterHeaderSize));
    Put16(out, 8, static_cast<std::uint16_t>(literalStart));
    std::memcpy(out.data() + kFilterHeaderSize, area_.data(), area_.size());
    if (!literals_.empty()) std::memcpy(out.data() + literalStart, literals_.data(), literals_.size());
    return out;
  }

  const std::vector<TFilterField>& fields_;
  TFilterOptions options_;
  std::vector<Token> tokens_;
  std::size_t next_ = 0;
  int depth_ = 0;
  std::vector<Node> nodes_;
  // Starts at the header size; Add adds the rest.
  std::size_t budget_ = kFilterHeaderSize;
  std::vector<bool> nameCounted_;
  std::vector<std::uint8_t> area_;
  std::vector<std::uint8_t> literals_;
  std::vector<int> nameOffsets_;
  std::size_t count_ = 0;
};

}  // namespace

std::vector<std::uint8_t> CompileFilterExpression(std::string_view text, const std::vector<TFilterField>& fields,
                                                  TFilterOptions options) {
  // Each call gets its own Compiler, so nothing carries over between compilations.
  return Compiler(text, fields, options).Run();
}

}  // namespace corvanta
