#include "client/secrets.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace ew::client {

bool operator==(const SecretResponse& a, const SecretResponse& b) {
    return a.name == b.name && a.value == b.value && a.updatedAt == b.updatedAt;
}

std::ostream& operator<<(std::ostream& os, const SecretResponse& s) {
    return os << "{" << s.name << ", " << s.value << ", " << s.updatedAt << "}";
}

}  // namespace ew::client

namespace {

using ew::Env;
using ew::client::NewSecretsClient;
using ew::client::SecretRequest;
using ew::client::SecretResponse;
using ew::test::RecordingServer;
using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kPath = "/api/edge-api/v1/projects/default/secrets";

TEST(ListSecrets, Answers) {
    struct Case {
        std::string name;
        int status;
        std::string body;
        std::vector<SecretResponse> want;
        std::string wantError;  // prefix
    };
    const Case cases[] = {
        {"keys matched without case, unknown members skipped",
         200,
         R"([{"Name":"A","VALUE":"x","extra":1},{"name":"B","value":"y","updated_at":"2024"}])",
         {{"A", "x", ""}, {"B", "y", "2024"}},
         ""},
        {"null is an empty list", 200, "null", {}, ""},
        {"empty array", 200, " [ ] ", {}, ""},
        {"other statuses are not decoded", 500, "<html>down</html>", {}, ""},
        {"not found is not decoded either", 404, "[{\"name\":\"A\"}]", {}, ""},
        {"object instead of a list", 200, "{}", {}, "failed to parse response: "},
        {"wrong kind of field", 200, R"([{"name":1}])", {}, "failed to parse response: "},
        {"not JSON", 200, "secrets!", {}, "failed to parse response: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer server;
        server.answer("GET", kPath, c.status, c.body);
        auto r = NewSecretsClient("key-3", server.url(), Env{}).ListSecrets();
        EXPECT_EQ(r.secrets, c.want);
        EXPECT_EQ(r.status, c.status);
        if (c.wantError.empty()) {
            EXPECT_FALSE(r.error) << r.error->text();
        } else {
            ASSERT_TRUE(r.error);
            EXPECT_TRUE(r.error->text().starts_with(c.wantError)) << r.error->text();
            EXPECT_GT(r.error->text().size(), c.wantError.size());
        }

        auto got = server.last();
        EXPECT_EQ(got.method, "GET");
        EXPECT_EQ(got.target, kPath);
        EXPECT_EQ(ew::test::sentHeaders(got),
                  (Headers{{"Apikey", "key-3"}, {"Accept-Encoding", "gzip"}}));
        EXPECT_EQ(got.body, "");
    }
}

TEST(SecretsWrites, RequestAndAnswerPassedThrough) {
    RecordingServer server;
    server.answer("POST", kPath, 201, R"({"created":1})");
    server.answer("DELETE", kPath, 500, "oops", "text/plain");
    struct Case {
        std::string name;
        std::function<ew::client::OpResult(const ew::client::SecretsClient&)> call;
        std::string wantMethod, wantBody;
        int wantStatus;
        std::string wantAnswer;
    };
    const Case cases[] = {
        {"create: HTML characters escaped, fields in order",
         [](const auto& c) {
             return c.CreateSecrets({{"A", "<b>&"}, {"EMPTY", ""}});
         },
         "POST", R"([{"name":"A","value":"\u003cb\u003e\u0026"},{"name":"EMPTY","value":""}])", 201,
         R"({"created":1})"},
        {"create: bytes that are not UTF-8",
         [](const auto& c) {
             return c.CreateSecrets({{"K", "a\xffz\n"}});
         },
         "POST", R"([{"name":"K","value":"a\ufffdz\n"}])", 201, R"({"created":1})"},
        {"delete: names as strings, status not judged",
         [](const auto& c) {
             return c.DeleteSecrets({"A", "B"});
         },
         "DELETE", R"(["A","B"])", 500, "oops"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = c.call(NewSecretsClient("key-4", server.url(), Env{}));
        EXPECT_EQ(r.body, c.wantAnswer);
        EXPECT_EQ(r.status, c.wantStatus);
        EXPECT_FALSE(r.error) << r.error->text();

        auto got = server.last();
        EXPECT_EQ(got.method, c.wantMethod);
        EXPECT_EQ(got.target, kPath);
        EXPECT_EQ(got.body, c.wantBody);
        EXPECT_EQ(ew::test::sentHeaders(got),
                  (Headers{{"Content-Type", "application/json"},
                           {"Apikey", "key-4"},
                           {"Content-Length", std::to_string(c.wantBody.size())},
                           {"Accept-Encoding", "gzip"}}));
    }
}

TEST(Secrets, BaseUrlJoinedAsText) {
    RecordingServer server;
    server.answer("GET", std::string("/") + kPath, 200, "[]");
    auto r = NewSecretsClient("k", server.url() + "/", Env{}).ListSecrets();
    EXPECT_FALSE(r.error) << r.error->text();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(server.last().target, std::string("/") + kPath);
}

TEST(Secrets, Failures) {
    RecordingServer server;
    server.on("GET", kPath, ew::test::cutShort("[{\"name\""));
    server.on("POST", kPath, ew::test::cutShort());
    server.on("DELETE", kPath, ew::test::cutShort());
    const std::string refused = "http://127.0.0.1:" + std::to_string(ew::test::unusedPort());
    const std::string refusedUrl = refused + kPath;
    const std::string dial = "dial tcp " + refused.substr(7) + ": connect: connection refused";

    struct Outcome {
        int status;
        std::optional<ew::Error> error;
    };
    struct Call {
        std::string name, method;
        std::function<Outcome(const ew::client::SecretsClient&)> call;
    };
    const Call calls[] = {
        {"list", "Get",
         [](const auto& c) {
             auto r = c.ListSecrets();
             EXPECT_TRUE(r.secrets.empty());
             return Outcome{r.status, r.error};
         }},
        {"create", "Post",
         [](const auto& c) {
             auto r = c.CreateSecrets({{"A", "1"}});
             EXPECT_EQ(r.body, "");
             return Outcome{r.status, r.error};
         }},
        {"delete", "Delete",
         [](const auto& c) {
             auto r = c.DeleteSecrets({"A"});
             EXPECT_EQ(r.body, "");
             return Outcome{r.status, r.error};
         }},
    };
    struct Case {
        std::string name, base;
        int wantStatus;
        std::string want;  // "%m" stands for the method
    };
    const Case cases[] = {
        {"unparsable base URL", "http://h/%", 0,
         "failed to create request: parse \"http://h/%" + std::string(kPath) +
             "\": invalid URL escape \"%/a\""},
        {"connection refused", refused, 0, "request failed: %m \"" + refusedUrl + "\": " + dial},
        {"body cut short", server.url(), 200, "failed to read response: unexpected EOF"},
    };
    for (const auto& call : calls) {
        for (const auto& c : cases) {
            SCOPED_TRACE(call.name + ": " + c.name);
            Outcome got = call.call(NewSecretsClient("k", c.base, Env{}));
            EXPECT_EQ(got.status, c.wantStatus);
            ASSERT_TRUE(got.error);
            std::string want = c.want;
            if (auto m = want.find("%m"); m != std::string::npos) want.replace(m, 2, call.method);
            EXPECT_EQ(got.error->text(), want);
        }
    }
}

}  // namespace
