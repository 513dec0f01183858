// TmySQLFilter: one of a cursor's filters, deciding record by record whether
// a row passes. A record-callback filter asks its callback; an expression
// filter walks a compiled filter expression (framework/filter_expression.h)
// over the record's fields.
//
// Values in an expression: a string field or constant is the text with
// quotes, backslashes and control characters escaped (both sides alike, so
// texts holding a quote still compare equal); a date is a pure date (time of
// day 0), a time a pure time (date part 0), so that a date equals a date of
// the same day. Comparison nodes compare texts (the empty text for null),
// optionally ignoring case and only over a leading part; LIKE matches with %
// and ? ignoring case as asked. Any failure while evaluating, a node or
// operator outside the tables, and an offset outside the expression give
// null, which does not pass.
//
// Evaluation allocates nothing for numbers and short texts. The fields must
// outlive the filter. One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "access/fields.h"
#include "framework/filter_expression.h"
#include "framework/variant.h"

namespace corvanta {

// The callback of a record-callback filter: (client value, record, 0); a
// result other than 0 passes the record.
using TRecordFilterCallback = std::function<std::int16_t(void* clientValue, std::uint8_t* record, std::int16_t)>;

// The fields as the filter compiler knows them: name, logical type, number.
std::vector<TFilterField> FilterFieldsOf(TmySQLFields& fields);

class TmySQLFilter {
 public:
  // With a callback the filter is a record-callback filter, else an
  // expression filter over its own copy of the compiled expression (as many
  // bytes as its header's total size). A new filter is inactive.
  TmySQLFilter(TmySQLFields& fields, TRecordFilterCallback callback, const std::uint8_t* expression,
               void* clientValue);
  TmySQLFilter(const TmySQLFilter&) = delete;
  TmySQLFilter& operator=(const TmySQLFilter&) = delete;

  bool Active() const { return active_; }
  void SetActive(bool active) { active_ = active; }

  // The verdict for the record: false for an inactive filter; the callback's
  // answer as a boolean; or the expression's value (false when null or when
  // evaluating failed).
  Variant Evaluate(std::uint8_t* record);

 private:
  class TextPair;
  // A number read without a Variant.
  struct TNumber {
    bool IsInteger = true;
    std::int64_t I = 0;
    double D = 0;
  };
  // The expression decoded once: nodes by index, operands as indexes,
  // constants already in the form evaluation needs.
  struct TPlanNode {
    TFilterNodeClass Class = static_cast<TFilterNodeClass>(0);  // 0: gives null
    TFilterOperator Op = TFilterOperator::NotDefined;
    int A = -1;  // operand; left; list: the element's operand
    int B = -1;  // right; list: the next element
    bool CaseInsensitive = false;
    std::uint16_t Partial = 0;
    std::uint16_t FieldNumber = 0;
    // A field node's layout, valid while Layout == the fields' generation.
    std::uint32_t Layout = ~0u;
    std::uint32_t ValueAt = 0;   // presence byte in the record
    std::uint32_t NullAt = 0;    // null slot in the record, 0 for none
    std::uint32_t TextRoom = 0;  // characters a text field holds
    std::uint16_t FieldType = 0;
    std::uint16_t NativeType = 0;
    enum : std::uint8_t { kOther, kNull, kNumber, kText } ConstantKind = kOther;
    TNumber Number;
    std::string Text;  // a string constant, escaped
    Variant Value;     // any constant, for the general rules
  };

  int Build(std::size_t at, std::vector<bool>& seen);
  bool Member16(std::size_t node, std::size_t index, std::uint16_t& value) const;
  void DecodeConstant(TPlanNode& node, std::uint16_t type, std::uint16_t size, std::uint16_t offset) const;

  Variant Eval(int i);
  // A node's truth without a Variant: 1 true, 0 false, -1 null, -2 not a
  // boolean (the general rules apply then).
  int TruthOf(int i);
  int NumberRelation(const TPlanNode& node);
  Variant FieldValue(std::uint16_t number);
  // The value of a field node in the record, through its cached layout;
  // null when the field is null or has no value present.
  const std::uint8_t* FieldData(TPlanNode& node);
  // 1 a number, 0 null, -1 not a number field or constant.
  int NumberOf(int i, TNumber& out);
  // The text of an operand (escaped as above): a view of the record or the
  // plan when nothing needs an escape, else of buffer; false for null.
  bool TextOf(int i, std::string& buffer, std::string_view& text);
  int Match(int left, int right, bool caseSensitive);  // 1, 0 or -1 (null)
  Variant CompareTexts(int left, int right, bool caseInsensitive, std::size_t partial);

  TmySQLFields& fields_;
  TRecordFilterCallback callback_;
  void* clientValue_;
  std::vector<std::uint8_t> expression_;
  std::size_t nodeStart_ = 0;
  std::size_t literalStart_ = 0;
  std::vector<TPlanNode> plan_;  // empty: no expression, never passes
  bool active_ = false;
  std::uint8_t* record_ = nullptr;
  std::vector<std::uint8_t> scratch_;  // one field's value in the framework format
  // Text buffers kept from record to record, two per nesting level of text
  // comparisons (each on its own, so that growing the list moves none).
  std::vector<std::unique_ptr<std::string>> texts_;
  std::size_t textDepth_ = 0;
};

}  // namespace corvanta
