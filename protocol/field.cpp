/*
 * Tests column flags and orders column values as text according to the column's type. Every flag
 * predicate tests one bit of Flags through one null-tolerant helper.
 */
#include "protocol/field.h"

#include <cstring>

namespace corvanta {

namespace {

// A null descriptor answers false for every flag, never a crash.
bool HasFlag(const TMysqlField* field, std::uint32_t flag) { return field != nullptr && (field->Flags & flag) != 0; }

}  // namespace

bool IsNotNull(const TMysqlField* field) { return HasFlag(field, 0x0001); }
bool IsPrimaryKey(const TMysqlField* field) { return HasFlag(field, 0x0002); }
bool IsUniqueKey(const TMysqlField* field) { return HasFlag(field, 0x0004); }
bool IsBlob(const TMysqlField* field) { return HasFlag(field, 0x0010); }
bool IsUnsigned(const TMysqlField* field) { return HasFlag(field, 0x0020); }
bool IsZeroFill(const TMysqlField* field) { return HasFlag(field, 0x0040); }
bool IsBinary(const TMysqlField* field) { return HasFlag(field, 0x0080); }
bool IsEnum(const TMysqlField* field) { return HasFlag(field, 0x0100); }
bool IsAutoIncrement(const TMysqlField* field) { return HasFlag(field, 0x0200); }
bool IsSet(const TMysqlField* field) { return HasFlag(field, 0x0800); }

int CompareText(std::string_view a, std::string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  // Bytes compare as unsigned, and an empty side skips memcmp entirely. Worked case: "ab" against
  // "abc" has 2 equal common bytes, so the shorter text wins and the result is -1.
  int c = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareNumericText(std::string_view a, std::string_view b) {
  // Length decides first, so "9" against "10" answers -1 even though the byte '9' is larger than
  // '1'.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return CompareText(a, b);
}

int CompareByFieldType(std::string_view a, std::string_view b, const TMysqlField* field) {
  if (field == nullptr) return CompareText(a, b);
  switch (field->FieldType) {
    case kTypeTiny:
    case kTypeShort:
    case kTypeLong:
    case kTypeLongLong:
    case kTypeInt24:
      // Zero-filled integers are compared byte by byte; the others go through the length-first
      // numeric rule.
      return IsZeroFill(field) ? CompareText(a, b) : CompareNumericText(a, b);
    case kTypeDecimal:
    case kTypeNewDecimal:
    case kTypeFloat:
    case kTypeDouble:
    case kTypeTimestamp:
    case kTypeDate:
    case kTypeTime:
    case kTypeDateTime:
    case kTypeVarString:
    case kTypeString:
      return CompareText(a, b);
    default:
      // An unlisted type never answers 0, so an equality test on it cannot succeed.
      return -1;
  }
}

}  // namespace corvanta
