#include "process/process.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

// The C library fails to record a change of directory only when it runs out of memory. This
// definition stands in front of it for the whole test program so that a test can make it fail;
// otherwise it passes the call on.
namespace {
int refuseChdirWith = 0;
}  // namespace

extern "C" int posix_spawn_file_actions_addchdir_np(posix_spawn_file_actions_t* actions,
                                                    const char* path) noexcept {
    if (refuseChdirWith != 0) return refuseChdirWith;
    using Fn = int (*)(posix_spawn_file_actions_t*, const char*);
    static const auto real =
        reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "posix_spawn_file_actions_addchdir_np"));
    return real(actions, path);
}

namespace {
namespace fs = std::filesystem;
using ew::Env;
using ew::process::Command;

// A fresh directory below the system's temporary directory, removed afterwards.
class ScratchDir {
  public:
    ScratchDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("ew-process-test-" + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

void writeFile(const fs::path& p, std::string_view text, fs::perms perms) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    fs::permissions(p, perms);
}

constexpr auto kExec = fs::perms::owner_all;
constexpr auto kPlain = fs::perms::owner_read | fs::perms::owner_write;

TEST(LookPath, TakesTheFirstMatchAndRefusesRelativeOnes) {
    ScratchDir scratch;
    const fs::path root = scratch.path();
    writeFile(root / "abs" / "tool", "#!/bin/sh\n", kExec);
    writeFile(root / "plain" / "tool", "not executable", kPlain);
    fs::create_directories(root / "dir" / "tool");
    writeFile(root / "rel" / "tool", "#!/bin/sh\n", kExec);
    writeFile(root / "tool", "#!/bin/sh\n", kExec);  // in the working directory itself

    const std::string abs = (root / "abs").string();
    const std::string refused =
        "exec: \"tool\": cannot run executable found relative to current directory";
    const std::string missing = "exec: \"tool\": executable file not found in $PATH";
    struct Case {
        std::string name, path, want, error;
    };
    const Case cases[] = {
        {"absolute entry", abs, (root / "abs" / "tool").string(), ""},
        {"non-executable file and directory skipped",
         (root / "plain").string() + ":" + (root / "dir").string() + ":" + abs,
         (root / "abs" / "tool").string(), ""},
        {"relative entry refused", "rel:" + abs, "", refused},
        {"dot refused", ".:" + abs, "", refused},
        {"empty entry is the current directory", ":" + abs, "", refused},
        {"trailing empty entry", (root / "plain").string() + ":", "", refused},
        {"absolute match before a relative one", abs + ":rel", (root / "abs" / "tool").string(),
         ""},
        {"nothing found", (root / "plain").string() + ":" + (root / "nowhere").string(), "",
         missing},
        {"unset PATH", "", "", missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        if (!c.path.empty()) env.set("PATH", c.path);
        auto got = ew::process::lookPath("tool", env, root);
        if (c.error.empty()) {
            ASSERT_TRUE(got.ok()) << got.error().text();
            EXPECT_EQ(got->string(), c.want);
        } else {
            ASSERT_FALSE(got.ok()) << *got;
            EXPECT_EQ(got.error().text(), c.error);
        }
    }
}

Command shell(std::string script) {
    return Command{"/bin/sh", {"-c", std::move(script)}, nullptr, {}};
}

TEST(Run, FeedsAndDrainsLargeStreamsWithoutStalling) {
    // Bigger than any pipe buffer in every direction, and with the child writing its error
    // stream before it reads a byte, so a runner that fed first and drained later would hang.
    std::string input(6 << 20, '\0');
    std::mt19937 gen(7);
    for (auto& ch : input) ch = static_cast<char>(gen());
    auto got = ew::process::run(shell("head -c 3000000 /dev/zero >&2; cat; echo done >&2"), input);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_TRUE(got->success());
    EXPECT_TRUE(got->out == input);
    EXPECT_EQ(got->err.size(), 3000000u + 5u);
    EXPECT_EQ(got->err.substr(got->err.size() - 5), "done\n");
}

TEST(Run, ReportsHowTheChildEnded) {
    struct Case {
        std::string name, script;
        std::size_t inputSize;
        std::string describe, out, err;
    };
    const Case cases[] = {
        {"exit status", "echo out; echo err >&2; exit 3", 0, "exit status 3", "out\n", "err\n"},
        {"input left unread is no failure", "exit 0", 8 << 20, "exit status 0", "", ""},
        {"input half read", "head -c 10 >/dev/null; echo ok", 8 << 20, "exit status 0", "ok\n", ""},
        {"signal", "kill -KILL $$", 0, "signal: Killed", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string input(c.inputSize, 'x');
        auto got = ew::process::run(shell(c.script), input);
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_EQ(got->describe(), c.describe);
        EXPECT_EQ(got->out, c.out);
        EXPECT_EQ(got->err, c.err);
    }
}

TEST(Run, GivesTheChildItsEnvironmentAndDirectory) {
    ScratchDir scratch;
    Env env(Env::Map{{"ONLY", "this"}});
    Command cmd = shell("echo \"$ONLY|${HOME-unset}\"; pwd");
    cmd.env = &env;
    cmd.cwd = scratch.path();
    auto got = ew::process::run(cmd, {});
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(got->out, "this|unset\n" + fs::canonical(scratch.path()).string() + "\n");
}

TEST(Run, ReportsADirectoryTheChildCannotStartIn) {
    ScratchDir scratch;
    writeFile(scratch.path() / "plain", "x", kPlain);
    struct Case {
        std::string name;
        fs::path cwd;
        int refuse;  // what recording the change of directory fails with; 0: it succeeds
        std::string reason;
    };
    const Case cases[] = {
        {"missing", scratch.path() / "missing", 0, "No such file or directory"},
        {"a file", scratch.path() / "plain", 0, "Not a directory"},
        {"not recorded", scratch.path(), ENOMEM, "Cannot allocate memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Command cmd = shell("pwd");
        cmd.cwd = c.cwd;
        refuseChdirWith = c.refuse;
        auto got = ew::process::run(cmd, {});
        refuseChdirWith = 0;
        ASSERT_FALSE(got.ok()) << got->out;
        EXPECT_EQ(got.error().text(), "start /bin/sh: chdir " + c.cwd.string() + ": " + c.reason);
    }
}

TEST(Run, HoldsTheOutputsToTheirCaps) {
    struct Case {
        std::string name, script;
        std::size_t maxOutput, maxErrorOutput;
        std::string error;  // set when the run must fail
        std::size_t outSize, errSize;
        bool errTruncated;
    };
    const std::size_t none = ew::process::kUnlimited;
    const Case cases[] = {
        {"within both", "printf 1234; printf 12 >&2", 4, 2, "", 4, 2, false},
        {"standard error cut, the rest drained", "head -c 3000000 /dev/zero >&2; echo done", none,
         1000, "", 5, 1000, true},
        // A child that would write forever is ended, not waited for.
        {"standard output past its cap ends the child", "yes; echo never >&2", 100000, none,
         "standard output exceeds 100000 bytes", 0, 0, false},
        {"one byte too many", "printf 12345", 4, none, "standard output exceeds 4 bytes", 0, 0,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Command command = shell(c.script);
        command.maxOutput = c.maxOutput;
        command.maxErrorOutput = c.maxErrorOutput;
        auto got = ew::process::run(command, {});
        if (!c.error.empty()) {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().text(), c.error);
            continue;
        }
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_EQ(got->out.size(), c.outSize);
        EXPECT_EQ(got->err.size(), c.errSize);
        EXPECT_EQ(got->errTruncated, c.errTruncated);
    }
}

TEST(Run, FailsToStartAMissingProgram) {
    ScratchDir scratch;
    auto missing = (scratch.path() / "nothing-here").string();
    auto got = ew::process::run(Command{missing, {}, nullptr, {}}, "input");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), "start " + missing + ": No such file or directory");

    // A missing program is no fault of a directory the child can enter.
    auto inDir = ew::process::run(Command{missing, {}, nullptr, scratch.path()}, "input");
    ASSERT_FALSE(inDir.ok());
    EXPECT_EQ(inDir.error().text(), "start " + missing + ": No such file or directory");
}

TEST(TempDir, FollowsTmpdir) {
    EXPECT_EQ(ew::process::tempDir(Env(Env::Map{{"TMPDIR", "/some/where"}})),
              fs::path("/some/where"));
    EXPECT_EQ(ew::process::tempDir(Env(Env::Map{{"TMPDIR", ""}})), fs::path("/tmp"));
    EXPECT_EQ(ew::process::tempDir(Env()), fs::path("/tmp"));
}

TEST(TempFile, IsPrivateAndGoneAfterUse) {
    ScratchDir scratch;
    fs::path seen;
    {
        auto file = ew::process::createTempFile(scratch.path(), "parse-eszip-", ".ts");
        ASSERT_TRUE(file.ok()) << file.error().text();
        seen = file->path();
        const std::string name = seen.filename().string();
        ASSERT_TRUE(name.starts_with("parse-eszip-") && name.ends_with(".ts")) << name;
        const std::string digits = name.substr(12, name.size() - 15);
        ASSERT_FALSE(digits.empty());
        EXPECT_TRUE(digits.size() == 1 || digits[0] != '0') << digits;
        EXPECT_LE(std::stoull(digits), 4294967295ull);
        EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);

        struct stat st {};
        ASSERT_EQ(::stat(seen.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_TRUE(file->write("hello").ok());
        file->close();
        file->close();
        std::ifstream in(seen);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
    }
    EXPECT_FALSE(fs::exists(seen));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST(PrivateDir, OnlyItsOwnerMayEnterAndItGoesWithItsContent) {
    ScratchDir scratch;
    const mode_t oldMask = ::umask(0777);  // a mask that would take every permission away
    auto dir = ew::process::createPrivateDir(scratch.path(), "d-", [] { return 7u; });
    ::umask(oldMask);
    ASSERT_TRUE(dir.ok()) << dir.error().text();
    EXPECT_EQ(dir->path(), scratch.path() / "d-7");
    struct stat st {};
    ASSERT_EQ(::stat(dir->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    writeFile(dir->path() / "sub" / "file", "x", kPlain);

    auto again = ew::process::createPrivateDir(scratch.path(), "d-", [n = 6u]() mutable {
        return ++n;  // 7 is taken, 8 is not
    });
    ASSERT_TRUE(again.ok()) << again.error().text();
    EXPECT_EQ(again->path(), scratch.path() / "d-8");

    auto missing = ew::process::createPrivateDir(scratch.path() / "missing", "d-");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(
        missing.error().text().starts_with("mkdir " + (scratch.path() / "missing/d-").string()))
        << missing.error().text();

    *dir = ew::process::PrivateDir();
    *again = ew::process::PrivateDir();
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// Whether process `pid` has ended: gone, or a zombie nobody has reaped yet.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    auto close = line.rfind(')');
    return close != std::string::npos && line.compare(close + 2, 1, "Z") == 0;
}

TEST(AbandonAll, EndsTheChildrenAndRemovesTheTemporaryPaths) {
    // It never gives its lock back, so it runs in a process of its own.
    ScratchDir scratch;
    const fs::path root = scratch.path();
    EXPECT_EXIT(
        {
            auto dir = ew::process::createPrivateDir(root, "d-");
            auto file = ew::process::createTempFile(root, "f-", ".tmp");
            if (!dir || !file) std::_Exit(2);
            writeFile(dir->path() / "script.ts", "x", kPlain);
            const fs::path pidFile = root / "pid";
            std::thread runner([&] {
                (void)ew::process::run(shell("echo $$ > " + pidFile.string() + "; exec sleep 30"),
                                       {});
            });
            runner.detach();
            std::error_code ec;
            // Missing or still empty: the shell has not written it yet.
            auto written = [&] {
                auto size = fs::file_size(pidFile, ec);
                return !ec && size > 0;
            };
            for (int i = 0; i < 3000 && !written(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::ifstream in(pidFile);
            pid_t child = 0;
            if (!(in >> child)) std::_Exit(3);
            ew::process::abandonAll();
            for (int i = 0; i < 500 && !ended(child); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            const bool gone = !fs::exists(dir->path()) && !fs::exists(file->path());
            std::_Exit(ended(child) && gone ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
    std::error_code ec;
    fs::remove(root / "pid", ec);
    EXPECT_TRUE(fs::is_empty(root));
}

TEST(TempFile, DrawsAgainOnAClashAndGivesUp) {
    ScratchDir scratch;
    writeFile(scratch.path() / "p-5.ts", "taken", kPlain);
    std::vector<std::uint32_t> draws{5, 5, 4294967295u};
    std::size_t i = 0;
    auto file =
        ew::process::createTempFile(scratch.path(), "p-", ".ts", [&] { return draws[i++]; });
    ASSERT_TRUE(file.ok()) << file.error().text();
    EXPECT_EQ(file->path(), scratch.path() / "p-4294967295.ts");

    int calls = 0;
    auto stuck = ew::process::createTempFile(scratch.path(), "p-", ".ts", [&] {
        ++calls;
        return 5u;
    });
    ASSERT_FALSE(stuck.ok());
    EXPECT_EQ(calls, 10000);
    EXPECT_EQ(stuck.error().text(), "create " + (scratch.path() / "p-*.ts").string() +
                                        ": no free name after 10000 attempts");

    auto nodir = ew::process::createTempFile(scratch.path() / "missing", "p-", ".ts");
    ASSERT_FALSE(nodir.ok());
    EXPECT_TRUE(nodir.error().text().ends_with(": No such file or directory"))
        << nodir.error().text();
}

}  // namespace
