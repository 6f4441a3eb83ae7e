#include "columns/columns.hpp"

#include <algorithm>
#include <vector>

#include "base/utf8.hpp"

namespace ew::columns {
namespace {

struct Line {
    std::vector<std::string_view> cells;  // all but the last were ended by a tab
    bool newline = true;
};

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        Line line;
        line.newline = end != std::string_view::npos;
        std::string_view rest = text.substr(0, line.newline ? end : text.size());
        text.remove_prefix(line.newline ? end + 1 : text.size());
        for (auto tab = rest.find('\t'); tab != std::string_view::npos; tab = rest.find('\t')) {
            line.cells.push_back(rest.substr(0, tab));
            rest.remove_prefix(tab + 1);
        }
        // An unfinished line that ends in a tab has no cell after it yet, so its last cell
        // stays unaligned.
        if (line.newline || !rest.empty()) line.cells.push_back(rest);
        lines.push_back(std::move(line));
    }
    return lines;
}

class Layout {
  public:
    Layout(std::ostream& out, const Options& options, std::vector<Line> lines)
        : out_(out), options_(options), lines_(std::move(lines)) {}

    void run() { format(0, lines_.size()); }

  private:
    bool hasCell(size_t line, size_t column) const {
        return column + 1 < lines_[line].cells.size();
    }

    // Lays out lines [first, last), all of which have cells in the columns already measured.
    // Each run of consecutive lines with a cell in the next column forms a block of its own.
    void format(size_t first, size_t last) {
        const size_t column = widths_.size();
        for (size_t i = first; i < last; ++i) {
            if (!hasCell(i, column)) continue;
            writeLines(first, i);
            first = i;
            size_t width = options_.minWidth;
            for (; i < last && hasCell(i, column); ++i) {
                width = std::max(width, displayWidth(lines_[i].cells[column]) + options_.gap);
            }
            widths_.push_back(width);
            format(first, i);
            widths_.pop_back();
            first = i;
        }
        writeLines(first, last);
    }

    void writeLines(size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) {
            const auto& cells = lines_[i].cells;
            for (size_t j = 0; j < cells.size(); ++j) {
                out_ << cells[j];
                if (j < widths_.size()) {
                    out_ << std::string(widths_[j] - displayWidth(cells[j]), options_.fill);
                }
            }
            if (lines_[i].newline) out_ << '\n';
        }
    }

    std::ostream& out_;
    const Options& options_;
    std::vector<Line> lines_;
    std::vector<size_t> widths_;
};

}  // namespace

std::size_t displayWidth(std::string_view text) {
    std::size_t count = 0;
    for (size_t i = 0; i < text.size(); ++count) {
        char32_t c = 0;
        size_t len = utf8::decode(text, i, c);
        i += len == 0 ? 1 : len;
    }
    return count;
}

void Writer::flush() {
    Layout(out_, options_, splitLines(buffer_)).run();
    out_.flush();
    buffer_.clear();
}

}  // namespace ew::columns
