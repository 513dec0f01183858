#include "access/engine.h"

#include <cstring>
#include <mutex>

#include "access/native_exception.h"
#include "access/server_info.h"
#include "framework/format.h"
#include "protocol/charsets.h"

namespace corvanta {

namespace {

std::mutex toWorkstationLock;
std::mutex toServerLock;

}  // namespace

const char* EngineCodeText(std::uint16_t code) {
  switch (code) {
    case 8705: return "At beginning of table.";
    case 8706: return "At end of table.";
    case 8709: return "No current record.";
    case 8710: return "Could not find record.";
    case 8711: return "End of BLOB.";
    case 9986: return "Invalid parameter.";
    case 9990: return "Invalid handle to the function.";
    case 9997: return "Index does not exist.";
    case 9998: return "Invalid offset into the BLOB.";
    case 10003: return "Invalid record structure.";
    case 10024: return "Table does not exist.";
    case 10050: return "Filter handle is invalid.";
    case 10498: return "Insufficient table rights for operation. Password required.";
    case 10753: return "Field is not a BLOB.";
    case 10763: return "Table is read only.";
    case 10764: return "No associated index.";
    case 11886: return "Query string is empty.";
    case 12289: return "Capability not supported.";
    case 13062: return "Update aborted.";
    default: return "Unknown error";
  }
}

TmySQLEngine::TmySQLEngine(bool multiThreaded, TContainer* owner)
    : TBaseObject(0, owner), currentConnection_(this), multiThreaded_(multiThreaded) {}

template <typename Operation>
std::uint16_t TmySQLEngine::Protect(Operation operation) {
  try {
    operation();
    return kEngineSuccess;
  } catch (const EmySQLException& e) {
    std::uint16_t code = kEngineNativeError;
    if (e.HasEngineCode())
      code = e.EngineCode();
    else
      nativeErrorNumber_ = e.NativeErrorNumber();
    nativeErrorMessage_ = e.Message();
    return code;
  }
}

void TmySQLEngine::Record(TNativeConnect* connection) {
  currentConnection_ = connection;
  if (connection == nullptr) throw EmySQLException(kEngineInvalidHandle);
}

std::uint16_t TmySQLEngine::OpenConnection(TConnectOptions options, const TStringList& params,
                                           TNativeConnect*& connection) {
  return Protect([&] {
    auto created = std::make_unique<TNativeConnect>(options);
    created->SetThreadSafe(multiThreaded_);
    created->LoadParams(params);
    created->Connect();
    connection = created.release();
    currentConnection_ = connection;
  });
}

std::uint16_t TmySQLEngine::CloseConnection(TNativeConnect*& connection) {
  return Protect([&] {
    Record(connection);
    delete connection;
    connection = nullptr;
    currentConnection_ = nullptr;
  });
}

std::uint16_t TmySQLEngine::BeginTransaction(TNativeConnect* connection, int isolation,
                                             TNativeConnect*& transaction) {
  return Protect([&] {
    Record(connection);
    connection->BeginTransaction(isolation, transaction);
  });
}

std::uint16_t TmySQLEngine::EndTransaction(TNativeConnect* connection, TNativeConnect*, int kind) {
  return Protect([&] {
    Record(connection);
    connection->EndTransaction(kind);
  });
}

std::uint16_t TmySQLEngine::GetTransactionInfo(TNativeConnect* connection, TNativeConnect*, std::uint8_t info[10]) {
  return Protect([&] {
    Record(connection);
    connection->GetTransactionInfo(info);
  });
}

std::uint16_t TmySQLEngine::ExecuteDirect(TNativeConnect* connection, int, const std::string& sql,
                                          std::int32_t& rows) {
  return Protect([&] {
    Record(connection);
    rows = connection->ExecuteDirect(sql);
  });
}

std::uint16_t TmySQLEngine::GetServerCharset(TNativeConnect* connection, std::uint8_t& charset) {
  return Protect([&] {
    Record(connection);
    charset = connection->GetServerCharset();
  });
}

void TmySQLEngine::TranslateToWorkstation(const char* source, char* dest, std::size_t count) {
  if (count < 1) return;
  std::lock_guard<std::mutex> guard(toWorkstationLock);
  TranslateCharset(source, dest, count, CharsetFromAnsiCodePage(), ServerCharset());
}

void TmySQLEngine::TranslateToServer(const char* source, char* dest, std::size_t count) {
  if (count < 1) return;
  std::lock_guard<std::mutex> guard(toServerLock);
  TranslateCharset(source, dest, count, ServerCharset(), CharsetFromAnsiCodePage());
}

std::string TmySQLEngine::TranslateToWorkstation(const std::string& source) {
  std::string dest(source.c_str());
  TranslateToWorkstation(source.c_str(), dest.data(), dest.size());
  return dest;
}

std::string EngineErrorMessage(const TmySQLEngine& engine, std::uint16_t code) {
  if (!engine.NativeErrorMessage().empty() && engine.NativeErrorNumber() > 0)
    return engine.NativeErrorMessage() + "\r\n" + Format("mySQL Error Code: (%d)", {engine.NativeErrorNumber()});
  return Format("DBI Error Code: (%d)\r\n%s \r\n%s",
                {static_cast<int>(code), engine.NativeErrorMessage(), EngineCodeText(code)});
}

}  // namespace corvanta
