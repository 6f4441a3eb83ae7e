// One transfer and the pool: shared connections and TLS sessions, the idle watch, the TLS
// handshake limit, the body limit and a body taken as it arrives.
#include "http/http.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>
#include <thread>

#include "http/retrying.hpp"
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
using ew::http::Retry;
using ew::test::answerWith;
using ew::test::cutShort;
using ew::test::inTurn;
using ew::test::Recorder;
using ew::test::retrying;
using ew::test::stall;
using ew::test::stallMidBody;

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

// ---- A body taken as it arrives ----

// Keeps the body of a 200 answer, as a download's decoder does; slow to take, so the transfer
// has to wait for it, and refusing once it holds more than it was told to.
class KeepingSink : public ew::http::BodySink {
  public:
    bool open(const ew::http::Response& answer) override {
        ++opened;
        kept.clear();
        return answer.status == 200;
    }
    ew::Status take(std::string_view bytes) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kept.append(bytes);
        if (kept.size() > refuseOver) return ew::Error("not wanted");
        return ew::Ok{};
    }

    std::size_t refuseOver = std::string::npos;
    int opened = 0;
    std::string kept;
};

TEST(BodySink, TakesTheBodyOfTheAnswersItChooses) {
    // Many times the room between the transfer and the sink, in bytes that show their place.
    std::string big(3 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i * 7 % 26);
    RecordingServer server;
    server.answer("GET", "/big", 200, big);
    server.answer("GET", "/empty", 200, "");
    server.answer("GET", "/missing", 404, "no such function");
    server.on("GET", "/cut-then-whole", inTurn({cutShort("abc", 10), answerWith(200, big)}));
    struct Case {
        std::string path;
        std::size_t refuseOver = std::string::npos;
        std::string wantKept, wantBody;  // the sink's, the response's
        int wantOpened = 1;
        std::size_t wantRequests = 1;
    };
    const Case cases[] = {
        {"/big", std::string::npos, big, ""},
        {"/empty", std::string::npos, "", ""},
        {"/missing", std::string::npos, "", "no such function"},
        // A new attempt's body starts afresh.
        {"/cut-then-whole", std::string::npos, big, "", 2, 2},
        // Refused: the transfer ends there, and is not tried again.
        {"/big", 1, "", "", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.refuseOver == 1 ? ", refused" : ""));
        const std::size_t before = server.requests().size();
        KeepingSink sink;
        sink.refuseOver = c.refuseOver;
        Request request{"GET", server.url() + c.path, {}, ""};
        request.sink = &sink;
        auto res = Client(Env{}, retrying()).send(request);
        ASSERT_TRUE(res.ok()) << res.error().text();
        EXPECT_FALSE(res->bodyError) << res->bodyError->text();
        EXPECT_EQ(res->body, c.wantBody);
        EXPECT_EQ(sink.opened, c.wantOpened);
        if (c.refuseOver == 1) {
            EXPECT_LT(sink.kept.size(), big.size());
        } else {
            EXPECT_TRUE(sink.kept == c.wantKept) << sink.kept.size() << " bytes kept";
        }
        const auto sent = server.requests();
        ASSERT_EQ(sent.size() - before, c.wantRequests);
        // The sink gets the bytes as the server sent them: the transport asks for no coding.
        for (const auto& [name, value] : sent.back().headers) EXPECT_NE(name, "Accept-Encoding");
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

}  // namespace
