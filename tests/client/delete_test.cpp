#include "client/delete.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace {

using ew::Env;
using ew::client::NewDeleteClient;
using ew::test::RecordingServer;
using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kPath = "/api/edge-api/v1/projects/default/functions/hello";

TEST(Delete, RequestAndAnswerPassedThrough) {
    struct Case {
        std::string name;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"no content", 204, ""},
        {"deleted with a message", 200, R"({"message":"deleted"})"},
        {"missing function is no error", 404, R"({"error":"not found"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer server;
        server.answer("DELETE", kPath, c.status, c.body);
        auto r = NewDeleteClient("key-2", server.url() + kPath, Env{}).Delete();
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.error) << r.error->text();

        auto got = server.last();
        EXPECT_EQ(got.method, "DELETE");
        EXPECT_EQ(got.target, kPath);
        EXPECT_EQ(ew::test::sentHeaders(got),
                  (Headers{{"Apikey", "key-2"}, {"Accept-Encoding", "gzip"}}));
        EXPECT_EQ(got.body, "");
    }
}

TEST(Delete, Failures) {
    RecordingServer server;
    server.on("DELETE", "/cut", ew::test::cutShort());
    const std::string refused = "http://127.0.0.1:" + std::to_string(ew::test::unusedPort());
    struct Case {
        std::string name, url;
        int wantStatus;
        std::string want;
    };
    const Case cases[] = {
        {"unparsable URL", "http://h:x/", 0,
         "failed to create delete request: parse \"http://h:x/\": invalid port \":x\" after host"},
        {"connection refused", refused + "/f", 0,
         "delete request failed: Delete \"" + refused + "/f\": dial tcp " + refused.substr(7) +
             ": connect: connection refused"},
        {"body cut short", server.url() + "/cut", 200, "failed to read response: unexpected EOF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = NewDeleteClient("k", c.url, Env{}).Delete();
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.status, c.wantStatus);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->text(), c.want);
        EXPECT_NE(r.error->cause(), nullptr);
    }
}

}  // namespace
