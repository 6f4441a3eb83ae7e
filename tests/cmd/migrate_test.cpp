// The migrate command line; what the command does is in copy_pipeline_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "cmd/command_test.hpp"
#include "cmd/migrate.hpp"

namespace {

using namespace ew::test;

const HelpPage kPage{
    "Download Edge Functions from Vantorel official cloud service,\n"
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
        kGlobalFlags};

void addMigrate(ew::cli::Command& root, const ew::cmd::GlobalOptions& global, ew::Io& io,
                const Record& record) {
    ew::cmd::addMigrateCommand(
        root, global, io,
        [record](const ew::cmd::MigrateOptions& o, const ew::cmd::GlobalOptions&, ew::Io&) {
            record({o.slug, o.all ? "all" : "-", o.sourceRef, o.sourceToken, o.targetKey,
                    o.targetUrl, o.name});
            return 0;
        });
}

TEST(MigrateCommandLine, Help) {
    expectHelp(addMigrate, "migrate", kPage);
}

// The values are the slug, whether --all was set, the source's reference and token, the
// target's key and URL, and the display name.
TEST(MigrateCommandLine, FlagValuesReachTheRunFunction) {
    expectHanded(addMigrate, {
                                 {{"migrate", "--all", "--source-ref", "R", "--source-token=T",
                                   "--target-key", "K", "--target-url", "U", "-k", "ignored"},
                                  {"", "all", "R", "T", "K", "U", ""}},
                                 {{"migrate", "-s", "fn", "-n", "New", "--source-ref", "R",
                                   "--source-token", "T", "--target-key", "K", "--target-url", "U"},
                                  {"fn", "-", "R", "T", "K", "U", "New"}},
                             });
}

TEST(MigrateCommandLine, ParserErrors) {
    const std::string required4 = "--source-ref R --source-token T --target-key K --target-url U";
    struct Case {
        std::string args, error;
    };
    const Case cases[] = {
        {"migrate",
         "required flag(s) \"source-ref\", \"source-token\", \"target-key\", \"target-url\" not "
         "set"},
        {"migrate --all -s x --target-url U",
         "required flag(s) \"source-ref\", \"source-token\", \"target-key\" not set"},
        {"migrate " + required4, "at least one of the flags in the group [slug all] is required"},
        {"migrate --all -s x " + required4,
         "if any flags in the group [slug all] are set none of the others can be; [all slug] "
         "were all set"},
        {"migrate --all=false --slug= " + required4,
         "if any flags in the group [slug all] are set none of the others can be; [all slug] "
         "were all set"},
        {"migrate --all=maybe " + required4,
         "invalid argument \"maybe\" for \"--all\" flag: invalid boolean value"},
    };
    for (const auto& c : cases) expectParserError(addMigrate, c.args, kPage, c.error);
}

}  // namespace
