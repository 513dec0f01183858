// Process-wide facts about the server of the most recent connect, read by
// the data sets for text translation and identifier quoting. Written on the
// main thread at every connect; any thread may read them.
#pragma once

#include <cstdint>

namespace corvanta {

// The version text of the last connected server as a number
// (TMysqlClient::ServerVersionNumber); identifiers are quoted from 32307 on.
std::uint64_t ServerVersionNumber();
void SetServerVersionNumber(std::uint64_t value);

// The character-set number of the last connected server; 0 when unknown.
std::uint8_t ServerCharset();
void SetServerCharset(std::uint8_t value);

}  // namespace corvanta
