#pragma once

#include <functional>
#include <span>
#include <string>

#include "base/io.hpp"
#include "cmd/commands.hpp"

namespace ew::cmd {

// The handlers the command tree calls; tests replace them to see what the parser passed on.
struct Handlers {
    std::function<int(const ListOptions&, Io&)> list = runList;
    std::function<int(const DeleteOptions&, Io&)> del = runDelete;
    std::function<int(const DeployOptions&, Io&)> deploy = runDeploy;
    std::function<int(const DownloadOptions&, Io&)> download = runDownload;
    std::function<int(const SecretsListOptions&, Io&)> secretsList = runSecretsList;
    std::function<int(const SecretsSetOptions&, Io&)> secretsSet = runSecretsSet;
    std::function<int(const SecretsUnsetOptions&, Io&)> secretsUnset = runSecretsUnset;
    std::function<int(const MigrateOptions&, Io&)> migrate = [](const MigrateOptions& o, Io& io) {
        return runMigrate(o, io);
    };
    std::function<int(const SyncOptions&, Io&)> sync = runSync;
    std::function<int(Io&)> version = runVersion;
};

// execute with the given handlers in place of the real ones.
int execute(std::span<const std::string> args, Io& io, const Handlers& handlers);

}  // namespace ew::cmd
