/*
 * Implements the stream over one BLOB or memo field of a TmySQLDataSet record. The constructor
 * checks the data set's state and opens the cursor's BLOB unless the value is already cached or
 * was modified in this record. Read serves bytes either from the data set's BLOB cache or from the
 * engine; engine bytes read in order are gathered in collected_ and moved into the cache once the
 * whole value is present, after which the engine's BLOB is freed. Write and Truncate go to the
 * engine, set modified_ and drop the cache. All of them share position_, a 32-bit offset. The
 * destructor reports the modification and frees the engine's BLOB.
 */
#include "components/blob_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "access/engine_codes.h"
#include "components/database_error.h"
#include "components/mysql_data_set.h"
#include "framework/application.h"
#include "framework/format.h"

namespace corvanta {

namespace {

}  // namespace

TmySQLBlobStream::TmySQLBlobStream(TField& field, TBlobStreamMode mode)
    : field_(field), dataSet_(dynamic_cast<TmySQLDataSet*>(field.DataSet())), mode_(mode), fieldNo_(field.FieldNo()) {
  // The dynamic_cast gives null for a field whose data set is not a TmySQLDataSet.
  if (dataSet_ == nullptr) throw EDatabaseError("A BLOB stream needs a field of a MySQL data set");
  record_ = dataSet_->GetStateBuffer();
  // Without a state buffer the stream stays unopened: Read, Write and Truncate then do nothing,
  // and the destructor returns at once.
  if (record_ == nullptr) return;
  if (dataSet_->State() == dsFilter)
    throw EDatabaseError(Format("Cannot access field '%s' in a filter", {field.DisplayName()}));
  TmySQLEngine* engine = dataSet_->Engine();
  // A value already modified in this record is used as it stands: no mode checks, no cache lookup
  // and no OpenBlob.
  if (!dataSet_->BlobModified(field_)) {
    if (mode_ != bmRead) {
      // A write on the active record drops its cached copy before any bytes change.
      if (record_ == dataSet_->ActiveBuffer()) dataSet_->ClearBlobCache(field_);
      if (field_.ReadOnly()) throw EDatabaseError(Format("Field '%s' cannot be modified", {field.DisplayName()}));
      if (dataSet_->State() != dsEdit && dataSet_->State() != dsInsert)
        throw EDatabaseError("Dataset not in edit or insert mode");
    } else if (record_ == dataSet_->ActiveBuffer()) {
      // A null field counts as cached, so ValueSize answers 0 and Read returns nothing, with no
      // engine call.
      cached_ = field_.IsNull() || dataSet_->BlobCache(field_) != nullptr;
    }
    if (!cached_) {
      // A browsed active record is read again from the cursor before its BLOB is opened.
      if (dataSet_->State() == dsBrowse && record_ == dataSet_->ActiveBuffer()) dataSet_->RereadActiveRecord();
      Check(engine->OpenBlob(dataSet_->Handle(), fieldNo_));
    }
  }
  opened_ = true;
  // Truncating at position 0 empties the value, so a write stream starts from nothing.
  if (mode_ == bmWrite) Truncate();
}

TmySQLBlobStream::~TmySQLBlobStream() {
  if (!opened_) return;
  if (modified_) dataSet_->SetBlobModified(field_);
  // The engine's BLOB is freed only when it was opened here, meaning the value is neither cached
  // nor modified in the record.
  if (!dataSet_->BlobModified(field_) && !cached_)
    dataSet_->Engine()->FreeBlob(dataSet_->Handle(), record_, fieldNo_);
  if (modified_) {
    // An exception from DataChanged is shown through Application and does not leave the
    // destructor; with no Application it is dropped.
    try {
      dataSet_->DataChanged(field_);
    } catch (const std::exception& e) {
      if (Application != nullptr) Application->ShowException(dataSet_, e);
    }
  }
}

void TmySQLBlobStream::Check(std::uint16_t code) {
  // Only failures reach the free Check, which raises EmySQLDatabaseError with the engine's
  // message.
  if (code != kEngineSuccess) corvanta::Check(*dataSet_->Engine(), code);
}

std::uint32_t TmySQLBlobStream::ValueSize() {
  if (cached_) {
    const std::string* cache = dataSet_->BlobCache(field_);
    return cache ? static_cast<std::uint32_t>(cache->size()) : 0;
  }
  std::uint32_t size = 0;
  Check(dataSet_->Engine()->GetBlobSize(dataSet_->Handle(), record_, fieldNo_, size));
  return size;
}

std::int32_t TmySQLBlobStream::Read(void* buffer, std::int32_t count) {
  // A position made negative by Seek reads nothing.
  if (!opened_ || count <= 0 || position_ < 0) return 0;
  if (cached_) {
    const std::string* cache = dataSet_->BlobCache(field_);
    const std::size_t size = cache ? cache->size() : 0;
    if (static_cast<std::size_t>(position_) >= size) return 0;
    // Example: a 10-byte cache at position 7 with count 5 gives n = 3 and moves the position to
    // 10; the next call returns 0.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), size - position_);
    std::memcpy(buffer, cache->data() + position_, n);
    position_ += static_cast<std::int32_t>(n);
    return static_cast<std::int32_t>(n);
  }
  std::uint32_t read = 0;
  const std::uint16_t code = dataSet_->Engine()->GetBlob(dataSet_->Handle(), record_, fieldNo_,
                                                         static_cast<std::uint32_t>(position_),
                                                         static_cast<std::uint32_t>(count), buffer, read);
  // An invalid offset ends the read with the bytes got so far and raises nothing; end-of-BLOB also
  // counts as a normal short read.
  if (code == kEngineInvalidBlobOffset) return static_cast<std::int32_t>(read);
  if (code != kEngineSuccess && code != kEngineEndOfBlob) Check(code);
  // Memo text is translated in place, and only the bytes actually read.
  if (field_.DataType() == ftMemo && TmySQLDataSet::Transliterates())
    TmySQLEngine::TranslateToWorkstation(static_cast<char*>(buffer), static_cast<char*>(buffer), read);
  // Bytes are collected only while each read starts exactly where the collection ends. Reads of
  // 4096 bytes at 0 and then at 4096 both append; a seek back to 0 stops collecting.
  if (record_ == dataSet_->ActiveBuffer() && mode_ == bmRead && !dataSet_->BlobModified(field_) &&
      static_cast<std::size_t>(position_) == collected_.size()) {
    collected_.append(static_cast<const char*>(buffer), read);
    // Once the collected size equals the value size, the bytes move into the data set's cache and
    // this stream switches to cached mode. Later reads here, and later read streams on the record,
    // are served from memory.
    if (collected_.size() == ValueSize()) {
      dataSet_->SetBlobCache(field_, std::move(collected_));
      collected_.clear();
      cached_ = true;
      dataSet_->Engine()->FreeBlob(dataSet_->Handle(), record_, fieldNo_);
    }
  }
  position_ += static_cast<std::int32_t>(read);
  return static_cast<std::int32_t>(read);
}

std::int32_t TmySQLBlobStream::Write(const void* buffer, std::int32_t count) {
  if (!opened_ || count <= 0) return 0;
  const void* data = buffer;
  std::string translated;
  // Translation works on a copy, so the caller's buffer is left unchanged.
  if (field_.DataType() == ftMemo && TmySQLDataSet::Transliterates()) {
    translated.assign(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
    TmySQLEngine::TranslateToServer(translated.data(), translated.data(), translated.size());
    data = translated.data();
  }
  Check(dataSet_->Engine()->PutBlob(dataSet_->Handle(), record_, fieldNo_, static_cast<std::uint32_t>(position_),
                                    static_cast<std::uint32_t>(count), data));
  position_ += count;
  modified_ = true;
  // Every write drops the cached copy.
  dataSet_->ClearBlobCache(field_);
  return count;
}

std::int64_t TmySQLBlobStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    // Offsets are cut to 32 bits and never checked against the value's size.
    case soBeginning: position_ = static_cast<std::int32_t>(offset); break;
    case soCurrent: position_ += static_cast<std::int32_t>(offset); break;
    // On an unopened stream, soEnd counts from 0.
    case soEnd: position_ = static_cast<std::int32_t>(offset + (opened_ ? ValueSize() : 0)); break;
  }
  return position_;
}

void TmySQLBlobStream::Truncate() {
  if (!opened_) return;
  Check(dataSet_->Engine()->TruncateBlob(dataSet_->Handle(), record_, fieldNo_,
                                         static_cast<std::uint32_t>(std::max(position_, 0))));
  modified_ = true;
  dataSet_->ClearBlobCache(field_);
}

}  // namespace corvanta
