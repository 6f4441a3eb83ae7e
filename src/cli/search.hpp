#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/command_tree.hpp"

namespace ew::cli {

// Where the command search over a command line ended.
struct Found {
    Command* command;
    std::vector<std::string> rest;     // the arguments minus the command names walked through
    std::optional<std::string> error;  // a top-level word that names no command
};

// Walks from the root down through the words that name subcommands. A flag written as
// "--name" or "-x" without "=" that is not a switch of the command reached so far takes the
// next word as its value; the help switch does not count as a switch here. "--" ends the
// search.
Found findCommand(Command& root, std::span<const std::string> args);

// The available subcommands (the help command excepted) whose name is within an edit
// distance of 2 of the word, ignoring case, or begins with it; in the order they were added.
std::vector<std::string> suggestionsFor(const Command& c, std::string_view word);

}  // namespace ew::cli
