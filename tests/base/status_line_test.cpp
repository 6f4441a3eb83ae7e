#include "base/status_line.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

using ew::StatusLine;

// What reaches a terminal that both streams share (or standard error alone, with standard output
// elsewhere), for each way of writing around the line; the status line is gone at the end.
TEST(StatusLine, StepsAsideForEveryLineAndNeverWraps) {
    struct Case {
        std::string_view name;
        bool outOnTerminal;
        std::function<void(StatusLine&, std::ostream& out, std::ostream& err, std::size_t&)> run;
        std::string wantTerminal;
        std::string wantOut = "";  // what a standard output elsewhere received
    };
    const Case cases[] = {
        {"cut to one column less than the width", true,
         [](StatusLine& line, std::ostream&, std::ostream&, std::size_t& columns) {
             columns = 10;
             line.show("0123456789abc");
         },
         "\r012345678\r         \r"},
        {"a line on either stream puts it below", true,
         [](StatusLine& line, std::ostream& out, std::ostream& err, std::size_t&) {
             line.show("busy");
             err << "note\n";
             out << "done\n";
         },
         "\rbusy\r    \rnote\n\rbusy\r    \rdone\n\rbusy\r    \r"},
        {"a line being written is waited for", true,
         [](StatusLine& line, std::ostream& out, std::ostream&, std::size_t&) {
             line.show("busy");
             out << "Name: ";
             line.show("busier");
             out << "x\n";
         },
         "\rbusy\r    \rName: x\n\rbusier\r      \r"},
        {"a window made narrower is followed", true,
         [](StatusLine& line, std::ostream&, std::ostream&, std::size_t& columns) {
             line.show("abcdefgh");
             columns = 5;
             line.show("abcdefgh");
         },
         "\rabcdefgh\rabcd\r    \r"},
        {"a shorter line covers the longer one", true,
         [](StatusLine& line, std::ostream&, std::ostream&, std::size_t&) {
             line.show("longer");
             line.show("short");
         },
         "\rlonger\rshort \r      \r"},
        {"cleared, it leaves the cursor where it began", true,
         [](StatusLine& line, std::ostream& out, std::ostream&, std::size_t&) {
             line.show("busy");
             line.clear();
             out << "after\n";
         },
         "\rbusy\r    \rafter\n"},
        {"standard output elsewhere passes by", false,
         [](StatusLine& line, std::ostream& out, std::ostream&, std::size_t&) {
             line.show("busy");
             out << "line\n";
             line.flushOutput();
         },
         "\rbusy\r    \r", "line\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::stringbuf terminal, elsewhere;
        std::ostream out(c.outOnTerminal ? &terminal : &elsewhere), err(&terminal);
        std::size_t columns = 80;
        {
            StatusLine line(out, err, {.out = c.outOnTerminal, .err = true, .columns = [&] {
                                           return columns;
                                       }});
            c.run(line, out, err, columns);
        }
        EXPECT_EQ(terminal.str(), c.wantTerminal);
        EXPECT_EQ(elsewhere.str(), c.wantOut);
        EXPECT_EQ(out.rdbuf(), c.outOnTerminal ? &terminal : &elsewhere) << "given back";
    }
}

}  // namespace
