#pragma once
// What the person at the terminal is told on standard error while requests run: one line for
// each retry, and, when standard error is a terminal, one progress line that is redrawn in
// place a few times a second and cleared when its work is done (the status line keeps it out
// of the way of every other line). Before each request, what standard output holds is handed
// on, so an interrupted command has shown how far it got. Shared by the threads of one command.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/io.hpp"
#include "base/status_line.hpp"

namespace ew::client {

class Feedback {
  public:
    // On the command's standard error. Progress lines only when the Io has a status line on
    // a terminal and the environment does not ask for plain output (TERM=dumb, or NO_COLOR set
    // to anything).
    explicit Feedback(Io& io);
    Feedback(const Feedback&) = delete;
    Feedback& operator=(const Feedback&) = delete;
    ~Feedback();

    bool showsProgress() const { return progress_; }

    // A line on standard error, the time in front as the program's warnings have it; a
    // progress line stays below it.
    void note(std::string_view text);

    // Before a request goes out: what the command has printed reaches its file or pipe, so
    // an interruption while the request waits never loses it.
    void requestStarts();

    // One step of a copy: while it runs, the progress line counts the functions done of
    // `total`, with the bytes that every transfer of the step moved.
    void beginStep(std::string_view verb, std::size_t total);
    void stepDone();
    void endStep();

    // The body of one request on its way; shown when it has run half a second (in a step,
    // its bytes count towards the step's line instead).
    enum class Direction { Down, Up };
    using TransferId = std::uint64_t;
    TransferId beginTransfer(Direction direction);
    // `done` and `total` (nothing: unknown) count the transfer's bytes so far; a count that
    // goes back starts a new attempt.
    void transferProgress(TransferId id, std::uint64_t done, std::optional<std::uint64_t> total);
    void endTransfer(TransferId id);

  private:
    using Clock = std::chrono::steady_clock;
    struct Transfer {
        Direction direction;
        Clock::time_point start;
        std::uint64_t done = 0;
        std::optional<std::uint64_t> total;
    };
    struct Step {
        std::string verb;
        std::size_t total = 0, done = 0;
        std::uint64_t bytes = 0;
        Clock::time_point start;
    };

    // The line as it should read now; empty when nothing is to be shown yet.
    std::string currentLine(Clock::time_point now) const;
    // Brings the terminal up to date; `force` ignores the pace.
    void draw(bool force);
    void erase();

    std::ostream& err_;
    StatusLine* statusLine_;
    const bool progress_;
    std::mutex mu_;
    std::optional<Step> step_;
    std::map<TransferId, Transfer> transfers_;
    TransferId nextId_ = 1;
    bool shown_ = false;
    Clock::time_point drawnAt_{};
};

}  // namespace ew::client
