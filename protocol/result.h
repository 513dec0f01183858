// TMysqlResult: the rows of one result set, stored or row by row.
//
// A stored result holds every row in memory and can be walked in any
// direction, sought by row number and searched with Locate; the session is
// ready for other statements while it is browsed. A row-by-row result reads
// one row per Next and keeps the session busy (Status 2) until its end marker
// has been read or it is destroyed; destroying it early drains the rest.
//
// Values are zero-terminated byte strings valid until the next move (row by
// row) or the result's destruction (stored); a NULL is a null pointer.
// Lengths are valid after FetchLengths(true) until the next move.
//
// Must be destroyed before its session. Not copyable; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/field.h"
#include "protocol/row_data.h"

namespace corvanta {

class TMysqlClient;

class TMysqlResult {
 public:
  TMysqlResult(TMysqlClient* client, bool stored);
  ~TMysqlResult();
  TMysqlResult(const TMysqlResult&) = delete;
  TMysqlResult& operator=(const TMysqlResult&) = delete;

  int FieldCount() const { return fieldCount_; }
  // Rows read so far (row by row) or all rows (stored).
  std::uint64_t RowCount() const { return rowCount_; }
  bool Stored() const { return stored_; }
  // The session, or null once a row-by-row result has ended or the session
  // was closed.
  TMysqlClient* Client() const { return client_; }

  // Null when index is outside 0..FieldCount()-1.
  const TMysqlField* FieldDescriptor(int index) const;
  // The current row's value; null for NULL, a bad index or no current row.
  const char* FieldValue(int index) const;
  void FetchLengths(bool wanted);
  // The value's length when index is in range and lengths are valid, else 0.
  std::uint32_t FieldLength(int index) const;

  bool First();  // answers Eof()
  void Last();
  bool Prior();  // answers Eof()
  void Next();
  void Seek(std::int64_t row);

  // Number of the first stored row whose columns equal the keys (compared by
  // column type, optionally case-insensitive), or -1. Row-by-row results and
  // empty results answer -1; no keys match the first row.
  std::int64_t Locate(const std::vector<int>& columns, const std::vector<std::string>& keys,
                      bool caseInsensitive) const;

  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  std::int64_t CurrentIndex() const { return currentIndex_; }
  // Row by row: 0 row read, 1 end marker read, -1 failure or no session.
  int FetchStatus() const { return fetchStatus_; }

 private:
  friend class TMysqlClient;

  void SetCurrent(std::int64_t index);
  void EndRowByRow();

  TMysqlClient* client_;
  const bool stored_;
  int fieldCount_ = 0;
  std::uint64_t rowCount_ = 0;
  std::vector<TMysqlField> fields_;
  std::vector<std::uint32_t> lengths_;
  bool lengthsValid_ = false;
  bool eof_ = false;
  bool bof_ = true;
  std::int64_t currentIndex_ = -1;
  int fetchStatus_ = 0;
  // The current row's values (none before the first row): a stored row's
  // decoded from data_, a row-by-row row's copied into rowBytes_.
  const char* const* currentValues_ = nullptr;
  std::vector<const char*> rowValues_;
  // Stored only: every row, and the current row's lengths.
  std::unique_ptr<RowData> data_;
  std::vector<std::uint32_t> rowLengths_;
  // Row by row only.
  std::vector<char> rowBytes_;
};

}  // namespace corvanta
