#pragma once

#include "client/client.hpp"

namespace ew::client {

struct ListClient : ClientRecord {
    OpResult List() const;
};
ListClient NewListClient(std::string apiKey, std::string url, const Env& env);

}  // namespace ew::client
