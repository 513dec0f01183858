// Facts about the running process.
#pragma once

#include <string>

namespace corvanta::platform {

// Full path of the running executable; empty when it cannot be found.
std::string ExecutablePath();

}  // namespace corvanta::platform
