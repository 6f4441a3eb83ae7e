#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <utility>

#include "cmd/command_test.hpp"
#include "cmd/deploy.hpp"

namespace {

using namespace ew::test;
using Files = std::vector<std::pair<std::string, std::string>>;

const std::string kPath = "/api/edge-api/v1/projects/default/functions/deploy?slug=";

// The upload as the instance must receive it, for a given boundary.
std::string multipart(const std::string& boundary, const std::string& slug,
                      const std::string& metadata, const Files& files) {
    std::string b = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"slug\"\r\n\r\n" +
                    slug + "\r\n--" + boundary +
                    "\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" + metadata;
    for (const auto& [name, content] : files) {
        b += "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
             "\"; filename=\"" + name + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
             content;
    }
    return b + "\r\n--" + boundary + "--\r\n";
}

std::string banner(const std::string& slug, const std::string& name, const std::string& entry) {
    return "\n📋 Deploy Configuration:\n   Slug: " + slug + "\n   Name: " + name +
           "\n   Entrypoint: " + entry + "\n   Verify JWT: true (fixed)\n\n⏳ Deploying...\n";
}

const std::string kIndex = "export default 1;\n";   // 18 bytes
const std::string kUtil = "export const u = 1;\n";  // 20 bytes
const std::string kCors = "cors\n";                 // 5 bytes

const Files kFunction = {{"vantorel/functions/hello/index.ts", kIndex},
                         {"vantorel/functions/hello/lib/util.ts", kUtil}};
const Files kShared = {{"vantorel/functions/_shared/cors.ts", kCors},
                       {"vantorel/functions/_shared/lib/x.js", ""},
                       {"vantorel/functions/_shared/README.md", "# shared"}};

Files operator+(Files a, const Files& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Built by a constructor, not as an aggregate: GCC 12 at -O3 takes the string of an aggregate
// nested in a table of cases for uninitialized when the table is destroyed.
struct Answer {
    Answer() = default;
    Answer(int status, std::string body) : status(status), body(std::move(body)) {}
    int status = 0;
    std::string body;
};

struct Upload {
    std::string query;  // after "?slug="
    std::string slug;   // in the slug part
    std::string metadata;
    Files files;
};

TEST(DeployCommand, OutputAndRequest) {
    const std::string created = R"({"slug":"hello","id":"f1","version":2})";
    const std::string createdShown =
        "Response status code: 201\nResponse content:\n{\n  \"id\": \"f1\",\n  \"slug\": "
        "\"hello\",\n  \"version\": 2\n}\n";
    const std::string helloListing = "   - index.ts (18 bytes)\n   - lib/util.ts (20 bytes)\n";
    const std::string helloMeta =
        R"({"entrypoint_path":"index.ts","name":"hello","verify_jwt":true})";
    const Files helloFiles = {{"index.ts", kIndex}, {"lib/util.ts", kUtil}};

    struct Case {
        std::string name;
        Files tree;
        std::string slug, dir, displayName;
        Answer answer;
        std::string want;
        int exit;
        std::optional<Upload> upload;
        Files links = {};  // symbolic links made after the tree: where, then what they name
    };
    const Case cases[] = {
        {"default directory with the shared files after the function's",
         kFunction + kShared,
         "hello",
         "",
         "",
         {201, created},
         "📁 Loading directory: vantorel/functions/hello\n"
         "📁 Loading shared directory: vantorel/functions/_shared\n"
         "✅ Loaded 2 shared file(s)\n✅ Loaded 4 file(s)\n" +
             helloListing +
             "   - ../_shared/cors.ts (5 bytes)\n   - ../_shared/lib/x.js (0 bytes)\n" +
             banner("hello", "hello", "index.ts") + "✅ Deploy successful!\n\n" + createdShown,
         0,
         Upload{"hello", "hello", helloMeta,
                helloFiles + Files{{"../_shared/cors.ts", kCors}, {"../_shared/lib/x.js", ""}}}},
        {"--dir as typed, names relative to it, no shared directory",
         Files{{"custom/path/index.ts", kIndex}} + kShared,
         "hello",
         "./custom/path/",
         "",
         {200, ""},
         "📁 Loading directory: ./custom/path/\n✅ Loaded 1 file(s)\n   - index.ts (18 bytes)\n" +
             banner("hello", "hello", "index.ts") +
             "✅ Deploy successful!\n\nResponse status code: 200\nResponse content: \n",
         0,
         Upload{"hello", "hello", helloMeta, {{"index.ts", kIndex}}}},
        {"--dir naming the default directory still skips the shared one",
         kFunction + kShared,
         "hello",
         "vantorel/functions/hello",
         "",
         {201, created},
         "📁 Loading directory: vantorel/functions/hello\n✅ Loaded 2 file(s)\n" + helloListing +
             banner("hello", "hello", "index.ts") + "✅ Deploy successful!\n\n" + createdShown,
         0,
         Upload{"hello", "hello", helloMeta, helloFiles}},
        {"a shared directory without source files is a warning",
         kFunction + Files{{"vantorel/functions/_shared/README.md", "x"}},
         "hello",
         "",
         "",
         {201, created},
         "📁 Loading directory: vantorel/functions/hello\n"
         "📁 Loading shared directory: vantorel/functions/_shared\n"
         "⚠️  Warning: Failed to load shared files: no deployable files (.ts, .js, .json) "
         "found "
         "in "
         "directory vantorel/functions/_shared\n"
         "✅ Loaded 2 file(s)\n" +
             helloListing + banner("hello", "hello", "index.ts") + "✅ Deploy successful!\n\n" +
             createdShown,
         0,
         Upload{"hello", "hello", helloMeta, helloFiles}},
        {"a linked shared folder is followed",
         kFunction + Files{{"common/cors.ts", kCors}, {"common/lib/x.js", ""}},
         "hello",
         "",
         "",
         {201, created},
         "📁 Loading directory: vantorel/functions/hello\n"
         "📁 Loading shared directory: vantorel/functions/_shared\n"
         "✅ Loaded 2 shared file(s)\n✅ Loaded 4 file(s)\n" +
             helloListing +
             "   - ../_shared/cors.ts (5 bytes)\n   - ../_shared/lib/x.js (0 bytes)\n" +
             banner("hello", "hello", "index.ts") + "✅ Deploy successful!\n\n" + createdShown,
         0,
         Upload{"hello", "hello", helloMeta,
                helloFiles + Files{{"../_shared/cors.ts", kCors}, {"../_shared/lib/x.js", ""}}},
         {{"vantorel/functions/_shared", "../../common"}}},
        {"a linked function folder is followed",
         {{"work/hello/index.ts", kIndex}, {"work/hello/lib/util.ts", kUtil}},
         "hello",
         "",
         "",
         {201, created},
         "📁 Loading directory: vantorel/functions/hello\n✅ Loaded 2 file(s)\n" + helloListing +
             banner("hello", "hello", "index.ts") + "✅ Deploy successful!\n\n" + createdShown,
         0,
         Upload{"hello", "hello", helloMeta, helloFiles},
         {{"vantorel/functions/hello", "../../work/hello"}}},
        {"a _shared plain file is passed over in silence",
         kFunction + Files{{"vantorel/functions/_shared", "x"}},
         "hello",
         "",
         "",
         {201, created},
         "📁 Loading directory: vantorel/functions/hello\n✅ Loaded 2 file(s)\n" + helloListing +
             banner("hello", "hello", "index.ts") + "✅ Deploy successful!\n\n" + createdShown,
         0,
         Upload{"hello", "hello", helloMeta, helloFiles}},
        {"the top index.ts is the entrypoint, not one in a folder listed before it; --name is "
         "sent",
         {{"fn/index.ts", kIndex}, {"fn/admin/index.ts", "a"}, {"fn/Index.ts", "b"}},
         "hello",
         "fn",
         "My \"Hello\" & Co",
         {201, "{}"},
         "📁 Loading directory: fn\n✅ Loaded 3 file(s)\n   - Index.ts (1 bytes)\n"
         "   - admin/index.ts (1 bytes)\n   - index.ts (18 bytes)\n" +
             banner("hello", "My \"Hello\" & Co", "index.ts") +
             "✅ Deploy successful!\n\nResponse status code: 201\nResponse content:\n{}\n",
         0,
         Upload{"hello",
                "hello",
                R"({"entrypoint_path":"index.ts","name":"My \"Hello\" \u0026 Co",)"
                R"("verify_jwt":true})",
                {{"Index.ts", "b"}, {"admin/index.ts", "a"}, {"index.ts", kIndex}}}},
        {"the function's own index.ts, however deep, before a shared one",
         {{"vantorel/functions/hello/a/b/index.ts", "i"},
          {"vantorel/functions/_shared/index.ts", "s"}},
         "hello",
         "",
         "",
         {201, "{}"},
         "📁 Loading directory: vantorel/functions/hello\n"
         "📁 Loading shared directory: vantorel/functions/_shared\n"
         "✅ Loaded 1 shared file(s)\n✅ Loaded 2 file(s)\n   - a/b/index.ts (1 bytes)\n"
         "   - ../_shared/index.ts (1 bytes)\n" +
             banner("hello", "hello", "a/b/index.ts") +
             "✅ Deploy successful!\n\nResponse status code: 201\nResponse content:\n{}\n",
         0,
         Upload{"hello",
                "hello",
                R"({"entrypoint_path":"a/b/index.ts","name":"hello","verify_jwt":true})",
                {{"a/b/index.ts", "i"}, {"../_shared/index.ts", "s"}}}},
        {"a shared index.ts serves when the function has none",
         {{"vantorel/functions/hello/main.ts", "m"}, {"vantorel/functions/_shared/index.ts", "s"}},
         "hello",
         "",
         "",
         {201, "{}"},
         "📁 Loading directory: vantorel/functions/hello\n"
         "📁 Loading shared directory: vantorel/functions/_shared\n"
         "✅ Loaded 1 shared file(s)\n✅ Loaded 2 file(s)\n   - main.ts (1 bytes)\n"
         "   - ../_shared/index.ts (1 bytes)\n" +
             banner("hello", "hello", "../_shared/index.ts") +
             "✅ Deploy successful!\n\nResponse status code: 201\nResponse content:\n{}\n",
         0,
         Upload{"hello",
                "hello",
                R"({"entrypoint_path":"../_shared/index.ts","name":"hello","verify_jwt":true})",
                {{"main.ts", "m"}, {"../_shared/index.ts", "s"}}}},
        {"a slug is one query value, and the default directory's last part",
         {{"vantorel/functions/team/a b&c=1/index.ts", "i"}},
         "team/a b&c=1",
         "",
         "",
         {201, "{}"},
         "📁 Loading directory: vantorel/functions/team/a b&c=1\n✅ Loaded 1 file(s)\n"
         "   - index.ts (1 bytes)\n" +
             banner("team/a b&c=1", "team/a b&c=1", "index.ts") +
             "✅ Deploy successful!\n\nResponse status code: 201\nResponse content:\n{}\n",
         0,
         Upload{"team%2Fa%20b%26c%3D1",
                "team/a b&c=1",
                R"({"entrypoint_path":"index.ts","name":"team/a b\u0026c=1","verify_jwt":true})",
                {{"index.ts", "i"}}}},
        {"400 fails with the answer shown",
         kFunction,
         "hello",
         "",
         "",
         {400, R"({"error":"bad entrypoint"})"},
         "📁 Loading directory: vantorel/functions/hello\n✅ Loaded 2 file(s)\n" + helloListing +
             banner("hello", "hello", "index.ts") +
             "❌ Deploy failed\nResponse status code: 400\nResponse content:\n{\n  \"error\": "
             "\"bad entrypoint\"\n}\n",
         1,
         Upload{"hello", "hello", helloMeta, helloFiles}},
        {"204 is not accepted",
         kFunction,
         "hello",
         "",
         "",
         {204, ""},
         "📁 Loading directory: vantorel/functions/hello\n✅ Loaded 2 file(s)\n" + helloListing +
             banner("hello", "hello", "index.ts") +
             "❌ Deploy failed\nResponse status code: 204\nResponse content: \n",
         1,
         Upload{"hello", "hello", helloMeta, helloFiles}},
        {"no index.ts anywhere",
         {{"fn/Index.ts", "a"}, {"fn/index.TS", "b"}, {"fn/index.tsx", "c"}},
         "hello",
         "fn",
         "",
         {},
         "📁 Loading directory: fn\n✅ Loaded 1 file(s)\n   - Index.ts (1 bytes)\n"
         "❌ index.ts file not found\n",
         1,
         std::nullopt},
        {"a missing function directory",
         kShared,
         "nope",
         "",
         "",
         {},
         "📁 Loading directory: vantorel/functions/nope\n❌ Failed to load files: directory does "
         "not exist or is not accessible: stat vantorel/functions/nope: no such file or "
         "directory\n",
         1,
         std::nullopt},
        {"a function directory without source files",
         {{"fn/a.md", ""}},
         "hello",
         "fn",
         "",
         {},
         "📁 Loading directory: fn\n❌ Failed to load files: no deployable files (.ts, .js, "
         ".json) found in directory fn\n",
         1,
         std::nullopt},
    };
    RecordingServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.otherwise([a = c.answer](const ReceivedRequest&, httplib::Response& res) {
            res.status = a.status;
            if (!a.body.empty()) res.set_content(a.body, "application/json");
        });
        const size_t before = server.requests().size();
        CapturedIo cap(configEnv(server.url(), "k6"));
        for (const auto& [path, content] : c.tree) cap.cwd.write(path, content);
        for (const auto& [path, target] : c.links) {
            std::filesystem::create_directories((cap.cwd / path).parent_path());
            std::filesystem::create_symlink(target, cap.cwd / path);
        }
        ew::cmd::DeployOptions opt;
        opt.functionName = c.slug;
        opt.dir = c.dir;
        opt.name = c.displayName;

        EXPECT_EQ(ew::cmd::runDeploy(opt, {}, cap.io), c.exit);
        EXPECT_EQ(cap.outText(), c.want);
        EXPECT_EQ(cap.errText(), "");
        if (!c.upload) {
            EXPECT_EQ(server.requests().size(), before);
            continue;
        }
        ASSERT_EQ(server.requests().size() - before, 1u);
        auto got = server.last();
        std::smatch m;
        const std::string type = got.header("Content-Type").value_or("");
        ASSERT_TRUE(
            std::regex_match(type, m, std::regex("multipart/form-data; boundary=([0-9a-f]{60})")))
            << type;
        const std::string body =
            multipart(m[1], c.upload->slug, c.upload->metadata, c.upload->files);
        expectRequest(got, {"POST",
                            kPath + c.upload->query,
                            {{"apiKey", "k6"},
                             {"Content-Length", std::to_string(body.size())},
                             {"Authorization", std::nullopt}},
                            body});
    }
}

TEST(DeployCommand, ReadWarningsGoToStandardError) {
    RecordingServer server;
    server.otherwise([](const ReceivedRequest&, httplib::Response& res) { res.status = 201; });
    CapturedIo cap(configEnv(server.url()));
    cap.cwd.write("vantorel/functions/hello/index.ts", "i");
    std::filesystem::create_symlink("missing.ts", cap.cwd / "vantorel/functions/hello/gone.ts");
    ew::cmd::DeployOptions opt;
    opt.functionName = "hello";
    EXPECT_EQ(ew::cmd::runDeploy(opt, {}, cap.io), 0);
    expectOutput(cap.errText(),
                 "<*> Warning: failed to read file vantorel/functions/hello/gone.ts: open "
                 "vantorel/functions/hello/gone.ts: no such file or directory\n");
    EXPECT_NE(cap.outText().find("✅ Loaded 1 file(s)\n   - index.ts (1 bytes)\n"),
              std::string::npos);
}

TEST(DeployCommand, FailuresBeforeAnAnswer) {
    ew::cmd::DeployOptions opt;
    opt.functionName = "hello";

    CapturedIo noConfig;
    for (const auto& [path, content] : kFunction) noConfig.cwd.write(path, content);
    EXPECT_EQ(ew::cmd::runDeploy(opt, {}, noConfig.io), 1);
    EXPECT_EQ(noConfig.outText(),
              "❌ Configuration load failed: 必须设置 API Key\n可以通过以下方式设置:\n"
              "1. 环境变量: export VANTOREL_API_KEY=xxx\n2. .env 文件: VANTOREL_API_KEY=xxx\n"
              "3. 命令行参数: -key xxx\n");

    const std::string url = refusingUrl();
    CapturedIo refused(configEnv(url));
    for (const auto& [path, content] : kFunction) refused.cwd.write(path, content);
    EXPECT_EQ(ew::cmd::runDeploy(opt, {}, refused.io), 1);
    expectOutput(refused.outText(),
                 "📁 Loading directory: vantorel/functions/hello\n✅ Loaded 2 file(s)\n"
                 "   - index.ts (18 bytes)\n   - lib/util.ts (20 bytes)\n" +
                     banner("hello", "hello", "index.ts") +
                     "❌ Deploy failed: request failed: Post \"" + url + kPath + "hello\": <*>\n");
}

// ---- The command line ----

const HelpPage kPage{
    "Deploy an Edge Function to Vantorel.\n"
    "\n"
    "By default, looks for functions in vantorel/functions/<function-name> directory.\n"
    "You can override the directory using the -d flag.",
    "Usage:\n"
    "  edgewarden deploy <function-name> [flags]\n"
    "\n"
    "Examples:\n"
    "  # Deploy a function from vantorel/functions/hello-world\n"
    "  edgewarden deploy hello-world\n"
    "\n"
    "  # Deploy with a custom name\n"
    "  edgewarden deploy hello-world -n \"My Hello Function\"\n"
    "\n"
    "  # Deploy from a custom directory\n"
    "  edgewarden deploy my-function -d ./custom/path\n"
    "\n"
    "  # Specify full configuration\n"
    "  edgewarden deploy my-function -k YOUR_KEY -u YOUR_URL\n"
    "\n"
    "Flags:\n"
    "  -d, --dir string    Directory containing function files (default: "
    "vantorel/functions/<function-name>)\n"
    "  -h, --help          help for deploy\n"
    "  -n, --name string   Function display name" +
        kGlobalFlags};

void addDeploy(ew::cli::Command& root, const ew::cmd::GlobalOptions& global, ew::Io& io,
               const Record& record) {
    ew::cmd::addDeployCommand(
        root, global, io,
        [record](const ew::cmd::DeployOptions& o, const ew::cmd::GlobalOptions& g, ew::Io&) {
            record({g.key, g.url, o.functionName, o.dir, o.name});
            return 0;
        });
}

// Help wins over missing arguments and flags.
TEST(DeployCommandLine, Help) {
    expectHelp(addDeploy, "deploy", kPage);
    expectPage(addDeploy, {"deploy one two --help"}, kPage);
}

// The values are the key, the URL, the function name, the directory and the display name.
TEST(DeployCommandLine, FlagValuesReachTheRunFunction) {
    expectHanded(addDeploy,
                 {
                     {{"deploy", "fn", "-d", "./dir", "-nName"}, {"", "", "fn", "./dir", "Name"}},
                     {{"deploy", "--name", "My Fn", "--", "-fn"}, {"", "", "-fn", "", "My Fn"}},
                     {{"deploy", "-"}, {"", "", "-", "", ""}},
                 });
}

TEST(DeployCommandLine, ParserErrors) {
    struct Case {
        std::string args, error;
    };
    const Case cases[] = {
        {"deploy", "accepts 1 arg(s), received 0"},
        {"deploy one two", "accepts 1 arg(s), received 2"},
        {"deploy fn --bogus=1", "unknown flag: --bogus"},
        {"deploy --help --bogus", "unknown flag: --bogus"},
    };
    for (const auto& c : cases) expectParserError(addDeploy, c.args, kPage, c.error);
}

}  // namespace
