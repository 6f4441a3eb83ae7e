// The rules of sending again, without a server: which faults each kind of request is repeated
// after, the waits a server names, and the backoff when it names none.

#include "http/retry.hpp"

#include <gtest/gtest.h>

namespace {

using ew::http::Fault;
using ew::http::Retry;
using std::chrono::milliseconds;
using std::chrono::seconds;

// 1994-11-06 08:49:37 UTC, the date of the HTTP specifications' examples.
constexpr std::time_t kExample = 784111777;

// The parser accepts the three date forms in any letter case and rejects any zone other than GMT,
// any missing zone, one-digit hours, unknown months, day 32, hour 24 and three-digit years. The
// 2040 leap-day case gives a result above 2^31, and the two-digit year 30 reads as 2030.
TEST(ParseHttpDate, TheThreeFormsAndWhatIsNoDate) {
    struct Case {
        std::string text;
        std::optional<std::time_t> want;
    };
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", kExample},
        {"Sunday, 06-Nov-94 08:49:37 GMT", kExample},
        {"Sun Nov  6 08:49:37 1994", kExample},
        {"sun, 06 NOV 1994 08:49:37 gmt", kExample},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Wed, 29 Feb 2040 23:59:59 GMT", 2214172799},
        {"Tuesday, 01-Jan-30 00:00:00 GMT", 1893456000},  // a two-digit year below 70 is 20xx
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
        {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
        {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 32 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 194 08:49:37 GMT", std::nullopt},
        {"120", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ew::http::parseHttpDate(c.text), c.want);
    }
}

// The Retry-After value is either delta-seconds, with blanks trimmed, or an HTTP date. A date is
// measured against the answer's Date when that parses, and against now otherwise. For example, the
// target is kExample+10: with Date kExample the wait is 10 seconds whatever now is, and without a
// usable Date and now at kExample+4 it is 6. A past date gives zero, an oversized number caps at
// 2^40 seconds, and negatives, fractions and words give no wait.
TEST(NamedWait, SecondsOrADate) {
    const std::string at = "Sun, 06 Nov 1994 08:49:47 GMT";  // ten seconds after kExample
    struct Case {
        std::string name, retryAfter;
        std::optional<std::string> date;
        std::time_t now;
        std::optional<seconds> want;
    };
    const Case cases[] = {
        {"delta-seconds", "5", std::nullopt, kExample, seconds(5)},
        {"delta-seconds with blanks around", " 7 ", std::nullopt, kExample, seconds(7)},
        {"zero", "0", std::nullopt, kExample, seconds(0)},
        {"too many digits saturate instead of wrapping", "99999999999999999999999", std::nullopt,
         kExample, seconds(std::int64_t{1} << 40)},
        {"a date, measured from the answer's Date", at, "Sun, 06 Nov 1994 08:49:37 GMT",
         kExample + 1000, seconds(10)},
        {"a date, measured from now without a Date", at, std::nullopt, kExample + 4, seconds(6)},
        {"a date, measured from now when the Date is unreadable", at, "yesterday", kExample + 4,
         seconds(6)},
        {"a date in the past is no wait", at, std::nullopt, kExample + 60, seconds(0)},
        {"negative", "-5", std::nullopt, kExample, std::nullopt},
        {"fraction", "1.5", std::nullopt, kExample, std::nullopt},
        {"neither", "soon", std::nullopt, kExample, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The view points into c.date, which outlives the call.
        std::optional<std::string_view> date;
        if (c.date) date = *c.date;
        EXPECT_EQ(ew::http::namedWait(c.retryAfter, date, c.now), c.want);
    }
}

// 429 and 503 count as Throttled and 502 and 504 as Gateway, while other statuses, 500 included,
// are no fault. With no status, only a transient failure counts as NoAnswer. A body failure is
// checked before the status, so a transient one is CutShort even on 503, and a lasting one is no
// fault.
TEST(FaultOf, WhatEachOutcomeIs) {
    struct Case {
        int status;
        bool bodyFailed, transient;
        Fault want;
    };
    const Case cases[] = {
        {200, false, false, Fault::None},      {404, false, false, Fault::None},
        {500, false, false, Fault::None},      {429, false, false, Fault::Throttled},
        {503, false, false, Fault::Throttled}, {502, false, false, Fault::Gateway},
        {504, false, false, Fault::Gateway},   {0, false, true, Fault::NoAnswer},
        {0, false, false, Fault::None},  // a certificate refused, an unknown host
        {200, true, true, Fault::CutShort},    {503, true, true, Fault::CutShort},
        {200, true, false, Fault::None},  // too large, or not decodable: it would be again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.bodyFailed ? " body failed" : "") +
                     (c.transient ? " transient" : ""));
        EXPECT_EQ(ew::http::faultOf(c.status, c.bodyFailed, c.transient), c.want);
    }
}

// ByMethod repeats GET and HEAD after any fault, but other methods only after throttling.
// Repeatable repeats any method after any fault, and the Throttled kind repeats only after
// throttling. Fault::None is never repeated.
TEST(MayRetry, EachKindOfRequestAfterEachFault) {
    // Per fault: Throttled, Gateway, NoAnswer, CutShort.
    struct Case {
        Retry kind;
        std::string method;
        // The entries follow the order of faults below.
        bool want[4];
    };
    const Case cases[] = {
        {Retry::ByMethod, "GET", {true, true, true, true}},
        {Retry::ByMethod, "HEAD", {true, true, true, true}},
        {Retry::ByMethod, "POST", {true, false, false, false}},
        {Retry::ByMethod, "DELETE", {true, false, false, false}},
        // A deployment or a secrets set: the same files or values whichever attempt arrives.
        {Retry::Repeatable, "POST", {true, true, true, true}},
        {Retry::Repeatable, "DELETE", {true, true, true, true}},
        {Retry::Throttled, "GET", {true, false, false, false}},
        {Retry::Throttled, "DELETE", {true, false, false, false}},
    };
    const Fault faults[] = {Fault::Throttled, Fault::Gateway, Fault::NoAnswer, Fault::CutShort};
    for (const auto& c : cases) {
        for (int f = 0; f < 4; ++f) {
            SCOPED_TRACE(c.method + " kind " + std::to_string(static_cast<int>(c.kind)) +
                         " fault " + std::to_string(f));
            EXPECT_EQ(ew::http::mayRetry(c.kind, c.method, faults[f]), c.want[f]);
        }
        EXPECT_FALSE(ew::http::mayRetry(c.kind, c.method, Fault::None));
    }
}

// With the default policy the base wait doubles from one second per retry and is capped at 30
// seconds before jitter scales it by 0.75 to 1.25. For example, retry 3 with random 0 gives 4000 ×
// 0.75 = 3000 ms. Retry 10 with random 1.0 gives a capped 30000 × 1.25 = 37500 ms, and retry 40
// still gives 30000 ms at the midpoint.
TEST(Backoff, DoublesWithJitterUpToItsCeiling) {
    ew::http::RetryPolicy policy;
    struct Case {
        int retry;
        double random;
        milliseconds want;
    };
    const Case cases[] = {
        {1, 0.5, milliseconds(1000)},   {2, 0.5, milliseconds(2000)},
        {3, 0.5, milliseconds(4000)},   {1, 0.0, milliseconds(750)},
        {1, 1.0, milliseconds(1250)},   {3, 0.0, milliseconds(3000)},
        {5, 0.5, milliseconds(16000)},  {6, 0.5, milliseconds(30000)},
        {10, 1.0, milliseconds(37500)}, {40, 0.5, milliseconds(30000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("retry " + std::to_string(c.retry) + ", random " + std::to_string(c.random));
        EXPECT_EQ(ew::http::backoff(policy, c.retry, c.random), c.want);
    }
}

// Only the retried statuses get a reason phrase; any other status is the bare number.
TEST(StatusText, NamesTheRetriedStatuses) {
    EXPECT_EQ(ew::http::statusText(429), "429 Too Many Requests");
    EXPECT_EQ(ew::http::statusText(503), "503 Service Unavailable");
    EXPECT_EQ(ew::http::statusText(502), "502 Bad Gateway");
    EXPECT_EQ(ew::http::statusText(504), "504 Gateway Timeout");
    EXPECT_EQ(ew::http::statusText(418), "418");
}

}  // namespace
