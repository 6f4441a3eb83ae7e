#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"

namespace ew::client {

// The answer to one request: its status (0 when no response came), its body text, and an error
// that is set only when the request could not be built, sent or read. No status is judged
// here: which ones count as success is for the command to say.
struct Reply {
    int status = 0;
    std::string body;
    std::optional<Error> error;
};

}  // namespace ew::client
