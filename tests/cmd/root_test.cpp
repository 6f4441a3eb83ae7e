#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cmd/root.hpp"
#include "support/test_support.hpp"

namespace {

using ew::cmd::execute;
using ew::cmd::Handlers;
using ew::test::CapturedIo;

const std::string kGlobal =
    "\n\nGlobal Flags:\n"
    "  -k, --key string   Vantorel API Key\n"
    "  -u, --url string   Vantorel API URL\n";

// Help output is the long help, an empty line and the usage text; both halves are written out
// here in full, as the user reads them.
struct Page {
    std::string longHelp;
    std::string usage;
    std::string help() const { return longHelp + "\n\n" + usage; }
};

const std::map<std::string, Page>& pages() {
    static const std::map<std::string, Page> p = {
        {"edgewarden",
         {"A command-line tool for managing Vantorel Edge Functions.\n"
          "\n"
          "Supports deploying and deleting Edge Functions with flexible configuration options.",
          "Usage:\n"
          "  edgewarden [command]\n"
          "\n"
          "Available Commands:\n"
          "  completion  Generate the autocompletion script for the specified shell\n"
          "  delete      Delete an Edge Function\n"
          "  deploy      Deploy an Edge Function\n"
          "  download    Download Edge Function source code\n"
          "  help        Help about any command\n"
          "  list        List all Edge Functions\n"
          "  migrate     Migrate functions from Vantorel cloud to self-hosted instance\n"
          "  secrets     Manage Edge Function secrets\n"
          "  sync        Sync functions between self-hosted instances\n"
          "  version     Show version information\n"
          "\n"
          "Flags:\n"
          "  -h, --help         help for edgewarden\n"
          "  -k, --key string   Vantorel API Key\n"
          "  -u, --url string   Vantorel API URL\n"
          "\n"
          "Use \"edgewarden [command] --help\" for more information about a command.\n"}},
        {"delete",
         {"Delete a deployed Edge Function from Vantorel.\n"
          "\n"
          "Only requires specifying the function's slug identifier.",
          "Usage:\n"
          "  edgewarden delete [flags]\n"
          "\n"
          "Examples:\n"
          "  # Delete a function\n"
          "  edgewarden delete -s my-function\n"
          "\n"
          "  # Delete with full configuration\n"
          "  edgewarden delete -s my-function -k YOUR_KEY -u YOUR_URL\n"
          "\n"
          "Flags:\n"
          "  -h, --help          help for delete\n"
          "  -s, --slug string   Function slug (required)" +
              kGlobal}},
        {"deploy",
         {"Deploy an Edge Function to Vantorel.\n"
          "\n"
          "By default, looks for functions in vantorel/functions/<function-name> directory.\n"
          "You can override the directory using the -d flag.",
          "Usage:\n"
          "  edgewarden deploy <function-name> [flags]\n"
          "\n"
          "Examples:\n"
          "  # Deploy a function from vantorel/functions/hello-world\n"
          "  edgewarden deploy hello-world\n"
          "\n"
          "  # Deploy with a custom name\n"
          "  edgewarden deploy hello-world -n \"My Hello Function\"\n"
          "\n"
          "  # Deploy from a custom directory\n"
          "  edgewarden deploy my-function -d ./custom/path\n"
          "\n"
          "  # Specify full configuration\n"
          "  edgewarden deploy my-function -k YOUR_KEY -u YOUR_URL\n"
          "\n"
          "Flags:\n"
          "  -d, --dir string    Directory containing function files (default: "
          "vantorel/functions/<function-name>)\n"
          "  -h, --help          help for deploy\n"
          "  -n, --name string   Function display name" +
              kGlobal}},
        {"download",
         {"Download the source code files of a deployed Edge Function from Vantorel.\n"
          "\n"
          "Downloaded files will be automatically decompressed (brotli) and parsed from eszip "
          "format,\n"
          "then saved to the specified directory.\n"
          "\n"
          "Note: This feature requires Deno runtime to be installed.",
          "Usage:\n"
          "  edgewarden download [flags]\n"
          "\n"
          "Examples:\n"
          "  # Download function to current directory\n"
          "  edgewarden download -s my-function\n"
          "\n"
          "  # Download function to specified directory\n"
          "  edgewarden download -s my-function -o ./downloaded-functions\n"
          "\n"
          "  # Download with full configuration\n"
          "  edgewarden download -s my-function -o ./output -k YOUR_KEY -u YOUR_URL\n"
          "\n"
          "Flags:\n"
          "  -h, --help            help for download\n"
          "  -o, --output string   Output directory (default \".\")\n"
          "  -s, --slug string     Function slug (required)" +
              kGlobal}},
        {"list",
         {"Retrieve the list of all deployed Edge Functions from Vantorel.\n"
          "\n"
          "Displays detailed information for each function, including ID, slug, name, status, "
          "etc.",
          "Usage:\n"
          "  edgewarden list [flags]\n"
          "\n"
          "Examples:\n"
          "  # List all functions\n"
          "  edgewarden list\n"
          "\n"
          "  # List with full configuration\n"
          "  edgewarden list -k YOUR_KEY -u YOUR_URL\n"
          "\n"
          "Flags:\n"
          "  -h, --help   help for list" +
              kGlobal}},
        {"migrate",
         {"Download Edge Functions from Vantorel official cloud service,\n"
          "then deploy to self-hosted Vantorel instance.\n"
          "\n"
          "This command will:\n"
          "1. Use Management API to list and download functions (requires Personal Access "
          "Token)\n"
          "2. Automatically detect index.ts as entrypoint\n"
          "3. Deploy to target self-hosted instance\n"
          "\n"
          "Supports migrating a single function or all functions.\n"
          "\n"
          "Prerequisites:\n"
          "- Source project's Project Ref + Personal Access Token\n"
          "- Target instance's service_role API key\n"
          "- Deno installed locally (for parsing ESZIP format)",
          "Usage:\n"
          "  edgewarden migrate [flags]\n"
          "\n"
          "Examples:\n"
          "  # Migrate all functions\n"
          "  edgewarden migrate --all \\\n"
          "    --source-ref abcdefghijklmnop \\\n"
          "    --source-token YOUR_PERSONAL_ACCESS_TOKEN \\\n"
          "    --target-key TARGET_KEY --target-url https://functions.example.com\n"
          "\n"
          "  # Migrate single function\n"
          "  edgewarden migrate -s my-function \\\n"
          "    --source-ref abcdefghijklmnop \\\n"
          "    --source-token YOUR_PERSONAL_ACCESS_TOKEN \\\n"
          "    --target-key TARGET_KEY --target-url https://functions.example.com\n"
          "\n"
          "Flags:\n"
          "      --all                   Migrate all functions (mutually exclusive with -s)\n"
          "  -h, --help                  help for migrate\n"
          "  -n, --name string           Function display name (only for single function)\n"
          "  -s, --slug string           Function slug (mutually exclusive with --all)\n"
          "      --source-ref string     Source project's Project Reference ID (required)\n"
          "      --source-token string   Personal Access Token (required)\n"
          "      --target-key string     Target instance's API Key (required)\n"
          "      --target-url string     Target instance's URL (required)" +
              kGlobal}},
        {"secrets",
         {"Manage secrets for your Vantorel Edge Functions.\n"
          "\t\n"
          "Secrets are encrypted environment variables that are available to your functions at "
          "runtime.",
          "Usage:\n"
          "  edgewarden secrets [command]\n"
          "\n"
          "Available Commands:\n"
          "  list        List all secrets\n"
          "  set         Set one or more secrets\n"
          "  unset       Delete one or more secrets\n"
          "\n"
          "Flags:\n"
          "  -h, --help   help for secrets" +
              kGlobal +
              "\n"
              "Use \"edgewarden secrets [command] --help\" for more information about a "
              "command.\n"}},
        {"secrets list",
         {"List all secrets for your Edge Functions.\n"
          "\n"
          "Note: Secret values are displayed as SHA256 hashes for security purposes.",
          "Usage:\n"
          "  edgewarden secrets list [flags]\n"
          "\n"
          "Examples:\n"
          "  # List all secrets\n"
          "  edgewarden secrets list\n"
          "\n"
          "Flags:\n"
          "  -h, --help   help for list" +
              kGlobal}},
        {"secrets set",
         {"Set one or more secrets for your Edge Functions.\n"
          "\n"
          "You can specify secrets directly as NAME=VALUE pairs or load them from a file using "
          "--env-file.",
          "Usage:\n"
          "  edgewarden secrets set [NAME=VALUE...] [flags]\n"
          "\n"
          "Examples:\n"
          "  # Set a single secret\n"
          "  edgewarden secrets set DATABASE_URL=postgresql://user:pass@localhost:5432/mydb\n"
          "\n"
          "  # Set multiple secrets\n"
          "  edgewarden secrets set API_KEY=abc123 API_SECRET=xyz789\n"
          "\n"
          "  # Load secrets from a file\n"
          "  edgewarden secrets set --env-file .env.production\n"
          "\n"
          "  # Combine both methods\n"
          "  edgewarden secrets set API_KEY=abc123 --env-file .env.production\n"
          "\n"
          "Flags:\n"
          "      --env-file string   Path to file containing environment variables "
          "(NAME=VALUE format)\n"
          "  -h, --help              help for set" +
              kGlobal}},
        {"secrets unset",
         {"Delete one or more secrets from your Edge Functions.\n"
          "\n"
          "Specify one or more secret names to delete.",
          "Usage:\n"
          "  edgewarden secrets unset [NAME...] [flags]\n"
          "\n"
          "Examples:\n"
          "  # Delete a single secret\n"
          "  edgewarden secrets unset DATABASE_URL\n"
          "\n"
          "  # Delete multiple secrets\n"
          "  edgewarden secrets unset API_KEY API_SECRET DATABASE_URL\n"
          "\n"
          "Flags:\n"
          "  -h, --help   help for unset" +
              kGlobal}},
        {"sync",
         {"Sync Edge Functions from one self-hosted Vantorel instance to another.\n"
          "\n"
          "This command will:\n"
          "1. List and download functions from source self-hosted instance\n"
          "2. Automatically detect index.ts as entrypoint\n"
          "3. Deploy to target self-hosted instance\n"
          "\n"
          "Supports syncing a single function or all functions.\n"
          "\n"
          "Prerequisites:\n"
          "- Source instance's service_role API key and URL\n"
          "- Target instance's service_role API key and URL\n"
          "- Deno installed locally (for parsing ESZIP format)",
          "Usage:\n"
          "  edgewarden sync [flags]\n"
          "\n"
          "Examples:\n"
          "  # Sync all functions\n"
          "  edgewarden sync --all \\\n"
          "    --source-key SOURCE_KEY --source-url https://source.example.com \\\n"
          "    --target-key TARGET_KEY --target-url https://target.example.com\n"
          "\n"
          "  # Sync single function\n"
          "  edgewarden sync -s my-function \\\n"
          "    --source-key SOURCE_KEY --source-url https://source.example.com \\\n"
          "    --target-key TARGET_KEY --target-url https://target.example.com\n"
          "\n"
          "  # Sync with custom name\n"
          "  edgewarden sync -s my-function \\\n"
          "    --source-key SOURCE_KEY --source-url https://source.example.com \\\n"
          "    --target-key TARGET_KEY --target-url https://target.example.com \\\n"
          "    --name new-function-name\n"
          "\n"
          "Flags:\n"
          "      --all                 Sync all functions (mutually exclusive with -s)\n"
          "  -h, --help                help for sync\n"
          "  -n, --name string         Function display name (only for single function)\n"
          "  -s, --slug string         Function slug (mutually exclusive with --all)\n"
          "      --source-key string   Source instance's service_role API Key (required)\n"
          "      --source-url string   Source instance's URL (required)\n"
          "      --target-key string   Target instance's API Key (required)\n"
          "      --target-url string   Target instance's URL (required)" +
              kGlobal}},
        {"version",
         {"Display the current version of edgewarden.",
          "Usage:\n"
          "  edgewarden version [flags]\n"
          "\n"
          "Flags:\n"
          "  -h, --help   help for version" +
              kGlobal}},
        {"help",
         {"Help provides help for any command in the application.\n"
          "Simply type edgewarden help [path to command] for full details.",
          "Usage:\n"
          "  edgewarden help [command] [flags]\n"
          "\n"
          "Flags:\n"
          "  -h, --help   help for help" +
              kGlobal}},
    };
    return p;
}

const Page& page(const std::string& name) {
    return pages().at(name);
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string w;
    for (char c : line) {
        if (c == ' ') {
            if (!w.empty()) out.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty()) out.push_back(w);
    return out;
}

// Handlers that only count their calls, so a test can see that none ran.
struct Calls {
    int count = 0;
    Handlers handlers() {
        Handlers h;
        h.list = [this](auto&, auto&) { return ++count, 0; };
        h.del = [this](auto&, auto&) { return ++count, 0; };
        h.deploy = [this](auto&, auto&) { return ++count, 0; };
        h.download = [this](auto&, auto&) { return ++count, 0; };
        h.secretsList = [this](auto&, auto&) { return ++count, 0; };
        h.secretsSet = [this](auto&, auto&) { return ++count, 0; };
        h.secretsUnset = [this](auto&, auto&) { return ++count, 0; };
        h.migrate = [this](auto&, auto&) { return ++count, 0; };
        h.sync = [this](auto&, auto&) { return ++count, 0; };
        h.version = [this](auto&) { return ++count, 0; };
        return h;
    }
};

struct Outcome {
    int status;
    std::string out;
    std::string err;
    int calls;
};

Outcome run(const std::vector<std::string>& args) {
    CapturedIo c;
    Calls calls;
    int status = execute(args, c.io, calls.handlers());
    return {status, c.outText(), c.errText(), calls.count};
}

// Every page, asked for in each of the three ways; help wins over missing arguments and flags.
TEST(RootHelp, EveryCommandsHelpByteForByte) {
    for (const auto& [name, p] : pages()) {
        std::vector<std::string> path = words(name);
        if (name == "edgewarden") path.clear();
        std::vector<std::vector<std::string>> asks = {path, path};
        asks[0].push_back("--help");
        asks[1].push_back("-h");
        std::vector<std::string> viaHelp = {"help"};
        viaHelp.insert(viaHelp.end(), path.begin(), path.end());
        asks.push_back(viaHelp);
        for (const auto& args : asks) {
            SCOPED_TRACE(::testing::PrintToString(args));
            Outcome r = run(args);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, p.help());
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.calls, 0);
        }
    }
}

TEST(RootHelp, ShownWithoutAHandlerOrWhenAsked) {
    struct Case {
        std::string args;
        std::string page;
    };
    const Case cases[] = {
        {"", "edgewarden"},
        {"-k K --url U", "edgewarden"},
        {"-h deploy", "edgewarden"},  // during the search "deploy" is the value of -h
        {"secrets", "secrets"},
        {"secrets nosuch", "secrets"},
        {"-k K secrets -u U", "secrets"},
        {"deploy -h", "deploy"},
        {"deploy one two --help", "deploy"},
        {"migrate --help", "migrate"},
        {"list -hk K", "list"},
        {"delete -h=true", "delete"},
        {"help secrets set", "secrets set"},
        {"help secrets nosuch", "secrets"},
        {"help list extra", "list"},
        {"help help", "help"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = run(words(c.args));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, page(c.page).help());
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.calls, 0);
    }
}

TEST(RootHelp, UnknownHelpTopicGoesToStandardError) {
    struct Case {
        std::string args;
        std::string topic;
    };
    const Case cases[] = {
        {"help nosuch", "[`nosuch`]"},
        {"help nosuch list", "[`nosuch` `list`]"},
        {"help -k K nosuch", "[`nosuch`]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = run(words(c.args));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Unknown help topic " + c.topic + "\n" + page("edgewarden").usage);
    }
}

TEST(RootHelp, CompletionCommandsAreListedWithTheirFlag) {
    Outcome r = run({"completion", "--help"});
    EXPECT_EQ(r.status, 0);
    std::string usage =
        "Usage:\n"
        "  edgewarden completion [command]\n"
        "\n"
        "Available Commands:\n"
        "  bash        Generate the autocompletion script for bash\n"
        "  fish        Generate the autocompletion script for fish\n"
        "  powershell  Generate the autocompletion script for powershell\n"
        "  zsh         Generate the autocompletion script for zsh\n"
        "\n"
        "Flags:\n"
        "  -h, --help   help for completion" +
        kGlobal +
        "\n"
        "Use \"edgewarden completion [command] --help\" for more information about a command.\n";
    EXPECT_TRUE(r.out.ends_with("\n\n" + usage)) << r.out;

    r = run({"completion", "zsh", "-h"});
    EXPECT_TRUE(
        r.out.ends_with("\n\nUsage:\n"
                        "  edgewarden completion zsh [flags]\n"
                        "\n"
                        "Flags:\n"
                        "  -h, --help              help for zsh\n"
                        "      --no-descriptions   disable completion descriptions" +
                        kGlobal))
        << r.out;
}

TEST(RootVersion, TwoLinesOnStandardOutput) {
    for (const char* extra : {"", "ignored"}) {
        CapturedIo c;
        std::vector<std::string> args = {"version"};
        if (*extra) args.push_back(extra);
        EXPECT_EQ(execute(args, c.io), 0);
        EXPECT_EQ(c.outText(),
                  "edgewarden version 0.0.2\nKVT Vantorel Edge Functions Management Tool\n");
        EXPECT_EQ(c.errText(), "");
    }
}

// A parser error: nothing on standard output, "Error:" and the text, the usage of the command
// that was found and an empty line, then the text once more from execute.
TEST(RootErrors, TextUsageAndTheTextAgain) {
    struct Case {
        std::string args;
        std::string page;
        std::string error;
    };
    const std::string required4 = "--source-ref R --source-token T --target-key K --target-url U";
    const std::string syncRequired =
        "--source-key SK --source-url SU --target-key K --target-url U";
    const Case cases[] = {
        {"deploy", "deploy", "accepts 1 arg(s), received 0"},
        {"deploy one two", "deploy", "accepts 1 arg(s), received 2"},
        {"secrets unset", "secrets unset", "requires at least 1 arg(s), only received 0"},
        {"delete", "delete", "required flag(s) \"slug\" not set"},
        {"download -o out", "download", "required flag(s) \"slug\" not set"},
        {"migrate", "migrate",
         "required flag(s) \"source-ref\", \"source-token\", \"target-key\", \"target-url\" not "
         "set"},
        {"migrate --all -s x --target-url U", "migrate",
         "required flag(s) \"source-ref\", \"source-token\", \"target-key\" not set"},
        {"migrate " + required4, "migrate",
         "at least one of the flags in the group [slug all] is required"},
        {"migrate --all -s x " + required4, "migrate",
         "if any flags in the group [slug all] are set none of the others can be; [all slug] "
         "were all set"},
        {"migrate --all=false --slug= " + required4, "migrate",
         "if any flags in the group [slug all] are set none of the others can be; [all slug] "
         "were all set"},
        {"migrate --all=maybe " + required4, "migrate",
         "invalid argument \"maybe\" for \"--all\" flag: invalid boolean value"},
        {"sync", "sync",
         "required flag(s) \"source-key\", \"source-url\", \"target-key\", \"target-url\" not "
         "set"},
        {"sync " + syncRequired, "sync",
         "at least one of the flags in the group [slug all] is required"},
        {"sync -s a --all=1 " + syncRequired, "sync",
         "if any flags in the group [slug all] are set none of the others can be; [all slug] "
         "were all set"},
        {"sync --all= " + syncRequired, "sync",
         "invalid argument \"\" for \"--all\" flag: invalid boolean value"},
        {"list -s x", "list", "unknown shorthand flag: 's' in -s"},
        {"list -hs", "list", "unknown shorthand flag: 's' in -s"},
        {"list -xyz", "list", "unknown shorthand flag: 'x' in -xyz"},
        {"--version", "edgewarden", "unknown flag: --version"},
        {"list --slug x", "list", "unknown flag: --slug"},
        {"deploy fn --bogus=1", "deploy", "unknown flag: --bogus"},
        {"deploy --help --bogus", "deploy", "unknown flag: --bogus"},
        {"delete --slug", "delete", "flag needs an argument: --slug"},
        {"delete -s", "delete", "flag needs an argument: 's' in -s"},
        {"list -k", "list", "flag needs an argument: 'k' in -k"},
        {"list -hk", "list", "flag needs an argument: 'k' in -k"},
        {"list ---key", "list", "bad flag syntax: ---key"},
        {"list --=x", "list", "bad flag syntax: --=x"},
        {"delete -h=maybe", "delete",
         "invalid argument \"maybe\" for \"-h, --help\" flag: invalid boolean value"},
        {"secrets --env-file f", "secrets", "unknown flag: --env-file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = run(words(c.args));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: " + c.error + "\n" + page(c.page).usage + "\n" + c.error + "\n");
        EXPECT_EQ(r.calls, 0);
    }
}

TEST(RootErrors, UnknownCommandWithSuggestions) {
    struct Case {
        std::string args;
        std::string error;
    };
    const Case cases[] = {
        {"nosuch", "unknown command \"nosuch\" for \"edgewarden\""},
        {"deplo", "unknown command \"deplo\" for \"edgewarden\"\n\nDid you mean this?\n\tdeploy\n"},
        {"de",
         "unknown command \"de\" for \"edgewarden\"\n\nDid you mean this?\n\tdelete\n\tdeploy\n"},
        {"LIST", "unknown command \"LIST\" for \"edgewarden\"\n\nDid you mean this?\n\tlist\n"},
        {"comp",
         "unknown command \"comp\" for \"edgewarden\"\n\nDid you mean this?\n\tcompletion\n"},
        {"hel", "unknown command \"hel\" for \"edgewarden\""},  // help is never suggested
        {"sec set",
         "unknown command \"sec\" for \"edgewarden\"\n\nDid you mean this?\n\tsecrets\n\tsync\n"},
        {"-k K lst", "unknown command \"lst\" for \"edgewarden\"\n\nDid you mean this?\n\tlist\n"},
        {"--bogus K lst",
         "unknown command \"lst\" for \"edgewarden\"\n\nDid you mean this?\n\tlist\n"},
        {"Deploy",
         "unknown command \"Deploy\" for \"edgewarden\"\n\nDid you mean this?\n\tdeploy\n"},
        {"tab\tword", "unknown command \"tab\\tword\" for \"edgewarden\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = run(words(c.args));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "Error: " + c.error + "\nRun 'edgewarden --help' for usage.\n" + c.error + "\n");
        EXPECT_EQ(r.calls, 0);
    }
}

// The values each handler receives, for the flag spellings the parser accepts.
TEST(RootDispatch, HandlersGetTheirOwnFlagValues) {
    struct Seen {
        std::string command;
        std::vector<std::string> values;
    };
    auto handlers = [](Seen& seen) {
        Handlers h;
        h.list = [&](const ew::cmd::ListOptions& o, ew::Io&) {
            seen = {"list", {o.global.key, o.global.url}};
            return 0;
        };
        h.del = [&](const ew::cmd::DeleteOptions& o, ew::Io&) {
            seen = {"delete", {o.global.key, o.global.url, o.slug}};
            return 0;
        };
        h.deploy = [&](const ew::cmd::DeployOptions& o, ew::Io&) {
            seen = {"deploy", {o.global.key, o.global.url, o.functionName, o.dir, o.name}};
            return 0;
        };
        h.download = [&](const ew::cmd::DownloadOptions& o, ew::Io&) {
            seen = {"download", {o.global.key, o.global.url, o.slug, o.output}};
            return 0;
        };
        h.secretsList = [&](const ew::cmd::SecretsListOptions& o, ew::Io&) {
            seen = {"secrets list", {o.global.key, o.global.url}};
            return 0;
        };
        h.secretsSet = [&](const ew::cmd::SecretsSetOptions& o, ew::Io&) {
            seen = {"secrets set", {o.global.key, o.global.url, o.envFile}};
            seen.values.insert(seen.values.end(), o.args.begin(), o.args.end());
            return 0;
        };
        h.secretsUnset = [&](const ew::cmd::SecretsUnsetOptions& o, ew::Io&) {
            seen = {"secrets unset", {o.global.key, o.global.url}};
            seen.values.insert(seen.values.end(), o.names.begin(), o.names.end());
            return 0;
        };
        h.migrate = [&](const ew::cmd::MigrateOptions& o, ew::Io&) {
            seen = {"migrate",
                    {o.slug, o.all ? "all" : "-", o.sourceRef, o.sourceToken, o.targetKey,
                     o.targetUrl, o.name}};
            return 0;
        };
        h.sync = [&](const ew::cmd::SyncOptions& o, ew::Io&) {
            seen = {"sync",
                    {o.slug, o.all ? "all" : "-", o.sourceKey, o.sourceUrl, o.targetKey,
                     o.targetUrl, o.name}};
            return 0;
        };
        return h;
    };
    struct Case {
        std::vector<std::string> args;
        std::string command;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {{"-k", "K", "-u", "U", "list"}, "list", {"K", "U"}},
        {{"list", "-k", "K", "-u", "U"}, "list", {"K", "U"}},
        {{"list", "extra", "--key=K", "-uU"}, "list", {"K", "U"}},
        {{"--url", "U", "list", "-k=K"}, "list", {"K", "U"}},
        {{"list"}, "list", {"", ""}},
        {{"delete", "--slug="}, "delete", {"", "", ""}},
        {{"delete", "-s=", "-k", "-u"}, "delete", {"-u", "", "="}},  // -s= gives "=": a value
        {{"delete", "-s", "--all"}, "delete", {"", "", "--all"}},
        {{"delete", "--slug", "a", "--slug", "b"}, "delete", {"", "", "b"}},
        {{"deploy", "fn", "-d", "./dir", "-nName"}, "deploy", {"", "", "fn", "./dir", "Name"}},
        {{"deploy", "--name", "My Fn", "--", "-fn"}, "deploy", {"", "", "-fn", "", "My Fn"}},
        {{"deploy", "-"}, "deploy", {"", "", "-", "", ""}},
        {{"-k", "deploy", "list"}, "list", {"deploy", ""}},  // a flag's value names no command
        {{"download", "-s", "fn"}, "download", {"", "", "fn", "."}},
        {{"download", "-s", "fn", "-o", "out"}, "download", {"", "", "fn", "out"}},
        {{"secrets", "list", "-k", "K"}, "secrets list", {"K", ""}},
        {{"secrets", "set"}, "secrets set", {"", "", ""}},
        {{"secrets", "-u", "U", "set", "A=1", "--env-file", ".env.x", "B=2"},
         "secrets set",
         {"", "U", ".env.x", "A=1", "B=2"}},
        {{"secrets", "unset", "A", "B"}, "secrets unset", {"", "", "A", "B"}},
        {{"migrate", "--all", "--source-ref", "R", "--source-token=T", "--target-key", "K",
          "--target-url", "U", "-k", "ignored"},
         "migrate",
         {"", "all", "R", "T", "K", "U", ""}},
        {{"migrate", "-s", "fn", "-n", "New", "--source-ref", "R", "--source-token", "T",
          "--target-key", "K", "--target-url", "U"},
         "migrate",
         {"fn", "-", "R", "T", "K", "U", "New"}},
        {{"sync", "--all=false", "--source-key", "SK", "--source-url", "SU", "--target-key", "K",
          "--target-url", "U"},
         "sync",
         {"", "-", "SK", "SU", "K", "U", ""}},
        {{"sync", "--slug=", "--source-key=", "--source-url=", "--target-key=", "--target-url="},
         "sync",
         {"", "-", "", "", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Seen seen;
        CapturedIo io;
        EXPECT_EQ(execute(c.args, io.io, handlers(seen)), 0);
        EXPECT_EQ(seen.command, c.command);
        EXPECT_EQ(seen.values, c.values);
        EXPECT_EQ(io.errText(), "");
    }
}

TEST(RootDispatch, HandlerStatusAndOutputPassThrough) {
    Handlers h;
    h.list = [](const ew::cmd::ListOptions&, ew::Io& io) {
        io.out << "❌ failed\n";
        return 1;
    };
    CapturedIo c;
    EXPECT_EQ(execute(std::vector<std::string>{"list"}, c.io, h), 1);
    EXPECT_EQ(c.outText(), "❌ failed\n");
    EXPECT_EQ(c.errText(), "");
}

}  // namespace
