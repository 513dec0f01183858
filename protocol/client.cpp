/*
 * Drives one client connection over the classic text protocol: connecting and logging in, sending
 * commands, reading the answer to a statement, serving LOAD DATA LOCAL file requests and reading
 * result sets whole or row by row. Connect opens the transport, and Handshake reads the greeting,
 * sends the login and reads its reply. SimpleCommand sends each command and may reconnect. Query
 * follows it with ReadQueryResult, then StoreResult or UseResult. status_ keeps the order:
 * commands need Ready, results need ResultPending, and a row-by-row result holds RowByRow until
 * EndRowByRow. Public entry points take the optional recursive lock, so they may nest inside one
 * another.
 */
#include "protocol/client.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/text_case.h"
#include "protocol/client_errors.h"
#include "protocol/packets.h"
#include "protocol/result.h"
#include "protocol/row_data.h"
#include "protocol/scramble.h"
#include "protocol/wire.h"

namespace corvanta {

namespace {

constexpr std::uint8_t kComQuit = 1;
constexpr std::uint8_t kComInitDb = 2;
constexpr std::uint8_t kComQuery = 3;
constexpr std::uint8_t kComPing = 14;

// Limits on the name fields of the login packet; longer names are cut, not refused.
constexpr std::size_t kMaxUser = 32;
constexpr std::size_t kMaxDatabase = 64;
constexpr std::size_t kAuthPacketSize = 180;
constexpr std::size_t kSeedSize = 20;
// Size of each data packet when a local file is streamed: a file of 100000 bytes goes as 61440 and
// 38560 bytes, then the empty packet.
constexpr std::size_t kFileBlock = 61440;

// Skips blanks and comments in front of the next word of a statement.
std::size_t SkipBlanks(const std::string& sql, std::size_t i) {
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '#' || (c == '-' && sql.compare(i, 3, "-- ") == 0)) {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else if (sql.compare(i, 2, "/*") == 0) {
      const std::size_t end = sql.find("*/", i + 2);
      i = end == std::string::npos ? sql.size() : end + 2;
    } else {
      break;
    }
  }
  return i;
}

bool TakeWord(const std::string& sql, std::size_t& i, const char* word) {
  i = SkipBlanks(sql, i);
  const std::size_t n = std::strlen(word);
  // The comparison folds only ASCII case, so the locale cannot change what counts as LOAD or
  // LOCAL. The length check keeps substr inside the text.
  if (sql.size() - i < n || !AsciiSameText(std::string_view(sql).substr(i, n), word)) return false;
  const std::size_t after = i + n;
  // The word must end there, so "LOADX" or "LOAD_" is not LOAD.
  if (after < sql.size() && (IsAsciiAlnum(sql[after]) || sql[after] == '_')) return false;
  i = after;
  return true;
}

}  // namespace

bool LocalInfileName(const std::string& sql, std::string& fileName) {
  std::size_t i = 0;
  if (!TakeWord(sql, i, "LOAD") || !TakeWord(sql, i, "DATA")) return false;
  // At most one of the two optional words is taken, so "LOAD DATA LOW_PRIORITY CONCURRENT" then
  // fails at LOCAL.
  if (!TakeWord(sql, i, "LOW_PRIORITY")) TakeWord(sql, i, "CONCURRENT");
  if (!TakeWord(sql, i, "LOCAL") || !TakeWord(sql, i, "INFILE")) return false;
  i = SkipBlanks(sql, i);
  // Only a quoted name counts; a name given any other way yields false.
  if (i >= sql.size() || (sql[i] != '\'' && sql[i] != '"')) return false;
  const char quote = sql[i++];
  std::string name;
  while (i < sql.size()) {
    char c = sql[i++];
    if (c == quote) {
      if (i < sql.size() && sql[i] == quote) {  // a doubled quote stands for itself
        name += quote;
        ++i;
        continue;
      }
      fileName = name;
      return true;
    }
    // Example: the quoted text 'a\tb''c' yields a, a tab, b, a quote and c.
    if (c == '\\' && i < sql.size()) {
      c = sql[i++];
      switch (c) {
        case '0': c = '\0'; break;
        case 'b': c = '\b'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'Z': c = '\x1A'; break;
        default: break;  // \\ \' \" and any other character stand for themselves
      }
    }
    name += c;
  }
  // An unclosed quote means no file name.
  return false;
}

TMysqlClient::TMysqlClient() = default;

// Takes the lock so that Close cannot run while another thread is inside a locked call.
TMysqlClient::~TMysqlClient() {
  Guard guard = Lock();
  Close();
}

TMysqlClient::Guard TMysqlClient::Lock() {
  // An empty Guard locks nothing, so without SetThreadSafe(true) no call is serialised.
  return threadSafe_ && lock_ ? Guard(*lock_) : Guard();
}

void TMysqlClient::SetThreadSafe(bool on) {
  if (on && !lock_) lock_ = std::make_unique<std::recursive_mutex>();
  // Switching off takes and drops the mutex first, which waits for a thread holding it before the
  // mutex is destroyed.
  if (!on && lock_) {
    { std::lock_guard<std::recursive_mutex> wait(*lock_); }
    lock_.reset();
  }
  threadSafe_ = on;
}

void TMysqlClient::RecordError(int number, std::string text) {
  net_.SetLastErrorNumber(number);
  net_.SetLastErrorText(std::move(text));
}

void TMysqlClient::RecordClientError(int code) { RecordError(code, ClientErrorText(code)); }

void TMysqlClient::BrokenPacket() {
  net_.Vio().Close();
  RecordClientError(kCrServerLost);
}

bool TMysqlClient::Connect(const std::string& host, const std::string& user, const std::string& password,
                           const std::string& database, int port, const std::string& pipeName,
                           std::uint32_t clientFlag, bool allowTcpFallback) {
  Guard guard = Lock();
  // An open connection is kept and reported as success; the new arguments are ignored.
  if (net_.Connected()) return true;
  // An empty host reuses the stored one, which Reconnect relies on; with neither there is nothing
  // to open.
  if (host.empty() && host_.empty()) return false;
  if (!host.empty()) host_ = host;
  user_ = user;
  password_ = password;
  db_ = database;
  port_ = port;
  pipeName_ = pipeName;
  clientFlag_ = clientFlag;
  allowTcpFallback_ = allowTcpFallback;

  if (useNamedPipe_) {
    net_.Open(vkNamedPipe, host_, pipeName_, port_, connectTimeout_, allowTcpFallback_);
    // After a pipe connection the stored host and pipe become "." and "MySQL" for later
    // reconnects. When the open fell back to a transport other than vkSocket, useNamedPipe_ is
    // dropped, so later connects go straight to TCP/IP.
    if (net_.TransportKind() == vkNamedPipe) {
      host_ = ".";
      pipeName_ = "MySQL";
    } else if (net_.Connected() && net_.TransportKind() != vkSocket) {
      useNamedPipe_ = false;
      pipeName_.clear();
    }
  } else {
    net_.Open(vkTcpIp, host_, pipeName_, port_, connectTimeout_, true);
    pipeName_.clear();
  }
  if (!net_.Connected()) return false;
  return Handshake();
}

bool TMysqlClient::ConnectAttached(platform::SocketHandle socket, const std::string& user,
                                   const std::string& password, const std::string& database,
                                   std::uint32_t clientFlag) {
  Guard guard = Lock();
  if (net_.Connected()) {
    // The caller's socket is closed and the existing connection is kept.
    platform::ShutdownAndClose(socket);
    return true;
  }
  user_ = user;
  password_ = password;
  db_ = database;
  clientFlag_ = clientFlag;
  if (net_.OpenAttached(socket, connectTimeout_) != 0) return false;
  return Handshake();
}

bool TMysqlClient::Handshake() {
  // A command inside the connect that loses the connection must not start
  // another connect from within this one.
  struct Connecting {
    bool& flag;
    explicit Connecting(bool& f) : flag(f) { flag = true; }
    ~Connecting() { flag = false; }
  } connecting(connecting_);

  // Every failed step below goes through this, so a half-logged-in transport is closed rather than
  // left open.
  auto fail = [this] {
    net_.Close();
    return false;
  };
  const long n = net_.ReadChecked();
  if (n == -1) return fail();
  // The first greeting byte is the protocol version. Only 9 and 10 are accepted; any other is
  // reported with 10 as the version expected.
  const int protocol = net_.ReadPos()[0];
  net_.SetProtocolVersion(protocol);
  if (protocol != 10 && protocol != 9) {
    char text[128];
    std::snprintf(text, sizeof text, ClientErrorText(kCrVersionError), protocol, 10);
    RecordError(kCrVersionError, text);
    return fail();
  }
  if (!ApplyGreeting(n)) return fail();

  // Compression is asked for only when the server offers it and either the caller's flag or
  // preferCompression_ wants it. Otherwise the bit is cleared, even if the caller set it.
  clientFlag_ |= kClientAlwaysSent;
  if (!db_.empty()) clientFlag_ |= kClientConnectWithDb;
  if ((serverCapabilities_ & kClientCompress) && (preferCompression_ || (clientFlag_ & kClientCompress)))
    clientFlag_ |= kClientCompress;
  else
    clientFlag_ &= ~kClientCompress;

  if (!SendAuthPacket()) return fail();
  if (!ReadAuthReply()) return fail();
  // Compression is switched on only after the login reply, so the login exchange itself runs
  // uncompressed.
  net_.SetCompress((clientFlag_ & kClientCompress) != 0);
  status_ = TClientStatus::Ready;
  // A server that cannot take the database in the login packet gets an explicit select, once Ready
  // is set as SimpleCommand requires.
  if (!db_.empty() && !(serverCapabilities_ & kClientConnectWithDb) && !SelectDb(db_)) return fail();
  return true;
}

bool TMysqlClient::ApplyGreeting(long length) {
  TServerGreeting greeting;
  // A greeting that does not decode closes the transport and records a lost connection.
  if (!DecodeGreeting(net_.ReadPos(), static_cast<std::size_t>(length), greeting)) {
    BrokenPacket();
    return false;
  }
  serverVersion_ = std::move(greeting.ServerVersion);
  threadId_ = greeting.ThreadId;
  scrambleBuffer_ = std::move(greeting.Scramble);
  // Capabilities, language and status keep their earlier values when the greeting lacks them.
  if (greeting.HasCapabilities) serverCapabilities_ = greeting.Capabilities;
  if (greeting.HasStatus) {
    serverLanguage_ = greeting.Language;
    serverStatus_ = greeting.Status;
  }
  return true;
}

// Authentication packet:
//   offset  size   field
//   0       2      client flags, low 16 bits
//   2       3      maximum packet size: 0
//   5       u+1    user (at most 32 bytes), 0
//   next           password: 0 when empty; with the server's secure
//                  connection 20 then the 20-byte 4.1 scramble; otherwise
//                  the 8-character old scramble and 0
//   next    d+1    database (at most 64 bytes, only when given and the server
//                  takes it), 0
bool TMysqlClient::SendAuthPacket() {
  std::uint8_t packet[kAuthPacketSize] = {};
  // Only the low 16 bits of the flags fit. Bytes 2..4, the maximum packet size, stay 0 from the
  // zero fill.
  packet[0] = static_cast<std::uint8_t>(clientFlag_);
  packet[1] = static_cast<std::uint8_t>(clientFlag_ >> 8);
  std::size_t at = 5;
  const std::size_t userLength = std::min(user_.size(), kMaxUser);
  std::memcpy(packet + at, user_.data(), userLength);
  // The +1 skips the user's terminating zero, already present from the fill.
  at += userLength + 1;
  if (password_.empty()) {
    // Example: for user "ab" with no password, bytes 5-6 hold the user, 7 its zero and 8 the empty
    // password's zero, so the next field starts at 9.
    ++at;
  } else if (serverCapabilities_ & kClientSecureConnection) {
    std::uint8_t seed[kSeedSize] = {};
    // A scramble shorter than 20 bytes is zero-padded into the seed.
    std::memcpy(seed, scrambleBuffer_.data(), std::min(scrambleBuffer_.size(), kSeedSize));
    packet[at++] = kSeedSize;
    Scramble41(password_, seed, packet + at);
    at += kSeedSize;
  } else {
    const std::string old = ScrambleOld(password_, scrambleBuffer_.substr(0, 8));
    std::memcpy(packet + at, old.data(), old.size());
    at += old.size() + 1;
  }
  if (!db_.empty() && (serverCapabilities_ & kClientConnectWithDb)) {
    const std::size_t dbLength = std::min(db_.size(), kMaxDatabase);
    std::memcpy(packet + at, db_.data(), dbLength);
    at += dbLength;
  }
  // The final zero ends the database, or stands alone when no database was sent.
  ++at;
  return net_.WritePacket(packet, at) == 0 && net_.Flush() == 0;
}

bool TMysqlClient::ReadAuthReply() {
  long n = net_.ReadChecked();
  if (n == -1) return false;
  if (n == 1 && net_.ReadPos()[0] == 0xFE && (serverCapabilities_ & kClientSecureConnection)) {
    // The server wants the old scramble; an empty password answers with the
    // empty field.
    std::string answer = ScrambleOld(password_, scrambleBuffer_.substr(0, 8));
    answer += '\0';
    if (net_.WritePacket(answer.data(), answer.size()) != 0 || net_.Flush() != 0) {
      RecordClientError(kCrServerLost);
      return false;
    }
    // The answer to the old scramble is read only to check for failure; its content is not
    // examined.
    if (net_.ReadChecked() == -1) return false;
  }
  return true;
}

int TMysqlClient::SimpleCommand(std::uint8_t command, const std::string& argument, bool skipAnswer,
                                bool retryOnce) {
  // Without a connection a reconnect is tried first. Reconnect refuses during a connect, without
  // auto-reconnect, or inside a transaction.
  if (!net_.Connected() && !Reconnect()) return -1;
  // A pending or row-by-row result must be read or abandoned before any other command.
  if (status_ != TClientStatus::Ready) {
    RecordClientError(kCrCommandsOutOfSync);
    return -1;
  }
  // Error, info and counters are cleared so that after success they describe only this command.
  RecordError(0, "");
  info_.clear();
  affectedRows_ = 0;
  insertId_ = 0;
  // A statement may run as long as it needs; everything else is answered at
  // once by a healthy server.
  const bool unlimitedWait = command == kComQuery;
  net_.ResetForCommand();
  net_.Vio().SetReadLimit(!unlimitedWait);
  // A failed write is taken as a dropped connection: close, reconnect and write once more, with no
  // further attempt on this path.
  if (net_.WriteCommand(command, argument.data(), argument.size()) != 0) {
    net_.Close();
    FreePendingFields();
    if (!Reconnect()) {
      RecordClientError(kCrServerGone);
      return -1;
    }
    // The login counted packets on the new connection: the command starts
    // the numbering afresh.
    net_.ResetForCommand();
    net_.Vio().SetReadLimit(!unlimitedWait);
    if (net_.WriteCommand(command, argument.data(), argument.size()) != 0) {
      RecordClientError(kCrServerGone);
      return -1;
    }
  }
  // With skipAnswer the caller reads the answer itself, as Query does through ReadQueryResult, or
  // expects none, as for QUIT.
  if (skipAnswer) return 0;
  if (net_.ReadChecked() != -1) return 0;
  if (ErrorNumber() == kCrServerLost) {
    // Close forgets the server's state; the transaction it was in must not be
    // forgotten, or the retry would reconnect into autocommit silently.
    const std::uint32_t inTransaction = serverStatus_ & kServerStatusInTrans;
    Close();
    serverStatus_ |= inTransaction;
  }
  // The retry passes false, so this recursion goes at most one level deep.
  return retryOnce ? SimpleCommand(command, argument, skipAnswer, false) : -1;
}

bool TMysqlClient::Reconnect() {
  // A reconnect from inside a connect would nest logins, so it is refused.
  if (connecting_) return false;
  // A new connection would silently lose an open transaction, so the flag is cleared and the
  // caller gets a failure instead.
  if (!autoReconnect_ || (serverStatus_ & kServerStatusInTrans)) {
    serverStatus_ &= ~kServerStatusInTrans;
    return false;
  }
  // Uses the stored arguments. Connect takes the recursive lock again, which the caller may
  // already hold.
  return Connect(host_, user_, password_, db_, port_, pipeName_, clientFlag_, allowTcpFallback_);
}

bool TMysqlClient::Ping() {
  Guard guard = Lock();
  // With auto-reconnect, a lost connection gets one retry.
  return SimpleCommand(kComPing, std::string(), false, autoReconnect_) == 0;
}

bool TMysqlClient::SelectDb(const std::string& database) {
  Guard guard = Lock();
  if (SimpleCommand(kComInitDb, database, false, autoReconnect_) != 0) return false;
  // db_ changes only after the server accepted the database, so a reconnect uses the last one that
  // worked.
  db_ = database;
  return true;
}

std::unique_ptr<TMysqlResult> TMysqlClient::Query(const std::string& sql, bool store, bool& ok) {
  ok = false;
  // Ping runs before the guard but takes the lock itself. A failed ping ends the query before
  // anything is sent.
  if (autoReconnect_ && !Ping()) return nullptr;
  Guard guard = Lock();
  // Kept so that ServeFileRequest can check which file the statement named.
  lastStatement_ = sql;
  if (SimpleCommand(kComQuery, sql, true, autoReconnect_) != 0) return nullptr;
  if (ReadQueryResult() != 0) return nullptr;
  if (status_ != TClientStatus::ResultPending) {
    ok = true;  // a statement without a result set
    return nullptr;
  }
  std::unique_ptr<TMysqlResult> result;
  if (store) {
    result = StoreResult();
    // After all rows are stored the read buffer is shrunk. A row-by-row read keeps the buffer
    // until EndRowByRow.
    net_.ShrinkBuffer();
  } else {
    result = UseResult();
  }
  // ok is false when a result set was announced but could not be read.
  ok = result != nullptr;
  return result;
}

int TMysqlClient::ReadQueryResult() {
  long n = net_.ReadChecked();
  if (n == -1) return -1;
  // Descriptors of an earlier statement are dropped before this answer is decoded.
  FreePendingFields();
  const bool transactions = (serverCapabilities_ & kClientTransactions) != 0;
  TQueryAnswer answer;
  if (!DecodeQueryAnswer(net_.ReadPos(), static_cast<std::size_t>(n), transactions, answer)) {
    BrokenPacket();
    return -1;
  }
  // The server may ask for files repeatedly; each request is answered before the next answer is
  // read.
  while (answer.AnswerKind == TQueryAnswer::kFileRequest) {
    if (ServeFileRequest(answer.FileName) != 0) return -1;
    n = net_.ReadChecked();
    if (n == -1) return -1;
    if (!DecodeQueryAnswer(net_.ReadPos(), static_cast<std::size_t>(n), transactions, answer)) {
      BrokenPacket();
      return -1;
    }
  }

  if (answer.AnswerKind == TQueryAnswer::kOk) {
    affectedRows_ = answer.AffectedRows;
    insertId_ = answer.InsertId;
    // Without status in the OK packet, serverStatus_ keeps its earlier value.
    if (answer.HasStatus) serverStatus_ = answer.Status;
    info_ = std::move(answer.Info);
    return 0;
  }

  // A result set while autocommit is off marks a transaction as open, which blocks auto-reconnect.
  if (!(serverStatus_ & kServerStatusAutocommit)) serverStatus_ |= kServerStatusInTrans;
  extraInfo_ = answer.ExtraInfo;
  // The column descriptors follow at once and are read before any row.
  if (!UnpackFields(answer.ColumnCount, (serverCapabilities_ & kClientLongFlag) != 0)) return -1;
  fieldCount_ = answer.ColumnCount;
  status_ = TClientStatus::ResultPending;
  return 0;
}

// Answers a LOAD DATA LOCAL request. Only the file that the statement just
// sent names is served; any other request is refused with the empty packet,
// so that the exchange stays in step. 0 when the file went out; -1 with the
// failure recorded otherwise (the server's answer already read, unless the
// connection is gone).
int TMysqlClient::ServeFileRequest(const std::string& fileName) {
  std::string named;
  int number = 0;
  std::string text;
  // Example: after LOAD DATA LOCAL INFILE 'a.txt', a request for 'b.txt' is refused even though
  // the statement named a file.
  if (!LocalInfileName(lastStatement_, named) || named != fileName) {
    if (net_.WritePacket("", 0) != 0 || net_.Flush() != 0) {
      RecordClientError(kCrServerLost);
      return -1;
    }
    number = kCrUnknownError;
    text = "The server asked for the file '" + fileName + "', which the statement did not name";
  } else {
    const int rc = SendFileToServer(fileName);
    // -2 means sending failed with the lost connection already recorded, so nothing more is read.
    if (rc == 0) return 0;
    if (rc == -2) return -1;
    number = ErrorNumber();
    text = ErrorMessage();
  }
  // Whatever the server answers to the empty packet, the failure stays ours.
  const long n = net_.ReadChecked();
  // Our error replaces the recorded one only when the answer was read or the connection survived.
  // Otherwise the record stays as the failed read left it.
  if (n != -1 || net_.Connected()) RecordError(number, text);
  return -1;
}

// Streams the file in packets of 61440 bytes and ends with the empty packet.
// 0 when all went out; -1 when the file could not be opened or read (error
// 29 recorded, the empty packet sent); -2 when sending failed (2013).
int TMysqlClient::SendFileToServer(const std::string& fileName) {
  // Refuses the transfer with the empty packet so the server's answer still follows; returns -2
  // when even that cannot be sent.
  auto fileError = [&](int error) {
    char text[512];
    std::snprintf(text, sizeof text, "File '%.400s' not found (Errcode: %d)", fileName.c_str(), error);
    if (net_.WritePacket("", 0) != 0 || net_.Flush() != 0) {
      RecordClientError(kCrServerLost);
      return -2;
    }
    RecordError(kErrFileNotFound, text);
    return -1;
  };
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr) return fileError(errno);
  // The file is closed on every return path.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
  std::unique_ptr<char[]> block(new char[kFileBlock]);
  for (;;) {
    const std::size_t got = std::fread(block.get(), 1, kFileBlock, file);
    // An empty read writes nothing, so a file of exactly 61440 bytes goes as one full packet, then
    // the empty one.
    if (got > 0 && net_.WritePacket(block.get(), got) != 0) {
      RecordClientError(kCrServerLost);
      return -2;
    }
    if (got < kFileBlock) {
      // A short read ends the loop. It counts as an error only when ferror says so, with EIO when
      // errno was not set.
      if (std::ferror(file)) return fileError(errno != 0 ? errno : EIO);
      break;
    }
  }
  if (net_.WritePacket("", 0) != 0 || net_.Flush() != 0) {
    RecordClientError(kCrServerLost);
    return -2;
  }
  return 0;
}

void TMysqlClient::FreePendingFields() {
  fields_.clear();
  fieldCount_ = 0;
}

// Drops the pending descriptors and returns to Ready without reading anything from the connection.
void TMysqlClient::AbandonResult() {
  FreePendingFields();
  status_ = TClientStatus::Ready;
}

void TMysqlClient::Close() {
  Guard guard = Lock();
  // The server-side state resets to that of a fresh autocommit connection, so a later Connect
  // starts clean.
  scrambleBuffer_.clear();
  threadId_ = 0;
  affectedRows_ = 0;
  insertId_ = 0;
  status_ = TClientStatus::Ready;
  serverVersion_.clear();
  serverCapabilities_ = 0;
  serverStatus_ = kServerStatusAutocommit;
  serverLanguage_ = 0;
  extraInfo_ = 0;
  info_.clear();
  if (net_.Connected()) {
    FreePendingFields();
    const bool autoReconnect = autoReconnect_;
    // Auto-reconnect is off while QUIT goes out, so a dead connection is not reopened just to
    // close it.
    autoReconnect_ = false;
    SimpleCommand(kComQuit, std::string(), true, false);
    net_.Close();
    autoReconnect_ = autoReconnect;
  }
  if (currentResult_ != nullptr) {
    // A row-by-row result that outlives the connection is cut loose so it no longer refers to this
    // client.
    currentResult_->client_ = nullptr;
    currentResult_ = nullptr;
  }
}

std::uint64_t TMysqlClient::ServerVersionNumber() const { return ServerVersionNumberOf(serverVersion_); }

// Joins all digit runs into one number, padding each single-digit run that a non-digit follows
// with a leading zero. Example: "4.0.18" grows "04", "0400", "040018", giving 40018; a trailing
// single digit is not padded.
std::uint64_t ServerVersionNumberOf(std::string_view version) {
  std::string digits;
  std::size_t run = 0;
  for (char c : version) {
    if (c >= '0' && c <= '9') {
      digits += c;
      ++run;
      continue;
    }
    if (run == 1) digits.insert(digits.size() - 1, 1, '0');
    run = 0;
  }
  std::uint64_t value = 0;
  for (char c : digits) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // A value that would pass 2^64-1 returns the maximum instead of wrapping.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::numeric_limits<std::uint64_t>::max();
    value = value * 10 + d;
  }
  return value;
}

// ---- result reading -------------------------------------------------------

void TMysqlClient::DrainRows() {
  // Reads and drops packets up to the end marker or a failed read.
  long n;
  while ((n = net_.ReadChecked()) != -1 && !IsEndMarker(net_.ReadPos(), static_cast<std::size_t>(n))) {
  }
}

std::unique_ptr<RowData> TMysqlClient::ReadRows(std::uint32_t* maxLengths, int columnCount) {
  long n = net_.ReadChecked();
  if (n == -1) return nullptr;
  // Only allocation failure is caught here. A malformed row closes the connection and returns at
  // once.
  try {
    auto rows = std::make_unique<RowData>(columnCount);
    while (!IsEndMarker(net_.ReadPos(), static_cast<std::size_t>(n))) {
      if (!rows->AppendRow(net_.ReadPos(), static_cast<std::size_t>(n), maxLengths)) {
        BrokenPacket();
        return nullptr;
      }
      n = net_.ReadChecked();
      if (n == -1) return nullptr;
    }
    return rows;
  } catch (const std::bad_alloc&) {
    // The rest of the rows is still on its way: read past it so that the
    // connection stays in step.
    DrainRows();
    RecordClientError(kCrOutOfMemory);
    return nullptr;
  }
}

// Reads column descriptors up to the end marker and succeeds only when exactly columnCount of them
// arrived.
bool TMysqlClient::UnpackFields(int columnCount, bool longFlags) {
  FreePendingFields();
  const std::size_t expected = static_cast<std::size_t>(columnCount);
  try {
    for (;;) {
      const long n = net_.ReadChecked();
      if (n == -1) {
        FreePendingFields();
        return false;
      }
      const std::size_t length = static_cast<std::size_t>(n);
      if (IsEndMarker(net_.ReadPos(), length)) break;
      // Descriptors are added as they arrive, so memory follows what the
      // server sent, not what its header claimed.
      TMysqlField field;
      // A descriptor beyond the announced count is as broken as one that fails to decode.
      if (fields_.size() == expected || !DecodeFieldDescriptor(net_.ReadPos(), length, longFlags, field)) {
        FreePendingFields();
        BrokenPacket();
        return false;
      }
      fields_.push_back(std::move(field));
    }
  } catch (const std::bad_alloc&) {
    FreePendingFields();
    // The rest of the descriptors is read up to their end marker so the connection stays in step.
    DrainRows();
    RecordClientError(kCrOutOfMemory);
    return false;
  }
  // Fewer descriptors than announced is also a broken exchange.
  if (fields_.size() != expected) {
    FreePendingFields();
    BrokenPacket();
    return false;
  }
  return true;
}

std::unique_ptr<TMysqlResult> TMysqlClient::StoreResult() {
  // No pending descriptors means no result set; no error is recorded.
  if (fields_.empty()) return nullptr;
  if (status_ != TClientStatus::ResultPending) {
    RecordClientError(kCrCommandsOutOfSync);
    return nullptr;
  }
  // One slot per column, filled by ReadRows and copied into each field's MaxLength.
  std::vector<std::uint32_t> maxLengths(static_cast<std::size_t>(fieldCount_), 0);
  std::unique_ptr<RowData> rows = ReadRows(maxLengths.data(), fieldCount_);
  if (!rows) {
    // The server ended the result with an error, or the connection is gone:
    // either way no rows of it are coming any more.
    AbandonResult();
    return nullptr;
  }
  auto result = std::make_unique<TMysqlResult>(this, true);
  for (std::size_t i = 0; i < fields_.size(); ++i) fields_[i].MaxLength = maxLengths[i];
  result->fields_ = std::move(fields_);
  result->fieldCount_ = fieldCount_;
  result->lengths_.assign(static_cast<std::size_t>(fieldCount_), 0);
  result->rowCount_ = rows->RowCount();
  result->data_ = std::move(rows);
  result->fetchStatus_ = 1;
  // Only a result with rows gets SetCurrent(0) and eof_ false; an empty one starts with eof_ true.
  if (result->rowCount_ > 0) {
    result->SetCurrent(0);
    result->eof_ = false;
  } else {
    result->eof_ = true;
  }
  // For a stored result, affectedRows_ is the number of rows read.
  affectedRows_ = result->rowCount_;
  FreePendingFields();
  status_ = TClientStatus::Ready;
  return result;
}

std::unique_ptr<TMysqlResult> TMysqlClient::UseResult() {
  if (fields_.empty()) return nullptr;
  if (status_ != TClientStatus::ResultPending) {
    RecordClientError(kCrCommandsOutOfSync);
    return nullptr;
  }
  auto result = std::make_unique<TMysqlResult>(this, false);
  result->fields_ = std::move(fields_);
  result->fieldCount_ = fieldCount_;
  result->lengths_.assign(static_cast<std::size_t>(fieldCount_), 0);
  // Until EndRowByRow the connection carries this result's rows, and no other command may run.
  status_ = TClientStatus::RowByRow;
  // Close uses this pointer to detach the result from the client.
  currentResult_ = result.get();
  FreePendingFields();
  result->Next();
  result->bof_ = true;
  return result;
}

// Returns 1 at the end marker, 0 with a row decoded into the three vectors, and -1 when the read
// failed or the row was broken.
int TMysqlClient::ReadOneRow(int columnCount, std::vector<char>& bytes, std::vector<const char*>& values,
                             std::vector<std::uint32_t>& lengths) {
  const long n = net_.ReadChecked();
  if (n == -1) return -1;
  const std::size_t length = static_cast<std::size_t>(n);
  if (IsEndMarker(net_.ReadPos(), length)) return 1;
  if (!DecodeRow(net_.ReadPos(), length, columnCount, bytes, values, lengths)) {
    BrokenPacket();
    return -1;
  }
  return 0;
}

void TMysqlClient::EndRowByRow(TMysqlResult* result, bool drain) {
  // Unread rows are drained only when asked and while they are still pending. Left unread, they
  // would be taken as the next command's answer.
  if (drain && status_ == TClientStatus::RowByRow) DrainRows();
  currentResult_ = nullptr;
  status_ = TClientStatus::Ready;
  net_.ShrinkBuffer();
  // As with StoreResult, affectedRows_ ends as the result's row count.
  affectedRows_ = result->rowCount_;
}

}  // namespace corvanta
