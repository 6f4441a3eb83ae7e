#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/io.hpp"

namespace ew::http {

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string method;  // "GET", "POST", "DELETE"
    std::string url;
    std::vector<Header> headers;  // sent in this order; a later value of one name replaces it
    std::string body;             // sent with its length as Content-Length when not empty
                                  // or when the method is POST
};

struct Response {
    int status = 0;
    std::vector<Header> headers;  // as received (names as the server spelled them)
    std::string body;             // the bytes read (partial when bodyError is set)
    std::optional<Error> bodyError;  // reading the body failed after the status arrived

    // The first value of a header, names compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// An HTTP client in the program's one default configuration (see http.cpp). Cheap to make;
// all clients of a process share one connection pool.
class Client {
public:
    explicit Client(const Env& env);

    // Sends the request and reads the whole answer. The error is set only when no response
    // was obtained; its text reads like `Get "<url>": <reason>`.
    Result<Response> send(const Request& request) const;

private:
    std::string httpProxy_, httpsProxy_, noProxy_, caFile_, caDir_;
};

}  // namespace ew::http
