/*
 * Probes for a display until one connection opens; that connection is kept, under a mutex, so
 * every later call answers yes at once.
 */
#include "platform/display.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <mutex>

namespace corvanta::platform {
namespace {

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool DisplayAvailable() {
  static std::mutex mutex;
  static Display* probe = nullptr;  // kept open on purpose, see the header
  const std::lock_guard<std::mutex> lock(mutex);
  if (probe != nullptr) return true;
  // Without either variable no connection is tried and probe stays null, so a later call checks
  // again.
  if (!EnvironmentSet("DISPLAY") && !EnvironmentSet("WAYLAND_DISPLAY")) return false;
  probe = XOpenDisplay(nullptr);
  return probe != nullptr;
}

}  // namespace corvanta::platform
