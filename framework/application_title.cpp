/*
 * Keeps one process-wide title behind a mutex: the first read derives it from the executable path
 * unless SetApplicationTitle stored one before, and after that the path is never consulted again.
 */
#include "framework/application_title.h"

#include <mutex>

#include "platform/process.h"
#include "platform/text_case.h"

namespace corvanta {

namespace {

std::mutex titleLock;
std::string title;
bool titleSet = false;

}  // namespace

std::string TitleFromExecutablePath(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.size() > 1) name.replace(1, std::string::npos, AnsiLowerCase(std::string_view(name).substr(1)));
  return name;
}

std::string ApplicationTitle() {
  std::lock_guard<std::mutex> guard(titleLock);
  // The flag, not the title's emptiness, marks a stored title, so an explicitly set empty title
  // stays empty.
  if (!titleSet) {
    title = TitleFromExecutablePath(platform::ExecutablePath());
    titleSet = true;
  }
  return title;
}

void SetApplicationTitle(std::string newTitle) {
  std::lock_guard<std::mutex> guard(titleLock);
  title = std::move(newTitle);
  titleSet = true;
}

}  // namespace corvanta
