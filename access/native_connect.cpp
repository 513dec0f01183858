/*
 * Drives one client session: LoadParams turns the parameter list into settings, Connect opens the
 * session with them, and ExecuteDirect, the transaction calls and GetServerCharset then send
 * statements through it. CheckError raises a recorded session error as EmySQLException carrying
 * the session's text. Disconnect destroys the client rather than closing it, so afterwards Connect
 * returns at once and the calls that test client_ answer 0, empty or nothing. Connect, Disconnect,
 * BeginTransaction and EndTransaction report to the monitor hook when one exists.
 */
#include "access/native_connect.h"

#include "access/native_dataset.h"
#include "access/native_exception.h"
#include "access/server_info.h"
#include "framework/convert.h"
#include "monitor/monitor_hook.h"
#include "platform/text_case.h"
#include "protocol/charsets.h"
#include "protocol/client_errors.h"
#include "protocol/result.h"

namespace corvanta {

namespace {

// Reports to the monitor hook; once the program has started to end there is
// none any more.
template <typename Report>
void Trace(Report report) {
  // The hook is looked up on every report; when there is none the report is simply not made.
  if (TMySQLMonitorHook* hook = MonitorHook()) report(*hook);
}

}  // namespace

TNativeConnect::TNativeConnect(TConnectOptions options)
    : client_(std::make_unique<TMysqlClient>()), connectOptions_(options) {}

TNativeConnect::~TNativeConnect() { Disconnect(); }

void TNativeConnect::SetThreadSafe(bool on) {
  if (client_) client_->SetThreadSafe(on);
}

void TNativeConnect::LoadParams(const TStringList& params) {
  userName_ = params.Values("UID");
  password_ = params.Values("PWD");
  databaseName_ = params.Values("DatabaseName");
  // Port is required: an empty or non-numeric value raises the conversion error here.
  port_ = StrToInt(params.Values("Port"));
  host_ = params.Values("Host");
  if (host_.empty()) host_ = "localhost";
  const std::string timeout = params.Values("TIMEOUT");
  // An empty TIMEOUT gives 30; "10" gives 10.
  timeout_ = timeout.empty() ? 30 : StrToInt(timeout);
}

void TNativeConnect::Connect() {
  // client_ is null after Disconnect, so a disconnected connection is never connected again.
  if (connected_ || !client_) return;
  client_->SetConnectTimeout(timeout_);
  const bool ok = client_->Connect(host_, userName_, password_, databaseName_, port_, "", connectOptions_.Bits(), true);
  // A recorded error is raised first with the session's own text; only a refusal that recorded
  // nothing reaches the unknown-error code below.
  CheckError();
  if (!ok) {
    // A refusal that recorded nothing must not pass for a connection.
    client_->RecordClientError(kCrUnknownError);
    CheckError();
  }
  // Set only after both checks pass, so a failed Connect leaves the object unconnected and
  // Disconnect does nothing for it.
  connected_ = true;
  SetServerVersionNumber(client_->ServerVersionNumber());
  Trace([this](TMySQLMonitorHook& hook) { hook.TraceConnect(databaseName_); });
}

void TNativeConnect::Disconnect() {
  if (!connected_) return;
  // Destroying the client ends the session.
  client_.reset();
  connected_ = false;
  Trace([this](TMySQLMonitorHook& hook) { hook.TraceDisconnect(databaseName_); });
}

int TNativeConnect::ErrorNumber() const { return client_ ? client_->ErrorNumber() : 0; }

std::string TNativeConnect::ErrorMessage() const { return client_ ? client_->ErrorMessage() : std::string(); }

void TNativeConnect::CheckError() {
  // Only the low 16 bits count: a number of 0x10000 raises nothing.
  if ((ErrorNumber() & 0xFFFF) != 0) throw EmySQLException(this, ErrorMessage());
}

void TNativeConnect::RaiseError(const std::string& text) { throw EmySQLException(this, text); }

std::int32_t TNativeConnect::ExecuteDirect(const std::string& sql) {
  // Checking connected_ first keeps a client that Disconnect has reset from being used.
  if (!connected_) return 0;
  bool ok = false;
  std::int32_t rows = 0;
  {
    // The inner scope destroys the result before CheckError runs, so it is released whether or not
    // an error is raised.
    std::unique_ptr<TMysqlResult> result = client_->Query(sql, true, ok);
    if (ok) rows = static_cast<std::int32_t>(client_->AffectedRows());
  }
  CheckError();
  return rows;
}

void TNativeConnect::SendTransactionStatement(const char* sql) {
  if (!client_) return;
  bool ok = false;
  // The outcome is not examined; a row-by-row answer is drained on release.
  client_->Query(sql, false, ok);
}

void TNativeConnect::BeginTransaction(int isolation, TNativeConnect*& transaction) {
  // A second BeginTransaction while one is open sends nothing and leaves `transaction` as it was.
  if (transactionState_ == 1) return;
  transaction = this;
  transactionState_ = 1;
  transactionIsolation_ = isolation;
  SendTransactionStatement("BEGIN");
  Trace([this](TMySQLMonitorHook& hook) { hook.TraceStartTransaction(databaseName_); });
}

void TNativeConnect::EndTransaction(int kind) {
  if (kind == 0) {
    SendTransactionStatement("COMMIT");
    Trace([this](TMySQLMonitorHook& hook) { hook.TraceCommit(databaseName_); });
  } else {
    SendTransactionStatement("ROLLBACK");
    Trace([this](TMySQLMonitorHook& hook) { hook.TraceRollback(databaseName_); });
  }
  // The state is cleared for either kind; the isolation level is kept.
  transactionState_ = 0;
}

void TNativeConnect::GetTransactionInfo(std::uint8_t info[10]) const {
  for (int i = 0; i < 10; ++i) info[i] = 0;
  for (int i = 0; i < 4; ++i) {
    // The shifts give little-endian bytes on any platform: state 1 and isolation 0x1000 give 01 00
    // 00 00 00 10 00 00 00 00.
    info[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(transactionState_) >> (8 * i));
    info[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(transactionIsolation_) >> (8 * i));
  }
}

TNativeDataSet* TNativeConnect::CreateQueryCursor() { return new TNativeDataSet(this, -1, 0, "", "", nullptr); }

std::uint8_t TNativeConnect::GetServerCharset() {
  if (!client_) return 0;
  bool ok = false;
  std::unique_ptr<TMysqlResult> result = client_->Query("SHOW VARIABLES", true, ok);
  // A failed query with no recorded error leaves result null and the search is skipped.
  if (!ok) CheckError();
  std::string name;
  if (result) {
    result->First();
    // Both RowCount and Eof bound the scan; the first row whose name matches ignoring ASCII case
    // wins, and rows with a null name are passed over.
    for (std::uint64_t i = 0; i < result->RowCount() && !result->Eof(); ++i, result->Next()) {
      const char* variable = result->FieldValue(0);
      if (variable != nullptr && AsciiSameText(variable, "character_set")) {
        const char* value = result->FieldValue(1);
        name = value ? value : "";
        break;
      }
    }
  }
  return CharsetFromName(name);
}

}  // namespace corvanta
