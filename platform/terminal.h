// Questions asked on the terminal of a process without windows.
#pragma once

#include <string>

namespace corvanta::platform {

// True when standard input (standard error) is a terminal.
bool StandardInputIsTerminal();
bool StandardErrorIsTerminal();

// Writes prompt to standard output (flushed) and reads one line from standard
// input into line, without its line break (a trailing CR is dropped too).
// With hideInput the terminal does not echo while the line is typed, and a
// line break is written afterwards in place of the one the user could not
// see. Bytes are read one at a time, so nothing after the line is consumed.
// False, with line untouched, when input ends before anything was read or
// reading fails; text ended by end of input without a line break counts as a
// line. Call from one thread at a time.
bool PromptLine(const std::string& prompt, bool hideInput, std::string& line);

}  // namespace corvanta::platform
