#include "client/management.hpp"

namespace ew::client {

OpResult ManagementClient::Get() const {
    auto request = http::NewRequest("GET", URL);
    if (!request) return {{}, 0, wrap("failed to create request", request.error())};
    // No Accept-Encoding of our own: a gzip-encoded function body arrives decoded.
    request->headers = {{"Authorization", "Bearer " + apiKey},
                        {"Content-Type", "application/json"}};
    return roundTrip(HTTPClient, *request, "request failed");
}

ManagementClient NewManagementClient(std::string token, std::string url, const Env& env) {
    return ManagementClient{{std::move(token), std::move(url), http::Client(env)}};
}

}  // namespace ew::client
