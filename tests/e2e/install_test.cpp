// `cmake --install` of this build: every file where the system looks for it, into a plain
// prefix and staged below DESTDIR, the completion scripts being what the program prints.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using ew::test::runShell;
using ew::test::shellQuote;
using ew::test::TempDir;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every regular file below `root`, relative to it.
std::set<std::string> filesBelow(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).generic_string());
    }
    return out;
}

const std::set<std::string> kInstalled = {
    "bin/edgewarden",
    "share/bash-completion/completions/edgewarden",
    "share/doc/edgewarden/LICENSE",
    "share/doc/edgewarden/README.md",
    "share/fish/vendor_completions.d/edgewarden.fish",
    "share/man/man1/edgewarden-completion-bash.1.gz",
    "share/man/man1/edgewarden-completion-fish.1.gz",
    "share/man/man1/edgewarden-completion-powershell.1.gz",
    "share/man/man1/edgewarden-completion-zsh.1.gz",
    "share/man/man1/edgewarden-completion.1.gz",
    "share/man/man1/edgewarden-delete.1.gz",
    "share/man/man1/edgewarden-deploy.1.gz",
    "share/man/man1/edgewarden-download.1.gz",
    "share/man/man1/edgewarden-list.1.gz",
    "share/man/man1/edgewarden-migrate.1.gz",
    "share/man/man1/edgewarden-secrets-list.1.gz",
    "share/man/man1/edgewarden-secrets-set.1.gz",
    "share/man/man1/edgewarden-secrets-unset.1.gz",
    "share/man/man1/edgewarden-secrets.1.gz",
    "share/man/man1/edgewarden-sync.1.gz",
    "share/man/man1/edgewarden-version.1.gz",
    "share/man/man1/edgewarden.1.gz",
    "share/zsh/site-functions/_edgewarden",
};

class Install : public ::testing::Test {
  protected:
    void SetUp() override {
        if (runShell("command -v cmake").empty()) GTEST_SKIP() << "cmake is not on the PATH";
    }

    // Installs the build into `prefix`, below `destDir` when one is given; cmake's own output
    // is dropped, its errors kept.
    std::string install(const fs::path& prefix, const fs::path& destDir = {}) {
        std::string build = fs::path(ew::test::programPath()).parent_path().string();
        return runShell((destDir.empty() ? "" : "DESTDIR=" + shellQuote(destDir.string()) + " ") +
                        "cmake --install " + shellQuote(build) + " --prefix " +
                        shellQuote(prefix.string()) + " 2>&1 >/dev/null; echo $?");
    }

    // The installed tree at `root` holds exactly kInstalled: a program that runs, the scripts
    // the program prints, the pages it is described by, its README and licence.
    void expectTree(const fs::path& root) {
        EXPECT_EQ(filesBelow(root), kInstalled);
        EXPECT_EQ(runShell(shellQuote((root / "bin/edgewarden").string()) + " version"),
                  runShell(shellQuote(ew::test::programPath()) + " version"));
        const struct {
            const char* shell;
            const char* file;
        } scripts[] = {{"bash", "share/bash-completion/completions/edgewarden"},
                       {"zsh", "share/zsh/site-functions/_edgewarden"},
                       {"fish", "share/fish/vendor_completions.d/edgewarden.fish"}};
        for (const auto& s : scripts) {
            SCOPED_TRACE(s.shell);
            EXPECT_EQ(readFile(root / s.file),
                      runShell(shellQuote(ew::test::programPath()) + " completion " + s.shell));
        }
        EXPECT_EQ(readFile(root / "share/doc/edgewarden/LICENSE"),
                  readFile(ew::test::sourcePath("LICENSE")));
        std::string page = runShell(
            "gzip -dc " + shellQuote((root / "share/man/man1/edgewarden-sync.1.gz").string()));
        EXPECT_TRUE(page.find(".SH NAME\nedgewarden\\-sync \\- ") != std::string::npos)
            << page.substr(0, 200);
    }
};

TEST_F(Install, IntoAPrefix) {
    TempDir dir;
    EXPECT_EQ(install(dir / "prefix"), "0\n");
    expectTree(dir / "prefix");
}

// A package build stages the files below DESTDIR, the prefix kept as the final one.
TEST_F(Install, StagedBelowDestDir) {
    TempDir dir;
    EXPECT_EQ(install("/usr/local", dir / "stage"), "0\n");
    EXPECT_EQ(filesBelow(dir / "stage").size(), kInstalled.size());
    expectTree(dir / "stage/usr/local");
}

}  // namespace

#endif  // _WIN32
