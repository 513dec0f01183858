/*
 * Builds the case tables and codeset name of the environment's LC_CTYPE locale once per process,
 * using a private locale object so the global locale is untouched. Read fills every byte 0..255 of
 * both tables; TheWorkstationLocale keeps its result.
 */
#include "platform/workstation_locale.h"

#include <langinfo.h>
#include <locale.h>

#include "platform/text_case.h"

namespace corvanta::platform {

namespace {

WorkstationLocale Read() {
  WorkstationLocale result;
  locale_t locale = ::newlocale(LC_CTYPE_MASK, "", nullptr);
  if (locale == nullptr) locale = ::newlocale(LC_CTYPE_MASK, "C", nullptr);
  if (locale == nullptr) {
    // Not even "C" could be had: the "C" locale's own rules.
    for (int c = 0; c < 256; ++c) {
      result.upper[c] = static_cast<unsigned char>(AsciiUpper(static_cast<char>(c)));
      result.lower[c] = static_cast<unsigned char>(AsciiLower(static_cast<char>(c)));
    }
    result.codeset = "ANSI_X3.4-1968";
    return result;
  }
  for (int c = 0; c < 256; ++c) {
    result.upper[c] = static_cast<unsigned char>(::toupper_l(c, locale));
    result.lower[c] = static_cast<unsigned char>(::tolower_l(c, locale));
  }
  const char* codeset = ::nl_langinfo_l(CODESET, locale);
  // The name is copied into the string before freelocale, since the text returned belongs to the
  // locale object.
  if (codeset != nullptr) result.codeset = codeset;
  ::freelocale(locale);
  return result;
}

}  // namespace

const WorkstationLocale& TheWorkstationLocale() {
  // A function-local static is initialised once even when threads race, so Read runs once.
  static const WorkstationLocale locale = Read();
  return locale;
}

}  // namespace corvanta::platform
