/*
 * Describes the current result's columns as field descriptors and lays out the record buffer that
 * rows are copied into. TmySQLFields::DescribeAll asks its source for each column and lets
 * TmySQLField::Describe adjust the column's type code and fill the descriptor. It then sums the
 * fields' lengths into offsets and places an 8-byte null slot per field after the values. A field
 * must be bound to a buffer (Bind or BindAll) before its presence byte, null flag or changed flag
 * mean anything; unbound, those reads give their defaults. Every Clear or redescription bumps a
 * generation counter that cached layouts are checked against.
 */
#include "access/fields.h"

#include <algorithm>
#include <cstring>

#include "access/native_exception.h"
#include "platform/text_case.h"

namespace corvanta {

namespace {

// Name holds 64 bytes; zeroing it and then copying at most 63 keeps the last byte 0, so
// FieldName() always finds a terminator.
constexpr std::size_t kMaxFieldName = 63;
constexpr std::uint32_t kNullSlotSize = 8;
constexpr std::uint32_t kBookmarkSize = 8;

// Empty members are kept: "a,,b" gives three, a trailing comma adds an empty last member and ""
// gives one empty member, so such lists fail the two-member test below.
std::vector<std::string> SplitAtCommas(const std::string& list) {
  std::vector<std::string> members;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    members.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return members;
    start = comma + 1;
  }
}

bool IsBooleanLetter(char c) { return c == 'f' || c == 'n' || c == 't' || c == 'y'; }

// Two members, one character wide, each starting with one of f, n, t, y.
bool IsBooleanColumn(const TMysqlField& column, const std::string& enumList) {
  // Only each member's first letter is checked, after lower-casing, so "Y,N" and "t,f" qualify
  // while "a,b" or a three-member list do not.
  if (column.Length != 1) return false;
  const std::vector<std::string> members = SplitAtCommas(enumList);
  if (members.size() != 2) return false;
  for (const std::string& member : members) {
    const std::string lower = AsciiLowerCase(member);
    if (lower.empty() || !IsBooleanLetter(lower[0])) return false;
  }
  return true;
}

bool IsDecimalType(std::uint8_t type) { return type == kTypeDecimal || type == kTypeNewDecimal; }

}  // namespace

// Sizes by the type code Describe has written back, so a long string already counts as a 4-byte
// BLOB reference; BLOB columns take 4 bytes whatever their declared length.
std::uint32_t ColumnSize(const TMysqlField& field) {
  const std::uint32_t size = std::max(field.Length, field.MaxLength);
  if (IsBlob(&field)) return 4;
  switch (field.FieldType) {
    case kTypeTiny:
    case kTypeShort:
    case kTypeEnum:
      return 2;
    case kTypeLong:
    case kTypeInt24:
    case kTypeYear:
      return 4;
    case kTypeDecimal:
    case kTypeNewDecimal:
    case kTypeFloat:
    case kTypeDouble:
    case kTypeTimestamp:
    case kTypeLongLong:
    case kTypeDate:
    case kTypeTime:
    case kTypeDateTime:
      return 8;
    default:
      return size + 1;  // SET, NULL, strings and every other code
  }
}

void TmySQLField::SetFieldName(const std::string& name) {
  std::memset(desc_.Name, 0, sizeof desc_.Name);
  std::memcpy(desc_.Name, name.data(), std::min(name.size(), kMaxFieldName));
}

void TmySQLField::Describe(std::uint16_t number, TMysqlField& column, std::uint16_t offset,
                           const std::string& enumList, bool hasDefault) {
  desc_ = TFieldDesc{};
  validity_ = TValidityDesc{};
  desc_.FieldNumber = number;
  validity_.FieldNumber = number;
  enumValue_ = enumList;
  columnFlags_ = column.Flags;

  std::uint8_t type = column.FieldType;
  // The order matters: the boolean test sees the server's own code, SET overrides it, and only
  // then do strings of 256 or more bytes become memo BLOBs, e.g. VARCHAR(300) ends as kTypeBlob
  // with subtype memo.
  if (IsEnum(&column) && IsBooleanColumn(column, enumList)) type = kTypeEnum;
  std::uint32_t size = std::max(column.Length, column.MaxLength);
  if (IsSet(&column)) {
    type = kTypeSet;
    if (column.MaxLength != 0) size = column.MaxLength;
  }
  bool memo = IsBlob(&column) && type == kTypeBlob && !IsBinary(&column);
  if ((type == kTypeVarString || type == kTypeString) && size >= 256) {
    type = kTypeBlob;
    memo = true;
  }
  // Written back so that ColumnSize, which DescribeAll calls after this method, sizes the column
  // by its adjusted type and RecordSize() agrees with the sum of the field lengths.
  column.FieldType = type;

  const bool isUnsigned = IsUnsigned(&column);
  std::uint16_t logical = lftUnknown;
  std::uint32_t length = 0;
  // A DECIMAL column arrives with the old or the new type code; both are
  // numbers with a fraction.
  switch (type) {
    case kTypeDecimal:
    case kTypeNewDecimal:
    case kTypeFloat:
    case kTypeDouble:
      logical = lftFloat;
      length = 8;
      break;
    case kTypeTiny:
    case kTypeShort:
      logical = isUnsigned ? lftUInt16 : lftInt16;
      length = 2;
      break;
    case kTypeLong:
    case kTypeInt24:
    case kTypeYear:
      logical = isUnsigned ? lftUInt32 : lftInt32;
      length = 4;
      break;
    case kTypeLongLong:
      logical = lftInt64;
      length = 8;
      break;
    case kTypeTimestamp:
    case kTypeDateTime:
      logical = lftDateTime;
      length = 8;
      break;
    case kTypeDate:
    case kTypeNewDate:
      logical = lftDate;
      length = 8;
      break;
    case kTypeTime:
      logical = lftTime;
      length = 8;
      break;
    case kTypeEnum:
      logical = lftBoolean;
      length = 2;
      break;
    case kTypeBlob:
      logical = lftBlob;
      length = 4;
      if (memo) desc_.SubType = lstMemo;
      break;
    case kTypeNull:
    case kTypeSet:
    case kTypeVarString:
    case kTypeString:
      logical = lftString;
      length = size + 1;
      break;
    default:
      break;
  }
  desc_.FieldType = logical;
  desc_.Length = static_cast<std::uint16_t>(length);
  // Float and decimal columns report 32 digits of precision; a string reports its character count
  // without the terminator, e.g. 20 for a 21-byte VARCHAR(20); other types report their byte
  // length.
  if (IsDecimalType(type) || type == kTypeFloat || type == kTypeDouble)
    desc_.Units1 = 32;
  else
    desc_.Units1 = static_cast<std::int16_t>(logical == lftString ? length - 1 : length);
  desc_.Units2 = 0;
  if ((logical == lftInt32 || logical == lftInt64) && IsAutoIncrement(&column))
    desc_.SubType = lstAutoInc;
  desc_.Offset = offset;
  desc_.ValidityState = 2;
  if (IsNotNull(&column) || IsPrimaryKey(&column) || IsUniqueKey(&column))
    validity_.Required = -1;
  if (hasDefault) validity_.HasDefault = -1;
  SetFieldName(column.Name.value_or(""));
  if (!column.Table || column.Table->empty()) desc_.Calculated = -1;
  desc_.Reserved[0] = type;
  // BLOB and SET fields keep the column's declared width as native size; the others take their
  // record-buffer size from ColumnSize, which for a string includes the terminator.
  if (IsBlob(&column))
    nativeSize_ = static_cast<std::int32_t>(std::max(column.Length, column.MaxLength));
  else if (type == kTypeSet)
    nativeSize_ = static_cast<std::int32_t>(std::max(column.Length, column.MaxLength));
  else
    nativeSize_ = static_cast<std::int32_t>(ColumnSize(column));
}

void TmySQLField::Bind(std::uint8_t* buffer) { buffer_ = buffer; }

std::uint8_t* TmySQLField::ValuePosition() const {
  if (buffer_ == nullptr) return nullptr;
  // Each earlier field's presence byte shifts the position by one: with fields 1 and 2 of lengths
  // 2 and 8, field 3 has Offset 10, its presence byte at 12 and its value at 13.
  return buffer_ + desc_.Offset + (desc_.FieldNumber - 1);
}

std::uint8_t* TmySQLField::NullSlot() const {
  return buffer_ != nullptr && desc_.NullOffset != 0 ? buffer_ + desc_.NullOffset : nullptr;
}

bool TmySQLField::IsNull() const {
  const std::uint8_t* slot = NullSlot();
  if (slot == nullptr) return false;
  std::int16_t flag;
  std::memcpy(&flag, slot, sizeof flag);
  return flag != 0;
}

void TmySQLField::SetNull(bool null) {
  std::uint8_t* slot = NullSlot();
  if (slot == nullptr) return;
  const std::int16_t flag = null ? -1 : 0;
  std::memcpy(slot, &flag, sizeof flag);
}

bool TmySQLField::IsChanged() const {
  const std::uint8_t* slot = NullSlot();
  if (slot == nullptr) return true;
  std::int32_t flag;
  std::memcpy(&flag, slot + 4, sizeof flag);
  return flag != 0;
}

void TmySQLField::SetChanged(bool changed) {
  std::uint8_t* slot = NullSlot();
  if (slot == nullptr) return;
  const std::int32_t flag = changed ? -1 : 0;
  std::memcpy(slot + 4, &flag, sizeof flag);
}

TmySQLField& TmySQLFields::FieldByNumber(int n) {
  // Any n past the described fields redescribes the whole result through DescribeAll, so every
  // earlier field is replaced by a new object and the generation changes.
  if (n > Count() && source_ != nullptr) DescribeAll();
  if (n <= 0 || n > Count()) throw EmySQLException(kInvalidRecordStructure);
  return *fields_[static_cast<std::size_t>(n - 1)];
}

void TmySQLFields::Clear() {
  fields_.clear();
  recordSize_ = 0;
  // Bumping the generation tells whoever caches offsets, such as the filter's plan nodes, to read
  // the layout again.
  ++generation_;
}

void TmySQLFields::DescribeAll() {
  Clear();
  if (source_ == nullptr) throw EmySQLException(kInvalidRecordStructure);
  const int columns = source_->ColumnCount();
  std::uint32_t offset = 0;
  std::uint32_t recordSize = 0;
  for (int n = 1; n <= columns; ++n) {
    TMysqlField& column = source_->Column(n);
    auto field = std::make_unique<TmySQLField>();
    field->Describe(static_cast<std::uint16_t>(n), column, static_cast<std::uint16_t>(offset), source_->EnumList(n),
                    source_->HasDefault(n));
    offset += field->FieldLength();
    recordSize += ColumnSize(column);
    fields_.push_back(std::move(field));
  }
  // One presence byte per column. For an INT and a DOUBLE column: offsets 0 and 4, record size 4 +
  // 8 + 2 = 14, null slots at 14 and 22, bookmark at 14 + 16 + 1 = 31, a 39-byte buffer.
  recordSize_ = recordSize + static_cast<std::uint32_t>(columns);
  // Offsets are 16-bit: a record that needs more cannot be laid out (and a
  // wrapped offset would write over other fields).
  if (BookmarkPosition() + kBookmarkSize > 0xFFFF) {
    Clear();
    throw EmySQLException(kInvalidRecordStructure);
  }
  // Null offsets start at RecordSize(), which is at least the column count, so a described field's
  // null offset is never 0 and it always has a slot.
  for (std::size_t i = 0; i < fields_.size(); ++i)
    fields_[i]->Desc().NullOffset = static_cast<std::uint16_t>(recordSize_ + kNullSlotSize * i);
}

int TmySQLFields::FieldNumberOf(const std::string& name) {
  // Only an empty collection is described; a name missing from fields already described gives 0
  // without asking the source again.
  if (fields_.empty() && source_ != nullptr) DescribeAll();
  for (const auto& field : fields_)
    if (AsciiSameText(field->FieldName(), name)) return field->FieldNumber();
  return 0;
}

void TmySQLFields::BindAll(std::uint8_t* buffer) {
  // The null offsets must already be set by DescribeAll, or SetChanged and SetNull find no slot
  // and do nothing.
  for (const auto& field : fields_) {
    field->Bind(buffer);
    field->SetChanged(false);
    field->SetNull(true);
  }
}

std::uint32_t TmySQLFields::BookmarkPosition() const {
  return recordSize_ + kNullSlotSize * static_cast<std::uint32_t>(fields_.size()) + 1;
}

std::uint32_t TmySQLFields::RecordBufferSize() const { return BookmarkPosition() + kBookmarkSize; }

}  // namespace corvanta
