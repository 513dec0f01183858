/*
 * Runs a shell command through popen, appends everything it prints on standard output to the
 * result, and reports success only when the shell exited normally with status 0.
 */
#include "tests/support/command.h"

#include <sys/wait.h>

#include <cstdio>

namespace corvanta::test {

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[256];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

}  // namespace corvanta::test
