#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/io.hpp"
#include "cmd/common.hpp"

namespace ew::cmd {

// Runs the whole command line (program name left out) and returns the exit status.
int execute(std::span<const std::string> args, Io& io);

// Runs in place of every command's run function, so a test of the whole command tree sees
// what the parser lets through without anything running.
using RunStub = std::function<int(Io& io)>;

int execute(std::span<const std::string> args, Io& io, const RunStub& stub);

// The root of the command tree, with the persistent flags bound to `global`; the commands are
// added below it.
std::unique_ptr<cli::Command> rootCommand(GlobalOptions& global);

// The whole tree of the program: the root and every command, bound to `global` and `io`, with
// `stub` (when given) in place of every run function.
std::unique_ptr<cli::Command> commandTree(GlobalOptions& global, Io& io, const RunStub& stub = {});

// Runs a command line against a tree the way execute does: a parser error, which the parser
// has reported with the usage, is repeated once more on standard error.
int runCommandLine(cli::Command& root, std::span<const std::string> args, Io& io);

}  // namespace ew::cmd
