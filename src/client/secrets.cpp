#include "client/secrets.hpp"

#include "json/json.hpp"

namespace ew::client {
namespace {

constexpr json::Field<SecretRequest> kRequestFields[] = {
    {"name", &SecretRequest::name},
    {"value", &SecretRequest::value},
};
constexpr json::Record<SecretRequest> kRequestRecord{"SecretRequest", kRequestFields};

constexpr json::Field<SecretResponse> kResponseFields[] = {
    {"name", &SecretResponse::name},
    {"value", &SecretResponse::value},
    {"updated_at", &SecretResponse::updatedAt},
};
constexpr json::Record<SecretResponse> kResponseRecord{"SecretResponse", kResponseFields};

std::string secretsURL(const std::string& base) {
    return base + "/api/edge-api/v1/projects/default/secrets";
}

// A secrets request with a JSON body; the writer has no failing input (bytes that are not
// UTF-8 are written as U+FFFD), so encoding cannot fail.
OpResult sendJson(const ClientRecord& c, const char* method, std::string body) {
    http::Request request{method,
                          secretsURL(c.URL),
                          {{"Content-Type", "application/json"}, {"apiKey", c.apiKey}},
                          std::move(body)};
    if (Status url = http::checkUrl(request.url); !url) {
        return {{}, 0, wrap("failed to create request", url.error())};
    }
    return roundTrip(c.HTTPClient, request, "request failed");
}

}  // namespace

ListSecretsResult SecretsClient::ListSecrets() const {
    http::Request request{"GET", secretsURL(URL), {{"apiKey", apiKey}}, {}};
    if (Status url = http::checkUrl(request.url); !url) {
        return {{}, 0, wrap("failed to create request", url.error())};
    }
    OpResult answer = roundTrip(HTTPClient, request, "request failed");
    if (answer.error) return {{}, answer.status, std::move(answer.error)};
    // Only a 200 answer is a list; any other body is dropped and the caller judges the status.
    if (answer.status != 200) return {{}, answer.status, std::nullopt};
    auto secrets = json::decodeArray(answer.body, kResponseRecord);
    if (!secrets) return {{}, answer.status, wrap("failed to parse response", secrets.error())};
    return {std::move(*secrets), answer.status, std::nullopt};
}

OpResult SecretsClient::CreateSecrets(const std::vector<SecretRequest>& secrets) const {
    return sendJson(*this, "POST", json::encodeArray(secrets, kRequestRecord));
}

OpResult SecretsClient::DeleteSecrets(const std::vector<std::string>& names) const {
    return sendJson(*this, "DELETE", json::encodeStrings(names));
}

SecretsClient NewSecretsClient(std::string apiKey, std::string baseUrl, const Env& env) {
    return SecretsClient{{std::move(apiKey), std::move(baseUrl), http::Client(env)}};
}

}  // namespace ew::client
