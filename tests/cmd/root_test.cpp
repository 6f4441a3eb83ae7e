#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/command_test.hpp"
#include "cmd/root.hpp"

// The whole command tree: the root's own pages, the commands it lists, what it does with words
// that name no command. Each command's own help and flags are tested beside the command.
namespace {

using ew::cmd::execute;
using namespace ew::test;

const HelpPage kRootPage{
    "A command-line tool for managing Vantorel Edge Functions.\n"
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
    "Use \"edgewarden [command] --help\" for more information about a command.\n"};

const HelpPage kHelpPage{
    "Help provides help for any command in the application.\n"
    "Simply type edgewarden help [path to command] for full details.",
    "Usage:\n"
    "  edgewarden help [command] [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for help" +
        kGlobalFlags};

struct Outcome {
    int status;
    std::string out;
    std::string err;
    int calls;
};

// The whole program's command line, with a stub in place of every command's run function that
// only counts its calls, so a test can see that none ran.
Outcome run(const std::vector<std::string>& args) {
    CapturedIo c;
    int calls = 0;
    int status = execute(args, c.io, [&calls](ew::Io&) { return ++calls, 0; });
    return {status, c.outText(), c.errText(), calls};
}

// Each page asked for in each of the three ways.
TEST(RootHelp, RootAndHelpPagesByteForByte) {
    struct Case {
        std::vector<std::string> args;
        const HelpPage& page;
    };
    const Case cases[] = {
        {{"--help"}, kRootPage},         {{"-h"}, kRootPage},         {{"help"}, kRootPage},
        {{"help", "--help"}, kHelpPage}, {{"help", "-h"}, kHelpPage}, {{"help", "help"}, kHelpPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.page.help());
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.calls, 0);
    }
}

TEST(RootHelp, ShownWithoutACommandOrWhenAsked) {
    struct Case {
        std::string args;
        const HelpPage& page;
    };
    const Case cases[] = {
        {"", kRootPage},
        {"-k K --url U", kRootPage},
        {"-h deploy", kRootPage},  // during the search "deploy" is the value of -h
        {"help help", kHelpPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = run(words(c.args));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.page.help());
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
        EXPECT_EQ(r.err, "Unknown help topic " + c.topic + "\n" + kRootPage.usage);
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
        kGlobalFlags +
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
                        kGlobalFlags))
        << r.out;
}

// A parser error: nothing on standard output, "Error:" and the text, the usage of the command
// that was found and an empty line, then the text once more from execute.
TEST(RootErrors, TextUsageAndTheTextAgain) {
    Outcome r = run({"--version"});
    const std::string error = "unknown flag: --version";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + error + "\n" + kRootPage.usage + "\n" + error + "\n");
    EXPECT_EQ(r.calls, 0);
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

TEST(RootDispatch, CommandStatusAndOutputPassThrough) {
    CapturedIo c;
    int status = execute(std::vector<std::string>{"list"}, c.io, [](ew::Io& io) {
        io.out << "❌ failed\n";
        return 1;
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(c.outText(), "❌ failed\n");
    EXPECT_EQ(c.errText(), "");
}

}  // namespace
