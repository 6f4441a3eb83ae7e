#include "client/management_api.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "support/compress.hpp"
#include "support/short_retry_waits.hpp"
#include "support/test_support.hpp"

namespace {

using ew::test::gzipped;

using ew::Env;
using ew::client::ManagementApi;
using ew::client::Reply;
using ew::test::ReceivedRequest;
using ew::test::RecordingServer;
using Headers = std::vector<std::pair<std::string, std::string>>;

const std::string kFunctions = "/v1/projects/ref/functions";

TEST(ManagementApi, BearerTokenAndDecodedBody) {
    RecordingServer server;
    const std::string bundle = std::string("EZBR\0\x01 bundle bytes", 19);
    server.answer("GET", "/v1/projects/ref/functions", 200, R"([{"slug":"a"}])");
    server.on("GET", "/v1/projects/ref/functions/a/body",
              [&](const ReceivedRequest&, httplib::Response& res) {
                  res.set_header("Content-Encoding", "gzip");
                  res.set_content(gzipped(bundle), "application/octet-stream");
              });
    server.answer("GET", "/v1/projects/ref/functions/b/body", 401, R"({"message":"no"})");
    struct Case {
        std::string name;
        std::function<Reply(const ManagementApi&)> call;
        std::string path;
        int wantStatus;
        std::string wantBody;
    };
    const Case cases[] = {
        {"function list", [](const auto& api) { return api.listFunctions(); }, kFunctions, 200,
         R"([{"slug":"a"}])"},
        {"gzip-encoded body arrives decoded", [](const auto& api) { return api.functionBody("a"); },
         kFunctions + "/a/body", 200, bundle},
        {"refusal passed through", [](const auto& api) { return api.functionBody("b"); },
         kFunctions + "/b/body", 401, R"({"message":"no"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = c.call(ManagementApi("sbp_token", "ref", Env{}, server.url()));
        EXPECT_EQ(r.body, c.wantBody);
        EXPECT_EQ(r.status, c.wantStatus);
        EXPECT_FALSE(r.error) << r.error->text();

        auto got = server.last();
        EXPECT_EQ(got.method, "GET");
        EXPECT_EQ(got.target, c.path);
        EXPECT_EQ(ew::test::sentHeaders(got), (Headers{{"Authorization", "Bearer sbp_token"},
                                                       {"Content-Type", "application/json"},
                                                       {"Accept-Encoding", "gzip"}}));
    }
}

TEST(ManagementApi, Failures) {
    RecordingServer server;
    server.on("GET", "/cut" + kFunctions, ew::test::cutShort());
    const std::string refused = "http://127.0.0.1:" + std::to_string(ew::test::unusedPort());
    struct Case {
        std::string name, base;
        int wantStatus;
        std::string want;
    };
    const Case cases[] = {
        {"unparsable URL", "::", 0,
         "failed to create request: parse \"::" + kFunctions + "\": missing protocol scheme"},
        {"connection refused", refused, 0,
         "request failed: Get \"" + refused + kFunctions + "\": dial tcp " + refused.substr(7) +
             ": connect: connection refused"},
        {"body cut short", server.url() + "/cut", 200, "failed to read response: unexpected EOF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ManagementApi("t", "ref", Env{}, c.base).listFunctions();
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.status, c.wantStatus);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->text(), c.want);
    }
}

}  // namespace
