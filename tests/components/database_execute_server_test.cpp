// Execute with parameters against the private MariaDB: every kind of value
// as a literal, hostile texts, the statement cache, and statements released
// also when a call fails.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/database.h"
#include "components/database_error.h"
#include "framework/date_time.h"
#include "framework/params.h"
#include "protocol/client.h"
#include "protocol/result.h"
#include "tests/support/query_rows.h"
#include "tests/support/server_port.h"

namespace corvanta {
namespace {

using namespace std::string_literals;

// Every test starts with a fresh corvanta_test_execute database holding table v, which has one
// column for each kind of value, and drops that database afterwards.
class DatabaseExecuteServer : public testing::Test {
 protected:
  void SetUp() override {
    db_.SetParams(TStringList{"Port=" + std::to_string(test::ServerPort()), "UID=root", "Host=127.0.0.1"});
    // Dropping first keeps leftovers from an interrupted run from making the CREATE fail.
    db_.Execute("DROP DATABASE IF EXISTS corvanta_test_execute");
    db_.Execute("CREATE DATABASE corvanta_test_execute");
    db_.Execute(
        "CREATE TABLE corvanta_test_execute.v (id INT PRIMARY KEY, n INT, f DOUBLE, d DATE, t TIME, dt DATETIME, "
        "b CHAR(1), s VARCHAR(60), bl BLOB)");
  }
  void TearDown() override { db_.Execute("DROP DATABASE IF EXISTS corvanta_test_execute"); }

  // The row of id as "col|col|..." with NULL for NULL.
  std::string Row(int id, const std::string& columns = "n, f, d, t, dt, b, s, bl") {
    // Reads through the component's own client, so the rows seen are those of the same session
    // that wrote them.
    const std::vector<std::string> rows = test::QueryRows(
        *db_.Handle()->Client(),
        "SELECT " + columns + " FROM corvanta_test_execute.v WHERE id = " + std::to_string(id));
    return rows.empty() ? "<none>" : rows[0];
  }

  // Names one parameter per column, in the table's order, so every TParams used with it needs all
  // nine names.
  const std::string insert_ = "INSERT INTO corvanta_test_execute.v VALUES (:id, :n, :f, :d, :t, :dt, :b, :s, :bl)";
  TmySQLDatabase db_{nullptr};
};

TEST_F(DatabaseExecuteServer, EveryKindOfValueArrivesAsItsLiteral) {
  TParams params;
  params.CreateParam(ftInteger, "id").SetAsInteger(1);
  params.CreateParam(ftInteger, "n");  // unassigned: NULL
  params.CreateParam(ftFloat, "f").SetAsFloat(-12.5);
  params.CreateParam(ftDate, "d").SetAsDate(EncodeDate(2024, 2, 29));
  params.CreateParam(ftTime, "t").SetAsTime(EncodeTime(23, 59, 58, 0));
  params.CreateParam(ftDateTime, "dt").SetAsDateTime(EncodeDate(1999, 12, 31) + EncodeTime(12, 0, 1, 0));
  params.CreateParam(ftBoolean, "b").SetAsBoolean(true);
  params.CreateParam(ftString, "s").SetAsString("it's \\ \"quoted\"");
  // The s suffix keeps the embedded NUL, so all six bytes reach the parameter instead of stopping
  // at the NUL.
  params.CreateParam(ftBlob, "bl").SetBlobData("a\0b'\x1a\\"s);
  EXPECT_EQ(db_.Execute(insert_, &params), 1);
  // true arrives in the CHAR(1) column as 'Y', and the unassigned n arrives as NULL.
  EXPECT_EQ(Row(1), "NULL|-12.5|2024-02-29|23:59:58|1999-12-31 12:00:01|Y|it's \\ \"quoted\"|a\0b'\x1a\\"s);

  // Reuses the same TParams: the unchanged values are sent again, and only id, b and n differ.
  params.ParamByName("id").SetAsInteger(2);
  params.ParamByName("b").SetAsBoolean(false);
  params.ParamByName("n").SetAsSmallInt(-7);
  EXPECT_EQ(db_.Execute(insert_, &params), 1);
  // false arrives as 'N', and SetAsSmallInt on a parameter created as ftInteger still sends -7.
  EXPECT_EQ(Row(2, "n, b"), "-7|N");

  TParams update;
  update.CreateParam(ftInteger, "id").SetAsInteger(1);
  // id >= 1 matches both rows inserted above, so the affected count is 2.
  EXPECT_EQ(db_.Execute("UPDATE corvanta_test_execute.v SET n = 3 WHERE id >= :id", &update), 2);
}

// Texts from outside arrive as the same bytes, also where they form the
// condition of the statement.
TEST_F(DatabaseExecuteServer, HostileTextsRoundTripByteForByte) {
  // Each text holds a character that can end or change a SQL string literal: quotes, backslashes,
  // a NUL, 0x1a and a text shaped like a second statement; the last text is UTF-8.
  const std::vector<std::string> texts = {"'",         "\\",           "ends in\\",      "nul\0inside"s,
                                          "\x1a",      "'); DROP TABLE v; --", "\"'\\'\"", "Gr\xC3\xBC\xC3\x9F" "e"};
  int id = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(id);
    TParams params;
    params.CreateParam(ftInteger, "id").SetAsInteger(++id);
    params.CreateParam(ftString, "s").SetAsString(text);
    params.CreateParam(ftBlob, "bl").SetBlobData(text);
    EXPECT_EQ(db_.Execute("INSERT INTO corvanta_test_execute.v (id, s, bl) VALUES (:id, :s, :bl)", &params), 1);
    // Both columns must come back equal to the text, so the bytes arrived unchanged in both the
    // string path and the blob path.
    EXPECT_EQ(Row(id, "s, bl"), text + "|" + text);
    TParams where;
    where.CreateParam(ftString, "s").SetAsString(text);
    // The text used as the condition matches only the row just inserted. n is still NULL there, so
    // the update changes it and reports 1.
    EXPECT_EQ(db_.Execute("UPDATE corvanta_test_execute.v SET n = 1 WHERE bl = :s", &where), 1);
  }
}

// Statements passed with the third argument true are kept in a cache. The two INSERT texts below
// differ only in letter case, and they must map to one cache entry.
TEST_F(DatabaseExecuteServer, TextsDifferingInCaseShareOneCachedStatement) {
  TParams params;
  params.CreateParam(ftInteger, "id").SetAsInteger(1);
  db_.Execute("insert into corvanta_test_execute.v (id) values (:id)", &params, true);
  params.ParamByName("id").SetAsInteger(2);
  db_.Execute("INSERT INTO corvanta_test_execute.v (id) VALUES (:id)", &params, true);
  // Two calls with texts that differ only in case leave exactly one entry.
  EXPECT_EQ(db_.StatementCacheCount(), 1u);
  // The cached statement runs with each call's values.
  EXPECT_EQ(Row(1, "id"), "1");
  EXPECT_EQ(Row(2, "id"), "2");
  params.ParamByName("id").SetAsInteger(3);
  db_.Execute("INSERT INTO corvanta_test_execute.v (id, n) VALUES (:id, 1)", &params, true);
  // A text that differs in more than case adds a second entry.
  EXPECT_EQ(db_.StatementCacheCount(), 2u);
  db_.ClearStatementCache();
  EXPECT_EQ(db_.StatementCacheCount(), 0u);
  // Clearing the cache also leaves the engine with no current statement.
  EXPECT_EQ(db_.Engine()->CurrentStatement(), nullptr);

  // Without parameters the text runs directly, cache or not.
  TParams none;
  // An empty TParams sends the text as it stands and deletes rows 1, 2 and 3 without adding a
  // cache entry.
  EXPECT_EQ(db_.Execute("DELETE FROM corvanta_test_execute.v", &none, true), 3);
  EXPECT_EQ(db_.StatementCacheCount(), 0u);
}

TEST_F(DatabaseExecuteServer, FailuresReleaseUncachedStatements) {
  TParams params;
  params.CreateParam(ftInteger, "id").SetAsInteger(1);
  // Row 1 now exists, so the same insert below violates the primary key.
  db_.Execute("INSERT INTO corvanta_test_execute.v (id) VALUES (:id)", &params);
  // A duplicate key: the server's error, and the statement is released.
  try {
    // 1062 is the server's duplicate-key number, which the check below looks for in the message.
    db_.Execute("INSERT INTO corvanta_test_execute.v (id) VALUES (:id)", &params);
    ADD_FAILURE() << "the duplicate was accepted";
  } catch (const EmySQLDatabaseError& e) {
    EXPECT_NE(e.Message().find("mySQL Error Code: (1062)"), std::string::npos) << e.Message();
  }
  // Even after the server rejected it, the uncached statement does not stay current in the engine.
  EXPECT_EQ(db_.Engine()->CurrentStatement(), nullptr);

  // An unknown parameter name: the lookup error passes through unchanged.
  try {
    // :nope has no matching entry in params, so the failure comes from the name lookup before
    // anything reaches the server.
    db_.Execute("UPDATE corvanta_test_execute.v SET n = :nope", &params);
    ADD_FAILURE() << "no error for an unknown name";
  } catch (const EmySQLDatabaseError&) {
    ADD_FAILURE() << "the lookup error was turned into an engine error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Parameter 'nope' not found");
  }
  EXPECT_EQ(db_.Engine()->CurrentStatement(), nullptr);
  // Nothing was sent, so n of row 1 is still NULL.
  EXPECT_EQ(Row(1, "n"), "NULL");

  // A cached statement stays cached after a failure and works next time.
  EXPECT_THROW(db_.Execute("INSERT INTO corvanta_test_execute.v (id) VALUES (:id)", &params, true),
               EmySQLDatabaseError);
  // The failed cached insert still leaves its entry in the cache.
  EXPECT_EQ(db_.StatementCacheCount(), 1u);
  params.ParamByName("id").SetAsInteger(9);
  // With a new id, the same cached text succeeds and inserts one row.
  EXPECT_EQ(db_.Execute("INSERT INTO corvanta_test_execute.v (id) VALUES (:id)", &params, true), 1);
  db_.Close();  // closing releases the cache
  EXPECT_EQ(db_.StatementCacheCount(), 0u);
}

}  // namespace
}  // namespace corvanta
