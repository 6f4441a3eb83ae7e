/*
 * Tests of the source-file helpers: loadFiles, which collects deployable .ts, .js and .json files
 * below a directory into FileItems, plus baseName and findEntrypoint. The FileTree fixture makes a
 * fresh mkdtemp directory for each test and fills it with files, directories and symbolic links.
 * It hands loadFiles an Io rooted there, so typed relative paths resolve against it and warnings
 * land in err_. Table tests rebuild the tree for every row by calling TearDown and SetUp by hand.
 * Expectations pin the walk order, the names relative to the typed directory, and the exact error
 * and warning texts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "utils/source_files.hpp"

namespace {

namespace fs = std::filesystem;
using ew::utils::loadFiles;

// A scratch directory that the test fills with a tree and removes afterwards.
class FileTree : public ::testing::Test {
  protected:
    // mkdtemp replaces the XXXXXX in place, which is why the template is a mutable string. The
    // ASSERT stops the test when no directory could be made.
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "ew-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
    }
    // Rights are restored first because a test may leave directories without read or execute bits,
    // which remove_all could not descend into. Each step uses the error_code overload, so nothing
    // throws here.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(root_, fs::perms::all, ec);
        for (auto& p : fs::recursive_directory_iterator(root_, ec)) {
            fs::permissions(p.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(root_, ec);
    }

    void file(const std::string& rel, const std::string& content) {
        fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    void dir(const std::string& rel) { fs::create_directories(root_ / rel); }
    // The target is stored as given, so a relative target resolves from the link's own directory,
    // not from root_.
    void link(const std::string& target, const std::string& rel) {
        fs::create_directories((root_ / rel).parent_path());
        fs::create_symlink(target, root_ / rel);
    }

    // An Io whose working directory is the scratch directory, so typed paths stay relative.
    ew::Io io() { return ew::Io{out_, err_, ew::Env{}, root_}; }

    // The warnings written so far, each with its date and time checked and removed.
    std::vector<std::string> warnings() {
        // Each warning starts with a date and time. The regex checks that prefix and suffix()
        // keeps the rest, so the compared texts do not change from run to run.
        static const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
        std::vector<std::string> lines;
        std::istringstream in(err_.str());
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            EXPECT_TRUE(std::regex_search(line, m, stamp)) << line;
            lines.push_back(m.suffix());
        }
        return lines;
    }

    static std::vector<std::string> names(const std::vector<ew::model::FileItem>& files) {
        std::vector<std::string> out;
        for (const auto& f : files) out.push_back(f.name);
        return out;
    }

    fs::path root_;
    std::ostringstream out_, err_;
};

using Strings = std::vector<std::string>;

TEST_F(FileTree, CollectsDeployableFilesInWalkOrder) {
    struct Case {
        std::string name;
        Strings files;  // created with their own path as content
        Strings want;
    };
    // Byte order puts uppercase first, so Utils.ts precedes deno.json. Entries sort by their own
    // names: directory a comes before a-b, and both before a.ts, since a prefix sorts first and
    // '-' sorts before '.'.
    const Case cases[] = {
        {"sorted by byte order, subdirectory where its name sorts",
         {"index.ts", "deno.json", "README.md", "Utils.ts", "lib/util.ts", "lib/types.d.ts"},
         {"Utils.ts", "deno.json", "index.ts", "lib/types.d.ts", "lib/util.ts"}},
        {"a subdirectory's files come before a later sibling file",
         {"index.ts", "admin/index.ts"},
         {"admin/index.ts", "index.ts"}},
        {"names are sorted, not whole paths",
         {"a.ts", "a-b/x.ts", "a/x.ts"},
         {"a/x.ts", "a-b/x.ts", "a.ts"}},
        {"extension compared exactly",
         {"a.TS", "a.tsx", "a.mjs", "a.jsonc", "a.ts.bak", "Makefile", ".ts", "x.d.ts", "m.js",
          "c.json"},
         {".ts", "c.json", "m.js", "x.d.ts"}},
        {"a dot in a directory name is no extension",
         {"lib.old/notes", "lib.old/x.ts", "v1.ts/readme"},
         {"lib.old/x.ts"}},
        {"hidden and dependency folders are entered",
         {".hidden/a.ts", "node_modules/pkg/index.js", "z.ts"},
         {".hidden/a.ts", "node_modules/pkg/index.js", "z.ts"}},
        {"deep nesting", {"a/b/c/d/e.ts"}, {"a/b/c/d/e.ts"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh root for each row keeps files from earlier rows out, and clearing err_ does the
        // same for warnings.
        TearDown();
        SetUp();
        err_.str("");
        for (const auto& f : c.files) file("fn/" + f, f);
        auto io = this->io();
        auto got = loadFiles("fn", io);
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_EQ(names(*got), c.want);
        // Each file holds its own relative path as content, so this checks that every name is
        // paired with the right file's bytes.
        for (const auto& f : *got) EXPECT_EQ(f.content, f.name);
        EXPECT_EQ(err_.str(), "");
    }
}

TEST_F(FileTree, NamesAreRelativeToTheDirectoryAsTyped) {
    file("custom/path/index.ts", "export default 1;\n");
    file("custom/path/sub/empty.json", "");
    // The length argument keeps the leading NUL byte, which a plain literal would stop at.
    const std::string binary("\x00\xff\r\n", 4);
    file("custom/path/sub/bin.js", binary);
    dir("custom/other");
    // Each spelling of one directory, with ., .., doubled slashes or an absolute path, must give
    // names relative to it, without any prefix from the typed text.
    for (const std::string& typed :
         Strings{"custom/path", "./custom/path/", "custom//path/.", "custom/other/../path",
                 (root_ / "custom/path").string()}) {
        SCOPED_TRACE(typed);
        auto io = this->io();
        auto got = loadFiles(typed, io);
        ASSERT_TRUE(got.ok()) << got.error().text();
        ASSERT_EQ(names(*got), (Strings{"index.ts", "sub/bin.js", "sub/empty.json"}));
        EXPECT_EQ((*got)[0].content, "export default 1;\n");
        EXPECT_EQ((*got)[1].content, binary);
        EXPECT_EQ((*got)[2].content, "");
    }
}

TEST_F(FileTree, ALinkedTopFolderIsFollowed) {
    file("target/index.ts", "i");
    file("target/lib/util.ts", "u");
    file("elsewhere/other.ts", "o");
    link("../../elsewhere", "target/lib/linked-dir");  // below the top: not entered
    link("../../elsewhere/other.ts", "target/lib/alias.ts");
    link("missing.ts", "target/gone.ts");
    link("target", "linked");
    link("target", "linked.ts");
    link("linked", "link-to-link");
    dir("parent");
    link("../target", "parent/inner");
    link(".", "target/self");  // a loop below the top is never entered
    // Each typed path reaches target through at least one link: directly, with a trailing slash,
    // through a link named like a .ts file, through a link to a link, and through a relative link
    // inside another directory.
    for (const std::string& typed : Strings{"linked", "linked/", "linked.ts", "link-to-link",
                                            "parent/inner", (root_ / "linked").string()}) {
        SCOPED_TRACE(typed);
        err_.str("");
        auto io = this->io();
        auto got = loadFiles(typed, io);
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_EQ(names(*got), (Strings{"index.ts", "lib/alias.ts", "lib/util.ts"}));
        EXPECT_EQ((*got)[1].content, "o");
        // The warning shows the typed path followed by exactly one slash, so a trailing slash is
        // not doubled.
        std::string shown = typed.ends_with('/') ? typed : typed + "/";
        EXPECT_EQ(warnings(), (Strings{"Warning: failed to read file " + shown + "gone.ts: open " +
                                       shown + "gone.ts: no such file or directory"}));
    }
}

TEST_F(FileTree, ReportsWhyADirectoryCannotBeCollected) {
    file("fn/README.md", "# docs");
    file("plain.ts", "x");
    dir("empty");
    link("nowhere", "dangling");
    link("plain.ts", "linked-file");
    struct Case {
        std::string name, dir, want;
        Strings warnings = {};
    };
    // Errors name the path as typed. Not-accessible errors append the system's stat message, which
    // reads "stat : " for an empty path.
    const Case cases[] = {
        {"missing", "vantorel/functions/nope",
         "directory does not exist or is not accessible: stat vantorel/functions/nope: no such "
         "file or directory"},
        {"empty path", "",
         "directory does not exist or is not accessible: stat : no such file "
         "or directory"},
        {"a file", "plain.ts", "plain.ts is not a directory"},
        {"only README.md", "fn/", "no deployable files (.ts, .js, .json) found in directory fn/"},
        {"empty directory", "empty",
         "no deployable files (.ts, .js, .json) found in directory empty"},
        {"a dangling link", "dangling",
         "directory does not exist or is not accessible: stat dangling: no such file or "
         "directory"},
        {"a link to a file", "linked-file", "linked-file is not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        err_.str("");
        auto io = this->io();
        auto got = loadFiles(c.dir, io);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().text(), c.want);
        EXPECT_EQ(warnings(), c.warnings);
    }
}

TEST_F(FileTree, NotAccessibleKeepsTheSystemErrorAsCause) {
    auto io = this->io();
    auto got = loadFiles("missing", io);
    ASSERT_FALSE(got.ok());
    ASSERT_NE(got.error().cause(), nullptr);
    EXPECT_EQ(got.error().cause()->text(), "stat missing: no such file or directory");
}

// Names are chosen so the walk meets a, b, c, d, e, f, then lib. The expected warnings follow that
// order, and lib/inner.ts comes last.
TEST_F(FileTree, UnreadableFilesAreWarnedAboutAndLeftOut) {
    file("fn/a.ts", "a");
    link("nowhere.ts", "fn/b-dangling.ts");
    file("fn/lib/inner.ts", "inner");
    link("lib", "fn/c-linked-dir.ts");  // a link is not entered, and reading it fails
    ASSERT_EQ(mkfifo((root_ / "fn/d-pipe.ts").c_str(), 0644), 0);
    link("a.ts", "fn/e-alias.ts");   // a link to a file is read through the link
    link("lib", "fn/f-linked-dir");  // not entered, no extension: skipped without a word

    auto io = this->io();
    auto got = loadFiles("./fn", io);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(names(*got), (Strings{"a.ts", "e-alias.ts", "lib/inner.ts"}));
    EXPECT_EQ((*got)[1].content, "a");
    EXPECT_EQ(
        warnings(),
        (Strings{
            "Warning: failed to read file fn/b-dangling.ts: open fn/b-dangling.ts: no such "
            "file or directory",
            "Warning: failed to read file fn/c-linked-dir.ts: read fn/c-linked-dir.ts: is a "
            "directory",
            "Warning: failed to read file fn/d-pipe.ts: open fn/d-pipe.ts: not a regular file",
        }));
    EXPECT_EQ(out_.str(), "");
}

// The one .ts entry fails to read, so after its warning nothing is collected and the no-files
// error follows.
TEST_F(FileTree, OnlyUnreadableFilesGiveTheNoFilesError) {
    link("nowhere.ts", "fn/index.ts");
    auto io = this->io();
    auto got = loadFiles("fn", io);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), "no deployable files (.ts, .js, .json) found in directory fn");
    EXPECT_EQ(warnings().size(), 1u);
}

// Runs `fn` in a child process that has given up root's right to read every directory, and
// returns the text it produced. Without root the call runs in place.
std::string withoutPrivileges(const std::function<std::string()>& fn) {
    // Root can list any directory whatever its mode bits, so the permission test means something
    // only after dropping to user and group 65534. Without root, the caller already lacks that
    // right.
    if (geteuid() != 0) return fn();
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    // The child sends its text through the pipe. Exit codes 2 and 3 mark a failed privilege drop
    // and a short write, so the parent can tell them from success.
    if (pid == 0) {
        close(fds[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        std::string text = fn();
        ssize_t w = write(fds[1], text.data(), text.size());
        _exit(w == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    // Closing the write end lets read see end of file once the child exits. The exit status is
    // checked so a failed child is not taken for empty output.
    close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child failed with status " + std::to_string(status);
    }
    return text;
}

TEST_F(FileTree, ASubdirectoryThatCannotBeListedEndsTheCollection) {
    file("fn/a.ts", "a");
    file("fn/locked/x.ts", "x");
    file("fn/z.ts", "z");
    // Group and others get read and search rights so the dropped user can reach fn. fn/locked
    // keeps only execute bits, so it can be entered by path but not listed.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                               fs::perms::group_read | fs::perms::others_read);
    for (auto& p : fs::recursive_directory_iterator(root_)) {
        fs::permissions(p.path(),
                        fs::perms::group_read | fs::perms::others_read |
                            (p.is_directory() ? fs::perms::group_exec | fs::perms::others_exec
                                              : fs::perms::none),
                        fs::perm_options::add);
    }
    fs::permissions(root_ / "fn/locked",
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);

    std::string got = withoutPrivileges([&] {
        std::ostringstream out, err;
        ew::Io io{out, err, ew::Env{}, root_};
        auto files = loadFiles("fn", io);
        return files.ok() ? "collected " + std::to_string(files->size()) + " files"
                          : files.error().text() + "|" + err.str();
    });
    // A directory that cannot be listed fails the whole collection with no warnings, unlike
    // unreadable files, which are warned about and skipped.
    EXPECT_EQ(got, "failed to traverse directory: open fn/locked: permission denied|");
}

TEST(BaseName, LastElementOfAName) {
    struct Case {
        std::string_view in, base;
    };
    // baseName drops trailing slashes, treats a backslash as a separator and returns the last
    // element as written, without resolving . or .., so a//b/./c/.. gives "..".
    const Case cases[] = {
        {"vantorel/functions/hello", "hello"},
        {"./custom/path/", "path"},
        {"a//b/./c/..", ".."},
        {"vantorel/functions/../x", "x"},
        {"../../a", "a"},
        {"/../a/", "a"},
        {"", ""},
        {"src\\index.ts", "index.ts"},
        {"lib/index.ts//", "index.ts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ew::utils::baseName(c.in), c.base);
    }
}

TEST(FindEntrypoint, TheIndexNearestTheTop) {
    struct Case {
        std::string name;
        Strings files;     // in list order
        std::string want;  // empty when there is none
    };
    // The winner is the index.ts with the fewest separators before it, counting backslashes and ..
    // steps like any level; the first wins a tie. With a/b/c/index.ts at 3, x/index.ts at 1 and
    // a/b/index.ts at 2, x/index.ts is chosen.
    const Case cases[] = {
        {"a folder that sorts first does not win over the top",
         {"components/index.ts", "index.ts"},
         "index.ts"},
        {"the nearest of nested ones",
         {"a/b/c/index.ts", "x/index.ts", "a/b/index.ts"},
         "x/index.ts"},
        {"equally near: the first in the list", {"b/index.ts", "a/index.ts"}, "b/index.ts"},
        {"one index.ts, however deep", {"main.ts", "a/b/c/index.ts", "z.ts"}, "a/b/c/index.ts"},
        {"a backslash separates as a slash does",
         {"src\\lib\\index.ts", "src/index.ts"},
         "src/index.ts"},
        {"a parent step counts as a level",
         {"../_shared/index.ts", "lib/index.ts"},
         "lib/index.ts"},
        {"only the exact name counts", {"Index.ts", "index.tsx", "myindex.ts", "index.ts.bak"}, ""},
        {"no files", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ew::model::FileItem> files;
        for (const auto& f : c.files) files.push_back({f, ""});
        const ew::model::FileItem* got = ew::utils::findEntrypoint(files);
        EXPECT_EQ(got == nullptr ? "" : got->name, c.want);
    }
}

}  // namespace
