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
// Status: 0 ready; 1 a result-set header was read (only inside Query);
// 2 a row-by-row result is open. Commands in state 1 or 2 fail with 2014.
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

class TMysqlClient {
 public:
  TMysqlClient();
  ~TMysqlClient();
  TMysqlClient(const TMysqlClient&) = delete;
  TMysqlClient& operator=(const TMysqlClient&) = delete;

  // Opens the session; true at once when it is open already. An empty host
  // reuses the stored one; with neither, false and nothing is recorded.
  bool Connect(const std::string& host, const std::string& user, const std::string& password,
               const std::string& database, int port, const std::string& pipeName, std::uint32_t clientFlag,
               bool allowTcpFallback);

  // Runs one statement. ok tells whether it was sent and its first answer
  // read; the answer is a result (stored when `store`, row by row otherwise)
  // or null for a statement without a result set. A failure while reading
  // rows leaves ok true and the result null; decide by ErrorNumber().
  std::unique_ptr<TMysqlResult> Query(const std::string& sql, bool store, bool& ok);
  bool SelectDb(const std::string& database);
  bool Ping();
  // Sends COM_QUIT when open, closes the transport and forgets the server's
  // state. An open row-by-row result loses its link to the session.
  void Close();

  int ErrorNumber() const { return Net.LastErrorNumber(); }
  const std::string& ErrorMessage() const { return Net.LastErrorText(); }

  void SetThreadSafe(bool on);
  bool ThreadSafe() const { return threadSafe_; }

  // The version text as a number: digits kept, every one-digit run followed
  // by a non-digit padded with a leading 0 ("4.1.22" gives 40122,
  // "5.5.5-10.11.19-MariaDB" 50505101119). Saturates at the largest 64-bit
  // value.
  std::uint64_t ServerVersionNumber() const;

  // Settings and server state (read by the layers above and by tests).
  TMysqlNet Net;
  std::string Host;
  std::string User;
  std::string Password;
  std::string PipeName;
  std::string Db;
  int Port = 3306;
  std::string ScrambleBuffer;
  std::uint32_t ThreadId = 0;
  std::uint64_t AffectedRows = 0;
  std::uint64_t InsertId = 0;
  std::uint8_t Status = 0;
  bool AutoReconnect = true;
  bool UseNamedPipe = false;
  bool AllowTcpFallback = false;
  int ConnectTimeout = 30;
  bool PreferCompression = true;
  std::uint32_t ClientFlag = kClientAlwaysSent;
  std::string ServerVersion;
  std::uint32_t ServerCapabilities = 0;
  std::uint32_t ServerStatus = kServerStatusAutocommit;
  std::uint32_t ServerLanguage = 0;
  std::uint64_t ExtraInfo = 0;
  std::string Info;
  int FieldCount = 0;
  std::vector<TMysqlField> Fields;  // descriptors of the pending result
  TMysqlResult* CurrentResult = nullptr;

 private:
  friend class TMysqlResult;

  using Guard = std::unique_lock<std::recursive_mutex>;
  Guard Lock();

  bool ParseGreeting(long length);
  bool SendAuthPacket();
  bool ReadAuthReply();
  int SimpleCommand(std::uint8_t command, const std::string& argument, bool skipAnswer, bool retryOnce);
  bool Reconnect();
  int ReadQueryResult();
  int ServeFileRequest(const std::string& fileName);
  int SendFileToServer(const std::string& fileName);
  void FreePendingFields();
  void RecordError(int number, std::string text);
  void BrokenPacket();

  // Result reading (used by TMysqlResult).
  std::unique_ptr<RowData> ReadRows(std::uint32_t* maxLengths, int columnCount);
  bool UnpackFields(const RowData& rows, int columnCount, bool longFlags);
  std::unique_ptr<TMysqlResult> StoreResult();
  std::unique_ptr<TMysqlResult> UseResult();
  // 0 row read, 1 end marker, -1 failure.
  int ReadOneRow(int columnCount, std::vector<char>& bytes, std::vector<const char*>& values,
                 std::vector<std::uint32_t>& lengths);
  void EndRowByRow(TMysqlResult* result);

  bool threadSafe_ = false;
  std::unique_ptr<std::recursive_mutex> lock_;
  std::string lastStatement_;  // the statement Query sent last
};

// The file name a LOAD DATA LOCAL INFILE statement names, with its quotes
// and escapes removed; false for any other statement.
bool LocalInfileName(const std::string& sql, std::string& fileName);

}  // namespace corvanta
