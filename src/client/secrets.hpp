#pragma once

#include <vector>

#include "client/client.hpp"

namespace ew::client {

struct SecretRequest {
    std::string name;
    std::string value;
};

struct SecretResponse {
    std::string name;
    std::string value;
    std::string updatedAt;
};

struct ListSecretsResult {
    std::vector<SecretResponse> secrets;
    int status = 0;
    std::optional<Error> error;
};

// URL is the instance's base URL; each operation appends the secrets path.
struct SecretsClient : ClientRecord {
    ListSecretsResult ListSecrets() const;
    OpResult CreateSecrets(const std::vector<SecretRequest>& secrets) const;
    OpResult DeleteSecrets(const std::vector<std::string>& names) const;
};
SecretsClient NewSecretsClient(std::string apiKey, std::string baseUrl, const Env& env);

}  // namespace ew::client
