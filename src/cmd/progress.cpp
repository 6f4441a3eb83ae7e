/*
 * Implements ProgressFeedback, which keeps one progress line on the status line. The line is fed
 * by the current step (functions done plus the bytes of all its transfers) or, outside a step, by
 * the earliest open transfer. Every public method takes `mu_` first, and draw and erase expect it
 * held. A line appears only after kQuietStart, is redrawn at most once per kRedrawPace unless
 * forced, and is erased when a step ends, when the last transfer outside a step ends, and on
 * destruction.
 */
#include "cmd/progress.hpp"

#include <cstdio>

namespace ew::cmd {
namespace {

constexpr auto kQuietStart = std::chrono::milliseconds(500);  // shorter work shows nothing
constexpr auto kRedrawPace = std::chrono::milliseconds(200);

// Divides by 1024 until the value is below 1024 or the unit is TiB: 1536 gives "1.5 KiB", 900
// gives "900 B", and 3 × 1024^5 stays in TiB as "3072.0 TiB".
std::string bytes(double n) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    while (n >= 1024 && unit + 1 < std::size(kUnits)) {
        n /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%.0f B", n);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", n, kUnits[unit]);
    }
    return text;
}

std::string rate(std::uint64_t done, std::chrono::steady_clock::duration took) {
    double seconds = std::chrono::duration<double>(took).count();
    // A zero elapsed time gives "0 B/s" rather than a division by zero.
    return bytes(seconds > 0 ? static_cast<double>(done) / seconds : 0) + "/s";
}

}  // namespace

// Whether progress is drawn is decided once, here; otherwise only the base class's lines appear.
ProgressFeedback::ProgressFeedback(Io& io)
    : client::Feedback(io),
      progress_(statusLine_ != nullptr && statusLine_->onTerminal() &&
                io.env.value("TERM") != "dumb" && io.env.value("NO_COLOR").empty()) {}

ProgressFeedback::~ProgressFeedback() {
    std::lock_guard lock(mu_);
    erase();
}

void ProgressFeedback::beginStep(std::string_view verb, std::size_t total) {
    std::lock_guard lock(mu_);
    // Beginning a step replaces any step already running, with its counts at zero and a new start
    // time.
    step_ = Step{std::string(verb), total, 0, 0, Clock::now()};
}

void ProgressFeedback::stepDone() {
    std::lock_guard lock(mu_);
    if (!step_) return;
    ++step_->done;
    // Forced, so each finished function shows at once regardless of the pace.
    draw(true);
}

void ProgressFeedback::endStep() {
    std::lock_guard lock(mu_);
    step_.reset();
    erase();
}

ProgressFeedback::TransferId ProgressFeedback::beginTransfer(Direction direction) {
    std::lock_guard lock(mu_);
    TransferId id = nextId_++;
    transfers_.emplace(id, Transfer{direction, Clock::now(), 0, std::nullopt});
    return id;
}

void ProgressFeedback::transferProgress(TransferId id, std::uint64_t done,
                                        std::optional<std::uint64_t> total) {
    std::lock_guard lock(mu_);
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return;
    Transfer& t = it->second;
    // Only growth is added to the step's bytes: reports of 100 then 250 add 100 and then 150,
    // while a lower value adds nothing but still becomes the new `done`.
    if (step_ && done > t.done) step_->bytes += done - t.done;
    t.done = done;
    t.total = total;
    draw(false);
}

void ProgressFeedback::endTransfer(TransferId id) {
    std::lock_guard lock(mu_);
    // Erasing an unknown id does nothing.
    transfers_.erase(id);
    // In a step the line stays up for the others; alone, it goes with its transfer.
    if (!step_ && transfers_.empty()) erase();
}

std::string ProgressFeedback::currentLine(Clock::time_point now) const {
    if (step_) {
        // Once a line has been shown the quiet start no longer applies, so a new step shows at
        // once.
        if (now - step_->start < kQuietStart && !shown_) return {};
        return step_->verb + " functions: " + std::to_string(step_->done) + " of " +
               std::to_string(step_->total) + " done, " + bytes(static_cast<double>(step_->bytes)) +
               " at " + rate(step_->bytes, now - step_->start);
    }
    if (transfers_.empty()) return {};
    // The one that has run longest; a command moves one body at a time outside a step.
    const Transfer& t = transfers_.begin()->second;
    if (now - t.start < kQuietStart && !shown_) return {};
    std::string line = t.direction == Direction::Down ? "Downloading " : "Uploading ";
    line += bytes(static_cast<double>(t.done));
    if (t.total) line += " of " + bytes(static_cast<double>(*t.total));
    return line + " at " + rate(t.done, now - t.start);
}

void ProgressFeedback::draw(bool force) {
    if (!progress_) return;
    const Clock::time_point now = Clock::now();
    // The pace applies only once a line is up; before that every draw is attempted.
    if (!force && shown_ && now - drawnAt_ < kRedrawPace) return;
    std::string line = currentLine(now);
    // An empty line means nothing is to be shown yet, and any line already up stays as it is.
    if (line.empty()) return;
    statusLine_->show(line);
    shown_ = true;
    drawnAt_ = now;
}

void ProgressFeedback::erase() {
    // Nothing shown means nothing to clear, so erase can be called more than once.
    if (!shown_) return;
    statusLine_->clear();
    shown_ = false;
}

}  // namespace ew::cmd
