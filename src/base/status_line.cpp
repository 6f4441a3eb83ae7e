#include "base/status_line.hpp"

#include <algorithm>

namespace ew {

// A stream buffer without a buffer of its own: every write goes through the status line to the
// stream's own buffer.
class StatusLine::Passage : public std::streambuf {
  public:
    Passage(StatusLine& line, std::streambuf& target, bool onTerminal)
        : line_(line), target_(target), onTerminal_(onTerminal) {}

    std::streambuf& target() { return target_; }
    bool onTerminal() const { return onTerminal_; }

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return line_.write(*this, &ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        return line_.write(*this, s, n);
    }
    int sync() override { return line_.sync(*this); }

  private:
    StatusLine& line_;
    std::streambuf& target_;
    const bool onTerminal_;
};

StatusLine::StatusLine(std::ostream& out, std::ostream& err, Terminal terminal)
    : outStream_(out),
      errStream_(err),
      outTarget_(out.rdbuf()),
      errTarget_(err.rdbuf()),
      terminal_(std::move(terminal)),
      outPassage_(std::make_unique<Passage>(*this, *outTarget_, terminal_.out && terminal_.err)),
      errPassage_(std::make_unique<Passage>(*this, *errTarget_, terminal_.err)) {
    out.rdbuf(outPassage_.get());
    err.rdbuf(errPassage_.get());
}

StatusLine::~StatusLine() {
    clear();
    outStream_.rdbuf(outTarget_);
    errStream_.rdbuf(errTarget_);
    outTarget_->pubsync();
    errTarget_->pubsync();
}

std::streamsize StatusLine::write(Passage& passage, const char* s, std::streamsize n) {
    std::lock_guard lock(mu_);
    if (!passage.onTerminal()) return passage.target().sputn(s, n);
    hide();
    const std::streamsize written = passage.target().sputn(s, n);
    // The text must be on the terminal before the line is drawn after it.
    passage.target().pubsync();
    if (written > 0) atLineStart_ = s[written - 1] == '\n';
    draw();
    return written;
}

int StatusLine::sync(Passage& passage) {
    std::lock_guard lock(mu_);
    return passage.target().pubsync();
}

void StatusLine::show(std::string_view text) {
    std::lock_guard lock(mu_);
    if (!terminal_.err) return;
    text_ = text;
    draw();
}

void StatusLine::clear() {
    std::lock_guard lock(mu_);
    hide();
    text_.clear();
}

void StatusLine::flushOutput() {
    std::lock_guard lock(mu_);
    outTarget_->pubsync();
}

// Spaces over what the line covered, no wider than the terminal is now (a window made narrower
// keeps the cursor's row), and the cursor back where the line began.
void StatusLine::hide() {
    if (shown_ == 0) return;
    std::size_t width = shown_;
    if (terminal_.columns) {
        if (const std::size_t columns = terminal_.columns(); columns > 1) {
            width = std::min(width, columns - 1);
        }
    }
    const std::string blank = '\r' + std::string(width, ' ') + '\r';
    errTarget_->sputn(blank.data(), static_cast<std::streamsize>(blank.size()));
    errTarget_->pubsync();
    shown_ = 0;
}

void StatusLine::draw() {
    if (text_.empty() || !atLineStart_) return;
    constexpr std::size_t kAssumedColumns = 80;
    std::size_t columns = terminal_.columns ? terminal_.columns() : 0;
    if (columns == 0) columns = kAssumedColumns;
    // The last column is left free: a terminal that wraps on reaching it would move the cursor.
    const std::size_t limit = columns - 1;
    std::string line = '\r' + text_.substr(0, limit);
    const std::size_t width = line.size() - 1;
    // Spaces cover what a longer line before it left.
    if (width < std::min(shown_, limit)) line.append(std::min(shown_, limit) - width, ' ');
    errTarget_->sputn(line.data(), static_cast<std::streamsize>(line.size()));
    errTarget_->pubsync();
    shown_ = line.size() - 1;
}

}  // namespace ew
