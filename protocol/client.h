// TMysqlClient: one client session with a MySQL server (protocol 10, the
// pre-4.1 command and result formats, 4.1 password scramble when offered).
//
// The session opens the transport, reads the greeting, authenticates,
// switches compression on when the server offers it, sends commands and reads
// their first answer, serves LOAD DATA LOCAL requests for the file its own
// statement named, reconnects after a lost connection (not inside a
// transaction) and says goodbye with COM_QUIT.
//
// Failures are answered as false, -1 or a null result; ErrorNumber() and
// ErrorMessage() then tell what happened: client errors 2000..2020 with their
// fixed texts, the server's own number and text for error packets, 29 for a
// local file that cannot be read, 2000 for a file request the statement did
// not name.
//
// Status: ready; a result-set header was read (only inside Query); a
// row-by-row result is open. Commands in the last two states fail with 2014.
//
// Time limits: connecting, the greeting, the login, COM_INIT_DB, the ping and
// COM_QUIT wait at most ConnectTimeout() seconds for the server; the answer to
// a statement, its rows and the LOAD DATA LOCAL exchange are awaited without
// a limit (a statement may run for hours), while TCP keep-alive notices a
// peer that has vanished. Every blocking wait of a write is limited to
// ConnectTimeout(); a write that makes no progress within it fails like a
// lost connection.
//
// Threads: one at a time, unless SetThreadSafe(true): then Connect, Ping,
// Query (after its ping), SelectDb and Close hold the session's lock. Reading
// rows of a row-by-row result is never covered by the lock.
//
// Lifetime: every TMysqlResult must be destroyed before the session that
// created it. Not copyable.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/field.h"
#include "protocol/net.h"

namespace corvanta {

class TMysqlResult;
class RowData;

// Capability bits.
inline constexpr std::uint32_t kClientLongPassword = 0x0001;
inline constexpr std::uint32_t kClientLongFlag = 0x0004;
inline constexpr std::uint32_t kClientConnectWithDb = 0x0008;
inline constexpr std::uint32_t kClientCompress = 0x0020;
inline constexpr std::uint32_t kClientLocalFiles = 0x0080;
inline constexpr std::uint32_t kClientTransactions = 0x2000;
inline constexpr std::uint32_t kClientSecureConnection = 0x8000;
inline constexpr std::uint32_t kClientAlwaysSent = 0xA085;

// Server status bits.
inline constexpr std::uint32_t kServerStatusInTrans = 0x0001;
inline constexpr std::uint32_t kServerStatusAutocommit = 0x0002;

// Error numbers the session records besides the client error table.
inline constexpr int kErrFileNotFound = 29;

enum class TClientStatus : std::uint8_t { Ready = 0, ResultPending = 1, RowByRow = 2 };

class TMysqlClient {
 public:
  TMysqlClient();
  ~TMysqlClient();
  TMysqlClient(const TMysqlClient&) = delete;
  TMysqlClient& operator=(const TMysqlClient&) = delete;

  // Opens the session; true at once when it is open already. An empty host
  // reuses the stored one; with neither, false and nothing is recorded. A
  // reconnect needed while connecting (the server dropped the connection
  // during COM_INIT_DB) is not attempted: the connect fails.
  bool Connect(const std::string& host, const std::string& user, const std::string& password,
               const std::string& database, int port, const std::string& pipeName, std::uint32_t clientFlag,
               bool allowTcpFallback);

  // Connect over a stream socket that is already connected to a server
  // (tests, benchmarks and fuzzers feed the session this way): the session
  // takes the socket over, whatever happens. Without a stored host a lost
  // connection is not reconnected.
  bool ConnectAttached(platform::SocketHandle socket, const std::string& user, const std::string& password,
                       const std::string& database, std::uint32_t clientFlag);

  // Runs one statement. ok tells whether it was sent and its whole first
  // answer read: the result (stored when `store`, row by row otherwise), or
  // null for a statement without a result set. A stored result whose rows
  // could not be read (a server error after some rows, a lost connection)
  // answers ok false and null with the failure recorded; the session is
  // ready again.
  std::unique_ptr<TMysqlResult> Query(const std::string& sql, bool store, bool& ok);
  bool SelectDb(const std::string& database);
  bool Ping();
  // Sends COM_QUIT when open, closes the transport and forgets the server's
  // state. An open row-by-row result loses its link to the session.
  void Close();

  int ErrorNumber() const { return net_.LastErrorNumber(); }
  const std::string& ErrorMessage() const { return net_.LastErrorText(); }
  // Records an error as the session's last: a client error with its table
  // text, or any number with the given text.
  void RecordClientError(int code);
  void RecordError(int number, std::string text);

  void SetThreadSafe(bool on);
  bool ThreadSafe() const { return threadSafe_; }

  // ServerVersionNumberOf(ServerVersion()).
  std::uint64_t ServerVersionNumber() const;

  // Settings (take effect at the next connect or command).
  int ConnectTimeout() const { return connectTimeout_; }
  void SetConnectTimeout(int seconds) { connectTimeout_ = seconds; }
  bool AutoReconnect() const { return autoReconnect_; }
  void SetAutoReconnect(bool on) { autoReconnect_ = on; }
  bool PreferCompression() const { return preferCompression_; }
  void SetPreferCompression(bool on) { preferCompression_ = on; }
  bool UseNamedPipe() const { return useNamedPipe_; }
  void SetUseNamedPipe(bool on) { useNamedPipe_ = on; }

  // Connection and server state.
  bool Connected() const { return net_.Connected(); }
  bool Compressed() const { return net_.Compress(); }
  int ProtocolVersion() const { return net_.ProtocolVersion(); }
  TClientStatus Status() const { return status_; }
  const std::string& Host() const { return host_; }
  const std::string& User() const { return user_; }
  const std::string& Db() const { return db_; }
  int Port() const { return port_; }
  const std::string& PipeName() const { return pipeName_; }
  std::uint32_t ClientFlag() const { return clientFlag_; }
  const std::string& ScrambleBuffer() const { return scrambleBuffer_; }
  std::uint32_t ThreadId() const { return threadId_; }
  const std::string& ServerVersion() const { return serverVersion_; }
  std::uint32_t ServerCapabilities() const { return serverCapabilities_; }
  std::uint32_t ServerStatus() const { return serverStatus_; }
  std::uint32_t ServerLanguage() const { return serverLanguage_; }
  std::uint64_t AffectedRows() const { return affectedRows_; }
  std::uint64_t InsertId() const { return insertId_; }
  std::uint64_t ExtraInfo() const { return extraInfo_; }
  const std::string& Info() const { return info_; }
  // The open row-by-row result, or null.
  const TMysqlResult* CurrentResult() const { return currentResult_; }

 private:
  friend class TMysqlResult;

  using Guard = std::unique_lock<std::recursive_mutex>;
  Guard Lock();

  // The login on an open transport: greeting, authentication, database.
  bool Handshake();
  bool ApplyGreeting(long length);
  bool SendAuthPacket();
  bool ReadAuthReply();
  int SimpleCommand(std::uint8_t command, const std::string& argument, bool skipAnswer, bool retryOnce);
  bool Reconnect();
  int ReadQueryResult();
  int ServeFileRequest(const std::string& fileName);
  int SendFileToServer(const std::string& fileName);
  void FreePendingFields();
  void BrokenPacket();
  // Back to ready after a failed result read; pending descriptors go.
  void AbandonResult();

  // Result reading (used by TMysqlResult).
  std::unique_ptr<RowData> ReadRows(std::uint32_t* maxLengths, int columnCount);
  // Reads the descriptor packets of a result-set header into Fields; false
  // (failure recorded) when one is broken or their number is not columnCount.
  bool UnpackFields(int columnCount, bool longFlags);
  std::unique_ptr<TMysqlResult> StoreResult();
  std::unique_ptr<TMysqlResult> UseResult();
  // 0 row read, 1 end marker, -1 failure.
  int ReadOneRow(int columnCount, std::vector<char>& bytes, std::vector<const char*>& values,
                 std::vector<std::uint32_t>& lengths);
  // Ends the open row-by-row result: with drain, the rows still on the wire
  // are read and dropped first.
  void EndRowByRow(TMysqlResult* result, bool drain);
  // Reads and drops packets up to the end marker of a result (or a failure).
  void DrainRows();

  TMysqlNet net_;
  std::string host_;
  std::string user_;
  std::string password_;
  std::string pipeName_;
  std::string db_;
  int port_ = 3306;
  std::string scrambleBuffer_;
  std::uint32_t threadId_ = 0;
  std::uint64_t affectedRows_ = 0;
  std::uint64_t insertId_ = 0;
  TClientStatus status_ = TClientStatus::Ready;
  bool autoReconnect_ = true;
  bool useNamedPipe_ = false;
  bool allowTcpFallback_ = false;
  int connectTimeout_ = 30;
  bool preferCompression_ = true;
  std::uint32_t clientFlag_ = kClientAlwaysSent;
  std::string serverVersion_;
  std::uint32_t serverCapabilities_ = 0;
  std::uint32_t serverStatus_ = kServerStatusAutocommit;
  std::uint32_t serverLanguage_ = 0;
  std::uint64_t extraInfo_ = 0;
  std::string info_;
  int fieldCount_ = 0;
  std::vector<TMysqlField> fields_;  // descriptors of the pending result
  TMysqlResult* currentResult_ = nullptr;

  bool threadSafe_ = false;
  std::unique_ptr<std::recursive_mutex> lock_;
  std::string lastStatement_;  // the statement Query sent last
  bool connecting_ = false;    // inside Connect: no nested reconnect
};

// A version text as a number: digits kept, every one-digit run followed by a
// non-digit padded with a leading 0 ("4.1.22" gives 40122,
// "5.5.5-10.11.19-MariaDB" 50505101119). Saturates at the largest 64-bit
// value.
std::uint64_t ServerVersionNumberOf(std::string_view version);

// The file name a LOAD DATA LOCAL INFILE statement names, with its quotes
// and escapes removed; false for any other statement.
bool LocalInfileName(const std::string& sql, std::string& fileName);

}  // namespace corvanta
