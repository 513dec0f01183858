/*
 * Moves column values between the server's text rows, the native record buffer and the framework's
 * value formats. In the bound buffer each field has a presence byte followed by FieldLength value
 * bytes. FetchRow fills them from text, GetField and GetFieldText read them out, and PutField
 * writes a framework value in. FieldValueText turns a framework value into SQL text. StorageOf
 * sorts native types into the few layouts all of these share, so a type must be placed there to
 * reach any conversion. A conversion that raises EConvertError leaves the value null, zeroed or
 * absent instead of letting the exception escape.
 */
#include "access/field_values.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "framework/date_time.h"
#include "framework/exceptions.h"
#include "platform/text_case.h"
#include "types/sql_text.h"
#include "types/sql_values.h"

namespace corvanta {

namespace {

// Byte copies rather than casts, so values can sit at any alignment inside a record buffer.
template <typename T>
void Store(std::uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

template <typename T>
T Load(const void* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Decimal integer text; anything unreadable is 0. Unsigned values beyond the
// signed range keep their bits.
std::int64_t IntegerText(std::string_view text) {
  // from_chars reads a leading number and ignores what follows, so "12x" gives 12, while a leading
  // "+" or blank makes the text unreadable. A value too large for int64, such as
  // "18446744073709551615", fails the first parse, succeeds as uint64 and comes back as -1.
  std::int64_t value = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc()) return value;
  std::uint64_t unsignedValue = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), unsignedValue).ec == std::errc())
    return static_cast<std::int64_t>(unsignedValue);
  return 0;
}

// Every byte up to and including space counts as blank, so tabs, line ends and other control bytes
// are stripped from both ends too.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// The characters a text field takes: its length less the 0 byte, and never
// more than its native size.
std::size_t TextRoom(const TmySQLField& field) {
  // FieldLength 21 with NativeSize 10 gives min(20, 10) = 10. A length of 0 or a negative native
  // size gives 0.
  const std::size_t room = field.FieldLength() > 0 ? field.FieldLength() - 1u : 0u;
  return std::min<std::size_t>(room, static_cast<std::size_t>(std::max(field.NativeSize(), 0)));
}

// How a column of a native type is held, as every conversion here tells the
// types apart.
enum class TStorage { Float, Int16, Int32, Int64, Timestamp, Date, Time, DateTime, Boolean, Text, Other };

// ENUM columns are treated as booleans and SET columns as text. BLOB and every unlisted type fall
// to Other, which the conversions leave empty apart from FetchRow's copy for the null type.
TStorage StorageOf(std::uint16_t nativeType) {
  switch (nativeType) {
    case kTypeDecimal: case kTypeNewDecimal: case kTypeFloat: case kTypeDouble: return TStorage::Float;
    case kTypeTiny: case kTypeShort: return TStorage::Int16;
    case kTypeLong: case kTypeInt24: case kTypeYear: return TStorage::Int32;
    case kTypeLongLong: return TStorage::Int64;
    case kTypeTimestamp: return TStorage::Timestamp;
    case kTypeDate: case kTypeNewDate: return TStorage::Date;
    case kTypeTime: return TStorage::Time;
    case kTypeDateTime: return TStorage::DateTime;
    case kTypeEnum: return TStorage::Boolean;
    case kTypeSet: case kTypeVarString: case kTypeString: return TStorage::Text;
    default: return TStorage::Other;
  }
}

// The bytes of a number that the internal and the framework format share;
// 0 for every other kind.
std::size_t NumberBytes(TStorage storage) {
  switch (storage) {
    case TStorage::Float: case TStorage::Int64: return 8;
    case TStorage::Int32: return 4;
    case TStorage::Int16: return 2;
    default: return 0;
  }
}

// Letters that make an ENUM text read as true when they come first; any other first character
// stores 0.
TCharSet TrueLetters() {
  TCharSet set;
  set.set('t');
  set.set('y');
  return set;
}

}  // namespace

void FetchRow(TmySQLFields& fields, const char* const* values, const std::uint32_t* lengths, std::uint8_t* buffer) {
  // Built once on first use and shared by every later call.
  static const TCharSet trueLetters = TrueLetters();
  for (int n = 1; n <= fields.Count(); ++n) {
    TmySQLField& field = fields.FieldByNumber(n);
    // Each field is bound to this buffer before its position is taken, so one field set can fill
    // many rows in turn.
    field.Bind(buffer);
    field.SetChanged(false);
    std::uint8_t* presence = field.ValuePosition();
    std::uint8_t* value = presence + 1;
    // Clears the presence byte and all FieldLength value bytes. A shorter text therefore stays
    // 0-terminated, and a skipped field reads as absent.
    std::memset(presence, 0, field.FieldLength() + 1u);
    const char* text = values[n - 1];
    field.SetNull(text == nullptr);
    // Null values and BLOB fields are left with presence 0 and zeroed value bytes.
    if (text == nullptr || field.NativeType() == kTypeBlob) continue;
    const std::string_view view(text, lengths[n - 1]);
    try {
      switch (StorageOf(field.NativeType())) {
        case TStorage::Float: Store(value, SqlTextToFloat(view)); break;
        case TStorage::Int16: Store(value, static_cast<std::int16_t>(IntegerText(view))); break;
        case TStorage::Int32: Store(value, static_cast<std::int32_t>(IntegerText(view))); break;
        case TStorage::Int64: Store(value, IntegerText(view)); break;
        case TStorage::Timestamp: Store(value, TimestampTextToDateTime(view)); break;
        case TStorage::Date:
        case TStorage::Time:
        case TStorage::DateTime: Store(value, SqlTextToDateTime(view)); break;
        case TStorage::Boolean:
          // Only the first character decides: "y" or "t" store 1, and "n" stores 0.
          Store(value, static_cast<std::int16_t>(FirstCharInSet(trueLetters, view) ? 1 : 0));
          break;
        case TStorage::Text:
          // At most FieldLength - 1 bytes are copied, keeping the last byte 0. A 30-character text
          // in a 21-byte field keeps 20.
          std::memcpy(value, view.data(), std::min<std::size_t>(view.size(), field.FieldLength() - 1u));
          break;
        case TStorage::Other:
          if (field.NativeType() == kTypeNull)
            std::memcpy(value, view.data(), std::min<std::size_t>(view.size(), field.FieldLength() - 1u));
          break;
      }
    } catch (const EConvertError&) {
      // A text the conversion rejects makes the field null with presence still 0, rather than
      // failing the whole row.
      field.SetNull(true);
      continue;
    }
    *presence = 1;
  }
}

// Text needs its room plus the 0 byte, so room 10 gives 11. Other falls through to NumberBytes and
// gives 0.
std::size_t FrameworkValueSize(const TmySQLField& field) {
  switch (const TStorage storage = StorageOf(field.NativeType())) {
    case TStorage::Boolean: return 2;
    case TStorage::Date: case TStorage::Time: return 4;
    case TStorage::Timestamp: case TStorage::DateTime: return 8;
    case TStorage::Text: return TextRoom(field) + 1;
    default: return NumberBytes(storage);
  }
}

bool GetField(const TmySQLField& field, void* dest) {
  const std::uint8_t* presence = field.ValuePosition();
  // A field that is null, unbound or never filled reads as blank. dest may be null to ask only
  // whether a value is there.
  if (presence == nullptr || field.IsNull() || *presence == 0) return false;
  const std::uint8_t* value = presence + 1;
  auto* out = static_cast<std::uint8_t*>(dest);
  try {
    switch (const TStorage storage = StorageOf(field.NativeType())) {
      case TStorage::Float:
      case TStorage::Int16:
      case TStorage::Int32:
      case TStorage::Int64:
        if (out) std::memcpy(out, value, NumberBytes(storage));
        return true;
      case TStorage::Timestamp:
      case TStorage::DateTime: {
        // Stored date-times leave as milliseconds of the framework's timestamp, and dates as its
        // day number alone.
        const double msecs = TimeStampToMSecs(DateTimeToTimeStamp(Load<TDateTime>(value)));
        if (out) Store(out, msecs);
        return true;
      }
      case TStorage::Date: {
        const std::int32_t day = DateTimeToTimeStamp(Load<TDateTime>(value)).Date;
        if (out) Store(out, day);
        return true;
      }
      case TStorage::Time: {
        const double time = Load<TDateTime>(value);
        if (!std::isfinite(time)) return false;
        // Only the fraction of a day is kept, so any date part is dropped. A negative remainder
        // wraps into the day: -0.25 days becomes three quarters of a day in milliseconds.
        std::int64_t msecs = std::llround(time * kMSecsPerDay) % kMSecsPerDay;
        if (msecs < 0) msecs += kMSecsPerDay;
        if (out) Store(out, static_cast<std::int32_t>(msecs));
        return true;
      }
      case TStorage::Boolean:
        // The stored byte widens to 16 bits unchanged.
        if (out) Store(out, static_cast<std::int16_t>(value[0]));
        return true;
      case TStorage::Text: {
        std::string_view text;
        // dest must hold the text plus the 0 written after it.
        if (!GetFieldText(field, text)) return false;
        if (out) {
          std::memcpy(out, text.data(), text.size());
          out[text.size()] = 0;
        }
        return true;
      }
      case TStorage::Other:
        return false;
    }
  } catch (const EConvertError&) {
  }
  return false;
}

bool GetFieldText(const TmySQLField& field, std::string_view& text) {
  const std::uint8_t* presence = field.ValuePosition();
  if (presence == nullptr || field.IsNull() || *presence == 0 || StorageOf(field.NativeType()) != TStorage::Text)
    return false;
  const auto* value = reinterpret_cast<const char*>(presence + 1);
  // strnlen stops at TextRoom, so a field filled to the room without a 0 byte still yields at most
  // the room.
  text = std::string_view(value, strnlen(value, TextRoom(field)));
  return true;
}

void PutField(TmySQLField& field, const void* source) {
  std::uint8_t* presence = field.ValuePosition();
  if (presence == nullptr) return;
  // The value bytes are cleared and presence set to 1 even for a null source, so the old value is
  // gone and the field counts as changed.
  std::memset(presence + 1, 0, field.FieldLength());
  *presence = 1;
  field.SetChanged(true);
  field.SetNull(source == nullptr);
  if (source == nullptr) return;
  std::uint8_t* value = presence + 1;
  try {
    switch (const TStorage storage = StorageOf(field.NativeType())) {
      case TStorage::Float:
      case TStorage::Int16:
      case TStorage::Int32:
      case TStorage::Int64:
        std::memcpy(value, source, NumberBytes(storage));
        break;
      case TStorage::Timestamp:
      case TStorage::DateTime:
        Store(value, TimeStampToDateTime(MSecsToTimeStamp(Load<double>(source))));
        break;
      case TStorage::Date:
        Store(value, TimeStampToDateTime(TTimeStamp{0, Load<std::int32_t>(source)}));
        break;
      case TStorage::Time:
        // A time is stored as milliseconds on the base date kDateDelta, and a date above as a day
        // number with zero time, mirroring GetField's reads.
        Store(value, TimeStampToDateTime(TTimeStamp{Load<std::int32_t>(source), kDateDelta}));
        break;
      case TStorage::Boolean:
        value[0] = static_cast<std::uint8_t>(Load<std::int16_t>(source));
        break;
      case TStorage::Text: {
        const auto* text = static_cast<const char*>(source);
        std::memcpy(value, text, strnlen(text, TextRoom(field)));
        break;
      }
      case TStorage::Other:
        break;
    }
  } catch (const EConvertError&) {
    // A rejected conversion leaves the value zeroed, with presence 1 and null not set.
    std::memset(value, 0, field.FieldLength());
  }
}

std::string BooleanLetter(const TmySQLField& field, int value) {
  // The list is the column's enum members in lower case, so enum('Y','N') gives "y,n". 0 answers
  // "n" for a y/n list and "f" otherwise; 1 answers "t" for a t/f list and "y" otherwise. So 1 on
  // a y/n column gives "y", and any other value gives "".
  const std::string list = AsciiLowerCase(field.Enum_Value());
  if (value == 0) return list == "y,n" || list == "n,y" ? "n" : "f";
  if (value == 1) return list == "t,f" || list == "f,t" ? "t" : "y";
  return "";
}

std::string FieldValueText(const TmySQLField& field, const void* value) {
  if (value == nullptr) return "";
  try {
    switch (field.FieldType()) {
      case lftString:
        // Blanks and control bytes are trimmed from both ends.
        return std::string(Trimmed(static_cast<const char*>(value)));
      case lftDate:
        return DateTimeToSqlText(1, TimeStampToDateTime(TTimeStamp{0, Load<std::int32_t>(value)}));
      case lftTime:
        // Milliseconds become a fraction of a day before formatting.
        return DateTimeToSqlText(2, Load<std::int32_t>(value) / static_cast<double>(kMSecsPerDay));
      case lftDateTime:
        return DateTimeToSqlText(0, TimeStampToDateTime(MSecsToTimeStamp(Load<double>(value))));
      case lftBoolean:
        return BooleanLetter(field, Load<std::int16_t>(value));
      case lftInt16:
        return std::to_string(Load<std::int16_t>(value));
      case lftUInt16:
        return std::to_string(Load<std::uint16_t>(value));
      case lftInt32:
      case lftUInt32:
        return std::to_string(Load<std::int32_t>(value));
      case lftInt64:
        return std::to_string(Load<std::int64_t>(value));
      case lftFloat:
        return FloatToSqlText(Load<double>(value));
      default:
        return "";
    }
  } catch (const EConvertError&) {
    return "";
  }
}

}  // namespace corvanta
