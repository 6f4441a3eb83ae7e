#include "cli/quote.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ew::cli::backquoteList;
using ew::cli::quote;
using ew::cli::quoteChar;

TEST(Quote, EscapesWhatATerminalWouldHide) {
    struct Case {
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain word", R"("plain word")"},
        {R"(a"b\c)", R"("a\"b\\c")"},
        {"it's", R"("it's")"},
        {"tab\there\nline\r", R"("tab\there\nline\r")"},
        {"\a\b\f\v", R"("\a\b\f\v")"},
        {std::string("nul\0", 4) + "\x01\x7f", R"("nul\x00\x01\x7f")"},
        {"é ✅ 日本", "\"é ✅ 日本\""},
        {"\xc2\xa0no-break", R"("\u00a0no-break")"},
        {"\xef\xbb\xbf"
         "bom",
         R"("\ufeffbom")"},
        {"\xe2\x80\x8b", R"("\u200b")"},
        {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
        {"\xff", R"("\xff")"},
        {"\xc3", R"("\xc3")"},                  // cut short
        {"\xc0\xaf", R"("\xc0\xaf")"},          // overlong
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(quote(c.in), c.want);
    }
}

TEST(Quote, OneLetterInSingleQuotes) {
    struct Case {
        unsigned char in;
        std::string want;
    };
    const Case cases[] = {
        {'s', "'s'"},
        {'\'', R"('\'')"},
        {'"', R"('"')"},
        {'\\', R"('\\')"},
        {'\t', R"('\t')"},
        {0x01, R"('\x01')"},
        {0xC3, "'Ã'"},  // a byte of a longer character,
                        // read as that code point
        {0x85, R"('\u0085')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(quoteChar(c.in), c.want);
    }
}

TEST(Quote, BackquotedListFallsBackToDoubleQuotes) {
    struct Case {
        std::vector<std::string> in;
        std::string want;
    };
    const Case cases[] = {
        {{}, "[]"},
        {{"topic"}, "[`topic`]"},
        {{"a", "b c", "tab\tkept"}, "[`a` `b c` `tab\tkept`]"},
        {{"back`tick", "new\nline", "ok"}, "[\"back`tick\" \"new\\nline\" `ok`]"},
        {{"\xef\xbb\xbf", "\xff"}, R"(["\ufeff" "\xff"])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(backquoteList(c.in), c.want);
    }
}

}  // namespace
