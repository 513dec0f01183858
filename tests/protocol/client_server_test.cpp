// The client session and its results against the private MariaDB
// (scripts/local-server.sh): login and its failures, compression, OK packets,
// stored and row-by-row results with every move and the key search,
// reconnecting after a killed connection, LOAD DATA LOCAL and the server
// version number.
//
// Everything the tests create lives in the database corvanta_test_client and
// the account corvanta_test_client_user@127.0.0.1; both are dropped before and
// after the suite.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/client.h"
#include "protocol/client_errors.h"
#include "protocol/field.h"
#include "protocol/result.h"
#include "protocol/sha1.h"
#include "tests/support/server_port.h"

namespace corvanta {
namespace {

using test::ServerPort;

const std::string kHost = "127.0.0.1";
const std::string kDb = "corvanta_test_client";
const std::string kUser = "corvanta_test_client_user";
// The password holds a space and single quotes, so login must carry characters that need quoting.
// The CREATE USER statement in SetUpTestSuite spells the same text with escaped quotes, and the
// two must change together.
const std::string kPassword = "S3cret 'pw'!";
// Number of rows in t_rows and the largest id in it. It is also the biggest case of the result
// test, where the widest id is the 5 characters of "10000".
constexpr int kManyRows = 10000;

// Connects the given session to the test server at kHost and ServerPort(). By default it logs in
// as root without a password, into the test database. It returns Connect's success flag and leaves
// any error on the session for Describe.
bool Open(TMysqlClient& client, const std::string& user = "root", const std::string& password = "",
          const std::string& database = kDb) {
  return client.Connect(kHost, user, password, database, ServerPort(), "", 0, false);
}

// Formats the session's last error as number then message, such as "1045 Access denied ...", for
// failure output.
std::string Describe(const TMysqlClient& client) {
  return std::to_string(client.ErrorNumber()) + " " + client.ErrorMessage();
}

// Runs a statement that answers with an OK packet.
testing::AssertionResult Exec(TMysqlClient& client, const std::string& sql) {
  bool ok = false;
  // Asks for a stored result, so nothing is left pending on the session when Exec returns.
  std::unique_ptr<TMysqlResult> result = client.Query(sql, true, ok);
  if (!ok) return testing::AssertionFailure() << sql << " -> " << Describe(client);
  // A non-null result means the statement produced rows. Exec is only for statements without a
  // result set, so this counts as a failure even though ok is true.
  if (result) return testing::AssertionFailure() << sql << " answered with a result set";
  return testing::AssertionSuccess();
}

// The first value of the first row of a stored result; nullopt for NULL. A
// failed statement is reported as a test failure and gives "<failed>".
std::optional<std::string> Scalar(TMysqlClient& client, const std::string& sql) {
  bool ok = false;
  std::unique_ptr<TMysqlResult> result = client.Query(sql, true, ok);
  // An empty result has no first row, so it is reported like a failed statement rather than as
  // NULL.
  if (!ok || !result || result->RowCount() == 0) {
    ADD_FAILURE() << sql << " -> " << Describe(client);
    // "<failed>" never equals an expected value, so the caller's own comparison fails as well
    // instead of passing.
    return "<failed>";
  }
  const char* value = result->FieldValue(0);
  // FieldValue gives a null pointer for SQL NULL, which becomes nullopt; an empty value stays an
  // empty string.
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Lower-case hex of a SHA-1 digest, high nibble first, so byte 0xa5 becomes "a5". This is the form
// in which SHA1() answers on the server, which the LOAD DATA test compares against.
std::string Hex(const std::array<std::uint8_t, kSha1DigestSize>& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : digest) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// Rows of t_rows: id 1..kManyRows; s is NULL for ids divisible by 3, empty for
// ids leaving 1, "v<id>" otherwise.
std::optional<std::string> RowText(int id) {
  // Mirrors the CASE expression of the INSERT in SetUpTestSuite: id 9 gives NULL, id 7 gives ""
  // and id 8 gives "v8".
  if (id % 3 == 0) return std::nullopt;
  if (id % 3 == 1) return std::string();
  return "v" + std::to_string(id);
}

// The suite setup builds the database, the account and the shared table once. Each test then gets
// its own freshly connected root session in client. Tables a test creates stay in the database
// until the suite's teardown drops it.
class ClientServer : public testing::Test {
 protected:
  // IF EXISTS lets the same helper run both before anything exists and after the suite has created
  // everything.
  static void DropAll(TMysqlClient& admin) {
    EXPECT_TRUE(Exec(admin, "DROP DATABASE IF EXISTS " + kDb));
    EXPECT_TRUE(Exec(admin, "DROP USER IF EXISTS '" + kUser + "'@'127.0.0.1'"));
  }

  static void SetUpTestSuite() {
    TMysqlClient admin;
    // No database is named, because the test database does not exist yet at this point.
    ASSERT_TRUE(Open(admin, "root", "", "")) << Describe(admin);
    DropAll(admin);
    // The order matters: the database must exist before the grant and the table, and the table
    // before the INSERT. The INSERT fills ids 1 to kManyRows in one statement from the server's
    // seq_1_to_N sequence table, with s following the pattern that RowText reproduces.
    const std::vector<std::string> setup = {
        "CREATE DATABASE " + kDb,
        "CREATE USER '" + kUser + "'@'127.0.0.1' IDENTIFIED BY 'S3cret \\'pw\\'!'",
        "GRANT ALL ON " + kDb + ".* TO '" + kUser + "'@'127.0.0.1'",
        "CREATE TABLE " + kDb + ".t_rows (id INT NOT NULL PRIMARY KEY, s VARCHAR(20) NULL)",
        "INSERT INTO " + kDb +
            ".t_rows SELECT seq, CASE seq % 3 WHEN 0 THEN NULL WHEN 1 THEN '' ELSE CONCAT('v', seq) END "
            "FROM " + kDb + ".seq_1_to_" + std::to_string(kManyRows),
    };
    // ASSERT stops at the first failing statement, since every later one depends on the earlier
    // ones.
    for (const std::string& sql : setup) ASSERT_TRUE(Exec(admin, sql));
  }

  static void TearDownTestSuite() {
    TMysqlClient admin;
    ASSERT_TRUE(Open(admin, "root", "", "")) << Describe(admin);
    DropAll(admin);
  }

  // A failed connect aborts the test before its body runs, so every body can rely on an open
  // session in the test database.
  void SetUp() override { ASSERT_TRUE(Open(client)) << Describe(client); }

  // Runs sql on the fixture session, stored or row by row, and records a failure if the statement
  // errs or answers without a result set. The result is returned either way, so callers still
  // check it against null before using it.
  std::unique_ptr<TMysqlResult> Run(const std::string& sql, bool store) {
    bool ok = false;
    std::unique_ptr<TMysqlResult> result = client.Query(sql, store, ok);
    EXPECT_TRUE(ok) << sql << " -> " << Describe(client);
    EXPECT_NE(nullptr, result) << sql << " -> " << Describe(client);
    return result;
  }

  TMysqlClient client;
};

// ---- login ------------------------------------------------------------

TEST_F(ClientServer, ConnectsWithAndWithoutPassword) {
  // Each case is a login plus what the server should then report. CURRENT_USER() is given as
  // user@host. DATABASE() is NULL, read as nullopt, when no database was chosen.
  struct Case {
    std::string user, password, database, currentUser;
    std::optional<std::string> currentDb;
  } cases[] = {
      {"root", "", "", "root@127.0.0.1", std::nullopt},
      {"root", "", kDb, "root@127.0.0.1", kDb},
      {kUser, kPassword, "", kUser + "@127.0.0.1", std::nullopt},
      {kUser, kPassword, kDb, kUser + "@127.0.0.1", kDb},
  };
  for (const Case& c : cases) {
    // The trace names the login and tells the password apart only as present or absent.
    SCOPED_TRACE(c.user + " / " + (c.password.empty() ? "no password" : "password") + " / db '" + c.database + "'");
    TMysqlClient session;
    ASSERT_TRUE(Open(session, c.user, c.password, c.database)) << Describe(session);
    EXPECT_TRUE(session.Connected());
    EXPECT_EQ(TClientStatus::Ready, session.Status());
    EXPECT_EQ(c.currentUser, Scalar(session, "SELECT CURRENT_USER()"));
    EXPECT_EQ(c.currentDb, Scalar(session, "SELECT DATABASE()"));
    // The session's ThreadId must be the server's own connection id.
    EXPECT_EQ(std::to_string(session.ThreadId()), Scalar(session, "SELECT CONNECTION_ID()"));
    // ServerVersion is expected to be the server's VERSION() text with "5.5.5-" in front.
    EXPECT_EQ(session.ServerVersion(), "5.5.5-" + Scalar(session, "SELECT VERSION()").value_or(""));
    // A second Connect on the open session changes nothing.
    const std::uint32_t threadId = session.ThreadId();
    // Connect on an open session returns true without logging in again. The wrong credentials are
    // never tried, as the unchanged thread id and user show.
    EXPECT_TRUE(session.Connect(kHost, "nobody", "wrong", "", ServerPort(), "", 0, false));
    EXPECT_EQ(threadId, session.ThreadId());
    EXPECT_EQ(c.user, session.User());
  }
}

TEST_F(ClientServer, RefusedLoginReportsTheServerErrorAndTheSessionCanConnectAgain) {
  // Each case is a login the server refuses, with the error number and full message that the
  // session must pass on unchanged.
  struct Case {
    std::string name, user, password, database;
    int number;
    std::string message;
  } cases[] = {
      {"wrong password", kUser, "wrong", "", 1045,
       "Access denied for user '" + kUser + "'@'127.0.0.1' (using password: YES)"},
      {"missing password", kUser, "", "", 1045,
       "Access denied for user '" + kUser + "'@'127.0.0.1' (using password: NO)"},
      {"unknown database", "root", "", "corvanta_test_no_such_db", 1049,
       "Unknown database 'corvanta_test_no_such_db'"},
      {"database without grant", kUser, kPassword, "mysql", 1044,
       "Access denied for user '" + kUser + "'@'127.0.0.1' to database 'mysql'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMysqlClient session;
    EXPECT_FALSE(Open(session, c.user, c.password, c.database));
    EXPECT_EQ(c.number, session.ErrorNumber());
    EXPECT_EQ(c.message, session.ErrorMessage());
    // A refused login leaves the session unconnected rather than half open.
    EXPECT_FALSE(session.Connected());
    // The same object logs in once the login is right.
    ASSERT_TRUE(Open(session)) << Describe(session);
    EXPECT_EQ(0, session.ErrorNumber());
    EXPECT_EQ(kDb, Scalar(session, "SELECT DATABASE()"));
  }
}

TEST_F(ClientServer, CompressionIsOnAndOneMegabyteArrivesIntact) {
  // Compression must be offered by the server, asked for in the client flags and active on the
  // session. The server's own COMPRESSION status confirms it from the other side.
  EXPECT_TRUE(client.ServerCapabilities() & kClientCompress);
  EXPECT_TRUE(client.ClientFlag() & kClientCompress);
  EXPECT_TRUE(client.Compressed());
  EXPECT_EQ("ON", Scalar(client,
                         "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
                         "WHERE VARIABLE_NAME = 'COMPRESSION'"));

  // 131072 numbers of 8 digits: every 8-byte piece differs, so a piece lost,
  // doubled or moved shows.
  ASSERT_TRUE(Exec(client, "SET SESSION group_concat_max_len = 4194304"));
  // Builds the text GROUP_CONCAT should return. For i = 42 the piece is "00000042", the same as
  // LPAD(42, 8, '0'), and 131072 pieces of 8 bytes make exactly 1048576 bytes.
  std::string expected;
  for (int i = 0; i < 131072; ++i) {
    char piece[16];
    std::snprintf(piece, sizeof piece, "%08d", i);
    expected += piece;
  }
  ASSERT_EQ(1048576u, expected.size());
  // The second column adds a megabyte of one repeated byte. group_concat_max_len was raised to
  // 4194304 above, so the 1048576-byte concatenation is not cut short.
  const std::string sql =
      "SELECT GROUP_CONCAT(LPAD(seq, 8, '0') ORDER BY seq SEPARATOR ''), REPEAT('x', 1048576) FROM seq_0_to_131071";
  // Both reading modes must deliver the same bytes.
  for (bool store : {true, false}) {
    SCOPED_TRACE(store ? "stored" : "row by row");
    std::unique_ptr<TMysqlResult> result = Run(sql, store);
    ASSERT_NE(nullptr, result);
    ASSERT_FALSE(result->Eof());
    // A stored result fills lengths only after FetchLengths(true); row by row they come with the
    // row. The test expects the call to leave correct lengths in both modes.
    result->FetchLengths(true);
    ASSERT_EQ(1048576u, result->FieldLength(0));
    ASSERT_EQ(1048576u, result->FieldLength(1));
    // string_view with an explicit length compares the whole megabyte rather than stopping at a
    // zero byte.
    EXPECT_TRUE(std::string_view(result->FieldValue(0), 1048576) == expected);
    EXPECT_TRUE(std::string_view(result->FieldValue(1), 1048576) == std::string(1048576, 'x'));
    // MaxLength, the widest value in a column, is computed only for stored results; row by row it
    // stays 0.
    EXPECT_EQ(store ? 1048576u : 0u, result->FieldDescriptor(0)->MaxLength);
    result->Next();
    // After the single row, Next reaches the end, and a row-by-row read hands the session back as
    // Ready.
    EXPECT_TRUE(result->Eof());
    EXPECT_EQ(1u, result->RowCount());
    EXPECT_EQ(TClientStatus::Ready, client.Status());
  }
  EXPECT_EQ("1", Scalar(client, "SELECT 1"));
}

// ---- OK packets and errors --------------------------------------------

TEST_F(ClientServer, OkPacketsSetAffectedRowsInsertIdInfoAndStatus) {
  // InnoDB gives the transaction behaviour the steps expect, and a new table makes the first
  // auto-increment id 1.
  ASSERT_TRUE(Exec(client, "CREATE TABLE t_ok (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB"));
  // Each step runs one statement and checks the OK packet values the session keeps from it. In set
  // and clear, a mask of 0 checks nothing.
  struct Step {
    std::string sql;
    std::uint64_t affected, insertId;
    std::string info;
    std::uint32_t set, clear;  // status bits that must be on / off
  } steps[] = {
      {"INSERT INTO t_ok (v) VALUES ('a'), ('b'), ('c')", 3, 1, "Records: 3  Duplicates: 0  Warnings: 0",
       kServerStatusAutocommit, kServerStatusInTrans},
      {"INSERT INTO t_ok (v) VALUES ('d')", 1, 4, "", kServerStatusAutocommit, kServerStatusInTrans},
      {"UPDATE t_ok SET v = 'x' WHERE id >= 3", 2, 0, "Rows matched: 2  Changed: 2  Warnings: 0",
       kServerStatusAutocommit, 0},
      {"DELETE FROM t_ok WHERE id = 1", 1, 0, "", kServerStatusAutocommit, 0},
      {"SET autocommit = 0", 0, 0, "", 0, kServerStatusAutocommit},
      {"INSERT INTO t_ok (v) VALUES ('e')", 1, 5, "", kServerStatusInTrans, kServerStatusAutocommit},
      {"COMMIT", 0, 0, "", 0, kServerStatusInTrans | kServerStatusAutocommit},
      {"BEGIN", 0, 0, "", kServerStatusInTrans, kServerStatusAutocommit},
      {"ROLLBACK", 0, 0, "", 0, kServerStatusInTrans},
      {"SET autocommit = 1", 0, 0, "", kServerStatusAutocommit, kServerStatusInTrans},
  };
  // The steps build on each other. The UPDATE matches ids 3 and 4 from the first two inserts. With
  // autocommit off, the insert of 'e' gets id 5 and opens a transaction that COMMIT ends. For the
  // three-row insert, InsertId is the first new id, 1.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.sql);
    ASSERT_TRUE(Exec(client, s.sql));
    // Statements without a count, such as SET or COMMIT, must report 0 rather than keep the count
    // of the step before.
    EXPECT_EQ(s.affected, client.AffectedRows());
    EXPECT_EQ(s.insertId, client.InsertId());
    EXPECT_EQ(s.info, client.Info());
    EXPECT_EQ(s.set, client.ServerStatus() & s.set) << "status " << client.ServerStatus();
    EXPECT_EQ(0u, client.ServerStatus() & s.clear) << "status " << client.ServerStatus();
  }
}

TEST_F(ClientServer, SqlErrorsAreReportedAndTheSessionKeepsWorking) {
  // Each case is a failing statement with its error number and the start of its message; only that
  // start is compared.
  struct Case {
    std::string sql;
    int number;
    std::string messageStart;
  } cases[] = {
      {"SELEC 1", 1064, "You have an error in your SQL syntax"},
      {"SELECT * FROM t_no_such_table", 1146, "Table '" + kDb + ".t_no_such_table' doesn't exist"},
  };
  for (bool store : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.sql + (store ? " (stored)" : " (row by row)"));
      bool ok = true;
      // ok starts true so the test sees Query actually clear it.
      EXPECT_EQ(nullptr, client.Query(c.sql, store, ok));
      EXPECT_FALSE(ok);
      EXPECT_EQ(c.number, client.ErrorNumber());
      // rfind at position 0 returns 0 only when the message begins with messageStart.
      EXPECT_EQ(0u, client.ErrorMessage().rfind(c.messageStart, 0)) << client.ErrorMessage();
      EXPECT_EQ(TClientStatus::Ready, client.Status());
      EXPECT_TRUE(client.Connected());
      // A good statement after the error shows the session is in step again and that success
      // resets the error number to 0.
      EXPECT_EQ("7", Scalar(client, "SELECT 7"));
      EXPECT_EQ(0, client.ErrorNumber());
    }
  }
}

// ---- results ----------------------------------------------------------

TEST_F(ClientServer, ResultsOfZeroOneAndManyRowsKeepNullApartFromEmpty) {
  // 0, 1 and kManyRows rows cover an empty result, a single row and a long run, each read both
  // stored and row by row.
  for (int rows : {0, 1, kManyRows}) {
    for (bool store : {true, false}) {
      SCOPED_TRACE(std::to_string(rows) + (store ? " rows stored" : " rows row by row"));
      std::unique_ptr<TMysqlResult> result =
          Run("SELECT id, s FROM t_rows WHERE id <= " + std::to_string(rows) + " ORDER BY id", store);
      ASSERT_NE(nullptr, result);
      // Stored() reports the mode the result was asked for in.
      EXPECT_EQ(store, result->Stored());
      ASSERT_EQ(2, result->FieldCount());
      if (store) {
        EXPECT_EQ(static_cast<std::uint64_t>(rows), result->RowCount());
        // For a stored SELECT, the session's AffectedRows is the row count.
        EXPECT_EQ(static_cast<std::uint64_t>(rows), client.AffectedRows());
      }
      // Row by row, the session stays busy while rows are pending. With no rows nothing is
      // pending, so it is Ready at once.
      EXPECT_EQ(store || rows == 0 ? TClientStatus::Ready : TClientStatus::RowByRow, client.Status());

      // Expected MaxLength per column is its widest text, with NULL counting as 0. For 10000 rows,
      // "10000" and "v9998" both give 5. For 1 row the values are 1 and 0, since row 1 holds the
      // empty string.
      std::uint32_t maxId = 0, maxText = 0;
      for (int id = 1; id <= rows; ++id) {
        maxId = std::max<std::uint32_t>(maxId, std::to_string(id).size());
        maxText = std::max<std::uint32_t>(maxText, RowText(id).value_or("").size());
      }
      EXPECT_EQ(store ? maxId : 0, result->FieldDescriptor(0)->MaxLength);
      EXPECT_EQ(store ? maxText : 0, result->FieldDescriptor(1)->MaxLength);

      // Mismatches are counted instead of asserted, so a bad run of 10000 rows yields one message
      // naming the first bad row.
      int seen = 0, mismatches = 0;
      std::string firstMismatch;
      while (!result->Eof()) {
        ++seen;
        const std::string id = std::to_string(seen);
        const std::optional<std::string> text = RowText(seen);
        if (store) result->FetchLengths(true);  // row by row the lengths come with the row
        const char* idValue = result->FieldValue(0);
        const char* textValue = result->FieldValue(1);
        // A row is good only if the id text and length match and s is a null pointer exactly where
        // RowText gives NULL. The length of s must match too, 0 for NULL. CurrentIndex must be the
        // zero-based row number.
        const bool good = idValue && id == idValue && result->FieldLength(0) == id.size() &&
                          (text ? textValue && *text == textValue : textValue == nullptr) &&
                          result->FieldLength(1) == text.value_or("").size() &&
                          result->CurrentIndex() == seen - 1;
        // Because of the post-increment, only the first mismatch records its row.
        if (!good && mismatches++ == 0) firstMismatch = "row " + id;
        result->Next();
      }
      EXPECT_EQ(0, mismatches) << "first at " << firstMismatch;
      EXPECT_EQ(rows, seen);
      EXPECT_EQ(static_cast<std::uint64_t>(rows), result->RowCount());
      EXPECT_EQ(static_cast<std::uint64_t>(rows), client.AffectedRows());
      EXPECT_EQ(TClientStatus::Ready, client.Status());
      // Once the last row is read, a row-by-row result lets go of the session. It then has no
      // client and reports fetch status 1, and the session has no current result.
      if (!store) {
        EXPECT_EQ(nullptr, result->Client());
        EXPECT_EQ(1, result->FetchStatus());
        EXPECT_EQ(nullptr, client.CurrentResult());
      }
      // An empty result has no current row: the index is -1 and there is no value.
      if (rows == 0) {
        EXPECT_EQ(-1, result->CurrentIndex());
        EXPECT_EQ(nullptr, result->FieldValue(0));
      }
      // The session must accept a new statement after every result.
      EXPECT_EQ("1", Scalar(client, "SELECT 1"));
    }
  }
}

// One move on a result and the state expected right after it. seekTo is used only by kSeek; index,
// eof, bof and value are compared after every kind of step.
struct MoveStep {
  enum Kind { kStart, kFirst, kNext, kPrior, kLast, kSeek } kind;
  std::int64_t seekTo;
  std::int64_t index;
  bool eof, bof;
  const char* value;  // id of the current row, null for none
};

// The array is indexed by the enum value, so the names must stay in the enum's order.
const char* MoveName(MoveStep::Kind kind) {
  static const char* const names[] = {"start", "First", "Next", "Prior", "Last", "Seek"};
  return names[kind];
}

// Applies each step, then checks CurrentIndex, Eof, Bof and the first column. First and Prior
// return a flag that must equal Eof after the move; Next, Last and Seek are judged only by the
// state they leave.
void RunMoves(TMysqlResult& result, const std::vector<MoveStep>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const MoveStep& s = steps[i];
    // The trace reads like "step 7: Seek(5)", naming the step that failed.
    SCOPED_TRACE("step " + std::to_string(i) + ": " + MoveName(s.kind) +
                 (s.kind == MoveStep::kSeek ? "(" + std::to_string(s.seekTo) + ")" : ""));
    switch (s.kind) {
      // kStart only checks the state the result has before any move.
      case MoveStep::kStart: break;
      case MoveStep::kFirst: EXPECT_EQ(s.eof, result.First()); break;
      case MoveStep::kNext: result.Next(); break;
      case MoveStep::kPrior: EXPECT_EQ(s.eof, result.Prior()); break;
      case MoveStep::kLast: result.Last(); break;
      case MoveStep::kSeek: result.Seek(s.seekTo); break;
    }
    EXPECT_EQ(s.index, result.CurrentIndex());
    EXPECT_EQ(s.eof, result.Eof());
    EXPECT_EQ(s.bof, result.Bof());
    if (s.value == nullptr) {
      EXPECT_EQ(nullptr, result.FieldValue(0));
    } else {
      EXPECT_STREQ(s.value, result.FieldValue(0));
    }
  }
}

TEST_F(ClientServer, StoredResultMoves) {
  using S = MoveStep;
  // With 10 rows, Bof and Eof are set by a move that hits an end, or by First and Last, not by the
  // position alone. Seek(9) reaches the last row with Eof still false, and only the following Next
  // sets it. Seeks outside 0..9 change nothing. With 0 rows every move leaves index -1 with Eof
  // and Bof both true.
  struct Case {
    int rows;
    std::vector<MoveStep> steps;
  } cases[] = {
      {10,
       {
           {S::kStart, 0, 0, false, true, "1"},
           {S::kNext, 0, 1, false, false, "2"},
           {S::kPrior, 0, 0, false, false, "1"},
           {S::kPrior, 0, 0, false, true, "1"},  // no predecessor
           {S::kLast, 0, 9, true, false, "10"},
           {S::kNext, 0, 9, true, false, "10"},  // no successor
           {S::kPrior, 0, 8, false, false, "9"},
           {S::kSeek, 5, 5, false, false, "6"},
           {S::kSeek, 10, 5, false, false, "6"},  // out of range: nothing changes
           {S::kSeek, -1, 5, false, false, "6"},
           {S::kSeek, 9, 9, false, false, "10"},
           {S::kNext, 0, 9, true, false, "10"},
           {S::kFirst, 0, 0, false, true, "1"},
           {S::kSeek, 0, 0, false, false, "1"},
           {S::kLast, 0, 9, true, false, "10"},
       }},
      {0,
       {
           {S::kStart, 0, -1, true, true, nullptr},
           {S::kNext, 0, -1, true, true, nullptr},
           {S::kPrior, 0, -1, true, true, nullptr},
           {S::kLast, 0, -1, true, true, nullptr},
           {S::kSeek, 0, -1, true, true, nullptr},
           {S::kFirst, 0, -1, true, true, nullptr},
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows");
    std::unique_ptr<TMysqlResult> result =
        Run("SELECT id FROM t_rows WHERE id <= " + std::to_string(c.rows) + " ORDER BY id", true);
    ASSERT_NE(nullptr, result);
    RunMoves(*result, c.steps);
  }
}

TEST_F(ClientServer, StoredLengthsAreValidOnlyAfterFetchLengths) {
  // Ids 1 to 10: id 1 holds "", id 2 holds "v2" and id 3 holds NULL.
  std::unique_ptr<TMysqlResult> result = Run("SELECT id, s FROM t_rows WHERE id <= 10 ORDER BY id", true);
  ASSERT_NE(nullptr, result);
  EXPECT_EQ(0u, result->FieldLength(0));  // not fetched yet
  result->FetchLengths(true);
  EXPECT_EQ(1u, result->FieldLength(0));
  EXPECT_EQ(0u, result->FieldLength(1));  // "" in row 1
  // Rows are zero-based. Seek(1) reaches id 2 with "v2", Seek(9) reaches id 10 with "", Seek(7)
  // reaches id 8 with "v8", and Seek(2) reaches id 3 with NULL, whose length is 0 like the empty
  // string.
  struct Case {
    std::int64_t row;
    std::uint32_t idLength, textLength;
  } cases[] = {{1, 1, 2}, {9, 2, 0}, {7, 1, 2}, {2, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("Seek(" + std::to_string(c.row) + ")");
    // Seek clears the lengths of the previous row. FetchLengths(false) does not fill them; only
    // FetchLengths(true) does.
    result->Seek(c.row);
    EXPECT_EQ(0u, result->FieldLength(0));
    EXPECT_EQ(0u, result->FieldLength(1));
    result->FetchLengths(false);
    EXPECT_EQ(0u, result->FieldLength(0));
    result->FetchLengths(true);
    EXPECT_EQ(c.idLength, result->FieldLength(0));
    EXPECT_EQ(c.textLength, result->FieldLength(1));
    // Column numbers out of range, above or below, give length 0.
    EXPECT_EQ(0u, result->FieldLength(2));
    EXPECT_EQ(0u, result->FieldLength(-1));
  }
  // Values and descriptors of out-of-range columns are null.
  EXPECT_EQ(nullptr, result->FieldValue(2));
  EXPECT_EQ(nullptr, result->FieldValue(-1));
  EXPECT_EQ(nullptr, result->FieldDescriptor(2));
  EXPECT_EQ(nullptr, result->FieldDescriptor(-1));
}

TEST_F(ClientServer, RowByRowMovesOnlyForwardAndLastCountsTheRest) {
  using S = MoveStep;
  // Row by row, only Next moves. First, Prior and Seek keep the current row and only set Bof, as
  // the steps show.
  std::unique_ptr<TMysqlResult> result = Run("SELECT id FROM t_rows WHERE id <= 10 ORDER BY id", false);
  ASSERT_NE(nullptr, result);
  RunMoves(*result, {
                        {S::kStart, 0, 0, false, true, "1"},
                        {S::kNext, 0, 1, false, false, "2"},
                        {S::kFirst, 0, 1, false, true, "2"},  // does not move
                        {S::kNext, 0, 2, false, false, "3"},
                        {S::kPrior, 0, 2, false, true, "3"},  // does not move
                        {S::kSeek, 0, 2, false, true, "3"},   // does nothing
                        {S::kSeek, 7, 2, false, true, "3"},
                    });
  // RowCount counts the rows read so far, here 3. The session stays busy until the rest is read.
  EXPECT_EQ(3u, result->RowCount());
  EXPECT_EQ(TClientStatus::RowByRow, client.Status());
  EXPECT_EQ(1u, result->FieldLength(0));  // lengths come with the row
  // Last reads the remaining seven rows and counts them, after which the session is released.
  RunMoves(*result, {{S::kLast, 0, 9, true, false, "10"}});  // the last row read stays current
  EXPECT_EQ(10u, result->RowCount());
  EXPECT_EQ(1, result->FetchStatus());
  EXPECT_EQ(nullptr, result->Client());
  EXPECT_EQ(TClientStatus::Ready, client.Status());
  // With all rows read, AffectedRows holds the total, as for a stored result.
  EXPECT_EQ(10u, client.AffectedRows());
  result->Next();  // past the end, without a session
  // Eof stays set and the count is unchanged once the result has no session.
  EXPECT_TRUE(result->Eof());
  EXPECT_EQ(10u, result->RowCount());
  EXPECT_EQ("2", Scalar(client, "SELECT 2"));
}

TEST_F(ClientServer, ServerErrorInsideAStoredResultFailsTheQueryAndTheSessionGoesOn) {
  // The subquery answers two rows from the fourth outer row on: the server
  // sends three rows, then error 1242.
  const std::string sql =
      "SELECT t.seq, (SELECT s.seq FROM seq_1_to_2 s WHERE t.seq > 3) FROM seq_1_to_10 t ORDER BY t.seq";
  // In stored mode the error arrives while rows are being collected, so Query fails and returns no
  // result. Row by row, the three rows before the error read normally, and reaching the error
  // shows as fetch status -1. Either way the session holds error 1242 and stays connected and
  // Ready.
  for (bool store : {true, false}) {
    SCOPED_TRACE(store ? "stored" : "row by row");
    bool ok = true;
    std::unique_ptr<TMysqlResult> result = client.Query(sql, store, ok);
    if (store) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(nullptr, result);
    } else {
      ASSERT_TRUE(ok && result) << Describe(client);
      while (!result->Eof()) result->Next();
      EXPECT_EQ(-1, result->FetchStatus());
      EXPECT_EQ(3u, result->RowCount());
    }
    EXPECT_EQ(1242, client.ErrorNumber()) << Describe(client);
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(TClientStatus::Ready, client.Status());
    EXPECT_EQ("2", Scalar(client, "SELECT 2"));
  }
}

TEST_F(ClientServer, ResultsOfMoreThan4096ColumnsArrive) {
  // The list runs from 0 to 4999, giving 5000 columns. A literal's column name is its own text, so
  // column 4999 is named "4999".
  std::string sql = "SELECT 0";
  for (int i = 1; i < 5000; ++i) sql += "," + std::to_string(i);
  std::unique_ptr<TMysqlResult> result = Run(sql, true);
  ASSERT_NE(nullptr, result);
  ASSERT_EQ(5000, result->FieldCount());
  EXPECT_STREQ("4999", result->FieldValue(4999));
  EXPECT_EQ(std::optional<std::string>("4999"), result->FieldDescriptor(4999)->Name);
}

TEST_F(ClientServer, StatementsRunLongerThanTheConnectTimeout) {
  TMysqlClient patient;
  // SLEEP(2) returns 0 after two seconds. The session must wait for it and not apply the connect
  // timeout to a running statement.
  patient.SetConnectTimeout(1);
  ASSERT_TRUE(Open(patient)) << Describe(patient);
  EXPECT_EQ("0", Scalar(patient, "SELECT SLEEP(2)"));
  EXPECT_EQ("2", Scalar(patient, "SELECT 2"));
}

TEST_F(ClientServer, FieldDescriptorsOfACreatedTable) {
  // utf8mb4 makes character columns report four bytes per character in Length. The table stays
  // empty, so even stored results report MaxLength 0.
  ASSERT_TRUE(Exec(client,
                   "CREATE TABLE t_fields (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                   "z INT(6) UNSIGNED ZEROFILL NULL, name VARCHAR(30) NOT NULL, body TEXT, data BLOB, "
                   "code CHAR(4) NOT NULL UNIQUE, d DECIMAL(8,3), e ENUM('a','b'), st SET('x','y')) "
                   "CHARACTER SET utf8mb4"));
  // Local shorthand bits for the expected flags, each checked against its own Is... helper. They
  // are not the protocol's flag values.
  enum : unsigned { kNN = 1, kPK = 2, kUQ = 4, kBL = 8, kUN = 16, kZF = 32, kBI = 64, kEN = 128, kAI = 256, kST = 512 };
  // Expected descriptor for each column in SELECT order. ENUM('a','b') is 1 character wide, and
  // SET('x','y') is 3 wide for "x,y". The computed column two has no table and is NOT NULL and
  // binary.
  struct Case {
    const char* name;
    const char* table;
    std::uint8_t type;
    std::uint32_t length, decimals;
    unsigned flags;
  } cases[] = {
      {"id", "t_fields", kTypeLong, 10, 0, kNN | kPK | kUN | kAI},
      {"z", "t_fields", kTypeLong, 6, 0, kUN | kZF},
      // Text lengths are the column's own bytes, 4 per utf8mb4 character.
      {"name", "t_fields", kTypeVarString, 30 * 4, 0, kNN},
      {"body", "t_fields", kTypeBlob, 65535, 0, kBL},
      {"data", "t_fields", kTypeBlob, 65535, 0, kBL | kBI},
      {"code", "t_fields", kTypeString, 4 * 4, 0, kNN | kUQ},
      {"d", "t_fields", 246, 10, 3, 0},  // DECIMAL arrives as the newer decimal type
      {"e", "t_fields", kTypeString, 1 * 4, 0, kEN},
      {"st", "t_fields", kTypeString, 3 * 4, 0, kST},
      {"two", "", kTypeLong, 3, 0, kNN | kBI},
  };
  // Descriptors must be the same whether the result is stored or row by row.
  for (bool store : {true, false}) {
    std::unique_ptr<TMysqlResult> result = Run("SELECT *, 1 + 1 AS two FROM t_fields", store);
    ASSERT_NE(nullptr, result);
    ASSERT_EQ(static_cast<int>(std::size(cases)), result->FieldCount());
    for (int i = 0; i < result->FieldCount(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(std::string(c.name) + (store ? " (stored)" : " (row by row)"));
      const TMysqlField* f = result->FieldDescriptor(i);
      ASSERT_NE(nullptr, f);
      EXPECT_EQ(c.name, f->Name.value_or("<null>"));
      // The computed column must have an empty table name; an absent one turns into "<null>" and
      // fails.
      EXPECT_EQ(c.table, f->Table.value_or("<null>"));
      EXPECT_EQ(c.type, f->FieldType);
      EXPECT_EQ(c.length, f->Length);
      EXPECT_EQ(c.decimals, f->Decimals);
      // Each expected bit must match its helper exactly, so an extra flag fails as much as a
      // missing one.
      EXPECT_EQ(c.flags & kNN ? true : false, IsNotNull(f));
      EXPECT_EQ(c.flags & kPK ? true : false, IsPrimaryKey(f));
      EXPECT_EQ(c.flags & kUQ ? true : false, IsUniqueKey(f));
      EXPECT_EQ(c.flags & kBL ? true : false, IsBlob(f));
      EXPECT_EQ(c.flags & kUN ? true : false, IsUnsigned(f));
      EXPECT_EQ(c.flags & kZF ? true : false, IsZeroFill(f));
      EXPECT_EQ(c.flags & kBI ? true : false, IsBinary(f));
      EXPECT_EQ(c.flags & kEN ? true : false, IsEnum(f));
      EXPECT_EQ(c.flags & kAI ? true : false, IsAutoIncrement(f));
      EXPECT_EQ(c.flags & kST ? true : false, IsSet(f));
      EXPECT_EQ(0u, f->MaxLength);
    }
  }
}

TEST_F(ClientServer, LocateComparesByColumnType) {
  // The values are chosen so that length and prefix differences matter: 9, 10 and 100 in n, "ab",
  // "abc" and "abd" in s, and a row of NULLs.
  ASSERT_TRUE(Exec(client,
                   "CREATE TABLE t_locate (pos INT PRIMARY KEY, n INT, z INT(4) UNSIGNED ZEROFILL, "
                   "s VARCHAR(10), t TEXT, d DECIMAL(6,2))"));
  ASSERT_TRUE(Exec(client,
                   "INSERT INTO t_locate VALUES (0, 9, 9, 'ab', 'abc', 1.50), (1, 10, 10, 'abc', 'abc', 2.25), "
                   "(2, 10, 11, 'abd', 'abd', 10.00), (3, 100, 12, 'XYZ', 'xyz', 0), (4, 7, 13, NULL, NULL, NULL)"));
  // Result columns are 0 n, 1 z, 2 s, 3 t and 4 d; rows follow pos 0 to 4.
  std::unique_ptr<TMysqlResult> result = Run("SELECT n, z, s, t, d FROM t_locate ORDER BY pos", true);
  ASSERT_NE(nullptr, result);
  ASSERT_EQ(5u, result->RowCount());
  // Each case pairs column numbers with keys. Locate returns the zero-based index of the first row
  // where every column matches its key, or -1 when none does. An empty list of columns matches the
  // first row.
  struct Case {
    std::vector<int> columns;
    std::vector<std::string> keys;
    bool caseInsensitive;
    std::int64_t row;
  } cases[] = {
      {{0}, {"10"}, false, 1},  // 10 is not 9: numbers of different length differ
      {{0}, {"9"}, false, 0},
      {{0}, {"100"}, false, 3},
      {{0}, {"11"}, false, -1},
      {{1}, {"0010"}, false, 1},  // zero fill compares the text as sent
      {{1}, {"10"}, false, -1},
      {{2}, {"abc"}, false, 1},  // not the shorter "ab", not "abd"
      {{2}, {"ab"}, false, 0},
      {{2}, {"abd"}, false, 2},
      {{2}, {"xyz"}, false, -1},
      {{2}, {"xyz"}, true, 3},
      {{2}, {"AbD"}, true, 2},
      {{2}, {""}, false, 4},  // NULL compares as empty text
      {{3}, {"abc"}, false, -1},  // TEXT never matches
      {{3}, {"abc"}, true, -1},
      {{4}, {"2.25"}, false, 1},  // DECIMAL compares as text, whichever type code the server sends
      {{4}, {"10.00"}, false, 2},
      {{4}, {"2.2"}, false, -1},
      {{0, 2}, {"10", "abd"}, false, 2},
      {{2, 0}, {"abd", "9"}, false, -1},
      {{}, {}, false, 0},
  };
  // The trace lists each column=key pair, for instance "0='10' 2='abd' ".
  for (const Case& c : cases) {
    std::string name;
    for (std::size_t j = 0; j < c.keys.size(); ++j) name += std::to_string(c.columns[j]) + "='" + c.keys[j] + "' ";
    SCOPED_TRACE(name + (c.caseInsensitive ? "case-insensitive" : "case-sensitive"));
    EXPECT_EQ(c.row, result->Locate(c.columns, c.keys, c.caseInsensitive));
  }
  // The ordering behind the search, with the server's descriptors.
  EXPECT_EQ(1, CompareByFieldType("10", "9", result->FieldDescriptor(0)));
  EXPECT_EQ(1, CompareByFieldType("abc", "ab", result->FieldDescriptor(2)));
  EXPECT_EQ(-1, CompareByFieldType("abc", "abd", result->FieldDescriptor(2)));

  // An empty result has no row to match, even with no keys.
  std::unique_ptr<TMysqlResult> empty = Run("SELECT n FROM t_locate WHERE pos < 0", true);
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(-1, empty->Locate({}, {}, false));
  // A row-by-row result is not searched at all: even the key that its first row holds, n = 9,
  // gives -1.
  std::unique_ptr<TMysqlResult> rowByRow = Run("SELECT n FROM t_locate ORDER BY pos", false);
  ASSERT_NE(nullptr, rowByRow);
  EXPECT_EQ(-1, rowByRow->Locate({}, {}, false));
  EXPECT_EQ(-1, rowByRow->Locate({0}, {"9"}, false));
}

// ---- the session's state ------------------------------------------------

TEST_F(ClientServer, QueryWhileARowByRowResultIsOpenFailsWith2014) {
  // With or without automatic reconnect, a second statement or a ping while rows are pending must
  // fail as out of sync and must leave the pending result alone.
  for (bool autoReconnect : {true, false}) {
    SCOPED_TRACE(autoReconnect ? "with ping" : "without ping");
    client.SetAutoReconnect(autoReconnect);
    std::unique_ptr<TMysqlResult> open = Run("SELECT id FROM t_rows WHERE id <= 3 ORDER BY id", false);
    ASSERT_NE(nullptr, open);
    for (bool store : {true, false}) {
      bool ok = true;
      EXPECT_EQ(nullptr, client.Query("SELECT 1", store, ok));
      EXPECT_FALSE(ok);
      EXPECT_EQ(kCrCommandsOutOfSync, client.ErrorNumber());
      EXPECT_EQ("Commands out of sync;  You can't run this command now", client.ErrorMessage());
    }
    // Ping fails the same way rather than reconnecting over the busy session.
    EXPECT_FALSE(client.Ping());
    EXPECT_EQ(kCrCommandsOutOfSync, client.ErrorNumber());
    // The open result reads on undisturbed.
    for (const char* id : {"1", "2", "3"}) {
      ASSERT_FALSE(open->Eof());
      EXPECT_STREQ(id, open->FieldValue(0));
      open->Next();
    }
    EXPECT_TRUE(open->Eof());
    // Reading past the last row frees the session.
    EXPECT_EQ(TClientStatus::Ready, client.Status());
    EXPECT_EQ("1", Scalar(client, "SELECT 1"));
  }
}

TEST_F(ClientServer, DestroyingAnUnfinishedRowByRowResultLeavesTheSessionReady) {
  // With 1, only the row Query delivered is read; with 3, two Next calls follow. Either way most
  // of the 10000 rows are still pending when the result is destroyed.
  for (int rowsRead : {1, 3}) {
    SCOPED_TRACE(std::to_string(rowsRead) + " rows read");
    std::unique_ptr<TMysqlResult> result = Run("SELECT id, s FROM t_rows ORDER BY id", false);
    ASSERT_NE(nullptr, result);
    for (int i = 1; i < rowsRead; ++i) result->Next();
    EXPECT_EQ(static_cast<std::uint64_t>(rowsRead), result->RowCount());
    EXPECT_EQ(TClientStatus::RowByRow, client.Status());
    // Destroying the result must leave the session Ready with no current result, and AffectedRows
    // counts only the rows that were read.
    result.reset();
    EXPECT_EQ(TClientStatus::Ready, client.Status());
    EXPECT_EQ(nullptr, client.CurrentResult());
    EXPECT_EQ(static_cast<std::uint64_t>(rowsRead), client.AffectedRows());
    EXPECT_EQ("42", Scalar(client, "SELECT 42"));
  }
}

// Kills the session's connection from a second session and waits until the
// server has let it go.
void KillFromOutside(std::uint32_t threadId) {
  // The kill and the watch for its end run on a separate session, since the target session is the
  // one being killed.
  TMysqlClient killer;
  ASSERT_TRUE(Open(killer)) << Describe(killer);
  ASSERT_TRUE(Exec(killer, "KILL " + std::to_string(threadId)));
  const std::string gone =
      "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(threadId);
  // Polls up to 200 times, 10 ms apart, about two seconds in all, until the process list no longer
  // shows the id. The final ASSERT reports if the connection never goes.
  for (int i = 0; i < 200 && Scalar(killer, gone) != "0"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ("0", Scalar(killer, gone));
}

TEST_F(ClientServer, KilledConnectionIsReconnectedTransparently) {
  // A user variable lives only in one server session, so reading it at the end shows whether the
  // statement ran on a new one.
  ASSERT_TRUE(Exec(client, "SET @marker = 1"));
  const std::uint32_t before = client.ThreadId();
  KillFromOutside(before);
  // The first statement after the kill must succeed on its own, with the reconnect hidden from the
  // caller.
  EXPECT_EQ("5", Scalar(client, "SELECT 5"));
  EXPECT_NE(before, client.ThreadId());
  EXPECT_EQ(std::to_string(client.ThreadId()), Scalar(client, "SELECT CONNECTION_ID()"));
  // The new connection logs into the same database as before.
  EXPECT_EQ(kDb, Scalar(client, "SELECT DATABASE()"));
  EXPECT_EQ(std::nullopt, Scalar(client, "SELECT @marker"));  // a new server session
}

TEST_F(ClientServer, KilledConnectionInsideATransactionIsNotReconnected) {
  // Unlike the test above, a transaction is open here, and the session must report the lost
  // connection rather than reconnect silently.
  ASSERT_TRUE(Exec(client, "SET autocommit = 0"));
  ASSERT_TRUE(Exec(client, "BEGIN"));
  EXPECT_EQ("1", Scalar(client, "SELECT 1"));
  ASSERT_TRUE(client.ServerStatus() & kServerStatusInTrans);
  const std::uint32_t before = client.ThreadId();
  KillFromOutside(before);

  bool ok = true;
  EXPECT_EQ(nullptr, client.Query("SELECT 1", true, ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(kCrServerLost, client.ErrorNumber());
  EXPECT_EQ("Lost connection to MySQL server during query", client.ErrorMessage());
  EXPECT_FALSE(client.Connected());
  // The lost session no longer counts as inside a transaction.
  EXPECT_EQ(0u, client.ServerStatus() & kServerStatusInTrans);

  // The failure was reported; the next statement starts a new session.
  EXPECT_EQ("6", Scalar(client, "SELECT 6"));
  // A different thread id shows the reconnect made a new server session.
  EXPECT_NE(before, client.ThreadId());
}

TEST_F(ClientServer, ThreadSafeSessionServesSeveralThreadsInTurn) {
  // With thread safety on, four threads share one session, and each must get the answer to its own
  // query.
  client.SetThreadSafe(true);
  constexpr int kThreads = 4, kQueries = 100;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int q = 0; q < kQueries; ++q) {
        // Each query asks for a number unique to its thread and turn, so t = 2 and q = 7 give
        // "2007". An answer delivered to the wrong thread therefore shows as a mismatch.
        const std::string expected = std::to_string(t * 1000 + q);
        bool ok = false;
        std::unique_ptr<TMysqlResult> result = client.Query("SELECT " + expected, true, ok);
        // Failures are counted atomically rather than asserted, since these checks run on threads
        // other than the test's.
        if (!ok || !result || !result->FieldValue(0) || expected != result->FieldValue(0)) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, wrong.load());
  // After all threads finish, nothing may be left pending on the session.
  EXPECT_EQ(TClientStatus::Ready, client.Status());
  EXPECT_EQ("1", Scalar(client, "SELECT 1"));
}

// ---- LOAD DATA LOCAL --------------------------------------------------

class TempDir {
 public:
  // mkdtemp replaces the six X's in pattern with a unique suffix and creates the directory. On
  // failure the path stays empty, which the tests assert against.
  TempDir() {
    char pattern[] = "/tmp/corvanta_test_client_XXXXXX";
    path_ = mkdtemp(pattern) ? pattern : "";
  }
  ~TempDir() {
    // The error_code overload keeps removal from throwing inside a destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Switches the server-wide local_infile setting on for the lifetime of the object. The destructor
// switches it off again only if it was off before, so a server that already had it on is left as
// found.
class LocalInfileOn {
 public:
  explicit LocalInfileOn(TMysqlClient& client) : client_(client) {
    // Any answer other than "0" counts as already on and is left alone.
    wasOff_ = Scalar(client_, "SELECT @@GLOBAL.local_infile") == "0";
    if (wasOff_) {
      EXPECT_TRUE(Exec(client_, "SET GLOBAL local_infile = 1"));
    }
  }
  ~LocalInfileOn() {
    if (wasOff_) {
      EXPECT_TRUE(Exec(client_, "SET GLOBAL local_infile = 0"));
    }
  }

 private:
  TMysqlClient& client_;
  bool wasOff_ = false;
};

// Every byte but tab and line feed, the separators of the load statement.
std::string FileBytes(std::size_t size) {
  // Makes deterministic bytes from a fixed seed, so each run loads the same file. Each linear
  // congruential step keeps the low eight of the state's top nine bits. Tab and line feed are
  // skipped, so more than size steps may be needed, and the whole file becomes one field of one
  // line.
  std::string bytes;
  std::uint32_t state = 12345;
  while (bytes.size() < size) {
    state = state * 1103515245u + 12345u;
    const char c = static_cast<char>(state >> 23);
    if (c != '\t' && c != '\n') bytes += c;
  }
  return bytes;
}

TEST_F(ClientServer, LoadDataLocalSendsExactlyTheFileBytes) {
  // localInfile is declared after dir, so it is destroyed first.
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  LocalInfileOn localInfile(client);
  ASSERT_TRUE(Exec(client, "CREATE TABLE t_load (body LONGBLOB)"));
  struct Case {
    std::size_t size;
    std::string fileName;
    std::string sqlName;  // as written between the quotes of the statement
  } cases[] = {
      {0, "empty.bin", "empty.bin"},
      {61440, "block.bin", "block.bin"},
      {61440 * 2 + 1, "blocks.bin", "blocks.bin"},
      {1000, "it's a \\ name.bin", "it''s a \\\\ name.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes in " + c.fileName);
    const std::string bytes = FileBytes(c.size);
    const std::string path = dir.Path() + "/" + c.fileName;
    // The temporary stream is flushed and closed at the end of this statement, so file_size sees
    // every byte.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(c.size, std::filesystem::file_size(path));
    ASSERT_TRUE(Exec(client, "TRUNCATE TABLE t_load"));

    // The binary character set, tab and line-feed separators, and no enclosing or escaping make
    // the server store the bytes unchanged. Since FileBytes leaves out both separators, a
    // non-empty file loads as one row holding the whole file.
    ASSERT_TRUE(Exec(client, "LOAD DATA LOCAL INFILE '" + dir.Path() + "/" + c.sqlName +
                                 "' INTO TABLE t_load CHARACTER SET binary "
                                 "FIELDS TERMINATED BY '\\t' ENCLOSED BY '' ESCAPED BY '' LINES TERMINATED BY '\\n'"));
    // An empty file loads no row at all.
    const int rows = c.size == 0 ? 0 : 1;
    EXPECT_EQ(static_cast<std::uint64_t>(rows), client.AffectedRows());
    EXPECT_EQ("Records: " + std::to_string(rows) + "  Deleted: 0  Skipped: 0  Warnings: 0", client.Info());
    EXPECT_EQ(std::to_string(rows), Scalar(client, "SELECT COUNT(*) FROM t_load"));
    if (rows == 1) {
      EXPECT_EQ(std::to_string(c.size), Scalar(client, "SELECT LENGTH(body) FROM t_load"));
      // Comparing SHA-1 digests checks every byte without fetching the blob back.
      EXPECT_EQ(Hex(Sha1(bytes)), Scalar(client, "SELECT SHA1(body) FROM t_load"));
    }
  }
}

TEST_F(ClientServer, LoadDataLocalOfAMissingFileFailsWith29AndTheSessionStaysUsable) {
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  LocalInfileOn localInfile(client);
  ASSERT_TRUE(Exec(client, "CREATE TABLE t_missing (body LONGBLOB)"));
  const std::string path = dir.Path() + "/missing.txt";
  bool ok = true;
  // The file named in the statement does not exist. Query must fail with the file error and still
  // leave the session connected and Ready.
  EXPECT_EQ(nullptr, client.Query("LOAD DATA LOCAL INFILE '" + path + "' INTO TABLE t_missing", true, ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(kErrFileNotFound, client.ErrorNumber());
  EXPECT_EQ("File '" + path + "' not found (Errcode: 2)", client.ErrorMessage());
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(TClientStatus::Ready, client.Status());
  // No row was loaded, and a successful statement resets the error number.
  EXPECT_EQ("0", Scalar(client, "SELECT COUNT(*) FROM t_missing"));
  EXPECT_EQ(0, client.ErrorNumber());
}

// ---- server version ------------------------------------------------------

TEST_F(ClientServer, ServerVersionNumberOfTheRealServer) {
  // Every run of one digit that a non-digit follows gets a leading 0, then
  // the non-digits go.
  const std::string padded = std::regex_replace(client.ServerVersion(), std::regex("(^|\\D)(\\d)(?=\\D)"), "$010$2");
  std::string digits = std::regex_replace(padded, std::regex("\\D"), "");
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  // 19 digits always fit in a std::uint64_t, so the text can be compared with the number.
  ASSERT_LE(digits.size(), 19u) << client.ServerVersion();

  const std::uint64_t number = client.ServerVersionNumber();
  EXPECT_EQ(digits, std::to_string(number)) << client.ServerVersion();
  // The number must exceed 32307, the bound this check sets.
  EXPECT_GT(number, 32307u);
  // For this server line, the number must begin with the padded digits of "5.5.5-10.11.", which
  // come to "505051011".
  if (client.ServerVersion().rfind("5.5.5-10.11.", 0) == 0) {
    EXPECT_EQ(0u, std::to_string(number).rfind("505051011", 0)) << number;
  }
}

}  // namespace
}  // namespace corvanta
