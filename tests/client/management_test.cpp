#include "client/management.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/test_support.hpp"

namespace {

using ew::Env;
using ew::client::NewManagementClient;
using ew::test::ReceivedRequest;
using ew::test::RecordingServer;
using Headers = std::vector<std::pair<std::string, std::string>>;

std::string gzip(std::string_view data) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(ManagementGet, BearerTokenAndDecodedBody) {
    RecordingServer server;
    const std::string bundle = std::string("EZBR\0\x01 bundle bytes", 19);
    server.answer("GET", "/v1/projects/ref/functions", 200, R"([{"slug":"a"}])");
    server.on("GET", "/v1/projects/ref/functions/a/body",
              [&](const ReceivedRequest&, httplib::Response& res) {
                  res.set_header("Content-Encoding", "gzip");
                  res.set_content(gzip(bundle), "application/octet-stream");
              });
    server.answer("GET", "/v1/projects/ref/functions/b/body", 401, R"({"message":"no"})");
    struct Case {
        std::string name, path;
        int wantStatus;
        std::string wantBody;
    };
    const Case cases[] = {
        {"function list", "/v1/projects/ref/functions", 200, R"([{"slug":"a"}])"},
        {"gzip-encoded body arrives decoded", "/v1/projects/ref/functions/a/body", 200, bundle},
        {"refusal passed through", "/v1/projects/ref/functions/b/body", 401, R"({"message":"no"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = NewManagementClient("sbp_token", server.url() + c.path, Env{}).Get();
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

TEST(ManagementGet, Failures) {
    RecordingServer server;
    server.on("GET", "/cut", ew::test::cutShort());
    const std::string refused = "http://127.0.0.1:" + std::to_string(ew::test::unusedPort());
    struct Case {
        std::string name, url;
        int wantStatus;
        std::string want;
    };
    const Case cases[] = {
        {"unparsable URL", "::", 0,
         "failed to create request: parse \"::\": missing protocol scheme"},
        {"connection refused", refused + "/v1", 0,
         "request failed: Get \"" + refused + "/v1\": dial tcp " + refused.substr(7) +
             ": connect: connection refused"},
        {"body cut short", server.url() + "/cut", 200, "failed to read response: unexpected EOF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = NewManagementClient("t", c.url, Env{}).Get();
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.status, c.wantStatus);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->text(), c.want);
    }
}

}  // namespace
