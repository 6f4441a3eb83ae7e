#include "client/edge_api.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "client/multipart_parts.hpp"
#include "client/settings.hpp"
#include "fixtures/bundles.hpp"
#include "support/compress.hpp"
#include "support/short_retry_waits.hpp"
#include "support/test_support.hpp"

namespace {

using ew::test::gzipped;

namespace fs = std::filesystem;
using ew::Env;
using ew::Error;
using ew::client::EdgeApi;
using ew::client::Reply;
using ew::model::FileItem;
using ew::test::boundaryOf;
using ew::test::field;
using ew::test::file;
using ew::test::parseMultipart;
using ew::test::Part;
using ew::test::ReceivedRequest;
using ew::test::RecordingServer;
using ew::test::TempDir;
using Headers = std::vector<std::pair<std::string, std::string>>;

const std::string kFunctions = "/api/edge-api/v1/projects/default/functions";
const std::string kSecrets = "/api/edge-api/v1/projects/default/secrets";

EdgeApi api(std::string key, std::string url, const Env& env = {},
            const ew::client::Settings& settings = {}) {
    return EdgeApi({std::move(key), std::move(url)}, env, settings);
}

std::string escapeRegex(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string refusingUrl() {
    return "http://127.0.0.1:" + std::to_string(ew::test::unusedPort());
}

// ---- Functions ----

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
        server.answer("GET", kFunctions, c.status, c.body, "text/plain");
        auto r = api("key-1", server.url()).listFunctions();
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.error) << r.error->text();

        auto got = server.last();
        EXPECT_EQ(got.method, "GET");
        EXPECT_EQ(got.target, kFunctions);
        EXPECT_EQ(ew::test::sentHeaders(got), (Headers{{"Apikey", "key-1"},
                                                       {"Content-Type", "application/json"},
                                                       {"Accept-Encoding", "gzip"}}));
        EXPECT_EQ(got.body, "");
    }
}

TEST(List, Failures) {
    RecordingServer server;
    server.on("GET", "/cut" + kFunctions, ew::test::cutShort());
    server.on("GET", "/loop" + kFunctions, ew::test::redirectTo("/loop" + kFunctions));
    const std::string refused = refusingUrl();
    struct Case {
        std::string name, url;
        int wantStatus;
        std::string wantPrefix, wantSuffix;
    };
    const Case cases[] = {
        {"unparsable URL", "http://h/%zz", 0,
         "failed to create list request: parse \"http://h/%zz" + kFunctions +
             "\": invalid URL escape \"%zz\"",
         ""},
        {"connection refused", refused, 0,
         "list request failed: Get \"" + refused + kFunctions + "\": dial tcp ",
         ": connection refused"},
        {"redirect loop", server.url() + "/loop", 0, "list request failed: Get \"",
         "stopped after 10 redirects"},
        {"body cut short", server.url() + "/cut", 200, "failed to read response: unexpected EOF",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = api("k", c.url).listFunctions();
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
        server.answer("DELETE", kFunctions + "/hello", c.status, c.body);
        auto r = api("key-2", server.url()).deleteFunction("hello");
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.error) << r.error->text();

        auto got = server.last();
        EXPECT_EQ(got.method, "DELETE");
        EXPECT_EQ(got.target, kFunctions + "/hello");
        EXPECT_EQ(ew::test::sentHeaders(got),
                  (Headers{{"Apikey", "key-2"}, {"Accept-Encoding", "gzip"}}));
        EXPECT_EQ(got.body, "");
    }
}

TEST(Delete, Failures) {
    RecordingServer server;
    server.on("DELETE", kFunctions + "/f", ew::test::cutShort());
    const std::string refused = refusingUrl();
    struct Case {
        std::string name, url;
        int wantStatus;
        std::string want;
    };
    const Case cases[] = {
        {"unparsable URL", "http://h:x", 0,
         "failed to create delete request: parse \"http://h:x" + kFunctions +
             "/f\": invalid port \":x\" after host"},
        {"connection refused", refused, 0,
         "delete request failed: Delete \"" + refused + kFunctions + "/f\": dial tcp " +
             refused.substr(7) + ": connect: connection refused"},
        {"body cut short", server.url(), 200, "failed to read response: unexpected EOF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = api("k", c.url).deleteFunction("f");
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.status, c.wantStatus);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->text(), c.want);
        EXPECT_NE(r.error->cause(), nullptr);
    }
}

// ---- Deploy ----

class DeployOverHttp : public ::testing::Test {
  protected:
    RecordingServer server;
};

TEST_F(DeployOverHttp, SendsTheUploadAndReturnsTheAnswerUnjudged) {
    struct Case {
        int status;
        std::string answer;
    };
    const Case cases[] = {
        {201, R"({"id":"1","slug":"hello"})"},
        {200, ""},
        {400, R"({"message":"Entrypoint path does not exist"})"},
        {500, "internal error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server.answer("POST", kFunctions + "/deploy", c.status, c.answer);
        std::vector<FileItem> files{{"index.ts", "export {};\n"}, {"../_shared/a.ts", ""}};
        auto got = api("secret-key", server.url())
                       .deployFunction("hello", {"index.ts", "Hello", true}, std::move(files));
        EXPECT_FALSE(got.error) << got.error->text();
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.body, c.answer);

        ReceivedRequest r = server.last();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, kFunctions + "/deploy?slug=hello");
        const std::string type = r.header("Content-Type").value_or("");
        EXPECT_EQ(ew::test::sentHeaders(r),
                  (Headers{{"Content-Type", type},
                           {"Apikey", "secret-key"},
                           {"Content-Length", std::to_string(r.body.size())},
                           {"Accept-Encoding", "gzip"}}));
        EXPECT_EQ(parseMultipart(r.body, boundaryOf(type)),
                  (std::vector<Part>{
                      field("slug", "hello"),
                      field("metadata",
                            R"({"entrypoint_path":"index.ts","name":"Hello","verify_jwt":true})"),
                      file("index.ts", "export {};\n"), file("../_shared/a.ts", "")}));
    }
}

TEST_F(DeployOverHttp, AnswerCutShort) {
    server.on("POST", kFunctions + "/deploy", ew::test::cutShort("{\"id\"", 100));
    auto got = api("k", server.url()).deployFunction("hello", {}, {});
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "");
    ASSERT_TRUE(got.error);
    EXPECT_EQ(got.error->text(), "failed to read response: unexpected EOF");
}

TEST(Deploy, ConnectionRefused) {
    const std::string base = refusingUrl();
    const std::string url = base + kFunctions + "/deploy?slug=hello";
    auto got = api("k", base).deployFunction("hello", {}, {{"index.ts", "x"}});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.body, "");
    ASSERT_TRUE(got.error);
    const std::string prefix = "request failed: Post \"" + url + "\": ";
    EXPECT_EQ(got.error->text().substr(0, prefix.size()), prefix) << got.error->text();
    ASSERT_NE(got.error->cause(), nullptr);
    EXPECT_EQ("request failed: " + got.error->cause()->text(), got.error->text());
}

TEST(Deploy, MalformedUrlIsNotSent) {
    struct Case {
        std::string base, reason;
    };
    const Case cases[] = {
        {"http://[::1", "missing ']' in host"},
        {"http://h:port", "invalid port \":port\" after host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        auto got = api("k", c.base).deployFunction("hello", {}, {});
        EXPECT_EQ(got.status, 0);
        ASSERT_TRUE(got.error);
        EXPECT_EQ(got.error->text(), "failed to create request: parse \"" + c.base + kFunctions +
                                         "/deploy?slug=hello\": " + c.reason);
    }
}

// ---- Download ----

void serve(RecordingServer& server, int status, std::string body, std::string encoding) {
    server.otherwise([=](const ReceivedRequest&, httplib::Response& res) {
        res.status = status;
        if (!encoding.empty()) res.set_header("Content-Encoding", encoding);
        res.set_content(body, "application/octet-stream");
    });
}

TEST(Download, GivesTheSameFilesForEveryEncoding) {
    RecordingServer server;
    struct Case {
        std::string file, encoding;
    };
    const Case cases[] = {
        {"v2.eszip", ""},
        {"v2.eszip.br", "br"},
        {"v2.eszip.gz", "gzip"},
        {"v2.eszip.multi.gz", "gzip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir tmp;
        serve(server, 200, ew::test::bundle(c.file), c.encoding);
        auto got =
            api("secret-key", server.url(), ew::test::realEnv(tmp.path())).downloadFunction("fn");
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_EQ(ew::test::pairs(*got), ew::test::v2Files());
        EXPECT_TRUE(fs::is_empty(tmp.path()));

        auto req = server.last();
        EXPECT_EQ(req.method, "GET");
        EXPECT_EQ(req.target, kFunctions + "/fn/body");
        EXPECT_EQ(req.header("apiKey").value_or("<none>"), "secret-key");
        EXPECT_EQ(req.header("Accept-Encoding").value_or("<none>"), "br, gzip");
    }
}

TEST(Download, ReportsEveryFailureAsAnError) {
    RecordingServer server;
    ew::test::FakeDeno deno;
    TempDir tmp;
    const std::string gz = ew::test::bundle("v2.eszip.gz");
    struct Case {
        std::string name;
        int status;
        std::string body, encoding, error;
    };
    const Case cases[] = {
        {"404 with its body", 404, "not found", "",
         "download failed (status code: 404): not found"},
        {"500 without body", 500, "", "", "download failed (status code: 500): "},
        {"gzip over an empty body", 200, "", "gzip",
         "failed to create gzip decompressor: unexpected EOF"},
        {"damaged gzip", 200, ew::test::damaged(gz, 8), "gzip",
         "failed to read response data: gzip: incorrect data check"},
        {"script fails", 200, "bundle", "",
         "failed to parse eszip: failed to execute eszip parsing: exit status 1\nStderr: bad\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve(server, c.status, c.body, c.encoding);
        auto got =
            api("k", server.url(), deno.env(tmp.path(), "", "bad\n", 1)).downloadFunction("fn");
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().text(), c.error);
    }
}

TEST(Download, PassesUnknownEncodingsToTheExtractionUndecoded) {
    RecordingServer server;
    ew::test::FakeDeno deno;
    TempDir tmp;
    const std::string gz = ew::test::bundle("v2.eszip.gz");
    for (std::string encoding : {"GZIP", "x-gzip"}) {
        SCOPED_TRACE(encoding);
        serve(server, 200, gz, encoding);
        auto got = api("k", server.url(), deno.env(tmp.path(), "[]")).downloadFunction("fn");
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_TRUE(deno.log("stdin") == gz);
    }

    // And the real runtime refuses such a body as no bundle at all.
    serve(server, 200, gz, "x-gzip");
    auto got = api("k", server.url(), ew::test::realEnv(tmp.path())).downloadFunction("fn");
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().text().starts_with(
        "failed to parse eszip: failed to execute eszip parsing: exit status 1\nStderr: "))
        << got.error().text();
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(Download, FailsBeforeAnAnswer) {
    struct Case {
        std::string name, url, prefix;
    };
    const Case cases[] = {
        {"bad URL", "http://[::1", "failed to create download request: "},
        // Port 9 (discard) is closed on the loopback of the test machines.
        {"nobody listening", "http://127.0.0.1:9",
         "download request failed: Get \"http://127.0.0.1:9" + kFunctions + "/fn/body\": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = api("k", c.url).downloadFunction("fn");
        ASSERT_FALSE(got.ok());
        EXPECT_TRUE(got.error().text().starts_with(c.prefix)) << got.error().text();
    }
}

// ---- Secrets ----

TEST(ListSecrets, RequestAndAnswerPassedThrough) {
    struct Case {
        std::string name;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"a list", 200, R"([{"name":"A","value":"x","updated_at":"2024"}])"},
        {"not a list is no error here", 200, "secrets!"},
        {"other statuses passed on", 500, "<html>down</html>"},
        {"not found passed on", 404, "[{\"name\":\"A\"}]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer server;
        server.answer("GET", kSecrets, c.status, c.body);
        auto r = api("key-3", server.url()).listSecrets();
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.error) << r.error->text();

        auto got = server.last();
        EXPECT_EQ(got.method, "GET");
        EXPECT_EQ(got.target, kSecrets);
        EXPECT_EQ(ew::test::sentHeaders(got),
                  (Headers{{"Apikey", "key-3"}, {"Accept-Encoding", "gzip"}}));
        EXPECT_EQ(got.body, "");
    }
}

TEST(SecretsWrites, RequestAndAnswerPassedThrough) {
    RecordingServer server;
    server.answer("POST", kSecrets, 201, R"({"created":1})");
    server.answer("DELETE", kSecrets, 500, "oops", "text/plain");
    struct Case {
        std::string name;
        std::function<Reply(const EdgeApi&)> call;
        std::string wantMethod, wantBody;
        int wantStatus;
        std::string wantAnswer;
    };
    const Case cases[] = {
        {"set: HTML characters escaped, fields in order",
         [](const auto& c) {
             return c.setSecrets({{"A", "<b>&"}, {"EMPTY", ""}});
         },
         "POST", R"([{"name":"A","value":"\u003cb\u003e\u0026"},{"name":"EMPTY","value":""}])", 201,
         R"({"created":1})"},
        {"set: bytes that are not UTF-8",
         [](const auto& c) {
             return c.setSecrets({{"K", "a\xffz\n"}});
         },
         "POST", R"([{"name":"K","value":"a\ufffdz\n"}])", 201, R"({"created":1})"},
        {"unset: names as strings, status not judged",
         [](const auto& c) {
             return c.unsetSecrets({"A", "B"});
         },
         "DELETE", R"(["A","B"])", 500, "oops"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = c.call(api("key-4", server.url()));
        EXPECT_EQ(r.body, c.wantAnswer);
        EXPECT_EQ(r.status, c.wantStatus);
        EXPECT_FALSE(r.error) << r.error->text();

        auto got = server.last();
        EXPECT_EQ(got.method, c.wantMethod);
        EXPECT_EQ(got.target, kSecrets);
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
    server.answer("GET", "/" + kSecrets, 200, "[]");
    auto r = api("k", server.url() + "/").listSecrets();
    EXPECT_FALSE(r.error) << r.error->text();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(server.last().target, "/" + kSecrets);
}

TEST(Secrets, Failures) {
    RecordingServer server;
    server.on("GET", kSecrets, ew::test::cutShort("[{\"name\""));
    server.on("POST", kSecrets, ew::test::cutShort());
    server.on("DELETE", kSecrets, ew::test::cutShort());
    const std::string refused = refusingUrl();
    const std::string refusedUrl = refused + kSecrets;
    const std::string dial = "dial tcp " + refused.substr(7) + ": connect: connection refused";

    struct Call {
        std::string name, method;
        std::function<Reply(const EdgeApi&)> call;
    };
    const Call calls[] = {
        {"list", "Get", [](const auto& c) { return c.listSecrets(); }},
        {"set", "Post",
         [](const auto& c) {
             return c.setSecrets({{"A", "1"}});
         }},
        {"unset", "Delete", [](const auto& c) { return c.unsetSecrets({"A"}); }},
    };
    struct Case {
        std::string name, base;
        int wantStatus;
        std::string want;  // "%m" stands for the method
    };
    const Case cases[] = {
        {"unparsable base URL", "http://h/%", 0,
         "failed to create request: parse \"http://h/%" + kSecrets +
             "\": invalid URL escape \"%/a\""},
        {"connection refused", refused, 0, "request failed: %m \"" + refusedUrl + "\": " + dial},
        {"body cut short", server.url(), 200, "failed to read response: unexpected EOF"},
    };
    for (const auto& call : calls) {
        for (const auto& c : cases) {
            SCOPED_TRACE(call.name + ": " + c.name);
            Reply got = call.call(api("k", c.base));
            EXPECT_EQ(got.body, "");
            EXPECT_EQ(got.status, c.wantStatus);
            ASSERT_TRUE(got.error);
            std::string want = c.want;
            if (auto m = want.find("%m"); m != std::string::npos) want.replace(m, 2, call.method);
            EXPECT_EQ(got.error->text(), want);
        }
    }
}

// ---- Sending again, and the settings behind it ----

// Every operation, as a call and the request it makes.
struct Operation {
    std::string name, method, path;
    std::function<std::optional<Error>(const EdgeApi&)> call;
};

std::vector<Operation> operations() {
    auto reply = [](Reply r) { return r.error; };
    return {
        {"list", "GET", kFunctions, [=](const EdgeApi& a) { return reply(a.listFunctions()); }},
        {"download", "GET", kFunctions + "/hello/body",
         [](const EdgeApi& a) -> std::optional<Error> {
             auto files = a.downloadFunction("hello");
             if (!files) return files.error();
             return std::nullopt;
         }},
        {"secrets list", "GET", kSecrets, [=](const EdgeApi& a) { return reply(a.listSecrets()); }},
        {"deploy", "POST", kFunctions + "/deploy",
         [=](const EdgeApi& a) {
             return reply(a.deployFunction("hello", {"index.ts", "hello", true},
                                           {{"index.ts", "export {};"}}));
         }},
        {"secrets set", "POST", kSecrets,
         [=](const EdgeApi& a) {
             return reply(a.setSecrets({{"A", "1"}}));
         }},
        {"delete", "DELETE", kFunctions + "/hello",
         [=](const EdgeApi& a) { return reply(a.deleteFunction("hello")); }},
        {"secrets unset", "DELETE", kSecrets,
         [=](const EdgeApi& a) { return reply(a.unsetSecrets({"A"})); }},
    };
}

// A retry never changes what the server ends up with compared to one successful attempt:
// reads, deployments and secret sets go again after any transient fault, deletes only when
// the server says it did not take them on, and the transport never sends a delete again on
// its own.
TEST(Retries, EachOperationGoesAgainAfterWhatItAllows) {
    using ew::test::answerWith;
    using ew::test::cutShort;
    using ew::test::hangUp;
    using ew::test::inTurn;
    using Handlers = std::vector<RecordingServer::Handler>;
    // What the server answers before a 200, and the requests that then arrive, per operation.
    const std::vector<std::pair<std::string, std::function<Handlers()>>> faults = {
        {"503", [] { return Handlers{answerWith(503, "busy")}; }},
        {"502", [] { return Handlers{answerWith(502, "gateway")}; }},
        {"504", [] { return Handlers{answerWith(504, "gateway")}; }},
        {"no answer", [] { return Handlers{hangUp()}; }},
        {"answer cut short", [] { return Handlers{cutShort("[", 10)}; }},
        {"503, then no answer",
         [] {
             return Handlers{answerWith(503, "busy"), hangUp()};
         }},
    };
    const std::map<std::string, std::array<size_t, 6>> want = {
        {"list", {2, 2, 2, 2, 2, 3}},          {"download", {2, 2, 2, 2, 2, 3}},
        {"secrets list", {2, 2, 2, 2, 2, 3}},  {"deploy", {2, 2, 2, 2, 2, 3}},
        {"secrets set", {2, 2, 2, 2, 2, 3}},   {"delete", {2, 1, 1, 1, 1, 2}},
        {"secrets unset", {2, 1, 1, 1, 1, 2}},
    };
    const ew::client::Settings native{.bundleReader = ew::client::BundleReaderChoice::Native};
    for (const auto& op : operations()) {
        for (size_t f = 0; f < faults.size(); ++f) {
            SCOPED_TRACE(op.name + ", first " + faults[f].first);
            RecordingServer server;
            Handlers answers = faults[f].second();
            answers.push_back(answerWith(200, "[]"));
            server.on(op.method, op.path, inTurn(std::move(answers)));
            op.call(api("k", server.url(), {}, native));
            auto got = server.requests();
            EXPECT_EQ(got.size(), want.at(op.name)[f]);
            for (const auto& r : got) EXPECT_EQ(r.body, got.front().body);
        }
    }
}

TEST(Retries, EachRetryIsOneLineOnStandardError) {
    RecordingServer server;
    server.on("GET", kFunctions,
              ew::test::inTurn({ew::test::answerWith(429, "", {{"Retry-After", "2"}}),
                                ew::test::answerWith(503, ""), ew::test::answerWith(200, "[]")}));
    std::ostringstream out, err;
    ew::Io io{out, err, Env{}, {}};
    auto feedback = std::make_shared<ew::client::Feedback>(io);
    std::string url = server.url();
    url.insert(url.find("//") + 2, "ops:hunter2@");
    EdgeApi client({"k", url}, Env{}, {}, feedback);
    Reply r = client.listFunctions();
    EXPECT_FALSE(r.error) << r.error->text();
    EXPECT_EQ(r.status, 200);
    const std::string shown =
        "Get \"http://ops:***@127.0.0.1:" + std::to_string(server.port()) + kFunctions + "\"";
    const std::regex want("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d " + escapeRegex(shown) +
                          ": 429 Too Many Requests; retrying in 0\\.0 s \\(attempt 2 of 4\\)\n"
                          "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d " +
                          escapeRegex(shown) +
                          ": 503 Service Unavailable; retrying in 0\\.0 s \\(attempt 3 of 4\\)\n");
    EXPECT_TRUE(std::regex_match(err.str(), want)) << err.str();
}

// A run whose settings were refused still makes its client, so each command reports the
// refusal where it reports a failed request; nothing is sent.
TEST(Settings, ARefusedClientFailsEveryOperationBeforeAnyRequest) {
    const std::string why = "EDGEWARDEN_RETRIES must be a whole number from 0 to 10, not \"11\"";
    for (const auto& op : operations()) {
        SCOPED_TRACE(op.name);
        RecordingServer server;
        auto error = op.call(EdgeApi::refusing(Error(why)));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->text(), why);
        EXPECT_TRUE(server.requests().empty());
    }
}

TEST(Download, ABodyOverTheLimitIsRefused) {
    RecordingServer server;
    const std::string zeros(8 << 20, '\0');
    for (const auto& [slug, encoding, body] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"gzip", "gzip", gzipped(zeros)},
             {"plain", "", zeros},
         }) {
        server.on(
            "GET", kFunctions + "/" + slug + "/body",
            [encoding = encoding, body = body](const ReceivedRequest&, httplib::Response& res) {
                if (!encoding.empty()) res.set_header("Content-Encoding", encoding);
                res.set_content(body, "application/octet-stream");
            });
    }
    const ew::client::Settings settings{.maxBodyBytes = 1 << 20,
                                        .bundleReader = ew::client::BundleReaderChoice::Native};
    for (std::string slug : {"gzip", "plain"}) {
        SCOPED_TRACE(slug);
        auto files = api("k", server.url(), {}, settings).downloadFunction(slug);
        ASSERT_FALSE(files);
        EXPECT_EQ(files.error().text(), "failed to read response data: response body too large");
    }
}

}  // namespace
