#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace ew::model {

// Resolved connection settings; both fields are non-empty when made by config::Load.
struct Config {
    std::string APIKey;
    std::string APIUrl;
};

// One source file in memory; Name is relative with "/" between its parts.
struct FileItem {
    std::string Name;
    std::string Content;
};

// A function as the edge API's list endpoint describes it.
struct Function {
    std::string ID;
    std::string Slug;
    std::string Name;
    std::string Status;
    std::int32_t Version = 0;
    std::int64_t CreatedAt = 0;
    std::int64_t UpdatedAt = 0;
    bool VerifyJWT = false;
    bool ImportMap = false;
    std::string EntrypointPath;
    std::string ImportMapPath;
    std::string EzbrSha256;
};

// The metadata part of a deployment.
struct DeployMetadata {
    std::string EntrypointPath;
    std::string Name;
    bool VerifyJWT = false;
};

// A JSON array of functions, read by the program's JSON reading rules.
Result<std::vector<Function>> decodeFunctionList(std::string_view json);

// The metadata as one compact JSON object.
std::string encodeDeployMetadata(const DeployMetadata& metadata);

}  // namespace ew::model
