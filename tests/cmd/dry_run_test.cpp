// EDGEWARDEN_DRY_RUN=1 for the commands that write to one instance: all their local work is
// done, nothing at all reaches the instance, and what they print in place of the write names
// the request a real run sends. (migrate and sync: tests/cmd/copy_pipeline_test.cpp.)

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/command_test.hpp"

namespace ew::test {
namespace {

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

TEST(DryRun, NothingIsSentAndTheRequestIsNamed) {
    struct Case {
        std::string_view name;
        std::vector<std::string> args;
        std::string wantPlan;  // after "Would send: ", with URL for the instance's base URL
        std::vector<std::string> wantLines = {};
    };
    const Case cases[] = {
        {"deploy",
         {"deploy", "my fn&", "--name", "Shown"},
         "POST URL/api/edge-api/v1/projects/default/functions/deploy?slug=my%20fn%26",
         {"   Slug: my fn&\n   Name: Shown\n   Entrypoint: index.ts\n   Files: 3 (20 bytes)\n"}},
        {"delete",
         {"delete", "-s", "a/b"},
         "DELETE URL/api/edge-api/v1/projects/default/functions/a%2Fb"},
        {"secrets set",
         {"secrets", "set", "A=top-secret", "--env-file", "secrets.env"},
         "POST URL/api/edge-api/v1/projects/default/secrets",
         {"   - A\n   - B\n"}},
        {"secrets unset",
         {"secrets", "unset", "A", "B"},
         "DELETE URL/api/edge-api/v1/projects/default/secrets"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool json : {false, true}) {
            SCOPED_TRACE(json ? "json" : "text");
            RecordingServer server;
            const std::string base =
                "http://user:hunter2@127.0.0.1:" + std::to_string(server.port());
            const std::string shown = "http://user:***@127.0.0.1:" + std::to_string(server.port());
            Env env = configEnv(base);
            env.set("EDGEWARDEN_DRY_RUN", "1");
            if (json) env.set("EDGEWARDEN_OUTPUT", "json");
            CapturedIo cap(env);
            writeFile(cap.cwd.path() / "vantorel/functions/my fn&/index.ts", "export {};\n");
            writeFile(cap.cwd.path() / "vantorel/functions/my fn&/a.ts", "a\n");
            writeFile(cap.cwd.path() / "vantorel/functions/_shared/b.ts", "shared\n");
            writeFile(cap.cwd.path() / "secrets.env", "B=\"file-secret\"\n");
            EXPECT_EQ(cmd::execute(c.args, cap.io), 0) << cap.outText();
            EXPECT_TRUE(server.requests().empty());
            const std::string out = cap.outText();
            EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
            EXPECT_EQ(out.find("top-secret"), std::string::npos) << out;
            EXPECT_EQ(out.find("file-secret"), std::string::npos) << out;
            std::string plan = c.wantPlan;
            const std::string url = plan.substr(plan.find(' ') + 1).replace(0, 3, shown);
            if (!json) {
                EXPECT_NE(out.find("📝 Dry run, nothing sent. Would send: " +
                                   plan.substr(0, plan.find(' ')) + " " + url + "\n"),
                          std::string::npos)
                    << out;
                for (const auto& line : c.wantLines) {
                    EXPECT_NE(out.find(line), std::string::npos) << out;
                }
                continue;
            }
            auto doc = nlohmann::json::parse(out, nullptr, false);
            ASSERT_FALSE(doc.is_discarded()) << out;
            EXPECT_EQ(doc["dry_run"], true);
            EXPECT_EQ(doc["method"], plan.substr(0, plan.find(' ')));
            EXPECT_EQ(doc["url"], url);
        }
    }
}

// The URL a dry run names is the one a real run sends to.
TEST(DryRun, NamesTheRequestARealRunSends) {
    RecordingServer server;
    server.otherwise([](const ReceivedRequest&, httplib::Response& res) {
        res.status = 200;
        res.set_content("{}", "application/json");
    });
    for (const std::vector<std::string>& args : {std::vector<std::string>{"deploy", "my fn&"},
                                                 {"delete", "-s", "a/b"},
                                                 {"secrets", "set", "A=1"},
                                                 {"secrets", "unset", "A"}}) {
        SCOPED_TRACE(args.front());
        Env env = configEnv(server.url());
        env.set("EDGEWARDEN_OUTPUT", "json");
        CapturedIo planned(env), real(env);
        env.set("EDGEWARDEN_DRY_RUN", "1");
        planned.io.env = env;
        for (CapturedIo* cap : {&planned, &real}) {
            writeFile(cap->cwd.path() / "vantorel/functions/my fn&/index.ts", "export {};\n");
        }
        ASSERT_EQ(cmd::execute(args, planned.io), 0);
        const std::size_t before = server.requests().size();
        ASSERT_EQ(cmd::execute(args, real.io), 0) << real.outText();
        ASSERT_EQ(server.requests().size(), before + 1);
        auto doc = nlohmann::json::parse(planned.outText());
        EXPECT_EQ(doc["method"], server.last().method);
        EXPECT_EQ(doc["url"], server.url() + server.last().target);
    }
}

}  // namespace
}  // namespace ew::test
