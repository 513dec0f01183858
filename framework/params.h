// TParam and TParams: the named, typed values a statement's parameter
// references are replaced by.
//
// A parameter has a name, a declared data type and a value (a Variant, null
// until assigned). Every value setter marks it bound; the typed setters
// (SetAsString, SetAsInteger, ...) also set the declared type. The BLOB text
// of a parameter is its string value: bytes, NUL included.
//
// A TParams owns its parameters in creation order; references to them stay
// valid until the collection is cleared or destroyed. Names are compared
// ignoring ASCII case and the first parameter of a name wins.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/date_time.h"
#include "framework/field_type.h"
#include "framework/variant.h"

namespace corvanta {

class TParam {
 public:
  TParam() = default;
  TParam(TFieldType dataType, std::string name) : name_(std::move(name)), dataType_(dataType) {}

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType dataType) { dataType_ = dataType; }

  // Whether a value was assigned; Clear leaves it as it is.
  bool Bound() const { return bound_; }
  void SetBound(bool bound) { bound_ = bound; }

  const Variant& Value() const { return value_; }
  bool IsNull() const { return value_.IsNull(); }

  // Assigns value (null included). The declared type stays; when it is
  // ftUnknown it is taken from the value's kind: ftBoolean, ftInteger
  // (ftLargeint for an integer outside 32 bits), ftFloat, ftDateTime or
  // ftString; null and arrays leave it ftUnknown.
  void SetValue(Variant value);
  // Each assigns the value and declares the type named after the setter
  // (SetAsCurrency: ftCurrency, held as a double; the date and time setters
  // hold a VarDateTime).
  void SetAsString(std::string value);
  void SetAsSmallInt(std::int16_t value);
  void SetAsInteger(std::int32_t value);
  void SetAsLargeInt(std::int64_t value);
  void SetAsFloat(double value);
  void SetAsCurrency(double value);
  void SetAsBoolean(bool value);
  void SetAsDate(TDateTime value);
  void SetAsTime(TDateTime value);
  void SetAsDateTime(TDateTime value);

  // The BLOB text: the value when it is a string, empty when it is null, else
  // the value's AsString (EVariantError for an array).
  std::string AsBlob() const;
  // Assigns data as the string value; declares ftBlob when the type was
  // ftUnknown, else keeps it (ftMemo, ftGraphic, ...).
  void SetBlobData(std::string data);

  // Makes the value null.
  void Clear() { value_ = Variant(); }

 private:
  void Assign(TFieldType dataType, Variant value);

  std::string name_;
  TFieldType dataType_ = ftUnknown;
  Variant value_;
  bool bound_ = false;
};

class TParams {
 public:
  TParams() = default;
  TParams(const TParams&) = delete;
  TParams& operator=(const TParams&) = delete;
  TParams(TParams&&) = default;
  TParams& operator=(TParams&&) = default;

  // Appends an unassigned parameter; names need not be unique.
  TParam& CreateParam(TFieldType dataType, std::string name);
  int Count() const { return static_cast<int>(items_.size()); }
  // The parameter at index; raises EListError "List index out of bounds (%d)"
  // outside the collection.
  TParam& Items(int index);
  const TParam& Items(int index) const;
  void Clear() { items_.clear(); }

  // The first parameter named name (ASCII case ignored), or null.
  TParam* FindParam(std::string_view name);
  const TParam* FindParam(std::string_view name) const;
  // The same, raising EDatabaseError "Parameter '<name>' not found" when
  // there is none.
  TParam& ParamByName(std::string_view name);
  const TParam& ParamByName(std::string_view name) const;

 private:
  std::vector<std::unique_ptr<TParam>> items_;
};

}  // namespace corvanta
