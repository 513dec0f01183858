// Runs a shell command for a test and collects what it prints.
#pragma once

#include <string>

namespace corvanta::test {

struct CommandResult {
  bool succeeded = false;  // exited with status 0
  std::string output;      // standard output
};

CommandResult RunCommand(const std::string& command);

}  // namespace corvanta::test
