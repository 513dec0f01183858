/*
 * Implements the stream helpers on top of the virtual Read and Seek, and a memory stream whose
 * position may lie anywhere, even outside its bytes.
 */
#include "framework/stream.h"

#include <algorithm>
#include <cstring>

namespace corvanta {

std::int64_t TStream::Size() {
  // Size seeks to the end and back, so the position is unchanged afterwards.
  const std::int64_t position = Seek(0, soCurrent);
  const std::int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

std::string TStream::ReadAll() {
  std::string all;
  char chunk[65536];
  // Reads in 64 KiB chunks until Read answers 0.
  for (std::int32_t n; (n = Read(chunk, sizeof chunk)) > 0;) all.append(chunk, static_cast<std::size_t>(n));
  return all;
}

std::int32_t TMemoryStream::Read(void* buffer, std::int32_t count) {
  // A negative or past-the-end position reads nothing.
  if (count <= 0 || position_ < 0 || position_ >= static_cast<std::int64_t>(bytes_.size())) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), bytes_.size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += static_cast<std::int64_t>(n);
  return static_cast<std::int32_t>(n);
}

std::int32_t TMemoryStream::Write(const void* buffer, std::int32_t count) {
  if (count <= 0 || position_ < 0) return 0;
  const std::size_t end = static_cast<std::size_t>(position_) + static_cast<std::size_t>(count);
  // Writing past the end grows the buffer, and any gap between the old end and the position is
  // filled with zero bytes.
  if (bytes_.size() < end) bytes_.resize(end);
  std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ = static_cast<std::int64_t>(end);
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning: position_ = offset; break;
    case soCurrent: position_ += offset; break;
    case soEnd: position_ = static_cast<std::int64_t>(bytes_.size()) + offset; break;
  }
  return position_;
}

}  // namespace corvanta
