#pragma once
// The body of a reply as the commands print it.

#include <ostream>
#include <string_view>

namespace ew::utils {

// The status line, then the body indented as JSON, or raw when it is not JSON.
void printResponse(std::ostream& out, int status, std::string_view body);

}  // namespace ew::utils
