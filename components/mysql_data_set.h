// TmySQLDataSet: the data set over a native cursor reached through the
// engine of a TmySQLDatabase. It adds to the generic data set
// (framework/data_set.h) the cursor's record buffers, bookmarks, filters,
// locate and lookup, BLOB streams, block reads and cached updates.
//
// A plain TmySQLDataSet cannot be opened: a specialisation answers the
// engine (GetEngine) and creates the cursor (CreateCursor); TmySQLQuery and
// TmySQLTable are the two this library offers.
//
// Record buffer of the data set (one per framework buffer):
//   offset                         size                meaning
//   0                              cursor buffer size  the cursor's record
//   calcOffset                     CalcFieldsSize()    calculated fields: a
//                                                      presence byte and the
//                                                      value each
//   infoOffset                     4                   record number (-1 none)
//   infoOffset + 4                 1                   update status
//   infoOffset + 5                 1                   bookmark flag
//   bookmarkOffset                 bookmark size       the cursor's bookmark
// The BLOB cache of the active record is kept beside it.
//
// Engine failures raise EmySQLDatabaseError; the data set's own checks raise
// EDatabaseError. One thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "access/engine.h"
#include "framework/data_set.h"
#include "framework/params.h"

namespace corvanta {

class TmySQLDatabase;
class TmySQLDataSet;

// An object that applies a data set's cached updates in its own way (its
// own statements, say). It and the data set point at each other: linking it
// to a data set takes it from any other.
class TmySQLUpdateObject : public TComponent {
 public:
  using TComponent::TComponent;
  ~TmySQLUpdateObject() override;
  TmySQLDataSet* DataSet() const { return dataSet_; }
  // Applies the update being applied: the data set's fields read its values
  // through OldValue and NewValue. Raising EDatabaseError fails it.
  virtual void Apply(TUpdateKind kind) = 0;

 private:
  friend class TmySQLDataSet;
  TmySQLDataSet* dataSet_ = nullptr;
};

// What a provider reports of a failed update.
struct TUpdateErrorInfo {
  std::string Message;
  int ErrorCode = 0;
  int PreviousErrorCode = 0;
};

class TmySQLDataSet : public TDataSet, public TConnectionClient {
 public:
  explicit TmySQLDataSet(TComponent* owner);
  ~TmySQLDataSet() override;

  TmySQLDatabase* Database() const { return database_; }
  // Closes an open data set and moves the registration.
  void SetDatabase(TmySQLDatabase* database);
  bool AutoRefresh() const { return autoRefresh_; }
  void SetAutoRefresh(bool value);  // only while closed
  bool AllowSequenced() const { return allowSequenced_; }
  void SetAllowSequenced(bool value) { allowSequenced_ = value; }
  TNativeDataSet* Handle() const { return cursor_; }

  // --- generic data set ---
  std::int32_t RecordCount() override;
  std::int32_t RecNo() override;
  void SetRecNo(std::int32_t value) override;
  bool CanModify() override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  bool Locate(const std::string& keyFields, const Variant& values, TLocateOptions options) override;
  Variant Lookup(const std::string& keyFields, const Variant& values, const std::string& resultFields) override;
  void SetFilterText(const std::string& value) override;
  void SetFiltered(bool value) override;
  void SetFilterOptions(TFilterOptions value) override;
  void SetOnFilterRecord(TFilterRecordEvent value) override;
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;
  void SetCachedUpdates(bool value) override;
  TUpdateStatus UpdateStatus() override;
  // Posts the cached inserts, edits and deletes in order, inside a
  // transaction when none is open; on a failure nothing stays applied and
  // the changes stay pending. The cursor reads its result once at the end.
  void ApplyUpdates() override;
  void CancelUpdates() override;
  std::size_t PendingUpdates() const { return pending_.size(); }
  TmySQLUpdateObject* UpdateObject() const { return updateObject_; }
  void SetUpdateObject(TmySQLUpdateObject* object);

  // --- key editing: SetKey, set the key fields of the current index, GotoKey ---
  void SetKey();
  // Goes to the first record with the key; false when there is none.
  bool GotoKey();
  TRecordBuffer GetStateBuffer() override;
  bool GetFieldData(const TField& field, void* dest) override;
  void SetFieldData(TField& field, const void* value) override;

  // --- block reads: read this many records at a time (below 1 ends it) ---
  int BlockReadSize() const { return blockReadSize_; }
  void SetBlockReadSize(int value);

  // --- provider interface ---
  char ProviderQuoteChar() const { return '"'; }
  bool ProviderIsSqlSupported() const { return true; }
  bool ProviderIsSqlBased();
  // Runs sql with params through the database's cached Execute and answers
  // the affected rows; asked for a result set it runs nothing and answers 0.
  std::int32_t ProviderExecute(const std::string& sql, const TParams* params, bool wantResultSet);
  bool ProviderInTransaction();
  void ProviderStartTransaction();
  void ProviderEndTransaction(bool commit);
  void ProviderReset();
  TUpdateErrorInfo ProviderUpdateError(const std::exception& error, const TUpdateErrorInfo* previous) const;

  // --- for the BLOB stream ---
  TmySQLEngine* Engine() { return GetEngine(); }
  // The cached value of a BLOB field of the active record, or null.
  const std::string* BlobCache(const TField& field) const;
  void SetBlobCache(const TField& field, std::string value);
  void ClearBlobCache(const TField& field);
  bool BlobModified(const TField& field) const;
  void SetBlobModified(const TField& field);
  // Reads the active record again from the cursor (its values as the
  // server has them), without moving.
  void RereadActiveRecord();
  // Whether texts cross between different character sets.
  static bool Transliterates();

  // --- TConnectionClient ---
  void ConnectionChanged(bool) override {}
  void CloseForConnection() override { CloseOnRequest(); }

 protected:
  // What a specialisation supplies.
  virtual TmySQLEngine* GetEngine() = 0;
  virtual TNativeDataSet* CreateCursor() { return nullptr; }
  virtual void DestroyCursor();
  virtual void BeforeCursorChange() {}
  virtual void AfterOpenCursor() {}
  virtual void CloseOnRequest() { Close(); }
  // Finds the record whose keyFields hold values; with syncCursor the
  // cursor stays on it, and the record is in TempBuffer() either way.
  virtual bool LocateRecord(const std::string& keyFields, const Variant& values, TLocateOptions options,
                            bool syncCursor);
  // Sets or clears a database-use flag (0 open, 10 provider call); answers
  // its previous value.
  bool SetDatabaseFlag(int flag, bool value);
  void Notification(TComponent* component, TOperation operation) override;

  // --- generic data set ---
  void InternalOpen() override;
  void InternalClose() override;
  void InternalFirst() override;
  void InternalLast() override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  std::size_t GetRecordSize() override { return recordSize_; }
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  TBookmark GetBookmarkData(TRecordBuffer buffer) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  bool FindRecord(bool restart, bool goForward) override;
  void AfterFieldsCreated() override;
  void ClearCalcFields(TRecordBuffer buffer) override;

  void Check(std::uint16_t code);

 private:
  struct TPendingUpdate {
    TUpdateKind Kind;
    std::vector<std::uint8_t> Old;  // the cursor record before (edit, delete)
    std::vector<std::uint8_t> New;  // the cursor record after (insert, edit)
    std::int32_t Row = -1;          // the row an edit or delete is about
  };

  std::int32_t BufferRow(const std::uint8_t* buffer) const;
  void SetInfo(TRecordBuffer buffer, std::int32_t recNo, TUpdateStatus status, TBookmarkFlag flag);
  TmySQLFilter* MakeExpressionFilter(const std::string& text, TFilterOptions options);
  TmySQLFilter* MakeCallbackFilter();
  // A new expression filter in place of the old one (active when Filtered).
  void ReplaceExpressionFilter(const std::string& text, TFilterOptions options);
  void DropFilters();
  void ActivateFilters(bool active);
  std::string LocateExpression(const std::vector<TField*>& fields, const std::vector<Variant>& values,
                               TLocateOptions options) const;
  const TPendingUpdate* PendingFor(std::int32_t row) const;
  // Records inserted while caching updates follow the cursor's rows; the
  // k-th of them has the row number -(k + 2) in its bookmark.
  static bool IsInsertedRow(std::int32_t row) { return row <= -2; }
  std::size_t InsertedCount() const;
  TPendingUpdate* Inserted(std::size_t k);
  // Serves the k-th inserted record into buffer.
  TGetResult GetInserted(TRecordBuffer buffer, std::size_t k);
  bool ReadBlock(TRecordBuffer buffer);

  TmySQLDatabase* database_ = nullptr;
  TNativeDataSet* cursor_ = nullptr;
  std::uint16_t databaseFlags_ = 0;
  bool autoRefresh_ = false;
  bool allowSequenced_ = false;

  std::uint32_t cursorSize_ = 0;     // the cursor's record buffer size
  std::uint32_t bookmarkSize_ = 8;
  std::size_t calcOffset_ = 0;
  std::size_t infoOffset_ = 0;
  std::size_t bookmarkOffset_ = 0;
  std::size_t recordSize_ = 0;
  bool canModify_ = false;
  TIndexDesc index_{};
  bool hasIndex_ = false;

  TmySQLFilter* expressionFilter_ = nullptr;
  TmySQLFilter* callbackFilter_ = nullptr;

  std::vector<std::uint8_t> oldRecord_;  // the cursor record while editing
  std::vector<std::optional<std::string>> blobCache_;  // by field index
  std::vector<bool> blobModified_;

  std::vector<TPendingUpdate> pending_;
  TmySQLUpdateObject* updateObject_ = nullptr;
  bool editing_ = false;  // oldRecord_ holds the record being edited
  // Whole records for the old-value and new-value states: of the update
  // being applied, else of the active record.
  std::vector<std::uint8_t> oldValues_;
  std::vector<std::uint8_t> applyingOld_, applyingNew_;
  std::vector<std::uint8_t> keyBuffer_;
  // The inserted record the data set is on (-1: on the cursor's rows).
  std::int64_t insertedAt_ = -1;

  int blockReadSize_ = 0;
  std::vector<std::uint8_t> block_;
  std::uint32_t blockCapacity_ = 0;
  std::uint32_t blockIndex_ = 0;
  std::uint32_t blockCount_ = 0;
};

}  // namespace corvanta
