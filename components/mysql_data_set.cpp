/*
 * Presents one engine cursor as a data set with editable records, and can hold edits in memory
 * until they are applied. Each record buffer is laid out as the cursor's record (its last 8 bytes
 * carry the row bookmark), then the calculated-field area, a 6-byte info block (record number,
 * update status, bookmark flag) and the data set's own bookmark copy. With cached updates on,
 * pending_ holds inserts, edits and deletes in order, and GetRecord overlays them on the rows it
 * reads. Inserted records sit after the cursor's last row, and insertedAt_ says which one is
 * current. SetDatabaseFlag keeps the database connection open while any reason bit is set.
 */
#include "components/mysql_data_set.h"

#include <cstring>

#include "access/server_info.h"
#include "components/blob_stream.h"
#include "components/database.h"
#include "access/engine_codes.h"
#include "components/database_error.h"
#include "framework/application.h"
#include "framework/format.h"
#include "protocol/charsets.h"

namespace corvanta {

namespace {

// Maps an engine field descriptor to a field type. A string with Units1 of 0 is ftUnknown, and a
// signed 16-bit field is ftSmallint only when its Length is 1 or 2.
TFieldType FieldTypeOf(const TFieldDesc& desc) {
  switch (desc.FieldType) {
    case lftString: return desc.Units1 == 0 ? ftUnknown : ftString;
    case lftDate: return ftDate;
    case lftBlob: return desc.SubType == lstMemo ? ftMemo : ftBlob;
    case lftBoolean: return ftBoolean;
    case lftInt16: return desc.Length == 1 || desc.Length == 2 ? ftSmallint : ftUnknown;
    case lftInt32: return desc.SubType == lstAutoInc ? ftAutoInc : ftInteger;
    case lftFloat: return ftFloat;
    case lftTime: return ftTime;
    case lftDateTime: return ftDateTime;
    case lftUInt16: return desc.Length == 1 ? ftSmallint : ftWord;
    case lftUInt32: return ftInteger;
    case lftInt64: return ftLargeint;
    default: return ftUnknown;
  }
}

// An array Variant gives its elements. Any other value gives a one-element list, or an empty list
// when count is 0. Callers treat positions past the list's end as Null.
std::vector<Variant> ValuesOf(const Variant& values, std::size_t count) {
  if (values.Type() == VariantType::Array) return values.AsArray();
  std::vector<Variant> list(count > 0 ? 1 : 0, values);
  return list;
}

// A constant of the filter language: 'text' with quotes doubled.
std::string QuotedConstant(const std::string& text) {
  // For example O'Neil becomes 'O''Neil', so the quote inside the text cannot end the constant.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

}  // namespace

// Unlinks from the data set, so the data set never keeps a pointer to a destroyed update object.
TmySQLUpdateObject::~TmySQLUpdateObject() {
  if (dataSet_ != nullptr) dataSet_->SetUpdateObject(nullptr);
}

TmySQLDataSet::TmySQLDataSet(TComponent* owner) : TDataSet(owner) {}

// Closing first releases the cursor and the database flag. The database and update-object links
// are then cut, so neither keeps pointing at this data set.
TmySQLDataSet::~TmySQLDataSet() {
  try {
    Close();
  } catch (const Exception&) {
    // A destructor cannot report; the cursor is gone either way.
  }
  SetDatabase(nullptr);
  SetUpdateObject(nullptr);
}

// Keeps the link one-to-one in both directions. The old object is detached only if it still points
// here, and an object taken from another data set is removed from that data set first.
void TmySQLDataSet::SetUpdateObject(TmySQLUpdateObject* object) {
  if (object == updateObject_) return;
  if (updateObject_ != nullptr && updateObject_->dataSet_ == this) updateObject_->dataSet_ = nullptr;
  updateObject_ = object;
  if (object != nullptr) {
    if (object->dataSet_ != nullptr && object->dataSet_ != this) object->dataSet_->updateObject_ = nullptr;
    object->dataSet_ = this;
  }
}

// Only a failing code reaches the shared Check, which gets the engine so it can raise the engine's
// error.
void TmySQLDataSet::Check(std::uint16_t code) {
  if (code != kEngineSuccess) corvanta::Check(*GetEngine(), code);
}

// --- database link ---

void TmySQLDataSet::SetDatabase(TmySQLDatabase* database) {
  // A data set with a cursor is closed before its database changes, and its registration with the
  // old database ends when any flag is still set.
  if (database == database_) return;
  if (Active()) Close();
  if (database_ != nullptr && databaseFlags_ != 0) {
    database_->UnregisterClient(this);
    databaseFlags_ = 0;
  }
  database_ = database;
}

void TmySQLDataSet::Notification(TComponent* component, TOperation operation) {
  TDataSet::Notification(component, operation);
  // The removed database is forgotten without unregistering, and the flags are zeroed so no later
  // call uses the stale pointer.
  if (operation == opRemove && component == database_) {
    Close();
    database_ = nullptr;
    databaseFlags_ = 0;
  }
}

// databaseFlags_ holds one bit for each reason the data set needs the connection. Setting the
// first bit opens the database, counts this data set and registers it. Clearing the last bit
// unregisters it and releases the connection. Returns the bit's previous value, so a caller can
// restore it later. For example, setting bit 0 while bit 10 is already set only adds the bit.
bool TmySQLDataSet::SetDatabaseFlag(int flag, bool value) {
  const std::uint16_t bit = static_cast<std::uint16_t>(1u << flag);
  const bool previous = (databaseFlags_ & bit) != 0;
  if (previous == value) return previous;
  if (value) {
    if (databaseFlags_ == 0) {
      if (database_ == nullptr) DatabaseError(Format("(%s) property Database is not set!", {Name()}));
      database_->Open();
      database_->IncrementOpenDataSets();
      database_->RegisterClient(this);
    }
    databaseFlags_ |= bit;
  } else {
    databaseFlags_ &= static_cast<std::uint16_t>(~bit);
    if (databaseFlags_ == 0 && database_ != nullptr) {
      database_->UnregisterClient(this);
      database_->ReleaseConnection();
    }
  }
  return previous;
}

void TmySQLDataSet::SetAutoRefresh(bool value) {
  // The setting may change only while the data set is closed.
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
  autoRefresh_ = value;
}

// --- open and close ---

void TmySQLDataSet::InternalOpen() {
  if (database_ == nullptr) throw EDatabaseError(Format("(%s) property Database is not set!", {Name()}));
  // Bit 0 stands for the open cursor. InternalClose clears it again.
  SetDatabaseFlag(0, true);
  if (cursor_ == nullptr) cursor_ = CreateCursor();
  // A failing engine call has raised its error already; the engine keeps
  // the text of its last failure for good, so it is not raised again here.
  if (cursor_ == nullptr) throw EDatabaseError("Error creating cursor handle");
  TCursorProperties properties;
  // The record buffer size and bookmark size from these properties fix the buffer layout that
  // AfterFieldsCreated computes.
  Check(GetEngine()->GetCursorProperties(cursor_, properties));
  cursorSize_ = properties.RecordBufferSize;
  bookmarkSize_ = properties.BookmarkSize;
  canModify_ = !properties.ReadOnly;

  std::vector<TFieldDesc> descs;
  Check(GetEngine()->GetFieldDescriptors(cursor_, descs));
  std::vector<TFieldDef>& defs = MutableFieldDefs();
  // FieldNo is the 1-based position of the descriptor, and GetField, PutField and the validity
  // lookup use that number.
  for (std::size_t i = 0; i < descs.size(); ++i) {
    const TFieldDesc& desc = descs[i];
    TFieldDef def;
    def.Name = TmySQLEngine::TranslateToWorkstation(std::string(desc.Name));
    auto taken = [&defs](const std::string& name) {
      for (const TFieldDef& d : defs)
        if (d.Name == name) return true;
      return false;
    };
    // A repeated column name gets the first free suffix. Two columns named ID become ID and ID_1,
    // and if ID_1 is already taken the second one becomes ID_2.
    if (taken(def.Name)) {
      const std::string base = def.Name;
      for (int n = 1; taken(def.Name); ++n) def.Name = Format("%s_%d", {base, n});
    }
    def.DataType = FieldTypeOf(desc);
    if (def.DataType == ftString || def.DataType == ftBlob || def.DataType == ftMemo) def.Size = desc.Units1;
    def.FieldNo = static_cast<int>(i) + 1;
    TValidityDesc validity;
    Check(GetEngine()->GetValidityDescriptor(cursor_, def.FieldNo, validity));
    // A field is required only if the engine requires it and it has no default. Auto-increment and
    // timestamp fields are never required, because the server fills them.
    def.Required = validity.Required != 0 && validity.HasDefault == 0;
    if ((desc.FieldType == lftInt32 || desc.FieldType == lftInt64) && desc.SubType == lstAutoInc) def.Required = false;
    if (desc.Reserved[0] == kTypeTimestamp) def.Required = false;
    def.ReadOnly = desc.Rights == 1;  // read-only rights
    def.InternalCalcField = desc.Calculated != 0;
    defs.push_back(def);
  }
  // Only index 0 is read. hasIndex_ and index_ decide whether SetKey editing and LocateRecord can
  // use the index key.
  hasIndex_ = GetEngine()->GetIndexDescriptor(cursor_, 0, index_) == kEngineSuccess;
  AfterOpenCursor();
}

// Lays out the rest of each record buffer. With cursorSize_ 100 and 20 bytes of calculated fields,
// calcOffset_ is 100, infoOffset_ is 120 and bookmarkOffset_ is 126, and with an 8-byte bookmark
// recordSize_ is 134.
void TmySQLDataSet::AfterFieldsCreated() {
  calcOffset_ = cursorSize_;
  infoOffset_ = calcOffset_ + static_cast<std::size_t>(CalcFieldsSize());
  bookmarkOffset_ = infoOffset_ + 6;
  recordSize_ = bookmarkOffset_ + bookmarkSize_;
  oldRecord_.assign(cursorSize_, 0);
  keyBuffer_.assign(recordSize_, 0);
  // The per-field BLOB cache and modified flags are indexed by FieldNo - 1.
  blobCache_.assign(static_cast<std::size_t>(FieldCount()), std::nullopt);
  blobModified_.assign(static_cast<std::size_t>(FieldCount()), false);
  // The filters are built on the new cursor here but are activated only if Filtered is set.
  if (!Filter().empty()) expressionFilter_ = MakeExpressionFilter(Filter(), FilterOptions());
  if (OnFilterRecord()) callbackFilter_ = MakeCallbackFilter();
  if (Filtered()) ActivateFilters(true);
}

void TmySQLDataSet::InternalClose() {
  // The filters are dropped while the cursor still exists, since DropFilters needs cursor_. The
  // connection flag is released last, after the cursor is closed.
  DropFilters();
  SetBlockReadSize(0);
  pending_.clear();
  insertedAt_ = -1;
  if (cursor_ != nullptr) DestroyCursor();
  cursor_ = nullptr;
  hasIndex_ = false;
  index_ = TIndexDesc{};
  SetDatabaseFlag(0, false);
}

void TmySQLDataSet::DestroyCursor() {
  // The cursor is closed only when an engine can still be reached. Either way the handle is
  // forgotten.
  if (cursor_ != nullptr && GetEngine() != nullptr) GetEngine()->CloseCursor(cursor_);
  cursor_ = nullptr;
}

// --- records ---

std::int32_t TmySQLDataSet::BufferRow(const std::uint8_t* buffer) const {
  std::int32_t row;
  // The bookmark copy starts with the row index. memcpy reads it regardless of alignment.
  std::memcpy(&row, buffer + bookmarkOffset_, 4);
  return row;
}

void TmySQLDataSet::SetInfo(TRecordBuffer buffer, std::int32_t recNo, TUpdateStatus status, TBookmarkFlag flag) {
  // The info block holds 4 bytes of record number, then one status byte at +4 and one
  // bookmark-flag byte at +5.
  std::memcpy(buffer + infoOffset_, &recNo, 4);
  buffer[infoOffset_ + 4] = static_cast<std::uint8_t>(status);
  buffer[infoOffset_ + 5] = static_cast<std::uint8_t>(flag);
}

void TmySQLDataSet::InternalFirst() {
  // insertedAt_ of -1 means the position is among the cursor's rows, not among the cached inserts.
  insertedAt_ = -1;
  GetEngine()->SetToBegin(cursor_);
}

void TmySQLDataSet::InternalLast() {
  // After the last record: the last inserted one, when there are any.
  insertedAt_ = InsertedCount() > 0 ? static_cast<std::int64_t>(InsertedCount()) : -1;
  GetEngine()->SetToEnd(cursor_);
}

std::size_t TmySQLDataSet::InsertedCount() const {
  std::size_t count = 0;
  for (const TPendingUpdate& p : pending_)
    if (p.Kind == ukInsert) ++count;
  return count;
}

// Counts inserts only, in the order they were posted, so k is an insert's position among the
// inserts and not its position in pending_.
TmySQLDataSet::TPendingUpdate* TmySQLDataSet::Inserted(std::size_t k) {
  for (TPendingUpdate& p : pending_)
    if (p.Kind == ukInsert && k-- == 0) return &p;
  return nullptr;
}

TGetResult TmySQLDataSet::GetInserted(TRecordBuffer buffer, std::size_t k) {
  const TPendingUpdate* p = Inserted(k);
  if (p == nullptr) return grEOF;
  insertedAt_ = static_cast<std::int64_t>(k);
  std::memcpy(buffer, p->New.data(), cursorSize_);
  // Insert k is marked with row -k-2, so insert 0 is -2 and insert 1 is -3. The code is written
  // both into the record's trailing bookmark bytes and into the data set's bookmark copy.
  const std::int32_t halves[2] = {-static_cast<std::int32_t>(k) - 2, 0};
  std::memcpy(buffer + cursorSize_ - 8, halves, 8);
  std::memcpy(buffer + bookmarkOffset_, halves, std::min<std::size_t>(bookmarkSize_, 8));
  std::uint32_t rows = 0;
  GetEngine()->GetRecordCount(cursor_, rows);
  // Inserts are numbered after the cursor's rows. With 10 rows, insert 0 gets record number 11.
  SetInfo(buffer, static_cast<std::int32_t>(rows + k + 1), usInserted, bfCurrent);
  // Cached BLOB values belong to the record that was active before, so they are cleared when the
  // active buffer gets a new record.
  if (buffer == ActiveBuffer()) {
    std::fill(blobCache_.begin(), blobCache_.end(), std::nullopt);
    std::fill(blobModified_.begin(), blobModified_.end(), false);
  }
  return grOK;
}

// The last matching edit or delete wins. Inserts never match, because their rows are negative
// codes and not cursor rows.
const TmySQLDataSet::TPendingUpdate* TmySQLDataSet::PendingFor(std::int32_t row) const {
  const TPendingUpdate* found = nullptr;
  for (const TPendingUpdate& p : pending_)
    if (p.Row == row && p.Kind != ukInsert) found = &p;
  return found;
}

TGetResult TmySQLDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  TmySQLEngine* engine = GetEngine();
  // Moves within the inserts first. gmPrior from insert k goes to insert min(k, count) - 1. From
  // insert 0 that gives nothing, so the cursor is set to its end and the loop below reads its last
  // row.
  if (insertedAt_ >= 0) {
    const std::size_t k = static_cast<std::size_t>(insertedAt_);
    if (mode == gmCurrent) return GetInserted(buffer, k);
    if (mode == gmNext) return k + 1 < InsertedCount() ? GetInserted(buffer, k + 1) : grEOF;
    const std::size_t before = std::min(k, InsertedCount());
    if (before > 0) return GetInserted(buffer, before - 1);
    // Before the first inserted record: the cursor's last row.
    insertedAt_ = -1;
    engine->SetToEnd(cursor_);
  }
  for (;;) {
    std::uint16_t code;
    // Block reads serve only forward reads into the active buffer. Every other read goes straight
    // to the cursor.
    if (mode == gmNext && blockReadSize_ > 0 && buffer == ActiveBuffer()) {
      if (!ReadBlock(buffer)) return grEOF;
      code = kEngineSuccess;
    } else if (mode == gmCurrent) {
      code = engine->GetRecord(cursor_, false, buffer, nullptr);
    } else if (mode == gmNext) {
      code = engine->GetNextRecord(cursor_, false, buffer, nullptr);
    } else {
      code = engine->GetPriorRecord(cursor_, false, buffer, nullptr);
    }
    if (code == kEngineBof) return grBOF;
    if (code == kEngineEof) {
      // At the cursor's end, a forward read moves on to insert 0. Block reads do not do this.
      if (mode == gmNext && !(blockReadSize_ > 0 && buffer == ActiveBuffer()) && InsertedCount() > 0)
        return GetInserted(buffer, 0);
      return grEOF;
    }
    if (code != kEngineSuccess) {
      if (doCheck) Check(code);
      return grError;
    }
    // The cursor's record ends with its bookmark: the row index.
    std::memcpy(buffer + bookmarkOffset_, buffer + cursorSize_ - 8, std::min<std::size_t>(bookmarkSize_, 8));
    const std::int32_t row = BufferRow(buffer);
    TUpdateStatus status = usUnmodified;
    if (!pending_.empty()) {
      // Pending changes show through: a deleted row is skipped, an edited
      // row shows its new values.
      if (const TPendingUpdate* p = PendingFor(row)) {
        if (p->Kind == ukDelete) {
          // A deleted row is skipped. A gmCurrent read turns into gmNext, so it lands on the next
          // visible row.
          if (mode == gmCurrent) mode = gmNext;
          continue;
        }
        // The trailing 8 bytes are left as they are, so the row keeps its bookmark.
        std::memcpy(buffer, p->New.data(), cursorSize_ - 8);
        status = usModified;
      }
    }
    SetInfo(buffer, row + 1, status, bfCurrent);
    if (buffer == ActiveBuffer()) {
      std::fill(blobCache_.begin(), blobCache_.end(), std::nullopt);
      std::fill(blobModified_.begin(), blobModified_.end(), false);
    }
    return grOK;
  }
}

void TmySQLDataSet::InternalInitRecord(TRecordBuffer buffer) {
  Check(GetEngine()->InitRecord(cursor_, buffer));
  if (buffer == ActiveBuffer()) {
    std::fill(blobCache_.begin(), blobCache_.end(), std::nullopt);
    std::fill(blobModified_.begin(), blobModified_.end(), false);
  }
  // A new record has no record number (-1) and the flag bfInserted, so InternalSetToRecord does
  // not try to position the cursor on it.
  SetInfo(buffer, -1, usInserted, bfInserted);
}

void TmySQLDataSet::ClearCalcFields(TRecordBuffer buffer) {
  // Zeroing the area also clears the leading null byte of each calculated field, so GetFieldData
  // reports every one as blank.
  if (CalcFieldsSize() > 0) std::memset(buffer + calcOffset_, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

void TmySQLDataSet::RereadActiveRecord() {
  InternalSetToRecord(ActiveBuffer());
  if (GetRecord(ActiveBuffer(), gmCurrent, true) == grOK) CalculateFields(ActiveBuffer());
}

void TmySQLDataSet::InternalEdit() {
  // The record as it stands now, also as the old record of the post; a
  // pending cached edit of it shows through.
  InternalSetToRecord(ActiveBuffer());
  if (GetRecord(ActiveBuffer(), gmCurrent, true) != grOK) DatabaseError("Record not found or changed by another user");
  // oldRecord_ is the ModifyRecord comparison record for a direct post. With cached updates it
  // becomes Old of the edit.
  std::memcpy(oldRecord_.data(), ActiveBuffer(), cursorSize_);
  editing_ = true;
}

void TmySQLDataSet::InternalPost() {
  TmySQLEngine* engine = GetEngine();
  if (CachedUpdates()) {
    TPendingUpdate update;
    update.New.assign(ActiveBuffer(), ActiveBuffer() + cursorSize_);
    // An edited insert keeps its bookmark code. -row-2 gives back its index, so -3 means insert 1.
    if (State() == dsEdit && IsInsertedRow(BufferRow(ActiveBuffer()))) {
      // An inserted record edited again: still one insert.
      if (TPendingUpdate* p = Inserted(static_cast<std::size_t>(-BufferRow(ActiveBuffer()) - 2)))
        p->New = std::move(update.New);
      editing_ = false;
      return;
    }
    if (State() == dsEdit) {
      update.Kind = ukModify;
      update.Row = BufferRow(ActiveBuffer());
      update.Old = oldRecord_;
    } else {
      update.Kind = ukInsert;
    }
    // A second edit of the same row replaces the first one's new values.
    TPendingUpdate* earlier = nullptr;
    // Only an earlier edit of the same row is merged. Its Old stays, so Old remains the row as it
    // was before the first cached edit.
    for (TPendingUpdate& p : pending_)
      if (update.Kind == ukModify && p.Kind == ukModify && p.Row == update.Row) earlier = &p;
    if (earlier != nullptr) {
      earlier->New = std::move(update.New);
    } else {
      const bool insert = update.Kind == ukInsert;
      pending_.push_back(std::move(update));
      if (insert) insertedAt_ = static_cast<std::int64_t>(InsertedCount()) - 1;  // shown where it is
    }
  } else if (State() == dsEdit) {
    Check(engine->ModifyRecord(cursor_, oldRecord_.data(), ActiveBuffer()));
  } else {
    Check(engine->InsertRecord(cursor_, ActiveBuffer()));
  }
  editing_ = false;
}

void TmySQLDataSet::InternalCancel() { editing_ = false; }

void TmySQLDataSet::InternalDelete() {
  const std::int32_t row = BufferRow(ActiveBuffer());
  if (CachedUpdates() && IsInsertedRow(row)) {
    // Deleting an inserted record forgets the insert.
    const std::size_t k = static_cast<std::size_t>(-row - 2);
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
      if (it->Kind == ukInsert && &*it == Inserted(k)) {
        pending_.erase(it);
        break;
      }
    insertedAt_ = static_cast<std::int64_t>(k);  // the next inserted record, if any
    return;
  }
  if (CachedUpdates()) {
    TPendingUpdate update;
    update.Kind = ukDelete;
    update.Row = BufferRow(ActiveBuffer());
    // The deleted record's contents stay as Old, so OldValue and an OnUpdateRecord handler can
    // read them.
    update.Old.assign(ActiveBuffer(), ActiveBuffer() + cursorSize_);
    pending_.push_back(std::move(update));
    // Off the deleted row, so that the view moves on.
    GetEngine()->SetToBookmark(cursor_, ActiveBuffer() + bookmarkOffset_);
    return;
  }
  // Without cached updates the row is deleted in the engine at once.
  Check(GetEngine()->DeleteRecord(cursor_, ActiveBuffer()));
}

void TmySQLDataSet::InternalRefresh() { Check(GetEngine()->Refresh(cursor_)); }

void TmySQLDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  std::int32_t row;
  std::memcpy(&row, bookmark.data(), 4);
  // An insert is reached by setting insertedAt_ alone. The cursor does not move, since the insert
  // has no row there.
  if (IsInsertedRow(row)) {
    insertedAt_ = -row - 2;
    return;
  }
  insertedAt_ = -1;
  Check(GetEngine()->SetToBookmark(cursor_, bookmark.data()));
}

void TmySQLDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  // Only buffers that hold a read record carry a usable bookmark. A record that is still being
  // inserted has none.
  if (GetBookmarkFlag(buffer) != bfCurrent) return;
  InternalGotoBookmark(GetBookmarkData(buffer));
}

TBookmark TmySQLDataSet::GetBookmarkData(TRecordBuffer buffer) {
  return TBookmark(buffer + bookmarkOffset_, buffer + bookmarkOffset_ + bookmarkSize_);
}

TBookmarkFlag TmySQLDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[infoOffset_ + 5]);
}

void TmySQLDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[infoOffset_ + 5] = static_cast<std::uint8_t>(flag);
}

bool TmySQLDataSet::BookmarkValid(const TBookmark& bookmark) {
  // Fewer than 8 bytes cannot hold a bookmark, so the check fails. For a cursor row the check
  // positions the cursor and reads into TempBuffer, so it moves the cursor.
  if (cursor_ == nullptr || bookmark.size() < 8) return false;
  std::int32_t row;
  std::memcpy(&row, bookmark.data(), 4);
  if (IsInsertedRow(row)) return static_cast<std::size_t>(-row - 2) < InsertedCount();
  if (GetEngine()->SetToBookmark(cursor_, bookmark.data()) != kEngineSuccess) return false;
  return GetEngine()->GetRecord(cursor_, false, TempBuffer(), nullptr) == kEngineSuccess;
}

int TmySQLDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // An empty bookmark sorts after any other, and two empty ones are equal.
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  if (cursor_ == nullptr) return 0;
  std::int32_t rowA, rowB;
  std::memcpy(&rowA, a.data(), 4);
  std::memcpy(&rowB, b.data(), 4);
  if (IsInsertedRow(rowA) || IsInsertedRow(rowB)) {
    // Inserted records come after every row, in the order of insertion.
    auto key = [](std::int32_t row) { return IsInsertedRow(row) ? (std::int64_t{1} << 40) - row : row; };
    return key(rowA) < key(rowB) ? -1 : key(rowA) == key(rowB) ? 0 : 1;
  }
  int order = 0;
  GetEngine()->CompareBookmarks(cursor_, a.data(), b.data(), order);
  return order;
}

std::int32_t TmySQLDataSet::RecordCount() {
  if (cursor_ == nullptr) return -1;
  std::uint32_t count = 0;
  if (GetEngine()->GetRecordCount(cursor_, count) != kEngineSuccess) return -1;
  std::int32_t deleted = 0;
  for (const TPendingUpdate& p : pending_)
    if (p.Kind == ukDelete) ++deleted;
  // For example, 10 rows with 2 cached deletes and 3 cached inserts count as 11.
  return static_cast<std::int32_t>(count) - deleted + static_cast<std::int32_t>(InsertedCount());
}

std::int32_t TmySQLDataSet::RecNo() {
  // During calculation the record number comes from the record being calculated, not from the
  // active one.
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr || !Active() || IsEmpty()) return -1;
  std::int32_t recNo;
  std::memcpy(&recNo, buffer + infoOffset_, 4);
  return recNo;
}

void TmySQLDataSet::SetRecNo(std::int32_t value) {
  CheckBrowseMode();
  if (value == RecNo()) return;
  DoBeforeScroll();
  // The engine moves the cursor and Resync reloads the buffers from there. Scroll events surround
  // the move, but not when the number is already current.
  Check(GetEngine()->SetToRecordNumber(cursor_, value));
  Resync();
  DoAfterScroll();
}

// With cached updates and an OnUpdateRecord handler, a read-only cursor can still be edited, since
// the handler applies the changes.
bool TmySQLDataSet::CanModify() { return canModify_ || (CachedUpdates() && OnUpdateRecord); }

TUpdateStatus TmySQLDataSet::UpdateStatus() {
  if (!CachedUpdates() || !Active()) return usUnmodified;
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return static_cast<TUpdateStatus>(buffer[infoOffset_ + 4]);
}

// --- field values ---

TRecordBuffer TmySQLDataSet::GetStateBuffer() {
  switch (State()) {
    case dsSetKey: return keyBuffer_.data();
    case dsNewValue:
      if (!CachedUpdates()) DatabaseError("Not in cached update mode");
      // While ApplyUpdates runs, NewValue reads the update being applied. Otherwise it reads the
      // active record.
      return applyingNew_.empty() ? ActiveBuffer() : applyingNew_.data();
    case dsOldValue: {
      if (!CachedUpdates()) DatabaseError("Not in cached update mode");
      if (!applyingOld_.empty()) return applyingOld_.data();
      // The active record as it was before its pending or current change.
      oldValues_.assign(ActiveBuffer(), ActiveBuffer() + recordSize_);
      const TPendingUpdate* p = PendingFor(BufferRow(ActiveBuffer()));
      if (p != nullptr && !p->Old.empty())
        std::memcpy(oldValues_.data(), p->Old.data(), cursorSize_ - 8);
      else if (editing_)
        std::memcpy(oldValues_.data(), oldRecord_.data(), cursorSize_ - 8);
      return oldValues_.data();
    }
    default: return TDataSet::GetStateBuffer();
  }
}

// True when the workstation's ANSI code page and the server character set differ. Only then are
// string values converted both ways.
bool TmySQLDataSet::Transliterates() { return CharsetFromAnsiCodePage() != ServerCharset(); }

bool TmySQLDataSet::GetFieldData(const TField& field, void* dest) {
  TRecordBuffer buffer = GetStateBuffer();
  if (buffer == nullptr) return false;
  if (field.FieldKind() == fkCalculated) {
    if (State() == dsFilter) return false;  // a filter sees the cursor's record only
    // Each calculated field takes one null byte (0 means blank) followed by DataSize bytes of
    // value.
    const std::uint8_t* at = buffer + calcOffset_ + field.Offset();
    if (at[0] == 0) return false;
    if (dest != nullptr) std::memcpy(dest, at + 1, static_cast<std::size_t>(field.DataSize()));
    return true;
  }
  bool blank = true;
  Check(GetEngine()->GetField(cursor_, field.FieldNo(), buffer, dest, blank));
  if (!blank && dest != nullptr && field.DataType() == ftString && Transliterates()) {
    char* text = static_cast<char*>(dest);
    // The text is converted in place in the caller's buffer, and its length is taken up to the
    // first zero byte.
    TmySQLEngine::TranslateToWorkstation(text, text, std::strlen(text));
  }
  return !blank;
}

void TmySQLDataSet::SetFieldData(TField& field, const void* value) {
  const TDataSetState state = State();
  // Filter, new-value and calculation states may write too. A cursor field cannot be written in
  // dsCalcFields, which is checked below.
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields && state != dsFilter &&
      state != dsNewValue && state != dsInternalCalc)
    DatabaseError("Dataset not in edit or insert mode");
  TRecordBuffer buffer = GetStateBuffer();
  if (field.FieldKind() == fkCalculated) {
    std::uint8_t* at = buffer + calcOffset_ + field.Offset();
    at[0] = value != nullptr ? 1 : 0;
    if (value != nullptr) std::memcpy(at + 1, value, static_cast<std::size_t>(field.DataSize()));
  } else {
    if (state == dsCalcFields) DatabaseError("Dataset not in edit or insert mode");
    // In key mode only the index's key fields may be set, because the key buffer is searched by
    // SetToKey.
    if (state == dsSetKey && index_.FldsInKey > 0) {
      bool keyField = false;
      for (int k = 0; k < index_.FldsInKey; ++k) keyField = keyField || index_.KeyFields[k] == field.FieldNo();
      if (!keyField) DatabaseError(Format("Field '%s' is not indexed and cannot be modified", {field.DisplayName()}));
    }
    // A read-only field may still be set in key and filter states, since LocateRecord and searches
    // fill such values without changing data.
    if (field.ReadOnly() && state != dsSetKey && state != dsFilter)
      DatabaseError(Format("Field '%s' cannot be modified", {field.DisplayName()}));
    if (field.FieldKind() != fkInternalCalc) {
      std::string translated;
      // The converted text goes into a copy, so the caller's value stays unchanged.
      if (value != nullptr && field.DataType() == ftString && Transliterates()) {
        translated = static_cast<const char*>(value);
        TmySQLEngine::TranslateToServer(translated.c_str(), translated.data(), translated.size());
        value = translated.c_str();
      }
      Check(GetEngine()->PutField(cursor_, field.FieldNo(), buffer, value));
    }
  }
  // Writes made while calculating, filtering or applying updates are not reported as data changes.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue) DataChanged(field);
}

// --- BLOBs ---

std::unique_ptr<TStream> TmySQLDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  return std::make_unique<TmySQLBlobStream>(field, mode);
}

const std::string* TmySQLDataSet::BlobCache(const TField& field) const {
  // A FieldNo of 0 or less wraps to a huge index and fails the range check, so such fields never
  // use the cache.
  const std::size_t i = static_cast<std::size_t>(field.FieldNo() - 1);
  return i < blobCache_.size() && blobCache_[i] ? &*blobCache_[i] : nullptr;
}

void TmySQLDataSet::SetBlobCache(const TField& field, std::string value) {
  const std::size_t i = static_cast<std::size_t>(field.FieldNo() - 1);
  if (i < blobCache_.size()) blobCache_[i] = std::move(value);
}

void TmySQLDataSet::ClearBlobCache(const TField& field) {
  const std::size_t i = static_cast<std::size_t>(field.FieldNo() - 1);
  if (i < blobCache_.size()) blobCache_[i].reset();
}

bool TmySQLDataSet::BlobModified(const TField& field) const {
  const std::size_t i = static_cast<std::size_t>(field.FieldNo() - 1);
  return i < blobModified_.size() && blobModified_[i];
}

void TmySQLDataSet::SetBlobModified(const TField& field) {
  const std::size_t i = static_cast<std::size_t>(field.FieldNo() - 1);
  if (i < blobModified_.size()) blobModified_[i] = true;
}

// --- filters ---

TmySQLFilter* TmySQLDataSet::MakeExpressionFilter(const std::string& text, TFilterOptions options) {
  // Empty text gives no filter, and callers treat nullptr as no expression filter.
  if (text.empty()) return nullptr;
  std::vector<TFilterField> fields;
  std::vector<TFieldDesc> descs;
  Check(GetEngine()->GetFieldDescriptors(cursor_, descs));
  for (int i = 0; i < FieldCount(); ++i) {
    const TField& field = Fields(i);
    // Fields that are not cursor columns (FieldNo of 0 or less) cannot appear in an engine
    // expression and are left out.
    if (field.FieldNo() <= 0) continue;
    fields.push_back({field.FieldName(), descs[static_cast<std::size_t>(field.FieldNo() - 1)].FieldType,
                      static_cast<std::uint16_t>(field.FieldNo())});
  }
  const std::vector<std::uint8_t> expression = CompileFilterExpression(text, fields, options);
  TmySQLFilter* filter = nullptr;
  Check(GetEngine()->AddFilter(cursor_, nullptr, expression.data(), this, filter));
  return filter;
}

TmySQLFilter* TmySQLDataSet::MakeCallbackFilter() {
  TmySQLFilter* filter = nullptr;
  // The engine calls this for each candidate record. OnFilterRecord sees the record through the
  // filter state. If the handler throws, the exception is shown and accept keeps the value it had
  // at that point.
  auto callback = [this](void*, std::uint8_t* record, std::int16_t) -> std::int16_t {
    bool accept = true;
    InFilterState(record, [this, &accept] {
      try {
        if (OnFilterRecord()) OnFilterRecord()(this, accept);
      } catch (const std::exception& e) {
        if (Application != nullptr) Application->ShowException(this, e);
      }
    });
    return accept ? 1 : 0;
  };
  Check(GetEngine()->AddFilter(cursor_, callback, nullptr, this, filter));
  return filter;
}

void TmySQLDataSet::DropFilters() {
  if (cursor_ != nullptr) {
    if (expressionFilter_ != nullptr) GetEngine()->DropFilter(cursor_, expressionFilter_);
    if (callbackFilter_ != nullptr) GetEngine()->DropFilter(cursor_, callbackFilter_);
  }
  // Both handles are forgotten even without a cursor, since they belong to the closed cursor.
  expressionFilter_ = callbackFilter_ = nullptr;
}

void TmySQLDataSet::ActivateFilters(bool active) {
  // A filter that was never made is skipped, so the expression filter and the callback filter
  // switch on and off independently.
  for (TmySQLFilter* filter : {expressionFilter_, callbackFilter_}) {
    if (filter == nullptr) continue;
    Check(active ? GetEngine()->ActivateFilter(cursor_, filter) : GetEngine()->DeactivateFilter(cursor_, filter));
  }
}

void TmySQLDataSet::ReplaceExpressionFilter(const std::string& text, TFilterOptions options) {
  CheckBrowseMode();
  BeforeCursorChange();
  // The new filter is made before the old one is dropped, so a bad expression raises while the old
  // filter is still in place.
  TmySQLFilter* filter = MakeExpressionFilter(text, options);
  if (expressionFilter_ != nullptr) GetEngine()->DropFilter(cursor_, expressionFilter_);
  expressionFilter_ = filter;
  if (Filtered() && filter != nullptr) Check(GetEngine()->ActivateFilter(cursor_, filter));
}

void TmySQLDataSet::SetFilterText(const std::string& value) {
  // The filter is rebuilt from the new text before the base class stores it, since Filter() still
  // returns the old text here.
  if (Active() && value != Filter()) ReplaceExpressionFilter(value, FilterOptions());
  TDataSet::SetFilterText(value);
  if (Active() && Filtered()) First();
}

void TmySQLDataSet::SetFilterOptions(TFilterOptions value) {
  if (Active() && !(value == FilterOptions())) ReplaceExpressionFilter(Filter(), value);
  TDataSet::SetFilterOptions(value);
  if (Active() && Filtered()) First();
}

void TmySQLDataSet::SetOnFilterRecord(TFilterRecordEvent value) {
  const bool was = static_cast<bool>(OnFilterRecord());
  const bool now = static_cast<bool>(value);
  TDataSet::SetOnFilterRecord(std::move(value));
  // A cursor filter is added or removed only when the handler comes into existence or goes away. A
  // handler simply replaced by another is picked up by the callback on the next record.
  if (!Active() || was == now) return;
  BeforeCursorChange();
  if (now) {
    callbackFilter_ = MakeCallbackFilter();
    if (Filtered()) Check(GetEngine()->ActivateFilter(cursor_, callbackFilter_));
  } else if (callbackFilter_ != nullptr) {
    GetEngine()->DropFilter(cursor_, callbackFilter_);
    callbackFilter_ = nullptr;
  }
  if (Filtered()) First();
}

void TmySQLDataSet::SetFiltered(bool value) {
  TDataSet::SetFiltered(value);
  if (!Active()) return;
  CheckBrowseMode();
  BeforeCursorChange();
  // The cursor goes back to its start before the filters switch, and First then shows the first
  // record that passes.
  GetEngine()->SetToBegin(cursor_);
  ActivateFilters(value);
  First();
}

bool TmySQLDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  // With filtering off, the filters are switched on just for this one read, so FindFirst and
  // FindNext still honour them.
  const bool temporary = !Filtered();
  if (temporary) ActivateFilters(true);
  std::uint16_t code;
  if (restart) {
    if (goForward)
      GetEngine()->SetToBegin(cursor_);
    else
      GetEngine()->SetToEnd(cursor_);
  } else {
    InternalSetToRecord(ActiveBuffer());
  }
  code = goForward ? GetEngine()->GetNextRecord(cursor_, false, TempBuffer(), nullptr)
                   : GetEngine()->GetPriorRecord(cursor_, false, TempBuffer(), nullptr);
  // The filters are restored before any error is raised, so an unfiltered data set is not left
  // filtered.
  if (temporary) ActivateFilters(false);
  SetFound(code == kEngineSuccess);
  if (code == kEngineSuccess) {
    DoBeforeScroll();
    Resync();
    DoAfterScroll();
  } else if (code != kEngineBof && code != kEngineEof) {
    Check(code);
  }
  return Found();
}

// --- locate and lookup ---

std::string TmySQLDataSet::LocateExpression(const std::vector<TField*>& fields, const std::vector<Variant>& values,
                                            TLocateOptions options) const {
  std::string text;
  // For example, the fields Name and Age with "O'Neil" and 30 give Name = 'O''Neil' AND Age = 30.
  // With loPartialKey the string ends in *, and a Null value gives IS NULL.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!text.empty()) text += " AND ";
    const TField& field = *fields[i];
    const Variant value = i < values.size() ? values[i] : Variant();
    text += field.FieldName();
    if (value.IsNull()) {
      text += " IS NULL";
      continue;
    }
    text += " = ";
    switch (field.DataType()) {
      case ftString:
      case ftFixedChar:
      case ftMemo: {
        std::string constant = value.AsString();
        if (options.test(loPartialKey)) constant += '*';
        text += QuotedConstant(constant);
        break;
      }
      case ftBoolean: text += value.AsBoolean() ? "TRUE" : "FALSE"; break;
      case ftDate:
      case ftTime:
      case ftDateTime:
        // Dates and times go through a DateTime Variant, so the constant uses that Variant's
        // string form.
        text += QuotedConstant(Variant(value.AsDateTime()).AsString());
        break;
      default: text += value.AsString(); break;
    }
  }
  return text;
}

bool TmySQLDataSet::LocateRecord(const std::string& keyFields, const Variant& values, TLocateOptions options,
                                 bool syncCursor) {
  CheckBrowseMode();
  const std::vector<TField*> fields = FieldsByNames(keyFields);
  const std::vector<Variant> list = ValuesOf(values, fields.size());
  TmySQLEngine* engine = GetEngine();
  TRecordBuffer temp = TempBuffer();

  // The current index's key, all of it, searched by the cursor itself
  // (which compares ignoring case, and whole values only).
  bool byKey = hasIndex_ && !options.test(loPartialKey) && fields.size() == index_.FldsInKey;
  // The key search also needs the fields in the key's own order, and a string field only when
  // case-insensitive matching was asked for.
  for (std::size_t i = 0; byKey && i < fields.size(); ++i) {
    byKey = fields[i]->FieldNo() == index_.KeyFields[i];
    if (fields[i]->DataType() == ftString && !options.test(loCaseInsensitive)) byKey = false;
  }
  std::uint16_t code;
  if (byKey) {
    Check(engine->InitRecord(cursor_, temp));
    // The values go into temp through the filter state, so SetValue writes into temp and not into
    // the active record.
    InFilterState(temp, [&] {
      for (std::size_t i = 0; i < fields.size(); ++i) fields[i]->SetValue(i < list.size() ? list[i] : Variant());
    });
    code = engine->SetToKey(cursor_, true, temp);
    if (code == kEngineSuccess) code = engine->GetRecord(cursor_, false, temp, nullptr);
  } else {
    TFilterOptions filterOptions;
    if (options.test(loCaseInsensitive)) filterOptions.Include(foCaseInsensitive);
    if (!options.test(loPartialKey)) filterOptions.Include(foNoPartialCompare);
    // Otherwise a temporary expression filter does the search. It is active only for one forward
    // read from the start and is dropped afterwards.
    TmySQLFilter* filter = MakeExpressionFilter(LocateExpression(fields, list, options), filterOptions);
    engine->SetToBegin(cursor_);
    Check(engine->ActivateFilter(cursor_, filter));
    code = engine->GetNextRecord(cursor_, false, temp, nullptr);
    engine->DropFilter(cursor_, filter);
  }
  if (code == kEngineSuccess) {
    // A found record gets its bookmark and info block here, so Resync and Lookup can use
    // TempBuffer directly.
    std::memcpy(temp + bookmarkOffset_, temp + cursorSize_ - 8, 8);
    SetInfo(temp, BufferRow(temp) + 1, usUnmodified, bfCurrent);
    return true;
  }
  // Not found, end and start all just give false. Any other engine code raises.
  if (code != kEngineRecordNotFound && code != kEngineEof && code != kEngineBof) Check(code);
  // The cursor was moved for the search; without syncCursor the next move
  // of the data set starts from its own record again (MoveBy does).
  (void)syncCursor;
  return false;
}

bool TmySQLDataSet::Locate(const std::string& keyFields, const Variant& values, TLocateOptions options) {
  CheckBrowseMode();
  // BeforeScroll fires before the search. AfterScroll fires only when a record was found and the
  // view resynchronised.
  DoBeforeScroll();
  const bool found = LocateRecord(keyFields, values, options, true);
  SetFound(found);
  if (found) {
    Resync();
    DoAfterScroll();
  }
  return found;
}

Variant TmySQLDataSet::Lookup(const std::string& keyFields, const Variant& values, const std::string& resultFields) {
  if (!LocateRecord(keyFields, values, TLocateOptions(), false)) return Variant();
  // The found record is in TempBuffer, so its calculated fields are computed there before the
  // result fields are read.
  CalculateFields(TempBuffer());
  const std::vector<TField*> fields = FieldsByNames(resultFields);
  std::vector<Variant> result = InFilterState(TempBuffer(), [&fields] {
    std::vector<Variant> values;
    for (TField* field : fields) values.push_back(field->Value());
    return values;
  });
  // One result field gives its value itself, and several give an array in the order of
  // resultFields.
  if (result.size() == 1) return result[0];
  return Variant(std::move(result));
}

// --- block reads ---

void TmySQLDataSet::SetBlockReadSize(int value) {
  // A size below 1 turns block reading off and frees the block.
  if (value < 1) {
    blockReadSize_ = 0;
    block_.clear();
    blockCapacity_ = blockIndex_ = blockCount_ = 0;
    return;
  }
  if (!Active() || Eof()) return;
  for (int i = 0; i < FieldCount(); ++i)
    if (Fields(i).IsBlob()) return;  // BLOB values stay in the cursor's row
  block_.clear();
  InternalSetToRecord(ActiveBuffer());
  GetEngine()->SetProperty(cursor_, kPropertyAffectedRows, 0);  // position unknown: read on from here
  // The largest int means a 64 KiB block. Otherwise the block holds value records, so 50 records
  // of 100 bytes take 5000 bytes. It always holds at least one record.
  const std::size_t bytes = value == 0x7FFFFFFF ? 65536 : static_cast<std::size_t>(value) * cursorSize_;
  block_.assign(std::max<std::size_t>(bytes, cursorSize_), 0);
  blockCapacity_ = static_cast<std::uint32_t>(block_.size() / cursorSize_);
  // Index and count equal to the capacity look like a full block that has been read to its end, so
  // the first ReadBlock fetches.
  blockIndex_ = blockCount_ = blockCapacity_;  // used up: the next read fills it
  blockReadSize_ = value;
}

bool TmySQLDataSet::ReadBlock(TRecordBuffer buffer) {
  // Takes the next record from the block while one is left. Only a block that was filled
  // completely leads to another read, since a short read means the cursor ran out.
  if (blockIndex_ + 1 < blockCount_) {
    ++blockIndex_;
  } else {
    if (blockCount_ < blockCapacity_) return false;  // the last read was short: no more rows
    std::uint32_t count = blockCapacity_;
    const std::uint16_t code = GetEngine()->ReadRecords(cursor_, count, block_.data());
    if (code != kEngineSuccess && code != kEngineEof) Check(code);
    blockCount_ = count;
    blockIndex_ = 0;
    if (count == 0) return false;
  }
  // Records lie back to back, cursorSize_ bytes each.
  std::memcpy(buffer, block_.data() + static_cast<std::size_t>(blockIndex_) * cursorSize_, cursorSize_);
  return true;
}

// --- cached updates ---

void TmySQLDataSet::SetCachedUpdates(bool value) {
  if (value == CachedUpdates()) return;
  if (Active()) {
    CheckBrowseMode();
    // Switching cached updates off throws the pending changes away without applying them.
    if (!value) {
      pending_.clear();
      insertedAt_ = -1;
    }
  }
  TDataSet::SetCachedUpdates(value);
  if (Active()) Resync();
}

void TmySQLDataSet::ApplyUpdates() {
  TDataSet::ApplyUpdates();
  CheckBrowseMode();
  if (pending_.empty()) return;
  TmySQLEngine* engine = GetEngine();
  // A transaction is started only when none is open. It is then committed or rolled back here,
  // while a caller's own transaction is left alone.
  const bool ownTransaction = database_ != nullptr && database_->Connected() && !database_->InTransaction();
  if (ownTransaction) database_->StartTransaction();
  // The cursor is not refreshed after each change while the updates are applied. One Refresh
  // follows at the end.
  Check(engine->SetProperty(cursor_, kPropertyNoRefresh, 1));
  // The update being applied, as whole records for OldValue and NewValue.
  auto expose = [this](const TPendingUpdate& p) {
    applyingOld_.assign(recordSize_, 0);
    applyingNew_.assign(recordSize_, 0);
    // An insert has no old record, so a blank initialised record stands in for OldValue. A delete
    // has no new record, so NewValue shows Old.
    if (p.Old.empty())
      GetEngine()->InitRecord(cursor_, applyingOld_.data());
    else
      std::memcpy(applyingOld_.data(), p.Old.data(), cursorSize_);
    const std::vector<std::uint8_t>& now = p.New.empty() ? p.Old : p.New;
    std::memcpy(applyingNew_.data(), now.data(), cursorSize_);
  };
  try {
    for (TPendingUpdate& p : pending_) {
      expose(p);
      for (;;) {
        try {
          TUpdateAction action = uaFail;
          // The action starts as uaFail, so with no handler, or a handler that leaves it, the
          // change goes to the update object or else to the engine.
          if (OnUpdateRecord) OnUpdateRecord(this, p.Kind, action);
          if (action == uaAbort) throw EAbort("Operation aborted");
          if (action == uaApplied || action == uaSkip) break;
          if (updateObject_ != nullptr) {
            updateObject_->Apply(p.Kind);
            break;
          }
          switch (p.Kind) {
            case ukInsert: Check(engine->InsertRecord(cursor_, p.New.data())); break;
            case ukModify: Check(engine->ModifyRecord(cursor_, p.Old.data(), p.New.data())); break;
            case ukDelete: Check(engine->DeleteRecord(cursor_, p.Old.data())); break;
          }
          break;
        } catch (EAbort&) {
          throw;
        } catch (EDatabaseError& error) {
          TUpdateAction reaction = uaFail;
          if (OnUpdateError) OnUpdateError(this, error, p.Kind, reaction);
          // uaRetry runs the same change again, starting with OnUpdateRecord. uaFail, or any other
          // unhandled reaction, passes the error on.
          if (reaction == uaRetry) continue;
          if (reaction == uaSkip || reaction == uaApplied) break;
          if (reaction == uaAbort) throw EAbort("Operation aborted");
          throw;
        }
      }
    }
  } catch (...) {
    applyingOld_.clear();
    applyingNew_.clear();
    // On any failure the own transaction is rolled back (EndTransaction(1)) and refresh is turned
    // back on. pending_ stays, so the changes can be applied again.
    if (ownTransaction) database_->EndTransaction(1);
    engine->SetProperty(cursor_, kPropertyNoRefresh, 0);
    throw;
  }
  applyingOld_.clear();
  applyingNew_.clear();
  // EndTransaction(0) commits. This matches ProviderEndTransaction, where commit maps to 0.
  if (ownTransaction) database_->EndTransaction(0);
  engine->SetProperty(cursor_, kPropertyNoRefresh, 0);
  pending_.clear();
  insertedAt_ = -1;
  // One read of the result for all the changes.
  Check(engine->Refresh(cursor_));
  Resync();
}

void TmySQLDataSet::CancelUpdates() {
  TDataSet::CancelUpdates();
  // An open edit or insert is cancelled first, so it is not posted into the emptied list.
  if (State() == dsEdit || State() == dsInsert) Cancel();
  pending_.clear();
  insertedAt_ = -1;
  if (Active()) Resync();
}

// --- provider interface ---

bool TmySQLDataSet::ProviderIsSqlBased() {
  // Setting bit 10 and restoring it opens the database and releases it again when no other bit was
  // set. The answer is always true.
  const bool previous = SetDatabaseFlag(10, true);
  SetDatabaseFlag(10, previous);
  return true;
}

std::int32_t TmySQLDataSet::ProviderExecute(const std::string& sql, const TParams* params, bool wantResultSet) {
  // Asking for a result set returns 0 at once and runs nothing.
  if (wantResultSet) return 0;
  // The connection stays held by bit 10 while the statement runs, and the bit goes back to its
  // previous value whether the statement succeeds or throws.
  const bool previous = SetDatabaseFlag(10, true);
  try {
    const std::int32_t rows = database_->Execute(sql, params, true);
    SetDatabaseFlag(10, previous);
    return rows;
  } catch (...) {
    SetDatabaseFlag(10, previous);
    throw;
  }
}

bool TmySQLDataSet::ProviderInTransaction() {
  return database_ != nullptr && database_->Connected() && database_->InTransaction();
}

void TmySQLDataSet::ProviderStartTransaction() {
  // Bit 10 keeps the connection through the transaction until ProviderEndTransaction clears it. It
  // is cleared here at once when the start fails.
  SetDatabaseFlag(10, true);
  try {
    database_->StartTransaction();
  } catch (...) {
    SetDatabaseFlag(10, false);
    throw;
  }
}

void TmySQLDataSet::ProviderEndTransaction(bool commit) {
  // 0 commits and 1 rolls back, and then the connection may be released.
  database_->EndTransaction(commit ? 0 : 1);
  SetDatabaseFlag(10, false);
}

TUpdateErrorInfo TmySQLDataSet::ProviderUpdateError(const std::exception& error,
                                                    const TUpdateErrorInfo* previous) const {
  TUpdateErrorInfo info;
  // The most specific exception type supplies the text. Only this engine's database error also
  // supplies an error code.
  if (const auto* own = dynamic_cast<const EmySQLDatabaseError*>(&error)) {
    info.Message = own->Message();
    info.ErrorCode = own->ErrorCode();
  } else if (const auto* runtime = dynamic_cast<const Exception*>(&error)) {
    info.Message = runtime->Message();
  } else {
    info.Message = error.what();
  }
  if (previous != nullptr) info.PreviousErrorCode = previous->ErrorCode;
  return info;
}

// --- key editing ---

void TmySQLDataSet::SetKey() {
  CheckBrowseMode();
  // The key buffer starts as a blank cursor record, and SetFieldData then writes only index key
  // fields into it.
  Check(GetEngine()->InitRecord(cursor_, keyBuffer_.data()));
  SetTempState(dsSetKey);
}

bool TmySQLDataSet::GotoKey() {
  CheckActive();
  // A pending key edit is ended first, so the search uses the finished key.
  if (State() == dsSetKey) SetTempState(dsBrowse);
  CheckBrowseMode();
  const std::uint16_t code = GetEngine()->SetToKey(cursor_, true, keyBuffer_.data());
  // Not finding the key returns false without scroll events. Any other failure raises.
  if (code == kEngineRecordNotFound) return false;
  Check(code);
  DoBeforeScroll();
  Resync();
  DoAfterScroll();
  return true;
}

void TmySQLDataSet::ProviderReset() {
  // Without a cursor there is nothing to reread.
  if (cursor_ != nullptr) Check(GetEngine()->Refresh(cursor_));
}

}  // namespace corvanta
