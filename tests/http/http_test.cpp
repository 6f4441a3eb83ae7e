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

// Sets (or, with an empty value, removes) a variable of the test process itself.
void setProcessEnv(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    if (value.empty()) {
        ::unsetenv(name);
    } else {
        ::setenv(name, value.c_str(), 1);
    }
#endif
}

// The request headers without the two that depend on the run (Host) or on curl (User-Agent).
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

TEST(CheckUrl, MalformedUrls) {
    struct Case {
        std::string url, want;
    };
    const Case cases[] = {
        {"http://h/a\nb", "parse \"http://h/a\\nb\": invalid control character in URL"},
        {"://h/a", "parse \"://h/a\": missing protocol scheme"},
        {"http://h/a%zz", "parse \"http://h/a%zz\": invalid URL escape \"%zz\""},
        {"http://h/a%4", "parse \"http://h/a%4\": invalid URL escape \"%4\""},
        {"http://h:port/a", "parse \"http://h:port/a\": invalid port \":port\" after host"},
        {"http://[::1/a", "parse \"http://[::1/a\": missing ']' in host"},
        {"http://a b/", "parse \"http://a b/\": invalid character \" \" in host name"},
        {"http://u:pw@h:port/a",
         "parse \"http://u:***@h:port/a\": invalid port \":port\" after host"},
        {"http://u:pw@h/a%zz", "parse \"http://u:***@h/a%zz\": invalid URL escape \"%zz\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto r = ew::http::checkUrl(c.url);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), c.want);
    }
    for (std::string ok : {"http://h/a?q=%zz", "ftp://h", "h/no/scheme", "http://[::1]:80/x",
                           "http://u:p@h:8080//double"}) {
        SCOPED_TRACE(ok);
        auto r = ew::http::checkUrl(ok);
        EXPECT_TRUE(r.ok()) << r.error().text();
    }
}

TEST(Redacted, OnlyThePasswordIsHidden) {
    struct Case {
        std::string url, want;
    };
    const Case cases[] = {
        {"http://u:secret@h:8080/p?q#f", "http://u:***@h:8080/p?q#f"},
        {"https://u:a:b@h/", "https://u:***@h/"},
        {"http://u:p@ss@h/x@y", "http://u:***@h/x@y"},
        {"HTTP://u:%40pw@[::1]:80/", "HTTP://u:***@[::1]:80/"},
        {"http://:pw@h", "http://:***@h"},
        {"http://u:@h", "http://u:***@h"},
        {"http://user@h/", "http://user@h/"},
        {"http://h/a:b@c", "http://h/a:b@c"},
        {"http://h?u:p@x", "http://h?u:p@x"},
        {"mailto:u:p@h", "mailto:u:p@h"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ew::http::redacted(c.url), c.want);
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

TEST(Proxy, Choice) {
    ew::http::ProxySettings p{"http://hp:3128", "https-proxy:8443",
                              "skip.example, .sub.example,*.star.example, 10.0.0.0/8, "
                              "192.168.1.1, port.example:8080, [::2]"};
    struct Case {
        std::string url;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"http://api.example/x", "http://hp:3128"},
        {"https://api.example/x", "http://https-proxy:8443"},
        {"http://localhost:8080/x", std::nullopt},
        {"http://127.0.0.5/x", std::nullopt},
        {"http://127.0.0.0001/x", "http://hp:3128"},
        {"http://127.0.0.256/x", "http://hp:3128"},
        {"http://127.0.0/x", "http://hp:3128"},
        {"http://[::1]:9/x", std::nullopt},
        {"http://skip.example/x", std::nullopt},
        {"http://a.skip.example/x", std::nullopt},
        {"http://noskip.example/x", "http://hp:3128"},
        {"http://sub.example/x", "http://hp:3128"},
        {"http://a.sub.example/x", std::nullopt},
        {"http://star.example/x", "http://hp:3128"},
        {"http://a.star.example/x", std::nullopt},
        {"http://10.1.2.3/x", std::nullopt},
        {"http://11.1.2.3/x", "http://hp:3128"},
        {"http://192.168.1.1:81/x", std::nullopt},
        {"http://port.example:8080/x", std::nullopt},
        {"http://port.example/x", "http://hp:3128"},
        {"http://[::2]/x", std::nullopt},
        {"http://SKIP.EXAMPLE/x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(p.proxyFor(c.url), c.want);
    }

    EXPECT_EQ(ew::http::ProxySettings({"p:1", "", "*"}).proxyFor("http://a/"), std::nullopt);
    EXPECT_EQ(ew::http::ProxySettings({"socks5://s:1", "", ""}).proxyFor("http://a/"),
              "socks5h://s:1");
    EXPECT_EQ(ew::http::ProxySettings({"", "p:1", ""}).proxyFor("http://a/"), std::nullopt);

    Env env({{"http_proxy", "lower:1"},
             {"HTTPS_PROXY", "upper:2"},
             {"https_proxy", "lower:2"},
             {"no_proxy", "n"}});
    auto fromEnv = ew::http::ProxySettings::fromEnv(env);
    EXPECT_EQ(fromEnv.httpProxy, "lower:1");
    EXPECT_EQ(fromEnv.httpsProxy, "upper:2");
    EXPECT_EQ(fromEnv.noProxy, "n");
}

TEST(Proxy, TakenFromTheClientsEnvironmentOnly) {
    RecordingServer proxy, direct;
    proxy.otherwise([](const ReceivedRequest&, httplib::Response& res) {
        res.set_content("via proxy", "text/plain");
    });
    direct.answer("GET", "/x", 200, "direct");
    Env env({{"HTTP_PROXY", proxy.url()}});

    auto remote = Client(env).send({"GET", "http://example.invalid/x?q=1", {{"apiKey", "k"}}, ""});
    ASSERT_TRUE(remote.ok()) << remote.error().text();
    EXPECT_EQ(remote->body, "via proxy");
    EXPECT_EQ(proxy.last().target, "http://example.invalid/x?q=1");
    EXPECT_EQ(proxy.last().header("Apikey"), "k");

    for (std::string_view host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        auto local = Client(env).send({"GET", direct.url(host) + "/x", {}, ""});
        ASSERT_TRUE(local.ok()) << local.error().text();
        EXPECT_EQ(local->body, "direct");
    }

    // The process environment is never consulted.
    setProcessEnv("http_proxy", proxy.url());
    auto ignored = Client(Env{}).send({"GET", "http://example.invalid/x", {}, ""});
    setProcessEnv("http_proxy", "");
    ASSERT_FALSE(ignored.ok());
    EXPECT_NE(ignored.error().text().find("no such host"), std::string::npos);
    EXPECT_EQ(proxy.requests().size(), 1u);

    // A proxy that cannot be reached is named as such.
    Env dead({{"HTTP_PROXY", "127.0.0.1:" + std::to_string(ew::test::unusedPort())}});
    auto refused = Client(dead).send({"GET", "http://example.invalid/x", {}, ""});
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().text().find(": proxyconnect tcp: dial tcp 127.0.0.1:"),
              std::string::npos)
        << refused.error().text();
}

TEST(Pool, ClientsShareConnections) {
    RecordingServer server;
    server.answer("GET", "/a", 200, "a");
    for (int i = 0; i < 3; ++i) {
        auto res = Client(Env{}).send({"GET", server.url() + "/a", {}, ""});
        ASSERT_TRUE(res.ok()) << res.error().text();
    }
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.connections(), 1);
}

// ---- Sending again ----

// Keeps what a client tells of its retries.
class Recorder : public ew::http::Observer {
  public:
    void retrying(const ew::http::RetryNotice& notice) override {
        std::lock_guard lock(mu_);
        notices_.push_back(notice);
    }
    void progress(const ew::http::Progress&) override {}
    std::vector<ew::http::RetryNotice> notices() const {
        std::lock_guard lock(mu_);
        return notices_;
    }

  private:
    mutable std::mutex mu_;
    std::vector<ew::http::RetryNotice> notices_;
};

// The program's policy with every wait a hundredth as long.
ew::http::Limits retrying(int retries = 3, double scale = 0.01) {
    ew::http::Limits limits;
    limits.retry.retries = retries;
    limits.retry.waitScale = scale;
    return limits;
}

using ew::http::Retry;
using ew::test::answerWith;
using ew::test::cutShort;
using ew::test::hangUp;
using ew::test::inTurn;
using ew::test::redirectTo;
using ew::test::stall;
using ew::test::stallMidBody;

TEST(Retries, WhichFaultsEachRequestIsSentAgainAfter) {
    const auto ok = answerWith(200, "ok");
    const auto busy = answerWith(503, "busy");
    struct Case {
        std::string name, method;
        Retry kind;
        std::vector<RecordingServer::Handler> answers;
        size_t wantRequests;
        int wantStatus;  // 0: no answer, an error
        bool wantBodyError = false;
    };
    const Case cases[] = {
        {"GET after 503, 502 and 504",
         "GET",
         Retry::ByMethod,
         {busy, answerWith(502, "gw"), answerWith(504, "gw"), ok},
         4,
         200},
        {"GET after 429", "GET", Retry::ByMethod, {answerWith(429, "slow down"), ok}, 2, 200},
        {"GET after a body cut short", "GET", Retry::ByMethod, {cutShort(), ok}, 2, 200},
        {"GET after no answer", "GET", Retry::ByMethod, {hangUp(), ok}, 2, 200},
        {"GET: 500 is an answer", "GET", Retry::ByMethod, {answerWith(500, "x"), ok}, 1, 500},
        {"GET: 404 is an answer", "GET", Retry::ByMethod, {answerWith(404, "x"), ok}, 1, 404},
        {"GET: every attempt busy, the last answer stands", "GET", Retry::ByMethod, {busy}, 4, 503},
        {"GET: every body cut short, the last failure stands",
         "GET",
         Retry::ByMethod,
         {cutShort()},
         4,
         200,
         true},
        {"POST after 503", "POST", Retry::ByMethod, {busy, ok}, 2, 200},
        {"POST: 502 stands", "POST", Retry::ByMethod, {answerWith(502, "gw"), ok}, 1, 502},
        {"POST: no answer stands", "POST", Retry::ByMethod, {hangUp(), ok}, 1, 0},
        {"repeatable POST after no answer", "POST", Retry::Repeatable, {hangUp(), ok}, 2, 200},
        {"repeatable POST after 502, 504 and an answer cut short",
         "POST",
         Retry::Repeatable,
         {answerWith(502, "gw"), answerWith(504, "gw"), cutShort(), ok},
         4,
         200},
        {"DELETE after 429", "DELETE", Retry::ByMethod, {answerWith(429, "x"), ok}, 2, 200},
        {"DELETE: 502 stands", "DELETE", Retry::ByMethod, {answerWith(502, "gw"), ok}, 1, 502},
        {"DELETE: 504 stands", "DELETE", Retry::Throttled, {answerWith(504, "gw"), ok}, 1, 504},
        {"DELETE: no answer stands", "DELETE", Retry::Throttled, {hangUp(), ok}, 1, 0},
        {"DELETE: a body cut short stands",
         "DELETE",
         Retry::Throttled,
         {cutShort(), ok},
         1,
         200,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer server;
        server.on(c.method, "/x", inTurn(c.answers));
        Recorder recorder;
        Request req{c.method, server.url() + "/x", {}, c.method == "GET" ? "" : "body"};
        req.retry = c.kind;
        req.observer = &recorder;
        auto res = Client(Env{}, retrying()).send(req);
        EXPECT_EQ(server.requests().size(), c.wantRequests);
        if (c.wantStatus == 0) {
            EXPECT_FALSE(res.ok());
        } else {
            ASSERT_TRUE(res.ok()) << res.error().text();
            EXPECT_EQ(res->status, c.wantStatus);
            EXPECT_EQ(res->bodyError.has_value(), c.wantBodyError);
        }
        for (const auto& r : server.requests()) EXPECT_EQ(r.body, req.body);
        auto notices = recorder.notices();
        ASSERT_EQ(notices.size(), c.wantRequests - 1);
        for (size_t i = 0; i < notices.size(); ++i) {
            EXPECT_EQ(notices[i].attempt, static_cast<int>(i) + 2);
            EXPECT_EQ(notices[i].attempts, 4);
        }
    }
}

// curl sends a request again by itself, on a new connection, when a pooled one it reused dies
// before any answer. A request that may have acted then must not go out twice, so it never
// goes over a pooled connection: one arrives for each attempt the rules allow, whatever came
// before it on the way to the server.
TEST(Retries, ARequestThatMayNotGoAgainIsSentOncePerAttempt) {
    const auto ok = answerWith(200, "ok");
    struct Case {
        std::string name;
        bool warmPool;  // a GET has left a connection to the server in the pool
        std::vector<RecordingServer::Handler> answers;
        size_t wantRequests;
    };
    const Case cases[] = {
        {"dropped on a fresh connection", false, {hangUp(), ok}, 1},
        {"dropped where a pooled connection was there to reuse", true, {hangUp(), ok}, 1},
        {"dropped on the retry after a 503", false, {answerWith(503, "busy"), hangUp(), ok}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer server;
        server.answer("GET", "/warm", 200, "warm");
        server.on("DELETE", "/x", inTurn(c.answers));
        Client client(Env{}, retrying());
        if (c.warmPool) {
            ASSERT_TRUE(client.send({"GET", server.url() + "/warm", {}, ""}).ok());
        }
        Request req{"DELETE", server.url() + "/x", {}, "[\"A\"]"};
        req.retry = Retry::Throttled;
        auto res = client.send(req);
        ASSERT_FALSE(res.ok());
        auto got = server.requests();
        EXPECT_EQ(std::count_if(got.begin(), got.end(),
                                [](const ReceivedRequest& r) { return r.method == "DELETE"; }),
                  static_cast<long>(c.wantRequests));
    }

    // A redirect to the same host is no retry: its request goes once too.
    RecordingServer server;
    server.on("DELETE", "/x", inTurn({redirectTo(server.url() + "/y", 307), ok}));
    server.on("DELETE", "/y", inTurn({hangUp(), ok}));
    auto res = Client(Env{}, retrying()).send({"DELETE", server.url() + "/x", {}, ""});
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(server.requests().size(), 2u);
}

// A transfer that stands still fails once the idle limit has passed, as a fault another
// attempt may not meet: it goes again as its kind allows after a transport failure.
TEST(IdleTransfer, AStillTransferFailsAsATransportFault) {
    ew::http::Limits limits = retrying(1);
    limits.idleTransfer = std::chrono::milliseconds(300);
    const std::string still = "idle timeout: nothing sent or received for 300 ms";
    struct Case {
        std::string name, method;
        Retry kind;
        RecordingServer::Handler answer;
        size_t wantRequests;
        bool wantBodyError;  // the answer's head came; else no answer at all
    };
    const Case cases[] = {
        {"a GET without an answer", "GET", Retry::ByMethod, stall(), 2, false},
        {"a GET answered with a head only", "GET", Retry::ByMethod, stallMidBody("", 100), 2, true},
        {"a GET whose body stops halfway", "GET", Retry::ByMethod, stallMidBody("half", 8), 2,
         true},
        {"a repeatable POST without an answer", "POST", Retry::Repeatable, stall(), 2, false},
        {"a DELETE without an answer", "DELETE", Retry::Throttled, stall(), 1, false},
        {"a DELETE whose answer stops halfway", "DELETE", Retry::Throttled, stallMidBody("half", 8),
         1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer server;
        server.on(c.method, "/x", c.answer);
        Recorder recorder;
        Request req{c.method, server.url() + "/x", {}, c.method == "GET" ? "" : "body"};
        req.retry = c.kind;
        req.observer = &recorder;
        auto res = Client(Env{}, limits).send(req);
        EXPECT_EQ(server.requests().size(), c.wantRequests);
        if (c.wantBodyError) {
            ASSERT_TRUE(res.ok()) << res.error().text();
            ASSERT_TRUE(res->bodyError);
            EXPECT_EQ(res->bodyError->text(), still);
        } else {
            ASSERT_FALSE(res.ok());
            // "Get", "Post", "Delete"
            EXPECT_EQ(res.error().text(),
                      ew::http::canonicalHeaderName(c.method) + " \"" + req.url + "\": " + still);
        }
        auto notices = recorder.notices();
        ASSERT_EQ(notices.size(), c.wantRequests - 1);
        for (const auto& n : notices) EXPECT_NE(n.answer.find(still), std::string::npos);
    }

    // A listener that takes the connection and never reads the request.
    ew::test::SilentListener silent;
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/x";
    auto res = Client(Env{}, limits).send({"GET", url, {}, ""});
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().text(), "Get \"" + url + "\": " + still);
}

// No overall time-out: a body that keeps coming, however slowly, is read to its end.
TEST(IdleTransfer, ABodyThatKeepsComingIsNeverCut) {
    RecordingServer server;
    server.on("GET", "/slow", [](const ReceivedRequest&, httplib::Response& res) {
        res.set_content_provider(10, "text/plain",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                     sink.write(offset % 2 == 0 ? "a" : "b", 1);
                                     return true;
                                 });
    });
    ew::http::Limits limits;
    limits.idleTransfer = std::chrono::milliseconds(300);
    auto res = Client(Env{}, limits).send({"GET", server.url() + "/slow", {}, ""});
    ASSERT_TRUE(res.ok()) << res.error().text();
    EXPECT_FALSE(res->bodyError) << res->bodyError->text();
    EXPECT_EQ(res->body, "ababababab");
}

TEST(Retries, TheNumberOfRetriesIsTheClientsToSet) {
    for (int retries : {0, 1, 5}) {
        SCOPED_TRACE(retries);
        RecordingServer server;
        server.answer("GET", "/x", 503, "busy");
        auto res = Client(Env{}, retrying(retries)).send({"GET", server.url() + "/x", {}, ""});
        ASSERT_TRUE(res.ok()) << res.error().text();
        EXPECT_EQ(res->status, 503);
        EXPECT_EQ(server.requests().size(), static_cast<size_t>(retries) + 1);
    }
}

// When every attempt meets no answer, the error is the one a single attempt gives.
TEST(Retries, TheLastFailureIsTheOneASingleAttemptGives) {
    const std::string refused = "http://127.0.0.1:" + std::to_string(ew::test::unusedPort()) + "/x";
    auto once = Client(Env{}).send({"GET", refused, {}, ""});
    Recorder recorder;
    Request req{"GET", refused, {}, ""};
    req.observer = &recorder;
    auto again = Client(Env{}, retrying(2)).send(req);
    ASSERT_FALSE(once.ok());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().text(), once.error().text());
    auto notices = recorder.notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].request, "Get \"" + refused + "\"");
    EXPECT_EQ("Get \"" + refused + "\": " + notices[0].answer, once.error().text());
}

std::string httpDate(std::time_t t) {
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&t));
    return text;
}

// The waits are measured where they happen: between the arrivals of the attempts at the
// server. The policy's waits are scaled down to a fiftieth.
TEST(Retries, WaitsAsTheServerNamesThem) {
    using std::chrono::milliseconds;
    constexpr double kScale = 0.02;
    const std::time_t now = std::time(nullptr);
    const auto ok = answerWith(200, "ok");
    struct Case {
        std::string name;
        std::vector<RecordingServer::Handler> answers;
        std::vector<milliseconds> wantWaits;  // at least these, and less than a second more
    };
    const Case cases[] = {
        {"429 naming seconds",
         {answerWith(429, "", {{"Retry-After", "5"}}), ok},
         {milliseconds(100)}},
        {"503 naming a date, measured from the answer's Date",
         // The Date is an hour behind: a client using its own clock would not wait at all.
         {answerWith(503, "",
                     {{"Date", httpDate(now - 3600)}, {"Retry-After", httpDate(now - 3600 + 10)}}),
          ok},
         {milliseconds(200)}},
        {"503 naming nothing: the backoff, with its jitter below",
         {answerWith(503, ""), answerWith(503, ""), answerWith(503, ""), ok},
         {milliseconds(15), milliseconds(30), milliseconds(60)}},
        {"502 naming a wait is waited by the backoff",
         {answerWith(502, "", {{"Retry-After", "100"}}), ok},
         {milliseconds(15)}},
        {"a wait named unreadably falls back to the backoff",
         {answerWith(429, "", {{"Retry-After", "later"}}), ok},
         {milliseconds(15)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer server;
        server.on("GET", "/x", inTurn(c.answers));
        auto res = Client(Env{}, retrying(3, kScale)).send({"GET", server.url() + "/x", {}, ""});
        ASSERT_TRUE(res.ok()) << res.error().text();
        EXPECT_EQ(res->status, 200);
        auto got = server.requests();
        ASSERT_EQ(got.size(), c.wantWaits.size() + 1);
        for (size_t i = 0; i < c.wantWaits.size(); ++i) {
            auto waited =
                std::chrono::duration_cast<milliseconds>(got[i + 1].arrived - got[i].arrived);
            EXPECT_GE(waited, c.wantWaits[i]) << "wait " << i + 1;
            EXPECT_LT(waited, c.wantWaits[i] * 2 + milliseconds(1000)) << "wait " << i + 1;
        }
    }
}

TEST(Retries, AWaitOverAMinuteIsNotWaitedFor) {
    struct Case {
        std::string name, retryAfter;
        size_t wantRequests;
    };
    const std::time_t now = std::time(nullptr);
    const Case cases[] = {
        {"61 seconds", "61", 1},
        {"a date two minutes ahead", httpDate(now + 120), 1},
        {"60 seconds are waited", "60", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer server;
        server.on("GET", "/x",
                  inTurn({answerWith(429, "wait", {{"Retry-After", c.retryAfter}}),
                          answerWith(200, "ok")}));
        Recorder recorder;
        Request req{"GET", server.url() + "/x", {}, ""};
        req.observer = &recorder;
        auto res = Client(Env{}, retrying(3, 0.001)).send(req);
        ASSERT_TRUE(res.ok()) << res.error().text();
        EXPECT_EQ(server.requests().size(), c.wantRequests);
        EXPECT_EQ(recorder.notices().size(), c.wantRequests - 1);
        EXPECT_EQ(res->status, c.wantRequests == 1 ? 429 : 200);
    }
}

TEST(Retries, NoticesNameTheAnswerTheRequestAndTheWait) {
    RecordingServer server;
    server.on("GET", "/x",
              inTurn({answerWith(503, "", {{"Retry-After", "3"}}), cutShort("part", 100),
                      answerWith(200, "ok")}));
    Recorder recorder;
    std::string url = server.url();
    url.insert(url.find("//") + 2, "user:pa55word@");
    Request req{"GET", url + "/x", {}, ""};
    req.observer = &recorder;
    auto res = Client(Env{}, retrying(3, 0.01)).send(req);
    ASSERT_TRUE(res.ok()) << res.error().text();
    auto notices = recorder.notices();
    ASSERT_EQ(notices.size(), 2u);
    const std::string shown =
        "Get \"http://user:***@127.0.0.1:" + std::to_string(server.port()) + "/x\"";
    EXPECT_EQ(notices[0].request, shown);
    EXPECT_EQ(notices[0].answer, "503 Service Unavailable");
    EXPECT_EQ(notices[0].wait, std::chrono::milliseconds(30));
    EXPECT_EQ(notices[0].attempt, 2);
    EXPECT_EQ(notices[1].request, shown);
    EXPECT_EQ(notices[1].answer, "200 OK, body cut short: unexpected EOF");
    EXPECT_EQ(notices[1].attempt, 3);
    EXPECT_EQ(notices[1].attempts, 4);
}

// ---- Body size ----

TEST(BodyLimit, RawAndDecodedBodiesStopAtTheLimit) {
    constexpr size_t kLimit = 64 * 1024;
    RecordingServer server;
    auto encoded = [](std::string body) {
        return [body](const ReceivedRequest&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(body, "application/octet-stream");
        };
    };
    server.answer("GET", "/fits", 200, std::string(kLimit, 'a'));
    server.answer("GET", "/over", 200, std::string(kLimit + 1, 'a'));
    server.on("GET", "/inflates-to-fit", encoded(gzipped(std::string(kLimit, 'z'))));
    // 32 MiB of zeros in some 32 KB of gzip: the bomb fits the raw limit.
    server.on("GET", "/bomb", encoded(gzipped(std::string(32 << 20, '\0'))));
    // Announces a terabyte, sends a few bytes: nothing is set aside for the announcement.
    server.on("GET", "/claims", cutShort("a few bytes", std::size_t{1} << 40));
    struct Case {
        std::string path;
        std::string wantError;
        size_t wantSize;
    };
    const Case cases[] = {
        {"/fits", "", kLimit},
        {"/over", "response body too large", 0},
        {"/inflates-to-fit", "", kLimit},
        {"/bomb", "response body too large", 0},
        {"/claims", "unexpected EOF", 11},
    };
    ew::http::Limits limits = retrying();
    limits.maxBody = kLimit;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const size_t before = server.requests().size();
        auto res = Client(Env{}, limits).send({"GET", server.url() + c.path, {}, ""});
        ASSERT_TRUE(res.ok()) << res.error().text();
        if (c.wantError.empty()) {
            EXPECT_FALSE(res->bodyError) << res->bodyError->text();
            EXPECT_EQ(res->body.size(), c.wantSize);
        } else {
            ASSERT_TRUE(res->bodyError);
            EXPECT_EQ(res->bodyError->text(), c.wantError);
            EXPECT_LE(res->body.size(), kLimit);
            // What the body held is bounded by the limit (a string grows by doubling).
            EXPECT_LE(res->body.capacity(), 2 * kLimit);
        }
        // Too large would be too large again; a cut body is tried once more.
        EXPECT_EQ(server.requests().size() - before, c.path == "/claims" ? 4u : 1u);
    }
}

// ---- The pool, from many threads ----

TEST(Pool, ThreadsSendSideBySideOverSharedConnections) {
    constexpr int kThreads = 8, kEach = 6;
    RecordingServer server;
    server.on("GET", "/slow", [](const ReceivedRequest& req, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        res.set_content(req.target, "text/plain");
    });
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string target = "/slow?t=" + std::to_string(t) + "&i=" + std::to_string(i);
                auto res = Client(Env{}).send({"GET", server.url() + target, {}, ""});
                if (!res || res->status != 200 || res->body != target) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(server.requests().size(), static_cast<size_t>(kThreads * kEach));
    // At most one connection for each request in flight at once, each used again.
    EXPECT_LE(server.connections(), kThreads);
}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
class Tls : public ::testing::Test {
  protected:
    ew::test::TempDir dir;
    ew::test::TestCertificate cert = ew::test::makeSelfSignedCertificate(dir);
};

TEST_F(Tls, CertificatesVerified) {
    ew::test::TlsServer server(cert, "secure");
    auto trusted = Client(Env({{"SSL_CERT_FILE", cert.certFile.string()}}))
                       .send({"GET", server.url("localhost") + "/x", {}, ""});
    ASSERT_TRUE(trusted.ok()) << trusted.error().text();
    EXPECT_EQ(trusted->body, "secure");

    auto untrusted = Client(Env{}).send({"GET", server.url() + "/x", {}, ""});
    ASSERT_FALSE(untrusted.ok());
    EXPECT_EQ(untrusted.error().text().rfind("Get \"" + server.url() + "/x\": tls: ", 0), 0u)
        << untrusted.error().text();
}

TEST_F(Tls, ThreadsShareTheTlsSessions) {
    ew::test::TlsServer server(cert, "secure");
    const Env env({{"SSL_CERT_FILE", cert.certFile.string()}});
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 4; ++i) {
                auto res = Client(env).send({"GET", server.url("localhost") + "/x", {}, ""});
                if (!res || res->body != "secure") ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

#endif

TEST(TlsHandshake, Limited) {
    ew::test::SilentListener silent;
    ew::http::Limits limits;
    limits.tlsHandshake = std::chrono::milliseconds(300);
    const std::string url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
    auto res = Client(Env{}, limits).send({"GET", url, {}, ""});
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().text(), "Get \"" + url + "\": TLS handshake timeout");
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
