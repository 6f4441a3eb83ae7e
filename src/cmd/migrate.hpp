#pragma once

#include <string>

#include "client/management_api.hpp"
#include "cmd/common.hpp"

namespace ew::cmd {

struct MigrateOptions {
    std::string slug{};
    bool all = false;
    std::string sourceRef{};
    std::string sourceToken{};
    std::string targetKey{};
    std::string targetUrl{};
    std::string name{};
    // Where the hosted cloud's management API answers; no flag sets it, tests give a local
    // server.
    std::string managementApiBase = std::string(client::kManagementApiBase);
};

int runMigrate(const MigrateOptions& opt, const GlobalOptions& global, Io& io);

void addMigrateCommand(cli::Command& parent, const GlobalOptions& global, Io& io,
                       RunFn<MigrateOptions> run = runMigrate);

}  // namespace ew::cmd
