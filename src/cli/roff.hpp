#pragma once
// Manual pages in the man macros of roff, made from a command tree: the same names, help
// texts, flags and examples the help shows, so the two cannot drift apart.

#include <string>
#include <vector>

#include "cli/command_tree.hpp"

namespace ew::cli {

// A term and what it means: an environment variable, a file, an exit status.
struct ManualEntry {
    std::string term;
    std::string text;
};

// What the pages tell beyond the tree; every page carries all of it.
struct ManualInfo {
    std::string source;  // the footer's program and version: "app 1.2.3"
    std::string date;    // the footer's date: "2025-01-31"
    std::vector<ManualEntry> environment{};
    std::vector<ManualEntry> files{};
    std::vector<ManualEntry> exitStatus{};
};

struct ManualPage {
    std::string fileName;  // "app-sub-command.1"
    std::string text;
};

// One page in section 1 for the root and for every available command below it, in the order
// of the tree (the help command has none: `man` is its page). The tree must be complete, as
// addDefaultCommands leaves it.
std::vector<ManualPage> manualPages(const Command& root, const ManualInfo& info);

// Text made safe for roff: backslashes, minus signs, quotes and characters outside ASCII
// escaped, and a line that would start with a control character guarded.
std::string roffText(std::string_view text);

}  // namespace ew::cli
