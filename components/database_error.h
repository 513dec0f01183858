// EmySQLDatabaseError: the components' exception for a non-zero engine
// result code, and Check, which raises it.
#pragma once

#include <cstdint>

#include "access/engine.h"
#include "framework/exceptions.h"

namespace corvanta {

class EmySQLDatabaseError : public EDatabaseError {
 public:
  // The message is built from the code and the engine's last native failure.
  EmySQLDatabaseError(const TmySQLEngine& engine, std::uint16_t code)
      : EDatabaseError(EngineErrorMessage(engine, code)), errorCode_(code) {}
  std::uint16_t ErrorCode() const { return errorCode_; }

 private:
  std::uint16_t errorCode_;
};

// Raises EmySQLDatabaseError for a non-zero code.
inline void Check(const TmySQLEngine& engine, std::uint16_t code) {
  if (code != kEngineSuccess) throw EmySQLDatabaseError(engine, code);
}

}  // namespace corvanta
