#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "model/model.hpp"

namespace ew::client {

struct MultipartBody {
    std::string body;
    std::string contentType;
};

// The form of a deployment: the slug, the metadata as JSON, then every file as a part of its
// own, with a fresh random boundary. Takes the files so each one's content can be released as
// soon as it is copied into the body.
Result<MultipartBody> buildMultipartBody(std::string_view slug,
                                         const model::DeployMetadata& metadata,
                                         std::vector<model::FileItem>&& files);

}  // namespace ew::client
