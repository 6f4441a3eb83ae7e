// Sending again through the client: which faults each request goes again after, the waits a
// server names, and what the client tells its observer.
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
using ew::test::hangUp;
using ew::test::inTurn;
using ew::test::Recorder;
using ew::test::redirectTo;
using ew::test::retrying;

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

}  // namespace
