// Fuzzes the date, time and number texts of the server: reading never fails
// but with EConvertError (and only for date and time texts), every value
// read is inside the calendar or finite, and what is written reads back as
// the same value (to the second for dates, to 15 digits for numbers).
//
// Input: the text, as bytes; its first eight bytes are also taken as a
// double to write.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "framework/exceptions.h"
#include "tests/fuzz/fuzz_support.h"
#include "types/sql_values.h"

namespace {

using namespace corvanta;

bool InCalendar(TDateTime value) { return std::isfinite(value) && value > -693594 && value < 2958466; }

// The written number reads back as the value to 15 significant digits.
void CheckNumberText(double value) {
  const std::string text = FloatToSqlText(value);
  if (!std::isfinite(value)) return;
  for (const char c : text) FUZZ_CHECK((c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'E');
  const double back = SqlTextToFloat(text);
  // 15 digits hold the value to 5e-15 of itself; reading the digits back
  // adds at most half a step between doubles, which for subnormal values is
  // larger than that share.
  const double allowed = std::fabs(value) * 1e-14 + DBL_TRUE_MIN;
  FUZZ_CHECK(std::fabs(back - value) <= allowed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  try {
    const TDateTime value = SqlTextToDateTime(text);
    FUZZ_CHECK(InCalendar(value));
    if (std::trunc(value) != 0) FUZZ_CHECK(SqlTextToDateTime(DateTimeToSqlText(0, value)) == value);
  } catch (const EConvertError&) {
  }

  const TDateTime stamp = TimestampTextToDateTime(text);
  FUZZ_CHECK(InCalendar(stamp));

  const double number = SqlTextToFloat(text);
  FUZZ_CHECK(std::isfinite(number));
  CheckNumberText(number);

  if (size >= sizeof(double)) {
    double raw;
    std::memcpy(&raw, data, sizeof raw);
    CheckNumberText(raw);
    for (int kind = 0; kind <= 2; ++kind) {
      try {
        const std::string written = DateTimeToSqlText(kind, raw);
        FUZZ_CHECK(written.size() == (kind == 0 ? 19u : kind == 1 ? 10u : 8u));
      } catch (const EConvertError&) {
        // Only a date outside years 1 to 9999 fails, including one that the
        // rounding to the millisecond carries past either end.
        FUZZ_CHECK(!(raw > -693594 + 1e-7 && raw < 2958466 - 1e-7));
      }
    }
  }
  return 0;
}
