#include "client/edge_api.hpp"

#include <utility>

#include "client/body_decoding.hpp"
#include "client/bundle.hpp"
#include "client/multipart_upload.hpp"
#include "client/round_trip.hpp"
#include "client/url.hpp"
#include "http/http.hpp"
#include "json/json.hpp"

namespace ew::client {
namespace {

constexpr std::string_view kProjectPath = "/api/edge-api/v1/projects/default";

}  // namespace

EdgeApi::EdgeApi(model::Config config, const Env& env, std::filesystem::path cwd,
                 std::shared_ptr<Feedback> feedback, ClientLimits limits)
    : config_(std::move(config)), env_(env), cwd_(std::move(cwd)), feedback_(std::move(feedback)) {
    auto settings = networkSettings(env);
    if (!settings) settingsError_ = settings.error();
    NetworkSettings chosen = settings ? *settings : NetworkSettings{};
    maxBody_ = chosen.maxBodyBytes;
    http_ = std::make_unique<const http::Client>(env, limitsOf(chosen, limits));
}

EdgeApi::EdgeApi(EdgeApi&&) noexcept = default;
EdgeApi& EdgeApi::operator=(EdgeApi&&) noexcept = default;
EdgeApi::~EdgeApi() = default;

// The instance's URL is used as given: a trailing slash stays in the requests.
std::string EdgeApi::url(std::string_view path) const {
    std::string out = config_.apiUrl;
    out.append(kProjectPath).append(path);
    return out;
}

Reply EdgeApi::listFunctions() const {
    if (settingsError_) return {0, {}, settingsError_};
    auto request = makeRequest("failed to create list request", "GET", url("/functions"),
                               {{"apiKey", config_.apiKey}, {"Content-Type", "application/json"}});
    if (!request) return {0, {}, request.error()};
    RequestFeedback watch(feedback_.get());
    request->observer = &watch;
    return roundTrip(*http_, *request, "list request failed");
}

Reply EdgeApi::deleteFunction(std::string_view slug) const {
    if (settingsError_) return {0, {}, settingsError_};
    // The slug is one path segment, so no slug can make the request reach another endpoint.
    auto request =
        makeRequest("failed to create delete request", "DELETE",
                    url("/functions/" + pathSegment(slug)), {{"apiKey", config_.apiKey}});
    if (!request) return {0, {}, request.error()};
    // The first attempt may have deleted what a second would not find: only an answer that
    // says the request was not taken on (429, 503) lets it go again.
    request->retry = http::Retry::Throttled;
    RequestFeedback watch(feedback_.get());
    request->observer = &watch;
    return roundTrip(*http_, *request, "delete request failed");
}

Reply EdgeApi::deployFunction(std::string_view slug, const model::DeployMetadata& metadata,
                              std::vector<model::FileItem> files) const {
    if (settingsError_) return {0, {}, settingsError_};
    return sendDeployment(slug, MultipartUpload::make(slug, metadata, std::move(files)));
}

Reply EdgeApi::deployFromDisk(std::string_view slug, const model::DeployMetadata& metadata,
                              std::vector<model::FileOnDisk> files) const {
    if (settingsError_) return {0, {}, settingsError_};
    return sendDeployment(slug, MultipartUpload::make(slug, metadata, std::move(files)));
}

Reply EdgeApi::sendDeployment(std::string_view slug, Result<MultipartUpload> body) const {
    if (!body) return {0, {}, body.error()};
    // As a query value the slug cannot add parameters or reach another endpoint.
    auto request = makeRequest("failed to create request", "POST",
                               url("/functions/deploy?slug=" + queryValue(slug)),
                               {{"Content-Type", body->contentType()}, {"apiKey", config_.apiKey}});
    if (!request) return {0, {}, request.error()};
    // Read as it is sent, from the start again for each attempt.
    request->stream = &*body;
    // A deployment replaces the function with the same files whichever attempt arrives.
    request->retry = http::Retry::Repeatable;
    RequestFeedback watch(feedback_.get(), Feedback::Direction::Up);
    request->observer = &watch;
    return roundTrip(*http_, *request, "request failed");
}

Result<std::vector<model::FileItem>> EdgeApi::downloadFunction(std::string_view slug) const {
    auto unpacked = downloadFiles(slug);
    if (!unpacked) return unpacked.error();
    std::vector<model::FileItem> files;
    files.reserve(unpacked->files.size());
    for (const auto& f : unpacked->files) files.push_back({f.name, std::string(f.content)});
    return files;
}

Result<UnpackedBundle> EdgeApi::downloadFiles(std::string_view slug) const {
    // A reader choice that cannot be honoured is reported before anything is fetched.
    if (Status reader = checkReaderChoice(env_, cwd_); !reader) return reader.error();
    if (settingsError_) return *settingsError_;
    // Naming the encodings ourselves keeps the HTTP layer from decoding: the header must reach
    // us as the server sent it.
    auto request = makeRequest("failed to create download request", "GET",
                               url("/functions/" + pathSegment(slug) + "/body"),
                               {{"apiKey", config_.apiKey}, {"Accept-Encoding", "br, gzip"}});
    if (!request) return request.error();

    auto response = [&] {
        // The progress line goes when the body is in, before the bundle is unpacked.
        RequestFeedback watch(feedback_.get(), Feedback::Direction::Down);
        request->observer = &watch;
        return http_->send(*request);
    }();
    if (!response) return wrap("download request failed", response.error());
    if (response->status != 200) {
        // Whatever arrived before a read failure still explains the refusal best.
        return Error("download failed (status code: " + std::to_string(response->status) +
                     "): " + response->body);
    }

    auto bundle = decodeBody(response->header("Content-Encoding").value_or(""), response->body,
                             response->bodyError, maxBody_);
    if (!bundle) return bundle.error();
    std::string().swap(response->body);  // the encoded copy is no longer needed

    auto files = unpackBundleInPlace(std::move(*bundle), env_, cwd_);
    if (!files) return wrap("failed to parse eszip", files.error());
    return files;
}

Reply EdgeApi::listSecrets() const {
    if (settingsError_) return {0, {}, settingsError_};
    auto request = makeRequest("failed to create request", "GET", url("/secrets"),
                               {{"apiKey", config_.apiKey}});
    if (!request) return {0, {}, request.error()};
    RequestFeedback watch(feedback_.get());
    request->observer = &watch;
    return roundTrip(*http_, *request, "request failed");
}

Reply EdgeApi::setSecrets(const std::vector<model::SecretRequest>& secrets) const {
    return sendSecrets("POST", model::encodeSecretRequests(secrets));
}

Reply EdgeApi::unsetSecrets(const std::vector<std::string>& names) const {
    return sendSecrets("DELETE", json::encodeStrings(names));
}

Reply EdgeApi::sendSecrets(const char* method, std::string body) const {
    if (settingsError_) return {0, {}, settingsError_};
    auto request = makeRequest("failed to create request", method, url("/secrets"),
                               {{"Content-Type", "application/json"}, {"apiKey", config_.apiKey}},
                               std::move(body));
    if (!request) return {0, {}, request.error()};
    // Setting the same values twice leaves what setting them once does; unsetting is a
    // delete, which goes again only when it was not taken on.
    request->retry =
        std::string_view(method) == "POST" ? http::Retry::Repeatable : http::Retry::Throttled;
    RequestFeedback watch(feedback_.get());
    request->observer = &watch;
    return roundTrip(*http_, *request, "request failed");
}

}  // namespace ew::client
