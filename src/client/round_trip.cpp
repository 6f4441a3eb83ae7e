#include "client/round_trip.hpp"

#include <chrono>
#include <cstdio>
#include <utility>

namespace ew::client {
namespace {

// The HTTP limits of a client as the settings and its own bounds say. A client bounded in time
// tries once: a wait before another attempt would only spend what it has.
http::Limits limitsOf(const Settings& settings, const ClientLimits& bounds) {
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
    RequestFeedback(Feedback* feedback, std::optional<Feedback::Direction> shown)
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

    // `Get "<url>": 503 Service Unavailable; retrying in 1.0 s (attempt 2 of 4)`  // fixed text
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

std::string named(std::string_view what, std::string_view rest) {
    return what.empty() ? std::string(rest) : std::string(what) + " " + std::string(rest);
}

}  // namespace

Caller::Caller(std::vector<http::Header> credentials, const Env& env, const Settings& settings,
               std::shared_ptr<Feedback> feedback, ClientLimits limits)
    : credentials_(std::move(credentials)),
      feedback_(std::move(feedback)),
      http_(std::make_unique<const http::Client>(env, limitsOf(settings, limits))) {}

Caller::Caller(Error refusal) : refusal_(std::move(refusal)) {}

Caller::Caller(Caller&&) noexcept = default;
Caller& Caller::operator=(Caller&&) noexcept = default;
Caller::~Caller() = default;

// fixed text: its errors, and the headers in this order
Result<http::Response> Caller::send(Call call) const {
    if (refusal_) return *refusal_;
    // A malformed URL fails before anything is sent.
    if (Status checked = http::checkUrl(call.url); !checked) {
        return wrap("failed to create " + named(call.what, "request"), checked.error());
    }
    std::vector<http::Header> headers = std::move(call.leading);
    headers.insert(headers.end(), credentials_.begin(), credentials_.end());
    headers.insert(headers.end(), std::make_move_iterator(call.headers.begin()),
                   std::make_move_iterator(call.headers.end()));
    http::Request request{std::move(call.method), std::move(call.url), std::move(headers),
                          std::move(call.body)};
    request.stream = call.stream;
    request.sink = call.sink;
    request.retry = call.retry;
    RequestFeedback watch(feedback_.get(), call.shown);
    request.observer = &watch;
    auto response = http_->send(request);
    if (!response) return wrap(named(call.what, "request failed"), response.error());
    return response;
}

// fixed text
Reply Caller::call(Call call) const {
    auto response = send(std::move(call));
    if (!response) return {0, {}, response.error()};
    if (response->bodyError) {
        return {response->status, {}, wrap("failed to read response", *response->bodyError)};
    }
    return {response->status, std::move(response->body), std::nullopt};
}

}  // namespace ew::client
