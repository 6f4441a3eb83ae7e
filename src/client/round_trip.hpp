#pragma once
// For the client's own sources: the users of the client do not see the HTTP module.

#include <string_view>
#include <utility>

#include "client/reply.hpp"
#include "http/http.hpp"

namespace ew::client {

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
