// The cursor against real tables: opening queries and tables, every move and
// position state, bookmarks, filters, counts, key search, refresh, BLOB
// values, and posted inserts, edits and deletes checked both in the server's
// general log and in the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/field_values.h"
#include "access/native_connect.h"
#include "access/native_dataset.h"
#include "access/native_exception.h"
#include "framework/string_list.h"
#include "protocol/client.h"
#include "protocol/result.h"
#include "tests/support/general_log.h"
#include "tests/support/query_rows.h"
#include "tests/support/server_port.h"
#include "types/server_version.h"

namespace corvanta {
namespace {

// The database is dropped and created again around each test, so no table survives from one test
// to the next.
const std::string kDb = "corvanta_test_cursor";

// The engine code a call raised (1001 for a server error), 0 for none.
std::uint16_t CodeOf(const std::function<void()>& call) {
  // A server error carries no engine code and is mapped to 1001, which keeps it apart from a call
  // that succeeded (0). Other exception types pass through and fail the test.
  try {
    call();
    return 0;
  } catch (const EmySQLException& e) {
    return e.HasEngineCode() ? e.EngineCode() : 1001;
  }
}

// admin_ is a separate session that creates tables and checks their contents; connection_ is the
// connection under test. cursors_ keeps every opened data set alive until TearDown, so the
// references returned by Query and Table stay valid.
class CursorServer : public testing::Test {
 protected:
  void SetUp() override {
    // Connects as root, with an empty password, on the test server's port.
    ASSERT_TRUE(admin_.Connect("127.0.0.1", "root", "", "", test::ServerPort(), "", 0, false))
        << admin_.ErrorMessage();
    Run("DROP DATABASE IF EXISTS " + kDb);
    Run("CREATE DATABASE " + kDb + " DEFAULT CHARSET latin1");
    Run("USE " + kDb);
    // The connection under test is set up through named parameters, the same keys that LoadParams
    // reads, and is pointed at the fresh database.
    connection_ = std::make_unique<TNativeConnect>(TConnectOptions{});
    TStringList params;
    params.SetValues("UID", "root");
    params.SetValues("Host", "127.0.0.1");
    params.SetValues("Port", std::to_string(test::ServerPort()));
    params.SetValues("DatabaseName", kDb);
    connection_->LoadParams(params);
    connection_->Connect();
  }

  void TearDown() override {
    // Cursors are released before the connection they point at, and both before the database is
    // dropped.
    cursors_.clear();
    connection_.reset();
    Run("DROP DATABASE IF EXISTS " + kDb);
  }

  // A failed statement stops with the server's message. An ASSERT inside a void helper only
  // returns from the helper, so the test itself goes on.
  void Run(const std::string& sql) {
    bool ok = false;
    admin_.Query(sql, true, ok);
    ASSERT_TRUE(ok) << sql << ": " << admin_.ErrorMessage();
  }

  std::vector<std::string> Rows(const std::string& sql) { return test::QueryRows(admin_, sql); }

  // A limit of -1, offset 0 and an empty index and table name put the cursor in query mode,
  // running the statement set here. Each unique_ptr keeps its object in place while cursors_
  // grows.
  TNativeDataSet& Query(const std::string& sql) {
    cursors_.push_back(std::make_unique<TNativeDataSet>(connection_.get(), -1, 0, "", "", nullptr));
    cursors_.back()->SetStatement(sql);
    cursors_.back()->Open();
    return *cursors_.back();
  }

  // Table mode: the cursor gets the table name, an optional row limit and offset, and an index
  // name.
  TNativeDataSet& Table(const std::string& name, std::int64_t limit = -1, std::int64_t offset = 0,
                        const std::string& index = "") {
    cursors_.push_back(std::make_unique<TNativeDataSet>(connection_.get(), limit, offset, index, name, nullptr));
    cursors_.back()->Open();
    return *cursors_.back();
  }

  // A zeroed buffer of the cursor's record size, which moves and reads fill in.
  static std::vector<std::uint8_t> Record(TNativeDataSet& cursor) {
    return std::vector<std::uint8_t>(cursor.GetRecordBufferSize(), 0);
  }

  // A field's value in the framework format, as text ("null" when null).
  static std::string Value(TNativeDataSet& cursor, int n, std::vector<std::uint8_t>& record) {
    // The value buffer is sized by FrameworkValueSize for this field, and a false return from
    // GetField means null. Numbers are copied out with memcpy, so the buffer's alignment does not
    // matter. Booleans are read as 16 bits, like lftInt16, and unlisted types give "?".
    TmySQLField& field = cursor.Fields().FieldByNumber(n);
    std::vector<std::uint8_t> value(FrameworkValueSize(field), 0);
    if (!cursor.GetField(n, record.data(), value.data())) return "null";
    switch (field.FieldType()) {
      case lftString: return reinterpret_cast<const char*>(value.data());
      case lftInt32: {
        std::int32_t v;
        std::memcpy(&v, value.data(), 4);
        return std::to_string(v);
      }
      case lftInt16:
      case lftBoolean: {
        std::int16_t v;
        std::memcpy(&v, value.data(), 2);
        return std::to_string(v);
      }
      case lftFloat: {
        double v;
        std::memcpy(&v, value.data(), 8);
        return std::to_string(v);
      }
      default: return "?";
    }
  }

  static void PutText(TNativeDataSet& cursor, int n, std::vector<std::uint8_t>& record, const std::string& text) {
    // Text goes in as a NUL-terminated string and integers as the address of a 32-bit value, the
    // same formats that Value reads back.
    cursor.PutField(n, record.data(), text.c_str());
  }
  static void PutInt(TNativeDataSet& cursor, int n, std::vector<std::uint8_t>& record, std::int32_t v) {
    cursor.PutField(n, record.data(), &v);
  }

  // The server thread id of the cursor's session, used to pick its statements out of the general
  // log.
  std::uint32_t ThreadId() const { return connection_->Client()->ThreadId(); }

  TMysqlClient admin_;
  std::unique_ptr<TNativeConnect> connection_;
  std::vector<std::unique_ptr<TNativeDataSet>> cursors_;
};

TEST_F(CursorServer, MovesWalkBothWaysAndReportEveryPositionState) {
  Run("CREATE TABLE nav (id INT PRIMARY KEY, name VARCHAR(20))");
  Run("INSERT INTO nav VALUES (1,'one'),(2,'two'),(3,'three')");
  TNativeDataSet& c = Query("SELECT id, name FROM nav ORDER BY id");
  auto rec = Record(c);
  TRecordProperties props;

  // A freshly opened cursor is in state 0, and reading the current record fails with 8709.
  EXPECT_EQ(c.PositionState(), 0);
  EXPECT_EQ(CodeOf([&] { c.GetRecord(false, rec.data(), nullptr); }), 8709);
  // Each forward move fills rec and props. The record number and the physical number both run 1 to
  // 3, alongside the ids.
  for (int id = 1; id <= 3; ++id) {
    c.GetNextRecord(false, rec.data(), &props);
    EXPECT_EQ(Value(c, 1, rec), std::to_string(id));
    EXPECT_EQ(props.RecordNumber, id);
    EXPECT_EQ(props.PhysicalRecordNumber, id);
  }
  // Moving past the third row fails with 8706, and the cursor stays on row three.
  EXPECT_EQ(CodeOf([&] { c.GetNextRecord(false, rec.data(), nullptr); }), 8706);
  EXPECT_EQ(c.PositionState(), 1);  // a failed move keeps the position
  c.GetRecord(false, rec.data(), nullptr);
  EXPECT_EQ(Value(c, 2, rec), "three");

  // After SetToEnd, reading or moving forward gives 8706, while moving back lands on the last row,
  // id 3.
  c.SetToEnd();
  EXPECT_EQ(CodeOf([&] { c.GetRecord(false, rec.data(), nullptr); }), 8706);
  EXPECT_EQ(CodeOf([&] { c.GetNextRecord(false, rec.data(), nullptr); }), 8706);
  c.GetPriorRecord(false, rec.data(), nullptr);
  EXPECT_EQ(Value(c, 1, rec), "3");

  // SetToBegin gives state 2. Reading or moving back then fails with 8705, and after one step
  // forward to id 1 a step back fails the same way.
  c.SetToBegin();
  EXPECT_EQ(c.PositionState(), 2);
  EXPECT_EQ(CodeOf([&] { c.GetRecord(false, rec.data(), nullptr); }), 8705);
  EXPECT_EQ(CodeOf([&] { c.GetPriorRecord(false, rec.data(), nullptr); }), 8705);
  c.GetNextRecord(false, rec.data(), nullptr);
  EXPECT_EQ(Value(c, 1, rec), "1");
  EXPECT_EQ(CodeOf([&] { c.GetPriorRecord(false, rec.data(), nullptr); }), 8705);

  // Unknown position (after a modification): the next row, or the prior one.
  c.SetProperty(kPropertyAffectedRows, 0);
  // The last row read was id 1, so GetRecord in the unknown state returns id 2.
  EXPECT_EQ(c.PositionState(), 4);
  c.GetRecord(false, rec.data(), nullptr);
  EXPECT_EQ(Value(c, 1, rec), "2");

  // Record numbers start at 1. A number below 1 goes to the first row, while one past the count
  // fails with 8706.
  c.SetToRecordNumber(3);
  c.GetRecord(false, rec.data(), nullptr);
  EXPECT_EQ(Value(c, 1, rec), "3");
  c.SetToRecordNumber(-5);
  c.GetRecord(false, rec.data(), nullptr);
  EXPECT_EQ(Value(c, 1, rec), "1");
  EXPECT_EQ(CodeOf([&] { c.SetToRecordNumber(4); }), 8706);
  EXPECT_EQ(c.GetRecordCount(), 3u);

  // ReadRecords stores records back to back, each GetRecordBufferSize bytes long. Asking for 5 of
  // 3 rows raises 8706 but still sets count to the 3 it read.
  std::uint32_t count = 5;
  std::vector<std::uint8_t> block(c.GetRecordBufferSize() * 5);
  c.SetToBegin();
  EXPECT_EQ(CodeOf([&] { c.ReadRecords(count, block.data()); }), 8706);
  EXPECT_EQ(count, 3u);
  // The third record is the slice starting at 2 × the record size.
  std::vector<std::uint8_t> third(block.begin() + 2 * c.GetRecordBufferSize(),
                                  block.begin() + 3 * c.GetRecordBufferSize());
  EXPECT_EQ(Value(c, 2, third), "three");
}

TEST_F(CursorServer, EmptyResultsAndMissingBuffersFailWithTheirCodes) {
  Run("CREATE TABLE nav (id INT)");
  TNativeDataSet& c = Query("SELECT * FROM nav");
  auto rec = Record(c);
  // On an empty result, moving forward gives 8705 and moving back gives 8706, and the count is 0.
  EXPECT_EQ(CodeOf([&] { c.GetNextRecord(false, rec.data(), nullptr); }), 8705);
  EXPECT_EQ(CodeOf([&] { c.GetPriorRecord(false, rec.data(), nullptr); }), 8706);
  EXPECT_EQ(c.GetRecordCount(), 0u);
  // A null record or bookmark buffer fails with 9986. Field 2 of this one-column result fails with
  // 10003, and asking for an index in query mode fails with 10764.
  EXPECT_EQ(CodeOf([&] { c.InitRecord(nullptr); }), 9986);
  EXPECT_EQ(CodeOf([&] { c.GetField(1, nullptr, nullptr); }), 9986);
  EXPECT_EQ(CodeOf([&] { c.GetBookmark(nullptr); }), 9986);
  EXPECT_EQ(CodeOf([&] { c.GetField(2, rec.data(), nullptr); }), 10003);
  EXPECT_EQ(CodeOf([&] { c.GetIndexDescriptor(0); }), 10764);  // query mode

  TNativeDataSet bad(connection_.get(), -1, 0, "", "", nullptr);
  bad.SetStatement("SELECT * FROM no_such_table");
  // A statement the server rejects is raised as a server error (1001 here), and the connection
  // keeps the server's own number, 1146.
  EXPECT_EQ(CodeOf([&] { bad.Open(); }), 1001);
  EXPECT_EQ(connection_->ErrorNumber(), 1146);
  TNativeDataSet none(connection_.get(), -1, 0, "", "", nullptr);
  // Reexecute on a cursor that has no statement fails with 11886.
  EXPECT_EQ(CodeOf([&] { none.Reexecute(); }), 11886);
}

TEST_F(CursorServer, BookmarksReturnToTheirRowAndCompareByRow) {
  Run("CREATE TABLE nav (id INT PRIMARY KEY)");
  Run("INSERT INTO nav VALUES (10),(20),(30)");
  TNativeDataSet& c = Query("SELECT id FROM nav ORDER BY id");
  auto rec = Record(c);
  std::uint8_t first[8], second[8];
  c.GetNextRecord(false, rec.data(), nullptr);
  // Bookmarks are 8 bytes long.
  c.GetBookmark(first);
  EXPECT_EQ(std::memcmp(first, rec.data() + c.Fields().BookmarkPosition(), 8), 0);  // the move wrote it too
  c.GetNextRecord(false, rec.data(), nullptr);
  c.GetBookmark(second);
  c.GetNextRecord(false, rec.data(), nullptr);
  // SetToBookmark goes back to the first row, although the cursor had moved on to the third.
  c.SetToBookmark(first);
  c.GetRecord(false, rec.data(), nullptr);
  EXPECT_EQ(Value(c, 1, rec), "10");

  // The cases show that an earlier row orders before a later one, that equal bookmarks compare 0,
  // and that the all-0xFF bookmark compares greater even against itself.
  const std::uint8_t noRow[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    const std::uint8_t* a;
    const std::uint8_t* b;
    int order;
  } cases[] = {{first, second, -1}, {second, first, 1}, {first, first, 0}, {noRow, first, 1}, {noRow, noRow, 1}};
  for (const Case& k : cases) EXPECT_EQ(c.CompareBookmarks(k.a, k.b), k.order);
  // A null bookmark fails with 9986.
  EXPECT_EQ(CodeOf([&] { c.CompareBookmarks(nullptr, first); }), 9986);
}

TEST_F(CursorServer, FiltersSkipRejectedRowsInTheMovesDirection) {
  Run("CREATE TABLE nav (id INT PRIMARY KEY)");
  Run("INSERT INTO nav VALUES (1),(2),(3),(4),(5)");
  TNativeDataSet& c = Query("SELECT id FROM nav ORDER BY id");
  auto rec = Record(c);
  // The filter callback gets raw records, so idOf binds field 1 to the given record and reads the
  // id straight from it.
  auto idOf = [&c](std::uint8_t* record) {
    std::int32_t id = 0;
    c.Fields().FieldByNumber(1).Bind(record);
    GetField(c.Fields().FieldByNumber(1), &id);
    return id;
  };
  // A filter that rejects every row. While it is active, a forward move from the start fails with
  // 8706 and the count is 0.
  TmySQLFilter* none = c.AddFilter([](void*, std::uint8_t*, std::int16_t) -> std::int16_t { return 0; }, nullptr,
                                   nullptr);
  c.ActivateFilter(none);
  c.SetToBegin();
  EXPECT_EQ(CodeOf([&] { c.GetNextRecord(false, rec.data(), nullptr); }), 8706);
  EXPECT_EQ(c.GetRecordCount(), 0u);
  // Dropping the filter puts the cursor back on all rows before the next filter is added.
  c.DropFilter(none);

  TmySQLFilter* even = c.AddFilter(
      [&](void*, std::uint8_t* record, std::int16_t) -> std::int16_t { return idOf(record) % 2 == 0; }, nullptr,
      nullptr);
  EXPECT_EQ(c.GetRecordCount(), 5u);  // a filter counts once active
  // ActivateFilter with nullptr makes the even filter count here, dropping the total to 2 (ids 2
  // and 4).
  c.ActivateFilter(nullptr);
  EXPECT_EQ(c.GetRecordCount(), 2u);
  c.SetToBegin();
  c.GetNextRecord(false, rec.data(), nullptr);
  EXPECT_EQ(Value(c, 1, rec), "2");
  c.GetNextRecord(false, rec.data(), nullptr);
  EXPECT_EQ(Value(c, 1, rec), "4");
  EXPECT_EQ(CodeOf([&] { c.GetNextRecord(false, rec.data(), nullptr); }), 8706);
  // Backward moves skip rejected rows too: from the end, the prior accepted row is id 4, not id 5.
  c.SetToEnd();
  c.GetPriorRecord(false, rec.data(), nullptr);
  EXPECT_EQ(Value(c, 1, rec), "4");
  // Moves without a buffer still skip rejected rows.
  c.SetToBegin();
  c.GetNextRecord(false, nullptr, nullptr);
  std::uint8_t bookmark[8];
  c.GetBookmark(bookmark);
  EXPECT_EQ(bookmark[0], 1);  // row index 1: id 2

  int foreign = 0;
  // A pointer that AddFilter did not return is refused with 10050.
  EXPECT_EQ(CodeOf([&] { c.ActivateFilter(reinterpret_cast<TmySQLFilter*>(&foreign)); }), 10050);
  // Deactivating the filter brings the count back to all 5 rows.
  c.DeactivateFilter(even);
  EXPECT_EQ(c.GetRecordCount(), 5u);
}

TEST_F(CursorServer, TableModeSelectsInPrimaryKeyOrderWithItsLimit) {
  Run("CREATE TABLE t (a INT, b INT, c VARCHAR(10), PRIMARY KEY (a, b))");
  Run("INSERT INTO t VALUES (2,1,'x'),(1,2,'y'),(1,1,'z')");
  test::GeneralLog log(admin_);
  TNativeDataSet& c = Table("t", 10, 0);
  // Table mode orders by the primary key columns in key order and writes the limit as "offset,
  // limit". The rows then come as (1,1), (1,2) and (2,1), which gives z, y, x.
  EXPECT_EQ(c.StatementText(), "Select * from `t` ORDER BY  a, b limit 0, 10 ");
  const std::vector<std::string> sent = log.Statements(ThreadId());
  ASSERT_FALSE(sent.empty());
  // The log drops the statements' trailing blank.
  EXPECT_EQ(sent.back(), "Select * from `t` ORDER BY  a, b limit 0, 10");
  // Earlier in the session the cursor also sent a "limit 0" select on the table, which returns no
  // rows.
  EXPECT_NE(std::find(sent.begin(), sent.end(), "Select * from `t` limit 0"), sent.end());
  auto rec = Record(c);
  std::string order;
  for (int i = 0; i < 3; ++i) {
    c.GetNextRecord(false, rec.data(), nullptr);
    order += Value(c, 3, rec);
  }
  EXPECT_EQ(order, "zyx");

  // Descriptor 0 is the primary key, over two columns. Index 2 and an unknown index name both fail
  // with 9997, and the cursor reports one index.
  const TIndexDesc primary = c.GetIndexDescriptor(0);
  EXPECT_NE(primary.Primary, 0);
  EXPECT_EQ(primary.FldsInKey, 2);
  EXPECT_EQ(CodeOf([&] { c.GetIndexDescriptor(2); }), 9997);
  EXPECT_EQ(CodeOf([&] { c.SwitchToIndex("no_such_index", 0); }), 9997);
  EXPECT_EQ(c.GetCursorProperties().IndexCount, 1);

  // An older server gets the bare table name.
  SetServerVersionNumber(32306);
  TNativeDataSet& old = Table("t", 10, 0);
  // The global version is restored from the live session right after the open, so cursors opened
  // later quote names again.
  SetServerVersionNumber(connection_->Client()->ServerVersionNumber());
  EXPECT_EQ(old.StatementText(), "Select * from t ORDER BY  a, b limit 0, 10 ");

  // A table without keys gets no ORDER BY, and with limit -1 no limit clause. Its index
  // descriptors fail with 10764, as in query mode.
  Run("CREATE TABLE plain (v INT)");
  TNativeDataSet& noIndex = Table("plain");
  EXPECT_EQ(noIndex.StatementText(), "Select * from `plain` ");
  EXPECT_EQ(CodeOf([&] { noIndex.GetIndexDescriptor(0); }), 10764);
}

TEST_F(CursorServer, SetToKeyFindsARowByATwoColumnKey) {
  Run("CREATE TABLE t (a INT, b VARCHAR(10), c VARCHAR(10), PRIMARY KEY (a, b))");
  Run("INSERT INTO t VALUES (1,'x','first'),(1,'y','second'),(2,'x','third')");
  TNativeDataSet& c = Table("t");
  auto key = Record(c);
  // InitRecord clears the key buffer; only the two key columns are set after it.
  c.InitRecord(key.data());
  PutInt(c, 1, key, 1);
  PutText(c, 2, key, "Y");  // compared ignoring case
  // true means the key is a full record buffer.
  c.SetToKey(true, key.data());
  auto rec = Record(c);
  c.GetRecord(false, rec.data(), nullptr);
  EXPECT_EQ(Value(c, 3, rec), "second");

  // The packed form: each key column's presence byte and value.
  std::vector<std::uint8_t> packed;
  // Packed key for (2, 'x'): a presence byte 1 and the four bytes of a, then a presence byte and
  // the text in a zeroed block of the field's length.
  const std::int32_t a = 2;
  packed.push_back(1);
  packed.insert(packed.end(), reinterpret_cast<const std::uint8_t*>(&a), reinterpret_cast<const std::uint8_t*>(&a) + 4);
  std::vector<std::uint8_t> b(c.Fields().FieldByNumber(2).FieldLength() + 1u, 0);
  b[0] = 1;
  b[1] = 'x';
  packed.insert(packed.end(), b.begin(), b.end());
  // false selects the packed form.
  c.SetToKey(false, packed.data());
  c.GetRecord(false, rec.data(), nullptr);
  EXPECT_EQ(Value(c, 3, rec), "third");

  PutInt(c, 1, key, 3);
  // The key (3, 'Y') matches no row and fails with 8710.
  EXPECT_EQ(CodeOf([&] { c.SetToKey(true, key.data()); }), 8710);
}

TEST_F(CursorServer, RefreshSeesAnotherConnectionsChangeOnTheSameRow) {
  Run("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(10))");
  Run("INSERT INTO t VALUES (1,'a'),(2,'b'),(3,'c')");
  TNativeDataSet& c = Table("t");
  auto rec = Record(c);
  // Two moves leave the cursor on id 2.
  c.GetNextRecord(false, rec.data(), nullptr);
  c.GetNextRecord(false, rec.data(), nullptr);
  // The change comes through the admin session, and RefreshRecord reads the current row back into
  // rec.
  Run("UPDATE t SET name = 'changed' WHERE id = 2");
  c.RefreshRecord(rec.data());
  EXPECT_EQ(Value(c, 1, rec), "2");
  EXPECT_EQ(Value(c, 2, rec), "changed");

  // Rows that went away: the position stays within the rows left.
  c.SetToRecordNumber(3);
  // With the cursor on record 3, ids 2 and 3 are deleted. After Refresh one row remains, and the
  // cursor lands on id 1.
  Run("DELETE FROM t WHERE id > 1");
  c.Refresh();
  c.GetRecord(false, rec.data(), nullptr);
  EXPECT_EQ(Value(c, 1, rec), "1");
  EXPECT_EQ(c.GetRecordCount(), 1u);
}

TEST_F(CursorServer, BlobValuesComeFromTheRowUntilWritten) {
  Run("CREATE TABLE b (id INT PRIMARY KEY, pic BLOB, n INT)");
  Run("INSERT INTO b VALUES (1, 'abcdef', 0)");
  TNativeDataSet& c = Table("b");
  auto rec = Record(c);
  c.GetNextRecord(false, rec.data(), nullptr);
  EXPECT_EQ(c.GetBlobSize(2, rec.data()), 6u);
  char out[16] = {};
  // Reading from offset 2 with room for 10 bytes returns the 4 bytes that are there. The
  // zero-filled out array supplies the terminator that EXPECT_STREQ needs.
  EXPECT_EQ(c.GetBlob(2, rec.data(), 2, 10, out), 4u);
  EXPECT_STREQ(out, "cdef");
  // Field 3 is an INT, so BLOB calls on it fail with 10753.
  EXPECT_EQ(CodeOf([&] { c.GetBlobSize(3, rec.data()); }), 10753);

  c.TruncateBlob(2, rec.data(), 3);  // keeps the row's first bytes
  EXPECT_EQ(c.GetBlobSize(2, rec.data()), 3u);
  std::memset(out, 0, sizeof out);
  c.GetBlob(2, rec.data(), 0, 16, out);
  EXPECT_STREQ(out, "abc");
  // Writing 2 bytes at offset 3 appends them after "abc", which makes the size 5.
  c.PutBlob(2, rec.data(), 3, 2, "XY");
  EXPECT_EQ(c.GetBlobSize(2, rec.data()), 5u);
  // Writing zero bytes empties the value, and the field then reads as null.
  c.PutBlob(2, rec.data(), 0, 0, nullptr);
  EXPECT_EQ(c.GetBlobSize(2, rec.data()), 0u);
  EXPECT_FALSE(c.GetField(2, rec.data(), nullptr));  // null now
  c.FreeBlob(2, rec.data());
}

// --- posts ---

class PostServer : public CursorServer {
 protected:
  // The statements the cursor's session sent since the log was cleared,
  // without the SELECTs that re-read the result.
  std::vector<std::string> Posted() {
    // rfind(prefix, 0) only matches at position 0, so a statement is dropped only when it starts
    // with one of these words.
    std::vector<std::string> posted;
    for (const std::string& s : log_->Statements(ThreadId()))
      if (s.rfind("Select", 0) != 0 && s.rfind("SELECT", 0) != 0 && s.rfind("SHOW", 0) != 0 &&
          s.rfind("DESCRIBE", 0) != 0)
        posted.push_back(s);
    return posted;
  }
  // The log starts at this call, so setup statements sent before it are not counted.
  void StartLog() { log_ = std::make_unique<test::GeneralLog>(admin_); }
  void TearDown() override {
    // The log is released before the base class releases the cursors and drops the database.
    log_.reset();
    CursorServer::TearDown();
  }
  std::unique_ptr<test::GeneralLog> log_;
};

TEST_F(PostServer, DeleteByPrimaryKeyAndOnATableWithoutKeys) {
  Run("CREATE TABLE k (id INT PRIMARY KEY, name VARCHAR(10))");
  Run("INSERT INTO k VALUES (5,'a'),(7,'b')");
  Run("CREATE TABLE nokey (a VARCHAR(10) NOT NULL, b VARCHAR(10), pic BLOB)");
  Run("INSERT INTO nokey VALUES ('', NULL, 'x'), ('z', NULL, 'y')");
  TNativeDataSet& c = Table("k");
  TNativeDataSet& n = Table("nokey");
  auto rec = Record(c);
  c.GetNextRecord(false, rec.data(), nullptr);
  c.GetNextRecord(false, rec.data(), nullptr);
  auto nrec = Record(n);
  n.GetNextRecord(false, nrec.data(), nullptr);
  // The condition still compares a with '' rather than IS NULL, and the BLOB column pic is left
  // out of it.
  n.PutField(1, nrec.data(), nullptr);  // a null in the NOT NULL column
  StartLog();
  // With a primary key, only id forms the condition (7). Without keys, the non-BLOB columns do.
  c.DeleteRecord(rec.data());
  n.DeleteRecord(nrec.data());
  EXPECT_EQ(Posted(), (std::vector<std::string>{"DELETE FROM k WHERE `id`=7",
                                                "DELETE FROM nokey WHERE `a`='' AND `b` IS NULL"}));
  EXPECT_EQ(Rows("SELECT id FROM k"), std::vector<std::string>{"5"});
  EXPECT_EQ(Rows("SELECT a FROM nokey"), std::vector<std::string>{"z"});
  // Deleting the last row leaves the cursor on the new last row.
  c.GetRecord(false, rec.data(), nullptr);
  EXPECT_EQ(Value(c, 1, rec), "5");
}

TEST_F(PostServer, InsertWritesOnlyTheFieldsSetWithTheirLiterals) {
  Run("CREATE TABLE p (name VARCHAR(20), flag ENUM('y','n'), tags SET('a','b','c'), n INT)");
  TNativeDataSet& c = Table("p");
  auto rec = Record(c);
  c.InitRecord(rec.data());
  PutText(c, 1, rec, "O'Neil");
  // The ENUM field takes a 16-bit number, and 1 is posted as 'y'.
  const std::int16_t yes = 1;
  c.PutField(2, rec.data(), &yes);
  StartLog();
  // Only the fields set since InitRecord are listed, and the quote in O'Neil goes out escaped with
  // a backslash. The SET value "a,c" is posted as 5, with a and c being member bits 1 and 4.
  c.InsertRecord(rec.data());
  c.InitRecord(rec.data());
  PutText(c, 3, rec, "a,c");
  c.InsertRecord(rec.data());
  EXPECT_EQ(Posted(), (std::vector<std::string>{"INSERT INTO p (name, flag) VALUES ('O\\'Neil', 'y')",
                                                "INSERT INTO p (tags) VALUES (5)"}));
  // ORDER BY name IS NULL puts the row that has a name first.
  EXPECT_EQ(Rows("SELECT name, flag, tags FROM p ORDER BY name IS NULL"),
            (std::vector<std::string>{"O'Neil|y|NULL", "NULL|NULL|a,c"}));
}

TEST_F(PostServer, EditSendsTheChangedColumnsOnlyAndNothingForNoChange) {
  Run("CREATE TABLE m (id INT PRIMARY KEY, name VARCHAR(10), price DOUBLE)");
  Run("INSERT INTO m VALUES (1,'a',1.5),(2,'b',2.5)");
  TNativeDataSet& c = Table("m");
  auto old = Record(c);
  c.GetNextRecord(false, old.data(), nullptr);
  // edited starts as a copy of old, so the first ModifyRecord finds no column changed.
  std::vector<std::uint8_t> edited = old;
  StartLog();
  c.ModifyRecord(old.data(), edited.data());  // nothing changed: nothing sent
  EXPECT_TRUE(Posted().empty());
  EXPECT_FALSE(log_->Statements(ThreadId()).empty());  // but the statement ran again
  const double price = 12.25;
  // Changing only the price gives an UPDATE of that column alone, with the primary key as the
  // condition.
  c.PutField(3, edited.data(), &price);
  c.ModifyRecord(old.data(), edited.data());
  EXPECT_EQ(Posted(), std::vector<std::string>{"UPDATE m SET `price`=12.25 WHERE `id`=1"});
  EXPECT_EQ(Rows("SELECT price FROM m ORDER BY id"), (std::vector<std::string>{"12.25", "2.5"}));
  c.GetRecord(false, old.data(), nullptr);
  EXPECT_EQ(Value(c, 1, old), "1");  // found again
}

TEST_F(PostServer, AnEditWithoutAnyConditionIsRefused) {
  Run("CREATE TABLE q (t TEXT, b BLOB)");
  Run("INSERT INTO q VALUES ('x','y'),('z','w')");
  TNativeDataSet& c = Table("q");
  auto old = Record(c);
  c.GetNextRecord(false, old.data(), nullptr);
  std::vector<std::uint8_t> edited = old;
  // Neither the TEXT nor the BLOB column forms a condition here. ModifyRecord therefore fails with
  // 13062 before sending anything, and both rows stay as they were.
  c.PutBlob(1, edited.data(), 0, 3, "new");
  StartLog();
  EXPECT_EQ(CodeOf([&] { c.ModifyRecord(old.data(), edited.data()); }), 13062);
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(Rows("SELECT t FROM q ORDER BY t"), (std::vector<std::string>{"x", "z"}));
}

TEST_F(PostServer, BlobsAreCheckedAgainstTheColumnSize) {
  Run("CREATE TABLE b (id INT AUTO_INCREMENT PRIMARY KEY, small TINYBLOB, big LONGBLOB)");
  TNativeDataSet& c = Table("b");
  auto rec = Record(c);
  c.InitRecord(rec.data());
  // 256 bytes is one more than a TINYBLOB holds. The size is checked before any statement is sent.
  const std::string tooLong(256, 'x');
  c.PutBlob(2, rec.data(), 0, static_cast<std::uint32_t>(tooLong.size()), tooLong.data());
  StartLog();
  try {
    c.InsertRecord(rec.data());
    ADD_FAILURE() << "the oversized value was posted";
  } catch (const EmySQLException& e) {
    EXPECT_EQ(e.Message(), "Image size exceeds maximum blob field size");
  }
  EXPECT_TRUE(Posted().empty());

  // 1 MiB of bytes that vary and include NULs. The value must arrive on the server unchanged and
  // read back through the cursor unchanged.
  std::string mega(1 << 20, '\0');
  for (std::size_t i = 0; i < mega.size(); ++i) mega[i] = static_cast<char>(i * 7 % 256);
  c.InitRecord(rec.data());
  c.PutBlob(3, rec.data(), 0, static_cast<std::uint32_t>(mega.size()), mega.data());
  c.InsertRecord(rec.data());
  const std::vector<std::string> stored = Rows("SELECT big FROM b");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(stored[0] == mega) << "the 1 MB value differs on the server";
  // Read back through the cursor, which is on the new row.
  c.GetRecord(false, rec.data(), nullptr);
  ASSERT_EQ(c.GetBlobSize(3, rec.data()), mega.size());
  std::string back(mega.size(), '\0');
  c.GetBlob(3, rec.data(), 0, static_cast<std::uint32_t>(back.size()), back.data());
  EXPECT_TRUE(back == mega);
}

TEST_F(PostServer, AnInsertedAutoIncrementRowIsFoundByItsInsertId) {
  Run("CREATE TABLE a (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(10))");
  Run("INSERT INTO a (name) VALUES ('same'),('same'),('same')");
  TNativeDataSet& c = Table("a");
  auto rec = Record(c);
  c.GetNextRecord(false, rec.data(), nullptr);
  c.InitRecord(rec.data());
  PutText(c, 2, rec, "same");
  c.InsertRecord(rec.data());
  // Three rows already exist, so the new id is 4. The cursor finds the row by that id, although
  // its name 'same' matches every row.
  EXPECT_EQ(c.LastInsertId(), 4u);
  c.GetRecord(false, rec.data(), nullptr);
  EXPECT_EQ(Value(c, 1, rec), "4");

  // The same in query mode, where every field is compared.
  TNativeDataSet& q = Query("SELECT * FROM a");
  auto qrec = Record(q);
  q.InitRecord(qrec.data());
  PutText(q, 2, qrec, "same");
  // The new row in query mode gets id 5, and the cursor lands on it as well.
  q.InsertRecord(qrec.data());
  q.GetRecord(false, qrec.data(), nullptr);
  EXPECT_EQ(Value(q, 1, qrec), "5");
}

TEST_F(PostServer, ReadOnlyCursorsSendNothing) {
  Run("CREATE TABLE r (id INT PRIMARY KEY)");
  Run("INSERT INTO r VALUES (1)");
  TNativeDataSet& c = Table("r");
  // On a read-only cursor, delete and insert both fail with 10763, and the session logs no
  // statement at all.
  c.SetProperty(kPropertyReadOnly, 0);
  auto rec = Record(c);
  c.GetNextRecord(false, rec.data(), nullptr);
  StartLog();
  EXPECT_EQ(CodeOf([&] { c.DeleteRecord(rec.data()); }), 10763);
  EXPECT_EQ(CodeOf([&] { c.InsertRecord(rec.data()); }), 10763);
  EXPECT_TRUE(log_->Statements(ThreadId()).empty());
}

// Hostile texts reach the server escaped, whether inserted, edited or used
// in a condition, and read back byte for byte.
TEST_F(PostServer, HostileTextsRoundTripThroughInsertEditAndConditions) {
  Run("CREATE TABLE h (s VARCHAR(60), n INT, pic BLOB)");
  // The texts hold quotes, backslashes (one of them at the very end), control bytes, non-ASCII
  // bytes and a text made of SQL.
  const std::vector<std::string> texts = {"O'Neil",        "back\\slash", "ends in\\", "ctrl\x1a" "z",
                                          "\"dq\" 'sq'",    "tab\tnl\ncr\r", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC",
                                          "'; DROP TABLE h; --"};
  TNativeDataSet& c = Table("h");
  auto rec = Record(c);
  int n = 0;
  for (const std::string& text : texts) {
    c.InitRecord(rec.data());
    PutText(c, 1, rec, text);
    PutInt(c, 2, rec, ++n);
    // Each BLOB is the text twice with a NUL between, so a value cut short at the NUL would fail
    // the comparison.
    const std::string blob = text + std::string(1, '\0') + text;  // a NUL inside
    c.PutBlob(3, rec.data(), 0, static_cast<std::uint32_t>(blob.size()), blob.data());
    c.InsertRecord(rec.data());
  }
  std::vector<std::string> expected;
  n = 0;
  for (const std::string& text : texts) {
    ++n;
    expected.push_back(text + "|" + std::to_string(n) + "|" + text + std::string(1, '\0') + text);
  }
  // Each expected row joins the columns with "|", in the order of n.
  EXPECT_EQ(Rows("SELECT s, n, pic FROM h ORDER BY n"), expected);

  // Edit each row: the old values (hostile texts) form the condition.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Positions on record i + 1, then reads its current values into old.
    c.SetToRecordNumber(static_cast<std::int64_t>(i) + 1);
    auto old = Record(c);
    c.GetRecord(false, old.data(), nullptr);
    std::vector<std::uint8_t> edited = old;
    PutText(c, 1, edited, texts[i] + "!");
    // This table has no key, so the old values of s and n form the condition, and each text must
    // be escaped inside the WHERE as well.
    c.ModifyRecord(old.data(), edited.data());
  }
  expected.clear();
  n = 0;
  for (const std::string& text : texts) expected.push_back(text + "!|" + std::to_string(++n));
  EXPECT_EQ(Rows("SELECT s, n FROM h ORDER BY n"), expected);

  // Delete each by its condition.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Each delete removes the first row, so going back to record 1 reaches the next remaining row
    // on every pass.
    c.SetToRecordNumber(1);
    auto old = Record(c);
    c.GetRecord(false, old.data(), nullptr);
    c.DeleteRecord(old.data());
  }
  EXPECT_TRUE(Rows("SELECT s FROM h").empty());
}

}  // namespace
}  // namespace corvanta
