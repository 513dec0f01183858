// TNativeConnect: one live connection below the engine. It turns the
// component's parameter list into the settings of a client session,
// connects it, runs statements directly, sends the transaction statements,
// finds the server's character set, and raises every error the session
// records as EmySQLException (engine code 1001, the session's number and
// text). Parameter conversion errors (EConvertError) pass through as they
// are.
//
// Connected at most once: after Disconnect it is only destroyed. One thread
// at a time (the session serialises itself when SetThreadSafe(true)).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/object.h"
#include "framework/string_list.h"
#include "protocol/client.h"
#include "types/connect_options.h"

namespace corvanta {

class TNativeDataSet;

class TNativeConnect : public TObject {
 public:
  explicit TNativeConnect(TConnectOptions options);
  ~TNativeConnect() override;

  void SetThreadSafe(bool on);
  // UID, PWD, DatabaseName, Port (required number), Host ("localhost" when
  // empty), TIMEOUT (30 when empty, else a number).
  void LoadParams(const TStringList& params);
  void Connect();
  void Disconnect();

  int ErrorNumber() const;
  std::string ErrorMessage() const;
  // Raises the session's pending error, if any.
  void CheckError();
  [[noreturn]] void RaiseError(const std::string& text);

  // Affected rows of the statement (result rows are read and dropped); 0
  // without doing anything when not connected.
  std::int32_t ExecuteDirect(const std::string& sql);
  // Sends "BEGIN" unless a transaction begun here is open (then nothing
  // happens and `transaction` is left alone).
  void BeginTransaction(int isolation, TNativeConnect*& transaction);
  // Kind 0 sends "COMMIT", any other kind "ROLLBACK".
  void EndTransaction(int kind);
  // Bytes 0-3 TransactionState, 4-7 TransactionIsolation (little-endian),
  // 8-9 zero.
  void GetTransactionInfo(std::uint8_t info[10]) const;
  // From the "character_set" row of "SHOW VARIABLES"; 0 without one.
  std::uint8_t GetServerCharset();
  // A new query cursor on this connection (no row limit, no names, no owner
  // list); the caller owns it and must release it before the connection.
  TNativeDataSet* CreateQueryCursor();

  TMysqlClient* Client() const { return client_.get(); }
  bool Connected() const { return connected_; }
  const std::string& UserName() const { return userName_; }
  const std::string& Password() const { return password_; }
  const std::string& DatabaseName() const { return databaseName_; }
  int Port() const { return port_; }
  const std::string& Host() const { return host_; }
  int Timeout() const { return timeout_; }
  int TransactionState() const { return transactionState_; }
  int TransactionIsolation() const { return transactionIsolation_; }

 private:
  void SendTransactionStatement(const char* sql);

  std::unique_ptr<TMysqlClient> client_;
  TConnectOptions connectOptions_;
  int transactionState_ = 0;
  int transactionIsolation_ = 0;
  bool connected_ = false;
  std::string userName_;
  std::string password_;
  std::string databaseName_;
  int port_ = 0;
  std::string host_;
  int timeout_ = 30;
};

}  // namespace corvanta
