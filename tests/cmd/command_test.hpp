#pragma once
// Helpers of the command tests: a configured environment, a port nobody listens on, output
// compared with room for other layers' texts, the request a server received compared field by
// field, and command lines parsed by a tree whose commands only record what they were given.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_tree.hpp"
#include "cmd/root.hpp"
#include "support/short_retry_waits.hpp"
#include "support/test_support.hpp"
#include "support/tls.hpp"

namespace ew::test {

inline Env configEnv(const std::string& url, const std::string& key = "test-key") {
    return Env({{"VANTOREL_API_KEY", key}, {"VANTOREL_API_URL", url}});
}

// The base URL of a local port that refuses connections.
inline std::string refusingUrl() {
    return "http://127.0.0.1:" + std::to_string(unusedPort());
}

// In an expected output, kAny stands for a text that another layer words (an HTTP client's
// reason, a JSON reader's message); it never spans a line feed.
inline constexpr std::string_view kAny = "<*>";

inline void expectOutput(const std::string& got, const std::string& want) {
    if (want.find(kAny) == std::string::npos) {
        EXPECT_EQ(got, want);
        return;
    }
    std::string pattern;
    for (size_t pos = 0;;) {
        size_t at = want.find(kAny, pos);
        for (char c : want.substr(pos, at == std::string::npos ? std::string::npos : at - pos)) {
            if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
                pattern.push_back('\\');
            }
            pattern.push_back(c);
        }
        if (at == std::string::npos) break;
        pattern += "[^\n]+";
        pos = at + kAny.size();
    }
    EXPECT_TRUE(std::regex_match(got, std::regex(pattern))) << "got:\n"
                                                            << got << "\nwant:\n"
                                                            << want;
}

struct WantRequest {
    std::string method;
    std::string target;
    // Headers by name (any spelling); no value means the header must be absent.
    std::vector<std::pair<std::string, std::optional<std::string>>> headers;
    std::string body;
};

inline void expectRequest(const ReceivedRequest& got, const WantRequest& want) {
    EXPECT_EQ(got.method, want.method);
    EXPECT_EQ(got.target, want.target);
    for (const auto& [name, value] : want.headers) {
        EXPECT_EQ(got.header(name), value) << "header " << name;
    }
    EXPECT_EQ(got.body, want.body);
}

// ---- Command lines ----

// The end of every command's help: the root's persistent flags.
inline const std::string kGlobalFlags =
    "\n\nGlobal Flags:\n"
    "  -k, --key string   Vantorel API Key\n"
    "  -u, --url string   Vantorel API URL\n";

// Help output is the long help, an empty line and the usage text; the tests write both halves
// out in full, as the user reads them.
struct HelpPage {
    std::string longHelp;
    std::string usage;
    std::string help() const { return longHelp + "\n\n" + usage; }
};

// A command line split at blanks.
inline std::vector<std::string> words(const std::string& line) {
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

// Records the values a command's run function was given.
using Record = std::function<void(std::vector<std::string> values)>;
// Adds a test's commands below the root, with run functions that only call `record`.
using AddCommands = std::function<void(cli::Command& root, const cmd::GlobalOptions& global, Io& io,
                                       const Record& record)>;

struct Parsed {
    int status = 0;
    std::string out;
    std::string err;
    int runs = 0;                     // run functions called
    std::vector<std::string> values;  // what the last one recorded
};

// Runs a command line against the root command and the commands `add` puts below it, the way
// the program runs it.
inline Parsed parse(const AddCommands& add, const std::vector<std::string>& args) {
    Parsed p;
    CapturedIo c;
    cmd::GlobalOptions global;
    auto root = cmd::rootCommand(global);
    add(*root, global, c.io, [&p](std::vector<std::string> values) {
        ++p.runs;
        p.values = std::move(values);
    });
    p.status = cmd::runCommandLine(*root, args, c.io);
    p.out = c.outText();
    p.err = c.errText();
    return p;
}

// Each line shows the page on standard output, nothing on standard error, and runs nothing.
inline void expectPage(const AddCommands& add, const std::vector<std::string>& lines,
                       const HelpPage& page) {
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        Parsed r = parse(add, words(line));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, page.help());
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.runs, 0);
    }
}

// A command's page, asked for in each of the three ways: --help, -h and `help <path>`.
inline void expectHelp(const AddCommands& add, const std::string& path, const HelpPage& page) {
    expectPage(add, {path + " --help", path + " -h", "help " + path}, page);
}

// A parser error: nothing on standard output, "Error:" and the text, the usage of the command
// that was found and an empty line, then the text once more; nothing runs.
inline void expectParserError(const AddCommands& add, const std::string& line, const HelpPage& page,
                              const std::string& error) {
    SCOPED_TRACE(line);
    Parsed r = parse(add, words(line));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + error + "\n" + page.usage + "\n" + error + "\n");
    EXPECT_EQ(r.runs, 0);
}

// Each command line runs the command, whose run function gets the values given.
struct Handed {
    std::vector<std::string> args;
    std::vector<std::string> values;
};

inline void expectHanded(const AddCommands& add, const std::vector<Handed>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Parsed r = parse(add, c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.runs, 1);
        EXPECT_EQ(r.values, c.values);
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace ew::test
