#include "protocol/client.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "protocol/client_errors.h"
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

constexpr std::size_t kMaxUser = 32;
constexpr std::size_t kMaxDatabase = 64;
constexpr std::size_t kAuthPacketSize = 180;
constexpr std::size_t kSeedSize = 20;
constexpr int kMaxColumns = 4096;
constexpr int kDescriptorColumns = 5;
constexpr std::size_t kFileBlock = 61440;

bool IsEndMarker(const std::uint8_t* packet, long length) { return packet[0] == 0xFE && length < 8; }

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
  if (sql.size() - i < n) return false;
  for (std::size_t k = 0; k < n; ++k)
    if ((sql[i + k] & ~0x20) != word[k]) return false;
  const std::size_t after = i + n;
  if (after < sql.size()) {
    const unsigned char c = static_cast<unsigned char>(sql[after]);
    if (std::isalnum(c) || c == '_') return false;
  }
  i = after;
  return true;
}

}  // namespace

bool LocalInfileName(const std::string& sql, std::string& fileName) {
  std::size_t i = 0;
  if (!TakeWord(sql, i, "LOAD") || !TakeWord(sql, i, "DATA")) return false;
  if (!TakeWord(sql, i, "LOW_PRIORITY")) TakeWord(sql, i, "CONCURRENT");
  if (!TakeWord(sql, i, "LOCAL") || !TakeWord(sql, i, "INFILE")) return false;
  i = SkipBlanks(sql, i);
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
  return false;
}

TMysqlClient::TMysqlClient() = default;

TMysqlClient::~TMysqlClient() {
  Guard guard = Lock();
  Close();
}

TMysqlClient::Guard TMysqlClient::Lock() {
  return threadSafe_ && lock_ ? Guard(*lock_) : Guard();
}

void TMysqlClient::SetThreadSafe(bool on) {
  if (on && !lock_) lock_ = std::make_unique<std::recursive_mutex>();
  if (!on && lock_) {
    { std::lock_guard<std::recursive_mutex> wait(*lock_); }
    lock_.reset();
  }
  threadSafe_ = on;
}

void TMysqlClient::RecordError(int number, std::string text) {
  Net.SetLastErrorNumber(number);
  Net.SetLastErrorText(std::move(text));
}

void TMysqlClient::BrokenPacket() {
  Net.Vio().Close();
  RecordError(kCrServerLost, ClientErrorText(kCrServerLost));
}

bool TMysqlClient::Connect(const std::string& host, const std::string& user, const std::string& password,
                           const std::string& database, int port, const std::string& pipeName,
                           std::uint32_t clientFlag, bool allowTcpFallback) {
  Guard guard = Lock();
  if (Net.Connected()) return true;
  if (host.empty() && Host.empty()) return false;
  if (!host.empty()) Host = host;
  User = user;
  Password = password;
  Db = database;
  Port = port;
  PipeName = pipeName;
  ClientFlag = clientFlag;
  AllowTcpFallback = allowTcpFallback;

  if (UseNamedPipe) {
    Net.Open(vkNamedPipe, Host, PipeName, Port, ConnectTimeout, AllowTcpFallback);
    if (Net.TransportKind() == vkNamedPipe) {
      Host = ".";
      PipeName = "MySQL";
    } else if (Net.Connected() && Net.TransportKind() != vkSocket) {
      UseNamedPipe = false;
      PipeName.clear();
    }
  } else {
    Net.Open(vkTcpIp, Host, PipeName, Port, ConnectTimeout, true);
    PipeName.clear();
  }
  if (!Net.Connected()) return false;

  auto fail = [this] {
    Net.Close();
    return false;
  };
  const long n = Net.ReadChecked();
  if (n == -1) return fail();
  const int protocol = Net.ReadPos()[0];
  Net.SetProtocolVersion(protocol);
  if (protocol != 10 && protocol != 9) {
    char text[128];
    std::snprintf(text, sizeof text, ClientErrorText(kCrVersionError), protocol, 10);
    RecordError(kCrVersionError, text);
    return fail();
  }
  if (!ParseGreeting(n)) return fail();

  ClientFlag |= kClientAlwaysSent;
  if (!Db.empty()) ClientFlag |= kClientConnectWithDb;
  if ((ServerCapabilities & kClientCompress) && (PreferCompression || (ClientFlag & kClientCompress)))
    ClientFlag |= kClientCompress;
  else
    ClientFlag &= ~kClientCompress;

  if (!SendAuthPacket()) return fail();
  if (!ReadAuthReply()) return fail();
  Net.SetCompress((ClientFlag & kClientCompress) != 0);
  Status = 0;
  if (!Db.empty() && !(ServerCapabilities & kClientConnectWithDb) && !SelectDb(Db)) return fail();
  return true;
}

// Greeting (n = length of the version text):
//   offset  size  field
//   0       1     protocol version (9 or 10)
//   1       n+1   server version, 0-terminated
//   n+2     4     connection id
//   n+6     8     seed, first part (up to a 0 byte)
//   n+14    1     filler
//   n+15    2     capabilities            (when the packet has n+16 bytes)
//   n+17    1     character set number    } when the packet has n+33 bytes
//   n+18    2     status                  }
//   n+20    13    filler
//   n+33    12    seed, second part       (when the packet has n+45 bytes)
// A greeting of n+33 to n+44 bytes loses the secure-connection capability.
bool TMysqlClient::ParseGreeting(long length) {
  const std::uint8_t* p = Net.ReadPos();
  const std::size_t size = static_cast<std::size_t>(length);
  const void* zero = std::memchr(p + 1, 0, size - 1);
  if (zero == nullptr) {
    BrokenPacket();
    return false;
  }
  const std::size_t n = static_cast<const std::uint8_t*>(zero) - (p + 1);
  if (size < n + 14) {
    BrokenPacket();
    return false;
  }
  ServerVersion.assign(reinterpret_cast<const char*>(p + 1), n);
  ThreadId = wire::Get32(p + n + 2);
  const char* seed = reinterpret_cast<const char*>(p + n + 6);
  ScrambleBuffer.assign(seed, strnlen(seed, 8));
  if (size >= n + 16) ServerCapabilities = wire::Get16(p + n + 15);
  if (size >= n + 33) {
    ServerLanguage = p[n + 17];
    ServerStatus = wire::Get16(p + n + 18);
    if (size >= n + 45) {
      const char* second = reinterpret_cast<const char*>(p + n + 33);
      ScrambleBuffer.append(second, strnlen(second, 12));
      if (ScrambleBuffer.size() > kSeedSize) ScrambleBuffer.resize(kSeedSize);
    } else {
      ServerCapabilities &= ~kClientSecureConnection;
    }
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
  packet[0] = static_cast<std::uint8_t>(ClientFlag);
  packet[1] = static_cast<std::uint8_t>(ClientFlag >> 8);
  std::size_t at = 5;
  const std::size_t userLength = std::min(User.size(), kMaxUser);
  std::memcpy(packet + at, User.data(), userLength);
  at += userLength + 1;
  if (Password.empty()) {
    ++at;
  } else if (ServerCapabilities & kClientSecureConnection) {
    std::uint8_t seed[kSeedSize] = {};
    std::memcpy(seed, ScrambleBuffer.data(), std::min(ScrambleBuffer.size(), kSeedSize));
    packet[at++] = kSeedSize;
    Scramble41(Password, seed, packet + at);
    at += kSeedSize;
  } else {
    const std::string old = ScrambleOld(Password, ScrambleBuffer.substr(0, 8));
    std::memcpy(packet + at, old.data(), old.size());
    at += old.size() + 1;
  }
  if (!Db.empty() && (ServerCapabilities & kClientConnectWithDb)) {
    const std::size_t dbLength = std::min(Db.size(), kMaxDatabase);
    std::memcpy(packet + at, Db.data(), dbLength);
    at += dbLength;
  }
  ++at;
  return Net.WritePacket(packet, at) == 0 && Net.Flush() == 0;
}

bool TMysqlClient::ReadAuthReply() {
  long n = Net.ReadChecked();
  if (n == -1) return false;
  if (n == 1 && Net.ReadPos()[0] == 0xFE && (ServerCapabilities & kClientSecureConnection)) {
    // The server wants the old scramble; an empty password answers with the
    // empty field.
    std::string answer = ScrambleOld(Password, ScrambleBuffer.substr(0, 8));
    answer += '\0';
    if (Net.WritePacket(answer.data(), answer.size()) != 0 || Net.Flush() != 0) {
      RecordError(kCrServerLost, ClientErrorText(kCrServerLost));
      return false;
    }
    if (Net.ReadChecked() == -1) return false;
  }
  return true;
}

int TMysqlClient::SimpleCommand(std::uint8_t command, const std::string& argument, bool skipAnswer,
                                bool retryOnce) {
  if (!Net.Connected() && !Reconnect()) return -1;
  if (Status != 0) {
    RecordError(kCrCommandsOutOfSync, ClientErrorText(kCrCommandsOutOfSync));
    return -1;
  }
  RecordError(0, "");
  Info.clear();
  AffectedRows = 0;
  InsertId = 0;
  Net.ResetForCommand();
  if (Net.WriteCommand(command, argument.data(), argument.size()) != 0) {
    Net.Close();
    FreePendingFields();
    if (!Reconnect() || Net.WriteCommand(command, argument.data(), argument.size()) != 0) {
      RecordError(kCrServerGone, ClientErrorText(kCrServerGone));
      return -1;
    }
  }
  if (skipAnswer) return 0;
  if (Net.ReadChecked() != -1) return 0;
  if (ErrorNumber() == kCrServerLost) {
    // Close forgets the server's state; the transaction it was in must not be
    // forgotten, or the retry would reconnect into autocommit silently.
    const std::uint32_t inTransaction = ServerStatus & kServerStatusInTrans;
    Close();
    ServerStatus |= inTransaction;
  }
  return retryOnce ? SimpleCommand(command, argument, skipAnswer, false) : -1;
}

bool TMysqlClient::Reconnect() {
  if (!AutoReconnect || (ServerStatus & kServerStatusInTrans)) {
    ServerStatus &= ~kServerStatusInTrans;
    return false;
  }
  return Connect(Host, User, Password, Db, Port, PipeName, ClientFlag, AllowTcpFallback);
}

bool TMysqlClient::Ping() {
  Guard guard = Lock();
  return SimpleCommand(kComPing, std::string(), false, AutoReconnect) == 0;
}

bool TMysqlClient::SelectDb(const std::string& database) {
  Guard guard = Lock();
  if (SimpleCommand(kComInitDb, database, false, AutoReconnect) != 0) return false;
  Db = database;
  return true;
}

std::unique_ptr<TMysqlResult> TMysqlClient::Query(const std::string& sql, bool store, bool& ok) {
  ok = false;
  if (AutoReconnect && !Ping()) return nullptr;
  Guard guard = Lock();
  lastStatement_ = sql;
  if (SimpleCommand(kComQuery, sql, true, AutoReconnect) != 0) return nullptr;
  if (ReadQueryResult() != 0) return nullptr;
  std::unique_ptr<TMysqlResult> result;
  if (store) {
    result = StoreResult();
    Net.ShrinkBuffer();
  } else {
    result = UseResult();
  }
  ok = true;
  return result;
}

int TMysqlClient::ReadQueryResult() {
  long n = Net.ReadChecked();
  if (n == -1) return -1;
  FreePendingFields();
  const std::uint8_t* p = Net.ReadPos();
  const std::uint8_t* end = p + n;
  std::int64_t count;
  if (!wire::ReadLength32(p, end, count)) {
    BrokenPacket();
    return -1;
  }
  while (count == -1) {
    // LOAD DATA LOCAL: the rest of the packet names the file.
    const std::string fileName(reinterpret_cast<const char*>(p), end - p);
    if (ServeFileRequest(fileName) != 0) return -1;
    n = Net.ReadChecked();
    if (n == -1) return -1;
    p = Net.ReadPos();
    end = p + n;
    if (!wire::ReadLength32(p, end, count)) {
      BrokenPacket();
      return -1;
    }
  }

  if (count == 0) {
    std::uint64_t affected, insertId;
    bool isNull;
    if (!wire::ReadLength64(p, end, affected, isNull) || !wire::ReadLength64(p, end, insertId, isNull) ||
        ((ServerCapabilities & kClientTransactions) && end - p < 2)) {
      BrokenPacket();
      return -1;
    }
    AffectedRows = affected;
    InsertId = insertId;
    if (ServerCapabilities & kClientTransactions) {
      ServerStatus = wire::Get16(p);
      p += 2;
    }
    std::int64_t messageLength;
    const std::uint8_t* message = p;
    if (p < end && wire::ReadLength32(message, end, messageLength) && messageLength != 0) {
      const std::size_t available = end - message;
      Info.assign(reinterpret_cast<const char*>(message), strnlen(reinterpret_cast<const char*>(message), available));
    }
    return 0;
  }

  if (count > kMaxColumns) {
    BrokenPacket();
    return -1;
  }
  if (!(ServerStatus & kServerStatusAutocommit)) ServerStatus |= kServerStatusInTrans;
  std::uint64_t extra = 0;
  bool isNull;
  if (p < end && !wire::ReadLength64(p, end, extra, isNull)) extra = 0;
  ExtraInfo = extra;
  const int columns = static_cast<int>(count);
  std::unique_ptr<RowData> rows = ReadRows(nullptr, kDescriptorColumns);
  if (!rows || !UnpackFields(*rows, columns, (ServerCapabilities & kClientLongFlag) != 0)) return -1;
  FieldCount = columns;
  Status = 1;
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
  if (!LocalInfileName(lastStatement_, named) || named != fileName) {
    if (Net.WritePacket("", 0) != 0 || Net.Flush() != 0) {
      RecordError(kCrServerLost, ClientErrorText(kCrServerLost));
      return -1;
    }
    number = kCrUnknownError;
    text = "The server asked for the file '" + fileName + "', which the statement did not name";
  } else {
    const int rc = SendFileToServer(fileName);
    if (rc == 0) return 0;
    if (rc == -2) return -1;
    number = ErrorNumber();
    text = ErrorMessage();
  }
  // Whatever the server answers to the empty packet, the failure stays ours.
  const long n = Net.ReadChecked();
  if (n != -1 || Net.Connected()) RecordError(number, text);
  return -1;
}

// Streams the file in packets of 61440 bytes and ends with the empty packet.
// 0 when all went out; -1 when the file could not be opened or read (error
// 29 recorded, the empty packet sent); -2 when sending failed (2013).
int TMysqlClient::SendFileToServer(const std::string& fileName) {
  auto fileError = [&](int error) {
    char text[512];
    std::snprintf(text, sizeof text, "File '%.400s' not found (Errcode: %d)", fileName.c_str(), error);
    if (Net.WritePacket("", 0) != 0 || Net.Flush() != 0) {
      RecordError(kCrServerLost, ClientErrorText(kCrServerLost));
      return -2;
    }
    RecordError(kErrFileNotFound, text);
    return -1;
  };
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr) return fileError(errno);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
  std::unique_ptr<char[]> block(new char[kFileBlock]);
  for (;;) {
    const std::size_t got = std::fread(block.get(), 1, kFileBlock, file);
    if (got > 0 && Net.WritePacket(block.get(), got) != 0) {
      RecordError(kCrServerLost, ClientErrorText(kCrServerLost));
      return -2;
    }
    if (got < kFileBlock) {
      if (std::ferror(file)) return fileError(errno != 0 ? errno : EIO);
      break;
    }
  }
  if (Net.WritePacket("", 0) != 0 || Net.Flush() != 0) {
    RecordError(kCrServerLost, ClientErrorText(kCrServerLost));
    return -2;
  }
  return 0;
}

void TMysqlClient::FreePendingFields() {
  Fields.clear();
  FieldCount = 0;
}

void TMysqlClient::Close() {
  Guard guard = Lock();
  ScrambleBuffer.clear();
  ThreadId = 0;
  AffectedRows = 0;
  InsertId = 0;
  Status = 0;
  ServerVersion.clear();
  ServerCapabilities = 0;
  ServerStatus = kServerStatusAutocommit;
  ServerLanguage = 0;
  ExtraInfo = 0;
  Info.clear();
  if (Net.Connected()) {
    FreePendingFields();
    Status = 0;
    const bool autoReconnect = AutoReconnect;
    AutoReconnect = false;
    SimpleCommand(kComQuit, std::string(), true, false);
    Net.Close();
    AutoReconnect = autoReconnect;
  }
  if (CurrentResult != nullptr) {
    CurrentResult->client_ = nullptr;
    CurrentResult = nullptr;
  }
}

std::uint64_t TMysqlClient::ServerVersionNumber() const {
  std::string digits;
  std::size_t run = 0;
  for (char c : ServerVersion) {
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
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::numeric_limits<std::uint64_t>::max();
    value = value * 10 + d;
  }
  return value;
}

// ---- result reading -------------------------------------------------------

std::unique_ptr<RowData> TMysqlClient::ReadRows(std::uint32_t* maxLengths, int columnCount) {
  long n = Net.ReadChecked();
  if (n == -1) return nullptr;
  try {
    auto rows = std::make_unique<RowData>(columnCount);
    while (!IsEndMarker(Net.ReadPos(), n)) {
      if (!rows->AppendRow(Net.ReadPos(), static_cast<std::size_t>(n), maxLengths)) {
        BrokenPacket();
        return nullptr;
      }
      n = Net.ReadChecked();
      if (n == -1) return nullptr;
    }
    return rows;
  } catch (const std::bad_alloc&) {
    RecordError(kCrOutOfMemory, ClientErrorText(kCrOutOfMemory));
    return nullptr;
  }
}

// Descriptor rows, five columns each: table, name, length (3 bytes), type
// (1 byte), flags (2 bytes with long flags, else 1) and decimals (1 byte).
bool TMysqlClient::UnpackFields(const RowData& rows, int columnCount, bool longFlags) {
  Fields.assign(static_cast<std::size_t>(columnCount), TMysqlField{});
  const std::size_t count = std::min<std::size_t>(rows.RowCount(), Fields.size());
  const char* values[kDescriptorColumns];
  std::uint32_t lengths[kDescriptorColumns];
  for (std::size_t i = 0; i < count; ++i) {
    rows.Row(i, values, lengths);
    TMysqlField& field = Fields[i];
    auto byte = [&](int column, std::size_t k) -> std::uint32_t {
      return values[column] && lengths[column] > k ? static_cast<std::uint8_t>(values[column][k]) : 0;
    };
    if (values[0]) field.Table.emplace(values[0], lengths[0]);
    if (values[1]) field.Name.emplace(values[1], lengths[1]);
    field.Length = byte(2, 0) | (byte(2, 1) << 8) | (byte(2, 2) << 16);
    field.FieldType = static_cast<std::uint8_t>(byte(3, 0));
    field.Flags = longFlags ? byte(4, 0) | (byte(4, 1) << 8) : byte(4, 0);
    field.Decimals = byte(4, longFlags ? 2 : 1);
  }
  return true;
}

std::unique_ptr<TMysqlResult> TMysqlClient::StoreResult() {
  if (Fields.empty()) return nullptr;
  if (Status != 1) {
    RecordError(kCrCommandsOutOfSync, ClientErrorText(kCrCommandsOutOfSync));
    return nullptr;
  }
  std::vector<std::uint32_t> maxLengths(static_cast<std::size_t>(FieldCount), 0);
  std::unique_ptr<RowData> rows = ReadRows(maxLengths.data(), FieldCount);
  if (!rows) return nullptr;
  auto result = std::make_unique<TMysqlResult>(this, true);
  for (std::size_t i = 0; i < Fields.size(); ++i) Fields[i].MaxLength = maxLengths[i];
  result->fields_ = std::move(Fields);
  result->fieldCount_ = FieldCount;
  result->lengths_.assign(static_cast<std::size_t>(FieldCount), 0);
  result->rowCount_ = rows->RowCount();
  result->data_ = std::move(rows);
  result->fetchStatus_ = 1;
  if (result->rowCount_ > 0) {
    result->SetCurrent(0);
    result->eof_ = false;
  } else {
    result->eof_ = true;
  }
  AffectedRows = result->rowCount_;
  Fields.clear();
  FieldCount = 0;
  Status = 0;
  return result;
}

std::unique_ptr<TMysqlResult> TMysqlClient::UseResult() {
  if (Fields.empty()) return nullptr;
  if (Status != 1) {
    RecordError(kCrCommandsOutOfSync, ClientErrorText(kCrCommandsOutOfSync));
    return nullptr;
  }
  auto result = std::make_unique<TMysqlResult>(this, false);
  result->fields_ = std::move(Fields);
  result->fieldCount_ = FieldCount;
  result->lengths_.assign(static_cast<std::size_t>(FieldCount), 0);
  Status = 2;
  CurrentResult = result.get();
  Fields.clear();
  FieldCount = 0;
  result->Next();
  result->bof_ = true;
  return result;
}

int TMysqlClient::ReadOneRow(int columnCount, std::vector<char>& bytes, std::vector<const char*>& values,
                             std::vector<std::uint32_t>& lengths) {
  const long n = Net.ReadChecked();
  if (n == -1) return -1;
  if (IsEndMarker(Net.ReadPos(), n)) return 1;
  if (!DecodeRow(Net.ReadPos(), static_cast<std::size_t>(n), columnCount, bytes, values, lengths)) {
    BrokenPacket();
    return -1;
  }
  return 0;
}

void TMysqlClient::EndRowByRow(TMysqlResult* result) {
  CurrentResult = nullptr;
  Status = 0;
  Net.ShrinkBuffer();
  AffectedRows = result->rowCount_;
}

}  // namespace corvanta
