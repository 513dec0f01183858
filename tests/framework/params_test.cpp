// Parameters: what each setter assigns and declares, the BLOB text, and the
// collection's lookup by name.
#include "framework/params.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/exceptions.h"

namespace corvanta {
namespace {

using namespace std::string_literals;

// static_assert pins these TFieldType numbers at compile time, so inserting or reordering
// enumerators fails the build instead of a test run.
TEST(FieldType, NumbersFollowTheDeclaredOrder) {
  static_assert(ftUnknown == 0 && ftString == 1 && ftInteger == 3 && ftBoolean == 5 && ftCurrency == 7);
  static_assert(ftDate == 9 && ftDateTime == 11 && ftBlob == 15 && ftMemo == 16 && ftLargeint == 25);
}

// Each setter overwrites the declared type with its own, stores the value and marks the param
// bound; the string case keeps an embedded zero byte to show the text is not cut there.
TEST(Param, TypedSettersAssignBindAndDeclare) {
  struct Case {
    const char* name;
    std::function<void(TParam&)> set;
    TFieldType type;
    Variant value;
  } cases[] = {
      {"string", [](TParam& p) { p.SetAsString("a\0b"s); }, ftString, Variant("a\0b"s)},
      {"smallint", [](TParam& p) { p.SetAsSmallInt(-32768); }, ftSmallint, Variant(-32768)},
      {"integer", [](TParam& p) { p.SetAsInteger(2147483647); }, ftInteger, Variant(2147483647)},
      {"largeint", [](TParam& p) { p.SetAsLargeInt(-5000000000); }, ftLargeint, Variant(std::int64_t{-5000000000})},
      {"float", [](TParam& p) { p.SetAsFloat(1.5); }, ftFloat, Variant(1.5)},
      {"currency", [](TParam& p) { p.SetAsCurrency(12.34); }, ftCurrency, Variant(12.34)},
      {"boolean", [](TParam& p) { p.SetAsBoolean(false); }, ftBoolean, Variant(false)},
      {"date", [](TParam& p) { p.SetAsDate(45000); }, ftDate, Variant(VarDateTime{45000})},
      {"time", [](TParam& p) { p.SetAsTime(0.25); }, ftTime, Variant(VarDateTime{0.25})},
      {"datetime", [](TParam& p) { p.SetAsDateTime(-1.25); }, ftDateTime, Variant(VarDateTime{-1.25})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ftMemo differs from every setter's type, so each DataType check proves the setter replaced
    // it.
    TParam param(ftMemo, "p");
    EXPECT_FALSE(param.Bound());
    c.set(param);
    EXPECT_EQ(c.type, param.DataType());
    EXPECT_EQ(c.value, param.Value());
    EXPECT_TRUE(param.Bound());
    EXPECT_FALSE(param.IsNull());
  }
}

// SetValue takes the type from the value only on an ftUnknown param, while ftCurrency stays
// ftCurrency. Integers become ftInteger while they fit 32 bits (-2147483648 does) and ftLargeint
// past that (2147483648); null and arrays leave ftUnknown.
TEST(Param, SetValueTakesTheTypeFromTheValueOnlyWhenUndeclared) {
  struct Case {
    Variant value;
    TFieldType undeclared;
  } cases[] = {
      {Variant(), ftUnknown},
      {Variant(true), ftBoolean},
      {Variant(std::int64_t{-2147483648}), ftInteger},
      {Variant(std::int64_t{2147483648}), ftLargeint},
      {Variant(0.5), ftFloat},
      {Variant(VarDateTime{1}), ftDateTime},
      {Variant("x"), ftString},
      {Variant(std::vector<Variant>{Variant(1)}), ftUnknown},
  };
  for (const Case& c : cases) {
    // Null and array values get fixed labels instead of their AsString text.
    SCOPED_TRACE(c.value.IsNull() ? "null" : c.value.Type() == VariantType::Array ? "array" : c.value.AsString());
    TParam undeclared(ftUnknown, "u");
    undeclared.SetValue(c.value);
    EXPECT_EQ(c.undeclared, undeclared.DataType());
    EXPECT_EQ(c.value, undeclared.Value());
    // Even a null value marks the param bound.
    EXPECT_TRUE(undeclared.Bound());

    TParam declared(ftCurrency, "d");
    declared.SetValue(c.value);
    EXPECT_EQ(ftCurrency, declared.DataType());
    EXPECT_EQ(c.value, declared.Value());
  }
}

// SetBlobData stores the bytes as a string value and declares ftBlob only on an undeclared param;
// ftMemo keeps its type. The bytes include zero, 0x1a, 0xff, a quote and a backslash, all of which
// must come back unchanged.
TEST(Param, BlobDataIsTheStringValueWithItsZeroBytes) {
  const std::string bytes = "\0\x1a\xff'\\"s;
  TParam undeclared(ftUnknown, "b");
  undeclared.SetBlobData(bytes);
  EXPECT_EQ(ftBlob, undeclared.DataType());
  EXPECT_EQ(Variant(bytes), undeclared.Value());
  EXPECT_EQ(bytes, undeclared.AsBlob());
  EXPECT_TRUE(undeclared.Bound());

  TParam memo(ftMemo, "m");
  memo.SetBlobData("text");
  EXPECT_EQ(ftMemo, memo.DataType());

  // The BLOB text follows whatever value was assigned last.
  undeclared.SetValue(Variant("later"));
  EXPECT_EQ("later", undeclared.AsBlob());
  undeclared.Clear();
  // After Clear the value is null and AsBlob gives an empty string.
  EXPECT_EQ("", undeclared.AsBlob());
}

// Clear empties only the value: the param stays bound and keeps the type its setter gave it.
TEST(Param, ClearNullsTheValueAndKeepsTypeAndBinding) {
  TParam param(ftUnknown, "p");
  param.SetAsInteger(7);
  param.Clear();
  EXPECT_TRUE(param.IsNull());
  EXPECT_TRUE(param.Bound());
  EXPECT_EQ(ftInteger, param.DataType());
}

// Holding a reference to the first param across 100 more insertions checks that growth never moves
// existing params. Indexes outside 0..Count-1 raise EListError naming the index.
TEST(Params, KeepOrderAndStableReferences) {
  TParams params;
  TParam& first = params.CreateParam(ftString, "first");
  first.SetAsString("kept");
  for (int i = 0; i < 100; ++i) params.CreateParam(ftInteger, "n" + std::to_string(i));
  ASSERT_EQ(101, params.Count());
  EXPECT_EQ(&first, &params.Items(0));
  EXPECT_EQ("kept", first.Value().AsString());
  EXPECT_EQ("n99", params.Items(100).Name());
  EXPECT_EQ(ftInteger, params.Items(1).DataType());
  // A created param starts unbound, even with a declared type.
  EXPECT_FALSE(params.Items(1).Bound());
  for (int index : {-1, 101}) {
    try {
      params.Items(index);
      ADD_FAILURE() << "no exception for " << index;
    } catch (const EListError& e) {
      EXPECT_EQ("List index out of bounds (" + std::to_string(index) + ")", e.Message());
    }
  }
}

// Lookup folds only ASCII letters, so 0xC4 and 0xE4 stay distinct. A trailing space, a prefix or a
// longer name gives no match, the empty name is a valid name, and "Id" shadows the later "ID".
TEST(Params, LookupIgnoresAsciiCaseAndTakesTheFirstMatch) {
  TParams params;
  TParam& id = params.CreateParam(ftInteger, "Id");
  params.CreateParam(ftString, "ID");
  TParam& accented = params.CreateParam(ftString, "\xc4x");
  TParam& empty = params.CreateParam(ftString, "");

  struct Case {
    std::string name;
    const TParam* found;
  } cases[] = {
      {"id", &id}, {"ID", &id}, {"iD", &id}, {"\xc4x", &accented}, {"\xe4x", nullptr},
      {"", &empty}, {"Id ", nullptr}, {"I", nullptr}, {"Idx", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.found, params.FindParam(c.name));
    // The const overload must find the very same object.
    EXPECT_EQ(c.found, std::as_const(params).FindParam(c.name));
    if (c.found) {
      EXPECT_EQ(c.found, &params.ParamByName(c.name));
    }
  }
}

// ParamByName throws EDatabaseError with the name in quotes; "50%s" shows the name goes into the
// message as plain text and is not read as a directive.
TEST(Params, ParamByNameRaisesTheLookupError) {
  TParams params;
  params.CreateParam(ftString, "known");
  for (const std::string name : {"missing", "", "50%s"}) {
    try {
      std::as_const(params).ParamByName(name);
      ADD_FAILURE() << "no exception for " << name;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ("Parameter '" + name + "' not found", e.Message());
    }
  }
}

}  // namespace
}  // namespace corvanta
