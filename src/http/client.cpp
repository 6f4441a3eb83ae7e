// The HTTP client on libcurl. One configuration for the whole program:
// - no overall time-out unless the client is given one (Limits::total); connecting (name
//   lookup included) is limited, and so is the TLS handshake;
// - every Client of the process shares one connection pool (a curl share handle holding the
//   connection cache, name cache and TLS sessions); idle connections are not reused after a
//   while and are closed then;
// - proxies come from the Env given to the Client, never from the process environment behind
//   our back, and never serve localhost or loopback addresses;
// - HTTP/1.1, HTTP/2 when a TLS server offers it; no cookies; certificates always verified;
// - redirects are followed here, not by curl, so which headers travel and how the method
//   changes stay under our control;
// - gzip is asked for and undone here when the request names no encoding of its own.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>

#include "http/content_decoding.hpp"
#include "http/curl_api.hpp"
#include "http/http.hpp"
#include "http/text.hpp"
#include "http/transfer.hpp"
#include "http/url.hpp"

namespace ew::http {
namespace {

constexpr int kMaxRedirects = 10;

// The words Client::send gives a gzip body it cannot undo.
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

Client::Client(const Env& env, Limits limits)
    : proxies_(ProxySettings::fromEnv(env)),
      caFile_(env.value("SSL_CERT_FILE")),
      caDir_(env.value("SSL_CERT_DIR")),
      limits_(limits) {}

Result<Response> Client::send(const Request& request) const {
    const std::string op = opName(request.method.empty() ? "GET" : request.method);
    auto fail = [&](const std::string& url, const std::string& reason) {
        return Error(op + " " + quote(redacted(url)) + ": " + reason);
    };

    // The operation's headers, canonical, with a repeated name keeping its first place.
    std::vector<Header> headers;
    bool namesEncoding = false;
    for (const auto& h : request.headers) {
        std::string name = canonicalHeaderName(h.name);
        if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
            return fail(request.url, "invalid header field name " + quote(h.name));
        }
        if (!validHeaderValue(h.value)) {
            return fail(request.url, "invalid header field value for " + quote(name));
        }
        namesEncoding = namesEncoding || name == "Accept-Encoding";
        auto same = std::find_if(headers.begin(), headers.end(),
                                 [&](const Header& x) { return x.name == name; });
        if (same != headers.end()) {
            same->value = h.value;
        } else {
            headers.push_back({std::move(name), h.value});
        }
    }

    std::string method = request.method.empty() ? "GET" : request.method;
    std::string url = request.url;
    bool withBody =
        !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
    bool credentialsDropped = false;
    const auto start = std::chrono::steady_clock::now();

    for (int redirects = 0;; ++redirects) {
        // Each hop gets what is left of the whole request's time.
        Limits hopLimits = limits_;
        if (limits_.total.count() > 0) {
            auto left = limits_.total - std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start);
            if (left.count() <= 0) return fail(url, "timed out");
            hopLimits.total = left;
        }
        if (Status checked = checkUrl(url); !checked) return fail(url, checked.error().text());
        UrlParts parts = splitUrl(url);
        if (parts.scheme != "http" && parts.scheme != "https") {
            return fail(url, "unsupported protocol scheme " + quote(parts.scheme));
        }
        if (parts.host.empty()) return fail(url, "no Host in request URL");

        Hop hop;
        hop.method = method;
        hop.url = url;
        hop.headers = &headers;
        hop.body = withBody ? &request.body : nullptr;
        hop.askGzip = !namesEncoding;
        hop.proxy = proxies_.proxyFor(url);
        auto curl = curlApi();
        if (!curl) return fail(url, curl.error().text());
        HopResult result = perform(**curl, hop, caFile_, caDir_, hopLimits);
        if (!result.response) return fail(url, result.reason);
        Response& response = *result.response;

        int status = response.status;
        bool redirect =
            status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        auto location = response.header("Location");
        if (!redirect || !location) {
            if (!namesEncoding && !response.bodyError &&
                equalFold(response.header("Content-Encoding").value_or(""), "gzip")) {
                // An empty body stays empty: there was nothing to encode.
                if (!response.body.empty()) {
                    Decoded plain = gunzip(response.body, gzipWording());
                    response.body = std::move(plain.data);
                    response.bodyError = std::move(plain.error);
                }
                std::erase_if(response.headers, [](const Header& h) {
                    return equalFold(h.name, "Content-Encoding") ||
                           equalFold(h.name, "Content-Length");
                });
            }
            return std::move(response);
        }

        auto next = resolveLocation(**curl, url, *location);
        if (!next) return fail(url, next.error().text());
        std::string nextUrl = std::move(*next);

        if (redirects == kMaxRedirects) {
            return fail(nextUrl, "stopped after " + std::to_string(kMaxRedirects) + " redirects");
        }

        if (status == 301 || status == 302 || status == 303) {
            if (method != "GET" && method != "HEAD") method = "GET";
            withBody = false;
        }
        // Once dropped, credentials stay dropped for the rest of the chain, so a detour
        // through another host cannot lead them back out to a subdomain of that host.
        if (!credentialsDropped && !sameOrSubdomain(parts.host, splitUrl(nextUrl).host)) {
            credentialsDropped = true;
            std::erase_if(headers, [](const Header& h) { return isCredential(h.name); });
        }
        url = std::move(nextUrl);
    }
}

}  // namespace ew::http
