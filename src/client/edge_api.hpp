#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/io.hpp"
#include "client/bundle.hpp"
#include "client/feedback.hpp"
#include "client/limits.hpp"
#include "client/reply.hpp"
#include "client/settings.hpp"
#include "model/model.hpp"

namespace ew::client {

class Caller;
class MultipartUpload;

// The edge API of one self-hosted instance: one method per operation, each one request below
// the instance's URL, authenticated by its API key. Replies are passed on unjudged. Requests
// are tried again after the faults each allows, as the settings say. The methods may be
// called from several threads at once.
class EdgeApi {
  public:
    // `feedback`, when given, is told of retries, and of the progress of a function's body on
    // its way; `limits` bound each operation; `cwd` is where relative PATH entries are seen
    // from when a downloaded bundle's reader is looked for (empty: the process's own).
    EdgeApi(model::Config config, const Env& env, const Settings& settings = {},
            std::shared_ptr<Feedback> feedback = nullptr, ClientLimits limits = {},
            std::filesystem::path cwd = {});
    // A client whose every operation fails with `why` before anything is sent: a run whose
    // settings were refused reports it where each command reports a failed operation.
    static EdgeApi refusing(Error why);
    EdgeApi(EdgeApi&&) noexcept;
    EdgeApi& operator=(EdgeApi&&) noexcept;
    ~EdgeApi();

    // The instance's base URL, as the configuration gave it.
    const std::string& apiUrl() const { return apiUrl_; }

    Reply listFunctions() const;
    Reply deleteFunction(std::string_view slug) const;
    // The upload is made as it is sent: files on disk are read when the request reaches them,
    // and one that is no longer the size it was listed with fails the deployment.
    Reply deployFunction(std::string_view slug, const model::DeployMetadata& metadata,
                         std::vector<model::FileItem> files) const;
    Reply deployFromDisk(std::string_view slug, const model::DeployMetadata& metadata,
                         std::vector<model::FileOnDisk> files) const;
    // Fetches the function's body, undoes its content encoding and unpacks the bundle. Every
    // answer but 200 is an error carrying the status and the body.
    Result<std::vector<model::FileItem>> downloadFunction(std::string_view slug) const;
    // The same files as views into the unpacked bundle, which the result holds: nothing of
    // their contents is copied.
    // `refused`, when given, is set to the status of an answer other than 200.
    Result<UnpackedBundle> downloadFiles(std::string_view slug, int* refused = nullptr) const;

    Reply listSecrets() const;
    Reply setSecrets(const std::vector<model::SecretRequest>& secrets) const;
    // The names go out exactly as given: the instance decides what matches.
    Reply unsetSecrets(const std::vector<std::string>& names) const;

  private:
    EdgeApi(std::string apiUrl, Caller caller, std::size_t maxBody,
            std::optional<BundleReader> bundles);

    // The URL of a path below the instance's API for the default project.
    std::string url(std::string_view path) const;
    Reply sendDeployment(std::string_view slug, Result<MultipartUpload> body) const;

    std::string apiUrl_;
    std::unique_ptr<const Caller> caller_;
    std::size_t maxBody_ = 0;
    std::optional<BundleReader> bundles_;
};

}  // namespace ew::client
