#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace ew::model {

// Resolved connection settings; both fields are non-empty when made by config::load.
struct Config {
    std::string apiKey;
    std::string apiUrl;
};

// One source file in memory, with "/" between the parts of its name: relative when collected
// from a directory, as the module's specifier gives it when unpacked from a bundle.
struct FileItem {
    std::string name;
    std::string content;
};

// A file to send whose content stays on disk until the upload reaches it: `size` bytes from
// `offset` in the file at `path`, which was `fileSize` bytes long when it was listed. `shown`
// names the file in error texts.
struct FileOnDisk {
    std::string name;  // as FileItem's
    std::filesystem::path path;
    std::string shown;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t fileSize = 0;
};

// A function as the edge API's list endpoint describes it.
struct Function {
    std::string id;
    std::string slug;
    std::string name;
    std::string status;
    std::int32_t version = 0;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    bool verifyJwt = false;
    bool importMap = false;
    std::string entrypointPath;
    std::string importMapPath;
    std::string ezbrSha256;
};

// The metadata part of a deployment.
struct DeployMetadata {
    std::string entrypointPath;
    std::string name;
    bool verifyJwt = false;
};

// A secret to set.
struct SecretRequest {
    std::string name;
    std::string value;
};

// A secret as the instance lists it; the value is the SHA256 digest of the secret's value.
struct SecretResponse {
    std::string name;
    std::string value;
    std::string updatedAt;
};

// A JSON array of functions, read by the program's JSON reading rules.
Result<std::vector<Function>> decodeFunctionList(std::string_view json);

// The slugs of a JSON array of functions, every other key ignored: the hosted cloud's list,
// of which nothing else is relied on.
Result<std::vector<std::string>> decodeFunctionSlugs(std::string_view json);

// The slugs of decoded list entries, in order: for a list whose every field must read well
// (slugsOf(decodeFunctionList(body))), as decodeFunctionSlugs takes them from a lenient one.
template <class Entry>
Result<std::vector<std::string>> slugsOf(Result<std::vector<Entry>> entries) {
    if (!entries) return entries.error();
    std::vector<std::string> slugs;
    slugs.reserve(entries->size());
    for (auto& e : *entries) slugs.push_back(std::move(e.slug));
    return slugs;
}

// The metadata as one compact JSON object.
std::string encodeDeployMetadata(const DeployMetadata& metadata);

// A JSON array of listed secrets.
Result<std::vector<SecretResponse>> decodeSecretList(std::string_view json);

// The secrets as one compact JSON array, HTML-safe; bytes that are not UTF-8 are written as
// U+FFFD, so there is no failing input.
std::string encodeSecretRequests(const std::vector<SecretRequest>& secrets);

}  // namespace ew::model
