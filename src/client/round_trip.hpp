#pragma once
// For the client's own sources: the users of the client do not see the HTTP module.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/reply.hpp"
#include "http/http.hpp"

namespace ew::client {

// The first half of every operation: a request whose URL has been checked. A malformed URL
// fails under `createContext` before anything is sent.
inline Result<http::Request> makeRequest(std::string_view createContext, std::string method,
                                         std::string url, std::vector<http::Header> headers,
                                         std::string body = {}) {
    if (Status checked = http::checkUrl(url); !checked) return wrap(createContext, checked.error());
    return http::Request{std::move(method), std::move(url), std::move(headers), std::move(body)};
}

// The second half of every operation: send the request, then read the whole answer. A failed
// send wraps its cause in `sendContext`.
inline Reply roundTrip(const http::Client& client, const http::Request& request,
                       std::string_view sendContext) {
    auto response = client.send(request);
    if (!response) return {0, {}, wrap(sendContext, response.error())};
    if (response->bodyError) {
        return {response->status, {}, wrap("failed to read response", *response->bodyError)};
    }
    return {response->status, std::move(response->body), std::nullopt};
}

}  // namespace ew::client
