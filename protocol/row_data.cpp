#include "protocol/row_data.h"

#include <cstring>

#include "protocol/wire.h"

namespace corvanta {

namespace {

constexpr std::size_t kBlockSize = 256 * 1024;
constexpr std::size_t kAlign = alignof(std::max_align_t);

// Copies the values of a row packet behind `out`, filling values/lengths.
// Answers false when the packet runs short.
bool CopyValues(const std::uint8_t* p, const std::uint8_t* end, int fieldCount, char* out, const char** values,
                std::uint32_t* lengths, std::uint32_t* maxLengths) {
  for (int i = 0; i < fieldCount; ++i) {
    const std::uint8_t* data;
    std::size_t length;
    if (!wire::ReadLengthString(p, end, data, length)) return false;
    if (data == nullptr) {
      values[i] = nullptr;
      lengths[i] = 0;
      continue;
    }
    if (length) std::memcpy(out, data, length);
    out[length] = '\0';
    values[i] = out;
    lengths[i] = static_cast<std::uint32_t>(length);
    if (maxLengths && length > maxLengths[i]) maxLengths[i] = static_cast<std::uint32_t>(length);
    out += length + 1;
  }
  return true;
}

}  // namespace

void* RowData::Allocate(std::size_t size) {
  size = (size + kAlign - 1) / kAlign * kAlign;
  if (size > kBlockSize / 4) {
    // An outsized row gets a block of its own; the current block stays in use.
    blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(size));
    return blocks_.back().get();
  }
  if (size > left_) {
    blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize));
    free_ = blocks_.back().get();
    left_ = kBlockSize;
  }
  void* at = free_;
  free_ += size;
  left_ -= size;
  return at;
}

bool RowData::AppendRow(const std::uint8_t* packet, std::size_t length, std::uint32_t* maxLengths) {
  const std::size_t n = static_cast<std::size_t>(FieldCount);
  // Pointers, lengths, then the bytes: never more than the packet plus one
  // terminator per value.
  const std::size_t pointers = n * sizeof(const char*);
  const std::size_t lengthsSize = n * sizeof(std::uint32_t);
  auto* block = static_cast<std::uint8_t*>(Allocate(pointers + lengthsSize + length + n));
  auto** values = reinterpret_cast<const char**>(block);
  auto* lengths = reinterpret_cast<std::uint32_t*>(block + pointers);
  char* bytes = reinterpret_cast<char*>(block + pointers + lengthsSize);
  if (!CopyValues(packet, packet + length, FieldCount, bytes, values, lengths, maxLengths)) return false;
  Rows.push_back(RowRecord{values, lengths});
  return true;
}

bool DecodeRow(const std::uint8_t* packet, std::size_t length, int fieldCount, std::vector<char>& bytes,
               std::vector<const char*>& values, std::vector<std::uint32_t>& lengths) {
  const std::size_t n = static_cast<std::size_t>(fieldCount);
  if (bytes.size() < length + n) bytes.resize(length + n);
  values.resize(n);
  lengths.resize(n);
  return CopyValues(packet, packet + length, fieldCount, bytes.data(), values.data(), lengths.data(), nullptr);
}

}  // namespace corvanta
