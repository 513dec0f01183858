// The cursor's description of its table's indexes, learnt from the server's
// index listing one row (one key column) at a time.
//
// Not copyable; one thread at a time, like the cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access/fields.h"

namespace corvanta {

// The index record handed to the data set as the description of an index.
struct TIndexDesc {
  char Name[261] = {};  // empty for the primary key
  std::uint16_t IndexNumber = 0;
  char TagName[64] = {};
  char Format[64] = {};
  std::int16_t Primary = 0;     // booleans: -1 true, 0 false
  std::int16_t Unique = 0;
  std::int16_t Descending = 0;
  std::int16_t Maintained = 0;
  std::int16_t Subset = 0;
  std::int16_t ExpressionIndex = 0;
  std::uint16_t Cost = 0;
  std::uint16_t FldsInKey = 0;
  std::uint16_t KeyLen = 0;
  std::int16_t OutOfDate = 0;
  std::uint16_t KeyExpressionType = 0;
  std::uint16_t KeyFields[16] = {};  // field numbers in key order
  char KeyExpression[221] = {};
  char KeyCondition[221] = {};
  std::int16_t CaseInsensitive = 0;
  std::uint16_t BlockSize = 0;
  std::uint16_t Reserved[2] = {};
};

class TmySQLIndex {
 public:
  TmySQLIndex() = default;
  TmySQLIndex(const TmySQLIndex&) = delete;
  TmySQLIndex& operator=(const TmySQLIndex&) = delete;

  std::uint16_t IndexNumber() const { return desc_.IndexNumber; }
  std::string IndexName() const { return desc_.Name; }
  bool Primary() const { return desc_.Primary != 0; }
  bool Unique() const { return desc_.Unique != 0; }
  bool Descending() const { return desc_.Descending != 0; }
  std::uint16_t FldsInKey() const { return desc_.FldsInKey; }
  std::uint16_t KeyLen() const { return desc_.KeyLen; }
  std::uint16_t BlockSize() const { return desc_.BlockSize; }
  const TIndexDesc& Desc() const { return desc_; }

 private:
  friend class TmySQLIndexes;
  TIndexDesc desc_;
};

class TmySQLIndexes {
 public:
  // The fields of the same cursor, for the key columns' numbers and lengths.
  explicit TmySQLIndexes(TmySQLFields& fields) : fields_(fields) {}
  TmySQLIndexes(const TmySQLIndexes&) = delete;
  TmySQLIndexes& operator=(const TmySQLIndexes&) = delete;

  int Count() const { return static_cast<int>(indexes_.size()); }
  // 1 <= n <= Count(): that index; otherwise null.
  TmySQLIndex* IndexByNumber(int n);
  // The first index named name, ignoring case; null when there is none.
  TmySQLIndex* IndexByName(const std::string& name);
  void Clear() { indexes_.clear(); }

  // One row of the index listing: the row's column joins the index keyName
  // (the primary key when primary; the index is created on its first row),
  // and the row's flags become the index's (the last row decides). A column
  // that is not among the fields fails with 10003 (EmySQLException) before
  // anything changes. At most 16 key columns are kept; more also fail.
  void AddIndexColumn(const std::string& keyName, const std::string& columnName, bool descending, bool unique,
                      bool primary);

 private:
  TmySQLFields& fields_;
  std::vector<std::unique_ptr<TmySQLIndex>> indexes_;
};

}  // namespace corvanta
