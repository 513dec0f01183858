// The application's title, as monitor traces and message boxes show it.
//
// Until the application object sets one, the title is derived from the
// executable's file name: without its directory, cut at its first full stop,
// the first character as it stands and every other in lower case (in the
// workstation's case mapping, platform/text_case.h): "crtdb" gives "crtdb",
// "CRTDB.exe" gives "Crtdb".
// Any thread may read it; set it from the main thread before other threads
// start tracing.
#pragma once

#include <string>
#include <string_view>

namespace corvanta {

std::string ApplicationTitle();
void SetApplicationTitle(std::string title);

// The title rule applied to a path.
std::string TitleFromExecutablePath(std::string_view path);

}  // namespace corvanta
