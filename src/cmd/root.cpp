#include "cmd/root.hpp"

#include <chrono>

#include "cli/command.hpp"
#include "platform/desktop.hpp"

namespace ew::cmd {
namespace {

// Every flag's value lives here for the one command line being run; two commands with a flag
// of the same name each have their own field.
struct Storage {
    GlobalOptions global;
    ListOptions list;
    DeleteOptions del;
    DeployOptions deploy;
    DownloadOptions download;
    SecretsListOptions secretsList;
    SecretsSetOptions secretsSet;
    SecretsUnsetOptions secretsUnset;
    MigrateOptions migrate;
    SyncOptions sync;
};

constexpr std::string_view kRootLong =
    "A command-line tool for managing Vantorel Edge Functions.\n\n"
    "Supports deploying and deleting Edge Functions with flexible configuration options.";

constexpr std::string_view kDeleteLong =
    "Delete a deployed Edge Function from Vantorel.\n\n"
    "Only requires specifying the function's slug identifier.";
constexpr std::string_view kDeleteExample =
    "  # Delete a function\n"
    "  edgewarden delete -s my-function\n\n"
    "  # Delete with full configuration\n"
    "  edgewarden delete -s my-function -k YOUR_KEY -u YOUR_URL";

constexpr std::string_view kDeployLong =
    "Deploy an Edge Function to Vantorel.\n\n"
    "By default, looks for functions in vantorel/functions/<function-name> directory.\n"
    "You can override the directory using the -d flag.";
constexpr std::string_view kDeployExample =
    "  # Deploy a function from vantorel/functions/hello-world\n"
    "  edgewarden deploy hello-world\n\n"
    "  # Deploy with a custom name\n"
    "  edgewarden deploy hello-world -n \"My Hello Function\"\n\n"
    "  # Deploy from a custom directory\n"
    "  edgewarden deploy my-function -d ./custom/path\n\n"
    "  # Specify full configuration\n"
    "  edgewarden deploy my-function -k YOUR_KEY -u YOUR_URL";

constexpr std::string_view kDownloadLong =
    "Download the source code files of a deployed Edge Function from Vantorel.\n\n"
    "Downloaded files will be automatically decompressed (brotli) and parsed from eszip "
    "format,\n"
    "then saved to the specified directory.\n\n"
    "Note: This feature requires Deno runtime to be installed.";
constexpr std::string_view kDownloadExample =
    "  # Download function to current directory\n"
    "  edgewarden download -s my-function\n\n"
    "  # Download function to specified directory\n"
    "  edgewarden download -s my-function -o ./downloaded-functions\n\n"
    "  # Download with full configuration\n"
    "  edgewarden download -s my-function -o ./output -k YOUR_KEY -u YOUR_URL";

constexpr std::string_view kListLong =
    "Retrieve the list of all deployed Edge Functions from Vantorel.\n\n"
    "Displays detailed information for each function, including ID, slug, name, status, etc.";
constexpr std::string_view kListExample =
    "  # List all functions\n"
    "  edgewarden list\n\n"
    "  # List with full configuration\n"
    "  edgewarden list -k YOUR_KEY -u YOUR_URL";

constexpr std::string_view kMigrateLong =
    "Download Edge Functions from Vantorel official cloud service,\n"
    "then deploy to self-hosted Vantorel instance.\n\n"
    "This command will:\n"
    "1. Use Management API to list and download functions (requires Personal Access Token)\n"
    "2. Automatically detect index.ts as entrypoint\n"
    "3. Deploy to target self-hosted instance\n\n"
    "Supports migrating a single function or all functions.\n\n"
    "Prerequisites:\n"
    "- Source project's Project Ref + Personal Access Token\n"
    "- Target instance's service_role API key\n"
    "- Deno installed locally (for parsing ESZIP format)";
constexpr std::string_view kMigrateExample =
    "  # Migrate all functions\n"
    "  edgewarden migrate --all \\\n"
    "    --source-ref abcdefghijklmnop \\\n"
    "    --source-token YOUR_PERSONAL_ACCESS_TOKEN \\\n"
    "    --target-key TARGET_KEY --target-url https://functions.example.com\n\n"
    "  # Migrate single function\n"
    "  edgewarden migrate -s my-function \\\n"
    "    --source-ref abcdefghijklmnop \\\n"
    "    --source-token YOUR_PERSONAL_ACCESS_TOKEN \\\n"
    "    --target-key TARGET_KEY --target-url https://functions.example.com";

constexpr std::string_view kSecretsLong =
    "Manage secrets for your Vantorel Edge Functions.\n\t\n"
    "Secrets are encrypted environment variables that are available to your functions at "
    "runtime.";

constexpr std::string_view kSecretsListLong =
    "List all secrets for your Edge Functions.\n\n"
    "Note: Secret values are displayed as SHA256 hashes for security purposes.";
constexpr std::string_view kSecretsListExample =
    "  # List all secrets\n"
    "  edgewarden secrets list";

constexpr std::string_view kSecretsSetLong =
    "Set one or more secrets for your Edge Functions.\n\n"
    "You can specify secrets directly as NAME=VALUE pairs or load them from a file using "
    "--env-file.";
constexpr std::string_view kSecretsSetExample =
    "  # Set a single secret\n"
    "  edgewarden secrets set DATABASE_URL=postgresql://user:pass@localhost:5432/mydb\n\n"
    "  # Set multiple secrets\n"
    "  edgewarden secrets set API_KEY=abc123 API_SECRET=xyz789\n\n"
    "  # Load secrets from a file\n"
    "  edgewarden secrets set --env-file .env.production\n\n"
    "  # Combine both methods\n"
    "  edgewarden secrets set API_KEY=abc123 --env-file .env.production";

constexpr std::string_view kSecretsUnsetLong =
    "Delete one or more secrets from your Edge Functions.\n\n"
    "Specify one or more secret names to delete.";
constexpr std::string_view kSecretsUnsetExample =
    "  # Delete a single secret\n"
    "  edgewarden secrets unset DATABASE_URL\n\n"
    "  # Delete multiple secrets\n"
    "  edgewarden secrets unset API_KEY API_SECRET DATABASE_URL";

constexpr std::string_view kSyncLong =
    "Sync Edge Functions from one self-hosted Vantorel instance to another.\n\n"
    "This command will:\n"
    "1. List and download functions from source self-hosted instance\n"
    "2. Automatically detect index.ts as entrypoint\n"
    "3. Deploy to target self-hosted instance\n\n"
    "Supports syncing a single function or all functions.\n\n"
    "Prerequisites:\n"
    "- Source instance's service_role API key and URL\n"
    "- Target instance's service_role API key and URL\n"
    "- Deno installed locally (for parsing ESZIP format)";
constexpr std::string_view kSyncExample =
    "  # Sync all functions\n"
    "  edgewarden sync --all \\\n"
    "    --source-key SOURCE_KEY --source-url https://source.example.com \\\n"
    "    --target-key TARGET_KEY --target-url https://target.example.com\n\n"
    "  # Sync single function\n"
    "  edgewarden sync -s my-function \\\n"
    "    --source-key SOURCE_KEY --source-url https://source.example.com \\\n"
    "    --target-key TARGET_KEY --target-url https://target.example.com\n\n"
    "  # Sync with custom name\n"
    "  edgewarden sync -s my-function \\\n"
    "    --source-key SOURCE_KEY --source-url https://source.example.com \\\n"
    "    --target-key TARGET_KEY --target-url https://target.example.com \\\n"
    "    --name new-function-name";

constexpr std::string_view kVersionLong = "Display the current version of edgewarden.";

// Runs a handler on a copy of its options that carries the shared --key and --url values.
template <class Options, class Fn>
cli::Handler handler(Storage& s, Options& opt, Io& io, const Fn& fn) {
    return [&s, &opt, &io, &fn](const cli::Context&) {
        Options copy = opt;
        copy.global = s.global;
        return fn(copy, io);
    };
}

std::unique_ptr<cli::Command> buildTree(Storage& s, Io& io, const Handlers& h) {
    auto root = std::make_unique<cli::Command>(cli::CommandInfo{
        .use = "edgewarden",
        .shortHelp = "Vantorel Edge Functions deployment tool",
        .longHelp = std::string(kRootLong),
    });
    root->persistentTextFlag("key", 'k', &s.global.key, "Vantorel API Key");
    root->persistentTextFlag("url", 'u', &s.global.url, "Vantorel API URL");

    auto& del = root->add({
        .use = "delete",
        .shortHelp = "Delete an Edge Function",
        .longHelp = std::string(kDeleteLong),
        .example = std::string(kDeleteExample),
        .run = handler(s, s.del, io, h.del),
    });
    del.textFlag("slug", 's', &s.del.slug, "Function slug (required)");
    del.markRequired("slug");

    auto& deploy = root->add({
        .use = "deploy <function-name>",
        .shortHelp = "Deploy an Edge Function",
        .longHelp = std::string(kDeployLong),
        .example = std::string(kDeployExample),
        .args = cli::ArgRule::exactly(1),
        .run =
            [&](const cli::Context& ctx) {
                DeployOptions copy = s.deploy;
                copy.global = s.global;
                copy.functionName = ctx.args.front();
                return h.deploy(copy, io);
            },
    });
    deploy.textFlag("dir", 'd', &s.deploy.dir,
                    "Directory containing function files (default: "
                    "vantorel/functions/<function-name>)");
    deploy.textFlag("name", 'n', &s.deploy.name, "Function display name");

    auto& download = root->add({
        .use = "download",
        .shortHelp = "Download Edge Function source code",
        .longHelp = std::string(kDownloadLong),
        .example = std::string(kDownloadExample),
        .run = handler(s, s.download, io, h.download),
    });
    download.textFlag("slug", 's', &s.download.slug, "Function slug (required)");
    download.textFlag("output", 'o', &s.download.output, "Output directory", ".");
    download.markRequired("slug");

    root->add({
        .use = "list",
        .shortHelp = "List all Edge Functions",
        .longHelp = std::string(kListLong),
        .example = std::string(kListExample),
        .run = handler(s, s.list, io, h.list),
    });

    auto& migrate = root->add({
        .use = "migrate",
        .shortHelp = "Migrate functions from Vantorel cloud to self-hosted instance",
        .longHelp = std::string(kMigrateLong),
        .example = std::string(kMigrateExample),
        .run = [&](const cli::Context&) { return h.migrate(s.migrate, io); },
    });
    migrate.textFlag("slug", 's', &s.migrate.slug, "Function slug (mutually exclusive with --all)");
    migrate.switchFlag("all", '\0', &s.migrate.all,
                       "Migrate all functions (mutually exclusive with -s)");
    migrate.textFlag("source-ref", '\0', &s.migrate.sourceRef,
                     "Source project's Project Reference ID (required)");
    migrate.textFlag("source-token", '\0', &s.migrate.sourceToken,
                     "Personal Access Token (required)");
    migrate.textFlag("target-key", '\0', &s.migrate.targetKey,
                     "Target instance's API Key (required)");
    migrate.textFlag("target-url", '\0', &s.migrate.targetUrl, "Target instance's URL (required)");
    migrate.textFlag("name", 'n', &s.migrate.name,
                     "Function display name (only for single function)");
    for (auto name : {"source-ref", "source-token", "target-key", "target-url"}) {
        migrate.markRequired(name);
    }
    migrate.mutuallyExclusive({"slug", "all"});
    migrate.oneRequired({"slug", "all"});

    auto& secrets = root->add({
        .use = "secrets",
        .shortHelp = "Manage Edge Function secrets",
        .longHelp = std::string(kSecretsLong),
    });
    secrets.add({
        .use = "list",
        .shortHelp = "List all secrets",
        .longHelp = std::string(kSecretsListLong),
        .example = std::string(kSecretsListExample),
        .run = handler(s, s.secretsList, io, h.secretsList),
    });
    auto& secretsSet = secrets.add({
        .use = "set [NAME=VALUE...]",
        .shortHelp = "Set one or more secrets",
        .longHelp = std::string(kSecretsSetLong),
        .example = std::string(kSecretsSetExample),
        .run =
            [&](const cli::Context& ctx) {
                SecretsSetOptions copy = s.secretsSet;
                copy.global = s.global;
                copy.args = ctx.args;
                return h.secretsSet(copy, io);
            },
    });
    secretsSet.textFlag("env-file", '\0', &s.secretsSet.envFile,
                        "Path to file containing environment variables (NAME=VALUE format)");
    secrets.add({
        .use = "unset [NAME...]",
        .shortHelp = "Delete one or more secrets",
        .longHelp = std::string(kSecretsUnsetLong),
        .example = std::string(kSecretsUnsetExample),
        .args = cli::ArgRule::atLeast(1),
        .run =
            [&](const cli::Context& ctx) {
                SecretsUnsetOptions copy = s.secretsUnset;
                copy.global = s.global;
                copy.names = ctx.args;
                return h.secretsUnset(copy, io);
            },
    });

    auto& sync = root->add({
        .use = "sync",
        .shortHelp = "Sync functions between self-hosted instances",
        .longHelp = std::string(kSyncLong),
        .example = std::string(kSyncExample),
        .run = [&](const cli::Context&) { return h.sync(s.sync, io); },
    });
    sync.textFlag("slug", 's', &s.sync.slug, "Function slug (mutually exclusive with --all)");
    sync.switchFlag("all", '\0', &s.sync.all, "Sync all functions (mutually exclusive with -s)");
    sync.textFlag("source-key", '\0', &s.sync.sourceKey,
                  "Source instance's service_role API Key (required)");
    sync.textFlag("source-url", '\0', &s.sync.sourceUrl, "Source instance's URL (required)");
    sync.textFlag("target-key", '\0', &s.sync.targetKey, "Target instance's API Key (required)");
    sync.textFlag("target-url", '\0', &s.sync.targetUrl, "Target instance's URL (required)");
    sync.textFlag("name", 'n', &s.sync.name, "Function display name (only for single function)");
    for (auto name : {"source-key", "source-url", "target-key", "target-url"}) {
        sync.markRequired(name);
    }
    sync.mutuallyExclusive({"slug", "all"});
    sync.oneRequired({"slug", "all"});

    root->add({
        .use = "version",
        .shortHelp = "Show version information",
        .longHelp = std::string(kVersionLong),
        .run = [&](const cli::Context&) { return h.version(io); },
    });
    return root;
}

}  // namespace

int execute(std::span<const std::string> args, Io& io, const Handlers& handlers) {
    if (platform::desktopGuard(platform::parentProcessName(), io.err)) return 1;

    Storage storage;
    auto root = buildTree(storage, io, handlers);
    cli::Outcome outcome = cli::execute(*root, args, io.out, io.err);
    if (outcome.error) {
        io.err << *outcome.error << '\n';
        return 1;
    }
    return outcome.status;
}

int execute(std::span<const std::string> args, Io& io) {
    return execute(args, io, Handlers{});
}

}  // namespace ew::cmd
