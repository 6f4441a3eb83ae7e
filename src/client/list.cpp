#include "client/list.hpp"

namespace ew::client {

OpResult ListClient::List() const {
    auto request = http::NewRequest("GET", URL);
    if (!request) return {{}, 0, wrap("failed to create list request", request.error())};
    request->headers = {{"apiKey", apiKey}, {"Content-Type", "application/json"}};
    return roundTrip(HTTPClient, *request, "list request failed");
}

ListClient NewListClient(std::string apiKey, std::string url, const Env& env) {
    return ListClient{{std::move(apiKey), std::move(url), http::Client(env)}};
}

}  // namespace ew::client
