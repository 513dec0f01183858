/*
 * Implements the MySQL connection component. Every property setter mirrors its value into params_,
 * which DoConnect copies and hands to a lazily created engine. Execute opens the connection on
 * demand and runs a statement either directly or through a prepared statement, optionally kept in
 * a case-insensitive cache. Disconnecting frees the cached statements and closes the registered
 * data sets before the engine connection. Transactions go to the engine, and ReleaseConnection
 * counts open data sets to decide when to close.
 */
#include "components/database.h"

#include "access/server_info.h"
#include "components/database_error.h"
#include "components/login_dialog.h"
#include "framework/convert.h"
#include "framework/format.h"
#include "framework/params.h"
#include "platform/text_case.h"

namespace corvanta {

// Params gets the default port and timeout before any setter runs. The OnChanging hook makes any
// edit of Params while connected throw through CheckInactive.
TmySQLDatabase::TmySQLDatabase(TComponent* owner) : TCustomConnection(owner) {
  params_.SetValues("Port", IntToStr(port_));
  params_.SetValues("TIMEOUT", IntToStr(connectionTimeout_));
  params_.SetOnChanging([this] { CheckInactive(); });
}

TmySQLDatabase::~TmySQLDatabase() {
  try {
    Close();
  } catch (const Exception&) {
    // A destructor cannot report; the connection object is gone either way.
  }
}

void TmySQLDatabase::CreateEngine() {
  if (engine_) return;
  try {
    // Any failure while constructing the engine becomes one EDatabaseError, and the original
    // exception is dropped.
    engine_ = std::make_unique<TmySQLEngine>(multiThreaded_);
  } catch (...) {
    throw EDatabaseError("Engine not Initialize");
  }
}

void TmySQLDatabase::Loaded() {
  TCustomConnection::Loaded();
  if (!Connected()) CreateEngine();
}

void TmySQLDatabase::CheckInactive() {
  if (handle_ == nullptr) return;
  // A component named Db1 raises "Db1: Cannot perform this operation on an open database"; an
  // unnamed one raises the message with no prefix.
  const std::string prefix = Name().empty() ? std::string() : Name() + ": ";
  throw EDatabaseError(prefix + "Cannot perform this operation on an open database");
}

void TmySQLDatabase::Login() {
  TStringList loginParams;
  // The handler fills a new, empty list. Its UID and PWD values then overwrite those in Params,
  // even when the handler left them unset.
  if (OnLogin) {
    OnLogin(this, loginParams);
  } else {
    std::string user = loginParams.Values("UID");
    std::string password;
    // Cancelling the dialog raises "Cannot connect to database '<name>'".
    if (!TLoginDialog::Execute(databaseName_, user, password))
      throw EDatabaseError(Format("Cannot connect to database '%s'", {databaseName_}));
    loginParams.SetValues("UID", user);
    loginParams.SetValues("PWD", password);
  }
  params_.SetValues("UID", loginParams.Values("UID"));
  params_.SetValues("PWD", loginParams.Values("PWD"));
}

void TmySQLDatabase::DoConnect() {
  if (handle_ != nullptr) return;
  CreateEngine();
  if (LoginPrompt()) Login();
  std::uint16_t code;
  {
    // The engine gets a copy of Params, which lives only until the end of the block.
    const TStringList copy = [this] {
      TStringList list;
      list.Assign(params_);
      return list;
    }();
    code = engine_->OpenConnection(connectOptions_, copy, handle_);
  }
  std::uint8_t charset = 0;
  // The charset is read only when a handle was obtained, and is 0 otherwise. It is set before
  // Check, so a failed open still resets it.
  if (handle_ == nullptr || engine_->GetServerCharset(handle_, charset) != kEngineSuccess) charset = 0;
  SetServerCharset(charset);
  Check(*engine_, code);
}

void TmySQLDatabase::DoDisconnect() {
  if (handle_ == nullptr) return;
  // Cached statements are freed while the handle is still open.
  ClearStatementCache();
  // Close the data sets, the last registered first.
  while (DataSetCount() > 0) {
    // Each client is unregistered after it closes, so the count shrinks and the loop ends, the
    // most recently registered first.
    TConnectionClient* last = DataSets(DataSetCount() - 1);
    last->CloseForConnection();
    UnregisterClient(last);
  }
  Check(*engine_, engine_->CloseConnection(handle_));
  // The handle is cleared only after CloseConnection succeeds; if Check throws, GetConnected still
  // answers true.
  handle_ = nullptr;
  openDataSetCount_ = 0;
}

void TmySQLDatabase::SetDatabaseName(const std::string& value) {
  // While loading, the value is taken without the equality test or CheckInactive.
  if (!Loading()) {
    if (value == databaseName_) return;
    CheckInactive();
  }
  databaseName_ = value;
  params_.SetValues("DatabaseName", value);
}

void TmySQLDatabase::SetUserName(const std::string& value) {
  if (value == userName_) return;
  CheckInactive();
  userName_ = value;
  params_.SetValues("UID", value);
}

void TmySQLDatabase::SetUserPassword(const std::string& value) {
  if (value == userPassword_) return;
  CheckInactive();
  userPassword_ = value;
  params_.SetValues("PWD", value);
}

void TmySQLDatabase::SetHost(const std::string& value) {
  if (value == host_) return;
  CheckInactive();
  host_ = value;
  params_.SetValues("Host", value);
}

void TmySQLDatabase::SetPort(std::uint32_t value) {
  if (!Loading()) {
    if (value == port_) return;
    CheckInactive();
  }
  port_ = value;
  params_.SetValues("Port", IntToStr(value));
}

void TmySQLDatabase::SetConnectionTimeout(std::uint32_t value) {
  if (!Loading()) {
    if (value == connectionTimeout_) return;
    CheckInactive();
  }
  connectionTimeout_ = value;
  params_.SetValues("TIMEOUT", IntToStr(value));
}

void TmySQLDatabase::SetParams(const TStringList& value) {
  CheckInactive();
  params_.Assign(value);
}

void TmySQLDatabase::SetExclusive(bool value) {
  CheckInactive();
  exclusive_ = value;
}

void TmySQLDatabase::SetReadOnly(bool value) {
  CheckInactive();
  readOnly_ = value;
}

namespace {

// FNV-1a over the text with ASCII letters lowered, so that texts equal
// but for case hash alike.
std::uint32_t StatementHash(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    // Only A-Z are lowered and other bytes pass unchanged, matching the ASCII comparison that
    // confirms a hash hit.
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + ('a' - 'A'));
    hash = (hash ^ c) * 16777619u;
  }
  return hash;
}

}  // namespace

std::int32_t TmySQLDatabase::Execute(const std::string& sql, const TParams* params, bool cache) {
  Open();
  // With no parameters the cache flag is ignored and nothing is cached.
  if (params == nullptr || params->Count() == 0) {
    std::int32_t rows = 0;
    Check(*engine_, engine_->ExecuteDirect(handle_, 2, sql, rows));
    return rows;
  }
  TStatementCacheEntry* entry = nullptr;
  if (cache) {
    const std::uint32_t hash = StatementHash(sql);
    // A linear scan: the hash filters and AsciiSameText confirms, so two texts with the same hash
    // never share an entry.
    for (TStatementCacheEntry& e : statementCache_)
      if (e.Hash == hash && AsciiSameText(e.Text, sql)) {
        entry = &e;
        break;
      }
    if (entry == nullptr) {
      // The entry is added with a null statement; if allocation then fails, it stays empty and the
      // next call allocates again.
      statementCache_.push_back({hash, nullptr, sql});
      entry = &statementCache_.back();
    }
  }
  TNativeDataSet* statement = entry != nullptr ? entry->Statement : nullptr;
  try {
    if (statement == nullptr) {
      Check(*engine_, engine_->AllocStatement(handle_, 2, statement));
      // The statement is stored in the entry only after allocation succeeds.
      if (entry != nullptr) entry->Statement = statement;
    }
    // Binding replaces the prepared text by the substituted one and running
    // it uses it up, so a cached statement is prepared afresh every time.
    Check(*engine_, engine_->PrepareStatement(statement, sql));
    Check(*engine_, engine_->BindParams(statement, *params));
    Check(*engine_, engine_->ExecuteStatement(statement, nullptr));
    const std::int32_t rows = engine_->GetIntProperty(statement, 393236);
    // An uncached statement is freed on success and on any exception. A cached one lives until
    // ClearStatementCache, which disconnecting also calls.
    if (!cache) engine_->FreeStatement(statement);
    return rows;
  } catch (...) {
    if (!cache) engine_->FreeStatement(statement);
    throw;
  }
}

void TmySQLDatabase::ClearStatementCache() {
  // Statements are freed only when an engine exists; the list is emptied either way.
  for (TStatementCacheEntry& entry : statementCache_)
    if (engine_ && entry.Statement != nullptr) engine_->FreeStatement(entry.Statement);
  statementCache_.clear();
}

void TmySQLDatabase::StartTransaction() {
  // A closed database raises here before the engine is asked.
  if (handle_ == nullptr) throw EDatabaseError("Cannot perform this operation on a closed database");
  TNativeConnect* transaction = nullptr;
  Check(*engine_, engine_->BeginTransaction(handle_, transIsolation_, transaction));
}

void TmySQLDatabase::EndTransaction(int kind) {
  // CreateEngine makes sure engine_ exists even if the component never connected.
  CreateEngine();
  Check(*engine_, engine_->EndTransaction(handle_, nullptr, kind));
}

bool TmySQLDatabase::InTransaction() {
  if (!Connected()) return false;
  std::uint8_t info[10];
  if (engine_->GetTransactionInfo(handle_, nullptr, info) != kEngineSuccess) return false;
  // True only when the first four info bytes are 1, 0, 0, 0. Being disconnected or an engine
  // failure gives false.
  return info[0] == 1 && info[1] == 0 && info[2] == 0 && info[3] == 0;
}

void TmySQLDatabase::ReleaseConnection() {
  // The count never drops below zero. The connection closes when the last data set releases it,
  // unless keepConnection_ (true by default) is set.
  if (openDataSetCount_ > 0) --openDataSetCount_;
  if (openDataSetCount_ == 0 && !keepConnection_) Close();
}

}  // namespace corvanta
