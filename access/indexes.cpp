/*
 * Builds the cursor's index descriptions from the server's index listing. Each AddIndexColumn call
 * finds or creates an index by name, with the primary key under the empty name, and appends one
 * key column, rewriting the index's name and flags each time. The lookups then read the list,
 * numbered from 1 in order of creation.
 */
#include "access/indexes.h"

#include <algorithm>
#include <cstring>

#include "access/native_exception.h"
#include "platform/text_case.h"

namespace corvanta {

namespace {

// One less than the Name array, so the copied name always keeps a terminating zero.
constexpr std::size_t kMaxIndexName = 260;
constexpr std::size_t kMaxKeyFields = 16;

std::int16_t Flag(bool on) { return on ? -1 : 0; }

}  // namespace

TmySQLIndex* TmySQLIndexes::IndexByNumber(int n) {
  return n >= 1 && n <= Count() ? indexes_[static_cast<std::size_t>(n - 1)].get() : nullptr;
}

TmySQLIndex* TmySQLIndexes::IndexByName(const std::string& name) {
  for (const auto& index : indexes_)
    if (AnsiSameText(index->desc_.Name, name)) return index.get();
  return nullptr;
}

void TmySQLIndexes::AddIndexColumn(const std::string& keyName, const std::string& columnName, bool descending,
                                   bool unique, bool primary) {
  const std::string name = primary ? std::string() : keyName.substr(0, kMaxIndexName);
  TmySQLIndex* index = primary ? IndexByName("") : IndexByName(keyName);
  // The key column first: a row that names no field of the result, or one
  // column too many, changes nothing.
  const int fieldNumber = fields_.FieldNumberOf(columnName);
  if (fieldNumber == 0 || (index != nullptr && index->desc_.FldsInKey >= kMaxKeyFields))
    throw EmySQLException(kInvalidRecordStructure);
  const std::uint16_t fieldLength = fields_.FieldByNumber(fieldNumber).FieldLength();
  if (index == nullptr) {
    indexes_.push_back(std::make_unique<TmySQLIndex>());
    index = indexes_.back().get();
    index->desc_.IndexNumber = static_cast<std::uint16_t>(indexes_.size());
  }
  TIndexDesc& desc = index->desc_;
  std::memset(desc.Name, 0, sizeof desc.Name);
  std::memcpy(desc.Name, name.data(), name.size());
  desc.Primary = Flag(primary);
  desc.Unique = Flag(unique);
  desc.Descending = Flag(descending);
  desc.Maintained = -1;
  ++desc.FldsInKey;
  // BlockSize sums the key columns' lengths and KeyLen adds one byte per column: key columns of
  // lengths 4 and 11 give BlockSize 15 and KeyLen 17.
  desc.BlockSize = static_cast<std::uint16_t>(desc.BlockSize + fieldLength);
  desc.KeyLen = static_cast<std::uint16_t>(desc.BlockSize + desc.FldsInKey);
  // FldsInKey was already raised, so the new column lands in the next free slot.
  desc.KeyFields[desc.FldsInKey - 1] = static_cast<std::uint16_t>(fieldNumber);
}

}  // namespace corvanta
