#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.hpp"
#include "client/management_api.hpp"
#include "cmd/command.hpp"

namespace ew::cmd {

struct ListOptions {
    GlobalOptions global;
};

struct DeleteOptions {
    GlobalOptions global;
    std::string slug;
};

struct DeployOptions {
    GlobalOptions global;
    std::string functionName;  // the positional argument: the slug
    std::string dir;
    std::string name;
};

struct DownloadOptions {
    GlobalOptions global;
    std::string slug;
    std::string output = ".";
};

struct SecretsListOptions {
    GlobalOptions global;
};

struct SecretsSetOptions {
    GlobalOptions global;
    std::vector<std::string> args;  // NAME=VALUE pairs
    std::string envFile;
};

struct SecretsUnsetOptions {
    GlobalOptions global;
    std::vector<std::string> names;
};

struct MigrateOptions {
    std::string slug{};
    bool all = false;
    std::string sourceRef{};
    std::string sourceToken{};
    std::string targetKey{};
    std::string targetUrl{};
    std::string name{};
};

struct SyncOptions {
    std::string slug{};
    bool all = false;
    std::string sourceKey{};
    std::string sourceUrl{};
    std::string targetKey{};
    std::string targetUrl{};
    std::string name{};
};

// Each handler prints its own lines and returns the process exit status.
int runList(const ListOptions& opt, Io& io);
int runDelete(const DeleteOptions& opt, Io& io);
int runDeploy(const DeployOptions& opt, Io& io);
int runDownload(const DownloadOptions& opt, Io& io);
int runSecretsList(const SecretsListOptions& opt, Io& io);
int runSecretsSet(const SecretsSetOptions& opt, Io& io);
int runSecretsUnset(const SecretsUnsetOptions& opt, Io& io);
int runMigrate(const MigrateOptions& opt, Io& io,
               std::string_view managementApiBase = client::kManagementApiBase);
int runSync(const SyncOptions& opt, Io& io);
int runVersion(Io& io);

// Runs the whole command line (program name left out) and returns the exit status.
int execute(std::span<const std::string> args, Io& io);

}  // namespace ew::cmd
