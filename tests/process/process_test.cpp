#include "process/process.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>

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
