// The completion scripts, loaded into real shells and driven the way each shell drives them,
// calling back into the built program: bash through its completion variables, fish through
// its own `complete -C`, zsh with its completion-system helpers replaced by printing stubs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

using ew::test::runShell;
using ew::test::shellQuote;
using ew::test::TempDir;

class BashCompletion : public ::testing::Test {
  protected:
    void SetUp() override {
        if (runShell("command -v bash").empty()) GTEST_SKIP() << "bash is not installed";
        binDir = std::filesystem::path(EW_BINARY).parent_path();
        for (const char* variant : {"", " --no-descriptions"}) {
            std::string file = std::string("edgewarden") + (*variant ? "-nodesc" : "") + ".bash";
            std::string script = runShell(shellQuote(EW_BINARY) + " completion bash" + variant);
            ASSERT_FALSE(script.empty());
            dir.write(file, script);
        }
        dir.write("work/src.ts", "");
        dir.write("work/sub/x", "");
    }

    // Sources a script in a fresh non-interactive bash started in dir/work with the program on
    // its PATH, sets the completion variables as bash does for these words with the cursor at
    // the end of the last, calls the completion function and returns COMPREPLY, one entry per
    // line, sorted (bash sorts them for display anyway).
    std::string complete(const std::string& script, const std::vector<std::string>& words) {
        std::string array;
        for (const auto& w : words) array += ' ' + shellQuote(w);
        std::string program =
            "source " + shellQuote((dir / script).string()) + "\nCOMP_WORDS=(" + array +
            ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
            "\n__edgewarden_complete\nprintf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort\n";
        dir.write("driver.sh", program);
        return runShell("cd " + shellQuote((dir / "work").string()) + " && PATH=" +
                        shellQuote(binDir.string()) + ":\"$PATH\" bash --norc --noprofile " +
                        shellQuote((dir / "driver.sh").string()));
    }

    TempDir dir;
    std::filesystem::path binDir;
};

TEST_F(BashCompletion, CommandsFlagsAndSecretsSubcommands) {
    struct Case {
        std::string script;
        std::vector<std::string> words;
        std::string want;
    };
    const Case cases[] = {
        // One candidate is inserted as it is, several are listed with their descriptions.
        {"edgewarden.bash", {"edgewarden", "sec"}, "secrets\n"},
        {"edgewarden.bash",
         {"edgewarden", "de"},
         "delete  (Delete an Edge Function)\ndeploy  (Deploy an Edge Function)\n"},
        {"edgewarden-nodesc.bash", {"edgewarden", "d"}, "delete\ndeploy\ndownload\n"},
        {"edgewarden.bash", {"edgewarden", "-k", "KEY", "ver"}, "version\n"},
        {"edgewarden.bash",
         {"edgewarden", "secrets", ""},
         "list  (List all secrets)\nset  (Set one or more secrets)\nunset  (Delete one or more "
         "secrets)\n"},
        {"edgewarden-nodesc.bash", {"edgewarden", "secrets", ""}, "list\nset\nunset\n"},
        {"edgewarden.bash", {"edgewarden", "secrets", "u"}, "unset\n"},
        {"edgewarden.bash", {"edgewarden", "deploy", "--n"}, "--name\n"},
        {"edgewarden-nodesc.bash",
         {"edgewarden", "download", "--"},
         "--help\n--key\n--output\n--slug\n--url\n"},
        {"edgewarden-nodesc.bash",
         {"edgewarden", "sync", "--all", "--s"},
         "--slug\n--source-key\n--source-url\n"},
        {"edgewarden.bash", {"edgewarden", "secrets", "set", "--env"}, "--env-file\n"},
        // A flag's value and a positional argument fall back to file names; bash splits
        // "--output=./s" at the "=".
        {"edgewarden.bash", {"edgewarden", "deploy", "fn", "--dir", "s"}, "src.ts\nsub\n"},
        {"edgewarden.bash", {"edgewarden", "download", "--output", "=", "./su"}, "./sub\n"},
        {"edgewarden.bash", {"edgewarden", "list", "--key", ""}, "src.ts\nsub\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        EXPECT_EQ(complete(c.script, c.words), c.want);
    }
}

TEST_F(BashCompletion, ScriptRegistersItsFunction) {
    std::string out = runShell(
        "bash --norc --noprofile -c " +
        shellQuote("source " + (dir / "edgewarden.bash").string() + " && complete -p edgewarden"));
    EXPECT_EQ(out, "complete -F __edgewarden_complete edgewarden\n");
}

class OtherShells : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.write("work/src.ts", "");
        dir.write("work/sub/x", "");
    }

    // Runs `program` with `shell` in dir/work, the built program on the PATH.
    std::string run(const std::string& shell, const std::string& program) {
        dir.write("driver", program);
        return runShell("cd " + shellQuote((dir / "work").string()) + " && PATH=" +
                        shellQuote(std::filesystem::path(EW_BINARY).parent_path().string()) +
                        ":\"$PATH\" " + shell + " " + shellQuote((dir / "driver").string()));
    }

    std::string script(const std::string& shell, bool descriptions) {
        return runShell(shellQuote(EW_BINARY) + " completion " + shell +
                        (descriptions ? "" : " --no-descriptions"));
    }

    TempDir dir;
};

TEST_F(OtherShells, FishCompletesFromTheProgram) {
    if (runShell("command -v fish").empty()) GTEST_SKIP() << "fish is not installed";
    dir.write("with.fish", script("fish", true));
    dir.write("without.fish", script("fish", false));
    struct Case {
        std::string script;
        std::string line;
        std::string want;
    };
    const Case cases[] = {
        {"with.fish", "edgewarden sec", "secrets\tManage Edge Function secrets\n"},
        {"with.fish", "edgewarden secrets ",
         "list\tList all secrets\nset\tSet one or more secrets\nunset\tDelete one or more "
         "secrets\n"},
        {"without.fish", "edgewarden secrets ", "list\nset\nunset\n"},
        {"with.fish", "edgewarden deploy --n", "--name\tFunction display name\n"},
        {"with.fish", "edgewarden -k K ver", "version\tShow version information\n"},
        {"with.fish", "edgewarden deploy fn --dir s", "src.ts\nsub/\n"},
        {"with.fish", "edgewarden download --output=s", "--output=src.ts\n--output=sub/\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run("fish --no-config", "source " + shellQuote((dir / c.script).string()) +
                                              "\ncomplete -C" + shellQuote(c.line) + "\n"),
                  c.want);
    }
}

// zsh runs completion functions only inside its line editor; the stubs print what the script
// hands to the completion system instead.
TEST_F(OtherShells, ZshHandsCandidatesToTheCompletionSystem) {
    if (runShell("command -v zsh").empty()) GTEST_SKIP() << "zsh is not installed";
    dir.write("with.zsh", script("zsh", true));
    dir.write("without.zsh", script("zsh", false));
    struct Case {
        std::string script;
        std::vector<std::string> words;
        std::string want;
    };
    const Case cases[] = {
        {"with.zsh", {"edgewarden", "sec"}, "secrets:Manage Edge Function secrets\n"},
        {"with.zsh",
         {"edgewarden", "secrets", ""},
         "list:List all secrets\nset:Set one or more secrets\nunset:Delete one or more "
         "secrets\n"},
        {"without.zsh", {"edgewarden", "secrets", ""}, "list\nset\nunset\n"},
        {"with.zsh", {"edgewarden", "deploy", "--n"}, "--name:Function display name\n"},
        {"with.zsh", {"edgewarden", "deploy", "fn", "--dir", ""}, "<files>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        std::string array;
        for (const auto& w : c.words) array += ' ' + shellQuote(w);
        EXPECT_EQ(run("zsh -f",
                      "compdef() { :; }\n"
                      "_describe() { print -rl -- \"${(@P)4}\"; }\n"
                      "_files() { print '<files>'; }\n"
                      "source " +
                          shellQuote((dir / c.script).string()) + "\nwords=(" + array +
                          ")\nCURRENT=" + std::to_string(c.words.size()) + "\n_edgewarden\n"),
                  c.want);
    }
}

}  // namespace
