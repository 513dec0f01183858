// Column descriptors made by hand and a cursor stand-in that serves them to
// TmySQLFields: for the field, filter and record tests, fuzzers and
// benchmarks, which need fields without a server. Header only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/fields.h"

namespace corvanta::test {

inline TMysqlField MakeColumn(const std::string& name, std::uint8_t type, std::uint32_t length,
                              std::uint32_t flags = 0, std::uint32_t maxLength = 0,
                              std::optional<std::string> table = std::string("t")) {
  TMysqlField column;
  column.Name.emplace(name);
  column.Table = std::move(table);
  column.FieldType = type;
  column.Length = length;
  column.MaxLength = maxLength;
  column.Flags = flags;
  return column;
}

// Columns with their member lists and default answers, as given.
class TestFieldSource : public TFieldSource {
 public:
  struct Entry {
    Entry(TMysqlField c, std::string list = "", bool defaulted = false)
        : column(std::move(c)), enumList(std::move(list)), hasDefault(defaulted) {}
    TMysqlField column;
    std::string enumList;
    bool hasDefault;
  };
  explicit TestFieldSource(std::vector<Entry> entries) : entries_(std::move(entries)) {}
  int ColumnCount() const override { return static_cast<int>(entries_.size()); }
  TMysqlField& Column(int n) override { return entries_[static_cast<std::size_t>(n - 1)].column; }
  std::string EnumList(int n) override { return entries_[static_cast<std::size_t>(n - 1)].enumList; }
  bool HasDefault(int n) override { return entries_[static_cast<std::size_t>(n - 1)].hasDefault; }

 private:
  std::vector<Entry> entries_;
};

}  // namespace corvanta::test
