#include "cli/completion.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/command_tree.hpp"

namespace {

using ew::cli::Command;

struct Tree {
    std::string key, slug;
    bool all = false;
    Command root{{.use = "app", .shortHelp = "An app"}};

    Tree() {
        auto ok = [](const ew::cli::Context&) { return 0; };
        root.persistentTextFlag("key", 'k', &key, "The key");
        auto& alpha = root.add({.use = "alpha", .shortHelp = "First\nsecond line", .run = ok});
        alpha.textFlag("slug", 's', &slug, "The slug");
        alpha.switchFlag("all", '\0', &all, "Everything");
        auto& beta = root.add({.use = "beta", .shortHelp = "A group"});
        beta.add({.use = "one", .shortHelp = "One", .run = ok});
        beta.add({.use = "two", .shortHelp = "Two", .run = ok});
        root.add({.use = "secret", .shortHelp = "Hidden", .run = ok, .hidden = true});
    }

    std::string complete(std::vector<std::string> words) {
        std::vector<std::string> args = {"__complete"};
        args.insert(args.end(), words.begin(), words.end());
        std::ostringstream out, err;
        auto result = ew::cli::execute(root, args, out, err);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(err.str(), "");
        return out.str();
    }
};

// The answer to the scripts: candidates with descriptions, then whether file names may be
// offered instead.
TEST(Completion, CandidatesForTheWordUnderTheCursor) {
    struct Case {
        std::vector<std::string> words;
        std::string want;
    };
    const Case cases[] = {
        {{""},
         "alpha\tFirst\nbeta\tA group\ncompletion\tGenerate the autocompletion script for the "
         "specified shell\nhelp\tHelp about any command\n:nofiles\n"},
        {{"b"}, "beta\tA group\n:nofiles\n"},
        {{"-k", "v", "al"}, "alpha\tFirst\n:nofiles\n"},
        {{"zzz"}, ":nofiles\n"},
        {{"beta", ""}, "one\tOne\ntwo\tTwo\n:nofiles\n"},
        {{"beta", "t"}, "two\tTwo\n:nofiles\n"},
        {{"alpha", "--"},
         "--all\tEverything\n--help\thelp for alpha\n--key\tThe key\n--slug\tThe slug\n:nofiles\n"},
        {{"alpha", "--s"}, "--slug\tThe slug\n:nofiles\n"},
        {{"alpha", "--all", "-s", "x", "--"}, "--help\thelp for alpha\n--key\tThe key\n:nofiles\n"},
        {{"alpha", "-s"}, "-s\tThe slug\n:nofiles\n"},
        {{"alpha", "--slug", ""}, ":files\n"},
        {{"alpha", "-s", ""}, ":files\n"},
        {{"alpha", "--slug=x"}, ":files\n"},
        {{"alpha", "word", ""}, ":files\n"},
        {{"alpha", "--", "--"}, ":files\n"},
        {{"help", "be"}, "beta\tA group\n:nofiles\n"},
        {{"help", "beta", ""}, "one\tOne\ntwo\tTwo\n:nofiles\n"},
        {{"help", "alpha", ""}, ":nofiles\n"},
        {{"completion", "z"}, "zsh\tGenerate the autocompletion script for zsh\n:nofiles\n"},
        {{"completion", "zsh", "--no"},
         "--no-descriptions\tdisable completion descriptions\n:nofiles\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        Tree t;
        EXPECT_EQ(t.complete(c.words), c.want);
        EXPECT_EQ(t.slug, "");  // the request stores no flag value
    }
}

// Values asked elsewhere while the user waits: the completer sees what the line already holds,
// and what it finds is filtered by the typed prefix and kept from breaking the answer's lines.
TEST(Completion, CompletersOfferValuesFoundElsewhere) {
    struct Seen {
        std::string prefix;
        std::string flags;  // name=value, in name order
        std::string args;
    };
    struct Case {
        std::vector<std::string> words;
        std::string want;
        Seen seen;
    };
    const Case cases[] = {
        {{"alpha", "--slug", ""}, "b1\tBee one\nb2\tBee two\nc1\n:nofiles\n", {"", "", ""}},
        {{"alpha", "-s", "b"}, "b1\tBee one\nb2\tBee two\n:nofiles\n", {"b", "", ""}},
        // In one word with its flag the value comes back with the flag in front.
        {{"alpha", "--slug=c"}, "--slug=c1\n:nofiles\n", {"c", "", ""}},
        {{"alpha", "-s=b2"}, "-s=b2\tBee two\n:nofiles\n", {"b2", "", ""}},
        {{"alpha", "-s", "zz"}, ":nofiles\n", {"zz", "", ""}},
        // The flags on the line reach the completer, each in its last value.
        {{"-k", "K1", "alpha", "--all", "--key=K2", "-s", "c"},
         "c1\n:nofiles\n",
         {"c", "all=true key=K2 ", ""}},
        {{"alpha", "-k", "K", "-s", "c"}, "c1\n:nofiles\n", {"c", "key=K ", ""}},
        // Positional arguments: the ones already typed are not offered again.
        {{"beta", "one", "b1", ""}, "b2\tBee two\nc1\n:nofiles\n", {"", "", "b1 "}},
        {{"beta", "one", "b"}, "b1\tBee one\nb2\tBee two\n:nofiles\n", {"b", "", ""}},
        // Without a completer a value is still a file name.
        {{"beta", "two", ""}, ":files\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        Tree t;
        Seen seen;
        auto completer = [&seen](const ew::cli::CompletionRequest& r) {
            seen.prefix = std::string(r.prefix);
            for (const auto& [name, value] : r.flags) seen.flags += name + "=" + value + " ";
            for (const auto& a : r.args) seen.args += a + " ";
            // A value with a line break would break the answer, and one with an escape byte
            // could drive the terminal: neither is offered. A tab in a description is a blank.
            return std::vector<ew::cli::Candidate>{
                {"b1", "Bee one"},   {"b2", "Bee\ttwo"},      {"c1"},
                {"b3\nx", "broken"}, {"b4\x1b[2J", "escape"}, {"", "empty"}};
        };
        t.root.child("alpha")->flag("slug")->completeWith(completer);
        t.root.child("beta")->child("one")->completeArgsWith(completer);
        EXPECT_EQ(t.complete(c.words), c.want);
        EXPECT_EQ(seen.prefix, c.seen.prefix);
        EXPECT_EQ(seen.flags, c.seen.flags);
        EXPECT_EQ(seen.args, c.seen.args);
    }
}

// The scripts are files built into the program: each shell gets its own, with every
// placeholder filled in.
TEST(Completion, ScriptsFilledInForTheProgram) {
    using ew::cli::Shell;
    struct Case {
        std::string_view name;
        Shell shell;
        std::string_view firstLine, function, noDescriptions;
    };
    const Case cases[] = {
        {"bash", Shell::Bash, "# bash completion for my-app\n", "__my_app_complete()",
         "local nodesc=1\n"},
        {"zsh", Shell::Zsh, "#compdef my-app\n", "_my_app()", "local nodesc=1\n"},
        {"fish", Shell::Fish, "# fish completion for my-app\n", "function __my_app_complete",
         "set -l nodesc 1\n"},
        {"powershell", Shell::PowerShell, "# powershell completion for my-app\n",
         "-CommandName 'my-app'", "$noDescriptions = $true\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = ew::cli::completionScript(c.shell, "my-app", false);
        EXPECT_TRUE(script.starts_with(c.firstLine)) << script.substr(0, 60);
        EXPECT_NE(script.find(c.function), std::string::npos);
        EXPECT_NE(script.find(c.noDescriptions), std::string::npos);
        for (std::string_view placeholder : {"@PROGRAM@", "@ID@", "@NODESC@"}) {
            EXPECT_EQ(script.find(placeholder), std::string::npos) << placeholder;
        }
        EXPECT_TRUE(script.ends_with("\n"));
    }
}

}  // namespace
