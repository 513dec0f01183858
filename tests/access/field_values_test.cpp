// Fields on hand-made column descriptors: the record layout, the row fetch
// from column texts, GetField and PutField, the texts of key values, and the
// index descriptions built from index listing rows.
#include "access/field_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "access/fields.h"
#include "access/indexes.h"
#include "access/native_exception.h"
#include "framework/date_time.h"
#include "tests/support/field_source.h"
#include "types/sql_values.h"

namespace corvanta {
namespace {

// Column flag bits as the descriptors carry them, combined with | into MakeColumn's flags
// argument; kUniqueKey, kPrimary and kNotNull make a field required, kEnum and kSet bring in a
// member list, and kBinary keeps a BLOB from becoming a memo.
constexpr std::uint32_t kNotNull = 0x0001, kPrimary = 0x0002, kUniqueKey = 0x0004, kBlob = 0x0010,
                        kUnsigned = 0x0020, kBinary = 0x0080, kEnum = 0x0100, kAutoIncrement = 0x0200,
                        kSet = 0x0800;

using Source = test::TestFieldSource;
using test::MakeColumn;

// Walks all 22 columns in order against the matching row of expected, so a column added to the
// source needs its row at the same place; the count assertion stops the test when the two lists
// differ in length.
TEST(Fields, DescriptionFollowsTypeFlagsAndMembers) {
  // Only the yn entry passes true as its third value, and it is the only column expected to report
  // HasDefault; the '1+1' column, given an empty sixth argument, is the only one expected to be
  // calculated.
  Source source({
      {MakeColumn("yn", kTypeString, 1, kEnum | kNotNull), "Y,N", true},
      {MakeColumn("yesno", kTypeString, 3, kEnum), "yes,no"},
      {MakeColumn("ab", kTypeString, 1, kEnum), "a,b"},
      {MakeColumn("tn", kTypeString, 1, kEnum), "t,n"},
      {MakeColumn("tags", kTypeString, 5, kSet, 3), "x,y,z"},
      {MakeColumn("name", kTypeVarString, 255, kUniqueKey)},
      {MakeColumn("code", kTypeString, 256)},
      {MakeColumn("body", kTypeBlob, 65535, kBlob)},
      {MakeColumn("data", kTypeBlob, 65535, kBlob | kBinary, 70000)},
      {MakeColumn("id", kTypeLong, 10, kUnsigned | kAutoIncrement | kPrimary)},
      {MakeColumn("n", kTypeLong, 11, kAutoIncrement)},
      {MakeColumn("big", kTypeLongLong, 20, kUnsigned)},
      {MakeColumn("price", kTypeDouble, 10)},
      {MakeColumn("amount", kTypeNewDecimal, 12)},
      {MakeColumn("day", kTypeDate, 10)},
      {MakeColumn("at", kTypeTime, 10)},
      {MakeColumn("stamp", kTypeTimestamp, 19)},
      {MakeColumn("y", kTypeYear, 4, kUnsigned)},
      {MakeColumn("small", kTypeShort, 6, kUnsigned)},
      {MakeColumn(std::string(70, 'c'), kTypeTiny, 4)},
      {MakeColumn("1+1", kTypeLongLong, 3, 0, 0, std::string())},
      {MakeColumn("geo", 255, 12)},
  });
  // Flags read -1 for true and 0 for false. Worked rows: the enum 'Y,N' becomes lftBoolean with
  // native type kTypeEnum and length 2, while 'a,b' stays a 1-character string of length 2;
  // 'yes,no' gives units1 3 and length 4; a 256-long string turns into a memo BLOB of native size
  // 257; double and decimal both map to lftFloat of length 8; type number 255 is lftUnknown with
  // native size 13, its declared 12 plus one.
  struct Expected {
    std::uint16_t type, subType;
    std::int16_t units1;
    std::uint16_t length, nativeType;
    std::int32_t nativeSize;
    std::int16_t required, hasDefault, calculated;
  } expected[] = {
      {lftBoolean, 0, 2, 2, kTypeEnum, 2, -1, -1, 0},
      {lftString, 0, 3, 4, kTypeString, 4, 0, 0, 0},
      {lftString, 0, 1, 2, kTypeString, 2, 0, 0, 0},
      {lftBoolean, 0, 2, 2, kTypeEnum, 2, 0, 0, 0},
      {lftString, 0, 3, 4, kTypeSet, 5, 0, 0, 0},
      {lftString, 0, 255, 256, kTypeVarString, 256, -1, 0, 0},
      {lftBlob, lstMemo, 4, 4, kTypeBlob, 257, 0, 0, 0},
      {lftBlob, lstMemo, 4, 4, kTypeBlob, 65535, 0, 0, 0},
      {lftBlob, 0, 4, 4, kTypeBlob, 70000, 0, 0, 0},
      {lftUInt32, 0, 4, 4, kTypeLong, 4, -1, 0, 0},
      {lftInt32, lstAutoInc, 4, 4, kTypeLong, 4, 0, 0, 0},
      {lftInt64, 0, 8, 8, kTypeLongLong, 8, 0, 0, 0},
      {lftFloat, 0, 32, 8, kTypeDouble, 8, 0, 0, 0},
      {lftFloat, 0, 32, 8, kTypeNewDecimal, 8, 0, 0, 0},
      {lftDate, 0, 8, 8, kTypeDate, 8, 0, 0, 0},
      {lftTime, 0, 8, 8, kTypeTime, 8, 0, 0, 0},
      {lftDateTime, 0, 8, 8, kTypeTimestamp, 8, 0, 0, 0},
      {lftUInt32, 0, 4, 4, kTypeYear, 4, 0, 0, 0},
      {lftUInt16, 0, 2, 2, kTypeShort, 2, 0, 0, 0},
      {lftInt16, 0, 2, 2, kTypeTiny, 2, 0, 0, 0},
      {lftInt64, 0, 8, 8, kTypeLongLong, 8, 0, 0, -1},
      {lftUnknown, 0, 0, 0, 255, 13, 0, 0, 0},
  };
  // There is no DescribeAll call here: the test relies on FieldByNumber handing back described
  // fields by itself.
  TmySQLFields fields(&source);
  ASSERT_EQ(static_cast<int>(std::size(expected)), source.ColumnCount());
  // Running sum of field lengths: each field's Offset must equal the lengths of all fields before
  // it, so the record is laid out in column order with no gaps.
  std::uint16_t offset = 0;
  for (int n = 1; n <= source.ColumnCount(); ++n) {
    const Expected& e = expected[n - 1];
    const TmySQLField& field = fields.FieldByNumber(n);
    SCOPED_TRACE(field.FieldName());
    EXPECT_EQ(n, field.FieldNumber());
    EXPECT_EQ(e.type, field.FieldType());
    EXPECT_EQ(e.subType, field.FieldSubType());
    EXPECT_EQ(e.units1, field.FieldUnits1());
    EXPECT_EQ(0, field.FieldUnits2());
    EXPECT_EQ(e.length, field.FieldLength());
    EXPECT_EQ(e.nativeType, field.NativeType());
    EXPECT_EQ(e.nativeType, source.Column(n).FieldType) << "the adjusted type is written back";
    EXPECT_EQ(e.nativeSize, field.NativeSize());
    EXPECT_EQ(e.required, field.Validity().Required);
    EXPECT_EQ(e.hasDefault, field.Validity().HasDefault);
    EXPECT_EQ(e.calculated, field.Desc().Calculated);
    // Every described field carries ValidityState 2, whatever its flags.
    EXPECT_EQ(2, field.Desc().ValidityState);
    EXPECT_EQ(offset, field.Desc().Offset);
    offset = static_cast<std::uint16_t>(offset + field.FieldLength());
  }
  // A 70-character name is cut to its first 63 characters.
  EXPECT_EQ(std::string(63, 'c'), fields.FieldByNumber(20).FieldName());
  // Column sizes: the SET column takes its declared length + 1 although its
  // field holds only the longest value, the long string turned memo and the
  // unknown column their length + 1; every other column its field length.
  const std::uint32_t recordSize = offset + (6 - 4) + (257 - 4) + 13 + 22;
  EXPECT_EQ(recordSize, fields.RecordSize());
  // Field 22's null offset is recordSize plus 8 × 21, so its slot lies 8 bytes per column into the
  // 176-byte area after the record; the bookmark sits one byte past that area, and the buffer ends
  // 8 bytes after the bookmark.
  EXPECT_EQ(recordSize + 8u * 22, fields.FieldByNumber(22).Desc().NullOffset + 8u);
  EXPECT_EQ(recordSize + 8u * 22 + 1, fields.BookmarkPosition());
  EXPECT_EQ(recordSize + 8u * 22 + 9, fields.RecordBufferSize());
  // Name lookup ignores case ("ID" finds id, field 10) and answers 0 for a name that no column
  // has.
  EXPECT_EQ(10, fields.FieldNumberOf("ID"));
  EXPECT_EQ(0, fields.FieldNumberOf("nope"));
}

// Field numbers are 1-based: 0, a negative number and one past the last column each raise engine
// code 10003 instead of returning a field.
TEST(Fields, BadFieldNumbersAndOversizedRecordsAreInvalidRecordStructures) {
  Source source(std::vector<Source::Entry>{Source::Entry(MakeColumn("a", kTypeLong, 11))});
  TmySQLFields fields(&source);
  for (int n : {0, -1, 2}) {
    try {
      fields.FieldByNumber(n);
      ADD_FAILURE() << n << " gave a field";
    } catch (const EmySQLException& e) {
      EXPECT_EQ(10003, e.EngineCode());
    }
  }
  // 300 VARCHAR(255) columns, each a 256-byte field, make a 76800-byte record; DescribeAll refuses
  // it with an exception and leaves no field counted.
  std::vector<Source::Entry> wide;
  for (int i = 0; i < 300; ++i) wide.push_back({MakeColumn("c" + std::to_string(i), kTypeVarString, 255)});
  Source wideSource(wide);
  TmySQLFields wideFields(&wideSource);
  EXPECT_THROW(wideFields.DescribeAll(), EmySQLException);
  EXPECT_EQ(0, wideFields.Count());
}

// One row of every kind through the row fetch, GetField and PutField.
class RecordTest : public testing::Test {
 protected:
  // Fifteen columns, one for each kind of field value, so each test can fetch or put a whole row
  // by column position.
  RecordTest()
      : source_({
            {MakeColumn("i16", kTypeShort, 6)},
            {MakeColumn("i32", kTypeLong, 11)},
            {MakeColumn("u32", kTypeLong, 10, kUnsigned)},
            {MakeColumn("i64", kTypeLongLong, 20, kUnsigned)},
            {MakeColumn("f", kTypeDouble, 22)},
            {MakeColumn("dec", kTypeNewDecimal, 12)},
            {MakeColumn("tags", kTypeString, 5, kSet, 3), "x,y,z"},
            {MakeColumn("d", kTypeDate, 10)},
            {MakeColumn("t", kTypeTime, 10)},
            {MakeColumn("dt", kTypeDateTime, 19)},
            {MakeColumn("ts", kTypeTimestamp, 19)},
            {MakeColumn("yn", kTypeString, 1, kEnum), "y,n"},
            {MakeColumn("s", kTypeVarString, 8)},
            {MakeColumn("b", kTypeBlob, 65535, kBlob)},
            {MakeColumn("n", kTypeVarString, 8)},
        }),
        fields_(&source_) {
    // Described before the buffer is sized, so RecordBufferSize covers every column; the 0xAA fill
    // marks bytes that no field should touch, which the PutField test checks at its end.
    fields_.DescribeAll();
    buffer_.assign(fields_.RecordBufferSize(), 0xAA);
  }

  // values must give one text per column, in column order; a null entry gets length 0 and arrives
  // as a NULL column.
  void Fetch(const std::vector<const char*>& values) {
    std::vector<std::uint32_t> lengths;
    for (const char* v : values) lengths.push_back(v ? static_cast<std::uint32_t>(std::strlen(v)) : 0);
    FetchRow(fields_, values.data(), lengths.data(), buffer_.data());
  }
  // For an unknown name FieldNumberOf answers 0, which FieldByNumber rejects by throwing, so a
  // misspelled name fails the test loudly.
  TmySQLField& Field(const char* name) { return fields_.FieldByNumber(fields_.FieldNumberOf(name)); }
  template <typename T>
  T Get(const char* name) {
    // Value-initialised, so a GetField that returns false leaves a zero; the expectation names the
    // column that gave no value.
    T value{};
    EXPECT_TRUE(GetField(Field(name), &value)) << name;
    return value;
  }
  std::string Text(const char* name) {
    // Sized by FrameworkValueSize and filled with 0x7F, so the returned text depends on GetField
    // writing its terminating zero within that size.
    std::vector<char> text(FrameworkValueSize(Field(name)), '\x7F');
    EXPECT_TRUE(GetField(Field(name), text.data())) << name;
    return text.data();
  }

  Source source_;
  TmySQLFields fields_;
  std::vector<std::uint8_t> buffer_;
};

// Worked conversions: '4294967295' in the unsigned INT reads back as -1, and so does the largest
// unsigned BIGINT; '1899-12-30' is day 693594; '12:00:00' is 43200000 ms; the compact TIMESTAMP
// text gives the same value as the dashed DATETIME text; 'Y' in an enum listed as 'y,n' reads 1.
TEST_F(RecordTest, RowTextsArriveInTheFrameworkFormats) {
  Fetch({"-1234", "-2000000000", "4294967295", "18446744073709551615", "1.5E-7", "12345.67", "x,y", "1899-12-30",
         "12:00:00", "2024-02-29 23:59:58", "20240229235958", "Y", "it's", "blob text", nullptr});
  EXPECT_EQ(-1234, Get<std::int16_t>("i16"));
  EXPECT_EQ(-2000000000, Get<std::int32_t>("i32"));
  EXPECT_EQ(-1, Get<std::int32_t>("u32")) << "stored as signed";
  EXPECT_EQ(-1, Get<std::int64_t>("i64"));
  EXPECT_DOUBLE_EQ(1.5e-7, Get<double>("f"));
  EXPECT_DOUBLE_EQ(12345.67, Get<double>("dec"));
  EXPECT_EQ("x,y", Text("tags"));
  EXPECT_EQ(693594, Get<std::int32_t>("d"));
  EXPECT_EQ(43200000, Get<std::int32_t>("t"));
  const TTimeStamp leapDay = DateTimeToTimeStamp(EncodeDate(2024, 2, 29));
  EXPECT_DOUBLE_EQ(TimeStampToMSecs({86398000, leapDay.Date}), Get<double>("dt"));
  EXPECT_DOUBLE_EQ(TimeStampToMSecs({86398000, leapDay.Date}), Get<double>("ts"));
  EXPECT_EQ(1, Get<std::int16_t>("yn"));
  EXPECT_EQ("it's", Text("s"));
  EXPECT_FALSE(GetField(Field("b"), nullptr)) << "a BLOB's value stays in the row";
  EXPECT_FALSE(Field("b").IsNull());
  // A NULL text makes GetField return false and also sets IsNull, unlike the BLOB above, which
  // returns false while not null.
  EXPECT_FALSE(GetField(Field("n"), nullptr));
  EXPECT_TRUE(Field("n").IsNull());
  // Filling a record from a fetched row marks no field changed.
  for (int n = 1; n <= fields_.Count(); ++n) EXPECT_FALSE(fields_.FieldByNumber(n).IsChanged());
}

// February 30th and the 838-hour time are rejected and read as NULL, while the all-zero DATETIME
// is kept.
TEST_F(RecordTest, ImpossibleDatesReadAsNull) {
  Fetch({"1", "1", "1", "1", "1", "1", "x", "2023-02-30", "838:59:59", "0000-00-00 00:00:00", "00000000000000", "n",
         "a", "b", "c"});
  EXPECT_TRUE(Field("d").IsNull());
  EXPECT_TRUE(Field("t").IsNull());
  EXPECT_FALSE(Field("dt").IsNull()) << "the zero date reads as day 0";
  // 'n' is the second member of 'y,n' and reads 0.
  EXPECT_EQ(0, Get<std::int16_t>("yn"));
  EXPECT_EQ("a", Text("s"));
}

TEST_F(RecordTest, PutFieldThenGetFieldGivesTheValueBack) {
  fields_.BindAll(buffer_.data());
  // Right after BindAll every field reads NULL, although the buffer holds the 0xAA fill.
  for (int n = 1; n <= fields_.Count(); ++n) EXPECT_TRUE(fields_.FieldByNumber(n).IsNull());
  const std::int16_t i16 = -7;
  const std::int32_t i32 = 123456, day = 738000, noon = 43200000;
  const std::int64_t i64 = -9000000000LL;
  const double f = 2.25, stamp = TimeStampToMSecs({3723004, 738000});
  const std::int16_t yes = 1;
  PutField(Field("i16"), &i16);
  PutField(Field("i32"), &i32);
  PutField(Field("i64"), &i64);
  PutField(Field("f"), &f);
  PutField(Field("tags"), "x,y,z,w");  // longer than the field holds: cut
  PutField(Field("d"), &day);
  PutField(Field("t"), &noon);
  PutField(Field("dt"), &stamp);
  PutField(Field("yn"), &yes);
  PutField(Field("s"), "abcdefghijkl");  // cut to the field's 8 characters
  PutField(Field("n"), "after");
  EXPECT_EQ(i16, Get<std::int16_t>("i16"));
  EXPECT_EQ(i32, Get<std::int32_t>("i32"));
  EXPECT_EQ(i64, Get<std::int64_t>("i64"));
  EXPECT_EQ(f, Get<double>("f"));
  // The SET field holds FieldUnits1 = 3 characters, so 'x,y,z,w' is kept as 'x,y'.
  EXPECT_EQ("x,y", Text("tags"));
  EXPECT_EQ(day, Get<std::int32_t>("d"));
  EXPECT_EQ(noon, Get<std::int32_t>("t"));
  double stored;
  // A TIME value sits as a double one byte past ValuePosition: 43200000 ms is half a day, so 0.5.
  std::memcpy(&stored, Field("t").ValuePosition() + 1, sizeof stored);
  EXPECT_EQ(0.5, stored) << "a time is stored on day 0";
  EXPECT_EQ(stamp, Get<double>("dt"));
  EXPECT_EQ(1, Get<std::int16_t>("yn"));
  EXPECT_EQ("abcdefgh", Text("s"));
  EXPECT_EQ("after", Text("n"));
  // PutField marks the field changed and not null; putting nullptr afterwards makes it NULL and
  // GetField false.
  EXPECT_TRUE(Field("s").IsChanged());
  EXPECT_FALSE(Field("s").IsNull());
  PutField(Field("s"), nullptr);
  EXPECT_TRUE(Field("s").IsNull());
  EXPECT_FALSE(GetField(Field("s"), nullptr));
  // Nothing was written beyond the fields' own bytes: the spare byte and the
  // bookmark still hold the fill.
  EXPECT_EQ(0xAA, buffer_[fields_.BookmarkPosition() - 1]);
  EXPECT_EQ(0xAA, buffer_[fields_.BookmarkPosition()]);
}

// Each case turns a framework value into the text used for key values.
TEST_F(RecordTest, KeyValueTexts) {
  const std::int16_t zero = 0, one = 1, two = 2;
  const std::int32_t day = DateTimeToTimeStamp(EncodeDate(2021, 7, 5)).Date, dayZero = 693594, time = 3723000,
                     i32 = -5;
  const double f = 1e20, stamp = TimeStampToMSecs({3723000, 738000});
  const struct {
    const char* field;
    const void* value;
    std::string text;
  } cases[] = {
      {"s", "  it's  ", "it's"},  // compared with the row's own text: not escaped
      {"d", &day, "2021-07-05"},
      {"d", &dayZero, "0000-00-00"},  // day 0 of the date-time values is the zero date
      {"t", &time, "01:02:03"},
      {"dt", &stamp, DateTimeToSqlText(0, TimeStampToDateTime({3723000, 738000}))},
      {"yn", &zero, "n"},
      {"yn", &one, "y"},
      {"yn", &two, ""},
      {"i32", &i32, "-5"},
      {"f", &f, "1E20"},
      {"s", nullptr, ""},
  };
  // Worked: strings lose their surrounding spaces; day 693594 gives '0000-00-00'; 3723000 ms gives
  // 01:02:03; enum 0 and 1 give 'n' and 'y', and any other number an empty text; 1e20 prints as
  // '1E20'; a null value gives ''.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(c.text, FieldValueText(Field(c.field), c.value));
  }
}

// The letters for 0 and 1 come from the member list and are lower-case whatever the list's case or
// order: 'Y,N' and 'n,y' both give n/y, 't,f' and 'F,T' both give f/t, and 't,n' gives f for 0 and
// y for 1.
TEST(Fields, BooleanLettersFollowTheMemberList) {
  const struct {
    std::string list;
    std::string zero, one;
  } cases[] = {{"Y,N", "n", "y"}, {"n,y", "n", "y"}, {"t,f", "f", "t"}, {"F,T", "f", "t"}, {"t,n", "f", "y"}};
  for (const auto& c : cases) {
    Source source({{MakeColumn("b", kTypeString, 1, kEnum), c.list}});
    TmySQLFields fields(&source);
    const TmySQLField& field = fields.FieldByNumber(1);
    EXPECT_EQ(c.zero, BooleanLetter(field, 0)) << c.list;
    EXPECT_EQ(c.one, BooleanLetter(field, 1)) << c.list;
  }
}

// Listing rows with the same key name add columns to one index in the given order, and column
// names are matched without regard to case ("B" is b); a row naming no column raises and adds no
// index, so only two indexes exist.
TEST(Indexes, ListingRowsBuildTheIndexes) {
  Source source({{MakeColumn("a", kTypeLong, 11)}, {MakeColumn("b", kTypeVarString, 9)}, {MakeColumn("c", kTypeShort, 6)}});
  TmySQLFields fields(&source);
  TmySQLIndexes indexes(fields);
  indexes.AddIndexColumn("PRIMARY", "a", false, true, true);
  indexes.AddIndexColumn("PRIMARY", "B", false, true, true);
  indexes.AddIndexColumn("by_c", "c", true, false, false);
  EXPECT_THROW(indexes.AddIndexColumn("by_x", "x", false, false, false), EmySQLException);
  ASSERT_EQ(2, indexes.Count());
  const TmySQLIndex* primary = indexes.IndexByNumber(1);
  // The primary key is listed with an empty name.
  EXPECT_EQ("", primary->IndexName());
  EXPECT_TRUE(primary->Primary());
  EXPECT_TRUE(primary->Unique());
  EXPECT_EQ(2, primary->FldsInKey());
  // BlockSize sums the key fields' lengths: 4 for the INT and 10 for the 9-character VARCHAR; with
  // these two key fields KeyLen is 2 more.
  EXPECT_EQ(4 + 10, primary->BlockSize());
  EXPECT_EQ(4 + 10 + 2, primary->KeyLen());
  // KeyFields holds 1-based field numbers, in listing order.
  EXPECT_EQ(1, primary->Desc().KeyFields[0]);
  EXPECT_EQ(2, primary->Desc().KeyFields[1]);
  // Lookup by name ignores case; the third AddIndexColumn argument made this index descending.
  const TmySQLIndex* byC = indexes.IndexByName("BY_C");
  ASSERT_NE(nullptr, byC);
  EXPECT_EQ(2, byC->IndexNumber());
  EXPECT_TRUE(byC->Descending());
  EXPECT_EQ(-1, byC->Desc().Maintained);
  // Numbers past the count and unknown names give nullptr rather than raising, unlike
  // FieldByNumber.
  EXPECT_EQ(nullptr, indexes.IndexByNumber(3));
  EXPECT_EQ(nullptr, indexes.IndexByName("by_x"));
}

}  // namespace
}  // namespace corvanta
