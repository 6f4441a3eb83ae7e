#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "cli/command_tree.hpp"

namespace ew::cli {

enum class Shell { Bash, Zsh, Fish, PowerShell };

// Adds `completion` with one subcommand per shell, each printing its script.
void addCompletionCommand(Command& root);

// A completion script for the program `program`. The scripts call back into the program
// as `program __complete <words...> <current word>` and read its answer:
//   one line per candidate, "value" or "value<TAB>description", then a last line that is
//   ":files" when the shell may offer file names instead, or ":nofiles".
std::string completionScript(Shell shell, std::string_view program, bool descriptions);

// Answers one completion request; `words` are the words after the program name, the last
// one being the word under completion (empty when a new word is started).
void writeCompletions(Command& root, std::span<const std::string> words, std::ostream& out);

}  // namespace ew::cli
