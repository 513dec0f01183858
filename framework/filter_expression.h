// The filter expression compiler: turns a data set's filter text into the
// compiled expression that filters carry and evaluate record by record.
//
// The compiler knows only the field list it is given (name, logical type,
// field number); it reads no record and talks to no server.
//
// Filter language
// ---------------
//   field names      Price, Name_2, [Unit Price] (brackets for names with
//                    blanks or that read as a keyword; no brackets inside).
//                    Looked up ignoring the workstation's letter case; the
//                    first field of that name wins.
//   constants        'text' ('' for a quote), 12, 3.25, 1e3, .5, NULL, TRUE,
//                    FALSE. Integers that fit 32 bits are 32-bit constants,
//                    larger ones 64-bit, beyond 64 bits doubles. A minus sign
//                    before a number is part of the constant.
//   operators        by falling precedence:
//                      - (sign)   * /   + -
//                      = <> < > <= >=  LIKE  NOT LIKE  IN (list)  NOT IN (list)
//                      IS NULL  IS NOT NULL
//                      NOT   AND   OR
//                    Comparisons do not chain (a = b = c is an error); use
//                    parentheses. UPPER(x) and LOWER(x) give x's text in upper
//                    or lower case; an identifier UPPER or LOWER that is not
//                    followed by "(" is a field name. Keywords ignore case.
//   dates            a string constant compared with (or listed in IN
//                    against) a date, time or date-time field becomes a
//                    constant of that field's type: 'YYYY-MM-DD' for a date,
//                    'HH:MM[:SS[.fff]]' for a time, either the date alone or
//                    'YYYY-MM-DD HH:MM[:SS[.fff]]' for a date-time. Any other
//                    text there does not compile.
//   options          foCaseInsensitive: = and <> between two texts compare
//                    ignoring letter case. Unless foNoPartialCompare is set,
//                    a string constant ending in * in such a comparison
//                    compares only the characters before the *: Name = 'Ab*'
//                    holds for every name beginning with Ab (the * is not part
//                    of the stored constant), Name = '*' for every record
//                    (compiled as the constant TRUE, <> '*' as FALSE). Only
//                    these comparisons produce comparison nodes (class 3); all
//                    other operators, LIKE included, produce unary and binary
//                    nodes, whose LIKE always ignores case.
//   "Texts" are string fields, string constants, UPPER/LOWER and + of two
//   texts.
//
// Failures raise EDatabaseError:
//   "Invalid filter expression: expected <what> but found <token> at
//   position <n>" (n counts characters from 1; <token> is 'text' or "the end
//   of the text"), the same form for an unclosed string or bracket name, a
//   zero byte in a string, a nesting deeper than 200 levels of parentheses,
//   NOT, signs and functions, and a compiled result past 65,535 bytes;
//   "Field '<name>' not found" for an unknown field name.
//
// Compiled expression layout
// --------------------------
// All numbers little-endian, packed without padding: read multi-byte values
// with memcpy, never through a cast pointer (nothing is aligned).
//
// Header, at byte 0 (kFilterHeaderSize bytes):
//
//   offset size meaning
//   ------ ---- -------------------------------------------------------
//        0    2 version, kFilterExpressionVersion
//        2    2 total size in bytes, header included (copy this many)
//        4    2 node count
//        6    2 node start: offset of the node area from byte 0 (10)
//        8    2 literal start: offset of the literal area from byte 0;
//               the literal area runs from there to the total size
//
// Node area: nodes one after the other, first the root, each node before its
// operands (pre-order). A node is addressed by its offset from the node
// start, so the root is node 0. Every node begins with:
//
//   offset size meaning
//   ------ ---- -------------------------------------------------------
//        0    4 class (TFilterNodeClass)
//        4    4 operator (TFilterOperator); 0 for field, constant and
//               list element nodes
//
// followed by 16-bit members by class (node offsets from the node start,
// literal offsets from the literal start):
//
//   class            size  8          10           12          14
//   ---------------- ----  ---------- ------------ ----------- -----------
//   1 unary            10  operand
//   2 binary           12  left       right
//   3 comparison       16  case-      partial      left        right
//                          insensitive length
//                          (1 / 0)    (0 = whole)
//   4 field            12  field      name: literal
//                          number     offset
//   5 constant         14  logical    literal      literal
//                          type       size         offset
//  11 list element     12  operand    next element
//                                     (0 ends the list)
//
// Operators by class:
//   unary       IsBlank (IS NULL), NotBlank (IS NOT NULL), Not, Minus,
//               Upper, Lower
//   binary      Equal .. LessOrEqual, And, Or, Add, Subtract, Multiply,
//               Divide, Like (left: value, right: pattern with % for any run
//               and ? for one character), In (left: value, right: the first
//               list element of the chain)
//   comparison  Equal, NotEqual (texts; see the options above)
//
// Literal area: the field nodes' names, zero-terminated, and the constants'
// values in the framework field formats, by logical type (TLogicalFieldType):
//
//   type          size  value
//   ------------- ----  -------------------------------------------------
//   lftString     n+1   the n characters as written (quotes undone, no
//                       escaping), then a zero byte; never holds a zero
//                       byte before the end
//   lftBoolean       2  1 TRUE, 0 FALSE
//   lftInt32         4  signed
//   lftInt64         8  signed
//   lftFloat         8  IEEE double
//   lftDate          4  day number, 1 January of year 1 = day 1
//   lftTime          4  milliseconds since midnight
//   lftDateTime      8  double: day number * 86,400,000 + milliseconds
//   lftUnknown       0  NULL (literal offset 0)
//
// A 64-bit constant is a 64-bit integer value: read it (and lftInt64
// fields) as such, not as null. Partial length counts the constant's
// characters as stored, before any escaping an evaluator may apply to both
// sides: compare the escaped forms of that many leading characters. The tree's depth is bounded
// only by the size limit (a chain of 1,000 ORs is 1,000 deep).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

constexpr std::uint16_t kFilterExpressionVersion = 1;
constexpr std::size_t kFilterHeaderSize = 10;
constexpr std::size_t kFilterMaxSize = 65535;

enum class TFilterNodeClass : std::uint32_t {
  Unary = 1,
  Binary = 2,
  Comparison = 3,
  Field = 4,
  Constant = 5,
  ListElement = 11,
};

enum class TFilterOperator : std::uint32_t {
  NotDefined = 0,
  IsBlank = 1,
  NotBlank = 2,
  Equal = 3,
  NotEqual = 4,
  Greater = 5,
  Less = 6,
  GreaterOrEqual = 7,
  LessOrEqual = 8,
  Not = 9,
  And = 10,
  Or = 11,
  Minus = 15,
  Add = 16,
  Subtract = 17,
  Multiply = 18,
  Divide = 19,
  Modulo = 20,
  Remainder = 21,
  Sum = 22,
  Continue = 27,
  Like = 30,
  In = 31,
  Upper = 33,
  Lower = 34,
  Assign = 37,
};

enum TFilterOption : std::uint8_t { foCaseInsensitive, foNoPartialCompare };

class TFilterOptions {
 public:
  constexpr TFilterOptions() = default;
  constexpr TFilterOptions(std::initializer_list<TFilterOption> options) {
    for (TFilterOption o : options) bits_ |= static_cast<std::uint8_t>(1u << o);
  }
  constexpr bool Contains(TFilterOption o) const { return (bits_ >> o) & 1u; }
  constexpr void Include(TFilterOption o) { bits_ |= static_cast<std::uint8_t>(1u << o); }
  constexpr void Exclude(TFilterOption o) { bits_ &= static_cast<std::uint8_t>(~(1u << o)); }
  constexpr bool operator==(const TFilterOptions&) const = default;

 private:
  std::uint8_t bits_ = 0;
};

// One field a filter may name.
struct TFilterField {
  std::string Name;
  std::uint16_t FieldType = 0;    // TLogicalFieldType
  std::uint16_t FieldNumber = 0;  // 1-based, as the cursor numbers its fields
};

// The compiled expression for text (layout above); raises EDatabaseError as
// described above. Safe to call from any thread.
std::vector<std::uint8_t> CompileFilterExpression(std::string_view text, const std::vector<TFilterField>& fields,
                                                  TFilterOptions options = {});

}  // namespace corvanta
