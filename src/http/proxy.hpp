#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/io.hpp"

namespace ew::http {

// The proxy settings a client reads from its environment: HTTP_PROXY, HTTPS_PROXY, NO_PROXY,
// each also in lower case (the upper-case form wins when both are set).
struct ProxySettings {
    std::string httpProxy, httpsProxy, noProxy;

    static ProxySettings fromEnv(const Env& env);
    // The proxy for a request to `url`, or nothing for a direct connection. Requests to
    // localhost and loopback addresses never use one.
    std::optional<std::string> proxyFor(std::string_view url) const;
};

}  // namespace ew::http
