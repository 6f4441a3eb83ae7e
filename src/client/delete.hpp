#pragma once

#include "client/client.hpp"

namespace ew::client {

struct DeleteClient : ClientRecord {
    OpResult Delete() const;
};
DeleteClient NewDeleteClient(std::string apiKey, std::string url, const Env& env);

}  // namespace ew::client
