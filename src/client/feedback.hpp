#pragma once
// What the person at the terminal is told on standard error while a client's requests run: one
// line for each retry, and before each request, what standard output holds is handed on, so an
// interrupted command has shown how far it got. A command that draws progress gives a kind of
// its own (cmd/progress.hpp); this one shows none. Shared by the threads of one command.

#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string_view>

#include "base/io.hpp"
#include "base/status_line.hpp"

namespace ew::client {

class Feedback {
  public:
    // On the command's standard error.
    explicit Feedback(Io& io);
    Feedback(const Feedback&) = delete;
    Feedback& operator=(const Feedback&) = delete;
    virtual ~Feedback();

    // A line on standard error, the time in front as the program's warnings have it; a
    // progress line stays below it.
    void note(std::string_view text);

    // Before a request goes out: what the command has printed reaches its file or pipe, so
    // an interruption while the request waits never loses it.
    void requestStarts();

    // The body of one request on its way. `done` and `total` (nothing: unknown) count the
    // transfer's bytes so far; a count that goes back starts a new attempt.
    enum class Direction { Down, Up };
    using TransferId = std::uint64_t;
    virtual TransferId beginTransfer(Direction direction);
    virtual void transferProgress(TransferId id, std::uint64_t done,
                                  std::optional<std::uint64_t> total);
    virtual void endTransfer(TransferId id);

  protected:
    std::ostream& err_;
    StatusLine* statusLine_;
    // Held while a line is written or drawn, so the two never cross.
    std::mutex mu_;
};

}  // namespace ew::client
