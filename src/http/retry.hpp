#pragma once
// Internal to the HTTP client: when a request is sent again. Which faults each kind of request
// may be repeated after, the wait a server names in Retry-After, and the backoff when it names
// none. Everything here decides; Client::send sends and waits.

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "http/http.hpp"

namespace ew::http {

// What went wrong with one attempt, as far as trying again is concerned.
enum class Fault {
    None,       // a final answer, or a failure another attempt would meet again
    Throttled,  // 429 or 503: the server did not take the request on
    Gateway,    // 502 or 504: a gateway could not reach the server, which may have acted
    NoAnswer,   // the connection failed or broke before any answer
    CutShort,   // the connection broke while the answer's body arrived
};

// `status` is 0 when no answer came; `transient` says the transfer failed in a way another
// attempt may not meet (for an answer, while its body arrived).
Fault faultOf(int status, bool bodyFailed, bool transient);

// Whether a request of this kind and method may be sent again after the fault.
bool mayRetry(Retry kind, std::string_view method, Fault fault);

// The moment an HTTP date names (IMF-fixdate, RFC 850 or asctime form), in seconds since
// 1970 UTC; nothing when the text is no such date.
std::optional<std::time_t> parseHttpDate(std::string_view text);

// The wait a Retry-After value names: delta-seconds, or an HTTP date measured from the
// answer's own Date when it has a readable one (so a server whose clock differs from ours is
// still understood), else from `now`. A date in the past is no wait. Nothing when the value
// is neither form.
std::optional<std::chrono::seconds> namedWait(std::string_view retryAfter,
                                              std::optional<std::string_view> date,
                                              std::time_t now);

// The wait before retry number `retry` (1 for the first) when the server named none:
// firstBackoff doubled for each retry before it, at most longestBackoff, then moved by up to a
// quarter either way as `random` (from 0 to 1) says.
std::chrono::milliseconds backoff(const RetryPolicy& policy, int retry, double random);

// "503 Service Unavailable" for the statuses a retry is told of; others as their number.
std::string statusText(int status);

}  // namespace ew::http
