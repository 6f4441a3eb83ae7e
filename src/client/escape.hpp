#pragma once

#include <string>
#include <string_view>

namespace ew::client {

// A slug as one path segment: everything but letters, digits, '-', '_', '.' and '~' is
// percent-encoded, and a segment of only dots is encoded whole, so that no slug can reach
// another endpoint.
std::string pathSegment(std::string_view slug);

// A slug as a query value: as pathSegment, so '&', '=', '#' and '+' cannot add parameters.
std::string queryValue(std::string_view slug);

}  // namespace ew::client
