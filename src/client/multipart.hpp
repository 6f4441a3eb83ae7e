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
// own, with a fresh random boundary, all in one string. Takes the files, whose contents are
// left empty. A deployment sends the same bytes without holding them whole (MultipartUpload).
Result<MultipartBody> buildMultipartBody(std::string_view slug,
                                         const model::DeployMetadata& metadata,
                                         std::vector<model::FileItem>&& files);

}  // namespace ew::client
