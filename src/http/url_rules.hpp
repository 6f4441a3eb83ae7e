#pragma once
// Internal to the HTTP client: the pieces of a URL it needs and the checks a URL must pass
// before a request is made of it.

#include <optional>
#include <string>
#include <string_view>

namespace ew::http {

// The pieces of an absolute URL this client needs; nothing is decoded.
struct UrlParts {
    std::string scheme;  // lower case, empty when the URL has none
    std::string userinfo;
    std::string host;  // lower case, IPv6 without brackets
    std::string port;  // as written, empty when absent
    bool hasAuthority = false;

    std::string defaultedPort() const {
        if (!port.empty()) return port;
        return scheme == "https" ? "443" : "80";
    }
};

// Splits a URL the way a request needs it. A scheme is letters, digits, '+', '-' and '.' before
// the first ':', starting with a letter; a URL without one has no authority either.
UrlParts splitUrl(std::string_view url);

// The reason a URL cannot be made into a request, or nothing. Lenient on purpose: an unknown
// scheme or a missing host parse, and fail only when the request is sent.
std::optional<std::string> urlProblem(std::string_view url);

}  // namespace ew::http
