// Directory and file writes through the Windows spellings of a path: device paths, drives
// typed with a ".." at their root, and drive-relative paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/path.hpp"
#include "files/read_write.hpp"
#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using ew::test::TempDir;

TEST(WindowsFileWrites, MakeDirsAndWriteFileFollowTheVolume) {
    TempDir tmp;
    const std::string where = ew::files::pathToUtf8(tmp.path());  // "C:\...\ew-test-N"
    ASSERT_EQ(where[1], ':') << where;
    const std::string drive = where.substr(0, 2);
    struct Case {
        std::string name, dir;
        fs::path made;  // below tmp
    };
    const Case cases[] = {
        {"device path", "\\\\?\\" + where + "\\device\\deep", "device/deep"},
        {"a .. at the drive's root", drive + "\\..\\" + where.substr(3) + "\\rooted", "rooted"},
        {"drive-relative, on the working directory", drive + "rel\\deep", "rel/deep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = ew::files::makeDirs(c.dir, tmp.path());
        ASSERT_TRUE(made.ok()) << made.error().text();
        EXPECT_TRUE(fs::is_directory(tmp / c.made));
        const std::string file = ew::files::joinPath({c.dir, "a.txt"});
        auto written = ew::files::writeFile(file, "line\r\nnext\n", tmp.path());
        ASSERT_TRUE(written.ok()) << written.error().text();
        EXPECT_EQ(tmp.read(c.made / "a.txt"), "line\r\nnext\n") << "line ends untranslated";
    }
}

TEST(WindowsFileWrites, ErrorsNameTheOperationAndTheCleanedPath) {
    TempDir tmp;
    tmp.write("blocker", "");
    fs::create_directories(tmp / "dir");
    auto made = ew::files::makeDirs("./blocker//x/y", tmp.path());
    ASSERT_FALSE(made.ok());
    EXPECT_TRUE(made.error().text().starts_with("mkdir blocker: ")) << made.error().text();

    auto written = ew::files::writeFile("dir", "x", tmp.path());
    ASSERT_FALSE(written.ok());
    EXPECT_TRUE(written.error().text().starts_with("open dir: ")) << written.error().text();
}

}  // namespace
