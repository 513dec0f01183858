// The cursor's moves, bookmarks, filters, record counts, refreshes, key
// search, and the field and BLOB values of record buffers.
#include <algorithm>
#include <cstring>

#include "access/field_values.h"
#include "access/native_connect.h"
#include "access/native_dataset.h"
#include "access/engine_codes.h"
#include "access/native_exception.h"
#include "framework/application.h"
#include "monitor/monitor_hook.h"
#include "protocol/result.h"

namespace corvanta {

namespace {

// A bookmark is 8 bytes: the row index cut to 32 bits, then -1 for a negative row and 0 otherwise,
// so no current row (-1) writes {-1, -1} and row 5 writes {5, 0}.
void WriteBookmark(std::uint8_t* at, std::int64_t row) {
  const std::int32_t halves[2] = {static_cast<std::int32_t>(row), row < 0 ? -1 : 0};
  std::memcpy(at, halves, sizeof halves);
}

void ReadBookmark(const std::uint8_t* at, std::int32_t& row, std::int32_t& upper) {
  std::memcpy(&row, at, 4);
  std::memcpy(&upper, at + 4, 4);
}

// A BLOB field's value bytes: presence, then the 32-bit reference.
std::uint32_t BlobReference(const TmySQLField& field) {
  std::uint32_t reference = 0;
  std::memcpy(&reference, field.ValuePosition() + 1, 4);
  return reference;
}

void SetBlobReference(TmySQLField& field, std::uint32_t reference) {
  // The presence byte is 1 only for a nonzero reference, so storing 0 marks the field as holding
  // no written value.
  field.ValuePosition()[0] = reference != 0 ? 1 : 0;
  std::memcpy(field.ValuePosition() + 1, &reference, 4);
}

}  // namespace

// --- moves ---

std::int64_t TNativeDataSet::CurrentRow() const { return result_ ? result_->CurrentIndex() : -1; }

// Without a result it only surfaces any pending connection error and reports false; a row outside
// 0..count-1 throws Bof or Eof before the result moves.
bool TNativeDataSet::MoveTo(std::int64_t row, std::uint8_t* record) {
  if (!result_) {
    connection_->CheckError();
    return false;
  }
  if (row < 0) throw EmySQLException(kEngineBof);
  if (static_cast<std::uint64_t>(row) >= result_->RowCount()) throw EmySQLException(kEngineEof);
  result_->Seek(row);
  if (record != nullptr) FetchInto(record);
  return true;
}

// Collects each column's text and length from the current row, converts them into the record
// buffer, then stamps the buffer's bookmark slot with the row index.
void TNativeDataSet::FetchInto(std::uint8_t* record) {
  DescribeIfNeeded();
  const std::size_t count = static_cast<std::size_t>(fields_.Count());
  values_.resize(count);
  lengths_.resize(count);
  result_->FetchLengths(true);
  for (std::size_t i = 0; i < count; ++i) {
    values_[i] = result_->FieldValue(static_cast<int>(i));
    lengths_[i] = result_->FieldLength(static_cast<int>(i));
  }
  FetchRow(fields_, values_.data(), lengths_.data(), record);
  WriteBookmark(record + fields_.BookmarkPosition(), result_->CurrentIndex());
}

void TNativeDataSet::TraceFetch() {
  if (TMySQLMonitorHook* hook = MonitorHook()) hook->TraceFetch(statement_, tableName_, CurrentRow() + 1);
}

// State 2 (set by SetToBegin) starts a forward step at row 0 and refuses a backward one; state 3
// (SetToEnd) mirrors that from the last row; state 0 acts as both; any other state steps one row
// from the current one.
void TNativeDataSet::Step(bool forward, std::uint8_t* record) {
  const std::uint64_t rows = result_ ? result_->RowCount() : 0;
  std::int64_t target;
  if (forward) {
    if (state_ == 3) throw EmySQLException(kEngineEof);
    if (state_ == 0 || state_ == 2) {
      if (result_ && rows == 0) throw EmySQLException(kEngineBof);
      target = 0;
    } else {
      target = CurrentRow() + 1;
    }
  } else {
    if (state_ == 2) throw EmySQLException(kEngineBof);
    if (state_ == 0 || state_ == 3) {
      if (result_ && rows == 0) throw EmySQLException(kEngineEof);
      target = static_cast<std::int64_t>(rows) - 1;
    } else {
      target = CurrentRow() - 1;
    }
  }
  if (MoveTo(target, record)) TraceFetch();
}

// A record passes only if every active filter accepts it; with no active filter it passes.
bool TNativeDataSet::Accepted(std::uint8_t* record) {
  for (const auto& filter : filters_)
    if (filter->Active() && !filter->Evaluate(record).AsBoolean()) return false;
  return true;
}

void TNativeDataSet::ApplyFilters(std::uint8_t* record) {
  if (!filterActive_ || !result_) return;
  // Keeps stepping in the last move's direction until a row passes; running off either end throws
  // from MoveTo, which ends the loop.
  while (!Accepted(record)) {
    MoveTo(CurrentRow() + (forward_ ? 1 : -1), record);
    TraceFetch();
  }
}

void TNativeDataSet::Fill(TRecordProperties* properties) const {
  if (properties == nullptr) return;
  properties->RecordNumber = static_cast<std::int32_t>(CurrentRow() + 1);
  properties->PhysicalRecordNumber = properties->RecordNumber;
}

void TNativeDataSet::SetToBegin() { state_ = 2; }

void TNativeDataSet::SetToEnd() { state_ = 3; }

void TNativeDataSet::GetNextRecord(bool lock, std::uint8_t* record, TRecordProperties* properties) {
  Move(true, lock, record, properties);
}

void TNativeDataSet::GetPriorRecord(bool lock, std::uint8_t* record, TRecordProperties* properties) {
  Move(false, lock, record, properties);
}

// Steps, skips filtered-out rows, optionally locks by re-reading through GetRecord, then fills the
// properties; forward_ carries the direction to ApplyFilters.
void TNativeDataSet::Move(bool forward, bool lock, std::uint8_t* record, TRecordProperties* properties) {
  forward_ = forward;
  if (!result_) {
    connection_->CheckError();
    return;
  }
  // Filters need the values even when the caller wants none.
  std::vector<std::uint8_t> scratch;
  std::uint8_t* buffer = record;
  if (buffer == nullptr && filterActive_) {
    scratch.assign(GetRecordBufferSize(), 0);
    buffer = scratch.data();
  }
  const std::int64_t before = CurrentRow();
  try {
    Step(forward, buffer);
    ApplyFilters(buffer);
  } catch (...) {
    // Any failure puts the result back on its previous row, so a step past the end leaves the
    // cursor where it was; with no previous row nothing is restored.
    if (before >= 0) result_->Seek(before);
    throw;
  }
  // State 1, in which GetRecord reads the current row, is set only after a successful step.
  state_ = 1;
  if (lock) GetRecord(true, record, nullptr);
  Fill(properties);
}

void TNativeDataSet::GetRecord(bool lock, std::uint8_t* record, TRecordProperties* properties) {
  switch (state_) {
    case 1:
      // An unlocked record is re-read from the current row and filtered again; a locked one is not
      // re-read.
      if (!recordLocked_) {
        try {
          std::vector<std::uint8_t> scratch;
          std::uint8_t* buffer = record;
          if (buffer == nullptr && filterActive_) {
            scratch.assign(GetRecordBufferSize(), 0);
            buffer = scratch.data();
          }
          MoveTo(CurrentRow(), buffer);
          ApplyFilters(buffer);
        } catch (const EmySQLException&) {
          // Right after Refresh the old row may be gone, so a failure falls back to a forward step
          // from row 0 (state 0); clearing refreshed_ limits this to once.
          if (refreshed_) {
            refreshed_ = false;
            state_ = 0;
            GetNextRecord(lock, record, properties);
            return;
          }
          if (lock) recordLocked_ = false;
          throw;
        }
      }
      if (lock) recordLocked_ = true;
      Fill(properties);
      return;
    case 2: throw EmySQLException(kEngineBof);
    case 3: throw EmySQLException(kEngineEof);
    // State 4, left by an unrefreshed insert or delete, tries the next row, then the prior one,
    // then the first.
    case 4:
      try {
        GetNextRecord(lock, record, properties);
      } catch (const EmySQLException&) {
        try {
          GetPriorRecord(lock, record, properties);
        } catch (const EmySQLException&) {
          state_ = 0;
          GetNextRecord(lock, record, properties);
        }
      }
      return;
    default: throw EmySQLException(kEngineNoCurrentRecord);
  }
}

// The index is remembered even when the move fails; state 1 follows only when a result exists.
void TNativeDataSet::SeekRemembered(std::int64_t index) {
  rememberedRow_ = index;
  if (MoveTo(index, nullptr)) state_ = 1;
}

// Takes a 1-based number: 1 and anything at or below 0 go to index 0, 5 to index 4.
void TNativeDataSet::SetToRecordNumber(std::int64_t n) { SeekRemembered(n <= 0 ? 0 : n - 1); }

void TNativeDataSet::GetBookmark(std::uint8_t* bookmark) {
  if (bookmark == nullptr) throw EmySQLException(kEngineInvalidParameter);
  WriteBookmark(bookmark, CurrentRow());
}

void TNativeDataSet::SetToBookmark(const std::uint8_t* bookmark) {
  if (bookmark == nullptr) throw EmySQLException(kEngineInvalidParameter);
  std::int32_t row, upper;
  ReadBookmark(bookmark, row, upper);
  // A bookmark of no row moves to the first row; otherwise the row is remembered, and in state 4
  // the result is not moved.
  if (upper < 0) {
    if (MoveTo(0, nullptr)) TraceFetch();
  } else if (row >= 0) {
    rememberedRow_ = row;
    if (state_ != 4) MoveTo(row, nullptr);
  }
  state_ = 1;
}

int TNativeDataSet::CompareBookmarks(const std::uint8_t* a, const std::uint8_t* b) {
  if (a == nullptr || b == nullptr) throw EmySQLException(kEngineInvalidParameter);
  std::int32_t rowA, upperA, rowB, upperB;
  ReadBookmark(a, rowA, upperA);
  ReadBookmark(b, rowB, upperB);
  // A first bookmark of no row compares greater than anything; otherwise only the row halves
  // count.
  if (rowA == -1 && upperA == -1) return 1;
  return rowA < rowB ? -1 : rowA == rowB ? 0 : 1;
}

std::uint64_t TNativeDataSet::GetRecordCount() {
  if (!result_) return 0;
  if (!filterActive_) return result_->RowCount();
  std::uint8_t bookmark[8];
  bool remembered = true;
  try {
    GetBookmark(bookmark);
  } catch (const EmySQLException&) {
    remembered = false;
  }
  // Counting walks from the start through GetNextRecord, so rejected rows are skipped and the walk
  // ends at the first failure; the application's messages are processed every 16 counted rows.
  state_ = 2;
  std::vector<std::uint8_t> scratch(GetRecordBufferSize(), 0);
  std::uint64_t count = 0;
  for (;;) {
    try {
      GetNextRecord(false, scratch.data(), nullptr);
    } catch (const EmySQLException&) {
      break;
    }
    if (++count % 16 == 0 && Application != nullptr) Application->ProcessMessages();
  }
  if (remembered)
    SetToBookmark(bookmark);
  else
    state_ = 2;
  return count;
}

// Re-runs the statement and returns to the same index, clamped to the new last row: index 7 with 5
// rows left goes to index 4; an empty result's failed seek is swallowed, and refreshed_ lets the
// next GetRecord fall back to the first row.
void TNativeDataSet::Refresh() {
  refreshed_ = true;
  std::int64_t index = CurrentRow();
  Reexecute();
  const std::int64_t rows = result_ ? static_cast<std::int64_t>(result_->RowCount()) : 0;
  index = std::min(index, rows - 1);
  state_ = 1;
  try {
    SetToRecordNumber(index + 1);
  } catch (const EmySQLException&) {
  }
}

void TNativeDataSet::RefreshRecord(std::uint8_t* record) {
  Refresh();
  GetRecord(false, record, nullptr);
}

// count is the number wanted on entry and the number read on exit; each record goes at count times
// the buffer size in block, and a failed read propagates with count holding the records already
// read.
void TNativeDataSet::ReadRecords(std::uint32_t& count, std::uint8_t* block) {
  if (block == nullptr) throw EmySQLException(kEngineInvalidParameter);
  const std::uint32_t size = GetRecordBufferSize();
  const std::uint32_t wanted = count;
  count = 0;
  while (count < wanted) {
    GetNextRecord(false, block + static_cast<std::size_t>(count) * size, nullptr);
    ++count;
  }
}

void TNativeDataSet::SetToKey(bool fromRecordBuffer, const std::uint8_t* key) {
  if (key == nullptr) throw EmySQLException(kEngineInvalidParameter);
  DescribeIfNeeded();
  std::vector<std::uint8_t> record;
  std::uint8_t* source = const_cast<std::uint8_t*>(key);
  // A packed key holds, per key field, its presence byte then FieldLength bytes, back to back: key
  // fields of lengths 4 and 8 sit at offsets 0 and 5, 14 bytes in all.
  if (!fromRecordBuffer) {
    // Unpack the key into a record of its own: every key column's presence
    // byte and value where the record keeps them, null slots cleared.
    record.assign(fields_.RecordBufferSize(), 0);
    std::size_t at = 0;
    for (int k = 0; k < currentIndex_.FldsInKey; ++k) {
      TmySQLField& field = fields_.FieldByNumber(currentIndex_.KeyFields[k]);
      field.Bind(record.data());
      std::memcpy(field.ValuePosition(), key + at, field.FieldLength() + 1u);
      at += field.FieldLength() + 1u;
    }
    source = record.data();
  }
  std::vector<int> columns;
  std::vector<std::string> texts;
  std::vector<std::uint8_t> value;
  for (int k = 0; k < currentIndex_.FldsInKey; ++k) {
    TmySQLField& field = fields_.FieldByNumber(currentIndex_.KeyFields[k]);
    field.Bind(source);
    value.assign(FrameworkValueSize(field), 0);
    const bool present = corvanta::GetField(field, value.data());
    // Result columns are 0-based while field numbers start at 1.
    columns.push_back(field.FieldNumber() - 1);
    texts.push_back(FieldValueText(field, present ? value.data() : nullptr));
  }
  const std::int64_t row = result_ ? result_->Locate(columns, texts, true) : -1;
  // No matching row throws RecordNotFound before the cursor moves.
  if (row < 0) throw EmySQLException(kEngineRecordNotFound);
  SeekRemembered(row);
}

// --- field values ---

void TNativeDataSet::InitRecord(std::uint8_t* record) {
  if (record == nullptr) throw EmySQLException(kEngineInvalidParameter);
  std::memset(record, 0, GetRecordBufferSize());
  fields_.BindAll(record);
}

bool TNativeDataSet::GetField(int fieldNumber, std::uint8_t* record, void* dest) {
  if (record == nullptr) throw EmySQLException(kEngineInvalidParameter);
  TmySQLField& field = Field(fieldNumber);
  field.Bind(record);
  // A BLOB value may still be only in the row: its null flag tells.
  if (field.FieldType() == lftBlob) return !field.IsNull();
  // The qualification reaches the free function; unqualified, the member of the same name would
  // hide it.
  return corvanta::GetField(field, dest);
}

void TNativeDataSet::PutField(int fieldNumber, std::uint8_t* record, const void* value) {
  if (record == nullptr) throw EmySQLException(kEngineInvalidParameter);
  TmySQLField& field = Field(fieldNumber);
  field.Bind(record);
  corvanta::PutField(field, value);
}

// --- BLOB values ---

void TNativeDataSet::CheckBlobField(int fieldNumber) {
  if (Field(fieldNumber).FieldType() != lftBlob) throw EmySQLException(kEngineNotBlob);
}

// The type is checked before the buffer, so a non-BLOB field throws NotBlob even with a null
// record.
TmySQLField& TNativeDataSet::BlobField(int fieldNumber, std::uint8_t* record) {
  CheckBlobField(fieldNumber);
  if (record == nullptr) throw EmySQLException(kEngineInvalidParameter);
  TmySQLField& field = fields_.FieldByNumber(fieldNumber);
  field.Bind(record);
  return field;
}

// A written value lives in blobs_ under the reference stored in the field; without presence byte 1
// this gives null and the value is still the row's.
std::string* TNativeDataSet::AttachedBlob(TmySQLField& field) {
  return field.ValuePosition()[0] == 1 ? blobs_.Find(BlobReference(field)) : nullptr;
}

// Stores a new value's reference in the record, so later calls on this buffer find it.
std::string& TNativeDataSet::AttachBlob(TmySQLField& field) {
  if (std::string* value = AttachedBlob(field)) return *value;
  const std::uint32_t reference = blobs_.Attach();
  SetBlobReference(field, reference);
  return *blobs_.Find(reference);
}

namespace {

// The column's text in the result's current row (empty without one).
std::string_view RowText(TMysqlResult* result, int fieldNumber) {
  if (result == nullptr || result->CurrentIndex() < 0) return {};
  result->FetchLengths(true);
  const char* text = result->FieldValue(fieldNumber - 1);
  return text ? std::string_view(text, result->FieldLength(fieldNumber - 1)) : std::string_view();
}

}  // namespace

std::uint32_t TNativeDataSet::GetBlobSize(int fieldNumber, std::uint8_t* record) {
  TmySQLField& field = BlobField(fieldNumber, record);
  if (field.IsNull()) return 0;
  if (const std::string* value = AttachedBlob(field)) return static_cast<std::uint32_t>(value->size());
  return static_cast<std::uint32_t>(RowText(result_.get(), fieldNumber).size());
}

std::uint32_t TNativeDataSet::GetBlob(int fieldNumber, std::uint8_t* record, std::uint32_t position,
                                      std::uint32_t length, void* dest) {
  TmySQLField& field = BlobField(fieldNumber, record);
  if (field.IsNull()) return 0;
  std::string_view value;
  if (const std::string* attached = AttachedBlob(field))
    value = *attached;
  else
    value = RowText(result_.get(), fieldNumber);
  // Reads are clipped to the value: 10 bytes at position 6 with length 8 copy 4; a position at or
  // past the end copies 0, and a null dest only reports the count.
  if (position >= value.size()) return 0;
  const std::size_t count = std::min<std::size_t>(length, value.size() - position);
  if (dest != nullptr && count > 0) std::memcpy(dest, value.data() + position, count);
  return static_cast<std::uint32_t>(count);
}

void TNativeDataSet::PutBlob(int fieldNumber, std::uint8_t* record, std::uint32_t position, std::uint32_t length,
                             const void* data) {
  TmySQLField& field = BlobField(fieldNumber, record);
  std::string& value = AttachBlob(field);
  // Position 0 with length 0 empties the value and marks the field null; any other write leaves it
  // non-null.
  const bool empty = position == 0 && length == 0;
  if (empty) {
    value.clear();
  } else {
    if (length > 0 && data == nullptr) throw EmySQLException(kEngineInvalidParameter);
    const std::size_t end = static_cast<std::size_t>(position) + length;
    // Writing past the end grows the value with zero bytes: a 3-byte value written at position 5
    // for 2 bytes becomes 7 bytes, bytes 3 and 4 zero.
    if (value.size() < end) value.resize(end);
    if (length > 0) std::memcpy(value.data() + position, data, length);
  }
  field.SetChanged(true);
  field.SetNull(empty);
}

void TNativeDataSet::TruncateBlob(int fieldNumber, std::uint8_t* record, std::uint32_t length) {
  TmySQLField& field = BlobField(fieldNumber, record);
  if (length == 0) {
    PutBlob(fieldNumber, record, 0, 0, nullptr);
    return;
  }
  std::string* value = AttachedBlob(field);
  if (value == nullptr) {
    // Nothing written yet: the value so far is the row's.
    const std::string rowText(field.IsNull() ? std::string_view() : RowText(result_.get(), fieldNumber));
    value = &AttachBlob(field);
    *value = rowText;
  }
  // Truncation only shortens; a length at or beyond the size leaves the value as is, yet still
  // marks it changed and non-null.
  if (value->size() > length) value->resize(length);
  field.SetChanged(true);
  field.SetNull(false);
}

void TNativeDataSet::FreeBlob(int fieldNumber, std::uint8_t* record) {
  TmySQLField& field = BlobField(fieldNumber, record);
  // The stored value is released only if one is attached; the reference and presence byte are
  // cleared either way.
  if (field.ValuePosition()[0] == 1) blobs_.Free(BlobReference(field));
  SetBlobReference(field, 0);
}

// --- filters ---

void TNativeDataSet::RecomputeFilterFlag() {
  // Each change to filters_ recomputes this flag, which Move, GetRecord and GetRecordCount test
  // before doing any filter work.
  filterActive_ = std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->Active(); });
}

TmySQLFilter* TNativeDataSet::AddFilter(TRecordFilterCallback callback, const std::uint8_t* expression,
                                        void* clientValue) {
  // filters_ owns each filter; the returned pointer stays valid until DropFilter removes it.
  filters_.push_back(std::make_unique<TmySQLFilter>(fields_, std::move(callback), expression, clientValue));
  RecomputeFilterFlag();
  return filters_.back().get();
}

namespace {

template <typename List>
auto FindFilter(List& filters, TmySQLFilter* filter) {
  return std::find_if(filters.begin(), filters.end(), [filter](const auto& f) { return f.get() == filter; });
}

}  // namespace

void TNativeDataSet::DropFilter(TmySQLFilter* filter) {
  // A null filter drops all filters; a pointer not in the list is ignored.
  if (filter == nullptr) {
    filters_.clear();
  } else {
    auto it = FindFilter(filters_, filter);
    if (it != filters_.end()) filters_.erase(it);
  }
  RecomputeFilterFlag();
}

void TNativeDataSet::SetFilterActive(TmySQLFilter* filter, bool active) {
  // A null filter switches every filter; an unknown pointer throws InvalidFilter, unlike
  // DropFilter.
  if (filter == nullptr) {
    for (auto& f : filters_) f->SetActive(active);
  } else {
    auto it = FindFilter(filters_, filter);
    if (it == filters_.end()) throw EmySQLException(kEngineInvalidFilter);
    (*it)->SetActive(active);
  }
  RecomputeFilterFlag();
}

}  // namespace corvanta
