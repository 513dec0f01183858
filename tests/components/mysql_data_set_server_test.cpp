// The data sets against the private MariaDB: browsing queries and tables,
// editing, filters, locate and lookup, BLOB streams, cached updates and
// block reads, each checked in the table afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/blob_stream.h"
#include "components/database.h"
#include "components/database_error.h"
#include "components/query.h"
#include "components/table.h"
#include "protocol/client.h"
#include "protocol/result.h"
#include "tests/support/query_rows.h"
#include "tests/support/server_port.h"

namespace corvanta {
namespace {

// Every test works in this schema. SetUp drops and recreates it, so tables left by an earlier run
// or a failed test never reach the next test.
const std::string kDb = "corvanta_test_dataset";

// One connection, db_, serves every table and query a test creates. sets_ owns those data sets so
// that TearDown can destroy them before it drops the schema they read from.
class DataSetServer : public testing::Test {
 protected:
  void SetUp() override {
    db_.SetParams(TStringList{"Port=" + std::to_string(test::ServerPort()), "UID=root", "Host=127.0.0.1"});
    db_.Execute("DROP DATABASE IF EXISTS " + kDb);
    db_.Execute("CREATE DATABASE " + kDb + " DEFAULT CHARSET latin1");
    db_.Execute("USE " + kDb);
  }
  // Clearing sets_ first destroys every table and query while their tables still exist. The schema
  // is dropped only after that.
  void TearDown() override {
    sets_.clear();
    db_.Execute("DROP DATABASE IF EXISTS " + kDb);
  }

  // Builds a table data set bound to db_ and hands ownership to sets_. The returned reference
  // stays valid until TearDown: the object lives behind a unique_ptr, so it keeps its address when
  // the vector grows.
  TmySQLTable& Table(const std::string& name) {
    auto table = std::make_unique<TmySQLTable>(nullptr);
    table->SetDatabase(&db_);
    table->SetTableName(name);
    TmySQLTable& ref = *table;
    sets_.push_back(std::move(table));
    return ref;
  }
  // Works like Table, but for a query with the given SQL. The query is only prepared here; each
  // test opens it itself.
  TmySQLQuery& Query(const std::string& sql) {
    auto query = std::make_unique<TmySQLQuery>(nullptr);
    query->SetDatabase(&db_);
    query->SetSQL(sql);
    TmySQLQuery& ref = *query;
    sets_.push_back(std::move(query));
    return ref;
  }
  // Reads rows through the database's own client, not through any data set. The expectations
  // therefore show what actually reached the server. Rows come back as "1|a|11", with NULL spelled
  // out.
  std::vector<std::string> Rows(const std::string& sql) { return test::QueryRows(*db_.Handle()->Client(), sql); }
  // Runs call and returns the message of the Exception it throws, or "<no error>" if it returns
  // normally. Exceptions of any other type are not caught here and end the test.
  static std::string Message(const std::function<void()>& call) {
    try {
      call();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "<no error>";
  }

  // The connection is created without an owner. It runs no statement until SetUp has given it its
  // parameters.
  TmySQLDatabase db_{nullptr};
  // Both tables and queries are stored through their TmySQLDataSet base, so one list owns them
  // all.
  std::vector<std::unique_ptr<TmySQLDataSet>> sets_;
};

TEST_F(DataSetServer, BrowsesATableWithFieldsOfEveryKind) {
  // There is one column for each field type the mapping must handle. The three rows give a full
  // row, an almost all-NULL row and a row of small values.
  db_.Execute(
      "CREATE TABLE k (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20) NOT NULL, price DECIMAL(10,2), "
      "qty SMALLINT, big BIGINT, d DATE, t TIME, dt DATETIME, ok ENUM('Y','N'), memo TEXT, pic BLOB, "
      "ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, w SMALLINT UNSIGNED)");
  db_.Execute(
      "INSERT INTO k (name, price, qty, big, d, t, dt, ok, memo, pic, w) VALUES "
      "('first', 12.50, -3, 9000000000, '2024-02-29', '12:34:56', '1999-12-31 23:59:59', 'Y', 'note', 'xy', 65535),"
      "('second', NULL, NULL, NULL, NULL, NULL, NULL, 'N', NULL, NULL, 0), ('third', 1, 1, 1, NULL, NULL, NULL, "
      "NULL, NULL, NULL, 1)");
  TmySQLTable& k = Table("k");
  k.Open();
  // Each case gives the expected field type, the required flag and the text of the first row. An
  // empty first skips the value check; ts gets that because its default is the insert time. The
  // cases show what is expected: NOT NULL columns with a default (id, ts) are not required, and
  // the ENUM 'Y' reads as "True".
  struct FieldCase {
    const char* name;
    TFieldType type;
    bool required;
    std::string first;
  } cases[] = {
      {"id", ftAutoInc, false, "1"},
      {"name", ftString, true, "first"},
      {"price", ftFloat, false, "12.5"},
      {"qty", ftSmallint, false, "-3"},
      {"big", ftLargeint, false, "9000000000"},
      {"d", ftDate, false, "2024-02-29"},
      {"t", ftTime, false, "12:34:56"},
      {"dt", ftDateTime, false, "1999-12-31 23:59:59"},
      {"ok", ftBoolean, false, "True"},
      {"memo", ftMemo, false, "note"},
      {"pic", ftBlob, false, "xy"},
      {"ts", ftDateTime, false, ""},
      {"w", ftWord, false, "65535"},
  };
  // There are 13 columns, so every column is covered by exactly one case above.
  ASSERT_EQ(k.FieldCount(), 13);
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    TField& field = k.FieldByName(c.name);
    EXPECT_EQ(field.DataType(), c.type);
    EXPECT_EQ(field.Required(), c.required);
    if (!c.first.empty()) {
      EXPECT_EQ(field.AsString(), c.first);
    }
  }
  // 9000000000 is above 2147483647, so it only survives if the column is read as a 64-bit integer.
  EXPECT_EQ(k.FieldByName("big").AsLargeInt(), 9000000000LL);
  EXPECT_DOUBLE_EQ(k.FieldByName("price").AsFloat(), 12.5);
  EXPECT_TRUE(k.FieldByName("ok").AsBoolean());
  EXPECT_EQ(k.RecordCount(), 3);
  // Record numbers start at 1, and the first record after Open is also Bof.
  EXPECT_EQ(k.RecNo(), 1);
  EXPECT_TRUE(k.Bof());

  k.Next();
  EXPECT_EQ(k.RecNo(), 2);
  EXPECT_TRUE(k.FieldByName("price").IsNull());
  EXPECT_TRUE(k.FieldByName("memo").IsNull());
  EXPECT_FALSE(k.FieldByName("ok").AsBoolean());
  const TBookmark second = k.GetBookmark();
  k.Next();
  EXPECT_EQ(k.FieldByName("name").AsString(), "third");
  // Next on the last record sets Eof without leaving the record, as the following check shows.
  k.Next();
  EXPECT_TRUE(k.Eof());
  EXPECT_EQ(k.FieldByName("name").AsString(), "third");  // stays on the last record
  k.GotoBookmark(second);
  EXPECT_EQ(k.FieldByName("name").AsString(), "second");
  EXPECT_EQ(k.CompareBookmarks(second, k.GetBookmark()), 0);
  EXPECT_TRUE(k.BookmarkValid(second));
  k.Last();
  EXPECT_TRUE(k.Eof());
  EXPECT_EQ(k.RecNo(), 3);
  // Starting from record 3, two Prior calls reach record 1. The third finds nothing before it and
  // sets Bof.
  k.Prior();
  k.Prior();
  k.Prior();
  EXPECT_TRUE(k.Bof());
  EXPECT_EQ(k.RecNo(), 1);
  k.SetRecNo(3);
  EXPECT_EQ(k.FieldByName("name").AsString(), "third");
  // From record 3 only two records lie before it. MoveBy therefore returns the distance actually
  // moved, -2, not the -5 it was asked for.
  EXPECT_EQ(k.MoveBy(-5), -2);
}

TEST_F(DataSetServer, CalculatedFieldsFollowTheRecord) {
  db_.Execute("CREATE TABLE p (id INT PRIMARY KEY, price DOUBLE, qty INT)");
  db_.Execute("INSERT INTO p VALUES (1, 2.5, 4), (2, 1.25, NULL)");
  TmySQLTable& p = Table("p");
  // The field is added before Open, so it is part of the field list: FieldCount is 3 columns + 1 =
  // 4.
  TField& total = p.AddCalculatedField("total", ftFloat);
  // Total stays null when qty is null. For row 1 it is 2.5 * 4 = 10.
  p.OnCalcFields = [](TDataSet* d) {
    if (!d->FieldByName("qty").IsNull())
      d->FieldByName("total").SetAsFloat(d->FieldByName("price").AsFloat() * d->FieldByName("qty").AsInteger());
  };
  p.Open();
  EXPECT_EQ(p.FieldCount(), 4);
  EXPECT_DOUBLE_EQ(total.AsFloat(), 10.0);
  p.Next();
  EXPECT_TRUE(total.IsNull());
  p.Edit();
  p.FieldByName("qty").SetAsInteger(2);
  EXPECT_EQ(Message([&] { total.SetAsFloat(1); }), "<no error>");  // calculated fields may be set in edit state
  p.Post();
  // The 1 set during the edit is overwritten: after Post the handler runs again and gives 1.25 * 2
  // = 2.5.
  EXPECT_DOUBLE_EQ(total.AsFloat(), 2.5);  // computed again for the posted record
  EXPECT_EQ(Rows("SELECT qty FROM p WHERE id = 2"), std::vector<std::string>{"2"});
}

TEST_F(DataSetServer, DuplicateColumnNamesAreNumbered) {
  db_.Execute("CREATE TABLE a (id INT)");
  db_.Execute("INSERT INTO a VALUES (1)");
  // The three result columns are all named id. They become id, id_1 and id_2; the last is 1 + 1 =
  // 2.
  TmySQLQuery& q = Query("SELECT id, id, id + 1 AS id FROM a");
  q.Open();
  ASSERT_EQ(q.FieldCount(), 3);
  EXPECT_EQ(q.Fields(0).FieldName(), "id");
  EXPECT_EQ(q.Fields(1).FieldName(), "id_1");
  EXPECT_EQ(q.Fields(2).FieldName(), "id_2");
  EXPECT_EQ(q.FieldByName("id_2").AsInteger(), 2);
}

TEST_F(DataSetServer, EditsInsertsAppendsDeletesAndCancelsReachTheTable) {
  db_.Execute("CREATE TABLE e (id INT PRIMARY KEY, name VARCHAR(20) NOT NULL, n INT)");
  db_.Execute("INSERT INTO e VALUES (1,'a',10),(2,'b',20)");
  TmySQLTable& e = Table("e");
  e.Open();
  e.Edit();
  e.FieldByName("n").SetAsInteger(11);
  e.Post();
  EXPECT_EQ(e.FieldByName("n").AsInteger(), 11);

  e.Insert();
  e.FieldByName("id").SetAsInteger(3);
  e.FieldByName("name").SetAsString("c");
  e.Post();
  EXPECT_EQ(e.FieldByName("id").AsInteger(), 3);  // on the new record

  e.Append();
  e.FieldByName("id").SetAsInteger(4);
  // name is NOT NULL, so Post refuses the record. It stays in insert state, which lets the test
  // fill in name and post again.
  EXPECT_EQ(Message([&] { e.Post(); }), "Field 'name' must have a value");
  e.FieldByName("name").SetAsString("d");
  e.Post();

  // First then Next lands on id 2 ('b', 20). Cancel brings back the 20 and Delete removes that
  // row. The rows for ids 3 and 4 keep n NULL because it was never set.
  e.First();
  e.Next();
  e.Edit();
  e.FieldByName("n").SetAsInteger(99);
  e.Cancel();
  EXPECT_EQ(e.FieldByName("n").AsInteger(), 20);
  e.Delete();
  EXPECT_EQ(Rows("SELECT id, name, n FROM e ORDER BY id"),
            (std::vector<std::string>{"1|a|11", "3|c|NULL", "4|d|NULL"}));

  // After Delete the data set is back in browse state, so assigning a field fails.
  EXPECT_EQ(Message([&] { e.FieldByName("n").SetAsInteger(1); }), "Dataset not in edit or insert mode");
  e.Insert();
  e.FieldByName("id").SetAsInteger(1);
  e.FieldByName("name").SetAsString("dup");
  // 1062 is the server's duplicate-key error. Cancel throws away the failed insert, which leaves 3
  // records.
  EXPECT_NE(Message([&] { e.Post(); }).find("mySQL Error Code: (1062)"), std::string::npos);
  e.Cancel();
  EXPECT_EQ(e.RecordCount(), 3);
}

TEST_F(DataSetServer, FiltersLocateAndLookup) {
  db_.Execute("CREATE TABLE f (id INT PRIMARY KEY, name VARCHAR(20), n INT)");
  db_.Execute("INSERT INTO f VALUES (1,'Apple',5),(2,'avocado',15),(3,'Banana',25),(4,'apricot',35)");
  TmySQLTable& f = Table("f");
  f.Open();
  // n > 10 keeps ids 2, 3 and 4, and the cursor moves to the first of them.
  f.SetFilterText("n > 10");
  f.SetFiltered(true);
  EXPECT_EQ(f.FieldByName("id").AsInteger(), 2);
  EXPECT_EQ(f.RecordCount(), 3);
  // The handler keeps only even ids on top of the text filter, which leaves ids 2 and 4.
  f.SetOnFilterRecord([](TDataSet* d, bool& accept) { accept = d->FieldByName("id").AsInteger() % 2 == 0; });
  EXPECT_EQ(f.RecordCount(), 2);  // both filters
  f.Last();
  EXPECT_EQ(f.FieldByName("id").AsInteger(), 4);
  // Filtered is already true, yet setting it again moves the cursor back to the first visible
  // record.
  f.SetFiltered(true);  // unchanged, still back to the first record
  EXPECT_EQ(f.FieldByName("id").AsInteger(), 2);
  f.SetFiltered(false);
  EXPECT_EQ(f.FieldByName("id").AsInteger(), 1);
  EXPECT_EQ(f.RecordCount(), 4);
  // With filtering off, all four rows show, but FindNext still tests the filter text and handler.
  // Starting from id 1, it finds 2, then 4, then nothing.
  EXPECT_TRUE(f.FindNext());  // the filters apply to the search only
  EXPECT_EQ(f.FieldByName("id").AsInteger(), 2);
  EXPECT_TRUE(f.FindNext());
  EXPECT_EQ(f.FieldByName("id").AsInteger(), 4);
  EXPECT_FALSE(f.FindNext());
  // Both filters are cleared here, so the Locate and Lookup calls below see every row.
  f.SetOnFilterRecord(nullptr);
  f.SetFilterText("");

  TLocateOptions none, caseless, partial;
  caseless.set(loCaseInsensitive);
  partial.set(loPartialKey);
  partial.set(loCaseInsensitive);
  EXPECT_TRUE(f.Locate("id", Variant(3), none));  // the primary key: the cursor's key search
  EXPECT_EQ(f.FieldByName("name").AsString(), "Banana");
  // Without options the name match is exact and case-sensitive.
  EXPECT_FALSE(f.Locate("name", Variant("banana"), none));
  EXPECT_TRUE(f.Locate("name", Variant("banana"), caseless));
  EXPECT_EQ(f.FieldByName("id").AsInteger(), 3);
  // Partial and case-insensitive: "APR" is a prefix of "apricot" (id 4). It does not match
  // "Apple", whose first three letters are "App".
  EXPECT_TRUE(f.Locate("name", Variant("APR"), partial));
  EXPECT_EQ(f.FieldByName("id").AsInteger(), 4);
  // Several fields are named with ';' between them. Their values come as a variant array in the
  // same order.
  EXPECT_TRUE(f.Locate("name;n", Variant(std::vector<Variant>{"avocado", 15}), none));
  EXPECT_EQ(f.FieldByName("id").AsInteger(), 2);

  // A key that is not found gives a null result rather than an error.
  EXPECT_EQ(f.Lookup("id", Variant(1), "name").AsString(), "Apple");
  EXPECT_TRUE(f.Lookup("id", Variant(42), "name").IsNull());
  EXPECT_EQ(f.FieldByName("id").AsInteger(), 2);  // lookups leave the record alone
  f.Next();
  EXPECT_EQ(f.FieldByName("id").AsInteger(), 3);
}

TEST_F(DataSetServer, BlobStreamsReadThroughTheCacheAndWrite) {
  db_.Execute("CREATE TABLE b (id INT PRIMARY KEY, pic LONGBLOB, ro INT)");
  db_.Execute("INSERT INTO b VALUES (1, '0123456789', 0)");
  TmySQLTable& b = Table("b");
  b.Open();
  TField& pic = b.FieldByName("pic");
  {
    // The two reads of 5 bytes use up the whole 10-byte value. After that the stream reports its
    // data as cached.
    auto stream = b.CreateBlobStream(pic, bmRead);
    char part[6] = {};
    EXPECT_EQ(stream->Read(part, 5), 5);
    EXPECT_STREQ(part, "01234");
    EXPECT_EQ(stream->Read(part, 5), 5);
    EXPECT_STREQ(part, "56789");
    EXPECT_TRUE(static_cast<TmySQLBlobStream&>(*stream).Cached());
  }
  {
    // A second stream on the same record finds the cached copy. Seeking to the end returns the
    // length, 10.
    auto again = b.CreateBlobStream(pic, bmRead);
    EXPECT_TRUE(static_cast<TmySQLBlobStream&>(*again).Cached());  // from the record's cache
    EXPECT_EQ(again->Seek(0, soEnd), 10);
  }
  // After Refresh, the next stream is no longer cached, as its Cached() check shows.
  b.Refresh();
  {
    auto stream = b.CreateBlobStream(pic, bmRead);
    // Seeking to offset 3 and reading 7 bytes returns the rest of the value, "3456789".
    stream->Seek(3, soBeginning);
    char rest[8] = {};
    EXPECT_EQ(stream->Read(rest, 7), 7);
    EXPECT_STREQ(rest, "3456789");
    EXPECT_FALSE(static_cast<TmySQLBlobStream&>(*stream).Cached());
  }
  // A write stream is refused in browse state. It needs Edit or Insert first.
  EXPECT_EQ(Message([&] { b.CreateBlobStream(pic, bmWrite); }), "Dataset not in edit or insert mode");

  b.Edit();
  {
    auto stream = b.CreateBlobStream(pic, bmWrite);
    char none[4];
    stream->Seek(0, soBeginning);
    EXPECT_EQ(stream->Read(none, 4), 0);  // a write stream starts empty
  }
  // This builds 5 << 20 = 5,242,880 bytes. The pattern produces zero bytes, for example at i = 0,
  // so the value tests embedded NULs as well as size.
  std::string big(5 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 31 + i / 7) % 256);
  pic.SetValue(Variant(big));
  b.Post();
  // Comparing with == inside EXPECT_TRUE means a failure does not print the 5 MiB values.
  EXPECT_TRUE(pic.AsString() == big);
  const std::vector<std::string> stored = Rows("SELECT pic FROM b");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(stored[0] == big);
}

TEST_F(DataSetServer, CachedUpdatesApplyTogetherOrNotAtAll) {
  db_.Execute("CREATE TABLE c (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE=InnoDB");
  db_.Execute("INSERT INTO c VALUES (1,'a'),(2,'b'),(3,'c')");
  TmySQLTable& c = Table("c");
  c.Open();
  // From here on, changes stay pending in the data set. The check after the insert of id 4 shows
  // the table still holds a, b and c.
  c.SetCachedUpdates(true);
  c.Edit();
  c.FieldByName("name").SetAsString("A");
  c.Post();
  EXPECT_EQ(c.UpdateStatus(), usModified);
  // Next moves to id 2. Deleting it hides the row and moves the cursor to id 3.
  c.Next();
  c.Delete();
  EXPECT_EQ(c.FieldByName("id").AsInteger(), 3);  // the deleted row is out of view
  c.Insert();
  c.FieldByName("id").SetAsInteger(4);
  c.FieldByName("name").SetAsString("d");
  c.Post();
  // There are three pending changes: the edit of 1, the delete of 2 and the insert of 4.
  EXPECT_EQ(c.PendingUpdates(), 3u);
  EXPECT_EQ(Rows("SELECT id, name FROM c ORDER BY id"), (std::vector<std::string>{"1|a", "2|b", "3|c"}));
  // The data set shows the changes before they are applied: the edit, not
  // the deleted row, and the inserted records after the rows.
  EXPECT_EQ(c.FieldByName("id").AsInteger(), 4);
  EXPECT_EQ(c.UpdateStatus(), usInserted);
  c.Insert();
  c.FieldByName("id").SetAsInteger(5);
  c.FieldByName("name").SetAsString("e");
  c.Post();
  std::string view;
  // The walk forward shows A, c, d, e. The deleted b does not appear and is not counted.
  for (c.First(); !c.Eof(); c.Next()) view += c.FieldByName("name").AsString();
  EXPECT_EQ(view, "Acde");
  EXPECT_EQ(c.RecordCount(), 4);
  view.clear();
  for (c.Last(); !c.Bof(); c.Prior()) view += c.FieldByName("name").AsString();
  EXPECT_EQ(view, "edcA");
  // After the walk backward the cursor is on "A". Its bookmark sorts before the bookmark of the
  // last inserted record, so the comparison gives -1.
  const TBookmark inserted = c.GetBookmark();  // on "A" now; go to an inserted one
  c.Last();
  const TBookmark last = c.GetBookmark();
  EXPECT_EQ(c.CompareBookmarks(inserted, last), -1);
  // Deleting a record that was only inserted while pending drops that insert instead of adding a
  // delete. The count stays at 3.
  c.Delete();  // forgets the insert of 5
  EXPECT_EQ(c.PendingUpdates(), 3u);
  c.GotoBookmark(inserted);
  EXPECT_EQ(c.FieldByName("name").AsString(), "A");
  // All three changes reach the table together, and the pending list empties.
  c.ApplyUpdates();
  EXPECT_EQ(c.PendingUpdates(), 0u);
  EXPECT_EQ(Rows("SELECT id, name FROM c ORDER BY id"), (std::vector<std::string>{"1|A", "3|c", "4|d"}));

  // A duplicate key among them: nothing is applied, everything stays pending.
  c.First();
  // The edit is pending alongside an insert whose key 3 already exists. ApplyUpdates throws, and
  // both changes stay pending while the table is unchanged.
  c.Edit();
  c.FieldByName("name").SetAsString("changed");
  c.Post();
  c.Insert();
  c.FieldByName("id").SetAsInteger(3);
  c.FieldByName("name").SetAsString("dup");
  c.Post();
  EXPECT_THROW(c.ApplyUpdates(), EmySQLDatabaseError);
  EXPECT_EQ(c.PendingUpdates(), 2u);
  EXPECT_EQ(Rows("SELECT id, name FROM c ORDER BY id"), (std::vector<std::string>{"1|A", "3|c", "4|d"}));
  // CancelUpdates throws away both pending changes. The record on the cursor shows "A" again.
  c.CancelUpdates();
  EXPECT_EQ(c.PendingUpdates(), 0u);
  EXPECT_EQ(c.FieldByName("name").AsString(), "A");
}

// An update object that records what it was asked to apply and writes the
// new names with its own statement.
class NameUpdater : public TmySQLUpdateObject {
 public:
  // The update object is created without an owner. It keeps the connection by reference, so db_
  // must outlive it.
  NameUpdater(TmySQLDatabase& db) : TmySQLUpdateObject(nullptr), db_(db) {}
  // Logs the kind and the old>new name, then writes the row with its own statement using named
  // parameters. The id comes from OldValue, so the row is found even if its key was edited.
  void Apply(TUpdateKind kind) override {
    TmySQLDataSet& d = *DataSet();
    seen += std::to_string(kind) + ":" + d.FieldByName("name").OldValue().AsString() + ">" +
            d.FieldByName("name").NewValue().AsString() + " ";
    TParams params;
    params.CreateParam(ftString, "name").SetAsString(d.FieldByName("name").NewValue().AsString());
    params.CreateParam(ftInteger, "id").SetAsInteger(static_cast<std::int32_t>(d.FieldByName("id").OldValue().AsInteger()));
    db_.Execute("UPDATE c SET name = CONCAT('by object: ', :name) WHERE id = :id", &params);
  }
  // Collects one entry per call, for example "0:a>A ".
  std::string seen;

 private:
  TmySQLDatabase& db_;
};

TEST_F(DataSetServer, OldAndNewValuesAndUpdateObjects) {
  db_.Execute("CREATE TABLE c (id INT PRIMARY KEY, name VARCHAR(30)) ENGINE=InnoDB");
  db_.Execute("INSERT INTO c VALUES (1,'a'),(2,'b')");
  TmySQLTable& c = Table("c");
  c.Open();
  // Old values exist only in cached update mode.
  EXPECT_EQ(Message([&] { c.FieldByName("name").OldValue(); }), "Not in cached update mode");
  c.SetCachedUpdates(true);
  c.Edit();
  // Right after SetNewValue, AsString already shows "A" while OldValue still gives "a".
  c.FieldByName("name").SetNewValue(Variant("A"));
  EXPECT_EQ(c.FieldByName("name").OldValue().AsString(), "a");
  EXPECT_EQ(c.FieldByName("name").AsString(), "A");
  c.Post();
  EXPECT_EQ(c.FieldByName("name").OldValue().AsString(), "a");  // pending: the old value stays known
  EXPECT_EQ(c.FieldByName("name").NewValue().AsString(), "A");

  NameUpdater updater(db_);
  c.SetUpdateObject(&updater);
  // Attaching the object also sets its DataSet back to c.
  EXPECT_EQ(updater.DataSet(), &c);
  TmySQLTable& other = Table("c");
  // An update object belongs to one data set at a time. Attaching it to other detaches it from c,
  // and c then attaches it again.
  other.SetUpdateObject(&updater);  // taken from the first data set
  EXPECT_EQ(c.UpdateObject(), nullptr);
  c.SetUpdateObject(&updater);
  // The pending edit goes through Apply, so the table gets "by object: A" instead of the data
  // set's own statement.
  c.ApplyUpdates();
  EXPECT_EQ(updater.seen, "0:a>A ");
  EXPECT_EQ(Rows("SELECT name FROM c ORDER BY id"), (std::vector<std::string>{"by object: A", "b"}));

  // An update error the handler skips: the rest is applied.
  c.SetUpdateObject(nullptr);
  // Last is id 2. Changing its key to 1 clashes with row 1, while the insert of 3 is valid.
  c.Last();
  c.Edit();
  c.FieldByName("id").SetAsInteger(1);  // a duplicate key
  c.Post();
  c.Insert();
  c.FieldByName("id").SetAsInteger(3);
  c.FieldByName("name").SetAsString("c");
  c.Post();
  std::string errors;
  // The handler turns each error into a TUpdateErrorInfo and logs its kind and code. uaSkip passes
  // over the failed update, and the insert of 3 is still applied, as the table contents show.
  c.OnUpdateError = [&](TDataSet* d, EDatabaseError& e, TUpdateKind kind, TUpdateAction& action) {
    const TUpdateErrorInfo info = static_cast<TmySQLDataSet*>(d)->ProviderUpdateError(e, nullptr);
    errors += std::to_string(kind) + ":" + std::to_string(info.ErrorCode) + " ";
    action = uaSkip;
  };
  c.ApplyUpdates();
  c.OnUpdateError = nullptr;
  EXPECT_EQ(errors, "0:1001 ");
  EXPECT_EQ(Rows("SELECT id, name FROM c ORDER BY id"),
            (std::vector<std::string>{"1|by object: A", "2|b", "3|c"}));
  // An error that does not come from the database keeps its what() text and has code 0.
  const TUpdateErrorInfo plain = c.ProviderUpdateError(std::runtime_error("other"), nullptr);
  EXPECT_EQ(plain.Message, "other");
  EXPECT_EQ(plain.ErrorCode, 0);
}

TEST_F(DataSetServer, KeyEditingGoesToTheRecordOfAKey) {
  db_.Execute("CREATE TABLE g (a INT, b VARCHAR(5), c VARCHAR(10), PRIMARY KEY (a, b))");
  db_.Execute("INSERT INTO g VALUES (1,'x','first'),(1,'y','second'),(2,'x','third')");
  TmySQLTable& g = Table("g");
  g.Open();
  // SetKey enters dsSetKey. In that state only the key fields a and b accept values.
  g.SetKey();
  EXPECT_EQ(g.State(), dsSetKey);
  g.FieldByName("a").SetAsInteger(1);
  g.FieldByName("b").SetAsString("y");
  EXPECT_EQ(Message([&] { g.FieldByName("c").SetAsString("no"); }), "Field 'c' is not indexed and cannot be modified");
  // The search finds (1, 'y'), goes to that record and returns to browse.
  EXPECT_TRUE(g.GotoKey());
  EXPECT_EQ(g.State(), dsBrowse);
  EXPECT_EQ(g.FieldByName("c").AsString(), "second");
  g.SetKey();
  g.FieldByName("a").SetAsInteger(9);
  g.FieldByName("b").SetAsString("z");
  // No record has the key (9, 'z'). GotoKey returns false and leaves the cursor on "second".
  EXPECT_FALSE(g.GotoKey());
  EXPECT_EQ(g.FieldByName("c").AsString(), "second");  // stays where it was
  // Cancel leaves key editing without searching.
  g.SetKey();
  g.Cancel();
  EXPECT_EQ(g.State(), dsBrowse);
}

TEST_F(DataSetServer, BlockReadsWalkEveryRecord) {
  db_.Execute("CREATE TABLE r (id INT PRIMARY KEY, v INT)");
  // seq_1_to_1000 is a MariaDB Sequence-engine table of the numbers 1 to 1000, so v = 2 * id.
  db_.Execute("INSERT INTO r SELECT seq, seq * 2 FROM seq_1_to_1000");
  TmySQLTable& r = Table("r");
  r.Open();
  // The block size is set on an open data set. The walk must still reach all 1000 records and sum
  // to 2 * 500500 = 1000 * 1001.
  r.SetBlockReadSize(100);
  long sum = 0;
  int count = 0;
  for (; !r.Eof(); r.Next()) {
    sum += r.FieldByName("v").AsInteger();
    ++count;
  }
  EXPECT_EQ(count, 1000);
  EXPECT_EQ(sum, 1000L * 1001);
  r.SetBlockReadSize(0);
}

TEST_F(DataSetServer, EventsRunInOrderAndReadOnlyFieldsRefuseValues) {
  db_.Execute("CREATE TABLE ev (id INT PRIMARY KEY, name VARCHAR(10))");
  db_.Execute("INSERT INTO ev VALUES (1,'a'),(2,'b')");
  TmySQLTable& t = Table("ev");
  std::string log;
  // note builds a handler that appends the event name and a space to log. It captures log by
  // reference.
  auto note = [&log](const char* what) { return [&log, what](TDataSet*) { log += std::string(what) + " "; }; };
  t.BeforeOpen = note("BeforeOpen");
  t.AfterOpen = note("AfterOpen");
  t.BeforeScroll = note("BeforeScroll");
  t.AfterScroll = note("AfterScroll");
  t.BeforeEdit = note("BeforeEdit");
  t.AfterEdit = note("AfterEdit");
  t.BeforePost = note("BeforePost");
  t.AfterPost = note("AfterPost");
  t.BeforeDelete = note("BeforeDelete");
  t.AfterDelete = note("AfterDelete");
  t.BeforeClose = note("BeforeClose");
  t.AfterClose = note("AfterClose");
  t.Open();
  t.Next();
  t.Edit();
  t.FieldByName("name").SetAsString("B");
  t.Post();
  t.Delete();
  t.Close();
  // Open ends with AfterScroll, and Next adds BeforeScroll and AfterScroll. Post causes no scroll.
  // Delete scrolls to the remaining record, with BeforeScroll before AfterDelete and AfterScroll
  // after it.
  EXPECT_EQ(log,
            "BeforeOpen AfterOpen AfterScroll BeforeScroll AfterScroll BeforeEdit AfterEdit BeforePost AfterPost "
            "BeforeDelete BeforeScroll AfterDelete AfterScroll BeforeClose AfterClose ");
  // Row 2 was edited to "B" and then deleted, so only row 1 is left.
  EXPECT_EQ(Rows("SELECT id, name FROM ev"), std::vector<std::string>{"1|a"});

  t.Open();
  t.FieldByName("name").SetReadOnly(true);
  t.Edit();
  // The field is read-only, so it refuses a value even in edit state.
  EXPECT_EQ(Message([&] { t.FieldByName("name").SetAsString("x"); }), "Field 'name' cannot be modified");
  t.Cancel();
  EXPECT_EQ(Rows("SELECT name FROM ev"), std::vector<std::string>{"a"});

  // The provider runs statements through the database, never a result set.
  EXPECT_EQ(t.ProviderExecute("DELETE FROM ev", nullptr, true), 0);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM ev"), std::vector<std::string>{"1"});
  TParams params;
  params.CreateParam(ftInteger, "id").SetAsInteger(7);
  EXPECT_EQ(t.ProviderExecute("INSERT INTO ev (id) VALUES (:id)", &params, false), 1);
  EXPECT_FALSE(t.ProviderInTransaction());
  // Starting a transaction makes InTransaction true. Ending it with false makes it false again.
  t.ProviderStartTransaction();
  EXPECT_TRUE(t.ProviderInTransaction());
  t.ProviderEndTransaction(false);
  EXPECT_FALSE(t.ProviderInTransaction());
  t.BeforeClose = t.AfterClose = nullptr;  // the log goes before the data set
}

TEST_F(DataSetServer, OpeningNeedsADatabaseAndAResult) {
  // q is a local variable outside sets_, so it is destroyed when the test ends.
  TmySQLQuery q(nullptr);
  q.SetName("q");
  q.SetSQL("SELECT 1");
  // The error message names the data set set by SetName, in parentheses.
  EXPECT_EQ(Message([&] { q.Open(); }), "(q) property Database is not set!");
  q.SetDatabase(&db_);
  // Closing a query that never opened is expected not to throw.
  q.Close();
  TmySQLQuery& bad = Query("SELECT * FROM no_such_table");
  // 1146 is the server's missing-table error. The failed Open leaves the query inactive.
  EXPECT_NE(Message([&] { bad.Open(); }).find("mySQL Error Code: (1146)"), std::string::npos);
  EXPECT_FALSE(bad.Active());
  // Not the engine's last failure again: that one is over.
  TmySQLQuery& update = Query("DO 1");
  // DO yields no result set, so Open fails with the cursor message rather than with the server's
  // earlier error.
  EXPECT_EQ(Message([&] { update.Open(); }), "Error creating cursor handle");
  TmySQLQuery& params = Query("SELECT :a + 1 AS v, 'yes' AS s, 'No' AS n, 'maybe' AS m");
  // The parameter is created before Open, so :a is 41 and v is 41 + 1 = 42.
  params.Params().CreateParam(ftInteger, "a").SetAsInteger(41);
  params.Open();
  EXPECT_EQ(params.FieldByName("v").AsInteger(), 42);
  // Texts read as booleans by their first letter.
  EXPECT_TRUE(params.FieldByName("s").AsBoolean());
  EXPECT_FALSE(params.FieldByName("n").AsBoolean());
  // "maybe" is read as neither true nor false, so AsBoolean throws EConvertError.
  EXPECT_THROW(params.FieldByName("m").AsBoolean(), EConvertError);
}

}  // namespace
}  // namespace corvanta
