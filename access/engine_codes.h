// The engine's result codes: 0 for success, 1001 for a native failure that
// carries a server or client error, and the fixed conditions below (their
// texts are EngineCodeText's, access/engine.h). The native layer raises them
// in EmySQLException; the engine returns them.
#pragma once

#include <cstdint>

namespace corvanta {

inline constexpr std::uint16_t kEngineSuccess = 0;
inline constexpr std::uint16_t kEngineNativeError = 1001;
inline constexpr std::uint16_t kEngineBof = 8705;              // At beginning of table.
inline constexpr std::uint16_t kEngineEof = 8706;              // At end of table.
inline constexpr std::uint16_t kEngineNoCurrentRecord = 8709;  // No current record.
inline constexpr std::uint16_t kEngineRecordNotFound = 8710;   // Could not find record.
inline constexpr std::uint16_t kEngineEndOfBlob = 8711;        // End of BLOB.
inline constexpr std::uint16_t kEngineInvalidParameter = 9986;
inline constexpr std::uint16_t kEngineInvalidHandle = 9990;
inline constexpr std::uint16_t kEngineIndexMissing = 9997;     // Index does not exist.
inline constexpr std::uint16_t kEngineInvalidBlobOffset = 9998;
inline constexpr std::uint16_t kEngineInvalidFilter = 10050;
inline constexpr std::uint16_t kEngineNotBlob = 10753;
inline constexpr std::uint16_t kEngineReadOnly = 10763;
inline constexpr std::uint16_t kEngineNoIndex = 10764;         // No associated index.
inline constexpr std::uint16_t kEngineEmptyQuery = 11886;
inline constexpr std::uint16_t kEngineNotSupported = 12289;
inline constexpr std::uint16_t kEngineUpdateAborted = 13062;

}  // namespace corvanta
