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
#include "model/model.hpp"

namespace ew::http {
class Client;
}

namespace ew::client {

class MultipartUpload;

// The edge API of one self-hosted instance: one method per operation, each one request below
// the instance's URL, authenticated by its API key. Replies are passed on unjudged. Requests
// are tried again after the faults each allows (see NetworkSettings); a setting the
// environment names badly fails every operation before anything is sent. The methods may be
// called from several threads at once.
class EdgeApi {
  public:
    // `cwd` is the working directory a downloaded bundle's reader runs in; empty: the
    // process's own. `feedback`, when given, is told of retries, and of the progress of a
    // function's body on its way; `limits` bound each operation.
    EdgeApi(model::Config config, const Env& env, std::filesystem::path cwd = {},
            std::shared_ptr<Feedback> feedback = nullptr, ClientLimits limits = {});
    EdgeApi(EdgeApi&&) noexcept;
    EdgeApi& operator=(EdgeApi&&) noexcept;
    ~EdgeApi();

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
    Result<UnpackedBundle> downloadFiles(std::string_view slug) const;

    Reply listSecrets() const;
    Reply setSecrets(const std::vector<model::SecretRequest>& secrets) const;
    // The names go out exactly as given: the instance decides what matches.
    Reply unsetSecrets(const std::vector<std::string>& names) const;

  private:
    // The URL of a path below the instance's API for the default project.
    std::string url(std::string_view path) const;
    Reply sendSecrets(const char* method, std::string body) const;
    Reply sendDeployment(std::string_view slug, Result<MultipartUpload> body) const;

    model::Config config_;
    Env env_;
    std::filesystem::path cwd_;
    std::shared_ptr<Feedback> feedback_;
    std::optional<Error> settingsError_;
    std::size_t maxBody_ = 0;
    std::unique_ptr<const http::Client> http_;
};

}  // namespace ew::client
