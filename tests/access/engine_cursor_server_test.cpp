// The engine's statement, property and cursor operations on a real
// connection: result codes, handle bookkeeping and who releases what.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "access/engine.h"
#include "framework/params.h"
#include "framework/string_list.h"
#include "tests/support/server_port.h"

namespace corvanta {
namespace {

class EngineCursorServer : public testing::Test {
 protected:
  // Each test starts from a freshly created database whose table t holds ids 1 and 2, plus an
  // empty table; dropping the database first clears what an aborted earlier run left behind.
  void SetUp() override {
    TStringList params{"UID=root", "Host=127.0.0.1", "Port=" + std::to_string(test::ServerPort())};
    // A failed ASSERT in SetUp skips the test body; the message carries the engine's native error.
    ASSERT_EQ(engine_.OpenConnection(TConnectOptions{}, params, connection_), 0) << engine_.NativeErrorMessage();
    Exec("DROP DATABASE IF EXISTS corvanta_test_engine");
    Exec("CREATE DATABASE corvanta_test_engine");
    Exec("CREATE TABLE corvanta_test_engine.t (id INT PRIMARY KEY)");
    Exec("INSERT INTO corvanta_test_engine.t VALUES (1),(2)");
    Exec("CREATE TABLE corvanta_test_engine.empty (id INT)");
  }
  void TearDown() override {
    // Dropped while the connection is still open, since Exec needs it.
    Exec("DROP DATABASE IF EXISTS corvanta_test_engine");
    engine_.CloseConnection(connection_);
  }
  void Exec(const std::string& sql) {
    std::int32_t rows = 0;
    // The failure message names both the statement and the engine's native error.
    ASSERT_EQ(engine_.ExecuteDirect(connection_, 2, sql, rows), 0) << sql << ": " << engine_.NativeErrorMessage();
  }
  // A prepared statement for sql (the caller frees it).
  TNativeDataSet* Prepared(const std::string& sql) {
    TNativeDataSet* statement = nullptr;
    // EXPECT rather than ASSERT: a failed allocation or prepare is reported, and the caller still
    // gets whatever pointer resulted.
    EXPECT_EQ(engine_.AllocStatement(connection_, 2, statement), 0);
    EXPECT_EQ(engine_.PrepareStatement(statement, sql), 0);
    return statement;
  }

  TmySQLEngine engine_{false};
  TNativeConnect* connection_ = nullptr;
};

TEST_F(EngineCursorServer, EmptyHandlesAnswerTheirCodesWithoutRaising) {
  std::uint8_t record[16] = {};
  TParams params;
  TNativeDataSet* none = nullptr;
  std::uint32_t length = 0;
  // The calls run while the array is initialised, in listed order, before the loop checks any
  // result.
  struct Case {
    const char* operation;
    std::uint16_t code;
    std::uint16_t expected;
  } cases[] = {
      {"AllocStatement", engine_.AllocStatement(nullptr, 2, none), 9990},
      {"BindParams", engine_.BindParams(nullptr, params), 9990},
      {"ExecuteStatement", engine_.ExecuteStatement(nullptr, nullptr), 9990},
      {"GetNextRecord", engine_.GetNextRecord(nullptr, false, record, nullptr), 9990},
      {"GetBookmark", engine_.GetBookmark(nullptr, record), 9990},
      {"CloseCursor", engine_.CloseCursor(none), 9990},
      {"GetProperty", engine_.GetProperty(nullptr, 0, record, 2, length), 9986},
      {"SetProperty", engine_.SetProperty(nullptr, 23, 1), 9986},
      {"FreeStatement", engine_.FreeStatement(none), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, c.expected) << c.operation;
  EXPECT_EQ(engine_.GetIntProperty(nullptr, 0), 0);
  // None of the failing calls leaves a current cursor behind.
  EXPECT_EQ(engine_.CurrentCursor(), nullptr);
}

TEST_F(EngineCursorServer, StatementsExecuteWithAndWithoutACursor) {
  TNativeDataSet* update = Prepared("UPDATE corvanta_test_engine.t SET id = id + 10");
  // cursor starts non-null so the check below proves that ExecuteStatement wrote nullptr rather
  // than leaving it alone.
  TNativeDataSet* cursor = update;
  EXPECT_EQ(engine_.ExecuteStatement(update, &cursor), 0);
  EXPECT_EQ(cursor, nullptr);  // no result set: no cursor
  EXPECT_EQ(engine_.FreeStatement(update), 0);
  // FreeStatement takes the pointer by reference and sets it to null, and also clears the engine's
  // current statement.
  EXPECT_EQ(update, nullptr);
  EXPECT_EQ(engine_.CurrentStatement(), nullptr);

  TNativeDataSet* direct = Prepared("DELETE FROM corvanta_test_engine.t WHERE id = 11");
  EXPECT_EQ(engine_.ExecuteStatement(direct, nullptr), 0);
  EXPECT_EQ(engine_.GetIntProperty(direct, 393236), 1);  // the affected rows, by the low 16 bits
  engine_.FreeStatement(direct);

  TNativeDataSet* select = Prepared("SELECT id FROM corvanta_test_engine.t");
  ASSERT_EQ(engine_.ExecuteStatement(select, &cursor), 0);
  // For a prepared SELECT the cursor is the statement object itself.
  ASSERT_EQ(cursor, select);
  TCursorProperties properties;
  ASSERT_EQ(engine_.GetCursorProperties(cursor, properties), 0);
  std::vector<std::uint8_t> record(properties.RecordBufferSize);
  EXPECT_EQ(engine_.GetNextRecord(cursor, false, record.data(), nullptr), 0);
  std::int32_t id = 0;
  bool blank = true;
  EXPECT_EQ(engine_.GetField(cursor, 1, record.data(), &id, blank), 0);
  EXPECT_FALSE(blank);
  // The update turned ids 1 and 2 into 11 and 12, and the delete removed 11, so 12 is the only row
  // left.
  EXPECT_EQ(id, 12);
  // With one row, the second fetch gets the end-of-data code.
  EXPECT_EQ(engine_.GetNextRecord(cursor, false, record.data(), nullptr), 8706);
  EXPECT_EQ(engine_.GetIntProperty(cursor, 0), 23);
  std::uint32_t length = 0;
  EXPECT_EQ(engine_.GetProperty(cursor, 99, record.data(), 4, length), 12289);
  EXPECT_EQ(engine_.OpenBlob(cursor, 1), 10753);

  // Closing a statement's cursor keeps the statement; freeing releases it.
  EXPECT_EQ(engine_.CloseCursor(cursor), 0);
  EXPECT_EQ(cursor, nullptr);
  // CloseCursor dropped the result set but left the statement allocated and prepared.
  EXPECT_FALSE(select->HasResult());
  EXPECT_EQ(engine_.ExecuteStatement(select, &cursor), 0);  // and can run it again
  EXPECT_EQ(cursor, select);
  EXPECT_EQ(engine_.CloseCursor(cursor), 0);
  EXPECT_EQ(engine_.FreeStatement(select), 0);
}

TEST_F(EngineCursorServer, PriorPastTheEndIsReportedAsTheBeginning) {
  // A query cursor made directly on the connection, not through AllocStatement.
  TNativeDataSet* cursor = connection_->CreateQueryCursor();
  cursor->SetStatement("SELECT id FROM corvanta_test_engine.empty");
  cursor->Open();
  std::uint8_t record[64] = {};
  // The cursor itself says 8706 (the last row of an empty result).
  EXPECT_EQ(engine_.GetPriorRecord(cursor, false, record, nullptr), 8705);
  EXPECT_EQ(engine_.GetNextRecord(cursor, false, record, nullptr), 8705);
  EXPECT_EQ(engine_.SetToEnd(cursor), 0);
  // After SetToEnd the engine passes on the cursor's own 8706.
  EXPECT_EQ(engine_.GetRecord(cursor, false, record, nullptr), 8706);
  EXPECT_EQ(engine_.CloseCursor(cursor), 0);  // not a statement: released
  EXPECT_EQ(cursor, nullptr);
}

TEST_F(EngineCursorServer, TakePositionMovesOneCursorToTheOthersRow) {
  // Two independent cursors over the same ordered result, ids 1 then 2.
  TNativeDataSet* a = connection_->CreateQueryCursor();
  TNativeDataSet* b = connection_->CreateQueryCursor();
  for (TNativeDataSet* c : {a, b}) {
    c->SetStatement("SELECT id FROM corvanta_test_engine.t ORDER BY id");
    c->Open();
  }
  // Sized from a, the buffer also serves b, which runs the same query.
  std::vector<std::uint8_t> record(a->GetRecordBufferSize());
  engine_.GetNextRecord(b, false, record.data(), nullptr);
  // Two fetches leave b on its second row, id 2.
  engine_.GetNextRecord(b, false, record.data(), nullptr);
  EXPECT_EQ(engine_.TakePosition(a, b), 0);
  // TakePosition makes the source cursor b the current one.
  EXPECT_EQ(engine_.CurrentCursor(), b);
  // a reads b's row without fetching a row itself.
  EXPECT_EQ(engine_.GetRecord(a, false, record.data(), nullptr), 0);
  std::int32_t id = 0;
  bool blank = true;
  engine_.GetField(a, 1, record.data(), &id, blank);
  EXPECT_EQ(id, 2);
  engine_.CloseCursor(a);
  engine_.CloseCursor(b);
}

}  // namespace
}  // namespace corvanta
