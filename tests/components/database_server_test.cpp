// The database component against the private MariaDB.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "components/database.h"
#include "components/database_error.h"
#include "framework/convert.h"
#include "protocol/client.h"
#include "protocol/result.h"
#include "tests/support/server_port.h"

namespace corvanta {
namespace {

// The setup tool's parameter list.
void UseSetupParams(TmySQLDatabase& db) {
  // Port, TIMEOUT=5 and UID=root only: no Host line, no password and no database name.
  TStringList params{"Port=" + std::to_string(test::ServerPort()), "TIMEOUT=5", "UID=root"};
  db.SetParams(params);
}

// One value read through a separate session.
std::string Scalar(TMysqlClient& client, const std::string& sql) {
  bool ok = false;
  std::unique_ptr<TMysqlResult> result = client.Query(sql, true, ok);
  if (!result || result->Eof() || result->FieldValue(0) == nullptr) return "<none>";
  return result->FieldValue(0);
}

// Queries through the component's own session, so session-level values such as the current
// database and status counters belong to that session.
std::string Scalar(TmySQLDatabase& db, const std::string& sql) { return Scalar(*db.Handle()->Client(), sql); }

// The name "dbCon" appears as the prefix of the property errors checked in
// ConnectionPropertiesAreLockedWhileOpen.
class DatabaseServer : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.SetName("dbCon");
    UseSetupParams(db_);
    // Execute connects the component, so every test begins with it open; the first test asserts
    // this.
    db_.Execute("DROP DATABASE IF EXISTS corvanta_test_component");
    db_.Execute("CREATE DATABASE corvanta_test_component");
    db_.Execute("CREATE TABLE corvanta_test_component.t (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB");
  }
  void TearDown() override {
    // EndTransaction(2) rolls back, so an open transaction from a failed test cannot hold locks
    // that block the DROP.
    if (db_.Connected() && db_.InTransaction()) db_.EndTransaction(2);
    db_.Execute("DROP DATABASE IF EXISTS corvanta_test_component");
  }
  TmySQLDatabase db_{nullptr};
};

TEST_F(DatabaseServer, SetupParamsConnectAsRootWithoutDatabase) {
  ASSERT_TRUE(db_.Connected());
  TNativeConnect* connection = db_.Handle();
  // With no Host line the connection reports "localhost".
  EXPECT_EQ("localhost", connection->Host());
  EXPECT_EQ(5, connection->Timeout());
  // TIMEOUT=5 from the parameter lines reaches both the connection and its client's connect
  // timeout.
  EXPECT_EQ(5, connection->Client()->ConnectTimeout());
  EXPECT_EQ("root", connection->UserName());
  EXPECT_EQ("", connection->DatabaseName());
  EXPECT_EQ(0u, Scalar(db_, "SELECT CURRENT_USER()").find("root@"));
  EXPECT_EQ("<none>", Scalar(db_, "SELECT DATABASE()"));
}

TEST_F(DatabaseServer, ExecuteOnAClosedComponentConnectsAndCountsRows) {
  db_.Close();
  ASSERT_FALSE(db_.Connected());
  // The closed component reconnects on its own, and the result is the affected-row count: 3 rows
  // inserted.
  EXPECT_EQ(3, db_.Execute("INSERT INTO corvanta_test_component.t VALUES (1,'a'),(2,'b'),(3,'c')"));
  EXPECT_TRUE(db_.Connected());
  // Only ids 2 and 3 satisfy id > 1.
  EXPECT_EQ(2, db_.Execute("UPDATE corvanta_test_component.t SET v = 'x' WHERE id > 1"));
  db_.Open();  // opening twice does nothing
  db_.Close();
  // A second Close on a closed component does not throw.
  db_.Close();
  EXPECT_FALSE(db_.Connected());
}

// Every rejection raises EmySQLDatabaseError with code 1001. Its message starts with the server's
// text and ends with "\r\nmySQL Error Code: (n)", where n is the server's error number.
TEST_F(DatabaseServer, RejectedStatementsRaiseWithTheServersTextAndNumber) {
  const struct {
    const char* sql;
    int number;
    const char* textStart;
  } cases[] = {
      {"SELEC 1", 1064, "You have an error in your SQL syntax"},
      {"SELECT * FROM corvanta_test_component.missing", 1146,
       "Table 'corvanta_test_component.missing' doesn't exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    try {
      db_.Execute(c.sql);
      ADD_FAILURE() << "no exception";
    } catch (const EmySQLDatabaseError& e) {
      EXPECT_EQ(1001, e.ErrorCode());
      const std::string tail = "\r\nmySQL Error Code: (" + IntToStr(c.number) + ")";
      EXPECT_EQ(0u, e.Message().find(c.textStart)) << e.Message();
      ASSERT_GE(e.Message().size(), tail.size());
      EXPECT_EQ(tail, e.Message().substr(e.Message().size() - tail.size())) << e.Message();
    }
    // The inserted id is the case's error number, so each case's row has a distinct key.
    EXPECT_EQ(1, db_.Execute("INSERT INTO corvanta_test_component.t VALUES (" + IntToStr(c.number) + ", 'ok')"))
        << "the connection keeps working";
  }
}

TEST_F(DatabaseServer, TransactionsRollBackAndCommit) {
  // A second session that sees only committed rows.
  TMysqlClient observer;
  ASSERT_TRUE(observer.Connect("127.0.0.1", "root", "", "corvanta_test_component", test::ServerPort(),
                               "", 0, false));
  // Unqualified, because the observer connected with corvanta_test_component as its database.
  const std::string count = "SELECT COUNT(*) FROM t";

  db_.StartTransaction();
  EXPECT_TRUE(db_.InTransaction());
  db_.Execute("INSERT INTO corvanta_test_component.t VALUES (1, 'gone')");
  EXPECT_EQ("0", Scalar(observer, count)) << "not visible before the end";
  // 2 rolls back, as the count of 0 below shows.
  db_.EndTransaction(2);
  EXPECT_FALSE(db_.InTransaction());
  EXPECT_EQ("0", Scalar(observer, count)) << "rolled back";

  db_.StartTransaction();
  db_.Execute("INSERT INTO corvanta_test_component.t VALUES (2, 'kept')");
  // 0 commits, so the observer now sees the row.
  db_.EndTransaction(0);
  EXPECT_EQ("1", Scalar(observer, count)) << "committed";
}

TEST_F(DatabaseServer, SecondBeginSendsNothing) {
  // The session's COM_BEGIN counter rises by one for each BEGIN the server receives.
  const std::string begins = "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'COM_BEGIN'";
  const std::string before = Scalar(db_, begins);
  db_.StartTransaction();
  db_.StartTransaction();
  // Two StartTransaction calls raise the counter by one, so the second call sends nothing while a
  // transaction is open.
  EXPECT_EQ(IntToStr(std::atoi(before.c_str()) + 1), Scalar(db_, begins));
  db_.EndTransaction(2);
}

TEST_F(DatabaseServer, ConnectionPropertiesAreLockedWhileOpen) {
  ASSERT_TRUE(db_.Connected());
  // Property errors carry the component's name as a prefix.
  const std::string expected = "dbCon: Cannot perform this operation on an open database";
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"UserPassword", [&] { db_.SetUserPassword("x"); }},
      {"UserName", [&] { db_.SetUserName("x"); }},
      {"DatabaseName", [&] { db_.SetDatabaseName("x"); }},
      {"Port", [&] { db_.SetPort(1); }},
      {"Host", [&] { db_.SetHost("x"); }},
      {"ConnectionTimeout", [&] { db_.SetConnectionTimeout(1); }},
      {"Params line", [&] { db_.Params().SetValues("Port", "1"); }},
      {"Params", [&] { db_.SetParams(TStringList{}); }},
      {"ReadOnly", [&] { db_.SetReadOnly(true); }},
  };
  // The snapshot shows that the rejected Params edits left the list unchanged.
  const TStringList paramsBefore = db_.Params();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.change();
      ADD_FAILURE() << "accepted";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(expected, e.Message());
    }
  }
  EXPECT_EQ("", db_.UserPassword());
  // Port() keeps its default of 3306 even though the connection uses the Port line from Params,
  // since editing Params leaves the property alone.
  EXPECT_EQ(3306u, db_.Port());
  EXPECT_FALSE(db_.ReadOnly());
  EXPECT_EQ(paramsBefore, db_.Params());
  // Allowed while open, so this line must not throw.
  db_.SetKeepConnection(false);  // not a connection property
}

TEST_F(DatabaseServer, StartTransactionOnAClosedComponentIsRefused) {
  db_.Close();
  try {
    db_.StartTransaction();
    FAIL() << "no exception";
  } catch (const EDatabaseError& e) {
    // This refusal carries no name prefix, unlike the property errors above.
    EXPECT_EQ("Cannot perform this operation on a closed database", e.Message());
  }
}

}  // namespace
}  // namespace corvanta
