#include "http/http.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/server.hpp"
#include "support/temp_dir.hpp"
#include "support/tls.hpp"

namespace {

using ew::Env;
using ew::http::Client;
using ew::http::Header;
using ew::http::Request;
using ew::test::ReceivedRequest;
using ew::test::RecordingServer;
using Headers = std::vector<std::pair<std::string, std::string>>;

std::string gzip(std::string_view data) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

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
    server.on("GET", "/gz", encoded("gzip", gzip(plain)));
    server.on("GET", "/GZ", encoded("GZip", gzip(plain)));
    server.on("GET", "/two", encoded("gzip", gzip("ab") + gzip("cd")));
    server.on("GET", "/bad", encoded("gzip", "not gzip at all"));
    server.on("GET", "/short", encoded("gzip", gzip(plain).substr(0, 12)));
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
         gzip(plain),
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
        {"303 after POST becomes GET without body", "POST", 303, "GET", ""},
        {"302 after DELETE becomes GET", "DELETE", 302, "GET", ""},
        {"301 after POST becomes GET", "POST", 301, "GET", ""},
        {"307 repeats method and body", "POST", 307, "POST", "payload"},
        {"308 repeats DELETE with body", "DELETE", 308, "DELETE", "payload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = Client(Env{}).send(
            {c.method, to(c.code, "/end"), {{"Content-Type", "application/json"}}, "payload"});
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
