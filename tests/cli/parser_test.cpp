#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/command_tree.hpp"
#include "cli/help.hpp"

namespace {

using ew::cli::ArgRule;
using ew::cli::Command;
using ew::cli::Context;

// A small tree with the shapes the parser must tell apart: a persistent flag, a command with a
// text flag that has a default, two switches and a fixed argument count, and a group command.
struct Tree {
    std::string key, out;
    bool force = false, dry = false;
    std::vector<std::string> seen;  // positional arguments the handler got
    Command root{{.use = "app", .shortHelp = "An app"}};

    Tree() {
        root.persistentTextFlag("key", 'k', &key, "The key");
        auto& run = root.add({.use = "run <x>",
                              .shortHelp = "Run it",
                              .args = ArgRule::exactly(1),
                              .run = [this](const Context& ctx) {
                                  seen = ctx.args;
                                  return 0;
                              }});
        run.textFlag("out", 'o', &out, "Output", "d");
        run.switchFlag("force", 'f', &force, "Force");
        run.switchFlag("dry", '\0', &dry, "Dry run");
        auto& grp = root.add({.use = "grp", .shortHelp = "A group"});
        grp.add({.use = "leaf", .shortHelp = "A leaf", .run = [](const Context&) { return 0; }});
    }

    ew::cli::Outcome exec(std::vector<std::string> args) {
        std::ostringstream o, e;
        auto result = ew::cli::execute(root, args, o, e);
        stdout_ = o.str();
        stderr_ = e.str();
        return result;
    }
    std::string stdout_, stderr_;
};

TEST(Parser, FlagSpellingsAndPositionals) {
    struct Case {
        std::vector<std::string> args;
        std::string key, out;
        bool force, dry;
        std::vector<std::string> positional;
    };
    const Case cases[] = {
        {{"run", "x"}, "", "d", false, false, {"x"}},
        {{"run", "x", "--out", "v"}, "", "v", false, false, {"x"}},
        {{"run", "--out=v=w", "x"}, "", "v=w", false, false, {"x"}},
        {{"run", "-o", "v", "x"}, "", "v", false, false, {"x"}},
        {{"run", "-ov", "x"}, "", "v", false, false, {"x"}},
        {{"run", "-o=v", "x"}, "", "v", false, false, {"x"}},
        {{"run", "-o", "-f", "x"}, "", "-f", false, false, {"x"}},  // a value may start with a dash
        {{"run", "-fo", "v", "x"}, "", "v", true, false, {"x"}},
        {{"run", "-ffkK", "x"}, "K", "d", true, false, {"x"}},
        {{"run", "--force", "x", "--dry"}, "", "d", true, true, {"x"}},
        {{"run", "--force=false", "--dry=T", "x"}, "", "d", false, true, {"x"}},
        {{"run", "--dry", "x"}, "", "d", false, true, {"x"}},  // a switch never takes the next word
        {{"run", "--", "--force"}, "", "d", false, false, {"--force"}},
        {{"run", "-"}, "", "d", false, false, {"-"}},
        {{"run", ""}, "", "d", false, false, {""}},
        {{"-k", "K", "run", "x"}, "K", "d", false, false, {"x"}},
        {{"--key", "run", "run", "x"}, "run", "d", false, false, {"x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Tree t;
        auto result = t.exec(c.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_FALSE(result.error) << *result.error;
        EXPECT_EQ(t.key, c.key);
        EXPECT_EQ(t.out, c.out);
        EXPECT_EQ(t.force, c.force);
        EXPECT_EQ(t.dry, c.dry);
        EXPECT_EQ(t.seen, c.positional);
    }
}

TEST(Parser, AcceptedSwitchSpellings) {
    for (const char* on : {"1", "t", "T", "true", "TRUE", "True"}) {
        Tree t;
        t.exec({"run", "x", std::string("--force=") + on});
        EXPECT_TRUE(t.force) << on;
    }
    for (const char* off : {"0", "f", "F", "false", "FALSE", "False"}) {
        Tree t;
        t.exec({"run", "x", "--force", std::string("--force=") + off});
        EXPECT_FALSE(t.force) << off;
    }
    for (const char* bad : {"yes", "tRUE", "2", " true"}) {
        Tree t;
        auto result = t.exec({"run", "x", std::string("--force=") + bad});
        EXPECT_EQ(result.status, 1) << bad;
        EXPECT_TRUE(t.seen.empty());
    }
}

TEST(Parser, ErrorsGoToTheErrorStreamOnly) {
    Tree t;
    auto result = t.exec({"run", "x", "--nope"});
    EXPECT_EQ(result.status, 1);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, "unknown flag: --nope");
    EXPECT_EQ(t.stdout_, "");
    EXPECT_TRUE(
        t.stderr_.starts_with("Error: unknown flag: --nope\nUsage:\n  app run <x> [flags]\n"))
        << t.stderr_;
    EXPECT_TRUE(t.stderr_.ends_with("The key\n\n")) << t.stderr_;
}

// The search stops at the first word that names no subcommand; below the top level that word is
// no error, the group just shows its help.
TEST(Parser, GroupWithoutHandlerShowsHelp) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"grp"}, {"grp", "nope", "leaf"}}) {
        Tree t;
        auto result = t.exec(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(t.stdout_.starts_with("A group\n\nUsage:\n  app grp [command]\n")) << t.stdout_;
    }
}

TEST(Help, NamesPadToTheLongestSiblingAndHelpKeepsAFreeShorthand) {
    Command root({.use = "tool", .shortHelp = "A tool", .longHelp = "Long text.  \n\t\n"});
    root.add({.use = "a-rather-long-name", .shortHelp = "Long", .run = [](auto&) { return 0; }});
    root.add({.use = "x", .shortHelp = "Short", .run = [](auto&) { return 0; }});
    root.add(
        {.use = "hidden", .shortHelp = "Hidden", .run = [](auto&) { return 0; }, .hidden = true});
    auto& own = root.add({.use = "own", .shortHelp = "Own", .run = [](auto&) { return 0; }});
    own.switchFlag("hosts", 'h', nullptr, "Hosts");
    std::ostringstream out, err;
    ew::cli::execute(root, std::vector<std::string>{}, out, err);
    EXPECT_EQ(out.str(),
              "Long text.\n"
              "\n"
              "Usage:\n"
              "  tool [command]\n"
              "\n"
              "Available Commands:\n"
              "  a-rather-long-name Long\n"
              "  completion         Generate the autocompletion script for the specified shell\n"
              "  help               Help about any command\n"
              "  own                Own\n"
              "  x                  Short\n"
              "\n"
              "Flags:\n"
              "  -h, --help   help for tool\n"
              "\n"
              "Use \"tool [command] --help\" for more information about a command.\n");
    EXPECT_EQ(ew::cli::usageText(*root.child("own")),
              "Usage:\n"
              "  tool own [flags]\n"
              "\n"
              "Flags:\n"
              "      --help    help for own\n"
              "  -h, --hosts   Hosts\n");
}

}  // namespace
