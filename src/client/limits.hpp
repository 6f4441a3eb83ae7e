#pragma once

#include <chrono>

namespace ew::client {

// Bounds on the operations of one API client.
struct ClientLimits {
    // The most one operation may take in all, redirects included; zero: as long as the server
    // keeps working. Completion bounds its requests, since the user waits at the prompt.
    std::chrono::milliseconds total{0};
};

}  // namespace ew::client
