/*
 * Maps the edge API's JSON onto the model records through constant field tables, each wrapped in a
 * Record that gives its name to error texts. Decoders parse a body into a vector, matching members
 * to fields by key, and leave missing or null members at their defaults. Encoders write every
 * table field in table order. Function slugs are read through a one-field record, so the other
 * members of a list entry are never type-checked.
 */
#include "model/model.hpp"

#include "json/json.hpp"

namespace ew::model {
namespace {

// fixed text: every JSON name below, as the server spells it and our errors name it
constexpr json::Field<Function> kFunctionFields[] = {
    {"id", &Function::id},
    {"slug", &Function::slug},
    {"name", &Function::name},
    {"status", &Function::status},
    {"version", &Function::version},
    {"created_at", &Function::createdAt},
    {"updated_at", &Function::updatedAt},
    {"verify_jwt", &Function::verifyJwt},
    {"import_map", &Function::importMap},
    {"entrypoint_path", &Function::entrypointPath},
    {"import_map_path", &Function::importMapPath},
    {"ezbr_sha256", &Function::ezbrSha256},
};
constexpr json::Record<Function> kFunction{"Function", kFunctionFields};

// Only the slug of a hosted cloud's list entry is read.
struct ListEntry {
    std::string slug;
};
// With slug the only field, every other member of an entry is skipped, whatever its kind.
constexpr json::Field<ListEntry> kListEntryFields[] = {{"slug", &ListEntry::slug}};
constexpr json::Record<ListEntry> kListEntry{"ListEntry", kListEntryFields};

// Table order is writing order: entrypoint_path, name, verify_jwt, with empty strings and false
// written too.
constexpr json::Field<DeployMetadata> kDeployMetadataFields[] = {
    {"entrypoint_path", &DeployMetadata::entrypointPath},
    {"name", &DeployMetadata::name},
    {"verify_jwt", &DeployMetadata::verifyJwt},
};
constexpr json::Record<DeployMetadata> kDeployMetadata{"DeployMetadata", kDeployMetadataFields};

constexpr json::Field<SecretRequest> kSecretRequestFields[] = {
    {"name", &SecretRequest::name},
    {"value", &SecretRequest::value},
};
constexpr json::Record<SecretRequest> kSecretRequest{"SecretRequest", kSecretRequestFields};

// updated_at is a string here, unlike the integer timestamps of Function.
constexpr json::Field<SecretResponse> kSecretResponseFields[] = {
    {"name", &SecretResponse::name},
    {"value", &SecretResponse::value},
    {"updated_at", &SecretResponse::updatedAt},
};
constexpr json::Record<SecretResponse> kSecretResponse{"SecretResponse", kSecretResponseFields};

}  // namespace

Result<std::vector<Function>> decodeFunctionList(std::string_view json) {
    return json::decodeArray(json, kFunction);
}

Result<std::vector<std::string>> decodeFunctionSlugs(std::string_view json) {
    // slugsOf passes a decoding error on unchanged; otherwise it moves each slug out in list
    // order.
    return slugsOf(json::decodeArray(json, kListEntry));
}

std::string encodeDeployMetadata(const DeployMetadata& metadata) {
    return json::encodeObject(metadata, kDeployMetadata);
}

Result<std::vector<SecretResponse>> decodeSecretList(std::string_view json) {
    return json::decodeArray(json, kSecretResponse);
}

std::string encodeSecretRequests(const std::vector<SecretRequest>& secrets) {
    // An empty vector gives "[]".
    return json::encodeArray(secrets, kSecretRequest);
}

}  // namespace ew::model
