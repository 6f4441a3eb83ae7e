#pragma once
// The process's two output streams and the one line of status that may stand below their text
// on a terminal. Every byte on its way to the terminal passes here, so the line is taken away
// before any text reaches the terminal and put back once the text has ended its line: the
// transcript holds the program's lines and nothing else. Safe to use from several threads.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace ew {

class StatusLine {
  public:
    struct Terminal {
        bool out = false;  // standard output is a terminal (taken to be standard error's)
        bool err = false;  // standard error is a terminal: only then is a line drawn
        // The terminal's width in columns as it is now, 0 when unknown; asked at every draw, so
        // a resized window is followed.
        std::function<std::size_t()> columns;
    };

    // Routes `out` and `err` through this until it is destroyed, which gives them back their
    // own buffers, flushed.
    StatusLine(std::ostream& out, std::ostream& err, Terminal terminal);
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;
    ~StatusLine();

    bool onTerminal() const { return terminal_.err; }

    // Draws `text` (plain ASCII) as the line, in place of the one before; cut to one column
    // less than the terminal's width so that it never wraps. Waits for the end of a line of
    // text when the terminal's cursor is in the middle of one.
    void show(std::string_view text);
    // Takes the line away without a trace: the cursor stays where the line began.
    void clear();
    // Hands what standard output holds to its file or pipe; called before the program waits,
    // so an interruption never loses what was printed before it.
    void flushOutput();

  private:
    class Passage;
    friend class Passage;

    std::streamsize write(Passage& passage, const char* s, std::streamsize n);
    int sync(Passage& passage);
    void hide();
    void draw();

    std::ostream& outStream_;
    std::ostream& errStream_;
    std::streambuf* outTarget_;
    std::streambuf* errTarget_;
    Terminal terminal_;
    std::unique_ptr<Passage> outPassage_;
    std::unique_ptr<Passage> errPassage_;
    std::mutex mu_;
    std::string text_;         // the line to show; empty: none
    std::size_t shown_ = 0;    // columns the line covers on the terminal now; 0: not drawn
    bool atLineStart_ = true;  // the terminal's cursor is at the start of a line
};

}  // namespace ew
