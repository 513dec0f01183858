/*
 * Runs one statement and flattens its rows into texts.
 */
#include "tests/support/query_rows.h"

#include <gtest/gtest.h>

#include <memory>

#include "protocol/client.h"
#include "protocol/result.h"

namespace corvanta::test {

std::vector<std::string> QueryRows(TMysqlClient& client, const std::string& sql) {
  bool ok = false;
  std::unique_ptr<TMysqlResult> result = client.Query(sql, true, ok);
  std::vector<std::string> rows;
  // ADD_FAILURE is non-fatal, so the calling test goes on with no rows.
  if (!ok || !result) {
    ADD_FAILURE() << sql << ": " << client.ErrorMessage();
    return rows;
  }
  for (std::uint64_t r = 0; r < result->RowCount(); ++r) {
    result->Seek(static_cast<std::int64_t>(r));
    result->FetchLengths(true);
    std::string row;
    for (int c = 0; c < result->FieldCount(); ++c) {
      if (c > 0) row += "|";
      const char* value = result->FieldValue(c);
      // FieldLength is used, not strlen, so values containing NUL keep all their bytes.
      row += value ? std::string(value, result->FieldLength(c)) : "NULL";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace corvanta::test
