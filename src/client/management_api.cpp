#include "client/management_api.hpp"

#include <utility>

#include "client/round_trip.hpp"
#include "client/url.hpp"
#include "http/http.hpp"

namespace ew::client {

// The project reference goes into the path as given.
ManagementApi::ManagementApi(std::string token, std::string_view projectRef, const Env& env,
                             std::string_view baseUrl, const Settings& settings,
                             std::shared_ptr<Feedback> feedback, ClientLimits limits)
    : token_(std::move(token)),
      functionsUrl_(std::string(baseUrl) + "/v1/projects/" + std::string(projectRef) +
                    "/functions"),
      feedback_(std::move(feedback)),
      http_(std::make_unique<const http::Client>(env, limitsOf(settings, limits))) {}

ManagementApi::ManagementApi(ManagementApi&&) noexcept = default;
ManagementApi& ManagementApi::operator=(ManagementApi&&) noexcept = default;
ManagementApi::~ManagementApi() = default;

Reply ManagementApi::listFunctions() const {
    return get(functionsUrl_, false);
}

Reply ManagementApi::functionBody(std::string_view slug) const {
    return get(functionsUrl_ + "/" + pathSegment(slug) + "/body", true);
}

Reply ManagementApi::get(const std::string& url, bool showProgress) const {
    // No Accept-Encoding of our own: a gzip-encoded function body arrives decoded.
    auto request =
        makeRequest("failed to create request", "GET", url,
                    {{"Authorization", "Bearer " + token_}, {"Content-Type", "application/json"}});
    if (!request) return {0, {}, request.error()};
    RequestFeedback watch(feedback_.get(),
                          showProgress ? std::optional(Feedback::Direction::Down) : std::nullopt);
    request->observer = &watch;
    return roundTrip(*http_, *request, "request failed");
}

}  // namespace ew::client
