/*
 * Runs the current executable again as a named probe, under env with a controlled environment. In
 * the child, ProbeMain runs the probe and exits before any test. The shell command is built as one
 * string with every argument quoted, then passed to RunCommand.
 */
#include "tests/support/probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace corvanta::test {

namespace {

// The text in single quotes for the shell.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // Each single quote becomes '\'' (close, escaped quote, reopen), e.g. it's gives 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

bool ProbeMain(const char* name, const std::function<void()>& probe) {
  const char* wanted = std::getenv("CORVANTA_PROBE");
  if (wanted == nullptr || std::strcmp(wanted, name) != 0) return false;
  probe();
  std::fflush(stdout);
  // _Exit skips static destructors and atexit handlers, so stdout must be flushed first or the
  // probe's output could be lost.
  std::_Exit(0);
}

CommandResult RunProbe(const std::string& name, const std::vector<std::string>& environment) {
  std::string command = "env";
  // env -u drops each locale variable from the inherited environment.
  for (const char* variable : {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE"})
    command += std::string(" -u ") + variable;
  for (const std::string& item : environment) command += " " + Quoted(item);
  command += " " + Quoted("CORVANTA_PROBE=" + name) + " " +
             Quoted(std::filesystem::read_symlink("/proc/self/exe").string());
  return RunCommand(command);
}

std::string CompileLocale(const std::string& source, const std::string& charmap, const std::string& directory) {
  const std::string name = source + "." + charmap;
  const std::string command = "localedef -c -i " + Quoted(source) + " -f " + Quoted(charmap) + " " +
                              Quoted(directory + "/" + name) + " >/dev/null 2>&1";
  // localedef -c writes the locale even when it warns; any failure answers "".
  return RunCommand(command).succeeded ? name : std::string();
}

}  // namespace corvanta::test
