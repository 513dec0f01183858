// The in-memory BLOB values of a cursor. A record buffer's BLOB field holds
// a 32-bit reference (the field's 4 value bytes, native byte order) to one
// of these values while its presence byte is 1; reference 0 is none.
//
// The store owns every value until it is freed or the store is destroyed;
// a reference stays valid across other attaches and frees. Not copyable;
// one thread at a time, like its cursor.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace corvanta {

class TBlobStore {
 public:
  TBlobStore() = default;
  TBlobStore(const TBlobStore&) = delete;
  TBlobStore& operator=(const TBlobStore&) = delete;

  // A new empty value; its reference is never 0.
  std::uint32_t Attach() {
    while (next_ == 0 || values_.count(next_) != 0) ++next_;
    values_.emplace(next_, std::string());
    return next_++;
  }
  // The value, or null for 0 or a reference freed or never handed out.
  std::string* Find(std::uint32_t reference) {
    auto it = values_.find(reference);
    return it == values_.end() ? nullptr : &it->second;
  }
  const std::string* Find(std::uint32_t reference) const {
    auto it = values_.find(reference);
    return it == values_.end() ? nullptr : &it->second;
  }
  void Free(std::uint32_t reference) { values_.erase(reference); }
  void Clear() { values_.clear(); }
  std::size_t Count() const { return values_.size(); }

 private:
  std::unordered_map<std::uint32_t, std::string> values_;
  std::uint32_t next_ = 1;
};

}  // namespace corvanta
