// TmySQLEngine: the gateway between the components and the native layer.
//
// Every operation takes handles (the native objects themselves) and plain
// arguments and answers a 16-bit result code: 0 for success, otherwise one
// of the codes below. EmySQLException raised below is caught here and turned
// into its code (1001 for a native failure, whose number and text the engine
// remembers for the error message); exceptions of any other class pass
// through unchanged. EngineErrorMessage builds the components' message from
// a code and the remembered failure.
//
// One engine per database component, used by one thread at a time. The two
// text translations are serialised process-wide, one lock per direction.
#pragma once

#include <cstdint>
#include <string>

#include "access/native_connect.h"
#include "types/base_object.h"
#include "types/connect_options.h"

namespace corvanta {

// Result codes.
inline constexpr std::uint16_t kEngineSuccess = 0;
inline constexpr std::uint16_t kEngineNativeError = 1001;
inline constexpr std::uint16_t kEngineInvalidHandle = 9990;

// The text of a result code; "Unknown error" for 1001 and unknown codes.
const char* EngineCodeText(std::uint16_t code);

class TmySQLEngine : public TBaseObject {
 public:
  explicit TmySQLEngine(bool multiThreaded, TContainer* owner = nullptr);

  std::uint16_t OpenConnection(TConnectOptions options, const TStringList& params, TNativeConnect*& connection);
  std::uint16_t CloseConnection(TNativeConnect*& connection);
  std::uint16_t BeginTransaction(TNativeConnect* connection, int isolation, TNativeConnect*& transaction);
  std::uint16_t EndTransaction(TNativeConnect* connection, TNativeConnect* transaction, int kind);
  std::uint16_t GetTransactionInfo(TNativeConnect* connection, TNativeConnect* transaction, std::uint8_t info[10]);
  std::uint16_t ExecuteDirect(TNativeConnect* connection, int language, const std::string& sql, std::int32_t& rows);
  std::uint16_t GetServerCharset(TNativeConnect* connection, std::uint8_t& charset);

  // Server text to workstation text, and back, in place on dest (count bytes
  // copied from source first); nothing when count < 1.
  static void TranslateToWorkstation(const char* source, char* dest, std::size_t count);
  static void TranslateToServer(const char* source, char* dest, std::size_t count);
  static std::string TranslateToWorkstation(const std::string& source);

  std::int32_t NativeErrorNumber() const { return nativeErrorNumber_; }
  const std::string& NativeErrorMessage() const { return nativeErrorMessage_; }
  bool MultiThreaded() const { return multiThreaded_; }
  TObject* CurrentConnection() const { return currentConnection_; }

 private:
  // Runs an operation, translating EmySQLException into its result code.
  template <typename Operation>
  std::uint16_t Protect(Operation operation);
  void Record(TNativeConnect* connection);

  TObject* currentConnection_;
  std::int32_t nativeErrorNumber_ = 0;
  std::string nativeErrorMessage_;
  bool multiThreaded_;
};

// The message of the components' error for a code: the server's text, CR LF
// and "mySQL Error Code: (<n>)" when the engine remembers a native failure
// with a number; otherwise "DBI Error Code: (<code>)\r\n<native text> \r\n<code text>".
std::string EngineErrorMessage(const TmySQLEngine& engine, std::uint16_t code);

}  // namespace corvanta
