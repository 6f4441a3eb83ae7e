#pragma once
// What the environment may change about the network: how often a request is tried, how long
// a transfer may stand still, how large an answer may be, how many functions a copy moves at
// once. Each value is checked before any request is made, so a bad one costs nothing but its
// failure line.

#include <chrono>
#include <cstddef>

#include "base/error.hpp"
#include "base/io.hpp"

namespace ew::client {

struct NetworkSettings {
    int retries = 3;                                    // EDGEWARDEN_RETRIES: 0 to 10
    std::chrono::seconds idleTimeout{60};               // EDGEWARDEN_IDLE_TIMEOUT: 1 to 3600
    std::size_t maxBodyBytes = std::size_t{256} << 20;  // EDGEWARDEN_MAX_BODY_MIB: 1 to 16384
};

// The settings the environment names; unset or empty variables keep their defaults.
Result<NetworkSettings> networkSettings(const Env& env);

// EDGEWARDEN_JOBS: how many functions sync and migrate move at once, 1 to 32 (4 when unset or
// empty).
Result<int> transferJobs(const Env& env);

// Multiplies every wait between attempts made from now on in this process. The program never
// calls it; tests shrink the waits so a retry costs milliseconds while its rules stay the same.
void scaleRetryWaits(double factor);
double retryWaitScale();

}  // namespace ew::client
