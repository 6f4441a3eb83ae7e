#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "cmd/command_test.hpp"
#include "cmd/download.hpp"
#include "fixtures/bundles.hpp"
#include "support/test_support.hpp"

namespace {
namespace fs = std::filesystem;
using ew::Env;
using ew::cmd::DownloadOptions;
using ew::test::bundle;
using ew::test::CapturedIo;
using ew::test::expectHanded;
using ew::test::expectHelp;
using ew::test::expectParserError;
using ew::test::FakeDeno;
using ew::test::HelpPage;
using ew::test::kGlobalFlags;
using ew::test::Record;
using ew::test::RecordingServer;
using ew::test::TempDir;

constexpr std::string_view kBodyPath = "/api/edge-api/v1/projects/default/functions/hello/body";

// Every regular file below `root`, as relative paths.
std::set<std::string> filesBelow(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).generic_string());
    }
    return out;
}

#ifndef _WIN32
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}
#endif

Env withInstance(Env env, const RecordingServer& server) {
    env.set("VANTOREL_API_KEY", "secret-key");
    env.set("VANTOREL_API_URL", server.url());
    return env;
}

void serveBody(RecordingServer& server, std::string path, std::string body,
               std::string encoding = {}) {
    server.on("GET", std::move(path),
              [=](const ew::test::ReceivedRequest&, httplib::Response& res) {
                  if (!encoding.empty()) res.set_header("Content-Encoding", encoding);
                  res.set_content(body, "application/octet-stream");
              });
}

class DownloadCommand : public ::testing::Test {
  protected:
    // The modes checked below are those asked for, before the file-creation mask.
    void SetUp() override { oldMask_ = ::umask(022); }
    void TearDown() override { ::umask(oldMask_); }

  private:
    mode_t oldMask_ = 0;
};

TEST_F(DownloadCommand, WritesARealBundleBelowTheSlug) {
    RecordingServer server;
    serveBody(server, std::string(kBodyPath), bundle("v2.eszip.br"), "br");
    TempDir tmp;
    Env env = withInstance(Env::fromProcess(), server);
    env.set("TMPDIR", tmp.path().string());
    CapturedIo cap(env);

    DownloadOptions opt;
    opt.slug = "hello";
    EXPECT_EQ(ew::cmd::runDownload(opt, {}, cap.io), 0);
    EXPECT_EQ(cap.outText(),
              "📥 Downloading function: hello\n"
              "\n✅ Successfully downloaded 9 file(s):\n\n"
              "   ✓ /src/index.ts (67 bytes)\n"
              "   ✓ /src/lib/util.ts (52 bytes)\n"
              "   ✓ /src/my file.ts (28 bytes)\n"
              "   ✓ /rel.ts (22 bytes)\n"
              "   ✓ /src/already.ts (28 bytes)\n"
              "   ✓ mod.ts (25 bytes)\n"
              "   ✓ /src/alias.ts (67 bytes)\n"
              "   ✓ /src/data.json (8 bytes)\n"
              "   ✓ /src/empty.ts (0 bytes)\n"
              "\n📁 Files saved to: hello\n");
    EXPECT_EQ(cap.errText(), "");

    const fs::path out = cap.cwd / "hello";
    EXPECT_EQ(filesBelow(out),
              (std::set<std::string>{"src/index.ts", "src/lib/util.ts", "src/my file.ts", "rel.ts",
                                     "src/already.ts", "mod.ts", "src/alias.ts", "src/data.json",
                                     "src/empty.ts"}));
    EXPECT_EQ(cap.cwd.read("hello/src/lib/util.ts"),
              "export const add = (a: number, b: number) => a + b;\n");
#ifndef _WIN32  // Windows has no permission bits
    EXPECT_EQ(modeOf(out), 0755u);
    EXPECT_EQ(modeOf(out / "src/lib"), 0755u);
    EXPECT_EQ(modeOf(out / "src/index.ts"), 0644u);
#endif
    EXPECT_TRUE(fs::is_empty(tmp.path())) << "temporary script left behind";

    auto req = server.last();
    EXPECT_EQ(req.target, kBodyPath);
    EXPECT_EQ(req.header("apiKey").value_or("<none>"), "secret-key");
}

TEST_F(DownloadCommand, NeverWritesOutsideTheFunctionDirectory) {
    const std::string refused = ": name leads outside the output directory out/deep/hello\n";
    struct Case {
        std::string name, file, encoding, want;
        int exit;
        std::set<std::string> files;
    };
    const Case cases[] = {
        {"names that climb",
         "climb.eszip.gz",
         "gzip",
         "\n✅ Successfully downloaded 4 file(s):\n\n"
         "❌ Failed to save file ../../escape.ts" +
             refused + "❌ Failed to save file ../sibling.ts" + refused +
             "❌ Failed to save file a/.." + refused +
             "   ✓ ok/../fine.ts (5 bytes)\n"
             "\n📁 Files saved to: out/deep/hello\n",
         1,
         {"out/deep/hello/fine.ts"}},
        // An empty path names no file; it is no way out of the directory either.
        {"modules without a usable name",
         "unnamed.eszip",
         "",
         "\n✅ Successfully downloaded 1 file(s):\n\n"
         "   ✓ /kept.ts (5 bytes)\n"
         "\n📁 Files saved to: out/deep/hello\n",
         0,
         {"out/deep/hello/kept.ts"}},
        {"names decoded as written",
         "names.eszip.br",
         "br",
         "\n✅ Successfully downloaded 8 file(s):\n\n"
         "   ✓ /fn/my folder/space file.ts (7 bytes)\n"
         "   ✓ /fn/x#1.ts (5 bytes)\n"
         "   ✓ /fn/x?1.ts (9 bytes)\n"
         "   ✓ /fn/a%20b.ts (8 bytes)\n"
         "   ✓ /fn/grüße.ts (8 bytes)\n"
         "   ✓ /fn/🙂.ts (6 bytes)\n"
         "   ✓ /fn/日本.ts (10 bytes)\n"
         "   ✓ /fn/100%.ts (13 bytes)\n"
         "\n📁 Files saved to: out/deep/hello\n",
         0,
         {"out/deep/hello/fn/my folder/space file.ts", "out/deep/hello/fn/x#1.ts",
          "out/deep/hello/fn/x?1.ts", "out/deep/hello/fn/a%20b.ts", "out/deep/hello/fn/grüße.ts",
          "out/deep/hello/fn/🙂.ts", "out/deep/hello/fn/日本.ts", "out/deep/hello/fn/100%.ts"}},
    };
    for (const auto& c : cases) {
        for (std::string reader : {"deno", "native"}) {
            SCOPED_TRACE(c.name + " (" + reader + ")");
            RecordingServer server;
            serveBody(server, std::string(kBodyPath), bundle(c.file), c.encoding);
            TempDir tmp;
            Env env = withInstance(Env::fromProcess(), server);
            env.set("TMPDIR", tmp.path().string());
            env.set("EDGEWARDEN_ESZIP_READER", reader);
            CapturedIo cap(env);

            DownloadOptions opt;
            opt.slug = "hello";
            opt.output = "out/deep";
            EXPECT_EQ(ew::cmd::runDownload(opt, {}, cap.io), c.exit)
                << "a refused file is a failed download";
            EXPECT_EQ(cap.outText(), "📥 Downloading function: hello\n" + c.want);
            EXPECT_EQ(filesBelow(cap.cwd.path()), c.files);
            EXPECT_TRUE(fs::is_empty(tmp.path()));
        }
    }
}

// The slug names the folder the files go to, so one that is no single folder name would put
// them beside or above it, or into the output folder itself.
TEST_F(DownloadCommand, RefusesASlugThatIsNoFolderNameBeforeAnyRequest) {
    struct Case {
        std::string slug, why;
    };
    const Case cases[] = {
        {"../esc", "cannot hold \"/\""},
        {"a/b", "cannot hold \"/\""},
        {"..\\esc", "cannot hold \"\\\""},
        {".", "cannot be \".\""},
        {"..", "cannot be \"..\""},
        {"", "cannot be empty"},
        {std::string("a\0b", 3), "cannot hold a NUL character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slug);
        RecordingServer server;
        server.otherwise([](const ew::test::ReceivedRequest&, httplib::Response& res) {
            res.set_content(bundle("v2.eszip"), "application/octet-stream");
        });
        CapturedIo cap(withInstance({}, server));
        DownloadOptions opt;
        opt.slug = c.slug;
        opt.output = "out";
        EXPECT_EQ(ew::cmd::runDownload(opt, {}, cap.io), 1);
        std::string shown = c.slug;
        if (auto nul = shown.find('\0'); nul != std::string::npos) shown.replace(nul, 1, "\\0");
        EXPECT_EQ(cap.outText(), "❌ Download refused: invalid slug \"" + shown +
                                     "\": a folder name " + c.why + "\n");
        EXPECT_TRUE(server.requests().empty());
        EXPECT_TRUE(fs::is_empty(cap.cwd.path()));
    }
}

TEST_F(DownloadCommand, SavesWhatItCanAndReportsTheRest) {
    FakeDeno deno;
    RecordingServer server;
    serveBody(server, "/api/edge-api/v1/projects/default/functions/my%20fn/body", "bundle");
    serveBody(server, std::string(kBodyPath), "bundle");
    struct Case {
        std::string name, slug, output, json;
        std::vector<std::pair<std::string, std::string>> existing;  // made before the run
        std::string want;
        int exit;
        std::set<std::string> files;  // below the working directory afterwards
        std::vector<std::pair<std::string, std::string>> contents;
    };
    const std::string header = "📥 Downloading function: hello\n";
    const Case cases[] = {
        {"missing parents of the output",
         "hello",
         "./out/x",
         R"([{"name":"/index.ts","content":"é"}])",
         {},
         header + "\n✅ Successfully downloaded 1 file(s):\n\n   ✓ /index.ts (2 bytes)\n"
                  "\n📁 Files saved to: out/x/hello\n",
         0,
         {"out/x/hello/index.ts"},
         {{"out/x/hello/index.ts", "é"}}},
        {"slug sent as one path segment",
         "my fn",
         ".",
         R"([{"name":"a.ts","content":"a"}])",
         {},
         "📥 Downloading function: my fn\n\n✅ Successfully downloaded 1 file(s):\n\n"
         "   ✓ a.ts (1 bytes)\n\n📁 Files saved to: my fn\n",
         0,
         {"my fn/a.ts"},
         {}},
        {"existing file overwritten",
         "hello",
         ".",
         R"([{"name":"/i.ts","content":"first"}])",
         {{"hello/i.ts", "old content that is longer"}},
         header + "\n✅ Successfully downloaded 1 file(s):\n\n   ✓ /i.ts (5 bytes)\n"
                  "\n📁 Files saved to: hello\n",
         0,
         {"hello/i.ts"},
         {{"hello/i.ts", "first"}}},
        // Two names for one file would lose one of them: nothing is written at all.
        {"two names for one path",
         "hello",
         ".",
         R"([{"name":"/i.ts","content":"first"},{"name":"/new.ts","content":"n"},)"
         R"({"name":"i.ts","content":"second"}])",
         {{"hello/i.ts", "old content that is longer"}},
         header + "❌ Download failed: failed to parse eszip: two files lead to the same path: "
                  "\"/i.ts\" and \"i.ts\"\n",
         1,
         {"hello/i.ts"},
         {{"hello/i.ts", "old content that is longer"}}},
        {"one path spelt two ways",
         "hello",
         ".",
         R"([{"name":"/a//b/./c.ts","content":"1"},{"name":"a/x/../b/c.ts","content":"2"}])",
         {},
         header + "❌ Download failed: failed to parse eszip: two files lead to the same path: "
                  "\"/a//b/./c.ts\" and \"a/x/../b/c.ts\"\n",
         1,
         {},
         {}},
        {"unwritable file skipped, others kept",
         "hello",
         ".",
         R"([{"name":"/sub","content":"x"},{"name":"/a/b.ts","content":"b"},)"
         R"({"name":"/a/b.ts/c.ts","content":"c"},{"name":"/z.ts","content":"z"}])",
         {{"hello/sub/keep", "k"}},
         header + "\n✅ Successfully downloaded 4 file(s):\n\n"
                  "❌ Failed to save file /sub: open hello/sub: Is a directory\n"
                  "   ✓ /a/b.ts (1 bytes)\n"
                  "❌ Failed to save file /a/b.ts/c.ts: mkdir hello/a/b.ts: Not a directory\n"
                  "   ✓ /z.ts (1 bytes)\n\n📁 Files saved to: hello\n",
         1,
         {"hello/sub/keep", "hello/a/b.ts", "hello/z.ts"},
         {{"hello/z.ts", "z"}}},
        {"nothing to write",
         "hello",
         "out",
         "[]",
         {},
         header + "⚠️  No files found\n",
         0,
         {},
         {}},
        {"output directory blocked by a file",
         "hello",
         "blocker",
         R"([{"name":"a.ts","content":"a"}])",
         {{"blocker", ""}},
         header + "❌ Failed to create output directory: mkdir blocker: Not a directory\n",
         1,
         {"blocker"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        CapturedIo cap(withInstance(deno.env(tmp.path(), c.json), server));
        for (const auto& [path, content] : c.existing) cap.cwd.write(path, content);

        DownloadOptions opt;
        opt.slug = c.slug;
        opt.output = c.output;
        EXPECT_EQ(ew::cmd::runDownload(opt, {}, cap.io), c.exit);
        EXPECT_EQ(cap.outText(), c.want);
        EXPECT_EQ(filesBelow(cap.cwd.path()), c.files);
        for (const auto& [path, content] : c.contents) EXPECT_EQ(cap.cwd.read(path), content);
    }
}

TEST_F(DownloadCommand, EndsOnAFailedDownload) {
    RecordingServer server;
    server.answer("GET", std::string(kBodyPath), 404, "not found", "text/plain");
    TempDir tmp, empty;
    struct Case {
        std::string name, slug;
        Env env;
        std::string want;
        std::size_t requests;
    };
    Env noDeno = withInstance(Env(), server);
    noDeno.set("PATH", empty.path().string());
    noDeno.set("EDGEWARDEN_ESZIP_READER", "deno");  // without it a missing runtime is no error
    noDeno.set("TMPDIR", tmp.path().string());
    serveBody(server, "/api/edge-api/v1/projects/default/functions/ok/body", "bundle");
    serveBody(server, "/api/edge-api/v1/projects/default/functions/copies/body",
              bundle("copies.eszip"));
    serveBody(server, "/api/edge-api/v1/projects/default/functions/same/body",
              bundle("same-path.eszip"));
    server.on("GET", "/api/edge-api/v1/projects/default/functions/silent/body", ew::test::stall());
    server.on("GET", "/api/edge-api/v1/projects/default/functions/halfway/body",
              ew::test::stallMidBody(bundle("copies.eszip").substr(0, 100), 1000));
    // The real runtime or the native reader, with the variables given.
    auto reading = [&](std::string reader, std::vector<std::pair<std::string, std::string>> vars) {
        Env env = withInstance(Env::fromProcess(), server);
        env.set("TMPDIR", tmp.path().string());
        env.set("EDGEWARDEN_ESZIP_READER", reader);
        for (auto& [name, value] : vars) env.set(name, value);
        return env;
    };
    const std::string limitFailure =
        "❌ Download failed: failed to parse eszip: the bundle unpacks "
        "to more than ";
    const Case cases[] = {
        {"no configuration", "hello", Env(Env::Map{{"TMPDIR", tmp.path().string()}}),
         "❌ Configuration load failed: ", 0},
        {"404", "hello", withInstance(Env(), server),
         "📥 Downloading function: hello\n"
         "❌ Download failed: download failed (status code: 404): not found\n",
         1},
        {"deno missing", "ok", noDeno,
         "📥 Downloading function: ok\n"
         "❌ Download failed: failed to parse eszip: failed to execute eszip parsing: exec: "
         "\"deno\": executable file not found in $PATH\nStderr: \n",
         1},
        {"past the byte limit", "copies",
         reading("deno", {{"EDGEWARDEN_MAX_UNPACKED_BYTES", "9999"}}),
         "📥 Downloading function: copies\n" + limitFailure +
             "9999 bytes (limit: EDGEWARDEN_MAX_UNPACKED_BYTES)\n",
         1},
        {"past the file limit", "copies",
         reading("native", {{"EDGEWARDEN_MAX_UNPACKED_FILES", "9"}}),
         "📥 Downloading function: copies\n" + limitFailure +
             "9 files (limit: EDGEWARDEN_MAX_UNPACKED_FILES)\n",
         1},
        {"two modules for one path", "same", reading("deno", {}),
         "📥 Downloading function: same\n❌ Download failed: failed to parse eszip: two files lead "
         "to the same path: \"/x.ts\" and \"/x.ts\"\n",
         1},
        {"no answer within the idle time-out, on every attempt", "silent",
         reading("native", {{"EDGEWARDEN_IDLE_TIMEOUT", "1"}, {"EDGEWARDEN_RETRIES", "1"}}),
         "📥 Downloading function: silent\n❌ Download failed: download request failed: Get \"" +
             server.url() +
             "/api/edge-api/v1/projects/default/functions/silent/body\": idle timeout: nothing "
             "sent or received for 1 s\n",
         2},
        {"a body that stops halfway on every attempt", "halfway",
         reading("native", {{"EDGEWARDEN_IDLE_TIMEOUT", "1"}, {"EDGEWARDEN_RETRIES", "1"}}),
         "📥 Downloading function: halfway\n❌ Download failed: failed to read response data: "
         "idle timeout: nothing sent or received for 1 s\n",
         2},
        {"a bad idle time-out refused before any request", "copies",
         reading("native", {{"EDGEWARDEN_IDLE_TIMEOUT", "60s"}}),
         "📥 Downloading function: copies\n❌ Download failed: EDGEWARDEN_IDLE_TIMEOUT must be a "
         "whole number of seconds from 1 to 3600, not \"60s\"\n",
         0},
        {"a bad limit refused before any request", "copies",
         reading("native", {{"EDGEWARDEN_MAX_UNPACKED_BYTES", "256MiB"}}),
         "📥 Downloading function: copies\n❌ Download failed: EDGEWARDEN_MAX_UNPACKED_BYTES must "
         "be a whole number of bytes from 1 to 1099511627776, not \"256MiB\"\n",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t before = server.requests().size();
        CapturedIo cap(c.env);
        DownloadOptions opt;
        opt.slug = c.slug;
        EXPECT_EQ(ew::cmd::runDownload(opt, {}, cap.io), 1);
        EXPECT_TRUE(cap.outText().starts_with(c.want)) << cap.outText();
        EXPECT_EQ(server.requests().size() - before, c.requests);
        EXPECT_TRUE(fs::is_empty(cap.cwd.path()));
        EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
}

// ---- The command line ----

const HelpPage kPage{
    "Download the source code files of a deployed Edge Function from Vantorel.\n"
    "\n"
    "Downloaded files will be automatically decompressed (brotli) and parsed from eszip "
    "format,\n"
    "then saved to the specified directory.\n"
    "\n"
    "Note: This feature requires Deno runtime to be installed.",
    "Usage:\n"
    "  edgewarden download [flags]\n"
    "\n"
    "Examples:\n"
    "  # Download function to current directory\n"
    "  edgewarden download -s my-function\n"
    "\n"
    "  # Download function to specified directory\n"
    "  edgewarden download -s my-function -o ./downloaded-functions\n"
    "\n"
    "  # Download with full configuration\n"
    "  edgewarden download -s my-function -o ./output -k YOUR_KEY -u YOUR_URL\n"
    "\n"
    "Flags:\n"
    "  -h, --help            help for download\n"
    "  -o, --output string   Output directory (default \".\")\n"
    "  -s, --slug string     Function slug (required)" +
        kGlobalFlags};

void addDownload(ew::cli::Command& root, const ew::cmd::GlobalOptions& global, ew::Io& io,
                 const Record& record) {
    ew::cmd::addDownloadCommand(
        root, global, io,
        [record](const ew::cmd::DownloadOptions& o, const ew::cmd::GlobalOptions& g, ew::Io&) {
            record({g.key, g.url, o.slug, o.output});
            return 0;
        });
}

TEST(DownloadCommandLine, Help) {
    expectHelp(addDownload, "download", kPage);
}

// The values are the key, the URL, the slug and the output directory.
TEST(DownloadCommandLine, FlagValuesReachTheRunFunction) {
    expectHanded(addDownload, {
                                  {{"download", "-s", "fn"}, {"", "", "fn", "."}},
                                  {{"download", "-s", "fn", "-o", "out"}, {"", "", "fn", "out"}},
                              });
}

TEST(DownloadCommandLine, ParserErrors) {
    expectParserError(addDownload, "download -o out", kPage, "required flag(s) \"slug\" not set");
}

}  // namespace
