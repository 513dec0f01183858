// EmySQLException: the native layer's exception. It never leaves the engine,
// which turns it into a result code. It derives from the silent abort, so
// one that escaped anyway would show nothing.
#pragma once

#include <cstdint>
#include <string>

#include "framework/exceptions.h"

namespace corvanta {

class TNativeConnect;

class EmySQLException : public EAbort {
 public:
  // With an engine code only: no native number, empty message.
  explicit EmySQLException(std::uint16_t engineCode);
  // From a connection: its last error number and message.
  explicit EmySQLException(TNativeConnect* connection);
  // From a connection and a text: its last error number, the text, code 1001.
  EmySQLException(TNativeConnect* connection, const std::string& text);

  TNativeConnect* Connection() const { return connection_; }
  std::uint16_t NativeErrorNumber() const { return nativeErrorNumber_; }
  std::uint16_t EngineCode() const { return engineCode_; }
  bool HasEngineCode() const { return hasEngineCode_; }

 private:
  TNativeConnect* connection_ = nullptr;
  std::uint16_t nativeErrorNumber_ = 0;
  std::uint16_t engineCode_ = 0;
  bool hasEngineCode_ = false;
};

}  // namespace corvanta
