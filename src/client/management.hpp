#pragma once

#include "client/client.hpp"

namespace ew::client {

// The hosted cloud's management API, authenticated by a bearer token in apiKey.
struct ManagementClient : ClientRecord {
    OpResult Get() const;
};
ManagementClient NewManagementClient(std::string token, std::string url, const Env& env);

}  // namespace ew::client
