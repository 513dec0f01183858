// TmySQLBlobStream: the stream a TmySQLDataSet hands out for a BLOB or memo
// field of the record of its current state. Reads, writes, seeks and
// truncations go to the cursor's BLOB operations; a value read completely
// and in order on the active record is kept in the record's BLOB cache, and
// later read streams on that record read from memory.
//
// Creating a stream in a filter fails with "Cannot access field '<name>' in
// a filter"; a write stream on a read-only field with "Field '<name>' cannot
// be modified", outside edit or insert with "Dataset not in edit or insert
// mode". Cursor failures raise EmySQLDatabaseError. A write stream starts by
// emptying the value. Destroying a stream that wrote tells the data set the
// field changed. The stream must not outlive the data set's record.
#pragma once

#include <cstdint>
#include <string>

#include "framework/data_set.h"
#include "framework/stream.h"

namespace corvanta {

class TmySQLDataSet;

class TmySQLBlobStream : public TStream {
 public:
  TmySQLBlobStream(TField& field, TBlobStreamMode mode);
  ~TmySQLBlobStream() override;
  TmySQLBlobStream(const TmySQLBlobStream&) = delete;
  TmySQLBlobStream& operator=(const TmySQLBlobStream&) = delete;

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  // No bounds are checked: a position past the end reads nothing.
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  // Cuts the value at the position (keeping the bytes before it).
  void Truncate();
  bool Cached() const { return cached_; }

 private:
  std::uint32_t ValueSize();
  void Check(std::uint16_t code);

  TField& field_;
  TmySQLDataSet* dataSet_;
  TRecordBuffer record_ = nullptr;
  TBlobStreamMode mode_;
  int fieldNo_;
  bool opened_ = false;
  bool modified_ = false;
  std::int32_t position_ = 0;
  bool cached_ = false;
  std::string collected_;  // the bytes read in order so far, for the cache
};

}  // namespace corvanta
