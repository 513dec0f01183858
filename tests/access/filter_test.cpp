// Filters over record buffers: filter texts compiled against the fields and
// evaluated for three records, record-callback filters, inactive filters.
#include "access/filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "access/field_values.h"
#include "access/fields.h"
#include "framework/filter_expression.h"
#include "tests/support/field_source.h"

namespace corvanta {
namespace {

using test::MakeColumn;

// Three records filled from one described field list, with the filter field descriptions taken
// from those same fields, so compiled texts are checked against the layout the records use.
class FilterTest : public testing::Test {
 protected:
  FilterTest()
      : source_({{MakeColumn("Name", kTypeVarString, 20)},
                 {MakeColumn("Price", kTypeDouble, 22)},
                 {MakeColumn("Qty", kTypeLong, 11)},
                 {MakeColumn("Born", kTypeDate, 10)},
                 {MakeColumn("At", kTypeTime, 10)},
                 {MakeColumn("Stamp", kTypeDateTime, 19)},
                 {MakeColumn("Note", kTypeVarString, 20)},
                 {MakeColumn("Flag", kTypeString, 1, 0x0100), "y,n"},
                 {MakeColumn("Big", kTypeLongLong, 20)},
                 {MakeColumn("Unit Price", kTypeDouble, 22)}}),
        fields_(&source_) {
    fields_.DescribeAll();
    // Record one has a NULL Note; record three has NULL Born and Stamp; in record one Big needs
    // more than 32 bits.
    const std::vector<std::vector<const char*>> rows = {
        {"Anna", "12.5", "3", "1990-05-01", "08:30:00", "2024-01-02 10:00:00", nullptr, "Y", "5000000000", "1"},
        {"anna", "9", "10", "2001-12-31", "23:59:59", "2024-01-02 09:00:00", "it's", "N", "-1", "2"},
        {"nna", "10", "0", nullptr, "00:00:00", nullptr, "x", "Y", "0", "3"},
    };
    for (const auto& row : rows) {
      records_.emplace_back(fields_.RecordBufferSize());
      std::vector<std::uint32_t> lengths;
      for (const char* v : row) lengths.push_back(v ? static_cast<std::uint32_t>(std::strlen(v)) : 0);
      FetchRow(fields_, row.data(), lengths.data(), records_.back().data());
    }
    // Taken after DescribeAll, from the described fields.
    filterFields_ = FilterFieldsOf(fields_);
  }

  // The verdict for each record, as "TFT".
  std::string Verdicts(const std::string& text, TFilterOptions options = {}) {
    // Compiled anew for each call; the filter gets no callback and no client, only the compiled
    // bytes, and must be activated, because an inactive filter passes nothing.
    const std::vector<std::uint8_t> compiled = CompileFilterExpression(text, filterFields_, options);
    TmySQLFilter filter(fields_, nullptr, compiled.data(), nullptr);
    filter.SetActive(true);
    std::string verdicts;
    for (auto& record : records_) {
      const Variant v = filter.Evaluate(record.data());
      // Only a Boolean true counts as T: a NULL, a failure or a non-Boolean result all give F.
      verdicts += v.Type() == VariantType::Boolean && v.AsBoolean() ? 'T' : 'F';
    }
    return verdicts;
  }

  test::TestFieldSource source_;
  TmySQLFields fields_;
  std::vector<std::vector<std::uint8_t>> records_;
  std::vector<TFilterField> filterFields_;
};

// Worked cases: 'Qty >= 3 AND Price < 10 OR Big = 0' is true for record two (Qty 10, Price 9) and
// record three (Big 0), so AND binds before OR; LIKE 'A%' matches 'anna' as well, while '='
// against 'An*' matches only 'Anna' unless foCaseInsensitive is set; a trailing * compares as a
// prefix unless foNoPartialCompare is set; '?' stands for exactly one character, so 'nna' fails
// '?nna'.
TEST_F(FilterTest, CompiledTextsDecideRecordByRecord) {
  const struct {
    const char* text;
    TFilterOptions options;
    const char* verdicts;
  } cases[] = {
      {"Price > 10", {}, "TFF"},
      {"Price >= 10", {}, "TFT"},
      {"Qty <= 3", {}, "TFT"},
      {"Qty <> 3", {}, "FTT"},
      {"10 < Price", {}, "TFF"},
      {"Price = NULL", {}, "FFF"},
      {"Price = NULL OR Qty = 3", {}, "TFF"},       // null OR true is true
      {"Price = NULL AND Qty = 3", {}, "FFF"},
      {"NOT (Price = NULL AND Qty = 10)", {}, "TFT"},  // null AND false is false
      {"Qty = 3 OR Name LIKE 'n%'", {}, "TFT"},
      {"(Qty = 3 OR Qty = 10) AND NOT Name LIKE 'A%'", {}, "FFF"},
      {"Qty >= 3 AND Price < 10 OR Big = 0", {}, "FTT"},
      {"Note = NULL", {}, "FFF"},
      {"Price > 10 AND Name LIKE 'A%'", {}, "TFF"},
      {"Name LIKE 'A%'", {}, "TTF"},
      {"Name LIKE '?nna'", {}, "TTF"},
      {"Note IS NULL", {}, "TFF"},
      {"Note IS NOT NULL", {}, "FTT"},
      {"Note = 'x'", {}, "FFT"},
      {"Note <> 'x'", {}, "FTF"},
      {"Note = 'it''s'", {}, "FTF"},
      {"Qty IN (3, 0)", {}, "TFT"},
      {"Qty * 2 + 1 = 21", {}, "FTF"},
      {"Qty - 1 < 0 OR Price / 2 >= 6.25", {}, "TFT"},
      {"NOT (Qty = 3) AND Flag", {}, "FFT"},
      {"Flag = TRUE", {}, "TFT"},
      {"Born = '1990-05-01'", {}, "TFF"},
      {"Born < '2000-01-01'", {}, "TFF"},
      {"Born IS NULL", {}, "FFT"},
      {"At >= '12:00'", {}, "FTF"},
      {"At = '08:30:00'", {}, "TFF"},
      {"Stamp > '2024-01-02 09:30'", {}, "TFF"},
      {"Big > 4000000000", {}, "TFF"},
      {"Big = -1", {}, "FTF"},
      {"[Unit Price] = 2", {}, "FTF"},
      {"UPPER(Name) = 'ANNA'", {}, "TTF"},
      {"LOWER(Name) = 'anna'", {}, "TTF"},
      {"Name = 'ANNA'", {foCaseInsensitive}, "TTF"},
      {"Name <> 'ANNA'", {foCaseInsensitive}, "FFT"},
      {"Name = 'an*'", {foCaseInsensitive}, "TTF"},
      {"Name = 'An*'", {}, "TFF"},
      {"Name = 'An*'", {foNoPartialCompare}, "FFF"},
      {"Price / 0 > 1", {}, "FFF"},  // a failure does not pass
      {"Note", {}, "FFF"},           // a text is no verdict
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.verdicts, Verdicts(c.text, c.options));
  }
}

TEST_F(FilterTest, CallbackFiltersAndInactiveFilters) {
  int calls = 0;
  // The callback receives the client pointer passed last to the constructor, the record and 0; any
  // nonzero answer (7 here) reads as true.
  TmySQLFilter callback(
      fields_,
      [&](void* client, std::uint8_t* record, std::int16_t zero) -> std::int16_t {
        ++calls;
        EXPECT_EQ(&calls, client);
        EXPECT_EQ(0, zero);
        return record == records_[1].data() ? 7 : 0;
      },
      nullptr, &calls);
  // An inactive filter answers false without calling the callback.
  EXPECT_FALSE(callback.Evaluate(records_[1].data()).AsBoolean()) << "inactive";
  EXPECT_EQ(0, calls);
  callback.SetActive(true);
  EXPECT_FALSE(callback.Evaluate(records_[0].data()).AsBoolean());
  EXPECT_TRUE(callback.Evaluate(records_[1].data()).AsBoolean());
  EXPECT_EQ(2, calls);

  const std::vector<std::uint8_t> compiled = CompileFilterExpression("Qty >= 0", filterFields_);
  TmySQLFilter expression(fields_, nullptr, compiled.data(), nullptr);
  // Never activated, so even a condition that every record meets gives false.
  EXPECT_FALSE(expression.Evaluate(records_[0].data()).AsBoolean());
}

TEST_F(FilterTest, DamagedExpressionsDoNotPass) {
  std::vector<std::uint8_t> compiled = CompileFilterExpression("Qty = 3 OR Name LIKE 'A%'", filterFields_);
  // Every byte of the node area replaced in turn: never a crash, never a read
  // outside the expression (the sanitizer build watches).
  for (std::size_t at = kFilterHeaderSize; at < compiled.size(); ++at) {
    for (std::uint8_t value : {0x00, 0x01, 0x7F, 0xFF}) {
      // A fresh copy for each value, so each run damages exactly one byte of the node area and
      // leaves the header as compiled.
      std::vector<std::uint8_t> damaged = compiled;
      damaged[at] = value;
      TmySQLFilter filter(fields_, nullptr, damaged.data(), nullptr);
      filter.SetActive(true);
      // The verdicts are ignored; the test only needs Evaluate to return for every record.
      for (auto& record : records_) filter.Evaluate(record.data());
    }
  }
}

}  // namespace
}  // namespace corvanta
