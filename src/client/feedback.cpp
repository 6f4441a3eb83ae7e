#include "client/feedback.hpp"

#include <string>

#include "base/clock.hpp"

namespace ew::client {

Feedback::Feedback(Io& io) : err_(io.err), statusLine_(io.statusLine) {}

Feedback::~Feedback() = default;

// fixed text: stamp, text, line feed
void Feedback::note(std::string_view text) {
    std::lock_guard lock(mu_);
    // In one piece, so the status line steps aside once for it.
    err_ << logStamp() + std::string(text) + '\n';
    err_.flush();
}

void Feedback::requestStarts() {
    if (statusLine_ != nullptr) statusLine_->flushOutput();
}

// Nothing is drawn here: the transfers need no names.
Feedback::TransferId Feedback::beginTransfer(Direction) {
    return 1;
}

void Feedback::transferProgress(TransferId, std::uint64_t, std::optional<std::uint64_t>) {}

void Feedback::endTransfer(TransferId) {}

}  // namespace ew::client
