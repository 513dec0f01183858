// The statements that post edited records and the keys that find posted rows
// again, built from hand-described fields and record buffers.
#include "access/engine_codes.h"
#include "access/modify_statements.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "access/field_values.h"
#include "access/native_exception.h"
#include "framework/date_time.h"
#include "framework/exceptions.h"
#include "tests/support/field_source.h"

namespace corvanta {
namespace {

// Column flag bits for MakeColumn; kAutoIncrement marks the id whose value an insert id may
// supply.
constexpr std::uint32_t kNotNull = 0x0001, kBlobFlag = 0x0010, kUnsigned = 0x0020, kEnum = 0x0100,
                        kAutoIncrement = 0x0200, kSet = 0x0800;
// The largest declared length, as a long BLOB column reports it; a 70000-byte value must fit
// within it.
constexpr std::uint32_t kLongBlobLength = 4294967295u;

using Source = test::TestFieldSource;
using test::MakeColumn;

// A described table with an old and a new record, its indexes and BLOB
// values.
class Table {
 public:
  explicit Table(std::vector<Source::Entry> columns)
      : source_(std::move(columns)), fields_(&source_), indexes_(fields_) {
    fields_.DescribeAll();
    // Both records start zeroed at RecordBufferSize; Row overwrites them before each statement.
    old_.assign(fields_.RecordBufferSize(), 0);
    new_ = old_;
  }

  void Index(const char* key, std::vector<const char*> columns, bool unique, bool primary) {
    // Adds the columns one listing row at a time, so key order follows the vector.
    for (const char* column : columns) indexes_.AddIndexColumn(key, column, false, unique, primary);
  }
  // Fills the old record from column texts (null: NULL) and copies it to the
  // new record, no field marked changed.
  void Row(std::vector<const char*> texts) {
    std::vector<std::uint32_t> lengths;
    for (const char* text : texts) lengths.push_back(text ? static_cast<std::uint32_t>(std::strlen(text)) : 0);
    FetchRow(fields_, texts.data(), lengths.data(), old_.data());
    new_ = old_;
  }
  // Gives the BLOB field of both records a new attached value.
  void AttachBlob(const char* name, const std::string& content) {
    // The store owns the value; each record holds only a non-null byte and the 32-bit reference
    // after it, written into both records so old and new agree.
    const std::uint32_t reference = blobs_.Attach();
    *blobs_.Find(reference) = content;
    // Bound rebinds the shared field on each pass, leaving it bound to the new record afterwards.
    for (std::vector<std::uint8_t>* record : {&old_, &new_}) {
      TmySQLField& field = Bound(name, *record);
      field.ValuePosition()[0] = 1;
      std::memcpy(field.ValuePosition() + 1, &reference, sizeof reference);
    }
  }
  // Clears the store, so references already written into records point at nothing.
  void FreeBlobs() { blobs_.Clear(); }
  // Edits of the new record, framework format.
  template <typename T>
  void Change(const char* name, T value) {
    // PutField also marks the field changed, which is what UpdateStatement assigns.
    PutField(Bound(name, new_), &value);
  }
  void Change(const char* name, const char* text) { PutField(Bound(name, new_), text); }
  void ChangeToNull(const char* name) { PutField(Bound(name, new_), nullptr); }
  // Marks the field changed without altering its value, so the statement builders treat the
  // current value as edited.
  void MarkChanged(const char* name) { Bound(name, new_).SetChanged(true); }
  // Fields are bound to one record at a time: each call moves the field to the given buffer, so a
  // caller must call it again before reading the other record.
  TmySQLField& Bound(const char* name, std::vector<std::uint8_t>& record) {
    TmySQLField& field = fields_.FieldByNumber(fields_.FieldNumberOf(name));
    field.Bind(record.data());
    return field;
  }
  std::vector<std::uint8_t>& NewRecord() { return new_; }

  // Version 32307 gives backquoted names in conditions and SET; 32306 leaves them bare.
  TModifySource Modify(std::uint64_t version = 32307) {
    return TModifySource{fields_, indexes_, blobs_, &connection_, "t", version};
  }
  std::string Delete(std::uint64_t version = 32307) { return DeleteStatement(Modify(version), old_.data()); }
  std::string Insert() { return InsertStatement(Modify(), new_.data()); }
  std::string Update() { return UpdateStatement(Modify(), old_.data(), new_.data()); }
  // The pairs as "column:text" for readable comparisons.
  std::vector<std::string> Keys(bool queryMode, std::uint64_t insertId) {
    // Columns are 0-based field positions (0 is the first column); Texts are the row texts,
    // unescaped.
    const TRepositionKeys keys = RepositionKeys(Modify(), new_.data(), queryMode, insertId);
    EXPECT_EQ(keys.Columns.size(), keys.Texts.size());
    std::vector<std::string> pairs;
    for (std::size_t i = 0; i < keys.Columns.size() && i < keys.Texts.size(); ++i)
      pairs.push_back(std::to_string(keys.Columns[i]) + ":" + keys.Texts[i]);
    return pairs;
  }

 private:
  Source source_;
  TmySQLFields fields_;
  TmySQLIndexes indexes_;
  TBlobStore blobs_;
  TNativeConnect connection_{TConnectOptions{}};
  std::vector<std::uint8_t> old_, new_;
};

// The engine code of the exception statement() raises; 0 when it raises
// none.
std::uint16_t EngineCodeOf(const std::function<void()>& statement) {
  // Only EmySQLException is caught; any other exception passes on to the test.
  try {
    statement();
  } catch (const EmySQLException& e) {
    return e.EngineCode();
  }
  return 0;
}

TEST(ModifyStatements, LiteralsOfEachTypeInEveryPlace) {
  // Per type: texts are quoted and backslash-escaped (quote, double quote, backslash, tab, newline
  // and carriage return; the 0x1A byte and the UTF-8 bytes pass unchanged); an unsigned INT of
  // 4294967295 is written as -1; a compact TIMESTAMP text becomes the dashed form; enum letters
  // are lower-cased; a SET is a bitmask in VALUES and SET but its row text in WHERE: 'a,c' is 1 +
  // 4 = 5, 'C,x,b' is 4 + 2 = 6 with case ignored and x dropped, '' is 0; a column with no literal
  // is left out.
  const std::string hostile = std::string("a'b\"c\\d\x1A") + "\t\n\re\\";
  const std::string hostileLiteral = std::string("'a\\'b\\\"c\\\\d\x1A") + "\\t\\n\\re\\\\'";
  std::string setOf33;
  for (int i = 0; i <= 32; ++i) setOf33 += (i ? ",m" : "m") + std::to_string(i);
  const struct {
    Source::Entry column;
    std::string text;
    const char* value;      // in VALUES and SET; null: none
    const char* condition;  // null: none
  } cases[] = {
      {{MakeColumn("c", kTypeVarString, 40)}, "O'Neil", "'O\\'Neil'", "'O\\'Neil'"},
      {{MakeColumn("c", kTypeVarString, 40)}, hostile, hostileLiteral.c_str(), hostileLiteral.c_str()},
      {{MakeColumn("c", kTypeVarString, 40)}, "Zo\xC3\xAB \xE2\x98\x83", "'Zo\xC3\xAB \xE2\x98\x83'",
       "'Zo\xC3\xAB \xE2\x98\x83'"},
      {{MakeColumn("c", kTypeDate, 10)}, "2021-07-05", "'2021-07-05'", "'2021-07-05'"},
      {{MakeColumn("c", kTypeTime, 10)}, "01:02:03", "'01:02:03'", "'01:02:03'"},
      {{MakeColumn("c", kTypeDateTime, 19)}, "2021-07-05 01:02:03", "'2021-07-05 01:02:03'",
       "'2021-07-05 01:02:03'"},
      {{MakeColumn("c", kTypeTimestamp, 19)}, "20210705010203", "'2021-07-05 01:02:03'", "'2021-07-05 01:02:03'"},
      {{MakeColumn("c", kTypeDouble, 22)}, "1.5E-7", "1.5E-7", "1.5E-7"},
      {{MakeColumn("c", kTypeNewDecimal, 12)}, "-12345.67", "-12345.67", "-12345.67"},
      {{MakeColumn("c", kTypeTiny, 4)}, "-7", "-7", "-7"},
      {{MakeColumn("c", kTypeLong, 11)}, "-2000000000", "-2000000000", "-2000000000"},
      {{MakeColumn("c", kTypeLong, 10, kUnsigned)}, "4294967295", "-1", "-1"},
      {{MakeColumn("c", kTypeLongLong, 20)}, "-9000000000", "-9000000000", "-9000000000"},
      {{MakeColumn("c", kTypeString, 1, kEnum), "y,n"}, "Y", "'y'", "'y'"},
      {{MakeColumn("c", kTypeString, 1, kEnum), "Y,N"}, "n", "'n'", "'n'"},
      {{MakeColumn("c", kTypeString, 1, kEnum), "t,f"}, "t", "'t'", "'t'"},
      {{MakeColumn("c", kTypeString, 1, kEnum), "f,t"}, "F", "'f'", "'f'"},
      {{MakeColumn("c", kTypeString, 5, kSet), "a,b,c"}, "a,c", "5", "'a,c'"},
      {{MakeColumn("c", kTypeString, 5, kSet), "a,b,c"}, "C,x,b", "6", "'C,x,b'"},
      {{MakeColumn("c", kTypeString, 5, kSet), "a,b,c"}, "", "0", "''"},
      {{MakeColumn("c", kTypeString, 100, kSet), setOf33}, "m32,m1,m31", "2147483651", "'m32,m1,m31'"},
      {{MakeColumn("c", 255, 12)}, "geometry", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Table table(std::vector<Source::Entry>{c.column});
    table.Row({c.text.c_str()});
    table.MarkChanged("c");
    const std::string value = c.value ? c.value : "";
    const std::string condition = c.condition ? c.condition : "";
    // INSERT lists bare column names, while SET and WHERE use backquoted ones; the unknown type
    // leaves every statement empty.
    EXPECT_EQ(c.value ? "INSERT INTO t (c) VALUES (" + value + ")" : "", table.Insert());
    EXPECT_EQ(c.condition ? "DELETE FROM t WHERE `c`=" + condition : "", table.Delete());
    EXPECT_EQ(c.value ? "UPDATE t SET `c`=" + value + " WHERE `c`=" + condition : "", table.Update());
  }
}

// A value longer than the declared length makes both INSERT and UPDATE raise engine code 1001 with
// the message checked below; a NUL byte is written as \0; a BLOB with nothing attached, or whose
// stored value is gone, is written as ''.
TEST(ModifyStatements, BlobValuesAreWrittenWholeWithinTheirSize) {
  const std::string big(70000, 'z');
  const struct {
    std::uint32_t length;  // declared column length
    const char* name;
    std::string content;  // the attached value, when attach
    bool attach;
    std::string literal;  // "" when too long
  } cases[] = {
      {255, "fits", std::string(255, 'x'), true, "'" + std::string(255, 'x') + "'"},
      {255, "one over", std::string(256, 'x'), true, ""},
      {kLongBlobLength, "long blob", big, true, "'" + big + "'"},
      {65535, "hostile bytes", std::string("a'\0\\b", 5), true, "'a\\'\\0\\\\b'"},
      {65535, "empty", "", true, "''"},
      {65535, "none attached", "", false, "''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The BLOB is never compared, so the UPDATE finds the row by id alone.
    Table table({{MakeColumn("id", kTypeLong, 11)}, {MakeColumn("c", kTypeBlob, c.length, kBlobFlag)}});
    table.Row({"1", "not null"});
    if (c.attach) table.AttachBlob("c", c.content);
    table.MarkChanged("c");
    if (c.literal.empty()) {
      const std::vector<std::function<void()>> builds = {[&] { table.Insert(); }, [&] { table.Update(); }};
      for (const auto& build : builds) {
        try {
          build();
          ADD_FAILURE() << "built";
        } catch (const EmySQLException& e) {
          EXPECT_EQ("Image size exceeds maximum blob field size", e.Message());
          EXPECT_EQ(1001, e.EngineCode());
        }
      }
      continue;
    }
    EXPECT_EQ("INSERT INTO t (id, c) VALUES (1, " + c.literal + ")", table.Insert());
    EXPECT_EQ("UPDATE t SET `c`=" + c.literal + " WHERE `id`=1", table.Update());
  }
  // A reference whose value is gone counts as none.
  Table table({{MakeColumn("id", kTypeLong, 11)}, {MakeColumn("c", kTypeBlob, 65535, kBlobFlag)}});
  table.Row({"1", "not null"});
  table.AttachBlob("c", "gone");
  table.FreeBlobs();
  EXPECT_EQ("INSERT INTO t (id, c) VALUES (1, '')", table.Insert());
}

TEST(ModifyStatements, DatesBeyondTheCalendarRaise) {
  Table table(std::vector<Source::Entry>{{MakeColumn("d", kTypeDateTime, 19)}});
  table.Row({"9999-12-31 00:00:00"});
  // Written straight into the record after ValuePosition's leading byte, one day past 9999-12-31;
  // Insert raises EConvertError instead of building a literal.
  const TDateTime pastEnd = EncodeDate(9999, 12, 31) + 1;
  std::memcpy(table.Bound("d", table.NewRecord()).ValuePosition() + 1, &pastEnd, sizeof pastEnd);
  EXPECT_THROW(table.Insert(), EConvertError);
}

// Conditions use the primary key whenever one is listed, even after a unique index; otherwise a
// unique index in its column order; with only a plain index or none, every field. Reposition keys
// instead follow the unique index listed first, as the 'primary after unique' row shows.
TEST(ModifyStatements, KeyColumnsChooseConditionsAndRepositioning) {
  struct IndexRows {
    const char* key;
    std::vector<const char*> columns;
    bool unique, primary;
  };
  const std::string allFields = "`id`=7 AND `code`='x' AND `n`=3 AND `note`='it\\'s'";
  const std::vector<std::string> allKeys = {"0:7", "1:x", "2:3", "3:it's"};  // row texts: not escaped
  const struct {
    const char* name;
    std::vector<IndexRows> indexes;
    std::uint64_t version;
    std::string conditions;
    std::vector<std::string> keys;
  } cases[] = {
      {"primary", {{"PRIMARY", {"id"}, true, true}}, 32307, "`id`=7", {"0:7"}},
      {"old server", {{"PRIMARY", {"id"}, true, true}}, 32306, "id=7", {"0:7"}},
      {"primary after unique",
       {{"u", {"n", "code"}, true, false}, {"PRIMARY", {"id"}, true, true}},
       32307,
       "`id`=7",
       {"2:3", "1:x"}},
      {"unique in key order", {{"u", {"n", "code"}, true, false}}, 32307, "`n`=3 AND `code`='x'", {"2:3", "1:x"}},
      {"plain index", {{"i", {"code"}, false, false}}, 32307, allFields, allKeys},
      {"no index", {}, 32307, allFields, allKeys},
      {"no index, old server", {}, 32306, "id=7 AND code='x' AND n=3 AND note='it\\'s'", allKeys},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Table table({{MakeColumn("id", kTypeLong, 11)},
                 {MakeColumn("code", kTypeVarString, 10)},
                 {MakeColumn("n", kTypeLong, 11)},
                 {MakeColumn("note", kTypeVarString, 10)}});
    for (const IndexRows& index : c.indexes) table.Index(index.key, index.columns, index.unique, index.primary);
    table.Row({"7", "x", "3", "it's"});
    EXPECT_EQ("DELETE FROM t WHERE " + c.conditions, table.Delete(c.version));
    EXPECT_EQ(c.keys, table.Keys(false, 0));
  }
}

// Worked: the NOT NULL INT a with a NULL text compares as '', and the NULL b as IS NULL; the BLOB,
// the unknown-typed g and the calculated column are never compared; d compares with its old 3
// although the new record holds 4. When no key column can be compared, DELETE builds nothing and
// UPDATE raises kEngineUpdateAborted rather than touch every row.
TEST(ModifyStatements, ConditionsLeaveOutWhatCannotBeCompared) {
  const struct {
    const char* name;
    std::vector<const char*> primary;
    std::string conditions;  // "": none
  } cases[] = {
      {"every comparable column", {}, "`a`='' AND `b` IS NULL AND `d`=3"},
      {"key column without a literal", {"g", "body", "d"}, "`d`=3"},
      {"no key column with a literal", {"g", "body"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Table table({{MakeColumn("a", kTypeLong, 11, kNotNull)},
                 {MakeColumn("b", kTypeVarString, 10)},
                 {MakeColumn("body", kTypeBlob, 65535, kBlobFlag)},
                 {MakeColumn("g", 255, 12)},
                 {MakeColumn("calc", kTypeLongLong, 3, 0, 0, std::string())},
                 {MakeColumn("d", kTypeLong, 11)}});
    if (!c.primary.empty()) table.Index("PRIMARY", c.primary, true, true);
    table.Row({nullptr, nullptr, nullptr, "geo", "5", "3"});
    table.AttachBlob("body", "content");
    table.Change("d", std::int32_t{4});
    EXPECT_EQ(c.conditions.empty() ? "" : "DELETE FROM t WHERE " + c.conditions, table.Delete());
    if (c.conditions.empty())
      EXPECT_EQ(kEngineUpdateAborted, EngineCodeOf([&] { table.Update(); })) << "an update of every row";
    else
      EXPECT_EQ("UPDATE t SET `d`=4 WHERE " + c.conditions, table.Update());
  }
}

// Only non-null fields are listed, in field order; a row that is all NULL gives no statement.
TEST(ModifyStatements, InsertTakesTheFieldsThatAreNotNull) {
  const struct {
    std::vector<const char*> row;
    std::string statement;
  } cases[] = {
      {{nullptr, "O'Neil", "y", nullptr}, "INSERT INTO t (name, flag) VALUES ('O\\'Neil', 'y')"},
      {{"5", nullptr, "n", "2.5"}, "INSERT INTO t (id, flag, price) VALUES (5, 'n', 2.5)"},
      {{nullptr, nullptr, nullptr, nullptr}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    Table table({{MakeColumn("id", kTypeLong, 11, kAutoIncrement)},
                 {MakeColumn("name", kTypeVarString, 20)},
                 {MakeColumn("flag", kTypeString, 1, kEnum), "y,n"},
                 {MakeColumn("price", kTypeDouble, 22)}});
    table.Row(c.row);
    EXPECT_EQ(c.statement, table.Insert());
  }
}

// SET lists the changed fields in field order, writing NULL as NULL and enum 0 as 'n'; WHERE uses
// the old record's key, with IS NULL for a NULL key; when nothing changed there is no statement.
TEST(ModifyStatements, UpdateAssignsTheChangedFieldsAndFindsTheOldRow) {
  const struct {
    const char* name;
    const char* oldId;
    std::function<void(Table&)> edit;
    std::string statement;
  } cases[] = {
      {"price only", "7", [](Table& t) { t.Change("price", 2.5); }, "UPDATE t SET `price`=2.5 WHERE `id`=7"},
      {"nothing", "7", [](Table&) {}, ""},
      {"in field order, null as NULL", "7",
       [](Table& t) {
         t.Change("flag", std::int16_t{0});
         t.ChangeToNull("name");
       },
       "UPDATE t SET `name`=NULL, `flag`='n' WHERE `id`=7"},
      {"the key itself", "7", [](Table& t) { t.Change("id", std::int32_t{8}); }, "UPDATE t SET `id`=8 WHERE `id`=7"},
      {"null key", nullptr, [](Table& t) { t.Change("name", "Bo"); }, "UPDATE t SET `name`='Bo' WHERE `id` IS NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Table table({{MakeColumn("id", kTypeLong, 11)},
                 {MakeColumn("name", kTypeVarString, 20)},
                 {MakeColumn("price", kTypeDouble, 22)},
                 {MakeColumn("flag", kTypeString, 1, kEnum), "y,n"}});
    table.Index("PRIMARY", {"id"}, true, true);
    table.Row({c.oldId, "Ann", "1.5", "y"});
    c.edit(table);
    EXPECT_EQ(c.statement, table.Update());
  }
}

// Worked: a NULL auto-increment primary key takes the insert id 42, or an empty text when the
// insert id is 0; in query mode an insert id replaces even a non-null id; a unique key on a NULL
// note gives an empty text; in query mode and without an index the keys span every non-null column
// except the BLOB, the TIMESTAMP and the calculated one (positions 2, 3 and 4), with texts
// trimmed.
TEST(ModifyStatements, RepositionKeysOfPostedRows) {
  const struct {
    const char* name;
    const char* index;  // "PRIMARY" (on id), "u" (unique on note) or null
    bool queryMode;
    const char* id;
    const char* note;
    std::uint64_t insertId;
    std::vector<std::string> keys;
  } cases[] = {
      {"primary value", "PRIMARY", false, "7", nullptr, 42, {"0:7"}},
      {"primary from insert id", "PRIMARY", false, nullptr, nullptr, 42, {"0:42"}},
      {"primary without insert id", "PRIMARY", false, nullptr, nullptr, 0, {"0:"}},
      {"unique, not auto-increment", "u", false, "7", nullptr, 42, {"5:"}},
      {"query mode", "PRIMARY", true, "7", nullptr, 0, {"0:7", "1:Ann"}},
      {"query mode, insert id", "PRIMARY", true, "7", " it's ", 42, {"0:42", "1:Ann", "5:it's"}},
      {"query mode, null key from insert id", "PRIMARY", true, nullptr, nullptr, 42, {"0:42", "1:Ann"}},
      {"no index", nullptr, false, "7", "x", 0, {"0:7", "1:Ann", "5:x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Table table({{MakeColumn("id", kTypeLong, 11, kAutoIncrement)},
                 {MakeColumn("name", kTypeVarString, 20)},
                 {MakeColumn("body", kTypeBlob, 65535, kBlobFlag)},
                 {MakeColumn("stamp", kTypeTimestamp, 19)},
                 {MakeColumn("calc", kTypeLongLong, 3, 0, 0, std::string())},
                 {MakeColumn("note", kTypeVarString, 10)}});
    if (c.index) {
      const bool primary = std::string(c.index) == "PRIMARY";
      table.Index(c.index, {primary ? "id" : "note"}, true, primary);
    }
    table.Row({c.id, "Ann", "b", "20240101000000", "2", c.note});
    table.AttachBlob("body", "b");
    EXPECT_EQ(c.keys, table.Keys(c.queryMode, c.insertId));
  }
}

}  // namespace
}  // namespace corvanta
