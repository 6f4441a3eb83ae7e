// The proxy choice: the variables, NO_PROXY and the loopback hosts that never go through one.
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

// Sets a variable of the process itself, or removes it when the value is empty: _putenv_s removes
// it on Windows, and unsetenv does elsewhere. It lets the test show that the client reads only the
// Env it is given.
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

    // A lone * sends every host direct, a socks5 proxy is returned as socks5h, and an https proxy
    // alone leaves http URLs direct.
    EXPECT_EQ(ew::http::ProxySettings({"p:1", "", "*"}).proxyFor("http://a/"), std::nullopt);
    EXPECT_EQ(ew::http::ProxySettings({"socks5://s:1", "", ""}).proxyFor("http://a/"),
              "socks5h://s:1");
    EXPECT_EQ(ew::http::ProxySettings({"", "p:1", ""}).proxyFor("http://a/"), std::nullopt);

    // With both spellings of the https variable set, HTTPS_PROXY wins; the lower-case http_proxy
    // and no_proxy are read when they are the only spelling.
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
    // The proxy sees the absolute URL, query included, as its target, and the apiKey header
    // reaches it.
    EXPECT_EQ(proxy.last().target, "http://example.invalid/x?q=1");
    EXPECT_EQ(proxy.last().header("Apikey"), "k");

    // Loopback hosts go direct even though HTTP_PROXY is set.
    for (std::string_view host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        auto local = Client(env).send({"GET", direct.url(host) + "/x", {}, ""});
        ASSERT_TRUE(local.ok()) << local.error().text();
        EXPECT_EQ(local->body, "direct");
    }

    // The process environment is never consulted.
    setProcessEnv("http_proxy", proxy.url());
    auto ignored = Client(Env{}).send({"GET", "http://example.invalid/x", {}, ""});
    // The variable is cleared before any ASSERT can return early, so it cannot leak into later
    // tests.
    setProcessEnv("http_proxy", "");
    ASSERT_FALSE(ignored.ok());
    EXPECT_NE(ignored.error().text().find("no such host"), std::string::npos);
    // The first request is still the only one the proxy has seen.
    EXPECT_EQ(proxy.requests().size(), 1u);

    // A proxy that cannot be reached is named as such.
    Env dead({{"HTTP_PROXY", "127.0.0.1:" + std::to_string(ew::test::unusedPort())}});
    auto refused = Client(dead).send({"GET", "http://example.invalid/x", {}, ""});
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().text().find(": proxyconnect tcp: dial tcp 127.0.0.1:"),
              std::string::npos)
        << refused.error().text();
}

}  // namespace
