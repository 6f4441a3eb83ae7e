#include "client/management_api.hpp"

#include <utility>

#include "client/escape.hpp"
#include "client/round_trip.hpp"

namespace ew::client {

// The project reference goes into the path as given.
// fixed text: the requests' paths and headers
ManagementApi::ManagementApi(std::string token, std::string_view projectRef, const Env& env,
                             std::string_view baseUrl, const Settings& settings,
                             std::shared_ptr<Feedback> feedback, ClientLimits limits)
    : functionsUrl_(std::string(baseUrl) + "/v1/projects/" + std::string(projectRef) +
                    "/functions"),
      caller_(std::make_unique<const Caller>(
          std::vector<http::Header>{{"Authorization", "Bearer " + token}}, env, settings,
          std::move(feedback), limits)) {}

ManagementApi::ManagementApi(ManagementApi&&) noexcept = default;
ManagementApi& ManagementApi::operator=(ManagementApi&&) noexcept = default;
ManagementApi::~ManagementApi() = default;

// No Accept-Encoding of our own: a gzip-encoded function body arrives decoded.
Reply ManagementApi::listFunctions() const {
    return caller_->call(
        {.method = "GET", .url = functionsUrl_, .headers = {{"Content-Type", "application/json"}}});
}

Reply ManagementApi::functionBody(std::string_view slug) const {
    return caller_->call({.method = "GET",
                          .url = functionsUrl_ + "/" + pathSegment(slug) + "/body",
                          .headers = {{"Content-Type", "application/json"}},
                          .shown = Feedback::Direction::Down});
}

}  // namespace ew::client
