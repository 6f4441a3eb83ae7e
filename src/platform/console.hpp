#pragma once

#include <string>
#include <vector>

namespace ew::platform {

// Puts the standard streams into the state the program's byte-exact output needs (UTF-8, no
// newline translation on Windows).
void prepareConsole();

// Whether the process's standard error is a terminal (on Windows, a console).
bool stderrIsTerminal();

// The process arguments as UTF-8, program name left out.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace ew::platform
