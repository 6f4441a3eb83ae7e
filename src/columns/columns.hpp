#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace ew::columns {

struct Options {
    std::size_t minWidth = 0;  // smallest width of an aligned cell, gap included
    std::size_t gap = 3;       // added to the widest cell of a column
    char fill = ' ';
};

// Lays out tab-separated text in aligned columns. Each cell that a tab ends belongs to a column;
// the text after a line's last tab is written as it is. A column is as wide as its widest cell
// (in code points) among the consecutive lines that have a cell in it, plus the gap, so a line
// with fewer cells starts new column blocks below it. Text is held until flush(); no tab
// reaches the output.
class Writer {
  public:
    explicit Writer(std::ostream& out, Options options = {}) : out_(out), options_(options) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    Writer& write(std::string_view text) {
        buffer_.append(text);
        return *this;
    }
    Writer& operator<<(std::string_view text) { return write(text); }

    // Writes everything held so far, laid out, and starts afresh.
    void flush();

  private:
    std::ostream& out_;
    Options options_;
    std::string buffer_;
};

// The number of code points in UTF-8 text; each byte that is not part of a valid sequence
// counts as one.
std::size_t displayWidth(std::string_view text);

}  // namespace ew::columns
