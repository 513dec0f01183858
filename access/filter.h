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
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "access/fields.h"
#include "framework/variant.h"

namespace corvanta {

// The callback of a record-callback filter: (client value, record, 0); a
// result other than 0 passes the record.
using TRecordFilterCallback = std::function<std::int16_t(void* clientValue, std::uint8_t* record, std::int16_t)>;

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
  Variant Node(std::size_t at);
  Variant FieldValue(std::uint16_t number);
  // A number field or constant read without a Variant: 1 a value, 0 null,
  // -1 some other node (which the general path evaluates).
  struct TNumber {
    bool IsInteger = true;
    std::int64_t I = 0;
    double D = 0;
  };
  int NumericLeaf(std::size_t at, TNumber& out);
  // The text of an operand (escaped as above): a view of the record or the
  // expression when nothing needs an escape, else of buffer; false for null.
  bool Text(std::size_t at, std::string& buffer, std::string_view& text);
  Variant Match(std::size_t leftAt, std::size_t rightAt, bool caseSensitive);
  Variant CompareTexts(std::size_t leftAt, std::size_t rightAt, bool caseInsensitive, std::size_t partial);
  Variant ConstantValue(std::uint16_t type, std::uint16_t size, std::uint16_t offset) const;
  bool Member16(std::size_t node, std::size_t index, std::uint16_t& value) const;

  TmySQLFields& fields_;
  TRecordFilterCallback callback_;
  void* clientValue_;
  std::vector<std::uint8_t> expression_;
  std::size_t nodeStart_ = 0;
  std::size_t literalStart_ = 0;
  bool active_ = false;
  std::uint8_t* record_ = nullptr;
  std::vector<std::uint8_t> scratch_;  // one field's value in the framework format
  // Text buffers kept from record to record, two per nesting level of text
  // comparisons (a deque, so that growing it moves no buffer in use).
  std::deque<std::string> texts_;
  std::size_t textDepth_ = 0;
};

}  // namespace corvanta
