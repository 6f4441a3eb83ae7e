#include <gtest/gtest.h>

#include "cmd/command_test.hpp"
#include "cmd/list.hpp"

namespace {

using namespace ew::test;

constexpr std::string_view kPath = "/api/edge-api/v1/projects/default/functions";
const std::string kRule = "━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━\n";

TEST(ListCommand, OutputAndRequest) {
    const std::string two =
        R"([{"id":"f1","slug":"hello","name":"Hello","status":"ACTIVE","version":3,)"
        R"("created_at":1700000000,"updated_at":1700000001,"verify_jwt":true,)"
        R"("entrypoint_path":"index.ts","import_map_path":"","ezbr_sha256":"ab"},)"
        R"({"ID":"f2","slug":"","status":"","import_map":true,"import_map_path":"deno.json"}])";
    const std::string blocks = kRule + "Function #1\n" + kRule +
                               "  ID:             f1\n"
                               "  Slug:           hello\n"
                               "  Name:           Hello\n"
                               "  Status:         ACTIVE\n"
                               "  Version:        3\n"
                               "  Entrypoint:     index.ts\n"
                               "  Verify JWT:     true\n"
                               "  Import Map:     false\n"
                               "\n" +
                               kRule + "Function #2\n" + kRule +
                               "  ID:             f2\n"
                               "  Slug:           \n"
                               "  Name:           \n"
                               "  Status:         \n"
                               "  Version:        0\n"
                               "  Entrypoint:     \n"
                               "  Verify JWT:     false\n"
                               "  Import Map:     true\n"
                               "  Import Map Path: deno.json\n"
                               "\n";
    const std::string fetching = "📋 Fetching functions list...\n\n";
    const std::string html = "<html>\n<body>Bad gateway</body>\n</html>";

    struct Case {
        std::string name;
        int status;
        std::string body, want;
        int exit;
        std::string contentType = "application/json";
    };
    const Case cases[] = {
        {"two functions", 200, two, fetching + "✅ Found 2 function(s):\n\n" + blocks, 0},
        {"empty array", 200, "[]", fetching + "📭 No functions found\n", 0},
        {"null", 200, "null", fetching + "📭 No functions found\n", 0},
        {"201 is not accepted, body shown raw", 201, two,
         fetching + "❌ Failed to fetch list\nResponse status code: 201\nResponse content: " + two +
             "\n",
         1},
        {"404", 404, "not found",
         fetching + "❌ Failed to fetch list\nResponse status code: 404\nResponse content: not "
                    "found\n",
         1, "text/plain"},
        {"an object instead of an array", 200, "{}",
         fetching + "❌ Failed to parse response: <*>\nResponse content: {}\n", 1},
        {"a field of the wrong type", 200, R"([{"version":"3"}])",
         fetching + "❌ Failed to parse response: <*>\nResponse content: [{\"version\":\"3\"}]\n",
         1},
        {"an HTML page", 200, html,
         fetching + "❌ Failed to parse response: <*>\nResponse content: " + html + "\n", 1,
         "text/html"},
    };
    RecordingServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.otherwise([c](const ReceivedRequest&, httplib::Response& res) {
            res.status = c.status;
            res.set_content(c.body, c.contentType);
        });
        const size_t before = server.requests().size();
        CapturedIo cap(configEnv(server.url(), "k1"));
        EXPECT_EQ(ew::cmd::runList({}, {}, cap.io), c.exit);
        expectOutput(cap.outText(), c.want);
        EXPECT_EQ(cap.errText(), "");
        ASSERT_EQ(server.requests().size() - before, 1u);
        expectRequest(server.last(), {"GET",
                                      std::string(kPath),
                                      {{"apiKey", "k1"},
                                       {"Content-Type", "application/json"},
                                       {"Authorization", std::nullopt}},
                                      ""});
    }
}

TEST(ListCommand, BaseUrlIsUsedVerbatimAndFlagsWork) {
    RecordingServer server;
    server.otherwise([](const ReceivedRequest&, httplib::Response& res) {
        res.set_content("[]", "application/json");
    });
    CapturedIo cap;
    EXPECT_EQ(ew::cmd::runList({}, {"flag-key", server.url() + "/"}, cap.io), 0);
    expectRequest(server.last(), {"GET", "/" + std::string(kPath), {{"apiKey", "flag-key"}}, ""});
}

TEST(ListCommand, FailuresBeforeAnAnswer) {
    CapturedIo noConfig;
    EXPECT_EQ(ew::cmd::runList({}, {}, noConfig.io), 1);
    EXPECT_EQ(noConfig.outText(),
              "❌ Configuration load failed: 必须设置 API Key\n"
              "可以通过以下方式设置:\n"
              "1. 环境变量: export VANTOREL_API_KEY=xxx\n"
              "2. .env 文件: VANTOREL_API_KEY=xxx\n"
              "3. 命令行参数: -key xxx\n");

    const std::string url = refusingUrl();
    CapturedIo refused(configEnv(url));
    EXPECT_EQ(ew::cmd::runList({}, {}, refused.io), 1);
    expectOutput(
        refused.outText(),
        "📋 Fetching functions list...\n\n❌ Failed to fetch list: list request failed: Get \"" +
            url + std::string(kPath) + "\": <*>\n");
}

// ---- The command line ----

const HelpPage kPage{
    "Retrieve the list of all deployed Edge Functions from Vantorel.\n"
    "\n"
    "Displays detailed information for each function, including ID, slug, name, status, "
    "etc.",
    "Usage:\n"
    "  edgewarden list [flags]\n"
    "\n"
    "Examples:\n"
    "  # List all functions\n"
    "  edgewarden list\n"
    "\n"
    "  # List with full configuration\n"
    "  edgewarden list -k YOUR_KEY -u YOUR_URL\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for list" +
        kGlobalFlags};

void addList(ew::cli::Command& root, const ew::cmd::GlobalOptions& global, ew::Io& io,
             const Record& record) {
    ew::cmd::addListCommand(
        root, global, io,
        [record](const ew::cmd::ListOptions&, const ew::cmd::GlobalOptions& g, ew::Io&) {
            record({g.key, g.url});
            return 0;
        });
}

TEST(ListCommandLine, Help) {
    expectHelp(addList, "list", kPage);
    expectPage(addList, {"list -hk K", "help list extra"}, kPage);
}

// The values are the key and the URL, wherever the persistent flags stand.
TEST(ListCommandLine, FlagValuesReachTheRunFunction) {
    expectHanded(addList, {
                              {{"-k", "K", "-u", "U", "list"}, {"K", "U"}},
                              {{"list", "-k", "K", "-u", "U"}, {"K", "U"}},
                              {{"list", "extra", "--key=K", "-uU"}, {"K", "U"}},
                              {{"--url", "U", "list", "-k=K"}, {"K", "U"}},
                              {{"list"}, {"", ""}},
                              // a flag's value names no command
                              {{"-k", "deploy", "list"}, {"deploy", ""}},
                          });
}

TEST(ListCommandLine, ParserErrors) {
    struct Case {
        std::string args, error;
    };
    const Case cases[] = {
        {"list -s x", "unknown shorthand flag: 's' in -s"},
        {"list -hs", "unknown shorthand flag: 's' in -s"},
        {"list -xyz", "unknown shorthand flag: 'x' in -xyz"},
        {"list --slug x", "unknown flag: --slug"},
        {"list -k", "flag needs an argument: 'k' in -k"},
        {"list -hk", "flag needs an argument: 'k' in -k"},
        {"list ---key", "bad flag syntax: ---key"},
        {"list --=x", "bad flag syntax: --=x"},
    };
    for (const auto& c : cases) expectParserError(addList, c.args, kPage, c.error);
}

}  // namespace
