// The progress line, as an operator at a terminal sees it: the built binary with its standard
// error on a pseudo-terminal and its standard output in a file, fetching a body that trickles in
// for over a second. The line appears only on the terminal, only when plain output is not asked
// for, and is gone when the command ends; standard output is the same as without a terminal.

#include <gtest/gtest.h>

#include "e2e/e2e.hpp"
#include "support/temp_dir.hpp"

#ifndef _WIN32

#include <pty.h>

namespace ew::e2e {
namespace {

const std::string kIndex = "console.log(\"hello\");\n";

// Runs the binary with standard error on a fresh pseudo-terminal of `columns` columns (0: of no
// size); `out` receives standard output, or nothing when it is null and standard output is on
// the terminal too. Returns the exit status and what reached the terminal.
std::pair<int, std::string> runOnTerminal(const std::vector<std::string>& args, const Env& env,
                                          const fs::path& cwd, std::string* out,
                                          unsigned short columns = 0) {
    int master = -1, slave = -1;
    winsize size{.ws_row = 50, .ws_col = columns, .ws_xpixel = 0, .ws_ypixel = 0};
    if (::openpty(&master, &slave, nullptr, nullptr, columns != 0 ? &size : nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    ew::test::TempDir outDir;
    const fs::path outFile = outDir / "stdout";
    int outFd = out != nullptr
                    ? ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                    : slave;
    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<std::string> argv{ew::test::programPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = detail::spawn(argv, &env, cwd, devnull, outFd, slave);
    ::close(devnull);
    if (out != nullptr) ::close(outFd);
    ::close(slave);
    std::string terminal;
    char buf[4096];
    // The terminal reports an error once the last holder of its other side has gone.
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        terminal.append(buf, static_cast<size_t>(n));
    }
    ::close(master);
    int status = detail::waitStatus(pid);
    if (out != nullptr) *out = outDir.read("stdout");
    return {status, terminal};
}

// The text a terminal of `columns` columns shows after these bytes, its rows that wrapped
// joined again: carriage return, line feed and printable characters (one cell each here, the
// emoji's variation selector none), wrapping as xterm does, the cursor waiting on the last
// column until the next character comes. Trailing blanks of a row do not show.
std::string screen(std::string_view bytes, std::size_t columns) {
    struct Row {
        std::vector<std::string> cells;
        bool wrapped = false;
    };
    std::vector<Row> rows(1);
    std::size_t row = 0, col = 0;
    bool pending = false;
    auto down = [&] {
        if (++row == rows.size()) rows.emplace_back();
    };
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead == '\r' || lead == '\n') {
            if (lead == '\r') {
                col = 0;
            } else {
                down();
            }
            pending = false;
            ++i;
            continue;
        }
        EXPECT_GE(lead, 0x20) << "a control byte the test's terminal does not know: " << +lead;
        const std::size_t len = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        std::string ch(bytes.substr(i, len));
        i += len;
        if (ch == "\xEF\xB8\x8F" && col > 0) {
            rows[row].cells[col - (pending ? 0 : 1)] += ch;
            continue;
        }
        if (pending) {
            rows[row].wrapped = true;
            down();
            col = 0;
            pending = false;
        }
        auto& cells = rows[row].cells;
        if (cells.size() <= col) cells.resize(col + 1, " ");
        cells[col] = ch;
        if (col + 1 == columns) {
            pending = true;
        } else {
            ++col;
        }
    }
    std::string text, line;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (const auto& cell : rows[r].cells) line += cell;
        if (rows[r].wrapped) continue;
        line.erase(line.find_last_not_of(' ') + 1);
        text += line;
        if (r + 1 < rows.size()) text += '\n';
        line.clear();
    }
    return text;
}

TEST(Progress, OnATerminalOnlyAndGoneWhenDone) {
    Peer peer("progress-key-71c2");
    const std::string slowBody = "/functions/hello/body";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        Env env;
        std::string wantLine;  // "": nothing may reach the terminal
    };
    const std::vector<std::string> download = {"download", "-s", "hello",   "-k",
                                               peer.key(), "-u", peer.url()};
    const std::vector<std::string> sync = {"sync",     "--slug",       "hello",    "--source-key",
                                           peer.key(), "--source-url", peer.url(), "--target-key",
                                           peer.key(), "--target-url", peer.url()};
    const Case cases[] = {
        {"download", download, {{"TERM", "xterm"}}, "Downloading "},
        {"sync counts functions", sync, {{"TERM", "xterm"}}, "Downloading functions: 0 of 1 done"},
        {"TERM=dumb", download, {{"TERM", "dumb"}}, ""},
        {"NO_COLOR", download, {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, ""},
    };
    Tool tool;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.reset();
        peer.seed("hello", {{"index.ts", kIndex}});
        ew::test::TempDir plain, onTerminal;
        // The same command with both streams on pipes gives the output to compare with.
        peer.fault("slow", slowBody);
        Output piped = tool(c.args, plain.path(), c.env);
        ASSERT_EQ(piped.status, 0) << piped.out;
        EXPECT_EQ(piped.err, "");

        peer.fault("slow", slowBody);
        Env env = c.env;
        for (const char* name : {"PATH", "HOME", "DENO_DIR", "XDG_CACHE_HOME", "LANG"}) {
            if (const char* v = std::getenv(name)) env.emplace(name, v);
        }
        std::string out;
        auto [status, terminal] = runOnTerminal(c.args, env, onTerminal.path(), &out);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out, piped.out);
        if (c.wantLine.empty()) {
            EXPECT_EQ(terminal, "");
            continue;
        }
        const size_t first = terminal.find("\r" + c.wantLine);
        ASSERT_NE(first, std::string::npos) << terminal;
        // The terminal ends as it began: the last thing written covers the line with spaces.
        const size_t last = terminal.rfind('\r', terminal.size() - 2);
        ASSERT_NE(last, std::string::npos);
        EXPECT_EQ(terminal.back(), '\r') << terminal;
        EXPECT_EQ(terminal.find_first_not_of(' ', last + 1), terminal.size() - 1) << terminal;
        EXPECT_EQ(terminal.find('\n'), std::string::npos) << terminal;
    }
}

// Both streams on one terminal, as an operator runs a command: the progress line steps aside for
// every line the command prints, never wraps, and leaves nothing behind, so the screen holds
// exactly what the command prints without a terminal, at any width.
TEST(Progress, LeavesTheScreenAsWithoutATerminal) {
    Peer peer("progress-key-5e0a");
    const std::vector<std::string> slugs = {"alpha", "beta", "gamma"};
    const std::vector<std::string> sync = {"sync",         "--all",    "--source-key", peer.key(),
                                           "--source-url", peer.url(), "--target-key", peer.key(),
                                           "--target-url", peer.url()};
    // One job, so the functions' lines reach the terminal while the progress line is up.
    const Env base{
        {"TERM", "xterm"}, {"EDGEWARDEN_JOBS", "1"}, {"EDGEWARDEN_ESZIP_READER", "native"}};
    auto arm = [&] {
        peer.reset();
        for (const auto& slug : slugs) peer.seed(slug, {{"index.ts", kIndex}});
        for (const auto& slug : slugs) peer.fault("slow", "/functions/" + slug + "/body");
    };
    Tool tool;
    ew::test::TempDir plain;
    arm();
    Output piped = tool(sync, plain.path(), base);
    ASSERT_EQ(piped.status, 0) << piped.out;
    ASSERT_EQ(piped.err, "");
    for (unsigned short columns : {80, 20}) {
        SCOPED_TRACE(columns);
        arm();
        ew::test::TempDir onTerminal;
        Env env = base;
        for (const char* name : {"PATH", "HOME", "DENO_DIR", "XDG_CACHE_HOME", "LANG"}) {
            if (const char* v = std::getenv(name)) env.emplace(name, v);
        }
        auto [status, terminal] = runOnTerminal(sync, env, onTerminal.path(), nullptr, columns);
        EXPECT_EQ(status, 0);
        ASSERT_NE(terminal.find("\rDownloading f"), std::string::npos) << terminal;
        EXPECT_EQ(screen(terminal, columns), piped.out) << terminal;
    }
}

// With JSON output the progress line and a retry line still reach the terminal, and standard
// output holds the one document and nothing else.
TEST(Progress, JsonOutputStaysAloneOnStandardOutput) {
    Peer peer("progress-key-2b9d");
    peer.seed("hello", {{"index.ts", kIndex}});
    // The first answer is cut short and the function is read again, slowly.
    peer.fault("cut", "/functions/hello/body");
    peer.fault("slow", "/functions/hello/body");
    const std::vector<std::string> sync = {"sync",     "--slug",       "hello",    "--source-key",
                                           peer.key(), "--source-url", peer.url(), "--target-key",
                                           peer.key(), "--target-url", peer.url()};
    Env env{
        {"TERM", "xterm"}, {"EDGEWARDEN_OUTPUT", "json"}, {"EDGEWARDEN_ESZIP_READER", "native"}};
    for (const char* name : {"PATH", "HOME", "LANG"}) {
        if (const char* v = std::getenv(name)) env.emplace(name, v);
    }
    ew::test::TempDir cwd;
    std::string out;
    auto [status, terminal] = runOnTerminal(sync, env, cwd.path(), &out);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(terminal.find("retrying"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("\rDownloading functions"), std::string::npos) << terminal;
    ASSERT_TRUE(out.ends_with("}\n")) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    auto doc = nlohmann::json::parse(out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << out;
    EXPECT_EQ(doc["completed"], 1);
    EXPECT_EQ(doc["functions"][0]["status"], "copied");
}

}  // namespace
}  // namespace ew::e2e

#endif  // _WIN32
