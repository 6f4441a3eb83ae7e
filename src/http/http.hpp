#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/io.hpp"
#include "http/proxy.hpp"

namespace ew::http {

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string method;  // "GET", "POST", "DELETE"
    std::string url;
    // Sent in this order, names canonicalised; a later value of one name replaces the earlier
    // one in its place.
    std::vector<Header> headers;
    std::string body;  // sent with its length as Content-Length when not empty or when the
                       // method is POST, PUT or PATCH
};

// Whether a request can be made of `url`; the error reads `parse "<url>": <reason>`, the URL
// redacted. Only malformed URLs fail here: an unknown scheme or a missing host is reported when
// sending.
Status checkUrl(std::string_view url);

// The URL as it may be shown: a password in it replaced by "***", everything else as written.
// Every error text of this client shows URLs this way.
std::string redacted(std::string_view url);

struct Response {
    int status = 0;
    std::vector<Header> headers;     // as received (names as the server spelled them)
    std::string body;                // the bytes read (partial when bodyError is set)
    std::optional<Error> bodyError;  // reading the body failed after the status arrived

    // The first value of a header, names compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// Time limits of a client; the defaults are the program's one configuration (tests shorten
// them rather than wait).
struct Limits {
    std::chrono::milliseconds connect{30'000};  // name lookup and TCP (or proxy) connection
    std::chrono::milliseconds tlsHandshake{10'000};
    std::chrono::seconds idleConnection{90};  // a pooled connection unused longer is closed
    // The most one send may take in all, redirects included; zero: no bound. The program's
    // commands wait as long as the server works; completion cannot keep the prompt waiting.
    std::chrono::milliseconds total{0};
};

// An HTTP client in the program's one default configuration (see client.cpp). Cheap to make;
// all clients of a process share one connection pool.
class Client {
  public:
    explicit Client(const Env& env, Limits limits = {});

    // Sends the request, following redirects, and reads the whole answer. The error is set
    // only when no response was obtained; its text reads like `Get "<url>": <reason>`.
    Result<Response> send(const Request& request) const;

  private:
    ProxySettings proxies_;
    std::string caFile_, caDir_;
    Limits limits_;
};

// "content-type" -> "Content-Type"; names with characters outside an HTTP token are kept.
std::string canonicalHeaderName(std::string_view name);

}  // namespace ew::http
