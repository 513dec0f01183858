/*
 * Keeps stored rows in an arena of 256 KiB blocks owned by blocks_, each row being one aligned
 * block laid out as the header describes. It also decodes rows read row by row into caller
 * vectors. AppendRow reserves a worst-case block, fills it while parsing, and returns it through
 * Unallocate when the packet falls short, so a failed append leaves the arena as it was. Row walks
 * a block back into value pointers and lengths.
 */
#include "protocol/row_data.h"

#include <algorithm>
#include <cstring>

#include "protocol/wire.h"

namespace corvanta {

namespace {

constexpr std::size_t kBlockSize = 256 * 1024;
constexpr std::size_t kAlign = alignof(std::uint32_t);
constexpr std::uint32_t kNullValue = 0xFFFFFFFF;

}  // namespace

void* RowData::Allocate(std::size_t size) {
  // Sizes round up to a multiple of 4 so each row's leading length array stays aligned (35 becomes
  // 36). Requests above 64 KiB get a block of their own.
  size = (size + kAlign - 1) / kAlign * kAlign;
  if (size > kBlockSize / 4) {
    // An outsized row gets a block of its own; the current block stays in use.
    blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(size));
    return blocks_.back().get();
  }
  // When a fresh block is started, the unused tail of the old block is left behind.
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

void RowData::Unallocate(void* at, std::size_t size) {
  size = (size + kAlign - 1) / kAlign * kAlign;
  if (size > kBlockSize / 4) {
    // An outsized request was the last block pushed, so dropping the back block frees it.
    blocks_.pop_back();
    return;
  }
  // Only the last allocation can be given back: free_ returns to its start and its bytes count as
  // free again, also when Allocate had just opened a new block.
  free_ = static_cast<std::uint8_t*>(at);
  left_ += size;
}

bool RowData::AppendRow(const std::uint8_t* packet, std::size_t length, std::uint32_t* maxLengths) {
  const std::size_t n = static_cast<std::size_t>(FieldCount);
  // The stored bytes never exceed the packet plus one terminator per value.
  const std::size_t blockSize = n * sizeof(std::uint32_t) + length + n;
  // With 3 columns and a 20-byte packet the block needs 12 + 20 + 3 = 35 bytes, rounded to 36.
  auto* block = static_cast<std::uint8_t*>(Allocate(blockSize));
  auto* lengths = reinterpret_cast<std::uint32_t*>(block);
  std::uint8_t* out = block + n * sizeof(std::uint32_t);
  const std::uint8_t* p = packet;
  const std::uint8_t* end = packet + length;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* data;
    std::size_t size;
    if (!wire::ReadLengthString(p, end, data, size)) {
      Unallocate(block, blockSize);
      return false;
    }
    // A NULL value stores only the marker length: no bytes and no terminator.
    if (data == nullptr) {
      lengths[i] = kNullValue;
      continue;
    }
    lengths[i] = static_cast<std::uint32_t>(size);
    if (size) std::memcpy(out, data, size);
    out[size] = 0;
    out += size + 1;
  }
  // maxLengths is raised only after the whole row has parsed, so a failed row leaves it untouched.
  rows_.push_back(block);
  if (maxLengths)
    for (std::size_t i = 0; i < n; ++i)
      if (lengths[i] != kNullValue && lengths[i] > maxLengths[i]) maxLengths[i] = lengths[i];
  return true;
}

void RowData::Row(std::size_t index, const char** values, std::uint32_t* lengths) const {
  const std::size_t n = static_cast<std::size_t>(FieldCount);
  const std::uint8_t* block = rows_[index];
  const std::uint32_t* stored = reinterpret_cast<const std::uint32_t*>(block);
  const char* at = reinterpret_cast<const char*>(block + n * sizeof(std::uint32_t));
  for (std::size_t i = 0; i < n; ++i) {
    if (stored[i] == kNullValue) {
      values[i] = nullptr;
      lengths[i] = 0;
    } else {
      values[i] = at;
      lengths[i] = stored[i];
      // Only non-NULL values occupy bytes, so the walk skips NULLs exactly as AppendRow packed
      // them.
      at += stored[i] + 1;
    }
  }
}

bool DecodeRow(const std::uint8_t* packet, std::size_t length, int fieldCount, std::vector<char>& bytes,
               std::vector<const char*>& values, std::vector<std::uint32_t>& lengths) {
  const std::size_t n = static_cast<std::size_t>(fieldCount);
  // bytes only grows; length + n bytes hold every value plus its terminator. The values point into
  // bytes and stay valid until it is next resized.
  if (bytes.size() < length + n) bytes.resize(length + n);
  values.resize(n);
  lengths.resize(n);
  const std::uint8_t* p = packet;
  const std::uint8_t* end = packet + length;
  char* out = bytes.data();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* data;
    std::size_t size;
    if (!wire::ReadLengthString(p, end, data, size)) {
      // Half the row points into the new bytes, half into bytes that may be
      // gone: leave no value behind.
      std::fill(values.begin(), values.end(), nullptr);
      std::fill(lengths.begin(), lengths.end(), 0);
      return false;
    }
    lengths[i] = static_cast<std::uint32_t>(size);
    if (data == nullptr) {
      values[i] = nullptr;
      continue;
    }
    if (size) std::memcpy(out, data, size);
    out[size] = '\0';
    values[i] = out;
    out += size + 1;
  }
  return true;
}

}  // namespace corvanta
