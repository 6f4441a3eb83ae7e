#pragma once
// For the client's own sources: the users of the client do not see the HTTP module.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/feedback.hpp"
#include "client/limits.hpp"
#include "client/reply.hpp"
#include "client/settings.hpp"
#include "http/http.hpp"

namespace ew::client {

// The HTTP limits of a client as the settings and its own bounds say. A client bounded in time
// tries once: a wait before another attempt would only spend what it has.
inline http::Limits limitsOf(const Settings& settings, const ClientLimits& bounds = {}) {
    http::Limits limits;
    limits.maxBody = settings.maxBodyBytes;
    limits.idleTransfer = settings.idleTimeout;
    limits.retry.retries = bounds.total.count() > 0 ? 0 : settings.retries;
    limits.retry.waitScale = retryWaitScale();
    limits.total = bounds.total;
    return limits;
}

// Tells the command's feedback what happens to one request: that it starts, each retry as a
// line, and for a body on its way (`shown`), its progress. Lives as long as the request.
class RequestFeedback : public http::Observer {
  public:
    RequestFeedback(Feedback* feedback, std::optional<Feedback::Direction> shown = std::nullopt)
        : feedback_(feedback), shown_(shown) {
        if (feedback_ == nullptr) return;
        feedback_->requestStarts();
        if (shown_) id_ = feedback_->beginTransfer(*shown_);
    }
    RequestFeedback(const RequestFeedback&) = delete;
    RequestFeedback& operator=(const RequestFeedback&) = delete;
    ~RequestFeedback() override {
        if (id_ != 0) feedback_->endTransfer(id_);
    }

    // `Get "<url>": 503 Service Unavailable; retrying in 1.0 s (attempt 2 of 4)`
    void retrying(const http::RetryNotice& notice) override {
        if (feedback_ == nullptr) return;
        char wait[32];
        std::snprintf(wait, sizeof wait, "%.1f s",
                      std::chrono::duration<double>(notice.wait).count());
        feedback_->note(notice.request + ": " + notice.answer + "; retrying in " + wait +
                        " (attempt " + std::to_string(notice.attempt) + " of " +
                        std::to_string(notice.attempts) + ")");
    }

    void progress(const http::Progress& p) override {
        if (id_ == 0) return;
        if (*shown_ == Feedback::Direction::Up) {
            feedback_->transferProgress(id_, p.sent, p.toSend);
        } else {
            feedback_->transferProgress(id_, p.received, p.toReceive);
        }
    }

  private:
    Feedback* feedback_;
    std::optional<Feedback::Direction> shown_;
    Feedback::TransferId id_ = 0;
};

// The first half of every operation: a request whose URL has been checked. A malformed URL
// fails under `createContext` before anything is sent.
inline Result<http::Request> makeRequest(std::string_view createContext, std::string method,
                                         std::string url, std::vector<http::Header> headers,
                                         std::string body = {}) {
    if (Status checked = http::checkUrl(url); !checked) return wrap(createContext, checked.error());
    return http::Request{std::move(method), std::move(url), std::move(headers), std::move(body)};
}

// The second half of every operation: send the request, then read the whole answer. A failed
// send wraps its cause in `sendContext`.
inline Reply roundTrip(const http::Client& client, const http::Request& request,
                       std::string_view sendContext) {
    auto response = client.send(request);
    if (!response) return {0, {}, wrap(sendContext, response.error())};
    if (response->bodyError) {
        return {response->status, {}, wrap("failed to read response", *response->bodyError)};
    }
    return {response->status, std::move(response->body), std::nullopt};
}

}  // namespace ew::client
