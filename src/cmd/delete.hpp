#pragma once

#include <string>

#include "cmd/common.hpp"

namespace ew::cmd {

struct DeleteOptions {
    std::string slug;
};

int runDelete(const DeleteOptions& opt, const GlobalOptions& global, Io& io);

void addDeleteCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                      RunFn<DeleteOptions> run = runDelete);

}  // namespace ew::cmd
