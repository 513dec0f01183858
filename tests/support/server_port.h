// The port of the private MariaDB the server tests talk to.
#pragma once

namespace corvanta::test {

// CORVANTA_TEST_PORT from the environment, else 28647
// (scripts/local-server.sh).
int ServerPort();

}  // namespace corvanta::test
