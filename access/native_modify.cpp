// Posting record buffers: the modification statement, its execution, and
// finding the row again in the re-executed result.
#include <algorithm>

#include "access/modify_statements.h"
#include "access/native_connect.h"
#include "access/native_dataset.h"
#include "access/engine_codes.h"
#include "access/native_exception.h"
#include "protocol/client.h"
#include "protocol/result.h"
#include "types/server_version.h"
#include "types/sql_tokens.h"

namespace corvanta {

namespace {

}  // namespace

// The table an edit targets is the dataset's own table name when there is no statement, otherwise
// the table named in the select statement.
std::string TNativeDataSet::ModifyTable() const {
  return statement_.empty() ? tableName_ : TableNameOfSelect(statement_);
}

void TNativeDataSet::InsertRecord(std::uint8_t* record) { Post(TPostKind::Insert, nullptr, record); }

void TNativeDataSet::ModifyRecord(std::uint8_t* oldRecord, std::uint8_t* newRecord) {
  Post(TPostKind::Modify, oldRecord, newRecord);
}

void TNativeDataSet::DeleteRecord(std::uint8_t* oldRecord) { Post(TPostKind::Delete, oldRecord, nullptr); }

// All three posts go through here: Insert needs only a new record, Delete only an old one, Modify
// both, and a missing one is rejected before any statement is built.
void TNativeDataSet::Post(TPostKind kind, std::uint8_t* oldRecord, std::uint8_t* newRecord) {
  if (readOnly_) throw EmySQLException(kEngineReadOnly);
  if ((kind != TPostKind::Insert && oldRecord == nullptr) || (kind != TPostKind::Delete && newRecord == nullptr))
    throw EmySQLException(kEngineInvalidParameter);
  DescribeIfNeeded();
  ReadIndexes();
  const TModifySource source{fields_, indexes_, blobs_, connection_, ModifyTable(), ServerVersionNumber()};
  std::string sql;
  switch (kind) {
    case TPostKind::Insert: sql = InsertStatement(source, newRecord); break;
    case TPostKind::Modify: sql = UpdateStatement(source, oldRecord, newRecord); break;
    case TPostKind::Delete: sql = DeleteStatement(source, oldRecord); break;
  }

  // An empty statement skips the server entirely, but the refresh below still runs.
  if (!sql.empty()) {
    TMysqlClient* client = connection_->Client();
    try {
      bool ok = false;
      { client->Query(sql, true, ok); }
      if (ok) {
        affectedRows_ = client->AffectedRows();
        if (kind == TPostKind::Insert) insertId_ = client->InsertId();
      }
      connection_->CheckError();
    } catch (const EmySQLException&) {
      // A failed insert or edit clears noRefresh_ before the error goes on, so later posts
      // re-execute and reposition.
      if (kind != TPostKind::Delete) noRefresh_ = false;
      throw;
    }
    // An insert or delete leaves state 4, where GetRecord looks for a neighbouring row; only with
    // noRefresh_ set does that state survive this call.
    if (kind != TPostKind::Modify) state_ = 4;
  }

  if (!noRefresh_) {
    const std::int64_t remembered = CurrentRow();
    const bool keepQueryMode = kind != TPostKind::Delete && queryMode_;
    // The count of the post itself, not of the re-execution.
    const std::uint64_t affected = affectedRows_;
    // The keys are read before the result they point into is replaced; an
    // edit has no insert id of its own.
    TRepositionKeys keys;
    if (kind != TPostKind::Delete)
      keys = RepositionKeys(source, newRecord, queryMode_, kind == TPostKind::Insert ? insertId_ : 0);
    Reexecute();
    queryMode_ = keepQueryMode;
    affectedRows_ = affected;
    state_ = 1;
    try {
      const std::int64_t rows = result_ ? static_cast<std::int64_t>(result_->RowCount()) : 0;
      if (kind == TPostKind::Delete) {
        // The cursor keeps its index, clamped to the new last row: with 10 rows, deleting index 9
        // gives min(9, 8) + 1 = 9, so index 8; an empty result's failed move is swallowed below.
        SetToRecordNumber(std::min(remembered, rows - 1) + 1);
      } else {
        const std::int64_t row = result_ ? result_->Locate(keys.Columns, keys.Texts, true) : -1;
        if (row >= 0)
          SetToRecordNumber(row + 1);
        else
          SetToRecordNumber(kind == TPostKind::Insert ? rows : rememberedRow_ + 1);
      }
    } catch (const EmySQLException&) {
      // The cursor stays where the failed move left it.
    }
  }
  recordLocked_ = false;
}

}  // namespace corvanta
