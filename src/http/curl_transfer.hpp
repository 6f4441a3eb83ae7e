#pragma once
// Internal to the HTTP client: one request and its answer, redirects not followed, on a curl
// transfer that shares the process's connection pool.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/content_decoding.hpp"
#include "http/curl_api.hpp"
#include "http/http.hpp"

namespace ew::http {

struct Hop {
    std::string method;
    std::string url;
    const std::vector<Header>* headers = nullptr;  // canonical names, credentials filtered
    const std::string* body = nullptr;             // nullptr: no body (unless `stream`)
    BodySource* stream = nullptr;                  // a body read as it is sent, rewound first
    BodySink* sink = nullptr;                      // offered the answer's body
    bool askGzip = false;
    std::optional<std::string> proxy;
    Observer* observer = nullptr;
    // A new connection, for this transfer alone and closed after it: curl sends a request
    // again by itself only when it went out on a connection that another transfer had used.
    bool ownConnection = false;
};

// The transfer result of one hop: a response (perhaps with a body error) or the reason no
// response came.
struct HopResult {
    std::optional<Response> response;
    std::string reason;
    // The transfer failed in a way another attempt may not meet (see isTransient): no answer
    // came, or the answer's body was cut short.
    bool transient = false;
};

HopResult perform(const CurlApi& curl, const Hop& hop, const Trust& trust, const Limits& limits);

}  // namespace ew::http
