// Field definitions and fields of the runtime's generic data set.
//
// A TFieldDef describes a column of the data set's source; a TField is the
// application's access to that column's value in the data set's current
// record (framework/data_set.h). Values travel in the framework formats:
//   ftString, ftFixedChar      zero-terminated text, Size characters at most
//   ftSmallint, ftWord,
//   ftBoolean                  16-bit (a boolean is 0 or 1)
//   ftInteger, ftAutoInc       32-bit
//   ftLargeint                 64-bit
//   ftFloat, ftCurrency        double
//   ftDate                     32-bit day number (1 January of year 1 is 1)
//   ftTime                     32-bit milliseconds since midnight
//   ftDateTime                 double: day number * 86,400,000 + milliseconds
//   ftBlob, ftMemo             through a BLOB stream of the data set
// Conversions between kinds (AsString of a number, AsInteger of a text, ...)
// raise EConvertError when the value does not convert; nothing depends on
// the process locale. One thread at a time, like the data set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/date_time.h"
#include "framework/field_type.h"
#include "framework/variant.h"

namespace corvanta {

class TDataSet;

struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;
  int FieldNo = 0;  // 1-based position in the source
  bool Required = false;
  bool ReadOnly = false;
  bool InternalCalcField = false;
};

enum TFieldKind { fkData, fkCalculated, fkInternalCalc };

class TField {
 public:
  TField(TDataSet* dataSet, std::string name, TFieldType type, int size, TFieldKind kind, int fieldNo);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  TDataSet* DataSet() const { return dataSet_; }
  const std::string& FieldName() const { return name_; }
  // The label when one is set, else the field name.
  const std::string& DisplayName() const { return label_.empty() ? name_ : label_; }
  void SetDisplayLabel(std::string label) { label_ = std::move(label); }
  TFieldType DataType() const { return type_; }
  int Size() const { return size_; }
  int FieldNo() const { return fieldNo_; }
  TFieldKind FieldKind() const { return kind_; }
  bool Calculated() const { return kind_ == fkCalculated; }
  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  bool IsBlob() const { return type_ == ftBlob || type_ == ftMemo; }
  // Bytes of the framework format (0 for BLOB and unknown fields).
  int DataSize() const;
  // Where a calculated field lives in the calculated-field area.
  int Offset() const { return offset_; }
  void SetOffset(int offset) { offset_ = offset; }

  bool IsNull() const;
  std::string AsString() const;
  std::int32_t AsInteger() const;
  std::int64_t AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  Variant Value() const;
  void SetAsString(const std::string& value);
  void SetAsInteger(std::int32_t value);
  void SetAsLargeInt(std::int64_t value);
  void SetAsFloat(double value);
  void SetAsBoolean(bool value);
  void SetAsDateTime(TDateTime value);
  // Null clears the field; other kinds convert as the setters above.
  void SetValue(const Variant& value);
  // The value before the record's pending change, and the value it will
  // have, for data sets that keep changes until they apply them.
  Variant OldValue() const;
  Variant NewValue() const;
  void SetNewValue(const Variant& value);
  void Clear();

  // The value in the framework format; false when null.
  bool GetData(void* dest) const;
  // Stores a framework-format value (null: the field becomes null).
  void SetData(const void* value);

 private:
  [[noreturn]] void BadConversion(const char* kind) const;

  TDataSet* dataSet_;
  std::string name_;
  std::string label_;
  TFieldType type_;
  int size_;
  TFieldKind kind_;
  int fieldNo_;
  bool required_ = false;
  bool readOnly_ = false;
  int offset_ = 0;
};

}  // namespace corvanta
