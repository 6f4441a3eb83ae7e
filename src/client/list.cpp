#include "client/list.hpp"

namespace ew::client {

OpResult ListClient::List() const {
    if (Status url = http::checkUrl(URL); !url) {
        return {{}, 0, wrap("failed to create list request", url.error())};
    }
    http::Request request{
        "GET", URL, {{"apiKey", apiKey}, {"Content-Type", "application/json"}}, {}};
    return roundTrip(HTTPClient, request, "list request failed");
}

ListClient NewListClient(std::string apiKey, std::string url, const Env& env) {
    return ListClient{{std::move(apiKey), std::move(url), http::Client(env)}};
}

}  // namespace ew::client
