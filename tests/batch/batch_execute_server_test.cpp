// The batch executor against the private MariaDB.
#include "batch/batch_execute.h"

#include <gtest/gtest.h>

#include <memory>

#include "components/database.h"
#include "components/database_error.h"
#include "protocol/charsets.h"
#include "protocol/result.h"
#include "tests/support/fake_server.h"
#include "tests/support/server_port.h"

namespace corvanta {
namespace {

// An owner holding a database component and an executor, as a window does.
class BatchServer : public ::testing::Test {
 protected:
  // Each test starts from a fresh corvanta_test_batch with an empty table t. The handlers only
  // record what the executor reports, in arrival order, so a test can compare the whole sequence
  // of events.
  void SetUp() override {
    db_ = new TmySQLDatabase(&owner_);
    db_->SetParams(TStringList{"Port=" + std::to_string(test::ServerPort()), "TIMEOUT=5", "UID=root"});
    db_->Execute("DROP DATABASE IF EXISTS corvanta_test_batch");
    db_->Execute("CREATE DATABASE corvanta_test_batch");
    db_->Execute("CREATE TABLE corvanta_test_batch.t (id INT PRIMARY KEY)");
    batch_ = new TMySQLBatchExecute(&owner_);
    batch_->SetDatabase(db_);
    // Every event adds one entry to log_: "before", "after", "process N sql" or "error N sql". N
    // is the statement's number in the script, counted from 1, as the tests below expect.
    batch_->OnBeforeExecute = [this](TObject*) { log_.push_back("before"); };
    batch_->OnAfterExecute = [this](TObject*) { log_.push_back("after"); };
    batch_->OnProcess = [this](TObject* sender, const std::string& sql, int number) {
      EXPECT_EQ(batch_, sender);
      log_.push_back("process " + std::to_string(number) + " " + sql);
    };
    // Keeps the message exactly as the executor hands it over, so the tests can compare it with
    // the text that is later raised or shown.
    batch_->OnBatchError = [this](TObject*, EmySQLDatabaseError& e, const std::string& sql, int number) {
      log_.push_back("error " + std::to_string(number) + " " + sql);
      seenMessage_ = e.Message();
    };
  }
  // Skipped when a test has deleted the component and set db_ to null; that test drops the
  // database on its own.
  void TearDown() override {
    if (db_ != nullptr) db_->Execute("DROP DATABASE IF EXISTS corvanta_test_batch");
  }
  // Rows in the table, counted through the component's own session.
  std::string Rows() {
    bool ok = false;
    auto result = db_->Handle()->Client()->Query("SELECT COUNT(*) FROM corvanta_test_batch.t", true, ok);
    return result && result->FieldValue(0) ? result->FieldValue(0) : "<none>";
  }

  // Passed as owner to both the component and the executor in SetUp.
  TComponent owner_{nullptr};
  TmySQLDatabase* db_ = nullptr;
  TMySQLBatchExecute* batch_ = nullptr;
  std::vector<std::string> log_;
  std::string seenMessage_;
};

// The connection is closed first, so the result shows that ExecuteSql opens it itself. With no
// statements, only the two framing events fire and the affected-row sum stays 0.
TEST_F(BatchServer, EmptyScriptOpensTheConnectionAndFiresBothEvents) {
  db_->Close();
  batch_->ExecuteSql();
  EXPECT_TRUE(db_->Connected());
  EXPECT_EQ(0, batch_->AffectedRows());
  EXPECT_EQ((std::vector<std::string>{"before", "after"}), log_);
}

TEST_F(BatchServer, EmptyStatementEndsTheScript) {
  // The ";;" leaves an empty statement between two delimiters, which ends the run. Only the first
  // INSERT's two rows arrive, and the third statement never runs.
  batch_->Sql().SetText("INSERT INTO corvanta_test_batch.t VALUES (1),(2);;INSERT INTO corvanta_test_batch.t VALUES (3);");
  batch_->ExecuteSql();
  EXPECT_EQ(2, batch_->AffectedRows());
  EXPECT_EQ("2", Rows());
}

// Statement 2 names a table that does not exist. baFail rethrows the database error and baAbort
// raises EAbort, both before any "after" event. baIgnore and baContinue go on to statement 3,
// giving 1 + 2 = 3 affected rows. Only baContinue passes the error to ExceptionDisplay, once.
TEST_F(BatchServer, SecondStatementFailingUnderEachAction) {
  const std::string bad = "INSERT INTO corvanta_test_batch.missing VALUES (2)";
  const struct {
    TMySQLBatchAction action;
    const char* raised;  // "" when the run completes
    std::vector<std::string> log;
    int affectedRows;
    int shown;
  } cases[] = {
      {baFail, "EmySQLDatabaseError",
       {"before", "process 1 INSERT INTO corvanta_test_batch.t VALUES (1)", "error 2 " + bad}, 0, 0},
      {baAbort, "EAbort", {"before", "process 1 INSERT INTO corvanta_test_batch.t VALUES (1)", "error 2 " + bad}, 0, 0},
      {baIgnore, "",
       {"before", "process 1 INSERT INTO corvanta_test_batch.t VALUES (1)", "error 2 " + bad,
        "process 3 INSERT INTO corvanta_test_batch.t VALUES (3),(4)", "after"},
       3, 0},
      {baContinue, "",
       {"before", "process 1 INSERT INTO corvanta_test_batch.t VALUES (1)", "error 2 " + bad,
        "process 3 INSERT INTO corvanta_test_batch.t VALUES (3),(4)", "after"},
       3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raised[0] ? c.raised : "completes");
    db_->Execute("DELETE FROM corvanta_test_batch.t");
    log_.clear();
    int shown = 0;
    std::string shownMessage;
    // Set for each case, so shown and shownMessage count only this run's display calls.
    batch_->ExceptionDisplay = [&](TObject* sender, const std::exception& e) {
      EXPECT_EQ(batch_, sender);
      ++shown;
      shownMessage = e.what();
    };
    batch_->SetAction(c.action);
    batch_->Sql().SetText("INSERT INTO corvanta_test_batch.t VALUES (1);\r\n" + bad +
                          ";\r\nINSERT INTO corvanta_test_batch.t VALUES (3),(4);\r\n");
    std::string raised;
    std::string raisedMessage;
    try {
      batch_->ExecuteSql();
    } catch (const EmySQLDatabaseError& e) {
      raised = "EmySQLDatabaseError";
      raisedMessage = e.Message();
      // The raised error carries 1001 as its code; the server's 1146 appears only inside the
      // amended message text.
      EXPECT_EQ(1001, e.ErrorCode());
    } catch (const EAbort& e) {
      raised = "EAbort";
      EXPECT_EQ("Operation aborted", e.Message());
    }
    EXPECT_EQ(c.raised, raised);
    EXPECT_EQ(c.log, log_);
    // A raised run leaves the affected-row sum unchecked; only completing runs compare it.
    if (c.raised[0] == 0) {
      EXPECT_EQ(c.affectedRows, batch_->AffectedRows());
    }
    EXPECT_EQ(c.shown, shown);
    // The server's text, then CR LF, the server error code in parentheses, a full stop and a
    // trailing space.
    const std::string expected =
        "Table 'corvanta_test_batch.missing' doesn't exist\r\nmySQL Error Code: (1146). ";
    EXPECT_EQ(expected, seenMessage_) << "the handler sees the amended message";
    if (raised == "EmySQLDatabaseError") {
      EXPECT_EQ(expected, raisedMessage);
    }
    if (shown) {
      EXPECT_EQ(expected, shownMessage);
    }
    // Rows from statements already run are not undone: a raising run keeps row 1, and a completing
    // run adds rows 3 and 4.
    EXPECT_EQ(c.affectedRows == 3 ? "3" : "1", Rows()) << "earlier statements stay executed";
  }
}

TEST_F(BatchServer, EmptyMessageGetsNoFullStop) {
  // Under baIgnore, an error raised by the OnProcess handler itself reaches OnBatchError. With an
  // empty message, nothing is added to it, not even ". ".
  batch_->SetAction(baIgnore);
  batch_->OnProcess = [this](TObject*, const std::string&, int) {
    EmySQLDatabaseError e(*db_->Engine(), 9990);
    e.SetMessage("");
    throw e;
  };
  batch_->Sql().SetText("INSERT INTO corvanta_test_batch.t VALUES (1);");
  batch_->ExecuteSql();
  EXPECT_EQ("", seenMessage_);
  EXPECT_EQ(1, batch_->AffectedRows()) << "a statement whose handler raised is counted";
}

TEST_F(BatchServer, OtherDelimiter) {
  // With '$' as the delimiter, ';' is ordinary text. The first script therefore reaches the server
  // as one string holding two INSERTs, which the server rejects, so no row is added.
  batch_->SetDelimiter('$');
  batch_->Sql().SetText("INSERT INTO corvanta_test_batch.t VALUES (1);INSERT INTO corvanta_test_batch.t VALUES (2)$");
  EXPECT_THROW(batch_->ExecuteSql(), EmySQLDatabaseError) << "both go to the server as one statement";
  EXPECT_EQ("0", Rows());
  batch_->Sql().SetText("INSERT INTO corvanta_test_batch.t VALUES (1)$\r\nINSERT INTO corvanta_test_batch.t VALUES (2)$");
  batch_->ExecuteSql();
  EXPECT_EQ(2, batch_->AffectedRows());
}

// The text reaches the server in the workstation's encoding: UTF-8 here,
// where the workstation has no Windows code page (the code-page tables are
// tested with the conversion itself).
TEST_F(BatchServer, ExecuteTextConvertsAndCounts) {
  // The expected bytes below assume UTF-8, so a Windows code page in the environment stops the
  // test here.
  ASSERT_EQ(0, CharsetFromAnsiCodePage()) << "run without a Windows code page in LC_ALL, LC_CTYPE or LANG";
  db_->Execute("CREATE TABLE corvanta_test_batch.s (v VARBINARY(20))");
  // ExecuteText returns the sum of affected rows, here 2 + 1 + 1 = 4. It does not store that sum
  // and fires only the three process events.
  EXPECT_EQ(4, batch_->ExecuteText(u"INSERT INTO corvanta_test_batch.t VALUES (1),(2); -- \u00e9\r\n"
                                   u"INSERT INTO corvanta_test_batch.t VALUES (3);\r\n"
                                   u"INSERT INTO corvanta_test_batch.s VALUES ('\u00e9\u20ac\U0001F370');"));
  EXPECT_EQ(0, batch_->AffectedRows()) << "only ExecuteSql stores the sum";
  EXPECT_TRUE(log_.size() == 3 && log_[0].rfind("process 1", 0) == 0) << "no before/after events";
  bool ok = false;
  auto result = db_->Handle()->Client()->Query("SELECT v FROM corvanta_test_batch.s", true, ok);
  ASSERT_TRUE(result && result->FieldValue(0));
  // Comparing hex forms checks the stored bytes exactly, including the four-byte character.
  EXPECT_EQ(test::Hex("\u00e9\u20ac\U0001F370"), test::Hex(result->FieldValue(0)));
}

TEST_F(BatchServer, DestroyedDatabaseIsForgotten) {
  // Deleting the component must clear the executor's reference. ExecuteSql then raises the
  // unset-property error and fires no event at all.
  delete db_;
  db_ = nullptr;
  EXPECT_EQ(nullptr, batch_->Database());
  try {
    batch_->ExecuteSql();
    FAIL() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ("Property Database not set!", e.Message());
  }
  EXPECT_TRUE(log_.empty());
  // TearDown skips its drop once db_ is null, so a fresh component connects as root to remove the
  // database.
  TmySQLDatabase cleanup(nullptr);
  cleanup.SetParams(TStringList{"Port=" + std::to_string(test::ServerPort()), "TIMEOUT=5", "UID=root"});
  cleanup.Execute("DROP DATABASE IF EXISTS corvanta_test_batch");
}

}  // namespace
}  // namespace corvanta
