// The sync command line; what the command does is in copy_pipeline_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "cmd/command_test.hpp"
#include "cmd/sync.hpp"

namespace {

using namespace ew::test;

const HelpPage kPage{
    "Sync Edge Functions from one self-hosted Vantorel instance to another.\n"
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
        kGlobalFlags};

void addSync(ew::cli::Command& root, const ew::cmd::GlobalOptions& global, ew::Io& io,
             const Record& record) {
    ew::cmd::addSyncCommand(
        root, global, io,
        [record](const ew::cmd::SyncOptions& o, const ew::cmd::GlobalOptions&, ew::Io&) {
            record({o.slug, o.all ? "all" : "-", o.sourceKey, o.sourceUrl, o.targetKey, o.targetUrl,
                    o.name});
            return 0;
        });
}

TEST(SyncCommandLine, Help) {
    expectHelp(addSync, "sync", kPage);
}

// The values are the slug, whether --all was set, the source's key and URL, the target's key
// and URL, and the display name.
TEST(SyncCommandLine, FlagValuesReachTheRunFunction) {
    expectHanded(addSync, {
                              {{"sync", "--all=false", "--source-key", "SK", "--source-url", "SU",
                                "--target-key", "K", "--target-url", "U"},
                               {"", "-", "SK", "SU", "K", "U", ""}},
                              {{"sync", "--slug=", "--source-key=", "--source-url=",
                                "--target-key=", "--target-url="},
                               {"", "-", "", "", "", "", ""}},
                          });
}

TEST(SyncCommandLine, ParserErrors) {
    const std::string required4 = "--source-key SK --source-url SU --target-key K --target-url U";
    struct Case {
        std::string args, error;
    };
    const Case cases[] = {
        {"sync",
         "required flag(s) \"source-key\", \"source-url\", \"target-key\", \"target-url\" not "
         "set"},
        {"sync " + required4, "at least one of the flags in the group [slug all] is required"},
        {"sync -s a --all=1 " + required4,
         "if any flags in the group [slug all] are set none of the others can be; [all slug] "
         "were all set"},
        {"sync --all= " + required4,
         "invalid argument \"\" for \"--all\" flag: invalid boolean value"},
    };
    for (const auto& c : cases) expectParserError(addSync, c.args, kPage, c.error);
}

}  // namespace
