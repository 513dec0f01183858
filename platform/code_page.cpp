#include "platform/code_page.h"

#include <langinfo.h>

#include <clocale>
#include <cstddef>

namespace corvanta {

namespace {

bool ConsumePrefixIgnoringCase(std::string_view& text, std::string_view upperPrefix) {
  if (text.size() < upperPrefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < upperPrefix.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
    if (c != upperPrefix[i]) {
      return false;
    }
  }
  text.remove_prefix(upperPrefix.size());
  return true;
}

int QueryAnsiCodePage() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return CodePageFromCodeset(codeset != nullptr ? codeset : "");
}

}  // namespace

int CodePageFromCodeset(std::string_view codeset) {
  if (!ConsumePrefixIgnoringCase(codeset, "CP") &&
      !ConsumePrefixIgnoringCase(codeset, "WINDOWS-")) {
    return 0;
  }
  if (codeset.size() != 4 || codeset.substr(0, 3) != "125" || codeset[3] < '0' ||
      codeset[3] > '8') {
    return 0;
  }
  return 1250 + (codeset[3] - '0');
}

int AnsiCodePage() {
  static const int codePage = QueryAnsiCodePage();
  return codePage;
}

}  // namespace corvanta
