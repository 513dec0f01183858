// Rows of a result set as read from the wire.
//
// A stored row is one block in the owning RowData's arena:
//   offset  size      field
//   0       4 * n     length of each value; 0xFFFFFFFF for NULL
//   4 * n   varies    each non-NULL value's bytes followed by a 0 byte
// Values may hold 0 bytes; their length says where they end. Decoding a row
// gives a value pointer per column: null for NULL, a pointer to a 0 byte for
// an empty value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvanta {

class RowData {
 public:
  explicit RowData(int fieldCount) : FieldCount(fieldCount) {}
  RowData(const RowData&) = delete;
  RowData& operator=(const RowData&) = delete;

  std::uint64_t RowCount() const { return rows_.size(); }

  // Decodes one row packet of FieldCount length-coded strings and appends
  // it, raising the longest value per column in maxLengths when given. False
  // when the packet does not hold FieldCount values: then nothing changes,
  // neither the rows nor maxLengths.
  // Throws std::bad_alloc when memory runs out.
  bool AppendRow(const std::uint8_t* packet, std::size_t length, std::uint32_t* maxLengths);

  // Fills values[0..FieldCount) and lengths[0..FieldCount) (0 for NULL) of
  // row `index` (< RowCount()).
  void Row(std::size_t index, const char** values, std::uint32_t* lengths) const;

  const int FieldCount;

 private:
  void* Allocate(std::size_t size);
  // Gives back the block Allocate(size) answered last.
  void Unallocate(void* at, std::size_t size);

  std::vector<const std::uint8_t*> rows_;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::uint8_t* free_ = nullptr;
  std::size_t left_ = 0;
};

// Decodes one row packet into caller storage: values[i] and lengths[i] for
// each of fieldCount columns, the bytes copied into `bytes` (resized as
// needed, each value followed by a 0 byte). False when the packet does not
// hold fieldCount values; every value is then null.
bool DecodeRow(const std::uint8_t* packet, std::size_t length, int fieldCount, std::vector<char>& bytes,
               std::vector<const char*>& values, std::vector<std::uint32_t>& lengths);

}  // namespace corvanta
