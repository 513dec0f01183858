/*
 * Stores parameter values with their declared field types and looks parameters up by index or by
 * name. Every setter funnels through Assign, which sets the type, the value and the bound flag
 * together; SetValue and SetBlobData choose a type only when none is declared yet. TParams owns
 * its parameters through unique pointers, so the references returned by CreateParam, Items and the
 * lookups survive later additions. The non-const overloads forward to the const ones and cast the
 * result back.
 */
#include "framework/params.h"

#include <limits>
#include <utility>

#include "framework/exceptions.h"
#include "framework/format.h"
#include "platform/text_case.h"

namespace corvanta {

namespace {

TFieldType TypeOfValue(const Variant& value) {
  switch (value.Type()) {
    case VariantType::Boolean:
      return ftBoolean;
    case VariantType::Integer: {
      const std::int64_t v = value.AsInteger();
      // An integer outside the 32-bit signed range becomes ftLargeint: 3000000000 is ftLargeint,
      // while -5 is ftInteger.
      const bool fits = v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
      return fits ? ftInteger : ftLargeint;
    }
    case VariantType::Double:
      return ftFloat;
    case VariantType::DateTime:
      return ftDateTime;
    case VariantType::String:
      return ftString;
    case VariantType::Null:
    case VariantType::Array:
      break;
  }
  return ftUnknown;
}

}  // namespace

void TParam::Assign(TFieldType dataType, Variant value) {
  dataType_ = dataType;
  value_ = std::move(value);
  bound_ = true;
}

void TParam::SetValue(Variant value) {
  // A declared type wins over the value's kind, so a parameter declared ftString that receives an
  // integer keeps ftString.
  const TFieldType dataType = dataType_ == ftUnknown ? TypeOfValue(value) : dataType_;
  Assign(dataType, std::move(value));
}

void TParam::SetAsString(std::string value) { Assign(ftString, Variant(std::move(value))); }
void TParam::SetAsSmallInt(std::int16_t value) { Assign(ftSmallint, Variant(static_cast<std::int64_t>(value))); }
void TParam::SetAsInteger(std::int32_t value) { Assign(ftInteger, Variant(static_cast<std::int64_t>(value))); }
void TParam::SetAsLargeInt(std::int64_t value) { Assign(ftLargeint, Variant(value)); }
void TParam::SetAsFloat(double value) { Assign(ftFloat, Variant(value)); }
void TParam::SetAsCurrency(double value) { Assign(ftCurrency, Variant(value)); }
void TParam::SetAsBoolean(bool value) { Assign(ftBoolean, Variant(value)); }
void TParam::SetAsDate(TDateTime value) { Assign(ftDate, Variant(VarDateTime{value})); }
void TParam::SetAsTime(TDateTime value) { Assign(ftTime, Variant(VarDateTime{value})); }
void TParam::SetAsDateTime(TDateTime value) { Assign(ftDateTime, Variant(VarDateTime{value})); }

std::string TParam::AsBlob() const {
  // A null value reads as empty text without going through AsString.
  if (value_.IsNull()) return std::string();
  return value_.AsString();
}

void TParam::SetBlobData(std::string data) {
  Assign(dataType_ == ftUnknown ? ftBlob : dataType_, Variant(std::move(data)));
}

TParam& TParams::CreateParam(TFieldType dataType, std::string name) {
  items_.push_back(std::make_unique<TParam>(dataType, std::move(name)));
  return *items_.back();
}

const TParam& TParams::Items(int index) const {
  // The index goes into the EListError message as a signed decimal.
  if (index < 0 || index >= Count()) throw EListError(Format("List index out of bounds (%d)", {index}));
  return *items_[static_cast<std::size_t>(index)];
}

TParam& TParams::Items(int index) { return const_cast<TParam&>(std::as_const(*this).Items(index)); }

const TParam* TParams::FindParam(std::string_view name) const {
  for (const auto& item : items_) {
    // Returns at the first match in creation order, so a later parameter with the same name is
    // never found here.
    if (AsciiSameText(item->Name(), name)) return item.get();
  }
  return nullptr;
}

TParam* TParams::FindParam(std::string_view name) { return const_cast<TParam*>(std::as_const(*this).FindParam(name)); }

const TParam& TParams::ParamByName(std::string_view name) const {
  const TParam* param = FindParam(name);
  if (!param) throw EDatabaseError(Format("Parameter '%s' not found", {name}));
  return *param;
}

TParam& TParams::ParamByName(std::string_view name) {
  return const_cast<TParam&>(std::as_const(*this).ParamByName(name));
}

}  // namespace corvanta
