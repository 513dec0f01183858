// The version of the server of the most recent connect, one value for the
// whole process. The native connection writes it (main thread) after every
// connect; the SQL text utilities read it to decide whether identifiers are
// quoted. Any thread may read it.
#pragma once

#include <cstdint>

namespace corvanta {

// The version text of the last connected server as a number
// (TMysqlClient::ServerVersionNumber); 0 before the first connect.
std::uint64_t ServerVersionNumber();
void SetServerVersionNumber(std::uint64_t value);

// Identifiers are wrapped in backquotes for servers from this version on.
inline constexpr std::uint64_t kFirstQuotingServerVersion = 32307;

}  // namespace corvanta
