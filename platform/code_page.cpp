/*
 * Maps a locale codeset name to a Windows code page: one of two prefixes is stripped, then only
 * 1250 to 1258 pass, and AnsiCodePage works the workstation's value out once.
 */
#include "platform/code_page.h"

#include "platform/text_case.h"
#include "platform/workstation_locale.h"

namespace corvanta {

namespace {

bool ConsumePrefixIgnoringCase(std::string_view& text, std::string_view prefix) {
  if (!AsciiStartsText(text, prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

}  // namespace

int CodePageFromCodeset(std::string_view codeset) {
  if (!ConsumePrefixIgnoringCase(codeset, "CP") &&
      !ConsumePrefixIgnoringCase(codeset, "WINDOWS-")) {
    return 0;
  }
  // Example: "WINDOWS-1252" leaves "1252", giving 1250 + 2 = 1252, while "CP1259" and "CP12520"
  // give 0.
  if (codeset.size() != 4 || codeset.substr(0, 3) != "125" || codeset[3] < '0' ||
      codeset[3] > '8') {
    return 0;
  }
  return 1250 + (codeset[3] - '0');
}

int AnsiCodePage() {
  static const int codePage = CodePageFromCodeset(platform::TheWorkstationLocale().codeset);
  return codePage;
}

}  // namespace corvanta
