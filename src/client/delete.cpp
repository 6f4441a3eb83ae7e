#include "client/delete.hpp"

namespace ew::client {

OpResult DeleteClient::Delete() const {
    if (Status url = http::checkUrl(URL); !url) {
        return {{}, 0, wrap("failed to create delete request", url.error())};
    }
    http::Request request{"DELETE", URL, {{"apiKey", apiKey}}, {}};
    return roundTrip(HTTPClient, request, "delete request failed");
}

DeleteClient NewDeleteClient(std::string apiKey, std::string url, const Env& env) {
    return DeleteClient{{std::move(apiKey), std::move(url), http::Client(env)}};
}

}  // namespace ew::client
