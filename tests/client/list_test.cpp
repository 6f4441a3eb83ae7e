#include "client/list.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace {

using ew::Env;
using ew::client::NewListClient;
using ew::test::RecordingServer;
using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kPath = "/api/edge-api/v1/projects/default/functions";

TEST(List, RequestAndAnswerPassedThrough) {
    struct Case {
        std::string name;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"a list", 200, R"([{"slug":"hello","version":3}])"},
        {"not found is no error", 404, "not found"},
        {"server error is no error", 500, "<html>boom</html>"},
        {"empty answer", 200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer server;
        server.answer("GET", kPath, c.status, c.body, "text/plain");
        auto r = NewListClient("key-1", server.url() + kPath, Env{}).List();
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.error) << r.error->text();

        auto got = server.last();
        EXPECT_EQ(got.method, "GET");
        EXPECT_EQ(got.target, kPath);
        EXPECT_EQ(ew::test::sentHeaders(got), (Headers{{"Apikey", "key-1"},
                                                       {"Content-Type", "application/json"},
                                                       {"Accept-Encoding", "gzip"}}));
        EXPECT_EQ(got.body, "");
    }
}

TEST(List, Failures) {
    RecordingServer server;
    server.on("GET", "/cut", ew::test::cutShort());
    server.on("GET", "/loop", ew::test::redirectTo("/loop"));
    const std::string refused = "http://127.0.0.1:" + std::to_string(ew::test::unusedPort());
    struct Case {
        std::string name, url;
        int wantStatus;
        std::string wantPrefix, wantSuffix;
    };
    const Case cases[] = {
        {"unparsable URL", "http://h/%zz", 0,
         "failed to create list request: parse \"http://h/%zz\": invalid URL escape \"%zz\"", ""},
        {"connection refused", refused + "/f", 0,
         "list request failed: Get \"" + refused + "/f\": dial tcp ", ": connection refused"},
        {"redirect loop", server.url() + "/loop", 0, "list request failed: Get \"",
         "stopped after 10 redirects"},
        {"body cut short", server.url() + "/cut", 200, "failed to read response: unexpected EOF",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = NewListClient("k", c.url, Env{}).List();
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.status, c.wantStatus);
        ASSERT_TRUE(r.error);
        const std::string& text = r.error->text();
        EXPECT_TRUE(text.starts_with(c.wantPrefix)) << text;
        EXPECT_TRUE(text.ends_with(c.wantSuffix)) << text;
        ASSERT_NE(r.error->cause(), nullptr);
        EXPECT_TRUE(text.ends_with(": " + r.error->cause()->text())) << text;
    }
}

}  // namespace
