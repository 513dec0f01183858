/*
 * Switches a server's general log to table output for as long as the object lives, then reads back
 * the Query statements one session sent. Every statement goes through the borrowed admin client.
 * Value and Run turn a failed statement into std::runtime_error carrying the server's message. The
 * constructor saves the old settings before changing them, and the destructor writes them back.
 */
#include "tests/support/general_log.h"

#include <memory>
#include <stdexcept>

#include "protocol/client.h"
#include "protocol/result.h"

namespace corvanta::test {

GeneralLog::GeneralLog(TMysqlClient& admin) : admin_(admin) {
  // Read first, so that the destructor has the values to restore.
  oldGeneralLog_ = Value("SELECT @@GLOBAL.general_log");
  oldOutput_ = Value("SELECT @@GLOBAL.log_output");
  // Output goes to the table before logging is switched on, so no entries land elsewhere.
  Run("SET GLOBAL log_output = 'TABLE'");
  Run("SET GLOBAL general_log = 1");
  // Empties the table so that Statements sees only what was sent after construction.
  Clear();
}

GeneralLog::~GeneralLog() {
  // Exceptions are swallowed because one escaping a destructor would end the program.
  try {
    // The saved general_log value is inserted bare, while log_output is quoted as a string.
    Run("SET GLOBAL general_log = " + oldGeneralLog_);
    Run("SET GLOBAL log_output = '" + oldOutput_ + "'");
  } catch (const std::exception&) {
    // The server went away; nothing left to restore.
  }
}

std::string GeneralLog::Value(const std::string& sql) {
  bool ok = false;
  std::unique_ptr<TMysqlResult> result = admin_.Query(sql, true, ok);
  // An empty result counts as a failure too, since a value is needed.
  if (!ok || !result || result->RowCount() == 0) throw std::runtime_error(sql + ": " + admin_.ErrorMessage());
  result->First();
  const char* value = result->FieldValue(0);
  return value ? value : "";
}

void GeneralLog::Run(const std::string& sql) {
  bool ok = false;
  admin_.Query(sql, true, ok);
  if (!ok) throw std::runtime_error(sql + ": " + admin_.ErrorMessage());
}

void GeneralLog::Clear() { Run("TRUNCATE TABLE mysql.general_log"); }

std::vector<std::string> GeneralLog::Statements(std::uint32_t threadId) {
  bool ok = false;
  std::unique_ptr<TMysqlResult> result = admin_.Query(
      "SELECT argument FROM mysql.general_log WHERE command_type = 'Query' AND thread_id = " +
          std::to_string(threadId),  // the log table keeps its rows in the order written
      true, ok);
  if (!ok || !result) throw std::runtime_error("general log: " + admin_.ErrorMessage());
  std::vector<std::string> statements;
  for (std::uint64_t row = 0; row < result->RowCount(); ++row) {
    result->Seek(static_cast<std::int64_t>(row));
    // Lengths are fetched so that FieldLength gives the byte count, keeping statements with NUL
    // bytes whole.
    result->FetchLengths(true);
    const char* text = result->FieldValue(0);
    statements.emplace_back(text ? std::string(text, result->FieldLength(0)) : std::string());
  }
  return statements;
}

}  // namespace corvanta::test
