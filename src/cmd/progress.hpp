#pragma once
// The feedback the commands give while requests run: the retry lines of client::Feedback and,
// when standard error is a terminal, one progress line that is redrawn in place a few times a
// second and cleared when its work is done (the status line keeps it out of the way of every
// other line). Shared by the threads of one command.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/io.hpp"
#include "client/feedback.hpp"

namespace ew::cmd {

class ProgressFeedback final : public client::Feedback {
  public:
    // Progress lines only when the Io has a status line on a terminal and the environment does
    // not ask for plain output (TERM=dumb, or NO_COLOR set to anything).
    explicit ProgressFeedback(Io& io);
    ~ProgressFeedback() override;

    // One step of a copy: while it runs, the progress line counts the functions done of
    // `total`, with the bytes that every transfer of the step moved.
    void beginStep(std::string_view verb, std::size_t total);
    void stepDone();
    void endStep();

    // A body on its way is shown when it has run half a second (in a step, its bytes count
    // towards the step's line instead).
    TransferId beginTransfer(Direction direction) override;
    void transferProgress(TransferId id, std::uint64_t done,
                          std::optional<std::uint64_t> total) override;
    void endTransfer(TransferId id) override;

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

    const bool progress_;
    std::optional<Step> step_;
    std::map<TransferId, Transfer> transfers_;
    TransferId nextId_ = 1;
    bool shown_ = false;
    Clock::time_point drawnAt_{};
};

}  // namespace ew::cmd
