// Windows separators where the commands print system paths: directories are shown with
// backslashes, while the names of source files keep their slashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "cmd/command_test.hpp"
#include "cmd/deploy.hpp"
#include "cmd/download.hpp"
#include "files/path.hpp"
#include "fixtures/bundles.hpp"
#include "support/test_support.hpp"

namespace {
namespace fs = std::filesystem;
using ew::test::CapturedIo;
using ew::test::RecordingServer;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A network share for the test to write through. Wine serves \\server\share from the folder
// dosdevices\unc\server\share of its prefix, so under wine the share is made there; elsewhere
// there is none.
class TestShare {
  public:
    TestShare() {
        const char* prefix = std::getenv("WINEPREFIX");
        if (prefix == nullptr || *prefix == '\0') return;
        const fs::path unc = fs::path("Z:" + std::string(prefix)) / "dosdevices" / "unc";
        std::error_code ec;
        if (!fs::is_directory(unc.parent_path(), ec)) return;
        const std::string name = "ew-test-" + std::to_string(std::random_device{}());
        folder_ = unc / "ew-test-host" / name;
        if (!fs::create_directories(folder_, ec)) {
            folder_.clear();
            return;
        }
        unc_ = "\\\\ew-test-host\\" + name;
    }
    ~TestShare() {
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(folder_, ec);
    }
    TestShare(const TestShare&) = delete;
    TestShare& operator=(const TestShare&) = delete;

    explicit operator bool() const { return !folder_.empty(); }
    const std::string& unc() const { return unc_; }  // \\server\share
    const fs::path& folder() const { return folder_; }

  private:
    std::string unc_;
    fs::path folder_;
};

// How a folder is typed on the command line, how it reads once cleaned, and where it is.
struct Place {
    std::string name, typed, cleaned;
    fs::path folder;
};

// The spellings of folders below `dir` that Windows has beyond plain relative and absolute
// paths, and those of `share` when there is one.
std::vector<Place> placesBelow(const fs::path& dir, const TestShare& share) {
    const std::string at = ew::files::pathToUtf8(dir);  // "C:\...\ew-test-N"
    const std::string drive = at.substr(0, 2);
    const std::string device = "\\\\?\\" + at + "\\dev";
    std::vector<Place> places = {
        {"a .. at the drive's root stays there", drive + "\\..\\" + at.substr(3) + "\\up",
         at + "\\up", dir / "up"},
        {"drive-relative", drive + "rel", drive + "rel", dir / "rel"},
        {"device path", device, device, dir / "dev"},
    };
    if (share) {
        const std::string deviceShare = "\\\\?\\UNC\\" + share.unc().substr(2) + "\\dev";
        places.push_back({"share", share.unc(), share.unc(), share.folder()});
        places.push_back(
            {"device path to a share", deviceShare, deviceShare, share.folder() / "dev"});
    }
    return places;
}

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

TEST(WindowsPaths, DownloadKeepsDrivesSharesAndDevicePaths) {
    RecordingServer server;
    server.on("GET", "/api/edge-api/v1/projects/default/functions/hello/body",
              [](const ew::test::ReceivedRequest&, httplib::Response& res) {
                  res.set_content(ew::test::bundle("v2.eszip"), "application/octet-stream");
              });
    TestShare share;
    CapturedIo cap(ew::test::configEnv(server.url(), "k"));
    for (const auto& place : placesBelow(cap.cwd.path(), share)) {
        SCOPED_TRACE(place.name + ": " + place.typed);
        cap.out.str("");
        ew::cmd::DownloadOptions opt;
        opt.slug = "hello";
        opt.output = place.typed;
        EXPECT_EQ(ew::cmd::runDownload(opt, {}, cap.io), 0);
        const std::string out = cap.outText();
        EXPECT_TRUE(out.ends_with("\n📁 Files saved to: " + place.cleaned + "\\hello\n")) << out;
        EXPECT_EQ(readFile(place.folder / "hello/src/lib/util.ts"),
                  "export const add = (a: number, b: number) => a + b;\n");
    }
}

TEST(WindowsPaths, DeployLoadsFromDrivesSharesAndDevicePaths) {
    RecordingServer server;
    server.otherwise([](const ew::test::ReceivedRequest&, httplib::Response& res) {
        res.status = 201;
        res.set_content("{}", "application/json");
    });
    TestShare share;
    CapturedIo cap(ew::test::configEnv(server.url(), "k"));
    for (const auto& place : placesBelow(cap.cwd.path(), share)) {
        SCOPED_TRACE(place.name + ": " + place.typed);
        fs::create_directories(place.folder / "fn/lib");
        std::ofstream(place.folder / "fn/index.ts") << "i";
        std::ofstream(place.folder / "fn/lib/util.ts") << "u";
        cap.out.str("");
        ew::cmd::DeployOptions opt;
        opt.functionName = "hello";
        opt.dir = place.typed + "\\fn";
        EXPECT_EQ(ew::cmd::runDeploy(opt, {}, cap.io), 0);
        const std::string want = "📁 Loading directory: " + opt.dir +
                                 "\n✅ Loaded 2 file(s)\n   - index.ts (1 bytes)\n"
                                 "   - lib/util.ts (1 bytes)\n";
        EXPECT_EQ(firstLines(cap.outText(), 4), want);
        EXPECT_NE(server.last().body.find("filename=\"lib/util.ts\""), std::string::npos);
    }
}

}  // namespace
