// The workstation's character conventions, read once from the environment.
//
// Internal to platform/: code_page.cpp and text_case.cpp answer from this one
// reading, so the code page and the case mapping always describe the same
// locale. Other folders use platform/code_page.h and platform/text_case.h.
#pragma once

#include <string>

namespace corvanta::platform {

struct WorkstationLocale {
  // Byte to upper- and lower-case byte in the locale's single-byte mapping.
  unsigned char upper[256];
  unsigned char lower[256];
  // The locale's character encoding as the C library names it ("UTF-8",
  // "ISO-8859-1", "CP1252", "ANSI_X3.4-1968").
  std::string codeset;
};

// The environment's LC_CTYPE locale (LC_ALL, else LC_CTYPE, else LANG; "C"
// when none is set or the named locale is not installed), read on the first
// call and kept for the life of the process. The process's global locale
// (setlocale) is neither read nor changed. Safe from any thread.
const WorkstationLocale& TheWorkstationLocale();

}  // namespace corvanta::platform
