/*
 * Carries out the generic data set on top of a specialisation's cursor. Each public operation
 * checks the state and fires its Before events. It then calls the protected Internal and GetRecord
 * operations, updates state_, bof_, eof_ and modified_, and fires its After events. active_ holds
 * the record the application sees, and Resync re-reads it after the source changed. The
 * application's calculated fields occupy the first persistentFields_ slots of fields_ and survive
 * a close; data fields are rebuilt at each open.
 */
#include "framework/data_set.h"

#include <cstring>

#include "framework/format.h"

namespace corvanta {

namespace {

// Folds ASCII letters only: "name" matches "NAME", but other bytes must be equal.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() = default;

void TDataSet::DatabaseError(const std::string& message) const {
  // A data set named "Orders" turns "Field 'X' not found" into "Orders: Field 'X' not found".
  throw EDatabaseError(Name().empty() ? message : Name() + ": " + message);
}

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) DatabaseError("Cannot perform this operation on a closed dataset");
}

// --- opening ---

void TDataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    Fire(BeforeOpen);
    // When opening fails, the state goes back to inactive and the cursor is closed before the
    // exception goes on, so AfterOpen and AfterScroll do not run.
    try {
      OpenCursor();
      state_ = dsBrowse;
      // InternalFirst positions before the first record, so gmNext fetches it; an empty result
      // leaves bof and eof both true.
      InternalFirst();
      const bool ok = ReadActive(gmNext);
      SetBofEof(true, !ok);
    } catch (...) {
      state_ = dsInactive;
      CloseCursor();
      throw;
    }
    Fire(AfterOpen);
    Fire(AfterScroll);
  } else {
    Fire(BeforeClose);
    // Closing discards a pending edit or insert; it does not post it.
    if (state_ == dsEdit || state_ == dsInsert) InternalCancel();
    state_ = dsInactive;
    CloseCursor();
    Fire(AfterClose);
  }
}

void TDataSet::OpenCursor() {
  // Cleared so that InternalOpen builds the definitions afresh.
  fieldDefs_.clear();
  InternalOpen();
  // Data fields from the definitions, after the application's calculated
  // fields, which keep their places in the calculated-field area.
  fields_.resize(persistentFields_);
  for (const TFieldDef& def : fieldDefs_) {
    auto field = std::make_unique<TField>(this, def.Name, def.DataType, def.Size,
                                          def.InternalCalcField ? fkInternalCalc : fkData, def.FieldNo);
    field->SetRequired(def.Required);
    field->SetReadOnly(def.ReadOnly);
    fields_.push_back(std::move(field));
  }
  calcFieldsSize_ = 0;
  // Each calculated field takes its data size plus one presence byte. With DataSize 4 and 8, the
  // offsets are 0 and 5, and the area is 14 bytes.
  for (std::size_t i = 0; i < persistentFields_; ++i) {
    fields_[i]->SetOffset(calcFieldsSize_);
    calcFieldsSize_ += fields_[i]->DataSize() + 1;
  }
  AfterFieldsCreated();
  // The record size is asked for after AfterFieldsCreated, so a specialisation may size its
  // buffers from the fields just made.
  active_.assign(GetRecordSize(), 0);
  temp_.assign(GetRecordSize(), 0);
  bof_ = eof_ = true;
  modified_ = false;
}

void TDataSet::CloseCursor() {
  BeforeFieldsDestroyed();
  InternalClose();
  // Only the data fields go; the calculated fields stay for the next open.
  fields_.resize(persistentFields_);
  active_.clear();
  temp_.clear();
  bof_ = eof_ = true;
}

// --- navigation ---

bool TDataSet::ReadActive(TGetMode mode) {
  // A failed read returns false without calculating, and the callers turn it into a bof or eof
  // flag.
  if (GetRecord(active_.data(), mode, true) != grOK) return false;
  CalculateFields(active_.data());
  return true;
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  if (state_ == dsSetKey) {
    state_ = dsBrowse;
    return;
  }
  if (state_ == dsEdit || state_ == dsInsert) {
    // Only a modified record is posted. An unchanged edit or insert is cancelled, so Next right
    // after Insert drops the new record.
    if (modified_)
      Post();
    else
      Cancel();
  }
}

void TDataSet::First() {
  CheckBrowseMode();
  Fire(BeforeScroll);
  InternalFirst();
  const bool ok = ReadActive(gmNext);
  SetBofEof(true, !ok);
  Fire(AfterScroll);
}

void TDataSet::Last() {
  CheckBrowseMode();
  Fire(BeforeScroll);
  InternalLast();
  const bool ok = ReadActive(gmPrior);
  // Last reads backwards from past the end, so a failure means the set is empty.
  SetBofEof(!ok, true);
  Fire(AfterScroll);
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  // A zero distance or an empty set answers 0 without any event.
  if (distance == 0 || IsEmpty()) return 0;
  Fire(BeforeScroll);
  // The source may have moved for a search or a count: start from the
  // record the application sees.
  InternalSetToRecord(active_.data());
  int moved = 0;
  if (distance > 0) {
    // Moving forward clears bof and moving back clears eof. So MoveBy(3) with two records ahead
    // reads two, sets eof and answers 2; AfterScroll still fires.
    bof_ = false;
    while (moved < distance && !eof_) {
      if (ReadActive(gmNext))
        ++moved;
      else
        eof_ = true;
    }
  } else {
    eof_ = false;
    while (moved > distance && !bof_) {
      if (ReadActive(gmPrior))
        --moved;
      else
        bof_ = true;
    }
  }
  if (moved != 0) Fire(AfterScroll);
  return moved;
}

void TDataSet::Resync() {
  // Falls back from the current record to the next, then to the prior. If none is left, both flags
  // are set and the set counts as empty.
  bool ok = GetRecord(active_.data(), gmCurrent, false) == grOK;
  if (!ok) ok = GetRecord(active_.data(), gmNext, false) == grOK;
  if (!ok) ok = GetRecord(active_.data(), gmPrior, false) == grOK;
  if (ok) {
    CalculateFields(active_.data());
    SetBofEof(false, false);
  } else {
    SetBofEof(true, true);
  }
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Fire(BeforeRefresh);
  InternalRefresh();
  Resync();
  Fire(AfterRefresh);
}

// The base knows no position: it answers -1 here and in RecNo, and SetRecNo does nothing.
std::int32_t TDataSet::RecordCount() { return -1; }

std::int32_t TDataSet::RecNo() { return -1; }

void TDataSet::SetRecNo(std::int32_t) {}

// --- editing ---

bool TDataSet::CanModify() { return true; }

void TDataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError("Cannot modify a read-only dataset");
}

template <typename Operation>
void TDataSet::WithErrorEvent(const TDataSetErrorEvent& handler, Operation operation) {
  // The handler starts at daFail, which rethrows the original error, while daAbort replaces it
  // with EAbort, which ShowException does not display. daRetry runs the operation again, and
  // exceptions other than EDatabaseError pass straight through.
  for (;;) {
    try {
      operation();
      return;
    } catch (EDatabaseError& e) {
      if (!handler) throw;
      TDataAction action = daFail;
      handler(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort("Operation aborted");
    }
  }
}

void TDataSet::Edit() {
  CheckActive();
  if (state_ == dsEdit || state_ == dsInsert) return;
  // Edit on an empty data set becomes Insert.
  if (IsEmpty()) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  WithErrorEvent(OnEditError, [this] { InternalEdit(); });
  // Fields are recalculated while the state is still the old one, before it becomes edit.
  CalculateFields(active_.data());
  state_ = dsEdit;
  modified_ = false;
  Fire(AfterEdit);
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  // Append replaces this flag with bfEOF to mark the record past the last one.
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::Insert() {
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  Fire(BeforeScroll);
  InitRecord(active_.data());
  state_ = dsInsert;
  modified_ = false;
  Fire(OnNewRecord);
  Fire(AfterInsert);
  Fire(AfterScroll);
}

void TDataSet::Append() {
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  Fire(BeforeScroll);
  InitRecord(active_.data());
  SetBookmarkFlag(active_.data(), bfEOF);
  state_ = dsInsert;
  modified_ = false;
  eof_ = true;
  Fire(OnNewRecord);
  Fire(AfterInsert);
  Fire(AfterScroll);
}

void TDataSet::CheckRequiredFields() {
  // Only required, writable, non-BLOB data fields that are null fail; the first such field raises.
  for (const auto& field : fields_)
    if (field->FieldKind() == fkData && field->Required() && !field->ReadOnly() && !field->IsBlob() &&
        field->IsNull())
      DatabaseError(Format("Field '%s' must have a value", {field->DisplayName()}));
}

void TDataSet::Post() {
  CheckActive();
  if (state_ == dsSetKey) {
    state_ = dsBrowse;  // the key edit ends
    return;
  }
  // Post outside edit or insert does nothing.
  if (state_ != dsEdit && state_ != dsInsert) return;
  Fire(BeforePost);
  // The check runs after BeforePost, so that handler can still fill required fields.
  CheckRequiredFields();
  WithErrorEvent(OnPostError, [this] { InternalPost(); });
  state_ = dsBrowse;
  modified_ = false;
  // The record is re-read from the source, so active_ shows what was stored, with fresh calculated
  // fields.
  Resync();
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  CheckActive();
  if (state_ == dsSetKey) {
    state_ = dsBrowse;
    return;
  }
  if (state_ != dsEdit && state_ != dsInsert) return;
  Fire(BeforeCancel);
  InternalCancel();
  state_ = dsBrowse;
  modified_ = false;
  Resync();
  Fire(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting an unposted insert only cancels it, and the source is not touched.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (IsEmpty()) DatabaseError("Cannot perform this operation on an empty dataset");
  CheckCanModify();
  Fire(BeforeDelete);
  Fire(BeforeScroll);
  WithErrorEvent(OnDeleteError, [this] { InternalDelete(); });
  state_ = dsBrowse;
  modified_ = false;
  Resync();
  Fire(AfterDelete);
  Fire(AfterScroll);
}

// --- fields ---

TField* TDataSet::FindField(const std::string& name) const {
  for (const auto& field : fields_)
    if (SameText(field->FieldName(), name)) return field.get();
  return nullptr;
}

TField& TDataSet::FieldByName(const std::string& name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseError(Format("Field '%s' not found", {name}));
  return *field;
}

std::vector<TField*> TDataSet::FieldsByNames(const std::string& names) const {
  std::vector<TField*> list;
  std::size_t start = 0;
  // The <= also handles the segment after the last ";". Empty names are skipped, so "A; B;" gives
  // fields A and B.
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    std::string name = names.substr(start, end - start);
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty()) list.push_back(&FieldByName(name));
    start = end + 1;
  }
  return list;
}

TField& TDataSet::AddCalculatedField(const std::string& name, TFieldType type, int size) {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
  // Adding goes at the end of the calculated block, ahead of the data fields. Offsets are assigned
  // at open, hence the closed-only rule.
  fields_.insert(fields_.begin() + static_cast<std::ptrdiff_t>(persistentFields_),
                 std::make_unique<TField>(this, name, type, size, fkCalculated, -1));
  return *fields_[persistentFields_++];
}

void TDataSet::DataChanged(TField&) { modified_ = true; }

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  // The area is cleared even when no OnCalcFields is set, but only when calculated fields exist
  // and AutoCalcFields is on.
  if (persistentFields_ == 0 || !autoCalcFields_) return;
  ClearCalcFields(buffer);
  if (!OnCalcFields) return;
  // Field reads and writes go to buffer in this state. The previous state and buffer come back on
  // return and on exception, so calls may nest.
  const TDataSetState saved = state_;
  TRecordBuffer savedBuffer = calcBuffer_;
  state_ = dsCalcFields;
  calcBuffer_ = buffer;
  try {
    OnCalcFields(this);
  } catch (...) {
    state_ = saved;
    calcBuffer_ = savedBuffer;
    throw;
  }
  state_ = saved;
  calcBuffer_ = savedBuffer;
}

TRecordBuffer TDataSet::GetStateBuffer() {
  switch (state_) {
    case dsInactive: return nullptr;
    case dsCalcFields: return calcBuffer_;
    case dsFilter: return filterBuffer_;
    // Browse, edit, insert and the other states use the active buffer, which is null after a close
    // has emptied it.
    default: return active_.empty() ? nullptr : active_.data();
  }
}

// --- bookmarks ---

TBookmark TDataSet::GetBookmark() {
  CheckActive();
  // An empty bookmark means no position: the set is empty or the record is not a stored one, such
  // as an unposted insert.
  if (IsEmpty() || GetBookmarkFlag(active_.data()) != bfCurrent) return {};
  return GetBookmarkData(active_.data());
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  Fire(BeforeScroll);
  InternalGotoBookmark(bookmark);
  Resync();
  Fire(AfterScroll);
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) { return !bookmark.empty(); }

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // Empty bookmarks sort after the others. Otherwise only the common length is compared, so {1,2}
  // and {1,2,3} compare equal.
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  return std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
}

// --- what a specialisation may add ---

bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions) {
  // The base searches raise here and in Lookup and CreateBlobStream, and FindRecord answers false;
  // a specialisation overrides them.
  DatabaseError("Capability not supported");
}

Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&) {
  DatabaseError("Capability not supported");
}

bool TDataSet::FindRecord(bool, bool) { return false; }

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField&, TBlobStreamMode) {
  DatabaseError("Capability not supported");
}

void TDataSet::ApplyUpdates() {
  // Outside cached-update mode these raise; inside it the base does nothing.
  if (!cachedUpdates_) DatabaseError("Not in cached update mode");
}

void TDataSet::CancelUpdates() {
  if (!cachedUpdates_) DatabaseError("Not in cached update mode");
}

}  // namespace corvanta
