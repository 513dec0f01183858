/*
 * Reads the /proc/self/exe link to learn the path of the running executable.
 */
#include "platform/process.h"

#include <unistd.h>

#include <climits>

namespace corvanta::platform {

std::string ExecutablePath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink writes no terminating null, so the string is built from the returned byte count n.
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace corvanta::platform
