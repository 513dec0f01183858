/*
 * Keeps a cursor over one result set and moves it either through stored rows in data_ or by asking
 * the session for one row at a time. currentIndex_, eof_, bof_ and currentValues_ track the
 * position. A stored move decodes the row into rowValues_ and rowLengths_ through SetCurrent; a
 * row-by-row move has the session fill rowValues_, rowBytes_ and lengths_ directly. A row-by-row
 * result holds client_ until its end marker or a failure, then hands the session back through
 * EndRowByRow and nulls client_.
 */
#include "protocol/result.h"

#include <algorithm>
#include <string_view>

#include "platform/text_case.h"
#include "protocol/client.h"

namespace corvanta {

TMysqlResult::TMysqlResult(TMysqlClient* client, bool stored) : client_(client), stored_(stored) {}

TMysqlResult::~TMysqlResult() {
  // Only the session's open row-by-row result is drained: the rows still on
  // the wire belong to it and to no other result.
  if (!stored_ && client_ != nullptr && client_->currentResult_ == this) client_->EndRowByRow(this, true);
}

const TMysqlField* TMysqlResult::FieldDescriptor(int index) const {
  return index >= 0 && index < fieldCount_ ? &fields_[static_cast<std::size_t>(index)] : nullptr;
}

const char* TMysqlResult::FieldValue(int index) const {
  if (index < 0 || index >= fieldCount_ || currentValues_ == nullptr) return nullptr;
  return currentValues_[index];
}

// Stored lengths are copied on request from rowLengths_, which SetCurrent fills; with no current
// row they are zeroed and the vector keeps its size. For a row-by-row result, lengths_ is already
// filled by the session's row read.
void TMysqlResult::FetchLengths(bool wanted) {
  if (!wanted || lengthsValid_) return;
  lengthsValid_ = true;
  if (!stored_) return;  // a row read row by row brings its lengths along
  if (currentValues_ != nullptr)
    lengths_ = rowLengths_;
  else
    lengths_.assign(lengths_.size(), 0);
}

std::uint32_t TMysqlResult::FieldLength(int index) const {
  if (index < 0 || index >= fieldCount_ || !lengthsValid_) return 0;
  return lengths_[static_cast<std::size_t>(index)];
}

// A negative index leaves no current row. Otherwise index must be below the stored row count, and
// the value pointers point into data_'s blocks for as long as data_ lives.
void TMysqlResult::SetCurrent(std::int64_t index) {
  currentIndex_ = index;
  lengthsValid_ = false;
  if (index < 0) {
    currentValues_ = nullptr;
    return;
  }
  rowValues_.resize(static_cast<std::size_t>(fieldCount_));
  rowLengths_.resize(static_cast<std::size_t>(fieldCount_));
  data_->Row(static_cast<std::size_t>(index), rowValues_.data(), rowLengths_.data());
  currentValues_ = rowValues_.data();
}

// Row by row the cursor cannot go back, so First only reports whether any row has been read.
bool TMysqlResult::First() {
  bof_ = true;
  if (!stored_) {
    eof_ = rowCount_ == 0;
    return eof_;
  }
  if (rowCount_ > 0) {
    SetCurrent(0);
    eof_ = false;
  } else {
    eof_ = true;
    currentIndex_ = -1;
  }
  return eof_;
}

// A stored Next needs a current row; before First or on the last row it only sets eof_ and keeps
// the position. With 3 rows at index 2, the test 3 < 3 fails and eof_ is set.
void TMysqlResult::Next() {
  if (stored_) {
    if (currentIndex_ >= 0 && static_cast<std::uint64_t>(currentIndex_) + 1 < rowCount_) {
      SetCurrent(currentIndex_ + 1);
      eof_ = false;
    } else {
      eof_ = true;
    }
    bof_ = rowCount_ == 0;
    return;
  }
  bof_ = rowCount_ == 0;
  eof_ = false;
  // The session's row read fills lengths_, so the lengths count as valid at once.
  lengthsValid_ = true;
  if (client_ == nullptr) {
    // Without a session, a result that already ended keeps status 1, and one that never ended
    // reports -1.
    if (fetchStatus_ == 0) fetchStatus_ = -1;
    eof_ = true;
    return;
  }
  fetchStatus_ = client_->ReadOneRow(fieldCount_, rowBytes_, rowValues_, lengths_);
  if (fetchStatus_ == 0) {
    currentValues_ = rowValues_.data();
    currentIndex_ = static_cast<std::int64_t>(rowCount_);
    ++rowCount_;
  } else {
    eof_ = true;
    // An end marker (1) or a failure (-1) ends the result and gives the session back.
    EndRowByRow();
  }
}

bool TMysqlResult::Prior() {
  if (!stored_) {
    bof_ = true;
    eof_ = rowCount_ == 0;
    return eof_;
  }
  if (currentIndex_ > 0) {
    SetCurrent(currentIndex_ - 1);
    bof_ = false;
  } else {
    bof_ = true;
  }
  eof_ = rowCount_ == 0;
  return eof_;
}

void TMysqlResult::Last() {
  // The current row moves to the last one only when there is a current row not already past the
  // end; eof_ is set either way, and the index becomes rowCount_ - 1, which is -1 for an empty
  // result.
  if (stored_) {
    if (currentIndex_ >= 0 && !eof_) SetCurrent(static_cast<std::int64_t>(rowCount_) - 1);
    eof_ = true;
    bof_ = rowCount_ == 0;
    currentIndex_ = static_cast<std::int64_t>(rowCount_) - 1;
    return;
  }
  eof_ = true;
  bof_ = rowCount_ == 0;
  if (client_ == nullptr) {
    if (fetchStatus_ == 0) fetchStatus_ = -1;
    return;
  }
  // Read and count the remaining rows; each replaces the one before, so the
  // last row read stays current.
  while ((fetchStatus_ = client_->ReadOneRow(fieldCount_, rowBytes_, rowValues_, lengths_)) == 0) ++rowCount_;
  currentValues_ = rowCount_ > 0 ? rowValues_.data() : nullptr;
  lengthsValid_ = currentValues_ != nullptr;
  currentIndex_ = static_cast<std::int64_t>(rowCount_) - 1;
  EndRowByRow();
}

void TMysqlResult::Seek(std::int64_t row) {
  // Row by row nothing is kept to seek to; out-of-range rows are ignored and the position stays.
  if (!stored_ || row < 0 || static_cast<std::uint64_t>(row) >= rowCount_) return;
  SetCurrent(row);
  eof_ = false;
  bof_ = false;
}

void TMysqlResult::EndRowByRow() {
  if (client_ == nullptr) return;
  client_->EndRowByRow(this, false);
  client_ = nullptr;
}

std::int64_t TMysqlResult::Locate(const std::vector<int>& columns, const std::vector<std::string>& keys,
                                  bool caseInsensitive) const {
  // Rows are decoded into local arrays, so the cursor never moves. Only the first min(columns,
  // keys) pairs are compared, and comparison stops at the first pair that differs. An out-of-range
  // column or a NULL value compares as an empty string. For example, columns {0, 2} with keys
  // {"A", "x"} find the first row whose column 0 is A and whose column 2 is x.
  if (!stored_ || rowCount_ == 0) return -1;
  std::vector<std::string> wanted(keys);
  // Keys are upper-cased once up front and values once per comparison, so the same case mapping
  // applies to both sides.
  if (caseInsensitive)
    for (std::string& key : wanted) key = AnsiUpperCase(key);
  const std::size_t k = std::min(columns.size(), keys.size());
  std::vector<const char*> values(static_cast<std::size_t>(fieldCount_));
  std::vector<std::uint32_t> lengths(static_cast<std::size_t>(fieldCount_));
  for (std::size_t r = 0; r < data_->RowCount(); ++r) {
    data_->Row(r, values.data(), lengths.data());
    int sum = 0;
    for (std::size_t j = 0; j < k && sum == 0; ++j) {
      const int column = columns[j];
      std::string value;
      if (column >= 0 && column < fieldCount_ && values[column] != nullptr)
        value.assign(values[column], lengths[column]);
      if (caseInsensitive) value = AnsiUpperCase(value);
      sum += CompareByFieldType(wanted[j], value, FieldDescriptor(column));
    }
    if (sum == 0) return static_cast<std::int64_t>(r);
  }
  return -1;
}

}  // namespace corvanta
