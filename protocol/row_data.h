// Rows of a result set as read from the wire.
//
// A row's values live in one block of the owning RowData's arena: an array
// of value pointers, an array of lengths, then the bytes of every value each
// followed by a 0 byte. A NULL value is a null pointer with length 0; an empty
// value points at a 0 byte. Values may hold 0 bytes; their length says where
// they end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvanta {

struct RowRecord {
  const char* const* Values;
  const std::uint32_t* Lengths;
};

class RowData {
 public:
  explicit RowData(int fieldCount) : FieldCount(fieldCount) {}
  RowData(const RowData&) = delete;
  RowData& operator=(const RowData&) = delete;

  std::uint64_t RowCount() const { return Rows.size(); }

  // Decodes one row packet of FieldCount length-coded strings and appends
  // it. False when the packet does not hold FieldCount values (nothing is
  // appended). Longest value per column goes to maxLengths when given.
  // Throws std::bad_alloc when memory runs out.
  bool AppendRow(const std::uint8_t* packet, std::size_t length, std::uint32_t* maxLengths);

  const int FieldCount;
  std::vector<RowRecord> Rows;

 private:
  void* Allocate(std::size_t size);

  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::uint8_t* free_ = nullptr;
  std::size_t left_ = 0;
};

// Decodes one row packet into caller storage: values[i] and lengths[i] for
// each of fieldCount columns, the bytes copied into `bytes` (resized as
// needed, each value followed by a 0 byte). False when the packet does not
// hold fieldCount values.
bool DecodeRow(const std::uint8_t* packet, std::size_t length, int fieldCount, std::vector<char>& bytes,
               std::vector<const char*>& values, std::vector<std::uint32_t>& lengths);

}  // namespace corvanta
