/*
 * Checks the filter compiler, which turns a filter text into one byte buffer checked against the
 * fields in kFields. The buffer holds a ten-byte header, then an area of nodes, then an area of
 * literals, with every number written low byte first. Walker reads such a buffer back into a text
 * tree and rejects any layout fault along the way, so most tests compare that text, while the
 * layout tests compare the bytes themselves. ErrorOf returns the message of the EDatabaseError the
 * compiler throws, or (compiled) when nothing is thrown; the last test pushes the compiler to its
 * depth and size limits.
 */
#include "framework/filter_expression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/exceptions.h"
#include "framework/logical_field_types.h"
#include "framework/variant.h"

namespace corvanta {
namespace {

// Each entry holds a name, a logical type and a field number; the number appears after # in
// rendered trees.
const std::vector<TFilterField> kFields = {
    {"Name", lftString, 1},       {"Price", lftFloat, 2},      {"Qty", lftInt32, 3},
    {"Unit Price", lftFloat, 4},  {"Born", lftDate, 5},        {"Opens", lftTime, 6},
    {"Stamp", lftDateTime, 7},    {"Active", lftBoolean, 8},   {"City", lftString, 9},
    {"Lower", lftString, 10},     {"Größe", lftInt16, 11},
};

// Reads a compiled expression back into text, checking on the way that every
// offset stays inside the stated areas and that the header's counts are
// right. Operators print as in the filter language (NEG for the sign,
// ISNULL/NOTNULL for the blank tests); comparison nodes as =[ci,p3];
// constants as 'text', 12 (32-bit), 12L (64-bit), 2.5F, TRUE, NULL, D<day
// number>, T<milliseconds>, DT<value>; fields as Name#<number>; lists as
// [a, b].
class Walker {
 public:
  // The header is five 16-bit words: version, total size, node count, start of the node area and
  // start of the literal area. The node area must begin right after the header, and the literal
  // area must lie between the node area's start and the end of the buffer.
  explicit Walker(const std::vector<std::uint8_t>& code) : code_(code) {
    Require(code.size() >= kFilterHeaderSize, "short header");
    Require(U16(0) == kFilterExpressionVersion, "version");
    Require(U16(2) == code.size(), "total size");
    nodeStart_ = U16(6);
    literalStart_ = U16(8);
    Require(nodeStart_ == kFilterHeaderSize && literalStart_ >= nodeStart_ && literalStart_ <= code.size(),
            "area starts");
  }

  // Rendering starts at node offset 0, the root. Afterwards every node, list links included, must
  // have been visited exactly once, for seen_ to match the header's node count.
  std::string Render() {
    std::string text = Node(0);
    Require(seen_.size() == U16(4), "node count");
    return text;
  }

 private:
  static void Require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("bad layout: ") + what);
  }
  std::uint16_t U16(std::size_t at) const {
    Require(at + 2 <= code_.size(), "read past the end");
    // The low byte comes first; the bound check turns any offset past the buffer into a layout
    // error instead of a read beyond it.
    return static_cast<std::uint16_t>(code_[at] | code_[at + 1] << 8);
  }
  // Two 16-bit halves, low half first, so a class of 2 is read from the bytes 2, 0, 0, 0.
  std::uint32_t U32(std::size_t at) const { return U16(at) | static_cast<std::uint32_t>(U16(at + 2)) << 16; }
  const std::uint8_t* Literal(std::uint16_t offset, std::size_t size) const {
    // Literal offsets count from the start of the literal area, and the whole run of size bytes
    // must lie inside the buffer.
    Require(literalStart_ + offset + size <= code_.size(), "literal out of bounds");
    return code_.data() + literalStart_ + offset;
  }
  std::string ZeroTerminated(std::uint16_t offset) const {
    const std::uint8_t* p = Literal(offset, 1);
    // The terminator is searched for up to the end of the buffer, so text with no zero byte is
    // reported rather than read past.
    const std::size_t room = code_.size() - (p - code_.data());
    const void* end = std::memchr(p, 0, room);
    Require(end != nullptr, "unterminated text");
    return std::string(reinterpret_cast<const char*>(p), static_cast<const std::uint8_t*>(end) - p);
  }

  // An unknown code prints as ?, so a wrong operator shows up in the rendered tree instead of
  // stopping the walk.
  static const char* OperatorText(std::uint32_t op) {
    switch (op) {
      case 1: return "ISNULL";
      case 2: return "NOTNULL";
      case 3: return "=";
      case 4: return "<>";
      case 5: return ">";
      case 6: return "<";
      case 7: return ">=";
      case 8: return "<=";
      case 9: return "NOT";
      case 10: return "AND";
      case 11: return "OR";
      case 15: return "NEG";
      case 16: return "+";
      case 17: return "-";
      case 18: return "*";
      case 19: return "/";
      case 30: return "LIKE";
      case 31: return "IN";
      case 33: return "UPPER";
      case 34: return "LOWER";
    }
    return "?";
  }

  // Every node starts with a 32-bit class and a 32-bit operator. The class decides how many bytes
  // follow and which 16-bit words are child offsets, all of them relative to the node area.
  std::string Node(std::uint16_t offset) {
    const std::size_t at = nodeStart_ + offset;
    Require(at + 8 <= literalStart_, "node out of the node area");
    // Meeting an offset twice means two parents share a node or the tree loops back on itself, and
    // either is rejected.
    Require(seen_.insert(offset).second, "node reached twice");
    const std::uint32_t cls = U32(at);
    const std::uint32_t op = U32(at + 4);
    auto end = [&](std::size_t size) { Require(at + size <= literalStart_, "node runs past the node area"); };
    switch (cls) {
      // Class 1 is a unary node of 10 bytes with its operand at byte 8; class 2 is a binary node
      // of 12 bytes with left and right at bytes 8 and 10.
      case 1: end(10); return std::string(OperatorText(op)) + "(" + Node(U16(at + 8)) + ")";
      case 2:
        end(12);
        return std::string(OperatorText(op)) + "(" + Node(U16(at + 8)) + ", " + Node(U16(at + 10)) + ")";
      case 3: {
        end(16);
        // A comparison node holds a case flag at byte 8 and a prefix length at byte 10, then the
        // two operands; with both set it renders as =[ci,p2].
        std::string flags = U16(at + 8) ? "ci" : "";
        if (U16(at + 10)) flags += (flags.empty() ? "p" : ",p") + std::to_string(U16(at + 10));
        return std::string(OperatorText(op)) + "[" + flags + "](" + Node(U16(at + 12)) + ", " + Node(U16(at + 14)) +
               ")";
      }
      case 4:
        end(12);
        Require(op == 0, "field operator");
        // A field node holds operator 0, the field number at byte 8 and the literal offset of its
        // name at byte 10, so Price renders as Price#2.
        return ZeroTerminated(U16(at + 10)) + "#" + std::to_string(U16(at + 8));
      // A constant node holds its type, byte size and literal offset at bytes 8, 10 and 12.
      case 5: end(14); Require(op == 0, "constant operator"); return Constant(U16(at + 8), U16(at + 10), U16(at + 12));
      case 11: {
        end(12);
        std::string text = "[" + Node(U16(at + 8));
        // Offset 0 can mark the end of the chain because it always holds the root, never a list
        // link.
        for (std::uint16_t next = U16(at + 10); next != 0;) {
          const std::size_t element = nodeStart_ + next;
          // Each link must be a class 11 node with its 12 bytes before the literal area. The chain
          // is walked in a loop, so a long list adds no recursion.
          Require(element + 12 <= literalStart_ && U32(element) == 11, "list chain");
          Require(seen_.insert(next).second, "list element reached twice");
          text += ", " + Node(U16(element + 8));
          next = U16(element + 10);
        }
        return text + "]";
      }
    }
    Require(false, "node class");
    return "";
  }

  // Each type has a fixed size, except text, whose size must be its length plus the terminating
  // zero; a size that does not match is rejected.
  std::string Constant(std::uint16_t type, std::uint16_t size, std::uint16_t offset) const {
    const std::uint8_t* p = Literal(offset, size);
    auto expectSize = [&](std::size_t n) { Require(size == n, "constant size"); };
    std::int32_t i32;
    std::int64_t i64;
    double d;
    switch (type) {
      case lftString: {
        const std::string s = ZeroTerminated(offset);
        expectSize(s.size() + 1);
        return "'" + s + "'";
      }
      // A boolean takes two bytes and prints TRUE for any nonzero value.
      case lftBoolean: expectSize(2); return p[0] | p[1] << 8 ? "TRUE" : "FALSE";
      case lftInt32: expectSize(4); std::memcpy(&i32, p, 4); return std::to_string(i32);
      case lftInt64: expectSize(8); std::memcpy(&i64, p, 8); return std::to_string(i64) + "L";
      // Floats print through Variant's text form with an F added, so 1e3 shows as 1000F.
      case lftFloat: expectSize(8); std::memcpy(&d, p, 8); return Variant(d).AsString() + "F";
      case lftDate: expectSize(4); std::memcpy(&i32, p, 4); return "D" + std::to_string(i32);
      case lftTime: expectSize(4); std::memcpy(&i32, p, 4); return "T" + std::to_string(i32);
      // A date-time is a double counting milliseconds, as the constant bytes test shows for day 1
      // at one millisecond past midnight.
      case lftDateTime: expectSize(8); std::memcpy(&d, p, 8); return "DT" + Variant(d).AsString();
      // NULL is a constant of unknown type with zero bytes.
      case lftUnknown: expectSize(0); return "NULL";
    }
    Require(false, "constant type");
    return "";
  }

  const std::vector<std::uint8_t>& code_;
  std::size_t nodeStart_ = 0;
  std::size_t literalStart_ = 0;
  std::set<std::uint16_t> seen_;
};

// A layout fault comes out of this as runtime_error and a bad text as EDatabaseError; either one
// fails the calling test.
std::string Compiled(std::string_view text, TFilterOptions options = {}) {
  return Walker(CompileFilterExpression(text, kFields, options)).Render();
}

// Only EDatabaseError is caught, so a layout error or any other exception still fails the test.
std::string ErrorOf(std::string_view text, TFilterOptions options = {}) {
  try {
    CompileFilterExpression(text, kFields, options);
  } catch (const EDatabaseError& error) {
    return error.Message();
  }
  return "(compiled)";
}

struct Case {
  const char* text;
  const char* tree;
};

TEST(FilterExpressionTest, CompilesTheLanguageIntoNodes) {
  // Names match fields regardless of letter case, and brackets allow blanks. A doubled quote
  // stands for one quote. A sign right before a number, even with a blank between, folds into the
  // constant, but only once, so --5 becomes NEG(-5). Integers beyond 32 bits become 64-bit, and
  // those beyond 64 bits become floats. * and / bind tighter than + and -, AND binds tighter than
  // OR, and chains group from the left.
  const Case cases[] = {
      {"Price > 10 AND Name LIKE 'A%'", "AND(>(Price#2, 10), LIKE(Name#1, 'A%'))"},
      {"qty = 3", "=(Qty#3, 3)"},
      {"[Unit Price] <= 2.5", "<=(Unit Price#4, 2.5F)"},
      {"[Lower] = 'x'", "=(Lower#10, 'x')"},
      {"Lower = 'x'", "=(Lower#10, 'x')"},
      {"[Größe] > 1", ">(Größe#11, 1)"},
      {"Name = 'O''Brien'", "=(Name#1, 'O'Brien')"},
      {"Name = ''", "=(Name#1, '')"},
      {"Qty <> -5", "<>(Qty#3, -5)"},
      {"Qty = - 5", "=(Qty#3, -5)"},
      {"Qty = -Qty", "=(Qty#3, NEG(Qty#3))"},
      {"Qty = --5", "=(Qty#3, NEG(-5))"},
      {"Qty > 2147483647", ">(Qty#3, 2147483647)"},
      {"Qty > 2147483648", ">(Qty#3, 2147483648L)"},
      {"Qty > -2147483648", ">(Qty#3, -2147483648)"},
      {"Qty > 99999999999999999999", ">(Qty#3, 1e+20F)"},
      {"Price < .5 OR Price > 1e3", "OR(<(Price#2, 0.5F), >(Price#2, 1000F))"},
      {"Name IS NULL", "ISNULL(Name#1)"},
      {"Name is not null", "NOTNULL(Name#1)"},
      {"Active = TRUE OR Active = false", "OR(=(Active#8, TRUE), =(Active#8, FALSE))"},
      {"Name = NULL", "=(Name#1, NULL)"},
      {"NOT Active", "NOT(Active#8)"},
      {"NOT NOT Active", "NOT(NOT(Active#8))"},
      {"NOT Qty = 1", "NOT(=(Qty#3, 1))"},
      {"Qty IN (1, 2, 3)", "IN(Qty#3, [1, 2, 3])"},
      {"Qty NOT IN (1)", "NOT(IN(Qty#3, [1]))"},
      {"Name NOT LIKE '?nna'", "NOT(LIKE(Name#1, '?nna'))"},
      {"UPPER(Name) = 'ANNA'", "=(UPPER(Name#1), 'ANNA')"},
      {"lower(City + Name) = 'x'", "=(LOWER(+(City#9, Name#1)), 'x')"},
      {"Qty + 2 * 3 - 1 > Price / 2", ">(-(+(Qty#3, *(2, 3)), 1), /(Price#2, 2))"},
      {"(Qty + 2) * 3 = 9", "=(*(+(Qty#3, 2), 3), 9)"},
      {"Qty = 1 OR Qty = 2 AND Qty = 3", "OR(=(Qty#3, 1), AND(=(Qty#3, 2), =(Qty#3, 3)))"},
      {"(Qty = 1 OR Qty = 2) AND Qty = 3", "AND(OR(=(Qty#3, 1), =(Qty#3, 2)), =(Qty#3, 3))"},
      {"Qty = 1 AND Qty = 2 AND Qty = 3", "AND(AND(=(Qty#3, 1), =(Qty#3, 2)), =(Qty#3, 3))"},
      {"  Qty\t=\r\n1  ", "=(Qty#3, 1)"},
      {"Born = '2024-02-29'", "=(Born#5, D738945)"},
      {"'2024-02-29' < Born", "<(D738945, Born#5)"},
      {"Opens >= '08:30'", ">=(Opens#6, T30600000)"},
      {"Stamp > '2024-02-29 12:00'", ">(Stamp#7, DT63844891200000)"},
      {"Stamp > '2024-02-29'", ">(Stamp#7, DT63844848000000)"},
      {"Born IN ('2024-02-29', NULL)", "IN(Born#5, [D738945, NULL])"},
      {"Name = '2024-02-29'", "=(Name#1, '2024-02-29')"},
      {"Name = 'A*'", "=[p1](Name#1, 'A')"},
      {"Name < 'A*'", "<(Name#1, 'A*')"},
      {"Qty = '1*'", "=(Qty#3, '1*')"},
      {"Name LIKE 'A*'", "LIKE(Name#1, 'A*')"},
      {"'Ab*' <> City", "<>[p2]('Ab', City#9)"},
      {"Name = '*'", "TRUE"},
      {"Name <> '*'", "FALSE"},
      {"Name = 'A**'", "=[p2](Name#1, 'A*')"},
  };
  // A quoted text compared with a date, time or date-time field becomes a D day number, T
  // milliseconds or DT milliseconds; for example '08:30' gives 8.5 × 3,600,000 = 30600000.
  // Compared with a text field it stays text. With = or <> between texts, a trailing * is dropped
  // and the remaining length becomes the prefix length, and '*' alone folds to TRUE or FALSE;
  // other operators keep the star.
  for (const Case& c : cases) {
    EXPECT_EQ(Compiled(c.text), c.tree) << c.text;
  }
}

// Comparison nodes appear only where = or <> joins two text operands, UPPER, LOWER and + over
// texts included. foCaseInsensitive sets their case flag, and foNoPartialCompare keeps a trailing
// star as plain text.
TEST(FilterExpressionTest, OptionsMakeComparisonNodesBetweenTexts) {
  const TFilterOptions none;
  const TFilterOptions ci{foCaseInsensitive};
  const TFilterOptions whole{foNoPartialCompare};
  const TFilterOptions ciWhole{foCaseInsensitive, foNoPartialCompare};
  struct OptionCase {
    const char* text;
    TFilterOptions options;
    const char* tree;
  };
  const OptionCase cases[] = {
      {"Name = 'anna'", ci, "=[ci](Name#1, 'anna')"},
      {"Name <> City", ci, "<>[ci](Name#1, City#9)"},
      {"UPPER(Name) = LOWER(City) + 'x'", ci, "=[ci](UPPER(Name#1), +(LOWER(City#9), 'x'))"},
      {"Name = 'An*'", ci, "=[ci,p2](Name#1, 'An')"},
      {"Name = 'An*'", whole, "=(Name#1, 'An*')"},
      {"Name = 'An*'", ciWhole, "=[ci](Name#1, 'An*')"},
      {"Name = '*'", whole, "=(Name#1, '*')"},
      {"Name = 'anna'", none, "=(Name#1, 'anna')"},
      // Only = and <> between two texts compare as texts.
      {"Name < 'anna'", ci, "<(Name#1, 'anna')"},
      {"Qty = 3", ci, "=(Qty#3, 3)"},
      {"Name = Qty", ci, "=(Name#1, Qty#3)"},
      {"Name = NULL", ci, "=(Name#1, NULL)"},
      {"Name LIKE 'a%'", ci, "LIKE(Name#1, 'a%')"},
      {"Name IN ('a', 'b')", ci, "IN(Name#1, ['a', 'b'])"},
  };
  for (const OptionCase& c : cases) {
    EXPECT_EQ(Compiled(c.text, c.options), c.tree) << c.text;
  }
}

// Whole buffers are compared. Nodes are written in pre-order, each parent before its left and then
// its right subtree. Literals follow in the order their nodes are written, with no padding, so the
// integer 10 sits at offset 6, right after Price and its zero.
TEST(FilterExpressionTest, LaysOutHeaderNodesAndLiterals) {
  const std::vector<std::uint8_t> expected = {
      // header: version 1, 116 bytes, 7 nodes, nodes at 10, literals at 98
      1, 0, 116, 0, 7, 0, 10, 0, 98, 0,
      // node 0: binary AND, left 12, right 50
      2, 0, 0, 0, 10, 0, 0, 0, 12, 0, 50, 0,
      // node 12: binary >, left 24, right 36
      2, 0, 0, 0, 5, 0, 0, 0, 24, 0, 36, 0,
      // node 24: field 2, name at literal 0
      4, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,
      // node 36: constant lftInt32, 4 bytes at literal 6
      5, 0, 0, 0, 0, 0, 0, 0, 6, 0, 4, 0, 6, 0,
      // node 50: binary LIKE, left 62, right 74
      2, 0, 0, 0, 30, 0, 0, 0, 62, 0, 74, 0,
      // node 62: field 1, name at literal 10
      4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 10, 0,
      // node 74: constant lftString, 3 bytes at literal 15
      5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 3, 0, 15, 0,
      // literals: "Price", 10, "Name", "A%"
      'P', 'r', 'i', 'c', 'e', 0, 10, 0, 0, 0, 'N', 'a', 'm', 'e', 0, 'A', '%', 0,
  };
  // 116 bytes in all: 10 for the header, 88 for the five 12-byte nodes and two 14-byte constants,
  // which puts the literals at 98, and then 18 literal bytes.
  EXPECT_EQ(CompileFilterExpression("Price > 10 AND Name LIKE 'A%'", kFields), expected);
}

TEST(FilterExpressionTest, WritesComparisonAndListNodesMemberByMember) {
  const std::vector<std::uint8_t> comparison = {
      // header: 3 nodes, 60 bytes, literals at 52
      1, 0, 60, 0, 3, 0, 10, 0, 52, 0,
      // node 0: comparison =, case-insensitive, partial 2, left 16, right 28
      3, 0, 0, 0, 3, 0, 0, 0, 1, 0, 2, 0, 16, 0, 28, 0,
      // node 16: field 9, name at 0
      4, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0,
      // node 28: constant lftString "ab", 3 bytes at 5
      5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 3, 0, 5, 0,
      'C', 'i', 't', 'y', 0, 'a', 'b', 0,
  };
  // With foCaseInsensitive and a trailing star, = becomes a 16-byte comparison node with flag 1
  // and prefix 2, and the literal holds ab without the star: 10 + 16 + 12 + 14 = 52, plus City and
  // ab with their zeros gives 60.
  EXPECT_EQ(CompileFilterExpression("City = 'ab*'", kFields, {foCaseInsensitive}), comparison);

  const std::vector<std::uint8_t> list = {
      1,  0, 98, 0, 6,  0, 10, 0, 86, 0,                 // header
      2,  0, 0,  0, 31, 0, 0,  0, 12, 0, 24, 0,          // 0: IN, value 12, list 24
      4,  0, 0,  0, 0,  0, 0,  0, 3,  0, 0,  0,          // 12: Qty
      11, 0, 0,  0, 0,  0, 0,  0, 36, 0, 50, 0,          // 24: element 36, next 50
      5,  0, 0,  0, 0,  0, 0,  0, 6,  0, 4,  0, 4, 0,    // 36: 7
      11, 0, 0,  0, 0,  0, 0,  0, 62, 0, 0,  0,          // 50: element 62, last
      5,  0, 0,  0, 0,  0, 0,  0, 6,  0, 4,  0, 8, 0,    // 62: -1
      'Q', 't', 'y', 0, 7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
  };
  // IN is a binary node whose right operand is a chain of class 11 links; each link points at one
  // element and at the next link, and 0 closes the chain. The literals hold Qty, then the 32-bit
  // constants 7 and -1.
  EXPECT_EQ(CompileFilterExpression("Qty IN (7, -1)", kFields), list);
}

TEST(FilterExpressionTest, WritesConstantsInTheFieldFormats) {
  struct LiteralCase {
    const char* text;  // compared with a field of the constant's kind
    std::uint16_t type;
    std::vector<std::uint8_t> bytes;
  };
  const LiteralCase cases[] = {
      {"Qty = 258", lftInt32, {2, 1, 0, 0}},
      {"Qty = -2", lftInt32, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"Qty = 4294967296", lftInt64, {0, 0, 0, 0, 1, 0, 0, 0}},
      {"Price = 1.5", lftFloat, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {"Active = TRUE", lftBoolean, {1, 0}},
      {"Active = FALSE", lftBoolean, {0, 0}},
      {"Born = '0001-01-02'", lftDate, {2, 0, 0, 0}},
      {"Opens = '00:00:01.5'", lftTime, {0xDC, 0x05, 0, 0}},
      // day 1 at 00:00:00.001: 86,400,001 as a double
      {"Stamp = '0001-01-01 00:00:00.001'", lftDateTime, {0, 0, 0, 0x04, 0x70, 0x99, 0x94, 0x41}},
      {"Name = 'x'", lftString, {'x', 0}},
      {"Name = NULL", lftUnknown, {}},
  };
  for (const LiteralCase& c : cases) {
    const std::vector<std::uint8_t> code = CompileFilterExpression(c.text, kFields);
    // Root binary (12 bytes), field (12), then the constant node.
    const std::size_t node = kFilterHeaderSize + 24;
    // The literal area's start is read from header bytes 8 and 9.
    const std::size_t literalStart = code[8] | code[9] << 8;
    // Each case has the shape field, operator, constant, so the constant node comes right after
    // the root and the field node; only the low byte of its class is checked.
    ASSERT_EQ(code[node], 5) << c.text;
    EXPECT_EQ(code[node + 8] | code[node + 9] << 8, c.type) << c.text;
    const std::size_t size = code[node + 10] | code[node + 11] << 8;
    const std::size_t offset = code[node + 12] | code[node + 13] << 8;
    // Asserted first, so the byte range copied below never leaves the buffer.
    ASSERT_LE(literalStart + offset + size, code.size()) << c.text;
    EXPECT_EQ(std::vector<std::uint8_t>(code.begin() + literalStart + offset,
                                        code.begin() + literalStart + offset + size),
              c.bytes)
        << c.text;
  }
}

// Messages name what was expected, what was found and a position counted from 1. The end of the
// text is reported one past its last character: position 1 for the empty text, 4 for three blanks.
// An unknown field gets a shorter message that names the field as written, blanks included, and
// Upper on its own is looked up as a field.
TEST(FilterExpressionTest, ReportsWhatWasExpectedAndWhere) {
  const Case cases[] = {
      {"", "Invalid filter expression: expected an expression but found the end of the text at position 1"},
      {"   ", "Invalid filter expression: expected an expression but found the end of the text at position 4"},
      {"Qty =", "Invalid filter expression: expected an expression but found the end of the text at position 6"},
      {"(Qty = 1", "Invalid filter expression: expected ')' but found the end of the text at position 9"},
      {"Qty = 1)", "Invalid filter expression: expected an operator or the end of the text but found ')' at position 8"},
      {"Qty = 1 = 2", "Invalid filter expression: expected an operator or the end of the text but found '=' at position 9"},
      {"Qty 1", "Invalid filter expression: expected an operator or the end of the text but found '1' at position 5"},
      {"Qty == 1", "Invalid filter expression: expected an expression but found '=' at position 6"},
      {"Qty = #", "Invalid filter expression: expected an expression but found '#' at position 7"},
      {"Name = \"x\"", "Invalid filter expression: expected an expression but found '\"' at position 8"},
      {"Name = 'abc", "Invalid filter expression: expected ' to close the string opened at position 8 but found the end "
                      "of the text at position 12"},
      {"[Unit Price > 1", "Invalid filter expression: expected ']' to close the name opened at position 1 but found "
                          "the end of the text at position 16"},
      {"Name IS 1", "Invalid filter expression: expected NULL or NOT NULL but found '1' at position 9"},
      {"Name IS NOT 'x'", "Invalid filter expression: expected NULL but found 'x' at position 13"},
      {"Qty IN 1", "Invalid filter expression: expected '(' but found '1' at position 8"},
      {"Qty IN (1 2)", "Invalid filter expression: expected ',' or ')' but found '2' at position 11"},
      {"Qty IN ()", "Invalid filter expression: expected an expression but found ')' at position 9"},
      {"UPPER(Name", "Invalid filter expression: expected ')' but found the end of the text at position 11"},
      {"Qty = 12abc", "Invalid filter expression: expected an operator but found '12a' at position 7"},
      {"Price = 1e999", "Invalid filter expression: expected a number but found '1e999' at position 9"},
      {"Qty = AND", "Invalid filter expression: expected an expression but found 'AND' at position 7"},
      {"Born = '2024-02-30'", "Invalid filter expression: expected a date 'YYYY-MM-DD' but found '2024-02-30' at "
                              "position 8"},
      {"Born = '2024-02-28 10:00'", "Invalid filter expression: expected a date 'YYYY-MM-DD' but found '2024-02-28 "
                                    "10:00' at position 8"},
      {"Opens < 'noon'", "Invalid filter expression: expected a time 'HH:MM[:SS[.fff]]' but found 'noon' at position 9"},
      {"Stamp IN ('10:00')", "Invalid filter expression: expected a date-time 'YYYY-MM-DD[ HH:MM[:SS[.fff]]]' but "
                             "found '10:00' at position 11"},
      {"Nme = 'x'", "Field 'Nme' not found"},
      {"[Unit  Price] = 1", "Field 'Unit  Price' not found"},
      {"Upper = 1", "Field 'Upper' not found"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.text), c.tree) << c.text;

  // A zero byte shows as #0, in a string and outside one.
  EXPECT_EQ(ErrorOf(std::string_view("Name = 'a\0b'", 12)),
            "Invalid filter expression: expected ' but found a zero byte at position 10");
  // Outside a string a zero byte shows as '#0'; inside a string it ends the string, which is
  // reported as not closed.
  EXPECT_EQ(ErrorOf(std::string_view("Qty = 1 \0", 9)),
            "Invalid filter expression: expected an operator or the end of the text but found '#0' at position 9");
}

TEST(FilterExpressionTest, LimitsNestingAndSize) {
  // 199 parentheses inside the outermost level compile; one more does not.
  const auto nested = [](int depth) { return std::string(depth, '(') + "Qty" + std::string(depth, ')') + " = 1"; };
  // 199 nested parentheses pass, and the parentheses leave no trace in the tree.
  EXPECT_EQ(Compiled(nested(199)), "=(Qty#3, 1)");
  // The error points at position 201, the first character after the 200 opening parentheses.
  EXPECT_EQ(ErrorOf(nested(200)),
            "Invalid filter expression: expected at most 200 nested levels but found more at position 201");
  // Prefix signs count as levels too, so a run of 5000 fails with the same message; NOT does the
  // same below.
  EXPECT_NE(ErrorOf(std::string(5000, '-') + "Qty").find("at most 200 nested levels"), std::string::npos);
  std::string nots;
  for (int i = 0; i < 5000; ++i) nots += "NOT ";
  EXPECT_NE(ErrorOf(nots + "Active").find("at most 200 nested levels"), std::string::npos);

  // An OR chain of n terms "Qty = i" takes 56 + 54 * (n - 1) bytes: the
  // first term 46 with the field's name, each further one an OR node, an =
  // node, a field node, a constant node and its 4 literal bytes.
  const auto chain = [](int terms) {
    std::string text = "Qty = 0";
    for (int i = 1; i < terms; ++i) {
      text += " OR Qty = ";
      text += std::to_string(i);
    }
    return text;
  };
  // The largest chain that fits: 56 + 54 × 1212 = 65,504 bytes; one more term would need 65,558,
  // more than the 16-bit total size allows. The OR tree is 1212 levels deep and still compiles, so
  // operator chains do not count toward the nesting limit.
  const std::vector<std::uint8_t> largest = CompileFilterExpression(chain(1213), kFields);
  EXPECT_EQ(largest.size(), 56u + 54 * 1212);
  // Walker accepts the full-size buffer, so every offset in it still fits in 16 bits.
  EXPECT_NO_THROW(Walker(largest).Render());
  EXPECT_NE(ErrorOf(chain(1214)).find("expected an expression that compiles to at most 65535 bytes but found more"),
            std::string::npos);

  // Lists are chained, not nested: a thousand elements compile.
  std::string list = "Qty IN (0";
  for (int i = 1; i < 1000; ++i) {
    list += ',';
    list += std::to_string(i);
  }
  // A thousand elements compile because each one is a link in the chain, not a nesting level; the
  // tail check sees the last two elements.
  const std::string rendered = Compiled(list + ")");
  EXPECT_EQ(rendered.substr(rendered.size() - 10), "998, 999])");
}

}  // namespace
}  // namespace corvanta
