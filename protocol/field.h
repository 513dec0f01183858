// Field descriptors of a result set and the comparisons of the key search.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

// Column type codes of the protocol.
enum : std::uint8_t {
  kTypeDecimal = 0, kTypeTiny = 1, kTypeShort = 2, kTypeLong = 3, kTypeFloat = 4, kTypeDouble = 5,
  kTypeNull = 6, kTypeTimestamp = 7, kTypeLongLong = 8, kTypeInt24 = 9, kTypeDate = 10, kTypeTime = 11,
  kTypeDateTime = 12, kTypeYear = 13, kTypeNewDate = 14,
  kTypeNewDecimal = 246,  // what current servers send for DECIMAL columns
  kTypeEnum = 247, kTypeSet = 248,
  kTypeTinyBlob = 249, kTypeMediumBlob = 250, kTypeLongBlob = 251, kTypeBlob = 252,
  kTypeVarString = 253, kTypeString = 254,
};

// One result column. Name and Table are empty optionals when the server
// sent NULL; the numeric members are 0 for a NULL or short descriptor column.
struct TMysqlField {
  std::optional<std::string> Name;
  std::optional<std::string> Table;
  std::uint8_t FieldType = 0;
  std::uint32_t Length = 0;
  std::uint32_t MaxLength = 0;  // longest value of a stored result's column
  std::uint32_t Flags = 0;
  std::uint32_t Decimals = 0;
};

// Flag predicates; each is false for a missing descriptor.
bool IsNotNull(const TMysqlField* field);        // 0x0001
bool IsPrimaryKey(const TMysqlField* field);     // 0x0002
bool IsUniqueKey(const TMysqlField* field);      // 0x0004
bool IsBlob(const TMysqlField* field);           // 0x0010
bool IsUnsigned(const TMysqlField* field);       // 0x0020
bool IsZeroFill(const TMysqlField* field);       // 0x0040
bool IsBinary(const TMysqlField* field);         // 0x0080
bool IsEnum(const TMysqlField* field);           // 0x0100
bool IsAutoIncrement(const TMysqlField* field);  // 0x0200
bool IsSet(const TMysqlField* field);            // 0x0800

// Numbers as text: the shorter text is smaller; equal lengths compare bytes.
// Answers -1, 0 or 1.
int CompareNumericText(std::string_view a, std::string_view b);
// Unsigned bytes up to the shorter length; a prefix is smaller. -1, 0 or 1.
int CompareText(std::string_view a, std::string_view b);
// Integers without zero fill compare as numbers; integers with zero fill,
// decimals (old and new type code), floats, temporal types and strings compare as text; every other
// type (BLOB, TEXT, ENUM, SET, YEAR, NULL, ...) answers -1, so it never
// matches. A missing descriptor compares as text.
int CompareByFieldType(std::string_view a, std::string_view b, const TMysqlField* field);

}  // namespace corvanta
