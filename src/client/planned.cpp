#include "client/planned.hpp"

#include "client/escape.hpp"
#include "client/shown_url.hpp"

namespace ew::client {
namespace {

// EdgeApi's own prefix; the dry-run tests compare these URLs with the requests a real run
// sends, so the two cannot drift apart unseen.
PlannedRequest planned(std::string method, std::string_view apiUrl, std::string_view path) {
    std::string url(apiUrl);
    url.append("/api/edge-api/v1/projects/default").append(path);
    return {std::move(method), shownUrl(url)};
}

}  // namespace

PlannedRequest plannedDeploy(std::string_view apiUrl, std::string_view slug) {
    return planned("POST", apiUrl, "/functions/deploy?slug=" + queryValue(slug));
}

PlannedRequest plannedDelete(std::string_view apiUrl, std::string_view slug) {
    return planned("DELETE", apiUrl, "/functions/" + pathSegment(slug));
}

PlannedRequest plannedSetSecrets(std::string_view apiUrl) {
    return planned("POST", apiUrl, "/secrets");
}

PlannedRequest plannedUnsetSecrets(std::string_view apiUrl) {
    return planned("DELETE", apiUrl, "/secrets");
}

}  // namespace ew::client
