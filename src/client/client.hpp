#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/io.hpp"
#include "http/http.hpp"

namespace ew::client {

// The outcome of an operation: the body text, the status (0 when no response came) and an
// error that is set only when the request could not be built, sent or read.
struct OpResult {
    std::string body;
    int status = 0;
    std::optional<Error> error;
};

// The shape shared by every client type: the credential, the request URL and an HTTP client.
struct ClientRecord {
    std::string APIKey;
    std::string URL;
    http::Client HTTPClient;
};

}  // namespace ew::client
