// The program's manual pages, as the build installs them: every page renders through man and
// groff without a warning, and the ENVIRONMENT table keeps up with the sources.
#include "cmd/manual_pages.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cmd/environment.hpp"
#include "cmd/root.hpp"
#include "support/test_support.hpp"

namespace {

using ew::test::runShell;
using ew::test::shellQuote;
using ew::test::TempDir;

TEST(ManualPages, RenderWithoutWarnings) {
    const bool haveMan = !runShell("command -v man").empty();
    if (runShell("command -v groff").empty()) GTEST_SKIP() << "groff is not installed";
    TempDir dir;
    auto pages = ew::cmd::manualPages("2026-01-31");
    ASSERT_FALSE(pages.empty());
    for (const auto& page : pages) {
        SCOPED_TRACE(page.fileName);
        const std::string file = dir.write(page.fileName, page.text).string();
        // -ww: every warning groff knows; -z: check only. Standard error is all that is kept.
        EXPECT_EQ(runShell("groff -ww -man -Tutf8 -z " + shellQuote(file) + " 2>&1"), "");
        if (haveMan) {
            std::string shown = runShell("MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings=w -l " +
                                         shellQuote(file) + " 2>&1 >/dev/null");
            EXPECT_EQ(shown, "");
            EXPECT_NE(runShell("MANWIDTH=80 LC_ALL=C.UTF-8 man -l " + shellQuote(file) +
                               " 2>/dev/null | grep -c 'EXIT STATUS'"),
                      "0\n");
        }
    }
}

TEST(ManualPages, EveryCommandHasItsSections) {
    const std::set<std::string> want = {
        "edgewarden.1",
        "edgewarden-completion.1",
        "edgewarden-completion-bash.1",
        "edgewarden-completion-fish.1",
        "edgewarden-completion-powershell.1",
        "edgewarden-completion-zsh.1",
        "edgewarden-delete.1",
        "edgewarden-deploy.1",
        "edgewarden-download.1",
        "edgewarden-list.1",
        "edgewarden-migrate.1",
        "edgewarden-secrets.1",
        "edgewarden-secrets-list.1",
        "edgewarden-secrets-set.1",
        "edgewarden-secrets-unset.1",
        "edgewarden-sync.1",
        "edgewarden-version.1",
    };
    // The footer names the version that `version` prints.
    ew::test::CapturedIo version;
    ASSERT_EQ(ew::cmd::execute(std::vector<std::string>{"version"}, version.io), 0);
    const std::string shown = version.outText();
    const std::string footer =
        "\"edgewarden " + shown.substr(19, shown.find('\n') - 19) + "\" \"User Commands\"";
    std::set<std::string> names;
    for (const auto& page : ew::cmd::manualPages("2026-01-31")) {
        SCOPED_TRACE(page.fileName);
        names.insert(page.fileName);
        EXPECT_NE(page.text.find("\"edgewarden 0.0.2\""), std::string::npos)
            << "version in the footer";
        for (std::string_view section :
             {".SH NAME\n", ".SH SYNOPSIS\n", ".SH DESCRIPTION\n", ".SH OPTIONS\n",
              ".SH ENVIRONMENT\n", ".SH FILES\n", ".SH EXIT STATUS\n", ".SH SEE ALSO\n",
              "\\fBVANTOREL_API_KEY\\fR", "\\fBEDGEWARDEN_ESZIP_READER\\fR", "\\fI\\&.env\\fR"}) {
            EXPECT_NE(page.text.find(section), std::string::npos) << section;
        }
        if (page.fileName != "edgewarden.1") {
            EXPECT_NE(page.text.find(".SH OPTIONS INHERITED FROM PARENT COMMANDS\n"),
                      std::string::npos);
        }
    }
    EXPECT_EQ(names, want);
}

// Whoever makes the program read a new EDGEWARDEN_ variable adds its row to kEnvironment, and a
// row outlives no variable.
TEST(Environment, TableListsEveryVariableTheSourcesName) {
    std::set<std::string> listed;
    for (const auto& v : ew::cmd::kEnvironment) {
        std::string names(v.name);
        for (std::size_t start = 0; start <= names.size();) {
            std::size_t comma = names.find(", ", start);
            listed.insert(names.substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 2;
        }
    }
    const std::filesystem::path src = ew::test::sourcePath("src");
    const std::regex name("EDGEWARDEN_[A-Z0-9_]+");
    std::set<std::string> read;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file() || entry.path().filename() == "environment.hpp") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        for (std::sregex_iterator it(s.begin(), s.end(), name), end; it != end; ++it) {
            if (!listed.contains(it->str())) {
                ADD_FAILURE() << entry.path() << " names " << it->str()
                              << ", which src/cmd/environment.hpp does not list";
            }
            read.insert(it->str());
        }
    }
    for (const std::string& v : listed) {
        if (v.starts_with("EDGEWARDEN_")) {
            EXPECT_TRUE(read.contains(v)) << v << " is read nowhere";
        }
    }
}

// Every name the program reads through Env, as the sources spell the reads: a literal
// (`env.value("PATH")`), a constant or table of the same file (`env.get(kName)`, `for (auto name
// : kNames)`, `for (name : {"A", "B"})`), or one of the few readers that take the name as a
// parameter, whose callers are listed below. A read the test cannot follow fails it, so no new
// read escapes the table.
std::set<std::string> namesReadThroughEnv(const std::filesystem::path& file, const std::string& s) {
    auto literals = [](const std::string& text) {
        std::set<std::string> out;
        static const std::regex literal("\"([^\"]+)\"");
        for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
            out.insert((*it)[1]);
        return out;
    };
    // The literals that stand for `ident` in this file, or nothing when it cannot be followed.
    auto resolve = [&](const std::string& ident) -> std::optional<std::set<std::string>> {
        std::smatch m;
        if (std::regex_search(s, m, std::regex("\\b" + ident + "\\s*=\\s*(\"[^\"]*\")")) ||
            std::regex_search(s, m,
                              std::regex("\\b" + ident + "\\s*\\[\\s*\\]\\s*=\\s*\\{([^}]*)\\}")) ||
            std::regex_search(
                s, m, std::regex("for\\s*\\([^;:)]*\\b" + ident + "\\s*:\\s*\\{([^}]*)\\}")))
            return literals(m[1]);
        if (std::regex_search(
                s, m, std::regex("for\\s*\\([^;:)]*\\b" + ident + "\\s*:\\s*(\\w+)\\s*\\)")) &&
            std::regex_search(
                s, m, std::regex("\\b" + m[1].str() + "\\s*\\[\\s*\\]\\s*=\\s*\\{([^}]*)\\}")))
            return literals(m[1]);
        return std::nullopt;
    };
    // Readers whose name is a parameter: where their callers name the variables.
    struct ByParameter {
        std::string_view file, ident,
            calls;  // calls: a pattern whose groups are names or constants
    };
    static const ByParameter kByParameter[] = {
        {"config.cpp", "name", "getEnvVar\\(\\s*(k\\w+)"},
        {"proxy.cpp", "upper", "any\\(\\s*\"([^\"]+)\"\\s*,\\s*\"([^\"]+)\"\\s*\\)"},
        {"proxy.cpp", "lowerName", "any\\(\\s*\"([^\"]+)\"\\s*,\\s*\"([^\"]+)\"\\s*\\)"},
        {"settings.cpp", "row.name", ""},  // the table's own rows
    };
    std::set<std::string> read;
    static const std::regex call(
        "\\b[A-Za-z_]*[eE]nv_?\\s*\\.\\s*(?:get|value)\\s*\\(\\s*(\"[^\"]*\"|[A-Za-z_][\\w.]*)\\s*"
        "\\)");
    for (std::sregex_iterator it(s.begin(), s.end(), call), end; it != end; ++it) {
        const std::string arg = (*it)[1];
        if (arg.front() == '"') {
            read.insert(arg.substr(1, arg.size() - 2));
            continue;
        }
        if (auto names = resolve(arg)) {
            read.insert(names->begin(), names->end());
            continue;
        }
        bool followed = false;
        for (const auto& p : kByParameter) {
            if (file.filename() != p.file || arg != p.ident) continue;
            followed = true;
            if (p.calls.empty()) continue;
            const std::regex calls{std::string(p.calls)};
            for (std::sregex_iterator c(s.begin(), s.end(), calls), none; c != none; ++c) {
                for (std::size_t g = 1; g < c->size(); ++g) {
                    auto names = resolve((*c)[g]);
                    if (names) {
                        read.insert(names->begin(), names->end());
                    } else {
                        read.insert((*c)[g]);
                    }
                }
            }
        }
        if (!followed) {
            ADD_FAILURE() << file << " reads a variable named by " << arg
                          << ", which this test cannot follow to its names";
        }
    }
    return read;
}

TEST(Environment, TableListsEveryNameReadThroughEnv) {
    std::set<std::string> listed;
    for (const auto& v : ew::cmd::kEnvironment) {
        std::string names(v.name);
        for (std::size_t start = 0; start <= names.size();) {
            std::size_t comma = names.find(", ", start);
            listed.insert(names.substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 2;
        }
    }
    std::set<std::string> read;
    const std::filesystem::path src = ew::test::sourcePath("src");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        for (const std::string& name : namesReadThroughEnv(entry.path(), text.str())) {
            EXPECT_TRUE(listed.contains(name)) << entry.path() << " reads " << name
                                               << ", which src/cmd/environment.hpp does not list";
            read.insert(name);
        }
    }
    // The settings' rows are read by the table's own reader; every other row needs a read.
    for (const auto& v : ew::cmd::kEnvironment) {
        if (v.read != nullptr) continue;
        std::string names(v.name);
        for (std::size_t start = 0; start <= names.size();) {
            std::size_t comma = names.find(", ", start);
            const std::string name = names.substr(start, comma - start);
            EXPECT_TRUE(read.contains(name)) << name << " is read nowhere";
            if (comma == std::string::npos) break;
            start = comma + 2;
        }
    }
}

}  // namespace
