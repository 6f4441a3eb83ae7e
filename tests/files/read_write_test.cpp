// Directory and file writes as POSIX systems see them: permission bits and error wording.
#include "files/read_write.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using ew::test::TempDir;

unsigned modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

class FileWrites : public ::testing::Test {
  protected:
    // The modes checked below are those asked for, before the file-creation mask.
    void SetUp() override { oldMask_ = ::umask(022); }
    void TearDown() override { ::umask(oldMask_); }

  private:
    mode_t oldMask_ = 0;
};

TEST_F(FileWrites, MakeDirsCreatesWhatIsMissingAndNamesWhatStopsIt) {
    struct Case {
        std::string name, path;
        std::vector<std::string> files;  // made before the call
        std::string error;               // empty: success
        std::vector<std::string> dirs;   // there afterwards
    };
    TempDir outer;  // the working directory's parent, for paths that climb out of it
    const Case cases[] = {
        {"missing parents", "a/b/c", {}, "", {"a", "a/b", "a/b/c"}},
        {"some there already", "a/b", {"a/keep"}, "", {"a", "a/b"}},
        {"climbing out and back", "x/../../work/made", {}, "", {"made"}},
        {"a file in the way", "blocker/x", {"blocker"}, "mkdir blocker: Not a directory", {}},
        {"shown cleaned, as far as it got",
         "./a//f/./g",
         {"a/f"},
         "mkdir a/f: Not a directory",
         {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(outer / "work");
        fs::create_directories(outer / "work");
        const fs::path work = outer / "work";
        for (const auto& f : c.files) {
            fs::create_directories((work / f).parent_path());
            std::ofstream(work / f) << "";
        }
        auto got = ew::files::makeDirs(c.path, work);
        EXPECT_EQ(got.ok() ? "" : got.error().text(), c.error);
        for (const auto& d : c.dirs) {
            EXPECT_TRUE(fs::is_directory(work / d)) << d;
            if (c.files.empty()) {
                EXPECT_EQ(modeOf(work / d), 0755u) << d;
            }
        }
    }
}

TEST_F(FileWrites, MakeDirsTakesAbsolutePathsAsTheyAre) {
    TempDir tmp, elsewhere;
    ASSERT_TRUE(ew::files::makeDirs((tmp / "x/y").string(), elsewhere.path()).ok());
    EXPECT_TRUE(fs::is_directory(tmp / "x/y"));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(FileWrites, WriteFileWritesTheWholeContent) {
    TempDir tmp;
    const std::string binary("\x00\xff\r\nline\n", 9);
    ASSERT_TRUE(ew::files::writeFile("new.bin", binary, tmp.path()).ok());
    EXPECT_EQ(tmp.read("new.bin"), binary);
    EXPECT_EQ(modeOf(tmp / "new.bin"), 0644u);

    tmp.write("old.txt", "a longer text that was there before");
    fs::permissions(tmp / "old.txt", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(ew::files::writeFile("old.txt", "short", tmp.path()).ok());
    EXPECT_EQ(tmp.read("old.txt"), "short");
    EXPECT_EQ(modeOf(tmp / "old.txt"), 0600u) << "an existing file keeps its permissions";

    const std::string big(3 << 20, 'b');
    ASSERT_TRUE(ew::files::writeFile("big", big, tmp.path()).ok());
    EXPECT_EQ(fs::file_size(tmp / "big"), big.size());
}

TEST_F(FileWrites, WriteErrorsNameTheOperationAndThePath) {
    TempDir tmp;
    fs::create_directories(tmp / "dir");
    struct Case {
        std::string path, want;
    };
    const Case cases[] = {
        {"dir", "open dir: Is a directory"},
        {"missing/x.ts", "open missing/x.ts: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto got = ew::files::writeFile(c.path, "x", tmp.path());
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().text(), c.want);
    }

    int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    auto got = ew::files::writeAll(readOnly, "data", "/dev/null");
    ::close(readOnly);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), "write /dev/null: Bad file descriptor");
}

}  // namespace
