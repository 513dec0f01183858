// Process-wide facts about the server of the most recent connect, read by
// the data sets for text translation and identifier quoting. Written on the
// main thread at every connect; any thread may read them.
#pragma once

#include <cstdint>

// ServerVersionNumber() and SetServerVersionNumber() live with the SQL text
// utilities that quote identifiers by it.
#include "types/server_version.h"

namespace corvanta {

// The character-set number of the last connected server; 0 when unknown.
std::uint8_t ServerCharset();
void SetServerCharset(std::uint8_t value);

}  // namespace corvanta
