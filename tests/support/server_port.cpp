/*
 * Reads the test server port, with a fixed fallback when unset or empty.
 */
#include "tests/support/server_port.h"

#include <cstdlib>

namespace corvanta::test {

int ServerPort() {
  const char* port = std::getenv("CORVANTA_TEST_PORT");
  return port != nullptr && *port != '\0' ? std::atoi(port) : 28647;
}

}  // namespace corvanta::test
