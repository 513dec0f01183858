/*
 * Reads and writes one column of the data set's current record. A framework-format buffer passes
 * through the data set's GetFieldData and SetFieldData, and BLOB columns go through its blob
 * streams. Value decodes the buffer into a Variant by field type. Each As... reader starts from
 * Value and converts, turning variant errors into EConvertError with the field's display name.
 * SetValue encodes a Variant back into the type's format with range checks, and each SetAs...
 * setter wraps its argument in a Variant and calls it.
 */
#include "framework/db_fields.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "framework/data_set.h"
#include "framework/format.h"

namespace corvanta {

namespace {

template <typename T>
T Load(const std::uint8_t* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

std::string Two(int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); }

std::string DateText(TDateTime value) {
  const TDateParts d = DecodeDate(value);
  // Years below 1000 are zero-padded: year 12 gives "0012".
  std::string year = std::to_string(d.Year);
  while (year.size() < 4) year.insert(0, "0");
  return year + "-" + Two(d.Month) + "-" + Two(d.Day);
}

std::string TimeText(TDateTime value) {
  const TTimeParts t = DecodeTime(value);
  return Two(t.Hour) + ":" + Two(t.Minute) + ":" + Two(t.Second);
}

std::string FloatText(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace

TField::TField(TDataSet* dataSet, std::string name, TFieldType type, int size, TFieldKind kind, int fieldNo)
    : dataSet_(dataSet), name_(std::move(name)), type_(type), size_(size), kind_(kind), fieldNo_(fieldNo) {}

// Text formats add one byte for the terminating zero. Types with no fixed format here answer 0,
// which Value reads as null.
int TField::DataSize() const {
  switch (type_) {
    case ftString:
    case ftFixedChar: return size_ + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean: return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime: return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftDateTime: return 8;
    default: return 0;
  }
}

bool TField::GetData(void* dest) const { return dataSet_->GetFieldData(*this, dest); }

void TField::SetData(const void* value) { dataSet_->SetFieldData(*this, value); }

bool TField::IsNull() const { return !GetData(nullptr); }

void TField::BadConversion(const char* kind) const {
  throw EConvertError(Format("Field '%s' cannot be read as %s", {DisplayName(), std::string(kind)}));
}

Variant TField::Value() const {
  if (IsBlob()) {
    if (IsNull()) return Variant();
    return Variant(AsString());
  }
  // Large enough for every fixed format, the largest of which is 8 bytes.
  std::uint8_t data[64] = {};
  std::string text;
  if (type_ == ftString || type_ == ftFixedChar) {
    // The buffer has a byte to spare past DataSize, and only the text before the first zero is
    // kept.
    text.assign(static_cast<std::size_t>(DataSize()) + 1, '\0');
    if (!GetData(text.data())) return Variant();
    text.resize(std::strlen(text.c_str()));
    return Variant(text);
  }
  // Types with DataSize 0 read as null without asking the data set for data.
  if (DataSize() == 0 || !GetData(data)) return Variant();
  switch (type_) {
    case ftSmallint: return Variant(static_cast<std::int64_t>(Load<std::int16_t>(data)));
    case ftWord: return Variant(static_cast<std::int64_t>(Load<std::uint16_t>(data)));
    case ftBoolean: return Variant(Load<std::int16_t>(data) != 0);
    case ftInteger:
    case ftAutoInc: return Variant(static_cast<std::int64_t>(Load<std::int32_t>(data)));
    case ftLargeint: return Variant(Load<std::int64_t>(data));
    case ftFloat:
    case ftCurrency: return Variant(Load<double>(data));
    // A date field stores just the day number, so the stamp's time is 0. A date-time field stores
    // the millisecond count, which MSecsToTimeStamp rejects when it falls before day 1.
    case ftDate: return Variant(VarDateTime{TimeStampToDateTime(TTimeStamp{0, Load<std::int32_t>(data)})});
    case ftTime: return Variant(VarDateTime{Load<std::int32_t>(data) / static_cast<double>(kMSecsPerDay)});
    case ftDateTime: return Variant(VarDateTime{TimeStampToDateTime(MSecsToTimeStamp(Load<double>(data)))});
    default: return Variant();
  }
}

std::string TField::AsString() const {
  if (IsBlob()) {
    // CreateBlobStream takes a non-const field; when it yields no stream, the text is empty.
    std::unique_ptr<TStream> stream = dataSet_->CreateBlobStream(const_cast<TField&>(*this), bmRead);
    return stream ? stream->ReadAll() : std::string();
  }
  const Variant value = Value();
  switch (value.Type()) {
    case VariantType::Null: return "";
    case VariantType::Double: return FloatText(value.AsDouble());
    case VariantType::DateTime: {
      const TDateTime v = value.AsDateTime().Days;
      // Date fields print as YYYY-MM-DD and time fields as HH:MM:SS with the milliseconds dropped.
      // Other date-time fields print both, with a space between.
      if (type_ == ftDate) return DateText(v);
      if (type_ == ftTime) return TimeText(v);
      return DateText(v) + " " + TimeText(v);
    }
    default: return value.AsString();
  }
}

std::int32_t TField::AsInteger() const {
  // Reading through AsLargeInt first lets values outside 32 bits raise instead of wrapping.
  const std::int64_t value = AsLargeInt();
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    BadConversion("an integer");
  return static_cast<std::int32_t>(value);
}

std::int64_t TField::AsLargeInt() const {
  const Variant value = Value();
  // A null value reads as 0 rather than raising. AsFloat, AsBoolean and AsDateTime treat null the
  // same way, giving 0 or false.
  if (value.IsNull()) return 0;
  try {
    return value.AsInteger();
  } catch (const EVariantError&) {
    BadConversion("an integer");
  }
}

double TField::AsFloat() const {
  const Variant value = Value();
  if (value.IsNull()) return 0;
  try {
    return value.AsDouble();
  } catch (const EVariantError&) {
    BadConversion("a number");
  }
}

bool TField::AsBoolean() const {
  const Variant value = Value();
  if (value.IsNull()) return false;
  // "Yes" reads as true and "no" as false here. Text with any other first letter goes to the
  // variant's own conversion.
  if (value.Type() == VariantType::String && !value.AsString().empty()) {
    // A text reads as true or false by its first letter: T, Y, F or N.
    switch (value.AsString()[0]) {
      case 'T': case 't': case 'Y': case 'y': return true;
      case 'F': case 'f': case 'N': case 'n': return false;
      default: break;
    }
  }
  try {
    return value.AsBoolean();
  } catch (const EVariantError&) {
    BadConversion("a boolean");
  }
}

TDateTime TField::AsDateTime() const {
  const Variant value = Value();
  if (value.IsNull()) return 0;
  try {
    return value.AsDateTime().Days;
  } catch (const EVariantError&) {
    BadConversion("a date and time");
  }
}

void TField::Clear() { SetData(nullptr); }

Variant TField::OldValue() const {
  return dataSet_->InState(dsOldValue, [this] { return Value(); });
}

Variant TField::NewValue() const {
  return dataSet_->InState(dsNewValue, [this] { return Value(); });
}

void TField::SetNewValue(const Variant& value) {
  TField& self = const_cast<TField&>(*this);
  // Writing through SetValue applies the same conversions and range checks as a plain assignment,
  // run inside InState with dsNewValue.
  dataSet_->InState(dsNewValue, [&self, &value] {
    self.SetValue(value);
    return 0;
  });
}

void TField::SetValue(const Variant& value) {
  if (value.IsNull()) {
    Clear();
    return;
  }
  try {
    switch (type_) {
      case ftString:
      case ftFixedChar: {
        std::string text = value.Type() == VariantType::DateTime ? Variant(value).AsString() : value.AsString();
        // Longer text is cut to Size characters, so it fits the Size + 1 bytes of the format. With
        // Size 5, "abcdefg" is stored as "abcde".
        if (static_cast<int>(text.size()) > size_) text.resize(static_cast<std::size_t>(size_));
        SetData(text.c_str());
        return;
      }
      case ftBlob:
      case ftMemo: {
        const std::string bytes = value.AsString();
        std::unique_ptr<TStream> stream = dataSet_->CreateBlobStream(*this, bmWrite);
        stream->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        return;
      }
      case ftSmallint:
      case ftWord:
      case ftBoolean: {
        // Booleans store 1 or 0. A word shares the 16-bit store with smallint: 65535 is kept as
        // the bit pattern of -1, and Value reads it back as 65535.
        const std::int64_t v = type_ == ftBoolean ? (value.AsBoolean() ? 1 : 0) : value.AsInteger();
        if (type_ == ftSmallint && (v < -32768 || v > 32767)) BadConversion("a small integer");
        if (type_ == ftWord && (v < 0 || v > 65535)) BadConversion("a word");
        const std::int16_t data = static_cast<std::int16_t>(v);
        SetData(&data);
        return;
      }
      case ftInteger:
      case ftAutoInc: {
        const std::int64_t v = value.AsInteger();
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
          BadConversion("an integer");
        const std::int32_t data = static_cast<std::int32_t>(v);
        SetData(&data);
        return;
      }
      case ftLargeint: {
        const std::int64_t data = value.AsInteger();
        SetData(&data);
        return;
      }
      case ftFloat:
      case ftCurrency: {
        const double data = value.AsDouble();
        SetData(&data);
        return;
      }
      case ftDate: {
        // Only the day is kept, after rounding to the millisecond, so a time within half a
        // millisecond of midnight lands on the next day.
        const std::int32_t data = DateTimeToTimeStamp(value.AsDateTime().Days).Date;
        SetData(&data);
        return;
      }
      case ftTime: {
        const std::int32_t data = DateTimeToTimeStamp(value.AsDateTime().Days).Time;
        SetData(&data);
        return;
      }
      case ftDateTime: {
        // Stored as day number times 86400000 plus milliseconds, which Value decodes with
        // MSecsToTimeStamp.
        const double data = TimeStampToMSecs(DateTimeToTimeStamp(value.AsDateTime().Days));
        SetData(&data);
        return;
      }
      // Types with no write path here raise EConvertError. The catch below handles only variant
      // errors, so this exception passes through unchanged.
      default: BadConversion("this type");
    }
  } catch (const EVariantError&) {
    // Variant conversion failures, such as text that is not a number, become EConvertError naming
    // the value and the field.
    throw EConvertError(Format("'%s' is not a valid value for field '%s'", {value.AsString(), DisplayName()}));
  }
}

void TField::SetAsString(const std::string& value) {
  // Text and BLOB fields store an empty string as empty text. For any other type, an empty string
  // clears the field instead of failing to convert.
  if (IsBlob() || type_ == ftString || type_ == ftFixedChar) {
    SetValue(Variant(value));
    return;
  }
  if (value.empty()) {
    Clear();
    return;
  }
  SetValue(Variant(value));
}

void TField::SetAsInteger(std::int32_t value) { SetValue(Variant(static_cast<std::int64_t>(value))); }
void TField::SetAsLargeInt(std::int64_t value) { SetValue(Variant(value)); }
void TField::SetAsFloat(double value) { SetValue(Variant(value)); }
void TField::SetAsBoolean(bool value) { SetValue(Variant(value)); }
void TField::SetAsDateTime(TDateTime value) { SetValue(Variant(VarDateTime{value})); }

}  // namespace corvanta
