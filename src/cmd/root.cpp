/*
 * Builds the program's command tree and runs a command line against it. rootCommand makes the root
 * with the persistent --key and --url flags bound to a GlobalOptions, and commandTree adds every
 * command below it, the three secrets commands under the secrets group. execute makes a fresh tree
 * for each run and hands it to runCommandLine. A RunStub, when given, replaces every run function
 * so the parser can be tested without anything running.
 */
#include "cmd/root.hpp"

#include "cli/command_tree.hpp"
#include "cmd/delete.hpp"
#include "cmd/deploy.hpp"
#include "cmd/download.hpp"
#include "cmd/list.hpp"
#include "cmd/migrate.hpp"
#include "cmd/secrets.hpp"
#include "cmd/secrets_list.hpp"
#include "cmd/secrets_set.hpp"
#include "cmd/secrets_unset.hpp"
#include "cmd/sync.hpp"
#include "cmd/version.hpp"
#include "platform/desktop.hpp"

namespace ew::cmd {
namespace {

// fixed text: the help texts here and in rootCommand
constexpr std::string_view kLong =
    "A command-line tool for managing Vantorel Edge Functions.\n\n"
    "Supports deploying and deleting Edge Functions with flexible configuration options.";

// An empty stub leaves `run` as it is; otherwise the returned function ignores the options and
// only calls the stub with `io`.
template <class Options>
RunFn<Options> orStub(RunFn<Options> run, const RunStub& stub) {
    if (!stub) return run;
    return [stub](const Options&, const GlobalOptions&, Io& io) { return stub(io); };
}

}  // namespace

std::unique_ptr<cli::Command> rootCommand(GlobalOptions& global) {
    auto root = std::make_unique<cli::Command>(cli::CommandInfo{
        .use = "edgewarden",
        .shortHelp = "Vantorel Edge Functions deployment tool",
        .longHelp = std::string(kLong),
    });
    // Persistent flags apply to every command below the root and write into `global`, so `global`
    // must outlive the tree.
    root->persistentTextFlag("key", 'k', &global.key, "Vantorel API Key");
    root->persistentTextFlag("url", 'u', &global.url, "Vantorel API URL");
    return root;
}

int runCommandLine(cli::Command& root, std::span<const std::string> args, Io& io) {
    cli::Outcome outcome = cli::execute(root, args, io.out, io.err);
    if (outcome.error) {
        // A parser error always exits with 1; otherwise the command's own status is returned.
        io.err << *outcome.error << '\n';  // fixed text
        return 1;
    }
    return outcome.status;
}

std::unique_ptr<cli::Command> commandTree(GlobalOptions& global, Io& io, const RunStub& stub) {
    auto root = rootCommand(global);
    addDeleteCommand(*root, global, io, orStub<DeleteOptions>(runDelete, stub));
    addDeployCommand(*root, global, io, orStub<DeployOptions>(runDeploy, stub));
    addDownloadCommand(*root, global, io, orStub<DownloadOptions>(runDownload, stub));
    addListCommand(*root, global, io, orStub<ListOptions>(runList, stub));
    addMigrateCommand(*root, global, io, orStub<MigrateOptions>(runMigrate, stub));
    cli::Command& secrets = addSecretsCommand(*root);
    addSecretsListCommand(secrets, global, io, orStub<SecretsListOptions>(runSecretsList, stub));
    addSecretsSetCommand(secrets, global, io, orStub<SecretsSetOptions>(runSecretsSet, stub));
    addSecretsUnsetCommand(secrets, global, io, orStub<SecretsUnsetOptions>(runSecretsUnset, stub));
    addSyncCommand(*root, global, io, orStub<SyncOptions>(runSync, stub));
    addVersionCommand(*root, global, io, orStub<VersionOptions>(runVersion, stub));
    return root;
}

int execute(std::span<const std::string> args, Io& io, const RunStub& stub) {
    // desktopGuard is given the parent process name; when it returns true the run stops with
    // status 1 before any tree is built.
    if (platform::desktopGuard(platform::parentProcessName(), io.err)) return 1;

    // The tree, and with it every command's options, is made for this one command line.
    GlobalOptions global;
    // `global` is local and bound into the tree, which is destroyed when this call returns.
    auto root = commandTree(global, io, stub);
    return runCommandLine(*root, args, io);
}

int execute(std::span<const std::string> args, Io& io) {
    // Without a stub, the real run functions are used.
    return execute(args, io, {});
}

}  // namespace ew::cmd
