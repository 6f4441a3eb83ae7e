// The HTTP client on libcurl. One configuration for the whole program:
// - no overall time-out unless the client is given one (Limits::total); connecting (name
//   lookup included) is limited, and so is the TLS handshake; once connected, a transfer
//   fails after a while in which nothing was sent or received (Limits::idleTransfer);
// - every Client of the process shares one connection pool (one curl multi handle driven by
//   one thread, with the name cache and TLS sessions beside it), from any number of threads at
//   once; idle connections are not reused after a while and are closed then;
// - proxies come from the Env given to the Client, never from the process environment behind
//   our back, and never serve localhost or loopback addresses;
// - HTTP/1.1, HTTP/2 when a TLS server offers it; no cookies; certificates always verified;
// - redirects are followed here, not by curl, so which headers travel stays under our control;
//   a redirect that would change the method, or take a body to another host, is not followed;
// - a request is sent again after the faults its kind allows (retry.hpp), the waits as the
//   server names them or growing with each attempt; one that may not go again without an
//   answer saying it was not taken on never meets a pooled connection, since curl silently
//   sends a request again on a new connection when a reused one dies before the answer;
// - gzip is asked for and undone here when the request names no encoding of its own;
// - no body, as it arrives or decoded, grows past the client's limit.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <random>
#include <thread>

#include "http/content_decoding.hpp"
#include "http/curl_api.hpp"
#include "http/curl_transfer.hpp"
#include "http/http.hpp"
#include "http/retry.hpp"
#include "http/text.hpp"
#include "http/url_rules.hpp"

namespace ew::http {
namespace {

constexpr int kMaxRedirects = 10;

// The words Client::send gives a gzip body it cannot undo.
// fixed text
DecodeWording gzipWording() {
    DecodeWording words;
    words.invalidHeader = "gzip: invalid header";
    words.invalidChecksum = "gzip: invalid checksum";
    words.corrupt = "flate: corrupt input";
    return words;
}

// Whether the credential headers may follow a redirect from `from` to `to`: the same host or
// a subdomain of it, ports not considered.
bool sameOrSubdomain(const std::string& from, const std::string& to) {
    if (to == from) return true;
    if (to.find(':') != std::string::npos) return false;  // an IPv6 address has no subdomains
    return to.size() > from.size() && to.ends_with(from) && to[to.size() - from.size() - 1] == '.';
}

// Headers that carry a credential: they never follow a redirect to another host. An API key
// header is one as much as Authorization is.
bool isCredential(std::string_view canonicalName) {
    for (std::string_view n :
         {"Authorization", "Www-Authenticate", "Cookie", "Cookie2", "Apikey", "X-Api-Key"}) {
        if (canonicalName == n) return true;
    }
    return false;
}

// fixed text: "Get", "Post", as every failure begins
std::string opName(std::string_view method) {
    std::string op = lowered(method);
    if (!op.empty()) op[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(op[0])));
    return op;
}

bool validHeaderValue(std::string_view v) {
    return std::none_of(v.begin(), v.end(),
                        [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

// The target of a redirect: the Location resolved against the URL that answered.
// fixed text: its error
Result<std::string> resolveLocation(const CurlApi& curl, const std::string& url,
                                    const std::string& location) {
    std::unique_ptr<CURLU, decltype(curl.urlCleanup)> u(curl.url(), curl.urlCleanup);
    CURLUcode uc = curl.urlSet(u.get(), CURLUPART_URL, url.c_str(),
                               CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
    if (uc == CURLUE_OK) {
        uc = curl.urlSet(u.get(), CURLUPART_URL, location.c_str(),
                         CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE);
    }
    char* next = nullptr;
    if (uc == CURLUE_OK) uc = curl.urlGet(u.get(), CURLUPART_URL, &next, 0);
    if (uc != CURLUE_OK) {
        return Error("failed to parse Location header " + quote(redacted(location)) + ": " +
                     curl.urlStrerror(uc));
    }
    std::string resolved = next;
    curl.free(next);
    return resolved;
}

}  // namespace

std::string canonicalHeaderName(std::string_view name) {
    std::string out(name);
    if (out.empty() ||
        !std::all_of(out.begin(), out.end(), [](char c) { return isTokenChar(c); })) {
        return out;
    }
    bool upper = true;
    for (char& c : out) {
        c = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : lower(c);
        upper = c == '-';
    }
    return out;
}

std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (equalFold(h.name, name)) return h.value;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Response::announcedLength() const {
    auto length = header("Content-Length");
    // Nineteen digits always fit.
    if (!length || length->empty() || length->size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : *length) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

Client::Client(const Env& env, Limits limits)
    : proxies_(ProxySettings::fromEnv(env)),
      // EW_CA_SEARCH is 1 in the builds that carry a libcurl without a CA location (CMake's
      // choice): they look for the bundle at the distributions' usual places.
      trust_(trustFromEnv(env, EW_CA_SEARCH ? std::span<const std::string_view>(kCaBundlePaths)
                                            : std::span<const std::string_view>())),
      limits_(limits) {}

namespace {

// One attempt's end: the answer, or the error; whether the failure is one another attempt may
// not meet (see isTransient), and then its reason without the request before it.
struct Outcome {
    Result<Response> result;
    bool transient = false;
    std::string reason;
};

// A source of jitter for each thread, so that threads never share its state.
double randomShare() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

std::chrono::milliseconds scaled(std::chrono::milliseconds wait, double scale) {
    return std::chrono::milliseconds(
        std::llround(static_cast<double>(wait.count()) * std::max(scale, 0.0)));
}

// The request's headers, canonical, with a repeated name keeping its first place and its last
// value; the reason when one cannot be sent.
// fixed text: every failure below and in the functions that follow
Result<std::vector<Header>> canonicalHeaders(const std::vector<Header>& given) {
    std::vector<Header> headers;
    for (const auto& h : given) {
        std::string name = canonicalHeaderName(h.name);
        if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
            return Error("invalid header field name " + quote(h.name));
        }
        if (!validHeaderValue(h.value)) {
            return Error("invalid header field value for " + quote(name));
        }
        auto same = std::find_if(headers.begin(), headers.end(),
                                 [&](const Header& x) { return x.name == name; });
        if (same != headers.end()) {
            same->value = h.value;
        } else {
            headers.push_back({std::move(name), h.value});
        }
    }
    return headers;
}

// Whether one hop's URL can be sent to at all; the reason when not.
Status checkHop(const std::string& url, const UrlParts& parts, const Trust& trust) {
    if (Status checked = checkUrl(url); !checked) return checked;
    if (parts.scheme != "http" && parts.scheme != "https") {
        return Error("unsupported protocol scheme " + quote(parts.scheme));
    }
    if (parts.host.empty()) return Error("no Host in request URL");
    if (parts.scheme == "https" && !trust.unavailable.empty()) return Error(trust.unavailable);
    return Ok{};
}

// Where an answer sends the request next, or nothing when the answer is the one to keep.
Result<std::optional<std::string>> redirectTarget(const CurlApi& curl, const Response& response,
                                                  const std::string& method, const std::string& url,
                                                  bool withBody, const std::string& firstHost) {
    const int status = response.status;
    const bool redirect =
        status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    auto location = response.header("Location");
    // A redirect that would turn the request into a GET (301, 302 and 303 do for every other
    // method) is not followed: what was asked for would not be done, yet the GET's answer
    // would read as if it had been. The redirect is the answer.
    const bool wouldBecomeGet =
        (status == 301 || status == 302 || status == 303) && method != "GET" && method != "HEAD";
    if (!redirect || !location || wouldBecomeGet) return std::optional<std::string>();
    auto next = resolveLocation(curl, url, *location);
    if (!next) return next.error();
    // A body goes only to the host it was meant for: a redirect elsewhere is the answer.
    if (withBody && splitUrl(*next).host != firstHost) return std::optional<std::string>();
    return std::optional<std::string>(std::move(*next));
}

// Undoes the gzip coding the transport asked for on its own, so the caller sees the body as
// if none had been used.
void undoOwnGzip(Response& response, std::size_t maxBody) {
    if (response.bodyError ||
        !equalFold(response.header("Content-Encoding").value_or(""), "gzip")) {
        return;
    }
    // An empty body stays empty: there was nothing to encode.
    if (!response.body.empty()) {
        Decoded plain = gunzip(response.body, gzipWording(), kMaxGzipInputPiece, maxBody);
        response.body = std::move(plain.data);
        response.bodyError = std::move(plain.error);
    }
    std::erase_if(response.headers, [](const Header& h) {
        return equalFold(h.name, "Content-Encoding") || equalFold(h.name, "Content-Length");
    });
}

// The request once, following redirects.
// fixed text: every failure below
Outcome sendOnce(const Request& request, const ProxySettings& proxies, const Trust& trust,
                 const Limits& limits) {
    const std::string op = opName(request.method.empty() ? "GET" : request.method);
    auto fail = [&](const std::string& url, const std::string& reason, bool transient = false) {
        return Outcome{Error(op + " " + quote(redacted(url)) + ": " + reason), transient, reason};
    };

    auto headers = canonicalHeaders(request.headers);
    if (!headers) return fail(request.url, headers.error().text());
    const bool namesEncoding = std::any_of(headers->begin(), headers->end(), [](const Header& h) {
        return h.name == "Accept-Encoding";
    });

    std::string method = request.method.empty() ? "GET" : request.method;
    std::string url = request.url;
    const bool withBody = request.stream != nullptr || !request.body.empty() || method == "POST" ||
                          method == "PUT" || method == "PATCH";
    const std::string firstHost = splitUrl(url).host;
    bool credentialsDropped = false;
    const auto start = std::chrono::steady_clock::now();

    for (int redirects = 0;; ++redirects) {
        // Each hop gets what is left of the whole request's time.
        Limits hopLimits = limits;
        if (limits.total.count() > 0) {
            auto left = limits.total - std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start);
            if (left.count() <= 0) return fail(url, "timed out");
            hopLimits.total = left;
        }
        const UrlParts parts = splitUrl(url);
        if (Status ok = checkHop(url, parts, trust); !ok) return fail(url, ok.error().text());

        Hop hop;
        hop.method = method;
        hop.url = url;
        hop.headers = &*headers;
        hop.body = withBody ? &request.body : nullptr;
        hop.stream = request.stream;
        hop.sink = request.sink;
        hop.askGzip = !namesEncoding && request.sink == nullptr;
        hop.proxy = proxies.proxyFor(url);
        hop.observer = request.observer;
        hop.ownConnection = !mayRetry(request.retry, method, Fault::NoAnswer);
        auto curl = curlApi();
        if (!curl) return fail(url, curl.error().text());
        HopResult result = perform(**curl, hop, trust, hopLimits);
        if (!result.response) return fail(url, result.reason, result.transient);
        Response& response = *result.response;

        auto next = redirectTarget(**curl, response, method, url, withBody, firstHost);
        if (!next) return fail(url, next.error().text());
        if (!*next) {
            if (hop.askGzip) undoOwnGzip(response, limits.maxBody);
            return Outcome{std::move(response), result.transient, {}};
        }

        if (redirects == kMaxRedirects) {
            return fail(**next, "stopped after " + std::to_string(kMaxRedirects) + " redirects");
        }
        // Once dropped, credentials stay dropped for the rest of the chain, so a detour
        // through another host cannot lead them back out to a subdomain of that host.
        if (!credentialsDropped && !sameOrSubdomain(parts.host, splitUrl(**next).host)) {
            credentialsDropped = true;
            std::erase_if(*headers, [](const Header& h) { return isCredential(h.name); });
        }
        url = std::move(**next);
    }
}

}  // namespace

// fixed text
Result<Response> Client::send(const Request& request) const {
    const std::string op = opName(request.method.empty() ? "GET" : request.method);
    const std::string method = request.method.empty() ? "GET" : request.method;
    const RetryPolicy& policy = limits_.retry;
    const int attempts = 1 + std::max(policy.retries, 0);
    for (int attempt = 1;; ++attempt) {
        Outcome outcome = sendOnce(request, proxies_, trust_, limits_);
        if (attempt == attempts) return std::move(outcome.result);
        const Response* answer = outcome.result ? &*outcome.result : nullptr;
        Fault fault = faultOf(answer != nullptr ? answer->status : 0,
                              answer != nullptr && answer->bodyError, outcome.transient);
        if (!mayRetry(request.retry, method, fault)) return std::move(outcome.result);

        std::chrono::milliseconds wait = backoff(policy, attempt, randomShare());
        if (fault == Fault::Throttled) {
            if (auto after = answer->header("Retry-After")) {
                auto named = namedWait(*after, answer->header("Date"), std::time(nullptr));
                // Too long a wait is the server's answer for now: it stands.
                if (named && *named > policy.longestNamedWait) return std::move(outcome.result);
                if (named) wait = *named;
            }
        }
        wait = scaled(wait, policy.waitScale);
        if (request.observer != nullptr) {
            RetryNotice notice;
            notice.request = op + " " + quote(redacted(request.url));
            if (answer == nullptr) {
                notice.answer = outcome.reason;
            } else if (answer->bodyError) {
                notice.answer =
                    statusText(answer->status) + ", body cut short: " + answer->bodyError->text();
            } else {
                notice.answer = statusText(answer->status);
            }
            notice.wait = wait;
            notice.attempt = attempt + 1;
            notice.attempts = attempts;
            request.observer->retrying(notice);
        }
        std::this_thread::sleep_for(wait);
    }
}

}  // namespace ew::http
