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

// Runs the binary with standard error on a fresh pseudo-terminal; `out` receives standard
// output. Returns the exit status and what reached the terminal.
std::pair<int, std::string> runOnTerminal(const std::vector<std::string>& args, const Env& env,
                                          const fs::path& cwd, std::string& out) {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    ew::test::TempDir outDir;
    const fs::path outFile = outDir / "stdout";
    int outFd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<std::string> argv{ew::test::programPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = detail::spawn(argv, &env, cwd, devnull, outFd, slave);
    ::close(devnull);
    ::close(outFd);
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
    out = outDir.read("stdout");
    return {status, terminal};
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
        auto [status, terminal] = runOnTerminal(c.args, env, onTerminal.path(), out);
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

}  // namespace
}  // namespace ew::e2e

#endif  // _WIN32
