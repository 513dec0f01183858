/*
 * Builds the native layer's exception in three ways: from an engine code alone, the only form that
 * sets the engine-code flag; from a connection's last error number, cut to 16 bits, and message;
 * or from a connection plus a text, with code 1001.
 */
#include "access/native_exception.h"

#include "access/native_connect.h"

namespace corvanta {

EmySQLException::EmySQLException(std::uint16_t engineCode)
    : EAbort(std::string()), engineCode_(engineCode), hasEngineCode_(true) {}

EmySQLException::EmySQLException(TNativeConnect* connection)
    : EAbort(connection->ErrorMessage()),
      connection_(connection),
      nativeErrorNumber_(static_cast<std::uint16_t>(connection->ErrorNumber())) {}

EmySQLException::EmySQLException(TNativeConnect* connection, const std::string& text)
    : EAbort(text),
      connection_(connection),
      nativeErrorNumber_(static_cast<std::uint16_t>(connection->ErrorNumber())),
      engineCode_(1001) {}

}  // namespace corvanta
