// EDGEWARDEN_OUTPUT=json: each command, run from its command line, leaves exactly one JSON
// document on standard output, read back here with the JSON library and checked field by field,
// for its success and for its failures.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/command_test.hpp"
#include "fixtures/bundles.hpp"

namespace ew::test {
namespace {

using nlohmann::json;

constexpr std::string_view kEdge = "/api/edge-api/v1/projects/default";

struct JsonRun {
    int status = 0;
    std::string out, err;
    json doc;
};

// Runs the command line with JSON output against `url`; the document must be the whole of
// standard output, one line feed after it.
JsonRun runJson(const std::vector<std::string>& args, const std::string& url,
                const std::function<void(CapturedIo&)>& prepare = {}) {
    Env env = configEnv(url);
    env.set("EDGEWARDEN_OUTPUT", "json");
    env.set("EDGEWARDEN_ESZIP_READER", "native");
    CapturedIo cap(env);
    if (prepare) prepare(cap);
    JsonRun r;
    r.status = cmd::execute(args, cap.io);
    r.out = cap.outText();
    r.err = cap.errText();
    EXPECT_TRUE(r.out.ends_with("}\n") || r.out.ends_with("]\n")) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    r.doc = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(r.doc.is_discarded()) << r.out;
    return r;
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

TEST(JsonOutput, Version) {
    CapturedIo text;
    ASSERT_EQ(cmd::execute(std::vector<std::string>{"version"}, text.io), 0);
    const std::string version = text.outText().substr(19, text.outText().find('\n') - 19);
    JsonRun r = runJson({"version"}, refusingUrl());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.doc, json({{"version", version}}));
}

// Every field the instance sent, in its order and typed as sent, numbers written as they came.
TEST(JsonOutput, ListPassesTheRecordsOn) {
    RecordingServer server;
    const std::string records =
        R"([{"slug":"hello","version":3,"verify_jwt":true,"size":1.50,"extra":{"b":[1,null]}},)"
        R"({"slug":"two","id":"x"}])";
    server.answer("GET", std::string(kEdge) + "/functions", 200, " " + records + "\n");
    JsonRun r = runJson({"list"}, server.url());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, records + "\n");
    EXPECT_EQ(r.doc[0]["version"], 3);
    EXPECT_EQ(r.doc[0]["verify_jwt"], true);
    EXPECT_EQ(r.doc[1]["id"], "x");

    server.answer("GET", std::string(kEdge) + "/functions", 200, "[]");
    EXPECT_EQ(runJson({"list"}, server.url()).doc, json::array());
}

TEST(JsonOutput, SecretsListNamesAndValues) {
    RecordingServer server;
    server.answer("GET", std::string(kEdge) + "/secrets", 200,
                  R"([{"name":"A","value":"d1","updated_at":"t"},{"name":"B","value":"d2"}])");
    JsonRun r = runJson({"secrets", "list"}, server.url());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.doc, json::parse(R"([{"name":"A","value":"d1"},{"name":"B","value":"d2"}])"));
}

// The names are told, never a value.
TEST(JsonOutput, SecretsSetAndUnsetNameTheSecrets) {
    RecordingServer server;
    server.answer("POST", std::string(kEdge) + "/secrets", 201, "{}");
    server.answer("DELETE", std::string(kEdge) + "/secrets", 200, "{}");
    JsonRun set = runJson({"secrets", "set", "A=value-one", "B=value-two"}, server.url());
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(set.doc, json({{"set", {"A", "B"}}}));
    EXPECT_EQ(set.out.find("value-"), std::string::npos);
    JsonRun unset = runJson({"secrets", "unset", "A"}, server.url());
    EXPECT_EQ(unset.status, 0);
    EXPECT_EQ(unset.doc, json({{"unset", {"A"}}}));
}

TEST(JsonOutput, DeleteAndDeploy) {
    RecordingServer server;
    server.answer("DELETE", std::string(kEdge) + "/functions/hello", 200, "{}");
    server.answer("POST", std::string(kEdge) + "/functions/deploy", 201,
                  R"({"slug":"hello","version":2})");
    JsonRun del = runJson({"delete", "-s", "hello"}, server.url());
    EXPECT_EQ(del.status, 0);
    EXPECT_EQ(del.doc, json({{"slug", "hello"}, {"deleted", true}}));

    JsonRun deploy = runJson({"deploy", "hello"}, server.url(), [](CapturedIo& cap) {
        writeFile(cap.cwd.path() / "vantorel/functions/hello/index.ts", "export {};\n");
        writeFile(cap.cwd.path() / "vantorel/functions/hello/lib/a.ts", "a\n");
    });
    EXPECT_EQ(deploy.status, 0);
    EXPECT_EQ(deploy.doc["slug"], "hello");
    EXPECT_EQ(deploy.doc["entrypoint"], "index.ts");
    EXPECT_EQ(deploy.doc["files"], 2);
    EXPECT_EQ(deploy.doc["bytes"], 13);
    EXPECT_EQ(deploy.doc["status"], 201);
    EXPECT_EQ(deploy.doc["response"], json({{"slug", "hello"}, {"version", 2}}));

    // An answer that is not JSON is passed on as its text.
    server.answer("POST", std::string(kEdge) + "/functions/deploy", 200, "done", "text/plain");
    JsonRun plain = runJson({"deploy", "hello"}, server.url(), [](CapturedIo& cap) {
        writeFile(cap.cwd.path() / "vantorel/functions/hello/index.ts", "export {};\n");
    });
    EXPECT_EQ(plain.doc["response"], "done");
}

TEST(JsonOutput, DownloadNamesTheSavedFiles) {
    RecordingServer server;
    server.on("GET", std::string(kEdge) + "/functions/hello/body",
              [](const ReceivedRequest&, httplib::Response& res) {
                  res.set_content(bundle("v2.eszip"), "application/octet-stream");
              });
    JsonRun r = runJson({"download", "-s", "hello", "-o", "out"}, server.url());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.doc["slug"], "hello");
    EXPECT_EQ(r.doc["directory"], "out/hello");
    ASSERT_EQ(r.doc["files"].size(), v2Files().size());
    for (std::size_t i = 0; i < v2Files().size(); ++i) {
        EXPECT_EQ(r.doc["files"][i]["path"], v2Files()[i].first);
        EXPECT_EQ(r.doc["files"][i]["bytes"], v2Files()[i].second.size());
    }
}

// A failure is {"error": {"message", "status"}}: the line the text would have led with, and the
// HTTP status the command refused, or null when no answer was judged.
TEST(JsonOutput, FailuresAreOneErrorDocument) {
    RecordingServer server;
    server.answer("GET", std::string(kEdge) + "/functions", 500, "boom");
    server.answer("GET", std::string(kEdge) + "/secrets", 401, "no");
    server.answer("DELETE", std::string(kEdge) + "/functions/gone", 404, "{}");
    server.answer("POST", std::string(kEdge) + "/secrets", 400, "bad");
    server.on("GET", std::string(kEdge) + "/functions/hello/body", answerWith(404, "missing"));
    struct Case {
        std::string_view name;
        std::vector<std::string> args;
        std::string url;
        std::string message;
        json status;
    };
    const Case cases[] = {
        {"list refused", {"list"}, server.url(), "Failed to fetch list", 500},
        {"secrets list refused",
         {"secrets", "list"},
         server.url(),
         "Failed to list secrets (status 401)",
         401},
        {"delete refused", {"delete", "-s", "gone"}, server.url(), "Delete failed", 404},
        {"secrets set refused",
         {"secrets", "set", "A=1"},
         server.url(),
         "Failed to set secrets (status 400)",
         400},
        {"download refused",
         {"download", "-s", "hello"},
         server.url(),
         "Download failed: download failed (status code: 404): missing",
         404},
        {"bad input",
         {"secrets", "set", "novalue"},
         server.url(),
         "Invalid format: novalue (expected NAME=VALUE)",
         nullptr},
        {"no deploy files",
         {"deploy", "nothing"},
         server.url(),
         "Failed to load files: <*>",
         nullptr},
        {"no configuration", {"list"}, "", "Configuration load failed: <*>", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JsonRun r = runJson(c.args, c.url);
        EXPECT_EQ(r.status, 1);
        ASSERT_TRUE(r.doc.contains("error")) << r.out;
        std::string message = r.doc["error"]["message"];
        expectOutput(message, c.message);
        EXPECT_EQ(r.doc["error"]["status"], c.status);
    }
}

// A bad value of one of these variables is refused before anything is sent, in the form the
// run asked for; help and completion are for people and stay as they are.
TEST(JsonOutput, BadValuesAndWhatStaysText) {
    RecordingServer server;
    struct Case {
        std::string_view name;
        Env::Map env;
        std::string want;
    };
    const Case cases[] = {
        {"unknown format",
         {{"EDGEWARDEN_OUTPUT", "xml"}},
         "❌ EDGEWARDEN_OUTPUT must be text or json, not \"xml\"\n"},
        {"unknown dry run",
         {{"EDGEWARDEN_DRY_RUN", "yes"}},
         "❌ EDGEWARDEN_DRY_RUN must be 1 or 0, not \"yes\"\n"},
        {"unknown choice",
         {{"EDGEWARDEN_SYNC_UNCHANGED", "keep"}},
         "❌ EDGEWARDEN_SYNC_UNCHANGED must be deploy or skip, not \"keep\"\n"},
        {"another bad setting with json",
         {{"EDGEWARDEN_OUTPUT", "json"}, {"EDGEWARDEN_JOBS", "0"}},
         R"({"error":{"message":"EDGEWARDEN_JOBS must be a whole number from 1 to 32, not \"0\"","status":null}})"
         "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Env env = configEnv(server.url());
        for (const auto& [k, v] : c.env) env.set(k, v);
        CapturedIo cap(env);
        EXPECT_EQ(cmd::execute(std::vector<std::string>{"list"}, cap.io), 1);
        EXPECT_EQ(cap.outText(), c.want);
    }
    EXPECT_TRUE(server.requests().empty());

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", "--help"}, {"__complete", "secrets", ""}}) {
        CapturedIo text(configEnv(server.url())), asJson(configEnv(server.url()));
        asJson.io.env.set("EDGEWARDEN_OUTPUT", "json");
        cmd::execute(args, text.io);
        cmd::execute(args, asJson.io);
        EXPECT_EQ(asJson.outText(), text.outText());
    }
}

}  // namespace
}  // namespace ew::test
