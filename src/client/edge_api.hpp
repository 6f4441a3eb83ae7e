#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/io.hpp"
#include "client/limits.hpp"
#include "client/reply.hpp"
#include "model/model.hpp"

namespace ew::http {
class Client;
}

namespace ew::client {

// The edge API of one self-hosted instance: one method per operation, each one request below
// the instance's URL, authenticated by its API key. Replies are passed on unjudged.
class EdgeApi {
  public:
    // `cwd` is the working directory a downloaded bundle's reader runs in; empty: the
    // process's own.
    EdgeApi(model::Config config, const Env& env, std::filesystem::path cwd = {},
            ClientLimits limits = {});
    EdgeApi(EdgeApi&&) noexcept;
    EdgeApi& operator=(EdgeApi&&) noexcept;
    ~EdgeApi();

    Reply listFunctions() const;
    Reply deleteFunction(std::string_view slug) const;
    // Takes the files so each one's content can be released as it is copied into the upload.
    Reply deployFunction(std::string_view slug, const model::DeployMetadata& metadata,
                         std::vector<model::FileItem> files) const;
    // Fetches the function's body, undoes its content encoding and unpacks the bundle. Every
    // answer but 200 is an error carrying the status and the body.
    Result<std::vector<model::FileItem>> downloadFunction(std::string_view slug) const;

    Reply listSecrets() const;
    Reply setSecrets(const std::vector<model::SecretRequest>& secrets) const;
    // The names go out exactly as given: the instance decides what matches.
    Reply unsetSecrets(const std::vector<std::string>& names) const;

  private:
    // The URL of a path below the instance's API for the default project.
    std::string url(std::string_view path) const;
    Reply sendSecrets(const char* method, std::string body) const;

    model::Config config_;
    Env env_;
    std::filesystem::path cwd_;
    std::unique_ptr<const http::Client> http_;
};

}  // namespace ew::client
