#include "client/edge_api.hpp"

#include <utility>

#include "client/body_decoding.hpp"
#include "client/bundle.hpp"
#include "client/escape.hpp"
#include "client/multipart_upload.hpp"
#include "client/round_trip.hpp"
#include "json/json.hpp"

namespace ew::client {
namespace {

constexpr std::string_view kProjectPath = "/api/edge-api/v1/projects/default";  // fixed text

}  // namespace

EdgeApi::EdgeApi(model::Config config, const Env& env, const Settings& settings,
                 std::shared_ptr<Feedback> feedback, ClientLimits limits, std::filesystem::path cwd)
    : EdgeApi(std::move(config.apiUrl),
              Caller({{"apiKey", std::move(config.apiKey)}}, env, settings, std::move(feedback),
                     limits),
              settings.maxBodyBytes, BundleReader(settings, env, std::move(cwd))) {}

EdgeApi::EdgeApi(std::string apiUrl, Caller caller, std::size_t maxBody,
                 std::optional<BundleReader> bundles)
    : apiUrl_(std::move(apiUrl)),
      caller_(std::make_unique<const Caller>(std::move(caller))),
      maxBody_(maxBody),
      bundles_(std::move(bundles)) {}

EdgeApi EdgeApi::refusing(Error why) {
    return EdgeApi({}, Caller(std::move(why)), 0, std::nullopt);
}

EdgeApi::EdgeApi(EdgeApi&&) noexcept = default;
EdgeApi& EdgeApi::operator=(EdgeApi&&) noexcept = default;
EdgeApi::~EdgeApi() = default;

// The instance's URL is used as given: a trailing slash stays in the requests.
std::string EdgeApi::url(std::string_view path) const {
    std::string out = apiUrl_;
    out.append(kProjectPath).append(path);
    return out;
}

// fixed text: every request and error below
Reply EdgeApi::listFunctions() const {
    return caller_->call({.what = "list",
                          .method = "GET",
                          .url = url("/functions"),
                          .headers = {{"Content-Type", "application/json"}}});
}

Reply EdgeApi::deleteFunction(std::string_view slug) const {
    // The slug is one path segment, so no slug can make the request reach another endpoint.
    // The first attempt may have deleted what a second would not find: only an answer that
    // says the request was not taken on (429, 503) lets it go again.
    return caller_->call({.what = "delete",
                          .method = "DELETE",
                          .url = url("/functions/" + pathSegment(slug)),
                          .retry = http::Retry::Throttled});
}

Reply EdgeApi::deployFunction(std::string_view slug, const model::DeployMetadata& metadata,
                              std::vector<model::FileItem> files) const {
    return sendDeployment(slug, MultipartUpload::make(slug, metadata, std::move(files)));
}

Reply EdgeApi::deployFromDisk(std::string_view slug, const model::DeployMetadata& metadata,
                              std::vector<model::FileOnDisk> files) const {
    return sendDeployment(slug, MultipartUpload::make(slug, metadata, std::move(files)));
}

Reply EdgeApi::sendDeployment(std::string_view slug, Result<MultipartUpload> body) const {
    if (!body) return {0, {}, body.error()};
    // As a query value the slug cannot add parameters or reach another endpoint. The body is
    // read as it is sent, from the start again for each attempt; a deployment replaces the
    // function with the same files whichever attempt arrives.
    return caller_->call({.method = "POST",
                          .url = url("/functions/deploy?slug=" + queryValue(slug)),
                          .leading = {{"Content-Type", body->contentType()}},
                          .stream = &*body,
                          .retry = http::Retry::Repeatable,
                          .shown = Feedback::Direction::Up});
}

Result<std::vector<model::FileItem>> EdgeApi::downloadFunction(std::string_view slug) const {
    auto unpacked = downloadFiles(slug);
    if (!unpacked) return unpacked.error();
    std::vector<model::FileItem> files;
    files.reserve(unpacked->files.size());
    for (const auto& f : unpacked->files) files.push_back({f.name, std::string(f.content)});
    return files;
}

Result<UnpackedBundle> EdgeApi::downloadFiles(std::string_view slug, int* refused) const {
    // The body is decoded as it arrives, so its encoded form is never held whole. The progress
    // line goes when the body is in, before the bundle is unpacked.
    BodyDecoder body(maxBody_);
    auto response = caller_->send({.what = "download",
                                   .method = "GET",
                                   .url = url("/functions/" + pathSegment(slug) + "/body"),
                                   .headers = {{"Accept-Encoding", "br, gzip"}},
                                   .sink = &body,
                                   .shown = Feedback::Direction::Down});
    if (!response) return response.error();
    if (response->status != 200) {
        if (refused != nullptr) *refused = response->status;
        // Whatever arrived before a read failure still explains the refusal best.
        return Error("download failed (status code: " + std::to_string(response->status) +
                     "): " + response->body);  // fixed text
    }

    auto bundle = body.finish(response->bodyError);
    if (!bundle) return bundle.error();

    auto files = bundles_->unpackInPlace(std::move(*bundle));
    if (!files) return wrap("failed to parse eszip", files.error());
    return files;
}

Reply EdgeApi::listSecrets() const {
    return caller_->call({.method = "GET", .url = url("/secrets")});
}

// Setting the same values twice leaves what setting them once does.
Reply EdgeApi::setSecrets(const std::vector<model::SecretRequest>& secrets) const {
    return caller_->call({.method = "POST",
                          .url = url("/secrets"),
                          .leading = {{"Content-Type", "application/json"}},
                          .body = model::encodeSecretRequests(secrets),
                          .retry = http::Retry::Repeatable});
}

// Unsetting is a delete, which goes again only when it was not taken on.
Reply EdgeApi::unsetSecrets(const std::vector<std::string>& names) const {
    return caller_->call({.method = "DELETE",
                          .url = url("/secrets"),
                          .leading = {{"Content-Type", "application/json"}},
                          .body = json::encodeStrings(names),
                          .retry = http::Retry::Throttled});
}

}  // namespace ew::client
