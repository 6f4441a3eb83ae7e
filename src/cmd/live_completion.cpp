/*
 * Builds shell-completion callbacks that ask an instance for names while the user waits. Each
 * completer reads its credentials from the flags already on the line, makes a client with kLimits
 * and no feedback, sends one listing request and turns the decoded names into candidates. A
 * missing configuration or settings, a transport error, a non-200 status and an undecodable body
 * all end in an empty candidate list. The completers capture `io` by reference, so the Io must
 * outlive them.
 */
#include "cmd/live_completion.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "client/edge_api.hpp"
#include "client/management_api.hpp"
#include "cmd/settings.hpp"
#include "config/config.hpp"
#include "model/model.hpp"

namespace ew::cmd {
namespace {

// Only the total time of a request is bounded, by kCompletionTime.
constexpr client::ClientLimits kLimits{.total = kCompletionTime};

// A flag absent from the request gives an empty view, which the callers treat as not given.
std::string_view flagValue(const cli::CompletionRequest& request, std::string_view name) {
    auto it = request.flags.find(name);
    return it == request.flags.end() ? std::string_view() : std::string_view(it->second);
}

// The body of a 200 answer; anything else gives nothing.
std::optional<std::string> listed(client::Reply reply) {
    // A transport error is checked before the status; the reply is taken by value so its body can
    // be moved out.
    if (reply.error || reply.status != 200) return std::nullopt;
    return std::move(reply.body);
}

std::vector<cli::Candidate> functionsOf(const client::EdgeApi& api) {
    auto body = listed(api.listFunctions());
    if (!body) return {};
    auto functions = model::decodeFunctionList(*body);
    if (!functions) return {};
    std::vector<cli::Candidate> out;
    // Each candidate is a slug described by the function's name; moving out of `functions` is fine
    // because it is local.
    for (auto& f : *functions) out.push_back({std::move(f.slug), std::move(f.name)});
    return out;
}

std::optional<client::EdgeApi> configuredApi(const cli::CompletionRequest& request, const Io& io) {
    // The key and url flags are passed through, empty when absent, and both the configuration and
    // the settings must load.
    auto config = config::load(flagValue(request, "key"), flagValue(request, "url"), io);
    auto settings = readSettings(io.env);
    if (!config || !settings) return std::nullopt;
    return client::EdgeApi(std::move(*config), io.env, *settings, nullptr, kLimits);
}

}  // namespace

cli::Completer configuredFunctions(const Io& io) {
    return [&io](const cli::CompletionRequest& request) -> std::vector<cli::Candidate> {
        auto api = configuredApi(request, io);
        return api ? functionsOf(*api) : std::vector<cli::Candidate>{};
    };
}

cli::Completer configuredSecrets(const Io& io) {
    return [&io](const cli::CompletionRequest& request) -> std::vector<cli::Candidate> {
        auto api = configuredApi(request, io);
        if (!api) return {};
        auto body = listed(api->listSecrets());
        if (!body) return {};
        auto secrets = model::decodeSecretList(*body);
        if (!secrets) return {};
        std::vector<cli::Candidate> out;
        // Secrets give only a name, so these candidates have no description.
        for (auto& s : *secrets) out.push_back({std::move(s.name)});
        return out;
    };
}

cli::Completer sourceInstanceFunctions(const Io& io) {
    return [&io](const cli::CompletionRequest& request) -> std::vector<cli::Candidate> {
        // Like sync itself, only the source flags count: no environment, no .env.
        std::string_view key = flagValue(request, "source-key");
        std::string_view url = flagValue(request, "source-url");
        auto settings = readSettings(io.env);
        // Both source flags must be non-empty, while the settings still come from the environment.
        if (key.empty() || url.empty() || !settings) return {};
        return functionsOf(client::EdgeApi({std::string(key), std::string(url)}, io.env, *settings,
                                           nullptr, kLimits));
    };
}

cli::Completer cloudProjectFunctions(const Io& io, std::string managementApiBase) {
    // The base URL is moved into the closure, so the completer owns its own copy.
    return [&io, base = std::move(managementApiBase)](
               const cli::CompletionRequest& request) -> std::vector<cli::Candidate> {
        std::string_view ref = flagValue(request, "source-ref");
        std::string_view token = flagValue(request, "source-token");
        auto settings = readSettings(io.env);
        if (ref.empty() || token.empty() || !settings) return {};
        client::ManagementApi api(std::string(token), ref, io.env, base, *settings, nullptr,
                                  kLimits);
        auto body = listed(api.listFunctions());
        if (!body) return {};
        // Only slugs are decoded here, so these candidates carry no description.
        auto slugs = model::decodeFunctionSlugs(*body);
        if (!slugs) return {};
        std::vector<cli::Candidate> out;
        for (auto& slug : *slugs) out.push_back({std::move(slug)});
        return out;
    };
}

}  // namespace ew::cmd
