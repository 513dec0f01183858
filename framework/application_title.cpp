#include "framework/application_title.h"

#include <cctype>
#include <mutex>

#include "platform/process.h"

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
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    name[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return name;
}

std::string ApplicationTitle() {
  std::lock_guard<std::mutex> guard(titleLock);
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
