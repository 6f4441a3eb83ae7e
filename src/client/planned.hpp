#pragma once
// The writes of the edge API as a dry run shows them in place of sending them: the method and
// the URL each would go to (a password in it hidden), built as EdgeApi builds them.

#include <string>
#include <string_view>

namespace ew::client {

struct PlannedRequest {
    std::string method;
    std::string url;
};

// `apiUrl` is the instance's base URL, used as given (EdgeApi::apiUrl).
PlannedRequest plannedDeploy(std::string_view apiUrl, std::string_view slug);
PlannedRequest plannedDelete(std::string_view apiUrl, std::string_view slug);
PlannedRequest plannedSetSecrets(std::string_view apiUrl);
PlannedRequest plannedUnsetSecrets(std::string_view apiUrl);

}  // namespace ew::client
