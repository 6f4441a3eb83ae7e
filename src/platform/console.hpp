#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ew::platform {

// Puts the standard streams into the state the program's byte-exact output needs (UTF-8, no
// newline translation on Windows).
void prepareConsole();

// Whether the process's standard error, or its standard output, is a terminal (on Windows, a
// console).
bool stderrIsTerminal();
bool stdoutIsTerminal();
// The width in columns of the terminal standard error is on, as it is now; 0 when unknown.
std::size_t stderrColumns();

// The process arguments as UTF-8, program name left out.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace ew::platform
