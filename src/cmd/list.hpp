/*
 * Declares the list command's empty option set, its run function and its registration.
 */
#pragma once

#include "cmd/common.hpp"

namespace ew::cmd {

struct ListOptions {};

int runList(const ListOptions& opt, const GlobalOptions& global, Io& io);

void addListCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                    RunFn<ListOptions> run = runList);

}  // namespace ew::cmd
