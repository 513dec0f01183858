// The workstation's ANSI code page, derived from the environment's locale.
//
// Linux has no ANSI code page; the locale's character encoding stands in for
// it. Only the Windows single-byte encodings have a code-page number here;
// everything else (UTF-8, ISO 8859-x, the "C" locale) answers 0, which no
// character set maps from, so text passes untranslated.

#ifndef CORVANTA_PLATFORM_CODE_PAGE_H_
#define CORVANTA_PLATFORM_CODE_PAGE_H_

#include <string_view>

namespace corvanta {

// "CP125x" or "WINDOWS-125x" (any case, x = 0..8) give 125x; anything else 0.
int CodePageFromCodeset(std::string_view codeset);

// The code page of the environment's LC_CTYPE codeset, read once together with
// the workstation's case mapping (platform/text_case.h); later calls return
// the same value. The process's global locale is left alone. Safe from any
// thread.
int AnsiCodePage();

}  // namespace corvanta

#endif  // CORVANTA_PLATFORM_CODE_PAGE_H_
