#include "client/management.hpp"

namespace ew::client {

OpResult ManagementClient::Get() const {
    if (Status url = http::checkUrl(URL); !url) {
        return {{}, 0, wrap("failed to create request", url.error())};
    }
    // No Accept-Encoding of our own: a gzip-encoded function body arrives decoded.
    http::Request request{
        "GET",
        URL,
        {{"Authorization", "Bearer " + apiKey}, {"Content-Type", "application/json"}},
        {}};
    return roundTrip(HTTPClient, request, "request failed");
}

ManagementClient NewManagementClient(std::string token, std::string url, const Env& env) {
    return ManagementClient{{std::move(token), std::move(url), http::Client(env)}};
}

}  // namespace ew::client
