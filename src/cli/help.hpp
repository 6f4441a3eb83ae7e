#pragma once

#include <span>
#include <string>

#include "cli/command_tree.hpp"

namespace ew::cli {

// The long help (or the short one), an empty line, then the usage text when the command does
// something or has subcommands.
std::string helpText(const Command& c);

// "Usage:" with the use lines, examples, the command list, the flag sections and the hint
// on getting help for subcommands; ends with a line break.
std::string usageText(const Command& c);

// What follows a flag's usage text when its default is worth telling: " (default ...)", or
// nothing.
std::string defaultNote(const Flag& f);

// One line per flag, sorted by long name, usage texts aligned in one column three blanks past
// the longest name part.
std::string flagUsages(std::span<Flag* const> flags);

}  // namespace ew::cli
