// Windows separators where the commands print system paths: directories are shown with
// backslashes, while the names of source files keep their slashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "cmd/command_test.hpp"
#include "cmd/deploy.hpp"
#include "cmd/download.hpp"
#include "fixtures/bundles.hpp"
#include "support/test_support.hpp"

namespace {
using ew::test::CapturedIo;
using ew::test::RecordingServer;

std::string firstLines(const std::string& text, int n) {
    std::size_t end = 0;
    for (int i = 0; i < n && end != std::string::npos; ++i) {
        end = text.find('\n', end == 0 ? 0 : end + 1);
    }
    return end == std::string::npos ? text : text.substr(0, end + 1);
}

TEST(WindowsPaths, DeployShowsDirectoriesWithBackslashesAndNamesWithSlashes) {
    RecordingServer server;
    server.otherwise([](const ew::test::ReceivedRequest&, httplib::Response& res) {
        res.status = 201;
        res.set_content("{}", "application/json");
    });
    struct Case {
        std::string name, dir, want;
    };
    const Case cases[] = {
        {"default directories", "",
         "📁 Loading directory: vantorel\\functions\\hello\n"
         "📁 Loading shared directory: vantorel\\functions\\_shared\n"
         "✅ Loaded 1 shared file(s)\n✅ Loaded 3 file(s)\n   - index.ts (1 bytes)\n"
         "   - lib/util.ts (1 bytes)\n   - ../_shared/cors.ts (1 bytes)\n"},
        {"--dir as typed", "vantorel/functions/hello",
         "📁 Loading directory: vantorel/functions/hello\n✅ Loaded 2 file(s)\n"
         "   - index.ts (1 bytes)\n   - lib/util.ts (1 bytes)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedIo cap(ew::test::configEnv(server.url(), "k"));
        cap.cwd.write("vantorel/functions/hello/index.ts", "i");
        cap.cwd.write("vantorel/functions/hello/lib/util.ts", "u");
        cap.cwd.write("vantorel/functions/_shared/cors.ts", "c");
        ew::cmd::DeployOptions opt;
        opt.functionName = "hello";
        opt.dir = c.dir;
        EXPECT_EQ(ew::cmd::runDeploy(opt, {}, cap.io), 0);
        int lines = static_cast<int>(std::count(c.want.begin(), c.want.end(), '\n'));
        EXPECT_EQ(firstLines(cap.outText(), lines), c.want);
        const std::string body = server.last().body;
        EXPECT_NE(body.find("filename=\"lib/util.ts\""), std::string::npos);
        EXPECT_EQ(body.find("lib\\\\util.ts"), std::string::npos);
    }
}

TEST(WindowsPaths, DownloadSavesBelowTheSystemPathOfTheOutput) {
    RecordingServer server;
    server.on("GET", "/api/edge-api/v1/projects/default/functions/hello/body",
              [](const ew::test::ReceivedRequest&, httplib::Response& res) {
                  res.set_content(ew::test::bundle("v2.eszip"), "application/octet-stream");
              });
    struct Case {
        std::string name, output, shown;
        std::u8string file;
    };
    const Case cases[] = {
        {"slashes typed", "./out/deep", "out\\deep\\hello", u8"out/deep/hello/src/lib/util.ts"},
        {"backslashes typed", "out\\deep\\", "out\\deep\\hello",
         u8"out/deep/hello/src/lib/util.ts"},
        {"non-ASCII folder", "d\u00e9j\u00e0", "d\u00e9j\u00e0\\hello",
         u8"d\u00e9j\u00e0/hello/src/lib/util.ts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedIo cap(ew::test::configEnv(server.url(), "k"));
        ew::cmd::DownloadOptions opt;
        opt.slug = "hello";
        opt.output = c.output;
        EXPECT_EQ(ew::cmd::runDownload(opt, {}, cap.io), 0);
        const std::string out = cap.outText();
        EXPECT_TRUE(out.ends_with("\n📁 Files saved to: " + c.shown + "\n")) << out;
        EXPECT_NE(out.find("   ✓ /src/lib/util.ts (52 bytes)\n"), std::string::npos) << out;
        EXPECT_EQ(cap.cwd.read(std::filesystem::path(c.file)),
                  "export const add = (a: number, b: number) => a + b;\n");
    }
}

}  // namespace
