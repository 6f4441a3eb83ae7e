// Sending through the client: the request as it goes out, the reply as it comes back, content
// decoding, redirects and the header names.
#include "http/http.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>
#include <thread>

#include "support/compress.hpp"
#include "support/server.hpp"
#include "support/temp_dir.hpp"
#include "support/tls.hpp"

namespace {

using ew::test::gzipped;

using ew::Env;
using ew::http::Client;
using ew::http::Header;
using ew::http::Request;
using ew::test::ReceivedRequest;
using ew::test::RecordingServer;
using Headers = std::vector<std::pair<std::string, std::string>>;

std::string queryEscape(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

Headers ownHeaders(const ReceivedRequest& r) {
    Headers out;
    for (const auto& h : r.headers) {
        if (h.first != "Host" && h.first != "User-Agent") out.push_back(h);
    }
    return out;
}

TEST(Send, RequestAsSent) {
    RecordingServer server;
    server.answer("GET", "/r", 200, "ok");
    server.answer("POST", "/r", 201, "made");
    server.answer("DELETE", "/r", 204, "");
    struct Case {
        std::string name;
        Request request;
        Headers wantHeaders;
        int wantStatus;
        std::string wantBody;
    };
    const std::string url = server.url() + "/r?slug=a&x=1";
    const Case cases[] = {
        {"get: names canonical, gzip asked for, nothing else added",
         {"GET", url, {{"apiKey", "k"}, {"content-type", "application/json"}}, ""},
         {{"Apikey", "k"}, {"Content-Type", "application/json"}, {"Accept-Encoding", "gzip"}},
         200,
         "ok"},
        {"post with body: length after the operation's headers",
         {"POST", url, {{"Content-Type", "application/json"}, {"apiKey", "k"}}, "[\"A\",\"B\"]"},
         {{"Content-Type", "application/json"},
          {"Apikey", "k"},
          {"Content-Length", "9"},
          {"Accept-Encoding", "gzip"}},
         201,
         "made"},
        {"post without body still states its length",
         {"POST", url, {}, ""},
         {{"Content-Length", "0"}, {"Accept-Encoding", "gzip"}},
         201,
         "made"},
        {"delete with body; a repeated name keeps its place and takes the later value",
         {"DELETE", url, {{"apiKey", "old"}, {"X-Trace", "1"}, {"APIKEY", "new"}}, "[]"},
         {{"Apikey", "new"},
          {"X-Trace", "1"},
          {"Content-Length", "2"},
          {"Accept-Encoding", "gzip"}},
         204,
         ""},
        {"an encoding named by the request is sent as it is, and only it",
         {"GET", url, {{"accept-encoding", "br, gzip"}, {"Accept", "*/*"}}, ""},
         {{"Accept-Encoding", "br, gzip"}, {"Accept", "*/*"}},
         200,
         "ok"},
        {"empty header value is sent empty",
         {"GET", url, {{"Authorization", ""}}, ""},
         {{"Authorization", ""}, {"Accept-Encoding", "gzip"}},
         200,
         "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = Client(Env{}).send(c.request);
        ASSERT_TRUE(res.ok()) << res.error().text();
        EXPECT_EQ(res->status, c.wantStatus);
        EXPECT_EQ(res->body, c.wantBody);
        EXPECT_FALSE(res->bodyError);
        auto got = server.last();
        EXPECT_EQ(got.method, c.request.method);
        EXPECT_EQ(got.target, "/r?slug=a&x=1");
        EXPECT_EQ(got.body, c.request.body);
        EXPECT_EQ(ownHeaders(got), c.wantHeaders);
        EXPECT_EQ(got.headerNames().front(), "Host");
    }
}

TEST(Send, PathSentAsWritten) {
    RecordingServer server;
    auto res = Client(Env{}).send({"GET", server.url() + "//api/./x/../y", {}, ""});
    ASSERT_TRUE(res.ok()) << res.error().text();
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->body, "not found");
    EXPECT_EQ(server.last().target, "//api/./x/../y");
}

TEST(Send, ResponseHeadersAsReceived) {
    RecordingServer server;
    server.on("GET", "/h", [](const ReceivedRequest&, httplib::Response& res) {
        res.status = 500;
        res.set_header("X-One", "1");
        res.set_content("boom", "text/plain");
    });
    auto res = Client(Env{}).send({"GET", server.url() + "/h", {}, ""});
    ASSERT_TRUE(res.ok()) << res.error().text();
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(res->body, "boom");
    EXPECT_EQ(res->header("x-one"), "1");
    EXPECT_EQ(res->header("CONTENT-TYPE"), "text/plain");
    EXPECT_FALSE(res->header("X-Missing"));
}

TEST(Send, NoResponseErrors) {
    const int closed = ew::test::unusedPort();
    const std::string refused = "http://127.0.0.1:" + std::to_string(closed) + "/x";
    struct Case {
        std::string name;
        Request request;
        std::string want;
    };
    const Case cases[] = {
        {"connection refused",
         {"GET", refused, {}, ""},
         "Get \"" + refused + "\": dial tcp 127.0.0.1:" + std::to_string(closed) +
             ": connect: connection refused"},
        {"method capitalised as a word", {"DELETE", refused, {}, ""}, "Delete \""},
        {"unknown host",
         {"POST", "http://example.invalid/x", {}, "b"},
         "Post \"http://example.invalid/x\": dial tcp: lookup example.invalid: no such host"},
        {"unsupported scheme",
         {"GET", "ftp://127.0.0.1/x", {}, ""},
         "Get \"ftp://127.0.0.1/x\": unsupported protocol scheme \"ftp\""},
        {"no scheme at all",
         {"GET", "localhost/x", {}, ""},
         "Get \"localhost/x\": unsupported protocol scheme \"\""},
        {"no host", {"GET", "http:///x", {}, ""}, "Get \"http:///x\": no Host in request URL"},
        {"password hidden",
         {"GET", "http://u:secret@127.0.0.1:" + std::to_string(closed) + "/", {}, ""},
         "Get \"http://u:***@127.0.0.1:"},
        {"header value with a line break",
         {"GET", refused, {{"apiKey", "a\r\nX-Evil: 1"}}, ""},
         "Get \"" + refused + "\": invalid header field value for \"Apikey\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = Client(Env{}).send(c.request);
        ASSERT_FALSE(res.ok());
        EXPECT_EQ(res.error().text().substr(0, c.want.size()), c.want) << res.error().text();
    }
}

TEST(Send, BodyCutShortIsABodyError) {
    RecordingServer server;
    server.on("GET", "/cut", [](const ReceivedRequest&, httplib::Response& res) {
        res.set_content_provider(100, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("partial", 7);
            return false;
        });
    });
    auto res = Client(Env{}).send({"GET", server.url() + "/cut", {}, ""});
    ASSERT_TRUE(res.ok()) << res.error().text();
    EXPECT_EQ(res->status, 200);
    ASSERT_TRUE(res->bodyError);
    EXPECT_EQ(res->bodyError->text(), "unexpected EOF");
}

TEST(Send, Gzip) {
    RecordingServer server;
    const std::string plain = "{\"hello\":\"world\"}";
    auto encoded = [&](std::string encoding, std::string body) {
        return [encoding, body](const ReceivedRequest&, httplib::Response& res) {
            res.set_header("Content-Encoding", encoding);
            res.set_content(body, "application/json");
        };
    };
    server.on("GET", "/gz", encoded("gzip", gzipped(plain)));
    server.on("GET", "/GZ", encoded("GZip", gzipped(plain)));
    server.on("GET", "/two", encoded("gzip", gzipped("ab") + gzipped("cd")));
    server.on("GET", "/bad", encoded("gzip", "not gzip at all"));
    server.on("GET", "/short", encoded("gzip", gzipped(plain).substr(0, 12)));
    server.on("GET", "/empty", encoded("gzip", ""));
    server.on("GET", "/br", encoded("br", "raw"));
    struct Case {
        std::string name, path;
        Headers request;
        std::string wantBody, wantError;
        bool encodingKept;
    };
    const Case cases[] = {
        {"decoded when we asked", "/gz", {}, plain, "", false},
        {"encoding compared without case", "/GZ", {}, plain, "", false},
        {"members one after another", "/two", {}, "abcd", "", false},
        {"untouched when the request named an encoding",
         "/gz",
         {{"Accept-Encoding", "br, gzip"}},
         gzipped(plain),
         "",
         true},
        {"other encodings untouched", "/br", {}, "raw", "", true},
        {"empty body stays empty", "/empty", {}, "", "", false},
        {"not gzip", "/bad", {}, "", "gzip: invalid header", false},
        {"truncated", "/short", {}, "", "unexpected EOF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Request req{"GET", server.url() + c.path, {}, ""};
        for (const auto& [k, v] : c.request) req.headers.push_back({k, v});
        auto res = Client(Env{}).send(req);
        ASSERT_TRUE(res.ok()) << res.error().text();
        EXPECT_EQ(res->status, 200);
        if (c.wantError.empty()) {
            EXPECT_FALSE(res->bodyError) << res->bodyError->text();
            EXPECT_EQ(res->body, c.wantBody);
        } else {
            ASSERT_TRUE(res->bodyError);
            EXPECT_EQ(res->bodyError->text(), c.wantError);
        }
        EXPECT_EQ(res->header("Content-Encoding").has_value(), c.encodingKept);
        EXPECT_EQ(server.last().header("Accept-Encoding"),
                  c.request.empty() ? "gzip" : c.request.front().second);
    }
}

class Redirects : public ::testing::Test {
  protected:
    void SetUp() override {
        // /to?n=<code>&loc=<location> answers <code> with that Location.
        server.on("POST", "/to", &Redirects::redirect);
        server.on("GET", "/to", &Redirects::redirect);
        server.on("PUT", "/to", &Redirects::redirect);
        server.on("DELETE", "/to", &Redirects::redirect);
        for (auto m : {"GET", "POST", "DELETE"}) server.answer(m, "/end", 200, "done");
        server.on("GET", "/loop", [](const ReceivedRequest&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/loop");
        });
    }

    static void redirect(const ReceivedRequest& req, httplib::Response& res) {
        httplib::Params params;
        httplib::detail::parse_query_text(req.target.substr(req.target.find('?') + 1), params);
        res.status = std::stoi(params.find("n")->second);
        if (auto loc = params.find("loc"); loc != params.end()) {
            res.set_header("Location", loc->second);
        }
        res.set_content("redirecting", "text/plain");
    }

    std::string to(int code, const std::string& location) const {
        return server.url() + "/to?n=" + std::to_string(code) + "&loc=" + queryEscape(location);
    }

    RecordingServer server;
};

TEST_F(Redirects, MethodAndBody) {
    struct Case {
        std::string name, method;
        int code;
        std::string wantMethod, wantBody;
    };
    const Case cases[] = {
        {"303 after GET is followed", "GET", 303, "GET", ""},
        {"301 after GET is followed", "GET", 301, "GET", ""},
        {"307 repeats method and body", "POST", 307, "POST", "payload"},
        {"308 repeats DELETE with body", "DELETE", 308, "DELETE", "payload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = c.method == "GET" ? "" : "payload";
        auto res = Client(Env{}).send(
            {c.method, to(c.code, "/end"), {{"Content-Type", "application/json"}}, body});
        ASSERT_TRUE(res.ok()) << res.error().text();
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, "done");
        auto got = server.last();
        EXPECT_EQ(got.method, c.wantMethod);
        EXPECT_EQ(got.target, "/end");
        EXPECT_EQ(got.body, c.wantBody);
        EXPECT_EQ(got.header("Content-Length").has_value(), !c.wantBody.empty());
        EXPECT_EQ(got.header("Content-Type"), "application/json");
    }
}

// A redirect that would turn a request into a GET is its answer: the write it asked for was
// not done, and a GET's 200 would read as if it had been.
TEST_F(Redirects, NeverTurnAWriteIntoARead) {
    struct Case {
        std::string method;
        int code;
    };
    const Case cases[] = {{"POST", 301},   {"POST", 302},   {"POST", 303}, {"DELETE", 301},
                          {"DELETE", 302}, {"DELETE", 303}, {"PUT", 303}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + std::to_string(c.code));
        const size_t before = server.requests().size();
        auto res = Client(Env{}).send({c.method, to(c.code, "/end"), {}, "payload"});
        ASSERT_TRUE(res.ok()) << res.error().text();
        EXPECT_EQ(res->status, c.code);
        EXPECT_EQ(res->body, "redirecting");
        EXPECT_EQ(res->header("Location"), "/end");
        ASSERT_EQ(server.requests().size(), before + 1) << "the redirect was followed";
        EXPECT_EQ(server.last().method, c.method);
    }
}

// A body goes to the host it was sent to and nowhere else; requests without one follow a
// redirect to another host as before (without their credentials).
TEST_F(Redirects, BodyStaysWithItsHost) {
    RecordingServer other;
    for (auto m : {"GET", "POST", "DELETE"}) other.answer(m, "/end", 200, "elsewhere");
    const std::string self = server.url(), away = other.url("localhost");
    struct Case {
        std::string name, method, body;
        int code;
        std::string location;
        bool wantFollowed;
    };
    const Case cases[] = {
        {"307 with a body to another host", "POST", "secret", 307, away + "/end", false},
        {"308 with a body to another host", "DELETE", "[\"A\"]", 308, away + "/end", false},
        {"a POST without content is still a write", "POST", "", 307, away + "/end", false},
        {"307 with a body to the same host, another port", "POST", "secret", 307,
         "http://127.0.0.1:" + std::to_string(other.port()) + "/end", true},
        {"307 without a body to another host", "DELETE", "", 307, away + "/end", true},
        {"302 of a GET to another host", "GET", "", 302, away + "/end", true},
        {"307 with a body back to its own host", "POST", "secret", 307, self + "/end", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t elsewhere = other.requests().size();
        auto res = Client(Env{}).send({c.method, to(c.code, c.location), {}, c.body});
        ASSERT_TRUE(res.ok()) << res.error().text();
        if (c.wantFollowed) {
            EXPECT_EQ(res->status, 200);
        } else {
            EXPECT_EQ(res->status, c.code);
            EXPECT_EQ(res->body, "redirecting");
            EXPECT_EQ(other.requests().size(), elsewhere) << "the body reached the other host";
        }
    }
}

TEST_F(Redirects, RelativeLocationAndNoLocation) {
    auto res = Client(Env{}).send({"GET", to(302, "end?x=1"), {}, ""});
    ASSERT_TRUE(res.ok()) << res.error().text();
    EXPECT_EQ(server.last().target, "/end?x=1");

    auto plain = Client(Env{}).send({"GET", server.url() + "/to?n=302", {}, ""});
    ASSERT_TRUE(plain.ok()) << plain.error().text();
    EXPECT_EQ(plain->status, 302);
    EXPECT_EQ(plain->body, "redirecting");
}

TEST_F(Redirects, UnusableLocationIsQuotedWithoutItsPassword) {
    const std::string url = to(302, "http://u:pw1@h:99999/x");
    auto res = Client(Env{}).send({"GET", url, {}, ""});
    ASSERT_FALSE(res.ok());
    const std::string text = res.error().text(), before = "Get \"" + url + "\": ";
    ASSERT_TRUE(text.starts_with(before)) << text;
    const std::string reason = text.substr(before.size());
    EXPECT_TRUE(reason.starts_with("failed to parse Location header \"http://u:***@h:99999/x\": "))
        << reason;
    EXPECT_EQ(reason.find("pw1"), std::string::npos) << reason;
}

TEST_F(Redirects, StopsAfterTen) {
    auto res = Client(Env{}).send({"GET", server.url() + "/loop", {}, ""});
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().text(), "Get \"" + server.url() + "/loop\": stopped after 10 redirects");
    EXPECT_EQ(server.requests().size(), 11u);  // the request and ten redirects followed

    // Ten in a row are still followed.
    std::string url = server.url() + "/end";
    for (int i = 0; i < 10; ++i) url = to(307, url);
    auto ten = Client(Env{}).send({"GET", url, {}, ""});
    ASSERT_TRUE(ten.ok()) << ten.error().text();
    EXPECT_EQ(ten->body, "done");
}

TEST_F(Redirects, CredentialsStayWithTheHost) {
    const std::string self = server.url(), other = server.url("localhost");
    struct Case {
        std::string name, url;
        bool wantCredentials;
    };
    const Case cases[] = {
        {"same host", to(302, self + "/end"), true},
        {"another host", to(302, other + "/end"), false},
        {"back to the first host after a detour: still dropped",
         to(302, other + "/to?n=307&loc=" + queryEscape(self + "/end")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = Client(Env{}).send(
            {"GET", c.url, {{"Authorization", "Bearer t"}, {"apiKey", "k"}, {"X-Other", "o"}}, ""});
        ASSERT_TRUE(res.ok()) << res.error().text();
        auto got = server.last();
        EXPECT_EQ(got.target, "/end");
        EXPECT_EQ(got.header("Authorization").has_value(), c.wantCredentials);
        EXPECT_EQ(got.header("Apikey").has_value(), c.wantCredentials);
        EXPECT_EQ(got.header("X-Other"), "o");
    }
}

TEST(CanonicalHeaderName, Cases) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"apiKey", "Apikey"},
        {"content-type", "Content-Type"},
        {"AUTHORIZATION", "Authorization"},
        {"x-api-KEY", "X-Api-Key"},
        {"with space", "with space"},
        {"a--b", "A--B"},
    };
    for (const auto& c : cases) EXPECT_EQ(ew::http::canonicalHeaderName(c.in), c.want) << c.in;
}

}  // namespace
