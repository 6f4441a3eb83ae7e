#pragma once

#include "cmd/common.hpp"

namespace ew::cmd {

struct VersionOptions {};

int runVersion(const VersionOptions& opt, const GlobalOptions& global, Io& io);

void addVersionCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                       RunFn<VersionOptions> run = runVersion);

}  // namespace ew::cmd
