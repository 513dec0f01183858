// Field descriptions of real columns: a table with a column of every kind
// the fields map, read through the protocol client and described with the
// server's member lists and defaults.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/column_info.h"
#include "access/field_values.h"
#include "access/fields.h"
#include "protocol/client.h"
#include "protocol/result.h"
#include "tests/support/server_port.h"

namespace corvanta {
namespace {

// Dropped and recreated by every SetUp and dropped again by TearDown, so nothing in this database
// outlives one test.
const std::string kDb = "corvanta_test_fields";

// The cursor's part, played by a stored result and DESCRIBE statements.
class ResultSource : public TFieldSource {
 public:
  // Holds references only: the client and the stored result must outlive the source, as they do
  // within the test body.
  ResultSource(TMysqlClient& client, TMysqlResult& result) : client_(client), result_(result) {}
  int ColumnCount() const override { return result_.FieldCount(); }
  // Field numbers are 1-based here and 0-based in the result; the const_cast hands out a writable
  // descriptor because the fields write the adjusted type back into it.
  TMysqlField& Column(int n) override { return const_cast<TMysqlField&>(*result_.FieldDescriptor(n - 1)); }
  std::string EnumList(int n) override {
    const TMysqlField& column = Column(n);
    // 0x0100 and 0x0800 are the ENUM and SET flag bits; other columns get an empty list without a
    // query to the server.
    if (!(column.Flags & (0x0100 | 0x0800))) return "";
    return ColumnEnumList(client_, column.Table.value_or(""), column.Name.value_or(""));
  }
  bool HasDefault(int n) override {
    const TMysqlField& column = Column(n);
    // Only NOT NULL columns (flag 0x0001) ask the server, so a nullable column always reports no
    // default.
    return (column.Flags & 0x0001) && ColumnHasDefault(client_, column.Table.value_or(""), column.Name.value_or(""));
  }

 private:
  TMysqlClient& client_;
  TMysqlResult& result_;
};

class FieldsServer : public testing::Test {
 protected:
  void SetUp() override {
    // Connects as root with an empty password to the local test server port, showing the client's
    // error message if that fails.
    ASSERT_TRUE(client_.Connect("127.0.0.1", "root", "", "", test::ServerPort(), "", 0, false))
        << client_.ErrorMessage();
    // Run in order; the first failing statement stops SetUp. Each table gets one row, so the cross
    // join in the test yields a single row; latin1 keeps one byte per character, so the
    // 255-character columns describe as 255 units.
    for (const std::string& sql : std::vector<std::string>{
             "DROP DATABASE IF EXISTS " + kDb,
             "CREATE DATABASE " + kDb + " DEFAULT CHARSET latin1",
             "USE " + kDb,
             "CREATE TABLE t (iu INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, yn ENUM('Y','N') NOT NULL "
             "DEFAULT 'N', yesno ENUM('yes','no'), ab ENUM('a','b'), tn ENUM('t','n'), st SET('x','y','z'), "
             "vc VARCHAR(255), ch CHAR(255), tx TEXT, bl BLOB, bu BIGINT UNSIGNED, db DOUBLE(10,2), d DATE, "
             "tm TIME, dt DATETIME, ts TIMESTAMP NULL, y YEAR, de DECIMAL(10,2), sm SMALLINT NOT NULL)",
             "CREATE TABLE t2 (ia INT NOT NULL AUTO_INCREMENT PRIMARY KEY)",
             "INSERT INTO t (st, sm) VALUES ('x,y', 1)",
             "INSERT INTO t2 VALUES (1)",
         }) {
      bool ok = false;
      client_.Query(sql, true, ok);
      ASSERT_TRUE(ok) << sql << ": " << client_.ErrorMessage();
    }
  }
  void TearDown() override {
    bool ok = false;
    client_.Query("DROP DATABASE IF EXISTS " + kDb, true, ok);
  }

  TMysqlClient client_;
};

// Worked cases: the unsigned auto-increment primary key iu maps to lftUInt32 with no subtype,
// while the signed ia gets lstAutoInc; TEXT turns into a memo while BLOB stays plain; the
// 70-character alias comes back cut to 63; the expression 1+1 is both required and calculated.
TEST_F(FieldsServer, ColumnsOfEveryKindAreDescribed) {
  bool ok = false;
  // A column name of 70 characters: an alias may be that long.
  std::unique_ptr<TMysqlResult> result =
      client_.Query("SELECT t.*, t2.ia, 1+1 AS expr, t.sm AS " + std::string(70, 'n') + " FROM t, t2", true, ok);
  ASSERT_TRUE(ok && result) << client_.ErrorMessage();
  ResultSource source(client_, *result);
  TmySQLFields fields(&source);
  const struct {
    const char* name;
    std::uint16_t type, subType;
    std::int16_t units1;
    std::uint16_t length, nativeType;
    std::int32_t nativeSize;
    bool required, hasDefault, calculated;
  } expected[] = {
      {"iu", lftUInt32, 0, 4, 4, kTypeLong, 4, true, false, false},
      {"yn", lftBoolean, 0, 2, 2, kTypeEnum, 2, true, true, false},
      {"yesno", lftString, 0, 3, 4, kTypeString, 4, false, false, false},
      {"ab", lftString, 0, 1, 2, kTypeString, 2, false, false, false},
      {"tn", lftBoolean, 0, 2, 2, kTypeEnum, 2, false, false, false},
      {"st", lftString, 0, 3, 4, kTypeSet, 5, false, false, false},
      {"vc", lftString, 0, 255, 256, kTypeVarString, 256, false, false, false},
      {"ch", lftString, 0, 255, 256, kTypeString, 256, false, false, false},
      {"tx", lftBlob, lstMemo, 4, 4, kTypeBlob, 65535, false, false, false},
      {"bl", lftBlob, 0, 4, 4, kTypeBlob, 65535, false, false, false},
      {"bu", lftInt64, 0, 8, 8, kTypeLongLong, 8, false, false, false},
      {"db", lftFloat, 0, 32, 8, kTypeDouble, 8, false, false, false},
      {"d", lftDate, 0, 8, 8, kTypeDate, 8, false, false, false},
      {"tm", lftTime, 0, 8, 8, kTypeTime, 8, false, false, false},
      {"dt", lftDateTime, 0, 8, 8, kTypeDateTime, 8, false, false, false},
      {"ts", lftDateTime, 0, 8, 8, kTypeTimestamp, 8, false, false, false},
      {"y", lftUInt32, 0, 4, 4, kTypeYear, 4, false, false, false},
      {"de", lftFloat, 0, 32, 8, kTypeNewDecimal, 8, false, false, false},
      {"sm", lftInt16, 0, 2, 2, kTypeShort, 2, true, false, false},
      {"ia", lftInt32, lstAutoInc, 4, 4, kTypeLong, 4, true, false, false},
      {"expr", lftInt32, 0, 4, 4, kTypeLong, 4, true, false, true},
      {"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", lftInt16, 0, 2, 2, kTypeShort, 2, true,
       false, false},
  };
  ASSERT_EQ(static_cast<int>(std::size(expected)), source.ColumnCount());
  for (int n = 1; n <= source.ColumnCount(); ++n) {
    const auto& e = expected[n - 1];
    SCOPED_TRACE(e.name);
    const TmySQLField& field = fields.FieldByNumber(n);
    EXPECT_EQ(e.name, field.FieldName());
    EXPECT_EQ(e.type, field.FieldType());
    EXPECT_EQ(e.subType, field.FieldSubType());
    EXPECT_EQ(e.units1, field.FieldUnits1());
    EXPECT_EQ(e.length, field.FieldLength());
    EXPECT_EQ(e.nativeType, field.NativeType());
    EXPECT_EQ(e.nativeSize, field.NativeSize());
    EXPECT_EQ(e.required ? -1 : 0, field.Validity().Required);
    EXPECT_EQ(e.hasDefault ? -1 : 0, field.Validity().HasDefault);
    EXPECT_EQ(e.calculated ? -1 : 0, field.Desc().Calculated);
  }
  // Member lists for the ENUM and SET columns come through ColumnEnumList, in declaration order.
  EXPECT_EQ("Y,N", fields.FieldByNumber(2).Enum_Value());
  EXPECT_EQ("x,y,z", fields.FieldByNumber(6).Enum_Value());

  // The row lands in a record buffer and reads back in the framework formats.
  std::vector<std::uint8_t> buffer(fields.RecordBufferSize());
  // Lengths are fetched before they are read, and each text is passed with its own length, as
  // FetchRow takes them.
  result->FetchLengths(true);
  std::vector<const char*> values;
  std::vector<std::uint32_t> lengths;
  for (int i = 0; i < result->FieldCount(); ++i) {
    values.push_back(result->FieldValue(i));
    lengths.push_back(result->FieldLength(i));
  }
  FetchRow(fields, values.data(), lengths.data(), buffer.data());
  // Starts at -1 so that a GetField which writes nothing cannot pass as the expected 0.
  std::int16_t flag = -1;
  EXPECT_TRUE(GetField(fields.FieldByNumber(2), &flag));
  EXPECT_EQ(0, flag) << "the default 'N'";
  char set[8] = {};
  // A zeroed eight-byte buffer has room for 'x,y', the SET field's 3 characters plus the
  // terminator.
  EXPECT_TRUE(GetField(fields.FieldByNumber(6), set));
  EXPECT_STREQ("x,y", set);
  std::int16_t small = 0;
  EXPECT_TRUE(GetField(fields.FieldByNumber(19), &small));
  EXPECT_EQ(1, small) << "read where the row fetch wrote it, after the SET column";
  // yesno has no value in the row and no default, so it reads NULL.
  EXPECT_FALSE(GetField(fields.FieldByNumber(3), nullptr));
}

}  // namespace
}  // namespace corvanta
