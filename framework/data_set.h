// TDataSet: the runtime's generic data set. It holds the record the
// application sees (the active buffer), its states and events, its fields,
// and drives a specialisation through the protected operations below: the
// specialisation owns the actual records (a cursor over a result) and says
// what a record buffer holds.
//
// States: dsInactive (closed), dsBrowse, dsEdit, dsInsert, dsSetKey,
// dsCalcFields, dsFilter, dsNewValue, dsOldValue, dsInternalCalc. Navigation
// (First, Last, Next, Prior, MoveBy) posts nothing: in edit or insert state
// it posts the pending record first (CheckBrowseMode). Events run in the
// order of their names: BeforeX, the operation, AfterX; a scroll also runs
// BeforeScroll and AfterScroll around it. Post, Delete and Edit failures of
// class EDatabaseError go to OnPostError, OnDeleteError and OnEditError,
// which may retry, abort silently or let the error stand (the default).
//
// A data set shows one record at a time. Failures of the data set itself are
// EDatabaseError with the data set's name in front ("Name: message") when it
// has one. One thread at a time.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/component.h"
#include "framework/db_fields.h"
#include "framework/exceptions.h"
#include "framework/filter_expression.h"
#include "framework/stream.h"
#include "framework/variant.h"

namespace corvanta {

enum TDataSetState {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsInternalCalc,
};

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };
enum TDataAction { daFail, daAbort, daRetry };
enum TUpdateKind { ukModify, ukInsert, ukDelete };
enum TUpdateAction { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
enum TBlobStreamMode { bmRead = 0, bmWrite = 1, bmReadWrite = 2 };

enum TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = std::bitset<2>;

using TRecordBuffer = std::uint8_t*;
using TBookmark = std::vector<std::uint8_t>;

class TDataSet;
using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* dataSet, EDatabaseError& error, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet* dataSet, bool& accept)>;
using TUpdateRecordEvent = std::function<void(TDataSet* dataSet, TUpdateKind kind, TUpdateAction& action)>;
using TUpdateErrorEvent =
    std::function<void(TDataSet* dataSet, EDatabaseError& error, TUpdateKind kind, TUpdateAction& action)>;

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner);
  ~TDataSet() override;

  // --- opening ---
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }

  // --- navigation ---
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to distance records; answers how far it moved.
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return bof_ && eof_; }
  // Re-reads the current record from the source (after a change elsewhere).
  void Refresh();
  virtual std::int32_t RecordCount();
  virtual std::int32_t RecNo();
  virtual void SetRecNo(std::int32_t value);

  // --- editing ---
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  // Posts a pending edit or insert.
  void CheckBrowseMode();
  virtual bool CanModify();

  // --- fields ---
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int index) const { return *fields_[static_cast<std::size_t>(index)]; }
  // Null when there is no field of that name (ignoring ASCII case).
  TField* FindField(const std::string& name) const;
  // Raises "Field '<name>' not found" when there is none.
  TField& FieldByName(const std::string& name) const;
  const std::vector<TFieldDef>& FieldDefs() const { return fieldDefs_; }
  // A calculated field of the application, computed by OnCalcFields; only
  // while closed.
  TField& AddCalculatedField(const std::string& name, TFieldType type, int size = 0);
  bool AutoCalcFields() const { return autoCalcFields_; }
  void SetAutoCalcFields(bool value) { autoCalcFields_ = value; }

  // --- bookmarks ---
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // --- searching ---
  // keyFields are names separated by ";"; values is one value or an array
  // with one element per key field.
  virtual bool Locate(const std::string& keyFields, const Variant& values, TLocateOptions options);
  // The resultFields' values (an array for several) of the record that
  // matches, or null.
  virtual Variant Lookup(const std::string& keyFields, const Variant& values, const std::string& resultFields);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return found_; }

  // --- filters ---
  const std::string& Filter() const { return filterText_; }
  virtual void SetFilterText(const std::string& value) { filterText_ = value; }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value) { filtered_ = value; }
  TFilterOptions FilterOptions() const { return filterOptions_; }
  virtual void SetFilterOptions(TFilterOptions value) { filterOptions_ = value; }
  const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent value) { onFilterRecord_ = std::move(value); }

  // --- BLOBs ---
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);

  // --- cached updates ---
  bool CachedUpdates() const { return cachedUpdates_; }
  virtual void SetCachedUpdates(bool value) { cachedUpdates_ = value; }
  virtual TUpdateStatus UpdateStatus() { return usUnmodified; }
  virtual void ApplyUpdates();
  virtual void CancelUpdates();

  // --- events ---
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
      AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll,
      AfterScroll, BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnDeleteError, OnEditError, OnPostError;
  TUpdateRecordEvent OnUpdateRecord;
  TUpdateErrorEvent OnUpdateError;

  // --- for fields and specialisations ---
  // The record buffer of the current state (null when there is none).
  virtual TRecordBuffer GetStateBuffer();
  TRecordBuffer ActiveBuffer() { return active_.data(); }
  // Reads a field of the state's record; false when it is null.
  virtual bool GetFieldData(const TField& field, void* dest) = 0;
  // Writes a field of the state's record (null value: null).
  virtual void SetFieldData(TField& field, const void* value) = 0;
  // Raises an EDatabaseError with the data set's name in front.
  [[noreturn]] void DatabaseError(const std::string& message) const;
  // Tells the data set a field changed (sets the modified mark).
  void DataChanged(TField& field);
  bool Modified() const { return modified_; }
  void SetTempState(TDataSetState state) { state_ = state; }
  // Runs read in the temporary state (reading the state's record), then
  // puts the state back, also when read raises.
  template <typename Read>
  auto InState(TDataSetState state, Read read) {
    struct Restore {
      TDataSet* self;
      TDataSetState saved;
      ~Restore() { self->state_ = saved; }
    } restore{this, state_};
    state_ = state;
    return read();
  }
  // The size of the calculated-field area: for each calculated field a
  // presence byte and its data.
  int CalcFieldsSize() const { return calcFieldsSize_; }
  // Runs OnCalcFields for the record in buffer (calculated-fields state).
  void CalculateFields(TRecordBuffer buffer);
  // Re-reads the active record; when it is gone, the next or the prior.
  void Resync();

 protected:
  // --- what a specialisation supplies ---
  virtual void InternalOpen() = 0;   // builds FieldDefs; fields are made after
  virtual void InternalClose() = 0;
  virtual void InternalFirst() = 0;  // before the first record
  virtual void InternalLast() = 0;   // after the last record
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual std::size_t GetRecordSize() = 0;  // the size of one record buffer
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void InternalEdit() {}
  virtual void InternalPost() = 0;
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalRefresh() = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  // Positions the source on the record buffer holds.
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual TBookmark GetBookmarkData(TRecordBuffer buffer) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual bool FindRecord(bool restart, bool goForward);
  // Called after the fields have been made at open.
  virtual void AfterFieldsCreated() {}
  // Called before the fields are destroyed at close.
  virtual void BeforeFieldsDestroyed() {}
  // Clears the calculated-field area of buffer (before OnCalcFields).
  virtual void ClearCalcFields(TRecordBuffer buffer) { (void)buffer; }

  std::vector<TFieldDef>& MutableFieldDefs() { return fieldDefs_; }
  TRecordBuffer TempBuffer() { return temp_.data(); }
  // "Cannot perform this operation on a closed dataset" unless open.
  void CheckActive() const;
  // The buffer the calculated-fields state reads and writes.
  TRecordBuffer CalcBuffer() const { return calcBuffer_; }
  // Runs work in the filter state on the record in buffer (fields read and
  // write it), then puts state and buffer back, also when work raises.
  template <typename Work>
  auto InFilterState(TRecordBuffer buffer, Work work) {
    struct Restore {
      TDataSet* self;
      TRecordBuffer saved;
      ~Restore() { self->filterBuffer_ = saved; }
    } restore{this, filterBuffer_};
    filterBuffer_ = buffer;
    return InState(dsFilter, work);
  }
  void SetFound(bool value) { found_ = value; }
  void SetBofEof(bool bof, bool eof) {
    bof_ = bof;
    eof_ = eof;
  }
  void SetModified(bool value) { modified_ = value; }
  // The BeforeScroll/AfterScroll pair, for searches of the specialisation.
  void DoBeforeScroll() { Fire(BeforeScroll); }
  void DoAfterScroll() { Fire(AfterScroll); }
  // The fields that are keys of a search: names separated by ";".
  std::vector<TField*> FieldsByNames(const std::string& names) const;

 private:
  void OpenCursor();
  void CloseCursor();
  void InitRecord(TRecordBuffer buffer);
  void CheckRequiredFields();
  void Fire(const TDataSetNotifyEvent& event) { if (event) event(this); }
  // Runs operation, giving EDatabaseError failures to handler (retry/abort).
  template <typename Operation>
  void WithErrorEvent(const TDataSetErrorEvent& handler, Operation operation);
  bool ReadActive(TGetMode mode);
  void CheckCanModify();

  TDataSetState state_ = dsInactive;
  bool bof_ = true;
  bool eof_ = true;
  bool found_ = false;
  bool modified_ = false;
  bool autoCalcFields_ = true;
  bool cachedUpdates_ = false;
  std::string filterText_;
  bool filtered_ = false;
  TFilterOptions filterOptions_;
  TFilterRecordEvent onFilterRecord_;

  std::vector<TFieldDef> fieldDefs_;
  std::vector<std::unique_ptr<TField>> fields_;
  std::size_t persistentFields_ = 0;  // calculated fields of the application
  int calcFieldsSize_ = 0;
  std::vector<std::uint8_t> active_;
  std::vector<std::uint8_t> temp_;
  TRecordBuffer calcBuffer_ = nullptr;
  TRecordBuffer filterBuffer_ = nullptr;
};

}  // namespace corvanta
