// Tests of what a process fixes when it starts, such as the workstation
// locale, which is read from the environment once: the test program runs
// itself again as a probe with the environment the case needs, and the probe
// prints what it found on standard output.
//
// A test file declares its probes at namespace scope:
//
//   const bool kProbe = test::ProbeMain("name", [] { std::printf(...); });
//
// In a probe run (CORVANTA_PROBE=name in the environment) the function runs
// during static initialisation, before any test, and the program then ends
// with status 0; in a normal run ProbeMain does nothing. RunProbe starts such
// a run of the current program.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/command.h"

namespace corvanta::test {

bool ProbeMain(const char* name, const std::function<void()>& probe);

// Runs this program as probe `name` with `environment` ("NAME=value" items)
// added to this environment less LANG, LANGUAGE, LC_ALL and LC_CTYPE (so that
// without LC_ALL in `environment` the probe runs in the "C" locale).
CommandResult RunProbe(const std::string& name, const std::vector<std::string>& environment);

// Compiles the locale `source`.`charmap` (e.g. "en_US" + "CP1252") with
// localedef into `directory`, for a probe run with LOCPATH=directory and
// LC_ALL=<the answer>. Answers the locale's name, or "" when localedef is
// missing or fails.
std::string CompileLocale(const std::string& source, const std::string& charmap, const std::string& directory);

}  // namespace corvanta::test
