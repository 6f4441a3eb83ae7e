// The Windows side of the process module: the search with PATHEXT and its refusals, children
// started with CreateProcessW, the temporary directory and files. The child programs are this
// test program itself, started again in a mode chosen by an environment variable.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "process/process.hpp"
#include "process/system.hpp"
#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using ew::Env;
using ew::process::Command;
using ew::process::system::narrow;
using ew::process::system::widen;

constexpr const char* kChildMode = "EW_PROCESS_TEST_CHILD";

// Loops because WriteFile may accept fewer bytes than asked, as a pipe can; remove_prefix drops
// the `n` bytes written, and a failed write ends the loop with the rest unwritten.
void writeAll(HANDLE h, std::string_view data) {
    while (!data.empty()) {
        DWORD n = 0;
        if (!WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr)) return;
        data.remove_prefix(n);
    }
}

// Reads up to `limit` bytes of standard input (all of it when negative).
std::string readInput(long long limit) {
    std::string in;
    char buf[65536];
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    // A negative limit keeps reading until ReadFile fails or returns zero bytes, which is what
    // happens once the writer closes its end of the pipe.
    while (limit < 0 || static_cast<long long>(in.size()) < limit) {
        DWORD want = sizeof buf;
        // Each read is clipped to what the limit still allows. With limit 10, the first read asks
        // for 10 bytes rather than 65536, so nothing past the limit is consumed.
        if (limit >= 0) want = static_cast<DWORD>(std::min<long long>(want, limit - in.size()));
        DWORD got = 0;
        if (!ReadFile(h, buf, want, &got, nullptr) || got == 0) break;
        in.append(buf, got);
    }
    return in;
}

// The return value becomes the child's exit status. An unknown mode gives 99, which no test
// expects.
int childMain(std::string_view mode) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
    if (mode == "cat") {
        // The error stream fills before a byte of input is read.
        writeAll(err, std::string(3000000, '\0'));
        writeAll(out, readInput(-1));
        writeAll(err, "done\n");
        return 0;
    }
    if (mode == "exit3") {
        writeAll(out, "out\n");
        writeAll(err, "err\n");
        return 3;
    }
    if (mode == "head10") {
        // Only 10 bytes are consumed before exiting, so a parent still writing 8 MiB finds the
        // pipe closed; the test expects this to count as a normal exit 0.
        readInput(10);
        writeAll(out, "ok\n");
        return 0;
    }
    // The test expects this status reported as the unsigned decimal 3221225477, not as a negative
    // int.
    if (mode == "crash") return static_cast<int>(0xC0000005u);
    if (mode == "env") {
        const char* only = std::getenv("ONLY");
        const char* other = std::getenv("EW_NOT_PASSED");
        wchar_t cwd[MAX_PATH];
        // `n` is the length without the terminator, so the view holds exactly the directory name.
        DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
        // Prints "ONLY|EW_NOT_PASSED" with "unset" for a missing variable, then the working
        // directory on a second line.
        writeAll(out, std::string(only ? only : "unset") + "|" + (other ? other : "unset") + "\n" +
                          narrow(std::wstring_view(cwd, n)) + "\n");
        return 0;
    }
    if (mode == "args") {
        int argc = 0;
        // Re-parses the raw command line with the system's own splitting rules, so the test checks
        // that the parent's quoting survives the round trip. argv[0] is skipped, and LocalFree
        // releases the array CommandLineToArgvW allocated.
        wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
        for (int i = 1; i < argc; ++i) writeAll(out, narrow(argv[i]) + "\n");
        LocalFree(argv);
        return 0;
    }
    return 99;
}

// Runs before gtest's main when this program was started as a child.
const int kChildStatus = [] {
    // Initialising this namespace-scope constant runs before main, so a child exits through
    // std::exit with its mode's status and never reaches gtest.
    if (const char* mode = std::getenv(kChildMode)) std::exit(childMain(mode));
    return 0;
}();

fs::path self() {
    wchar_t buf[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return fs::path(std::wstring(buf, n));
}

// This program as a child in `mode`, with our environment plus the mode.
Command child(std::string_view mode, Env& env, std::vector<std::string> args = {}) {
    // `env` is an out-parameter because the Command stores `&env`. The caller's Env must therefore
    // outlive the run, and edits made to it after this call, as in
    // GivesTheChildItsEnvironmentAndDirectory, still reach the child.
    env = Env::fromProcess();
    env.set(kChildMode, std::string(mode));
    return Command{self(), std::move(args), &env, {}};
}

TEST(LookPath, SearchesWithPathextAndRefusesRelativeMatches) {
    ew::test::TempDir root;
    root.write("abs/tool.exe", "x");
    root.write("abs/tool", "no extension");
    root.write("cmd/tool.cmd", "x");
    root.write("both/tool.com", "x");
    root.write("both/tool.exe", "x");
    root.write("plain/tool", "no extension");
    // A directory named like a match, so the search must skip non-files.
    fs::create_directories(root / "dir" / "tool.exe");
    // A semicolon in the name, reachable only through the quoted PATH entry.
    root.write("semi;colon/tool.exe", "x");
    // Gives the relative entry "rel", resolved from cwd "clean", a real match, so the expected
    // refusal comes from the entry being relative, not from an absent file.
    root.write("clean/rel/tool.exe", "x");
    // A match in the "dotted" cwd, found by the implicit current-directory search unless
    // NoDefaultCurrentDirectoryInExePath is set.
    root.write("dotted/tool.exe", "x");

    auto at = [&](const char* rel) { return narrow((root / rel).native()); };
    const std::string refused =
        "exec: \"tool\": cannot run executable found relative to current directory";
    const std::string missing = "exec: \"tool\": executable file not found in %PATH%";
    struct Case {
        std::string name;
        std::string pathVar, path, pathext, cwd;
        bool noCurrentDir;
        std::string want, error;
    };
    // Fields are the name, the search variable's name and value, PATHEXT (empty means the
    // defaults), the cwd under root, whether NoDefaultCurrentDirectoryInExePath is set, then the
    // expected path or the expected error.
    const Case cases[] = {
        {"absolute entry, default extensions", "PATH", at("abs"), "", "clean", false,
         at("abs\\tool.exe"), ""},
        {"a name without a listed extension is passed over", "PATH", at("plain") + ";" + at("abs"),
         "", "clean", false, at("abs\\tool.exe"), ""},
        {"directory named like the program passed over", "PATH", at("dir") + ";" + at("abs"), "",
         "clean", false, at("abs\\tool.exe"), ""},
        {"PATHEXT extensions tried in their order", "PATH", at("both"), ".EXE;.COM", "clean", false,
         at("both\\tool.exe"), ""},
        {"default order takes .com first", "PATH", at("both"), "", "clean", false,
         at("both\\tool.com"), ""},
        {"PATHEXT entry without its full stop", "PATH", at("cmd"), "CMD", "clean", false,
         at("cmd\\tool.cmd"), ""},
        {"extension not in PATHEXT", "PATH", at("cmd") + ";" + at("abs"), ".EXE", "clean", false,
         at("abs\\tool.exe"), ""},
        {"quoted entry keeps its semicolon", "PATH", "\"" + at("semi;colon") + "\"", "", "clean",
         false, at("semi;colon\\tool.exe"), ""},
        {"empty entries skipped", "PATH", ";;" + at("abs"), "", "clean", false, at("abs\\tool.exe"),
         ""},
        {"variable name in another case", "Path", at("abs"), "", "clean", false,
         at("abs\\tool.exe"), ""},
        {"relative entry refused", "PATH", "rel;" + at("abs"), "", "clean", false, "", refused},
        {"dot entry refused", "PATH", ".;" + at("abs"), "", "dotted", false, "", refused},
        {"current directory searched first and refused", "PATH", at("abs"), "", "dotted", false, "",
         refused},
        {"current directory alone refused", "PATH", "", "", "dotted", false, "", refused},
        {"current directory left out on request", "PATH", at("abs"), "", "dotted", true,
         at("abs\\tool.exe"), ""},
        {"current directory that the search path names too", "PATH", at("dotted"), "", "dotted",
         false, at("dotted\\tool.exe"), ""},
        {"nothing found", "PATH", at("plain") + ";" + at("nowhere"), "", "clean", false, "",
         missing},
        {"no search path", "", "", "", "clean", false, "", missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty Env, so nothing from this process's environment leaks in; an empty pathVar
        // leaves no search variable at all.
        Env env;
        if (!c.pathVar.empty()) env.set(c.pathVar, c.path);
        if (!c.pathext.empty()) env.set("PATHEXT", c.pathext);
        if (c.noCurrentDir) env.set("NoDefaultCurrentDirectoryInExePath", "1");
        auto got = ew::process::lookPath("tool", env, root / c.cwd);
        if (c.error.empty()) {
            ASSERT_TRUE(got.ok()) << got.error().text();
            EXPECT_EQ(narrow(got->native()), c.want);
        } else {
            ASSERT_FALSE(got.ok()) << narrow(got->native());
            EXPECT_EQ(got.error().text(), c.error);
        }
    }
}

TEST(CommandLine, ArgumentsArriveUnchanged) {
    // Covers an empty argument, spaces, embedded quotes, backslashes before a quote and at the
    // end, a tab and non-ASCII. None contains a newline, since the child prints one argument per
    // line.
    const std::vector<std::string> args{"plain",       "",        "two words",    "quote\"inside",
                                        "back\\slash", "trail\\", "trail\\ \\\\", "\\\"",
                                        "tab\there",   "ü€😀"};
    Env env;
    auto got = ew::process::run(child("args", env, args), {});
    ASSERT_TRUE(got.ok()) << got.error().text();
    std::string want;
    for (const auto& a : args) want += a + "\n";
    EXPECT_EQ(got->out, want);
}

TEST(Run, FeedsAndDrainsLargeStreamsWithoutStalling) {
    // 6 MiB of bytes from a fixed seed, with every byte value possible. This is far beyond a pipe
    // buffer, so together with the child's early stderr output, sequential feeding and reading
    // would stall.
    std::string input(6 << 20, '\0');
    std::mt19937 gen(7);
    for (auto& ch : input) ch = static_cast<char>(gen());
    Env env;
    auto got = ew::process::run(child("cat", env), input);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_TRUE(got->success());
    // EXPECT_TRUE, so a mismatch does not print both 6 MiB strings.
    EXPECT_TRUE(got->out == input);
    EXPECT_EQ(got->err.size(), 3000000u + 5u);
    EXPECT_EQ(got->err.substr(got->err.size() - 5), "done\n");
}

TEST(Run, ReportsHowTheChildEnded) {
    struct Case {
        std::string name, mode;
        std::size_t inputSize;
        std::string describe, out, err;
    };
    // In the 8 MiB case, exit3 never reads its input, so the broken stdin pipe must not turn into
    // a run failure.
    const Case cases[] = {
        {"exit status", "exit3", 0, "exit status 3", "out\n", "err\n"},
        {"input left unread is no failure", "exit3", 8 << 20, "exit status 3", "out\n", "err\n"},
        {"input half read", "head10", 8 << 20, "exit status 0", "ok\n", ""},
        {"exception code as an unsigned number", "crash", 0, "exit status 3221225477", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        auto got = ew::process::run(child(c.mode, env), std::string(c.inputSize, 'x'));
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_EQ(got->describe(), c.describe);
        EXPECT_EQ(got->out, c.out);
        EXPECT_EQ(got->err, c.err);
    }
}

TEST(Run, GivesTheChildItsEnvironmentAndDirectory) {
    ew::test::TempDir scratch;
    // Set in this process so that Env::fromProcess in child() copies it; the child printing
    // "unset" then proves env.unset removed it. child() is called before the edits because it
    // overwrites `env`.
    SetEnvironmentVariableW(L"EW_NOT_PASSED", L"ours");
    Env env;
    Command cmd = child("env", env);
    env.set("ONLY", "this");
    env.unset("EW_NOT_PASSED");
    cmd.cwd = scratch.path();
    auto got = ew::process::run(cmd, {});
    // Cleared before the assertions, so a failing one does not leave the variable behind.
    SetEnvironmentVariableW(L"EW_NOT_PASSED", nullptr);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(got->out, "this|unset\n" + narrow(scratch.path().native()) + "\n");
}

TEST(Run, FailsToStartAMissingProgram) {
    ew::test::TempDir scratch;
    fs::path missing = scratch / "nothing-here.exe";
    auto got = ew::process::run(Command{missing, {}, nullptr, {}}, "input");
    ASSERT_FALSE(got.ok());
    // Only the "start <path>: " prefix is fixed; the size check requires some reason text to
    // follow it.
    const std::string prefix = "start " + narrow(missing.native()) + ": ";
    EXPECT_TRUE(got.error().text().starts_with(prefix)) << got.error().text();
    EXPECT_GT(got.error().text().size(), prefix.size());
}

TEST(TempDir, FollowsTheSystemsOrder) {
    struct Case {
        std::string name;
        Env::Map vars;
        std::string want;
    };
    // TMP, then TEMP, then USERPROFILE; an empty TMP is passed over like an unset one.
    const Case cases[] = {
        {"TMP first",
         {{"TMP", "C:\\tmp"}, {"TEMP", "C:\\temp"}, {"USERPROFILE", "C:\\me"}},
         "C:\\tmp"},
        {"then TEMP", {{"TMP", ""}, {"TEMP", "C:\\temp"}, {"USERPROFILE", "C:\\me"}}, "C:\\temp"},
        {"then the profile", {{"USERPROFILE", "C:\\me"}}, "C:\\me"},
        {"names without regard to case", {{"tmp", "C:\\tmp"}}, "C:\\tmp"},
        {"non-ASCII", {{"TMP", "C:\\Users\\Jos\u00e9\\Temp"}}, "C:\\Users\\Jos\u00e9\\Temp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(narrow(ew::process::tempDir(Env(c.vars)).native()), c.want);
    }
    // With none of them, the system's own answer.
    fs::path fallback = ew::process::tempDir(Env());
    EXPECT_TRUE(fallback.is_absolute()) << narrow(fallback.native());
}

TEST(TempFile, IsExclusiveAndGoneAfterUse) {
    ew::test::TempDir scratch;
    fs::path seen;
    {
        // The first draw, 5, collides with the file written next, so createTempFile must draw
        // again; 4294967295, the largest uint32, shows the whole number spelled in decimal in the
        // name.
        std::vector<std::uint32_t> draws{5, 4294967295u};
        std::size_t i = 0;
        scratch.write("parse-eszip-5.ts", "taken");
        auto file = ew::process::createTempFile(scratch.path(), "parse-eszip-", ".ts",
                                                [&] { return draws[i++]; });
        ASSERT_TRUE(file.ok()) << file.error().text();
        seen = file->path();
        EXPECT_EQ(seen, scratch / "parse-eszip-4294967295.ts");
        // Bytes go out as they are: no line end translation.
        ASSERT_TRUE(file->write("a\nb\r\n").ok());
        // Closed before reading back, so the bytes are on disk.
        file->close();
        EXPECT_EQ(scratch.read("parse-eszip-4294967295.ts"), "a\nb\r\n");
    }
    // Leaving the scope destroys the file object, which removes its file while the pre-existing
    // "taken" file is left as it was.
    EXPECT_FALSE(fs::exists(seen));
    EXPECT_EQ(scratch.read("parse-eszip-5.ts"), "taken");
}

}  // namespace
