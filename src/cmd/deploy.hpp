#pragma once

#include <string>

#include "cmd/common.hpp"

namespace ew::cmd {

struct DeployOptions {
    std::string functionName;  // the positional argument: the slug
    std::string dir;
    std::string name;
};

int runDeploy(const DeployOptions& opt, const GlobalOptions& global, Io& io);

void addDeployCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                      RunFn<DeployOptions> run = runDeploy);

}  // namespace ew::cmd
