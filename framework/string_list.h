// TStringList: an ordered list of text lines with the key=value access the
// parameter lists rely on.
//
// Values(key) finds the first line whose name (the text before its first
// '=') equals key ignoring ASCII case; a missing key reads as empty.
// SetValues replaces that line by "key=value" or appends one; an empty value
// deletes the line. Every change first calls the change guard, which may
// throw to refuse the change (the list then stays as it was).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

class TStringList {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines) : lines_(lines) {}

  int Count() const { return static_cast<int>(lines_.size()); }
  // The line at index; raises EListError "List index out of bounds (%d)"
  // outside the list.
  const std::string& Strings(int index) const;
  std::string Names(int index) const;
  void Add(std::string line);
  void Delete(int index);
  void Clear();
  // Replaces every line by a copy of other's lines.
  void Assign(const TStringList& other);

  int IndexOfName(std::string_view key) const;
  std::string Values(std::string_view key) const;
  void SetValues(std::string_view key, std::string_view value);

  // Every line followed by CR LF.
  std::string Text() const;
  // Splits at CR, LF or CR LF; the text ends at its first 0 byte.
  void SetText(std::string_view text);
  // Reads the file as bytes, split as SetText; a UTF-8 byte-order mark at its
  // start is skipped. A file that cannot be opened or read (a directory, for
  // one) raises EFOpenError "Cannot open file "<full path>". <system
  // message>". A file holding a NUL byte is not text: it raises EInOutError
  // "Cannot read file "<full path>". NUL byte at offset <n>" (n counts the
  // file's bytes from 0) and the list stays as it was.
  void LoadFromFile(const std::string& fileName);

  // Called before every change.
  void SetOnChanging(std::function<void()> guard) { onChanging_ = std::move(guard); }

  const std::vector<std::string>& Lines() const { return lines_; }
  bool operator==(const TStringList& other) const { return lines_ == other.lines_; }

 private:
  void Changing() const {
    if (onChanging_) onChanging_();
  }

  std::vector<std::string> lines_;
  std::function<void()> onChanging_;
};

}  // namespace corvanta
