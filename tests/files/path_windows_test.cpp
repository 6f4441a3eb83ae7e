// Path text as Windows spells it: both slashes read, backslashes written, and drives, shares
// and device paths kept whole in front of the directories.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "files/path.hpp"

namespace {
using ew::files::cleanPath;
using ew::files::isBelow;
using ew::files::joinPath;

TEST(WindowsPathText, CleanPathKeepsTheVolume) {
    struct Case {
        std::string_view in, clean;
    };
    const Case cases[] = {
        {"out/deep\\", "out\\deep"},
        {"a/..\\..", ".."},
        // Drives, at their root or on their current directory.
        {"C:\\a\\..\\b", "C:\\b"},
        {"Z:\\..\\x", "Z:\\x"},
        {"Z:/../../x/", "Z:\\x"},
        {"Z:\\", "Z:\\"},
        {"Z:rel", "Z:rel"},
        {"Z:rel\\..\\..", "Z:.."},
        {"Z:", "Z:."},
        // Shares: the root of a share is where its name ends.
        {"\\\\server\\share", "\\\\server\\share"},
        {"\\\\server\\share\\", "\\\\server\\share"},
        {"//server/share/a/../b", "\\\\server\\share\\b"},
        {"\\\\server\\share\\..\\..\\x", "\\\\server\\share\\x"},
        // Device paths.
        {"\\\\?\\C:\\dir", "\\\\?\\C:\\dir"},
        {"\\\\?\\C:\\dir\\..\\..", "\\\\?\\C:\\"},
        {"\\\\?\\C:", "\\\\?\\C:"},
        {"\\\\?\\UNC\\server\\share", "\\\\?\\UNC\\server\\share"},
        {"\\\\?\\unc\\server\\share\\x\\..\\..", "\\\\?\\unc\\server\\share"},
        {"\\\\.\\pipe\\name", "\\\\.\\pipe\\name"},
        // Not volumes: one leading separator, or three.
        {"\\a\\..\\..\\b", "\\b"},
        {"\\\\\\a\\b", "\\a\\b"},
        // A relative path whose first element would read as a drive once the ones before it
        // are gone.
        {"a\\..\\C:\\x", ".\\C:\\x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(cleanPath(c.in), c.clean);
        EXPECT_EQ(cleanPath(c.clean), c.clean) << "cleaning twice changes nothing";
    }
}

TEST(WindowsPathText, JoinPathKeepsTheVolume) {
    struct Case {
        std::string_view name;
        std::initializer_list<std::string_view> elements;
        std::string_view want;
    };
    const Case cases[] = {
        {"slashes", {"./out/deep", "hello"}, "out\\deep\\hello"},
        {"share", {"\\\\server\\share", "fn"}, "\\\\server\\share\\fn"},
        {"share with a trailing separator", {"\\\\server\\share\\", "fn"}, "\\\\server\\share\\fn"},
        {"drive root", {"Z:\\..\\x", "fn"}, "Z:\\x\\fn"},
        {"drive-relative", {"Z:rel", "fn"}, "Z:rel\\fn"},
        {"a bare drive stays drive-relative", {"Z:", "fn"}, "Z:fn"},
        {"device path", {"\\\\?\\C:\\dir", "fn"}, "\\\\?\\C:\\dir\\fn"},
        {"device path to a share",
         {"\\\\?\\UNC\\server\\share", "fn"},
         "\\\\?\\UNC\\server\\share\\fn"},
        {"a later drive is just a name", {"out", "/C:/x"}, "out\\C:\\x"},
        {"names climbing to a drive's place", {"hello", "/../C:/x"}, ".\\C:\\x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(joinPath(c.elements), c.want);
    }
}

TEST(WindowsPathText, RelativePathAndIsBelowStayOnOneVolume) {
    struct Case {
        std::string_view base, target, relative;  // relative "!" = an error
        bool below;
    };
    const Case cases[] = {
        {"\\\\server\\share\\fn", "\\\\server\\share\\fn\\lib\\a.ts", "lib\\a.ts", true},
        {"\\\\server\\share", "\\\\server\\share\\a.ts", "a.ts", true},
        {"\\\\server\\share\\fn", "\\\\server\\other\\fn\\a.ts", "!", false},
        {"\\\\?\\C:\\dir", "\\\\?\\C:\\dir\\a.ts", "a.ts", true},
        {"\\\\?\\C:\\dir", "C:\\dir\\a.ts", "!", false},
        {"C:\\a", "D:\\a\\b", "!", false},
        {"Z:\\out", "Z:out\\a.ts", "!", false},
        {"Z:rel", "Z:rel\\a.ts", "a.ts", true},
        {"Z:\\out", "Z:\\out\\..\\a.ts", "..\\a.ts", false},
        {"hello", "C:\\evil", "!", false},
        {"hello", ".\\C:\\evil", "..\\C:\\evil", false},
        {"", "C:x", "!", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " -> " + std::string(c.target));
        auto got = ew::files::relativePath(c.base, c.target);
        EXPECT_EQ(got.ok() ? *got : "!", c.relative);
        EXPECT_EQ(isBelow(c.base, c.target), c.below);
    }
}

TEST(WindowsPathText, SystemPathLeavesSharesAndDevicePathsAlone) {
    struct Case {
        std::string_view typed, want;  // from the working directory C:\work
    };
    const Case cases[] = {
        {"out\\hello", "C:\\work\\out\\hello"},
        {"\\rooted", "C:\\rooted"},
        {"C:rel", "C:\\work\\rel"},
        {"D:rel", "D:rel"},
        {"D:\\abs", "D:\\abs"},
        {"\\\\server\\share\\x", "\\\\server\\share\\x"},
        {"//server/share", "//server/share"},
        {"\\\\?\\C:\\dir", "\\\\?\\C:\\dir"},
        {"\\\\?\\UNC\\server\\share", "\\\\?\\UNC\\server\\share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(ew::files::pathToUtf8(ew::files::systemPath(c.typed, "C:\\work")), c.want);
    }
}

}  // namespace
