#include "client/delete.hpp"

namespace ew::client {

OpResult DeleteClient::Delete() const {
    auto request = http::NewRequest("DELETE", URL);
    if (!request) return {{}, 0, wrap("failed to create delete request", request.error())};
    request->headers = {{"apiKey", apiKey}};
    return roundTrip(HTTPClient, *request, "delete request failed");
}

DeleteClient NewDeleteClient(std::string apiKey, std::string url, const Env& env) {
    return DeleteClient{{std::move(apiKey), std::move(url), http::Client(env)}};
}

}  // namespace ew::client
