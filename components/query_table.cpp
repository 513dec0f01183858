// The two data sets an application opens: a query and a table.
#include "components/database.h"
#include "components/database_error.h"
#include "components/query.h"
#include "components/table.h"

namespace corvanta {

// --- TmySQLQuery ---

TmySQLQuery::~TmySQLQuery() {
  // Close can raise; its error is dropped so that destruction never throws.
  try {
    Close();
  } catch (const Exception&) {
  }
}

void TmySQLQuery::SetSQL(const std::string& sql) {
  // The cursor was built from the current text, so the text changes only while closed.
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
  sql_ = sql;
}

TmySQLEngine* TmySQLQuery::GetEngine() { return Database() ? Database()->Engine() : nullptr; }

TNativeDataSet* TmySQLQuery::CreateCursor() {
  TmySQLEngine* engine = GetEngine();
  // The statement is allocated on the database's connection handle and kept in statement_ until
  // DestroyCursor.
  Check(engine->AllocStatement(Database()->Handle(), 2, statement_));
  TNativeDataSet* cursor = nullptr;
  try {
    Check(engine->PrepareStatement(statement_, sql_));
    if (params_.Count() > 0) Check(engine->BindParams(statement_, params_));
    Check(engine->ExecuteStatement(statement_, &cursor));
  } catch (...) {
    engine->FreeStatement(statement_);
    throw;
  }
  // A statement that yields no result set is freed at once, and the caller gets null.
  if (cursor == nullptr) engine->FreeStatement(statement_);
  return cursor;
}

void TmySQLQuery::DestroyCursor() {
  // The base destroys the cursor before the statement it was executed from is freed.
  TmySQLDataSet::DestroyCursor();
  // With no database the engine is null and nothing is freed.
  if (statement_ != nullptr && GetEngine() != nullptr) GetEngine()->FreeStatement(statement_);
  statement_ = nullptr;
}

std::int32_t TmySQLQuery::ExecSQL() {
  if (Database() == nullptr) DatabaseError("Database is not set");
  // The false runs the text without keeping its prepared statement in the database's cache.
  return Database()->Execute(sql_, &params_, false);
}

// --- TmySQLTable ---

TmySQLTable::~TmySQLTable() {
  try {
    Close();
  } catch (const Exception&) {
  }
}

void TmySQLTable::SetTableName(const std::string& name) {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
  tableName_ = name;
}

void TmySQLTable::SetIndexName(const std::string& name) {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
  indexName_ = name;
}

TmySQLEngine* TmySQLTable::GetEngine() { return Database() ? Database()->Engine() : nullptr; }

TNativeDataSet* TmySQLTable::CreateCursor() {
  TNativeDataSet* cursor = nullptr;
  // An empty index name opens the table in primary-key order.
  Check(GetEngine()->OpenTable(Database()->Handle(), tableName_, indexName_, cursor));
  return cursor;
}

}  // namespace corvanta
