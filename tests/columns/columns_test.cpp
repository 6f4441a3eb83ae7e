#include "columns/columns.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using ew::columns::Options;
using ew::columns::Writer;

TEST(ColumnWriter, LaysOutTabSeparatedCells) {
    const std::string digest(64, 'f');
    struct Case {
        std::string_view name;
        std::string in, want;
        Options options = {};
    };
    const Case cases[] = {
        {"widest cell plus the gap; the last cell unpadded",
         "NAME\tVALUE (SHA256)\tUPDATED AT\n----\t--------------\t----------\n"
         "A\t" +
             digest + "\t2024-01-01\nLONG_NAME\t" + digest + "\t2024-02-02T10:00:00Z\n",
         "NAME        VALUE (SHA256)" + std::string(53, ' ') +
             "UPDATED AT\n"
             "----        --------------" +
             std::string(53, ' ') +
             "----------\n"
             "A           " +
             digest +
             "   2024-01-01\n"
             "LONG_NAME   " +
             digest + "   2024-02-02T10:00:00Z\n"},
        {"widths count code points, not bytes", "é€\tx\nabc\ty\n", "é€    x\nabc   y\n"},
        {"each stray byte counts as one", "\xff\xfe\tx\nabc\ty\n", "\xff\xfe    x\nabc   y\n"},
        {"a line without a tab ends the block", "a\tb\nxx\nlonger\tc\n", "a   b\nxx\nlonger   c\n"},
        {"a column spans only the lines that have a cell in it", "a\tb\tc\naaaa\tb\nz\tyyyyy\tx\n",
         "a      b   c\naaaa   b\nz      yyyyy   x\n"},
        {"empty cells still take the gap", "\tx\n\t\ty\n", "   x\n      y\n"},
        {"an unfinished last line is written without a line feed", "ab\tc\nd\te", "ab   c\nd    e"},
        {"an unfinished line ending in a tab has no aligned cell", "ab\tc\nd\t", "ab   c\nd"},
        {"empty lines pass through", "\n\na\tb\n", "\n\na   b\n"},
        {"minimum width and another gap and fill", "a\tb\nccccccccc\td\n",
         "a.........b\nccccccccc.d\n", Options{.minWidth = 8, .gap = 1, .fill = '.'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        Writer w(out, c.options);
        w << c.in;
        EXPECT_EQ(out.str(), "") << "written before the flush";
        w.flush();
        EXPECT_EQ(out.str(), c.want);
    }
}

TEST(ColumnWriter, TextWrittenInPiecesIsLaidOutTogether) {
    std::ostringstream out;
    Writer w(out);
    w << "NA"
      << "ME\tV"
      << "\n"
      << "LONG_NAME"
      << "\t"
      << "v\n";
    w.flush();
    w << "x\ty\n";
    w.flush();
    EXPECT_EQ(out.str(), "NAME        V\nLONG_NAME   v\nx   y\n");
}

}  // namespace
