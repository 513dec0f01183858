/*
 * Keeps an ordered vector of lines with indexed, key=value and whole-text access, plus loading
 * from a file. Each mutating method calls Changing before it touches lines_, so a guard that
 * throws leaves the list unchanged. SetText parses into a separate vector before it calls the
 * guard. LoadFromFile reads the file's bytes, rejects a NUL byte, drops a UTF-8 byte-order mark
 * and hands the rest to SetText.
 */
#include "framework/string_list.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "framework/exceptions.h"
#include "framework/format.h"
#include "platform/text_case.h"

namespace corvanta {

const std::string& TStringList::Strings(int index) const {
  if (index < 0 || index >= Count()) throw EListError(Format("List index out of bounds (%d)", {index}));
  return lines_[static_cast<std::size_t>(index)];
}

// A line without '=' has an empty name.
std::string TStringList::Names(int index) const {
  const std::string& line = Strings(index);
  const std::size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

void TStringList::Add(std::string line) {
  Changing();
  lines_.push_back(std::move(line));
}

void TStringList::Delete(int index) {
  // Called for its bounds check, so a bad index raises before the guard runs.
  Strings(index);
  Changing();
  lines_.erase(lines_.begin() + index);
}

void TStringList::Clear() {
  // Clearing an empty list does not call the guard.
  if (lines_.empty()) return;
  Changing();
  lines_.clear();
}

void TStringList::Assign(const TStringList& other) {
  Changing();
  lines_ = other.lines_;
}

int TStringList::IndexOfName(std::string_view key) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const std::size_t eq = lines_[i].find('=');
    if (eq != std::string::npos && AsciiSameText(std::string_view(lines_[i]).substr(0, eq), key))
      return static_cast<int>(i);
  }
  return -1;
}

std::string TStringList::Values(std::string_view key) const {
  const int i = IndexOfName(key);
  if (i < 0) return std::string();
  const std::string& line = lines_[static_cast<std::size_t>(i)];
  // The value is everything after the first '=', so "a=b=c" read under key a gives "b=c".
  return line.substr(line.find('=') + 1);
}

void TStringList::SetValues(std::string_view key, std::string_view value) {
  const int i = IndexOfName(key);
  // An empty value removes the line instead of storing "key="; when the key is missing, nothing
  // changes and the guard is not called.
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string line = std::string(key) + "=" + std::string(value);
  Changing();
  if (i < 0)
    lines_.push_back(std::move(line));
  else
    lines_[static_cast<std::size_t>(i)] = std::move(line);
}

std::string TStringList::Text() const {
  std::string text;
  for (const std::string& line : lines_) text += line + "\r\n";
  return text;
}

void TStringList::SetText(std::string_view text) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // CR followed by LF counts as one break, so a, CR, LF, LF, b splits into the lines a, an empty
    // line and b.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last break becomes a line; a break at the very end adds no empty line.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  Changing();
  lines_ = std::move(lines);
}

void TStringList::LoadFromFile(const std::string& fileName) {
  const auto fullPath = [&fileName] {
    std::error_code ignored;
    // A path that cannot be made absolute gives an empty string in the message instead of a second
    // error.
    return std::filesystem::absolute(fileName, ignored).lexically_normal().string();
  };
  const auto cannotOpen = [&fullPath](int error) {
    return EFOpenError(Format("Cannot open file \"%s\". %s", {fullPath(), std::strerror(error)}));
  };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName.c_str(), "rb"), &std::fclose);
  if (!file) throw cannotOpen(errno);
  std::string bytes;
  char block[65536];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) bytes.append(block, got);
  // A directory opens but cannot be read (EISDIR): to the user it is a file
  // that cannot be opened.
  if (std::ferror(file.get())) throw cannotOpen(errno);
  // The NUL check runs on the raw bytes before the byte-order mark is dropped, so the reported
  // offset counts from the file's first byte.
  const std::size_t nul = bytes.find('\0');
  if (nul != std::string::npos)
    throw EInOutError(Format("Cannot read file \"%s\". NUL byte at offset %u", {fullPath(), nul}));
  constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
  std::string_view text(bytes);
  if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
  SetText(text);
}

}  // namespace corvanta
