#pragma once

#include <vector>

#include "client/client.hpp"
#include "model/model.hpp"

namespace ew::client {

struct MultipartBody {
    std::string body;
    std::string contentType;
};

struct DeployClient : ClientRecord {
    // Takes the files so their contents can be released as they are copied into the body.
    OpResult Deploy(const std::string& slug, const model::DeployMetadata& metadata,
                    std::vector<model::FileItem> files) const;

    Result<MultipartBody> buildMultipartBody(const std::string& slug,
                                             const model::DeployMetadata& metadata,
                                             std::vector<model::FileItem>&& files) const;
    Result<http::Request> buildRequest(MultipartBody body) const;
};
DeployClient NewDeployClient(std::string apiKey, std::string url, const Env& env);

}  // namespace ew::client
