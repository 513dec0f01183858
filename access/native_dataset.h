// TNativeDataSet: the record-oriented cursor over one stored server result.
//
// A cursor runs one statement (a query given by SetStatement, or a table
// opened by name) through the connection's session, keeps the whole result
// in memory and copies the current row into caller-allocated record buffers
// (layout in access/fields.h). Navigation never goes back to the server;
// Open, Reexecute, Refresh, the modifications and ExecDirect send statements.
// Posted inserts, edits and deletes become INSERT, UPDATE and DELETE
// statements built from the record buffers, after which the cursor runs its
// statement again and finds the row once more.
//
// Every failure is raised as EmySQLException: with an engine code for the
// cursor's own conditions (8705 at beginning, 8706 at end, 8709 no current
// record, 8710 not found, 9986 missing buffer or bookmark, 9997 and 10764
// indexes, 10003 field numbers, 10050 filters, 10753 BLOB operations on
// other fields, 10763 read-only, 11886 empty statement, 13062 update
// without condition), or with the session's error for server failures. After
// a failed move the position stays where it was.
//
// Position states: 0 not positioned, 1 on a row, 2 before the first row,
// 3 after the last row, 4 unknown after a modification or a block read.
//
// The connection must outlive the cursor; record buffers handed in must
// stay valid for the call only. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access/blob_store.h"
#include "access/fields.h"
#include "access/filter.h"
#include "access/indexes.h"
#include "framework/object.h"

namespace corvanta {

class TContainer;
class TMysqlResult;
class TNativeConnect;
class TParams;

// Record properties a move reports: both the row index + 1.
struct TRecordProperties {
  std::int32_t RecordNumber = 0;
  std::int32_t PhysicalRecordNumber = 0;
};

// What GetCursorProperties reports.
struct TCursorProperties {
  std::uint16_t FieldCount = 0;
  std::uint16_t RecordSize = 0;
  std::uint16_t RecordBufferSize = 0;
  std::uint16_t KeySize = 0;      // of the current index; 0 in query mode
  std::uint16_t IndexCount = 0;   // 0 in query mode
  std::uint16_t ValidityCount = 0;
  std::uint16_t BookmarkSize = 8;
  bool BookmarkStable = false;
  bool ReadOnly = false;
  std::uint16_t FilterCount = 0;
};

// Property numbers (only the low 16 bits of a number count).
inline constexpr std::uint32_t kPropertyVersion = 0;        // get: 16-bit 23
inline constexpr std::uint32_t kPropertyReserved5 = 5;      // get: 32-bit 0
inline constexpr std::uint32_t kPropertyFieldCount = 15;    // get: 32-bit
inline constexpr std::uint32_t kPropertyAffectedRows = 20;  // get: 32-bit; set: position unknown
inline constexpr std::uint32_t kPropertyNoRefresh = 23;     // 1 byte
inline constexpr std::uint32_t kPropertyReadOnly = 33;      // set: read-only = (value != 1)

class TNativeDataSet : public TObject, private TFieldSource {
 public:
  // A cursor on connection. rowLimit -1 means none. The names are cut to 260
  // characters. When ownerList is given the cursor adds itself to it (which
  // then owns it) and removes itself again when it closes its result or is
  // destroyed.
  TNativeDataSet(TNativeConnect* connection, std::int64_t rowLimit, std::int64_t rowOffset,
                 const std::string& indexName, const std::string& tableName, TContainer* ownerList);
  ~TNativeDataSet() override;
  TNativeDataSet(const TNativeDataSet&) = delete;
  TNativeDataSet& operator=(const TNativeDataSet&) = delete;

  // --- statement ---
  // Stores the statement, switches to query mode and traces the prepare.
  void SetStatement(const std::string& sql);
  // Replaces :name references in the statement by the parameters' literals.
  void SubstituteParams(const TParams& params);
  // Query mode: runs the statement. Table mode: describes the table with
  // "limit 0", reads its indexes and runs the select in index order.
  void Open();
  // Closes the result and runs the statement again (leaves query mode).
  void Reexecute();
  // Runs the statement without keeping a result, records the affected rows
  // and insert id, traces the execution and clears the statement. Nothing
  // on a connection that is not connected.
  void ExecDirect();
  // Drops the result, query mode and the affected-row count; leaves the
  // owner list.
  void CloseResult();
  bool HasResult() const { return hasResult_; }
  bool QueryMode() const { return queryMode_; }
  // The statement text, or the statement parts joined as they are sent.
  std::string StatementText() const;
  const std::string& TableName() const { return tableName_; }

  // --- descriptions ---
  std::uint32_t GetRecordSize();
  std::uint32_t GetRecordBufferSize();
  std::vector<TFieldDesc> GetFieldDescriptors();
  TValidityDesc GetValidityDescriptor(int fieldNumber);
  TCursorProperties GetCursorProperties();
  // 0 names the current order index (index 1 when none is selected).
  TIndexDesc GetIndexDescriptor(int indexNumber);
  // Writes the property's value (at most size bytes) to value and its length
  // to length. An unknown number fails with 12289.
  void GetProperty(std::uint32_t number, void* value, std::uint32_t size, std::uint32_t& length);
  void SetProperty(std::uint32_t number, std::int64_t value);

  // --- navigation ---
  void SetToBegin();
  void SetToEnd();
  // Each writes the bookmark and the row into record (when given).
  void GetNextRecord(bool lock, std::uint8_t* record, TRecordProperties* properties);
  void GetPriorRecord(bool lock, std::uint8_t* record, TRecordProperties* properties);
  void GetRecord(bool lock, std::uint8_t* record, TRecordProperties* properties);
  // 1-based; n <= 0 is the first row.
  void SetToRecordNumber(std::int64_t n);
  void GetBookmark(std::uint8_t* bookmark);
  void SetToBookmark(const std::uint8_t* bookmark);
  int CompareBookmarks(const std::uint8_t* a, const std::uint8_t* b);
  std::uint64_t GetRecordCount();
  void Refresh();
  void RefreshRecord(std::uint8_t* record);
  // Reads up to count records forward into block (record i at i times the
  // record buffer size) and sets count to how many it read, also when the
  // end of the rows (8706) or another failure ends it early.
  void ReadRecords(std::uint32_t& count, std::uint8_t* block);
  // Goes to the first row whose key columns of the current index hold the
  // key's values (ignoring case): from a record buffer, or from a packed key
  // (each key column's presence byte and value, column after column).
  void SetToKey(bool fromRecordBuffer, const std::uint8_t* key);
  int PositionState() const { return state_; }

  // --- field values ---
  void InitRecord(std::uint8_t* record);
  // True when the field is not null; then, with dest, its framework value.
  bool GetField(int fieldNumber, std::uint8_t* record, void* dest);
  // Null when value is null.
  void PutField(int fieldNumber, std::uint8_t* record, const void* value);

  // --- BLOB values ---
  std::uint32_t GetBlobSize(int fieldNumber, std::uint8_t* record);
  std::uint32_t GetBlob(int fieldNumber, std::uint8_t* record, std::uint32_t position, std::uint32_t length,
                        void* dest);
  void PutBlob(int fieldNumber, std::uint8_t* record, std::uint32_t position, std::uint32_t length,
               const void* data);
  // Keeps the first length bytes (0 empties the value and makes it null).
  void TruncateBlob(int fieldNumber, std::uint8_t* record, std::uint32_t length);
  void FreeBlob(int fieldNumber, std::uint8_t* record);
  // Fails with 10753 unless the field is a BLOB field.
  void CheckBlobField(int fieldNumber);

  // --- filters ---
  TmySQLFilter* AddFilter(TRecordFilterCallback callback, const std::uint8_t* expression, void* clientValue);
  void DropFilter(TmySQLFilter* filter);      // null: every filter
  // A handle not in the list fails with 10050.
  void ActivateFilter(TmySQLFilter* filter) { SetFilterActive(filter, true); }  // null: every filter
  void DeactivateFilter(TmySQLFilter* filter) { SetFilterActive(filter, false); }

  // --- indexes ---
  int ReadIndexes();
  void SwitchToIndex(const std::string& name, int number);

  // --- modifications ---
  void InsertRecord(std::uint8_t* record);
  void ModifyRecord(std::uint8_t* oldRecord, std::uint8_t* newRecord);
  void DeleteRecord(std::uint8_t* oldRecord);
  void ClearRecordLock() { recordLocked_ = false; }

  // A statement handle (allocated as a statement by the engine) is released
  // only by freeing the statement, never by closing it as a cursor.
  bool IsStatement() const { return isStatement_; }
  void MarkStatement() { isStatement_ = true; }

  std::uint64_t AffectedRows() const { return affectedRows_; }
  std::uint64_t LastInsertId() const { return insertId_; }
  bool ReadOnly() const { return readOnly_; }
  TNativeConnect* Connection() const { return connection_; }
  TmySQLFields& Fields() { return fields_; }
  TmySQLIndexes& Indexes() { return indexes_; }

 private:
  enum class TPostKind { Insert, Modify, Delete };

  // TFieldSource: the current result's columns.
  int ColumnCount() const override;
  TMysqlField& Column(int n) override;
  std::string EnumList(int n) override;
  bool HasDefault(int n) override;

  void RunStatement();
  void DescribeIfNeeded();
  TmySQLField& Field(int fieldNumber);
  TmySQLField& BlobField(int fieldNumber, std::uint8_t* record);
  std::string* AttachedBlob(TmySQLField& field);
  std::string& AttachBlob(TmySQLField& field);

  // Moves to a row index (checked against the result), fetches the row into
  // record when given and writes the bookmark. Without a result the
  // session's error is raised; with none, answers false and does nothing.
  bool MoveTo(std::int64_t row, std::uint8_t* record);
  void FetchInto(std::uint8_t* record);
  std::int64_t CurrentRow() const;
  // GetNextRecord (forward) and GetPriorRecord.
  void Move(bool forward, bool lock, std::uint8_t* record, TRecordProperties* properties);
  // The step of a move from the current state.
  void Step(bool forward, std::uint8_t* record);
  // Moves on in the last direction while an active filter rejects the row.
  void ApplyFilters(std::uint8_t* record);
  bool Accepted(std::uint8_t* record);
  void Fill(TRecordProperties* properties) const;
  void TraceFetch();
  void RecomputeFilterFlag();
  void SetFilterActive(TmySQLFilter* filter, bool active);
  void SeekRemembered(std::int64_t index);

  void Post(TPostKind kind, std::uint8_t* oldRecord, std::uint8_t* newRecord);
  std::string ModifyTable() const;

  TNativeConnect* connection_;
  TContainer* ownerList_;
  std::unique_ptr<TMysqlResult> result_;
  bool hasResult_ = false;
  TmySQLFields fields_{this};
  TmySQLIndexes indexes_{fields_};
  bool indexesRead_ = false;
  std::vector<std::unique_ptr<TmySQLFilter>> filters_;
  bool filterActive_ = false;
  TBlobStore blobs_;

  std::string statement_;
  std::vector<std::string> selectPart_, conditionPart_, orderPart_, limitPart_;
  std::string tableName_;
  std::string indexName_;
  std::int64_t rowLimit_;
  std::int64_t rowOffset_;
  bool queryMode_ = false;

  int orderIndex_ = 0;
  int defaultIndex_ = 0;
  TIndexDesc currentIndex_;

  int state_ = 0;
  bool forward_ = true;
  bool refreshed_ = false;
  bool recordLocked_ = false;
  std::int64_t rememberedRow_ = 0;  // the row SetToRecordNumber/SetToBookmark last went to

  std::uint64_t affectedRows_ = 0;
  std::uint64_t insertId_ = 0;
  bool readOnly_ = false;
  bool noRefresh_ = false;
  bool isStatement_ = false;

  // Row values handed to FetchRow, reused from row to row.
  std::vector<const char*> values_;
  std::vector<std::uint32_t> lengths_;
};

}  // namespace corvanta
