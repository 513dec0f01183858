/*
 * Turns a cursor's records into MySQL DELETE, INSERT and UPDATE text, and into the key texts that
 * find an inserted or changed row again. Each function binds the source's fields to the old or the
 * new record before reading them, so the fields stay bound to the last record used. A field's
 * value becomes a literal by its logical type. Conditions test the key columns of the first
 * primary index, else the first unique one, else every field but blobs and calculated ones. An
 * empty statement means there was nothing to write.
 */
#include "access/modify_statements.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "access/field_values.h"
#include "access/engine_codes.h"
#include "access/native_exception.h"
#include "platform/text_case.h"
#include "types/server_version.h"
#include "types/sql_text.h"
#include "types/sql_values.h"

namespace corvanta {

namespace {

constexpr std::uint32_t kNotNullFlag = 0x0001;
constexpr std::size_t kMaxKeyFields = sizeof(TIndexDesc::KeyFields) / sizeof(TIndexDesc::KeyFields[0]);

// Where a literal goes: a VALUES list or SET clause, or a condition.
enum class TPlace { Value, Condition };

// Copies the bytes out, so the value's position in the record needs no alignment for T.
template <typename T>
T Load(const std::uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The members of a comma-separated list; none for an empty list.
std::vector<std::string_view> SplitAtCommas(std::string_view list) {
  std::vector<std::string_view> members;
  // An empty list has no members, while "a,,b" gives "a", "" and "b", and a trailing comma gives a
  // last empty member.
  if (list.empty()) return members;
  for (;;) {
    const std::size_t comma = list.find(',');
    members.push_back(list.substr(0, comma));
    if (comma == std::string_view::npos) return members;
    list.remove_prefix(comma + 1);
  }
}

std::string QuotedName(const TModifySource& source, const TmySQLField& field) {
  if (source.ServerVersion >= kFirstQuotingServerVersion) return "`" + field.FieldName() + "`";
  return field.FieldName();
}

std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  AppendEscaped(quoted, text);
  quoted += '\'';
  return quoted;
}

// The value bytes of a bound field (after its presence byte).
const std::uint8_t* ValueBytes(const TmySQLField& field) { return field.ValuePosition() + 1; }

// The zero-terminated text a text field holds in the record.
std::string_view RecordText(const TmySQLField& field) {
  // Room is the field length less one for the terminator, capped by the native size, and a
  // negative native size gives 0; a field of length 11 and native size 20 reads at most 10
  // characters even without a terminating zero.
  const std::size_t room = std::min<std::size_t>(field.FieldLength() > 0 ? field.FieldLength() - 1u : 0u,
                                                 static_cast<std::size_t>(std::max(field.NativeSize(), 0)));
  const auto* text = reinterpret_cast<const char*>(ValueBytes(field));
  return std::string_view(text, strnlen(text, room));
}

// A SET value as a bit mask: member i of the column's Enum_Value list sets bit i mod 32. Each
// member of the text is compared ignoring ASCII case, after escaping, and one not in the list adds
// nothing. With the list "red,green,blue", the text "blue,red" gives 4 + 1 = 5.
std::uint32_t SetSum(const TmySQLField& field, std::string_view text) {
  const std::vector<std::string_view> members = SplitAtCommas(field.Enum_Value());
  const std::string escaped = EscapeString(text);
  std::uint32_t sum = 0;
  for (std::string_view member : SplitAtCommas(escaped)) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (AsciiSameText(member, members[i])) {
        sum += std::uint32_t{1} << (i % 32);
        break;
      }
    }
  }
  return sum;
}

// A presence byte of 1 carries a blob handle in the next four bytes, looked up in source.Blobs. No
// handle, an unknown one or an empty blob gives the empty literal, and a blob longer than the
// field's native size is raised as an error through the connection.
std::string BlobLiteral(const TModifySource& source, const TmySQLField& field) {
  const std::uint8_t* presence = field.ValuePosition();
  const std::string* value = *presence == 1 ? source.Blobs.Find(Load<std::uint32_t>(presence + 1)) : nullptr;
  if (value == nullptr || value->empty()) return "''";
  if (value->size() > static_cast<std::uint32_t>(field.NativeSize()))
    source.Connection->RaiseError("Image size exceeds maximum blob field size");
  return Quoted(*value);
}

bool HasLiteral(const TmySQLField& field, TPlace place) {
  // Blobs have a literal only in VALUES and SET, so they never enter a condition; types without a
  // case here are left out of every statement.
  switch (field.FieldType()) {
    case lftString:
    case lftDate:
    case lftTime:
    case lftDateTime:
    case lftBoolean:
    case lftInt16:
    case lftInt32:
    case lftUInt16:
    case lftUInt32:
    case lftInt64:
    case lftFloat:
      return true;
    case lftBlob:
      return place == TPlace::Value;
    default:
      return false;
  }
}

// The literal of a bound field's value; the field is not null and its type
// has a literal in place.
std::string Literal(const TModifySource& source, const TmySQLField& field, TPlace place) {
  const std::uint8_t* value = ValueBytes(field);
  switch (field.FieldType()) {
    case lftString:
      // A SET column is written as its numeric bit mask when assigned, but compared as quoted text
      // in conditions.
      if (field.NativeType() == kTypeSet && place == TPlace::Value)
        return std::to_string(SetSum(field, RecordText(field)));
      return Quoted(RecordText(field));
    case lftDate:
      return "'" + DateTimeToSqlText(1, Load<TDateTime>(value)) + "'";
    case lftTime:
      return "'" + DateTimeToSqlText(2, Load<TDateTime>(value)) + "'";
    case lftDateTime:
      return "'" + DateTimeToSqlText(0, Load<TDateTime>(value)) + "'";
    case lftBoolean:
      return "'" + BooleanLetter(field, Load<std::int16_t>(value)) + "'";
    case lftInt16:
    case lftUInt16:
      return std::to_string(Load<std::int16_t>(value));
    case lftInt32:
    case lftUInt32:
      return std::to_string(Load<std::int32_t>(value));
    case lftInt64:
      return std::to_string(Load<std::int64_t>(value));
    case lftFloat:
      return FloatToSqlText(Load<double>(value));
    case lftBlob:
      return BlobLiteral(source, field);
    default:
      return std::string();
  }
}

// The index whose key columns the conditions use: the first primary index,
// else the first unique one; null when there is neither.
const TmySQLIndex* ConditionIndex(TmySQLIndexes& indexes) {
  // A primary index wins over a unique one listed before it, unlike RepositionKeys, which takes
  // whichever comes first.
  for (int n = 1; n <= indexes.Count(); ++n)
    if (indexes.IndexByNumber(n)->Primary()) return indexes.IndexByNumber(n);
  for (int n = 1; n <= indexes.Count(); ++n)
    if (indexes.IndexByNumber(n)->Unique()) return indexes.IndexByNumber(n);
  return nullptr;
}

std::vector<TmySQLField*> IndexFields(TmySQLFields& fields, const TmySQLIndex& index) {
  std::vector<TmySQLField*> key;
  // Capped at the 16 slots of KeyFields.
  const std::size_t count = std::min<std::size_t>(index.FldsInKey(), kMaxKeyFields);
  for (std::size_t i = 0; i < count; ++i) key.push_back(&fields.FieldByNumber(index.Desc().KeyFields[i]));
  return key;
}

std::vector<TmySQLField*> ConditionFields(const TModifySource& source) {
  if (const TmySQLIndex* index = ConditionIndex(source.Indexes)) return IndexFields(source.Fields, *index);
  std::vector<TmySQLField*> key;
  for (int n = 1; n <= source.Fields.Count(); ++n) {
    TmySQLField& field = source.Fields.FieldByNumber(n);
    if (field.FieldType() != lftBlob && field.Desc().Calculated == 0) key.push_back(&field);
  }
  return key;
}

std::string Conditions(const TModifySource& source, std::uint8_t* oldRecord) {
  std::string conditions;
  for (TmySQLField* field : ConditionFields(source)) {
    if (!HasLiteral(*field, TPlace::Condition)) continue;
    // Bound to the old record, so the conditions find the row as it was before the change.
    field->Bind(oldRecord);
    if (!conditions.empty()) conditions += " AND ";
    conditions += QuotedName(source, *field);
    // A null in a NOT NULL column is matched as the empty text rather than with IS NULL.
    if (field->IsNull())
      conditions += (field->ColumnFlags() & kNotNullFlag) != 0 ? "=''" : " IS NULL";
    else
      conditions += "=" + Literal(source, *field, TPlace::Condition);
  }
  return conditions;
}

// The key search text of a bound field's value ("" when null).
std::string ValueText(const TmySQLField& field) {
  // The buffer is at least a double wide; when GetField reports no value, FieldValueText is given
  // a null pointer instead of the buffer.
  std::vector<std::uint8_t> value(std::max<std::size_t>(FrameworkValueSize(field), sizeof(double)));
  return FieldValueText(field, GetField(field, value.data()) ? value.data() : nullptr);
}

}  // namespace

std::string DeleteStatement(const TModifySource& source, std::uint8_t* oldRecord) {
  const std::string conditions = Conditions(source, oldRecord);
  // Without any condition no DELETE is made, since one without WHERE would remove every row.
  if (conditions.empty()) return std::string();
  return "DELETE FROM " + source.Table + " WHERE " + conditions;
}

std::string InsertStatement(const TModifySource& source, std::uint8_t* newRecord) {
  std::string names, values;
  for (int n = 1; n <= source.Fields.Count(); ++n) {
    TmySQLField& field = source.Fields.FieldByNumber(n);
    field.Bind(newRecord);
    // Null fields and those without a literal are left out of the column list, so the server
    // supplies their values.
    if (field.IsNull() || !HasLiteral(field, TPlace::Value)) continue;
    const std::string literal = Literal(source, field, TPlace::Value);
    if (!names.empty()) {
      names += ", ";
      values += ", ";
    }
    names += field.FieldName();
    values += literal;
  }
  if (names.empty()) return std::string();
  return "INSERT INTO " + source.Table + " (" + names + ") VALUES (" + values + ")";
}

std::string UpdateStatement(const TModifySource& source, std::uint8_t* oldRecord, std::uint8_t* newRecord) {
  std::string assignments;
  for (int n = 1; n <= source.Fields.Count(); ++n) {
    TmySQLField& field = source.Fields.FieldByNumber(n);
    field.Bind(newRecord);
    // Only changed fields are assigned; a changed field that is now null becomes NULL.
    if (!field.IsChanged() || !HasLiteral(field, TPlace::Value)) continue;
    const std::string value = field.IsNull() ? "NULL" : Literal(source, field, TPlace::Value);
    if (!assignments.empty()) assignments += ", ";
    assignments += QuotedName(source, field) + "=" + value;
  }
  if (assignments.empty()) return std::string();
  // Built after the assignments, so Conditions rebinds the fields to the old record.
  const std::string conditions = Conditions(source, oldRecord);
  // An UPDATE without WHERE would change every row, so a record with no usable condition aborts
  // instead.
  if (conditions.empty()) throw EmySQLException(kEngineUpdateAborted);
  return "UPDATE " + source.Table + " SET " + assignments + " WHERE " + conditions;
}

TRepositionKeys RepositionKeys(const TModifySource& source, std::uint8_t* newRecord, bool queryMode,
                               std::uint64_t insertId) {
  const TmySQLIndex* index = nullptr;
  // In query mode no index is used, and every suitable field becomes a key.
  if (!queryMode) {
    for (int n = 1; n <= source.Indexes.Count() && index == nullptr; ++n) {
      const TmySQLIndex* candidate = source.Indexes.IndexByNumber(n);
      if (candidate->Primary() || candidate->Unique()) index = candidate;
    }
  }
  TRepositionKeys keys;
  auto add = [&keys](const TmySQLField& field, std::string text) {
    // Columns are zero-based, one less than the field number.
    keys.Columns.push_back(field.FieldNumber() - 1);
    keys.Texts.push_back(std::move(text));
  };
  if (index != nullptr) {
    for (TmySQLField* field : IndexFields(source.Fields, *index)) {
      field->Bind(newRecord);
      std::string text = ValueText(*field);
      // An auto-increment key left empty takes the insert id the server reported.
      if (text.empty() && field->FieldSubType() == lstAutoInc && insertId > 0) text = std::to_string(insertId);
      add(*field, std::move(text));
    }
    return keys;
  }
  for (int n = 1; n <= source.Fields.Count(); ++n) {
    TmySQLField& field = source.Fields.FieldByNumber(n);
    field.Bind(newRecord);
    // Blobs, calculated fields and timestamp columns are never used to find the row again.
    if (field.FieldType() == lftBlob || field.Desc().Calculated != 0 || field.NativeType() == kTypeTimestamp)
      continue;
    // A key the server just made is found by the insert id, also when the
    // record left it null.
    if (field.FieldSubType() == lstAutoInc && insertId > 0)
      add(field, std::to_string(insertId));
    else if (!field.IsNull())
      add(field, ValueText(field));
  }
  return keys;
}

}  // namespace corvanta
