#include "client/settings.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace ew::client {
namespace {

std::atomic<double> gWaitScale{1.0};

// A whole number from `low` to `high` named by the variable, `fallback` when it is unset or
// empty; `unit` goes before the range in the refusal ("a whole number of MiB from 1 to 16").
Result<long long> wholeNumber(const Env& env, std::string_view name, long long low, long long high,
                              long long fallback, std::string_view unit = {}) {
    const std::string value = env.value(name);
    if (value.empty()) return fallback;
    bool digits = value.size() <= 9 && std::all_of(value.begin(), value.end(),
                                                   [](unsigned char c) { return std::isdigit(c); });
    long long n = digits ? std::stoll(value) : -1;
    if (!digits || n < low || n > high) {
        std::string text(name);
        text.append(" must be a whole number ");
        if (!unit.empty()) text.append("of ").append(unit).append(" ");
        text.append("from " + std::to_string(low) + " to " + std::to_string(high) + ", not \"" +
                    value + "\"");
        return Error(std::move(text));
    }
    return n;
}

}  // namespace

Result<NetworkSettings> networkSettings(const Env& env) {
    NetworkSettings settings;
    auto retries = wholeNumber(env, "EDGEWARDEN_RETRIES", 0, 10, settings.retries);
    if (!retries) return retries.error();
    settings.retries = static_cast<int>(*retries);
    auto idle = wholeNumber(env, "EDGEWARDEN_IDLE_TIMEOUT", 1, 3600, settings.idleTimeout.count(),
                            "seconds");
    if (!idle) return idle.error();
    settings.idleTimeout = std::chrono::seconds(*idle);
    auto maxBody = wholeNumber(env, "EDGEWARDEN_MAX_BODY_MIB", 1, 16384,
                               static_cast<long long>(settings.maxBodyBytes >> 20), "MiB");
    if (!maxBody) return maxBody.error();
    settings.maxBodyBytes = static_cast<std::size_t>(*maxBody) << 20;
    return settings;
}

Result<int> transferJobs(const Env& env) {
    auto jobs = wholeNumber(env, "EDGEWARDEN_JOBS", 1, 32, 4);
    if (!jobs) return jobs.error();
    return static_cast<int>(*jobs);
}

void scaleRetryWaits(double factor) {
    gWaitScale = factor;
}

double retryWaitScale() {
    return gWaitScale;
}

}  // namespace ew::client
