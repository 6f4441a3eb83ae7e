#pragma once
// For the client's own sources: the one way an API client's request goes out. The users of the
// client do not see the HTTP module.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/io.hpp"
#include "client/feedback.hpp"
#include "client/limits.hpp"
#include "client/reply.hpp"
#include "client/settings.hpp"
#include "http/http.hpp"

namespace ew::client {

// One request of an endpoint: what it is, where it goes, and how it may go again.
struct Call {
    // Names the request in its failures: "list" gives "failed to create list request" and
    // "list request failed"; empty, "failed to create request" and "request failed".  // fixed text
    std::string_view what = {};
    std::string method;
    std::string url;
    // Sent before the credentials, then after them: the order every request has always had.
    std::vector<http::Header> leading = {};
    std::vector<http::Header> headers = {};
    std::string body = {};
    // A body read as it is sent, from its start again for each attempt; `body` is then empty.
    http::BodySource* stream = nullptr;
    // Takes the answer's body as it arrives, in place of the response's (see http::BodySink).
    http::BodySink* sink = nullptr;
    http::Retry retry = http::Retry::ByMethod;
    // A body whose progress is shown on its way, in that direction.
    std::optional<Feedback::Direction> shown = std::nullopt;
};

// The transport, the credentials every request carries, the settings and the feedback of one
// API client; each endpoint hands it a Call. Safe to use from several threads at once.
class Caller {
  public:
    Caller(std::vector<http::Header> credentials, const Env& env, const Settings& settings,
           std::shared_ptr<Feedback> feedback, ClientLimits limits);
    // Every call fails with `refusal` before anything is sent.
    explicit Caller(Error refusal);
    Caller(Caller&&) noexcept;
    Caller& operator=(Caller&&) noexcept;
    ~Caller();

    // Sends the call and reads the whole answer.
    Reply call(Call call) const;
    // Sends the call; the response comes as the transport gave it, for an endpoint that reads
    // its headers. A failure to build or send it is the error, worded as call() words it.
    Result<http::Response> send(Call call) const;

  private:
    std::vector<http::Header> credentials_;
    std::shared_ptr<Feedback> feedback_;
    std::optional<Error> refusal_;
    std::unique_ptr<const http::Client> http_;
};

}  // namespace ew::client
