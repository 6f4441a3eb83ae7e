// Path text as POSIX systems spell it; path_windows_test.cpp has the Windows spellings.
#include "files/path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {
using ew::Status;
using ew::files::checkPathElement;
using ew::files::cleanPath;
using ew::files::isBelow;
using ew::files::joinPath;
using ew::files::parentPath;

TEST(PathText, CleanPath) {
    struct Case {
        std::string_view in, clean;
    };
    const Case cases[] = {
        {"vantorel/functions/hello", "vantorel/functions/hello"},
        {"./custom/path/", "custom/path"},
        {"a//b/./c/..", "a/b"},
        {"vantorel/functions/../x", "vantorel/x"},
        {"../../a", "../../a"},
        {"/../a/", "/a"},
        {"", "."},
        {"src\\index.ts", "src\\index.ts"},
        {"lib/index.ts//", "lib/index.ts"},
        {"a/../..", ".."},
        {"../a/..", ".."},
        {"/", "/"},
        // Only Windows reads drives and shares.
        {"C:\\x\\..", "C:\\x\\.."},
        {"C:/../x", "x"},
        {"//server/share/../x", "/server/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(cleanPath(c.in), c.clean);
    }
}

TEST(PathText, RelativePath) {
    struct Case {
        std::string_view base, target, want;  // want "!" = an error
    };
    const Case cases[] = {
        {"./custom/path/", "custom/path/sub/x.ts", "sub/x.ts"},
        {".", "x.ts", "x.ts"},
        {"a", "a", "."},
        {"a/b", "a/c/d", "../c/d"},
        {"/abs", "rel", "!"},
        {"../up", "x", "!"},
        {"a/b", "a", ".."},
        {"a", "../x", "../../x"},
        {"/a", "/a/b/../c", "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " -> " + std::string(c.target));
        auto got = ew::files::relativePath(c.base, c.target);
        EXPECT_EQ(got.ok() ? *got : "!", c.want);
    }
    auto refused = ew::files::relativePath("/abs", "rel");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "Rel: can't make rel relative to /abs");
}

TEST(PathText, JoinPath) {
    struct Case {
        std::string_view name;
        std::initializer_list<std::string_view> elements;
        std::string_view want;
    };
    const Case cases[] = {
        {"cleaned", {"vantorel", "functions/", "./hello"}, "vantorel/functions/hello"},
        {"empty elements skipped", {"", "out", "", "hello"}, "out/hello"},
        {"nothing", {"", ""}, ""},
        {"a rooted name stays below", {"out/hello", "/src/index.ts"}, "out/hello/src/index.ts"},
        {"climbing out", {"out/hello", "../../../x"}, "../x"},
        {"the output directory", {".", "hello"}, "hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(joinPath(c.elements), c.want);
    }
}

TEST(PathText, IsBelowAndParentPath) {
    struct Case {
        std::string_view dir, target;
        bool below;
    };
    const Case cases[] = {
        {"out/hello", "out/hello/src/a.ts", true},
        {"out/hello", "./out//hello/a.ts", true},
        {"out/hello", "out/hello", false},
        {"out/hello", "out/hello/a/..", false},
        {"out/hello", "out/hello/../x", false},
        {"out/hello", "out/hello2/a.ts", false},
        {"out/hello", "/out/hello/a.ts", false},
        {"/out", "/out/a.ts", true},
        {"/", "/a", true},
        {".", "a.ts", true},
        {".", "../a.ts", false},
        {"../up", "../up/a.ts", true},
        {"../up", "../a.ts", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " > " + std::string(c.target));
        EXPECT_EQ(isBelow(c.dir, c.target), c.below);
    }

    struct Parent {
        std::string_view path, parent;
    };
    const Parent parents[] = {
        {"out/hello/a.ts", "out/hello"}, {"a.ts", "."}, {"/a.ts", "/"}, {"/", "/"}, {".", "."},
    };
    for (const auto& p : parents) {
        SCOPED_TRACE(p.path);
        EXPECT_EQ(parentPath(p.path), p.parent);
    }
}

TEST(PathText, CheckPathElementRefusesWhatLeavesOrNamesTheFolder) {
    struct Case {
        std::string_view name;
        std::string_view error;  // empty when the name is one element
    };
    const Case cases[] = {
        {"hello", ""},
        {"hello-world_2", ""},
        {"...", ""},
        {".hidden", ""},
        {"a..b", ""},
        {"", "cannot be empty"},
        {".", "cannot be \".\""},
        {"..", "cannot be \"..\""},
        {"../esc", "cannot hold \"/\""},
        {"a/b", "cannot hold \"/\""},
        {"/", "cannot hold \"/\""},
        {"..\\esc", "cannot hold \"\\\""},
        {std::string_view("a\0b", 3), "cannot hold a NUL character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Status got = checkPathElement(c.name);
        if (c.error.empty()) {
            EXPECT_TRUE(got.ok()) << got.error().text();
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().text(), c.error);
        }
    }
}

TEST(PathText, SystemPathTakesRelativePathsBelowTheWorkingDirectory) {
    struct Case {
        std::string_view typed, workDir, want;
    };
    const Case cases[] = {
        {"out/hello", "/work", "/work/out/hello"},
        {"../x", "/work", "/work/../x"},
        {"/abs/x", "/work", "/abs/x"},
        {"out", "", "out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(ew::files::systemPath(c.typed, c.workDir).string(), c.want);
    }
}

}  // namespace
