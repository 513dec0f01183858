// TmySQLDatabase: the component that stands for one connection to a MySQL
// server.
//
// Configure it through the properties and/or the parameter list Params (the
// connection is made from Params alone: every property setter writes its key
// into Params, never the other way round), open and close it through
// Connected, run statements with Execute and bracket work in transactions.
// Engine failures raise EmySQLDatabaseError; the component's own checks
// raise EDatabaseError; other exceptions (conversion errors, out of memory)
// pass through unchanged. Changing a connection property or Params while
// connected raises "<Name>: Cannot perform this operation on an open
// database" and keeps the old value.
//
// One thread at a time. Destruction closes the connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/engine.h"
#include "framework/component.h"
#include "framework/string_list.h"
#include "types/connect_options.h"

namespace corvanta {

class TParams;

enum TTransIsolation { tiDirtyRead, tiReadCommitted, tiRepeatableRead };

class TmySQLDatabase;
using TBaseDatabaseLoginEvent = std::function<void(TmySQLDatabase* database, TStringList& loginParams)>;

class TmySQLDatabase : public TCustomConnection {
 public:
  explicit TmySQLDatabase(TComponent* owner);
  ~TmySQLDatabase() override;

  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& value);
  const std::string& UserName() const { return userName_; }
  void SetUserName(const std::string& value);
  const std::string& UserPassword() const { return userPassword_; }
  void SetUserPassword(const std::string& value);
  std::uint32_t Port() const { return port_; }
  void SetPort(std::uint32_t value);
  const std::string& Host() const { return host_; }
  void SetHost(const std::string& value);
  TConnectOptions ConnectOptions() const { return connectOptions_; }
  void SetConnectOptions(TConnectOptions value) { connectOptions_ = value; }
  bool KeepConnection() const { return keepConnection_; }
  void SetKeepConnection(bool value) { keepConnection_ = value; }
  std::uint32_t ConnectionTimeout() const { return connectionTimeout_; }
  void SetConnectionTimeout(std::uint32_t value);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  bool HandleShared() const { return handleShared_; }
  void SetHandleShared(bool value) { handleShared_ = value; }
  TStringList& Params() { return params_; }
  void SetParams(const TStringList& value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  TTransIsolation TransIsolation() const { return transIsolation_; }
  void SetTransIsolation(TTransIsolation value) { transIsolation_ = value; }
  bool MultiThreaded() const { return multiThreaded_; }
  void SetMultiThreaded(bool value) { multiThreaded_ = value; }
  TBaseDatabaseLoginEvent OnLogin;

  // Opens the connection when closed, then runs the statement and answers
  // the rows it affected. Without parameters (none or an empty collection)
  // the text runs directly; with them, :name references are replaced by the
  // parameters' literals in a statement prepared for the text, which is kept
  // for the next call with the same text (ignoring case) when cache is set
  // and released after the call otherwise.
  std::int32_t Execute(const std::string& sql, const TParams* params = nullptr, bool cache = false);
  // Releases every cached statement.
  void ClearStatementCache();
  std::size_t StatementCacheCount() const { return statementCache_.size(); }
  void StartTransaction();
  // Kind 0 commits, any other kind rolls back.
  void EndTransaction(int kind);
  bool InTransaction();
  // Called by a data set that stopped using the connection.
  void ReleaseConnection();
  void IncrementOpenDataSets() { ++openDataSetCount_; }

  TmySQLEngine* Engine() const { return engine_.get(); }
  TNativeConnect* Handle() const { return handle_; }

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return handle_ != nullptr; }
  void Loaded() override;

 private:
  void CreateEngine();
  void CheckInactive();
  void Login();

  std::string databaseName_;
  std::string userName_;
  std::string userPassword_;
  std::uint32_t port_ = 3306;
  std::string host_;
  TConnectOptions connectOptions_;
  bool keepConnection_ = true;
  std::uint32_t connectionTimeout_ = 30;
  bool exclusive_ = false;
  bool handleShared_ = false;
  TStringList params_;
  bool readOnly_ = false;
  TTransIsolation transIsolation_ = tiReadCommitted;
  bool multiThreaded_ = false;

  // A prepared statement kept for Execute, found by the hash of its text
  // and then the text itself, both ignoring case.
  struct TStatementCacheEntry {
    std::uint32_t Hash = 0;
    TNativeDataSet* Statement = nullptr;
    std::string Text;
  };

  std::unique_ptr<TmySQLEngine> engine_;
  std::vector<TStatementCacheEntry> statementCache_;
  TNativeConnect* handle_ = nullptr;
  int openDataSetCount_ = 0;
};

}  // namespace corvanta
