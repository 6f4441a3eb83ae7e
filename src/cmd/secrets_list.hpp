#pragma once

#include "cmd/common.hpp"

namespace ew::cmd {

struct SecretsListOptions {};

int runSecretsList(const SecretsListOptions& opt, const GlobalOptions& global, Io& io);

void addSecretsListCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                           RunFn<SecretsListOptions> run = runSecretsList);

}  // namespace ew::cmd
