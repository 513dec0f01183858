// The cursor's statement, its description of fields and indexes, and its
// properties. Navigation and values are in native_navigation.cpp, the posts
// in native_modify.cpp.
#include "access/native_dataset.h"

#include <algorithm>
#include <cstring>

#include "access/column_info.h"
#include "access/native_connect.h"
#include "access/engine_codes.h"
#include "access/native_exception.h"
#include "access/param_substitution.h"
#include "framework/format.h"
#include "monitor/monitor_hook.h"
#include "protocol/client.h"
#include "protocol/result.h"
#include "types/base_object.h"
#include "types/server_version.h"
#include "types/sql_text.h"
#include "types/sql_tokens.h"

namespace corvanta {

namespace {

// Both sides of the index-name comparison in SwitchToIndex are cut to this length, so names
// differing only after 260 characters match.
constexpr std::size_t kMaxName = 260;


// length always reports sizeof(T), even when size lets fewer bytes be copied: a 32-bit value with
// size 2 copies 2 bytes and reports 4. A null dest only reports the length.
template <typename T>
void PutValue(void* dest, std::uint32_t size, std::uint32_t& length, T value) {
  length = sizeof(T);
  if (dest != nullptr) std::memcpy(dest, &value, std::min<std::uint32_t>(size, sizeof(T)));
}

}  // namespace

TNativeDataSet::TNativeDataSet(TNativeConnect* connection, std::int64_t rowLimit, std::int64_t rowOffset,
                               const std::string& indexName, const std::string& tableName, TContainer* ownerList)
    : connection_(connection),
      ownerList_(ownerList),
      tableName_(tableName.substr(0, kMaxName)),
      indexName_(indexName.substr(0, kMaxName)),
      rowLimit_(rowLimit),
      rowOffset_(rowOffset) {
  // CloseResult removes the cursor from the list again.
  if (ownerList_ != nullptr) ownerList_->Add(this);
}

TNativeDataSet::~TNativeDataSet() {
  // Closing the result first also takes the cursor out of the owner list before its fields go.
  CloseResult();
  indexes_.Clear();
  filters_.clear();
  fields_.Clear();
}

// --- statement ---

void TNativeDataSet::SetStatement(const std::string& sql) {
  statement_ = sql;
  queryMode_ = true;
  if (TMySQLMonitorHook* hook = MonitorHook()) hook->TracePrepare(statement_, tableName_);
}

void TNativeDataSet::SubstituteParams(const TParams& params) {
  statement_ = corvanta::SubstituteParams(statement_, params);
}

std::string TNativeDataSet::StatementText() const {
  // An explicit statement wins; otherwise the parts are joined in select, condition, order, limit
  // order, each line followed by a space: {"Select * from `t`"}, {}, {"ORDER BY ", "a DESC,", "b
  // DESC"}, {"limit 20, 10"} give "Select * from `t` ORDER BY  a DESC, b DESC limit 20, 10 ".
  if (!statement_.empty()) return statement_;
  std::string sql;
  for (const auto* part : {&selectPart_, &conditionPart_, &orderPart_, &limitPart_})
    for (const std::string& line : *part) {
      sql += line;
      sql += ' ';
    }
  return sql;
}

void TNativeDataSet::RunStatement() {
  if (statement_.empty() && selectPart_.empty()) throw EmySQLException(kEngineEmptyQuery);
  bool ok = false;
  result_ = connection_->Client()->Query(StatementText(), true, ok);
  if (ok && result_) {
    hasResult_ = true;
    // A new result carries the server's own column types again; the fields
    // keep their description, so adjust the columns the same way.
    for (int n = 1; n <= fields_.Count() && n <= result_->FieldCount(); ++n)
      Column(n).FieldType = static_cast<std::uint8_t>(fields_.FieldByNumber(n).NativeType());
  } else {
    result_.reset();
    // With no recorded error nothing is raised and the cursor is left without a result.
    connection_->CheckError();
  }
}

void TNativeDataSet::Open() {
  // The fields are cleared so they are described again from the new result.
  CloseResult();
  fields_.Clear();
  if (!statement_.empty() || !selectPart_.empty()) {
    RunStatement();
    // Query mode: an index is only recorded as current, no ORDER BY is added; the primary index
    // found by ReadIndexes wins, else index 1.
    if (orderIndex_ == 0) {
      if (defaultIndex_ != 0) {
        if (TmySQLIndex* index = indexes_.IndexByNumber(defaultIndex_)) currentIndex_ = index->Desc();
      } else if (ReadIndexes() > 0) {
        TmySQLIndex* index = indexes_.IndexByNumber(defaultIndex_ != 0 ? defaultIndex_ : 1);
        if (index != nullptr) currentIndex_ = index->Desc();
      }
    }
    return;
  }
  selectPart_.clear();
  selectPart_.push_back(Format(ServerVersionNumber() >= kFirstQuotingServerVersion ? "Select * from `%s`"
                                                                                 : "Select * from %s",
                               {tableName_}));
  // "limit 0" returns the column descriptions with no rows, enough to describe the fields and read
  // the indexes.
  limitPart_.assign(1, "limit 0");
  RunStatement();
  limitPart_.clear();
  // Offset 20 and limit 10 give "limit 20, 10"; the clause is added when a limit is given or the
  // offset is positive.
  if (rowLimit_ >= 0 || rowOffset_ > 0)
    limitPart_.push_back(Format("limit %s, %s", {std::to_string(rowOffset_), std::to_string(rowLimit_)}));
  // Without indexes the select runs unordered; otherwise SwitchToIndex picks the named index (the
  // default when the name is empty), and since orderIndex_ is still 0 it builds ORDER BY and runs
  // the select.
  if (ReadIndexes() == 0) {
    Reexecute();
    return;
  }
  SwitchToIndex(indexName_, 0);
}

void TNativeDataSet::Reexecute() {
  CloseResult();
  RunStatement();
}

void TNativeDataSet::ExecDirect() {
  CloseResult();
  if (!connection_->Connected()) return;
  TMysqlClient* client = connection_->Client();
  bool ok = false;
  { client->Query(statement_, true, ok); }
  if (ok) {
    affectedRows_ = client->AffectedRows();
    insertId_ = client->InsertId();
    if (TMySQLMonitorHook* hook = MonitorHook()) hook->TraceExecute(statement_, tableName_);
  }
  connection_->CheckError();
  // Reached only when CheckError raised nothing; after a failure the statement is kept.
  statement_.clear();
}

void TNativeDataSet::CloseResult() {
  hasResult_ = false;
  // Clearing query mode here is why Reexecute leaves it.
  queryMode_ = false;
  affectedRows_ = 0;
  if (ownerList_ != nullptr) ownerList_->Remove(this);
  result_.reset();
}

// --- descriptions ---

int TNativeDataSet::ColumnCount() const { return result_ ? result_->FieldCount() : 0; }

TMysqlField& TNativeDataSet::Column(int n) {
  // n is 1-based and a result must exist; the const_cast lets RunStatement rewrite the column
  // types.
  return const_cast<TMysqlField&>(*result_->FieldDescriptor(n - 1));
}

std::string TNativeDataSet::EnumList(int n) {
  const TMysqlField& column = Column(n);
  if (!IsEnum(&column) && !IsSet(&column)) return "";
  return ColumnEnumList(*connection_->Client(), column.Table.value_or(""), column.Name.value_or(""));
}

bool TNativeDataSet::HasDefault(int n) {
  const TMysqlField& column = Column(n);
  // Nullable columns answer false without querying the server.
  return IsNotNull(&column) &&
         ColumnHasDefault(*connection_->Client(), column.Table.value_or(""), column.Name.value_or(""));
}

void TNativeDataSet::DescribeIfNeeded() {
  // Fields are described lazily from the current result, once until Open clears them.
  if (fields_.Count() == 0) fields_.DescribeAll();
}

TmySQLField& TNativeDataSet::Field(int fieldNumber) {
  DescribeIfNeeded();
  return fields_.FieldByNumber(fieldNumber);
}

std::uint32_t TNativeDataSet::GetRecordSize() {
  DescribeIfNeeded();
  return fields_.RecordSize();
}

std::uint32_t TNativeDataSet::GetRecordBufferSize() {
  DescribeIfNeeded();
  return fields_.RecordBufferSize();
}

std::vector<TFieldDesc> TNativeDataSet::GetFieldDescriptors() {
  DescribeIfNeeded();
  std::vector<TFieldDesc> descs;
  for (int n = 1; n <= fields_.Count(); ++n) descs.push_back(fields_.FieldByNumber(n).Desc());
  return descs;
}

TValidityDesc TNativeDataSet::GetValidityDescriptor(int fieldNumber) { return Field(fieldNumber).Validity(); }

TCursorProperties TNativeDataSet::GetCursorProperties() {
  DescribeIfNeeded();
  TCursorProperties p;
  p.FieldCount = static_cast<std::uint16_t>(fields_.Count());
  p.RecordSize = static_cast<std::uint16_t>(fields_.RecordSize());
  p.RecordBufferSize = static_cast<std::uint16_t>(fields_.RecordBufferSize());
  // Key size and index count are reported only in table mode; query mode leaves them 0.
  if (!queryMode_) {
    p.KeySize = currentIndex_.KeyLen;
    p.IndexCount = static_cast<std::uint16_t>(indexes_.Count());
  }
  p.ValidityCount = p.FieldCount;
  p.ReadOnly = readOnly_;
  p.FilterCount = static_cast<std::uint16_t>(filters_.size());
  return p;
}

TIndexDesc TNativeDataSet::GetIndexDescriptor(int indexNumber) {
  if (queryMode_ || indexes_.Count() == 0) throw EmySQLException(kEngineNoIndex);
  // 0 selects the current order index, or index 1 when none is chosen.
  if (indexNumber == 0) indexNumber = orderIndex_ != 0 ? orderIndex_ : 1;
  TmySQLIndex* index = indexes_.IndexByNumber(indexNumber);
  if (index == nullptr) throw EmySQLException(kEngineIndexMissing);
  return index->Desc();
}

void TNativeDataSet::GetProperty(std::uint32_t number, void* value, std::uint32_t size, std::uint32_t& length) {
  switch (number & 0xFFFF) {
    case kPropertyVersion: PutValue<std::uint16_t>(value, size, length, 23); break;
    case kPropertyReserved5: PutValue<std::int32_t>(value, size, length, 0); break;
    case kPropertyFieldCount:
      DescribeIfNeeded();
      PutValue<std::int32_t>(value, size, length, fields_.Count());
      break;
    case kPropertyAffectedRows:
      PutValue<std::int32_t>(value, size, length, static_cast<std::int32_t>(affectedRows_));
      break;
    case kPropertyNoRefresh: PutValue<std::uint8_t>(value, size, length, noRefresh_ ? 1 : 0); break;
    default: throw EmySQLException(kEngineNotSupported);
  }
}

void TNativeDataSet::SetProperty(std::uint32_t number, std::int64_t value) {
  switch (number & 0xFFFF) {
    // The value is ignored; setting this property only marks the position unknown.
    case kPropertyAffectedRows: state_ = 4; break;
    case kPropertyNoRefresh: noRefresh_ = value == 1; break;
    // A value of 1 makes the cursor writable; any other value, such as 0, makes it read-only.
    case kPropertyReadOnly: readOnly_ = value != 1; break;
    default: throw EmySQLException(kEngineNotSupported);
  }
}

// --- indexes ---

int TNativeDataSet::ReadIndexes() {
  // Indexes are read once per cursor; later calls, even after Open, answer the stored count.
  if (indexesRead_) return indexes_.Count();
  indexesRead_ = true;
  std::string name = statement_.empty() ? std::string() : TableNameOfSelect(statement_);
  if (name.empty()) name = tableName_;
  if (name.empty()) return 0;
  // A name that already contains a backquote is used as it is.
  if (ServerVersionNumber() >= kFirstQuotingServerVersion && name.find('`') == std::string::npos)
    name = "`" + name + "`";
  // The indexes are built on fields_, so the fields are described first.
  DescribeIfNeeded();
  bool ok = false;
  std::unique_ptr<TMysqlResult> listing = connection_->Client()->Query("SHOW INDEX FROM " + name, true, ok);
  // A failed or short listing raises nothing and keeps the indexes already known.
  if (!ok || !listing || listing->FieldCount() < 5) return indexes_.Count();
  // Each listing row is one column of one key: column 1 holds "0" for a unique key, 2 the key
  // name, 4 the column name, 5 the collation.
  for (std::uint64_t row = 0; row < listing->RowCount(); ++row) {
    listing->Seek(static_cast<std::int64_t>(row));
    auto text = [&](int column) {
      const char* value = listing->FieldValue(column);
      return value ? std::string(value) : std::string();
    };
    const bool unique = text(1) == "0";
    const std::string keyName = text(2);
    const bool primary = unique && StartsWithText(keyName, "PRIMARY");
    const char* collation = listing->FieldValue(5);
    // Any collation other than "A", null included, counts as descending.
    const bool descending = collation == nullptr || std::strcmp(collation, "A") != 0;
    try {
      indexes_.AddIndexColumn(keyName, text(4), descending, unique, primary);
    } catch (const EmySQLException&) {
      continue;  // a column this result does not have
    }
    // The first primary index met becomes the default.
    if (primary && defaultIndex_ == 0) {
      if (TmySQLIndex* index = indexes_.IndexByName(keyName)) defaultIndex_ = index->IndexNumber();
    }
  }
  return indexes_.Count();
}

void TNativeDataSet::SwitchToIndex(const std::string& name, int number) {
  DescribeIfNeeded();
  int chosen = number;
  // A name wins over the number; a name that matches no index raises kEngineIndexMissing.
  if (!name.empty()) {
    chosen = 0;
    for (int n = 1; n <= indexes_.Count(); ++n) {
      if (indexes_.IndexByNumber(n)->IndexName().substr(0, kMaxName) == name.substr(0, kMaxName)) {
        chosen = n;
        break;
      }
    }
    if (chosen == 0) throw EmySQLException(kEngineIndexMissing);
  } else if (chosen == 0) {
    chosen = defaultIndex_ != 0 ? defaultIndex_ : 1;
  }
  TmySQLIndex* index = indexes_.IndexByNumber(chosen);
  // Only a change of index rebuilds ORDER BY and runs the statement again; the same index only
  // refreshes currentIndex_.
  if (chosen != orderIndex_) {
    orderPart_.clear();
    if (index != nullptr) {
      orderPart_.push_back("ORDER BY ");
      const TIndexDesc& desc = index->Desc();
      for (int k = 0; k < desc.FldsInKey; ++k) {
        const int field = desc.KeyFields[k];
        // The result's column name is used when the result has the column, else the field's name.
        std::string line = result_ && field <= result_->FieldCount() ? Column(field).Name.value_or("")
                                                                     : fields_.FieldByNumber(field).FieldName();
        // Descending is one flag per index, applied to every key column; all but the last line get
        // a comma: keys a, b give "a DESC," and "b DESC".
        if (desc.Descending != 0) line += " DESC";
        if (k + 1 < desc.FldsInKey) line += ",";
        orderPart_.push_back(std::move(line));
      }
    }
    orderIndex_ = chosen;
    // Running the statement again drops any record lock.
    recordLocked_ = false;
    Reexecute();
  }
  // A number beyond the index count leaves no ORDER BY and keeps the previous currentIndex_.
  if (index != nullptr) currentIndex_ = index->Desc();
}

}  // namespace corvanta
