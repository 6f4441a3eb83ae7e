#include <gtest/gtest.h>

#include "cmd/command_test.hpp"
#include "cmd/delete.hpp"

namespace {

using namespace ew::test;

const std::string kPath = "/api/edge-api/v1/projects/default/functions/";

TEST(DeleteCommand, OutputAndRequest) {
    struct Case {
        std::string name, slug;
        int status;
        std::string body, want, target;
        int exit;
    };
    const Case cases[] = {
        {"204 without a body", "hello", 204, "",
         "🗑️  Deleting function: hello\n✅ Delete successful!\n", "hello", 0},
        {"200 with a JSON body", "hello", 200, R"({"message":"ok","n":1.0})",
         "🗑️  Deleting function: hello\n✅ Delete successful!\n\nResponse status code: 200\n"
         "Response content:\n{\n  \"message\": \"ok\",\n  \"n\": 1\n}\n",
         "hello", 0},
        {"200 with a text body", "hello", 200, "gone",
         "🗑️  Deleting function: hello\n✅ Delete successful!\n\nResponse status code: 200\n"
         "Response content: gone\n",
         "hello", 0},
        {"404", "hello", 404, "not found",
         "🗑️  Deleting function: hello\n❌ Delete failed\nResponse status code: 404\n"
         "Response content: not found\n",
         "hello", 1},
        {"201 is not accepted", "hello", 201, R"({"a":[]})",
         "🗑️  Deleting function: hello\n❌ Delete failed\nResponse status code: 201\n"
         "Response content:\n{\n  \"a\": []\n}\n",
         "hello", 1},
        {"an empty slug", "", 204, "", "🗑️  Deleting function: \n✅ Delete successful!\n", "",
         0},
        {"a slug stays one path segment", "../x?y=1", 204, "",
         "🗑️  Deleting function: ../x?y=1\n✅ Delete successful!\n", "..%2Fx%3Fy%3D1", 0},
    };
    RecordingServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server.requests().size();
        server.otherwise([c](const ReceivedRequest&, httplib::Response& res) {
            res.status = c.status;
            if (!c.body.empty()) res.set_content(c.body, "application/json");
        });
        CapturedIo cap(configEnv(server.url(), "k2"));
        ew::cmd::DeleteOptions opt;
        opt.slug = c.slug;
        EXPECT_EQ(ew::cmd::runDelete(opt, {}, cap.io), c.exit);
        expectOutput(cap.outText(), c.want);
        ASSERT_EQ(server.requests().size() - before, 1u);
        expectRequest(
            server.last(),
            {"DELETE",
             kPath + c.target,
             {{"apiKey", "k2"}, {"Content-Type", std::nullopt}, {"Authorization", std::nullopt}},
             ""});
    }
}

TEST(DeleteCommand, FailuresBeforeAnAnswer) {
    ew::cmd::DeleteOptions opt;
    opt.slug = "hello";
    CapturedIo noConfig(ew::Env(ew::Env::Map{{"VANTOREL_API_KEY", "k"}}));
    EXPECT_EQ(ew::cmd::runDelete(opt, {}, noConfig.io), 1);
    EXPECT_EQ(noConfig.outText(),
              "❌ Configuration load failed: 必须设置 API URL\n"
              "可以通过以下方式设置:\n"
              "1. 环境变量: export VANTOREL_API_URL=xxx\n"
              "2. .env 文件: VANTOREL_API_URL=xxx\n"
              "3. 命令行参数: -u xxx\n");

    const std::string url = refusingUrl();
    CapturedIo refused(configEnv(url));
    EXPECT_EQ(ew::cmd::runDelete(opt, {}, refused.io), 1);
    expectOutput(
        refused.outText(),
        "🗑️  Deleting function: hello\n❌ Delete failed: delete request failed: Delete \"" +
            url + kPath + "hello\": <*>\n");
}

// ---- The command line ----

const HelpPage kPage{
    "Delete a deployed Edge Function from Vantorel.\n"
    "\n"
    "Only requires specifying the function's slug identifier.",
    "Usage:\n"
    "  edgewarden delete [flags]\n"
    "\n"
    "Examples:\n"
    "  # Delete a function\n"
    "  edgewarden delete -s my-function\n"
    "\n"
    "  # Delete with full configuration\n"
    "  edgewarden delete -s my-function -k YOUR_KEY -u YOUR_URL\n"
    "\n"
    "Flags:\n"
    "  -h, --help          help for delete\n"
    "  -s, --slug string   Function slug (required)" +
        kGlobalFlags};

void addDelete(ew::cli::Command& root, const ew::cmd::GlobalOptions& global, ew::Io& io,
               const Record& record) {
    ew::cmd::addDeleteCommand(
        root, global, io,
        [record](const ew::cmd::DeleteOptions& o, const ew::cmd::GlobalOptions& g, ew::Io&) {
            record({g.key, g.url, o.slug});
            return 0;
        });
}

TEST(DeleteCommandLine, Help) {
    expectHelp(addDelete, "delete", kPage);
    expectPage(addDelete, {"delete -h=true"}, kPage);
}

// The values are the key, the URL and the slug.
TEST(DeleteCommandLine, FlagValuesReachTheRunFunction) {
    expectHanded(addDelete, {
                                {{"delete", "--slug="}, {"", "", ""}},
                                {{"delete", "-s=", "-k", "-u"}, {"-u", "", "="}},  // -s= gives "="
                                {{"delete", "-s", "--all"}, {"", "", "--all"}},
                                {{"delete", "--slug", "a", "--slug", "b"}, {"", "", "b"}},
                            });
}

TEST(DeleteCommandLine, ParserErrors) {
    struct Case {
        std::string args, error;
    };
    const Case cases[] = {
        {"delete", "required flag(s) \"slug\" not set"},
        {"delete --slug", "flag needs an argument: --slug"},
        {"delete -s", "flag needs an argument: 's' in -s"},
        {"delete -h=maybe",
         "invalid argument \"maybe\" for \"-h, --help\" flag: invalid boolean value"},
    };
    for (const auto& c : cases) expectParserError(addDelete, c.args, kPage, c.error);
}

}  // namespace
