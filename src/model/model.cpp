#include "model/model.hpp"

#include "json/json.hpp"

namespace ew::model {
namespace {

constexpr json::Field<Function> kFunctionFields[] = {
    {"id", &Function::ID},
    {"slug", &Function::Slug},
    {"name", &Function::Name},
    {"status", &Function::Status},
    {"version", &Function::Version},
    {"created_at", &Function::CreatedAt},
    {"updated_at", &Function::UpdatedAt},
    {"verify_jwt", &Function::VerifyJWT},
    {"import_map", &Function::ImportMap},
    {"entrypoint_path", &Function::EntrypointPath},
    {"import_map_path", &Function::ImportMapPath},
    {"ezbr_sha256", &Function::EzbrSha256},
};
constexpr json::Record<Function> kFunction{"Function", kFunctionFields};

constexpr json::Field<DeployMetadata> kDeployMetadataFields[] = {
    {"entrypoint_path", &DeployMetadata::EntrypointPath},
    {"name", &DeployMetadata::Name},
    {"verify_jwt", &DeployMetadata::VerifyJWT},
};
constexpr json::Record<DeployMetadata> kDeployMetadata{"DeployMetadata", kDeployMetadataFields};

}  // namespace

Result<std::vector<Function>> decodeFunctionList(std::string_view json) {
    return json::decodeArray(json, kFunction);
}

std::string encodeDeployMetadata(const DeployMetadata& metadata) {
    return json::encodeObject(metadata, kDeployMetadata);
}

}  // namespace ew::model
