// The cursor's description of its columns: one TmySQLField per column of the
// current result, kept in a TmySQLFields collection, and the record buffer
// layout the cursor copies rows into.
//
// Record buffer (caller-allocated; offsets from its start):
//   offset                         size            meaning
//   Offset(n) + (n - 1)            1               presence byte of field n:
//                                                  1 value present, 0 none
//   Offset(n) + n                  FieldLength(n)  the value, internal format
//   RecordSize() + 8 * (n - 1)     8               null slot of field n:
//                                                    +0 16-bit null flag
//                                                       (0 value, -1 null)
//                                                    +4 32-bit changed flag
//                                                       (-1 changed, 0 not)
//   RecordSize() + 8 * count       1               spare
//   BookmarkPosition()             8               bookmark: row index (32
//                                                  bits) and its sign extension
// Offset(n) is the sum of the FieldLength of fields 1 .. n-1; RecordSize()
// the sum of the column sizes plus the field count. Internal value formats:
// DECIMAL, FLOAT, DOUBLE an 8-byte double; TINY, SHORT 16-bit; LONG, INT24,
// YEAR 32-bit; LONGLONG 64-bit; DATE, NEWDATE, TIME, DATETIME, TIMESTAMP a
// date-time value (framework/date_time.h); boolean ENUM 16-bit 0 or 1; SET,
// VAR_STRING, STRING zero-terminated text; BLOB a 32-bit reference the cursor
// hands out, valid only while the presence byte is 1.
//
// Not copyable; one thread at a time, like the cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/logical_field_types.h"
#include "protocol/field.h"

namespace corvanta {

// The engine code of a field number or record layout that does not fit.
inline constexpr std::uint16_t kInvalidRecordStructure = 10003;

// Subtypes.
inline constexpr std::uint16_t lstNone = 0;
inline constexpr std::uint16_t lstMemo = 22;
inline constexpr std::uint16_t lstAutoInc = 29;

// The field descriptor record handed to the data set.
struct TFieldDesc {
  std::uint16_t FieldNumber = 0;  // 1-based
  char Name[64] = {};             // at most 63 significant characters
  std::uint16_t FieldType = 0;    // logical type
  std::uint16_t SubType = 0;
  std::int16_t Units1 = 0;        // precision or character count
  std::int16_t Units2 = 0;        // scale, always 0
  std::uint16_t Offset = 0;       // before presence bytes are counted
  std::uint16_t Length = 0;       // bytes of the value in the record buffer
  std::uint16_t NullOffset = 0;   // of the null slot; 0 for none
  std::int32_t ValidityState = 0; // 2 once described
  std::int32_t Rights = 0;
  std::int16_t Calculated = 0;    // -1 for an expression column
  std::uint16_t Reserved[2] = {}; // [0] the native type code
};

// The validity descriptor record; only FieldNumber, Required and HasDefault
// are ever set.
struct TValidityDesc {
  std::uint16_t FieldNumber = 0;
  std::int16_t Required = 0;  // -1 required
  std::int16_t HasMinimum = 0;
  std::int16_t HasMaximum = 0;
  std::int16_t HasDefault = 0;  // -1 when the server has a default
  std::uint8_t Minimum[256] = {};
  std::uint8_t Maximum[256] = {};
  std::uint8_t Default[256] = {};
  char Picture[176] = {};
  std::int32_t LookupKind = 0;
  char LookupTable[261] = {};
};

// What the fields need of their cursor: the current result's columns and
// what the server says about them beyond the column descriptor.
class TFieldSource {
 public:
  virtual ~TFieldSource() = default;
  // Columns of the current result (0 without one).
  virtual int ColumnCount() const = 0;
  // Column n (1 .. ColumnCount()) of the current result; describing it
  // writes the adjusted type code back into it.
  virtual TMysqlField& Column(int n) = 0;
  // The ENUM or SET members of column n, comma-separated without quotes.
  virtual std::string EnumList(int n) = 0;
  // Whether the server has a default value for column n.
  virtual bool HasDefault(int n) = 0;
};

// The bytes column `field` takes in the record buffer by its (adjusted) type.
std::uint32_t ColumnSize(const TMysqlField& field);

class TmySQLField {
 public:
  TmySQLField() = default;
  TmySQLField(const TmySQLField&) = delete;
  TmySQLField& operator=(const TmySQLField&) = delete;

  // Describes the column: adjusts its type code (boolean ENUM, SET, long
  // strings turned into memos), then fills both records. offset is the sum
  // of the lengths of the fields before it.
  void Describe(std::uint16_t number, TMysqlField& column, std::uint16_t offset, const std::string& enumList,
                bool hasDefault);

  std::uint16_t FieldNumber() const { return desc_.FieldNumber; }
  std::string FieldName() const { return desc_.Name; }
  void SetFieldName(const std::string& name);  // keeps the first 63 characters
  std::uint16_t FieldType() const { return desc_.FieldType; }
  std::uint16_t FieldSubType() const { return desc_.SubType; }
  std::int16_t FieldUnits1() const { return desc_.Units1; }
  std::int16_t FieldUnits2() const { return desc_.Units2; }
  std::uint16_t FieldLength() const { return desc_.Length; }
  std::uint16_t NativeType() const { return desc_.Reserved[0]; }
  std::int32_t NativeSize() const { return nativeSize_; }
  const std::string& Enum_Value() const { return enumValue_; }
  bool IsBooleanEnum() const { return NativeType() == kTypeEnum; }
  // The flags of the column's result descriptor (NOT_NULL, AUTO_INCREMENT, ...).
  std::uint32_t ColumnFlags() const { return columnFlags_; }

  const TFieldDesc& Desc() const { return desc_; }
  TFieldDesc& Desc() { return desc_; }
  const TValidityDesc& Validity() const { return validity_; }

  // Binding to a record buffer: the value position is the field's presence
  // byte (the value follows it); the null slot exists when the null offset
  // is not 0. Unbound, a field has neither.
  void Bind(std::uint8_t* buffer);
  std::uint8_t* Buffer() const { return buffer_; }
  std::uint8_t* ValuePosition() const;
  // A field without a null slot reads as not null and as changed.
  bool IsNull() const;
  void SetNull(bool null);
  bool IsChanged() const;
  void SetChanged(bool changed);

 private:
  std::uint8_t* NullSlot() const;

  TFieldDesc desc_;
  TValidityDesc validity_;
  std::string enumValue_;
  std::int32_t nativeSize_ = 0;
  std::uint32_t columnFlags_ = 0;
  std::uint8_t* buffer_ = nullptr;
};

class TmySQLFields {
 public:
  // source may be null: then only fields described already can be reached.
  explicit TmySQLFields(TFieldSource* source) : source_(source) {}
  TmySQLFields(const TmySQLFields&) = delete;
  TmySQLFields& operator=(const TmySQLFields&) = delete;

  int Count() const { return static_cast<int>(fields_.size()); }
  // 1 <= n <= Count(): that field. n > Count(): describes the columns up to
  // n from the source's current result and appends them. n <= 0, no source,
  // or n beyond the result's columns: engine error 10003 ("Invalid record
  // structure."), raised as EmySQLException.
  TmySQLField& FieldByNumber(int n);
  // Describes every column of the current result afresh, with the offsets
  // and null offsets of the record layout above. A record whose buffer would
  // not fit 16-bit offsets fails with 10003 and leaves no field.
  void DescribeAll();
  void Clear();
  // The number of the field named name (ignoring ASCII case), or 0; describes
  // the fields first when none are.
  int FieldNumberOf(const std::string& name);

  // Binds every field to buffer, clears every changed flag and makes every
  // field null: an empty record.
  void BindAll(std::uint8_t* buffer);

  // Layout sizes (see above); the fields must be described.
  std::uint32_t RecordSize() const { return recordSize_; }
  std::uint32_t BookmarkPosition() const;
  std::uint32_t RecordBufferSize() const;

  // Changes whenever the fields are cleared or described anew, so that
  // whoever keeps a field's layout knows when to look again.
  std::uint32_t Generation() const { return generation_; }

 private:
  void Append(int n);

  TFieldSource* source_;
  std::vector<std::unique_ptr<TmySQLField>> fields_;
  std::uint32_t recordSize_ = 0;
  std::uint32_t generation_ = 0;
};

}  // namespace corvanta
