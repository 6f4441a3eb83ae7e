#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "base/io.hpp"
#include "http/http.hpp"

namespace ew::client {

// The outcome of an operation: the body text, the status (0 when no response came) and an
// error that is set only when the request could not be built, sent or read.
struct OpResult {
    std::string body;
    int status = 0;
    std::optional<Error> error;
};

// The shape shared by every client type: the credential, the request URL and an HTTP client.
struct ClientRecord {
    std::string apiKey;
    std::string URL;
    http::Client HTTPClient;
};

// The second half of every operation: send the request, then read the whole answer. No status
// is judged here; a failed send wraps its cause in `sendContext`.
inline OpResult roundTrip(const http::Client& client, const http::Request& request,
                          std::string_view sendContext) {
    auto response = client.send(request);
    if (!response) return {{}, 0, wrap(sendContext, response.error())};
    if (response->bodyError) {
        return {{}, response->status, wrap("failed to read response", *response->bodyError)};
    }
    return {std::move(response->body), response->status, std::nullopt};
}

}  // namespace ew::client
