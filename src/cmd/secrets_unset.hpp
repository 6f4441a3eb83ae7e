#pragma once

#include <string>
#include <vector>

#include "cmd/common.hpp"

namespace ew::cmd {

struct SecretsUnsetOptions {
    std::vector<std::string> names;  // the positional arguments
};

int runSecretsUnset(const SecretsUnsetOptions& opt, const GlobalOptions& global, Io& io);

void addSecretsUnsetCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                            RunFn<SecretsUnsetOptions> run = runSecretsUnset);

}  // namespace ew::cmd
