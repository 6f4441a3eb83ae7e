#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_view_literals;
namespace utf8 = ew::utf8;
constexpr auto npos = std::string_view::npos;

TEST(Utf8, DecodesEveryLengthAtItsBounds) {
    struct Case {
        std::string_view name, bytes;
        char32_t want;
    };
    const Case cases[] = {
        {"ascii", "A", U'A'},
        {"null character", "\0"sv, 0},
        {"last ascii", "\x7F", 0x7F},
        {"smallest of two bytes", "\xC2\x80", 0x80},
        {"largest of two bytes", "\xDF\xBF", 0x7FF},
        {"smallest of three bytes", "\xE0\xA0\x80", 0x800},
        {"just below the surrogates", "\xED\x9F\xBF", 0xD7FF},
        {"just above the surrogates", "\xEE\x80\x80", 0xE000},
        {"byte-order mark", "\xEF\xBB\xBF", 0xFEFF},
        {"largest of three bytes", "\xEF\xBF\xBF", 0xFFFF},
        {"smallest of four bytes", "\xF0\x90\x80\x80", 0x10000},
        {"emoji", "\xF0\x9F\x99\x82", 0x1F642},
        {"largest code point", "\xF4\x8F\xBF\xBF", 0x10FFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char32_t got = 0;
        EXPECT_EQ(utf8::decode(c.bytes, 0, got), c.bytes.size());
        EXPECT_EQ(got, c.want);
        EXPECT_TRUE(utf8::isValid(c.bytes));
        std::string encoded;
        utf8::append(encoded, c.want);
        EXPECT_EQ(encoded, c.bytes);
        // A character in the middle of the text, with more after it.
        const std::string inside = "ab" + std::string(c.bytes) + "c";
        EXPECT_EQ(utf8::decode(inside, 2, got), c.bytes.size());
        EXPECT_EQ(got, c.want);
    }
}

TEST(Utf8, RefusesWhatIsNotACharacter) {
    struct Case {
        std::string_view name, bytes;
        std::size_t piece;  // bytes that make one invalid piece
    };
    const Case cases[] = {
        {"lone continuation byte", "\x80", 1},
        {"overlong two bytes with C0", "\xC0\x80", 1},
        {"overlong two bytes with C1", "\xC1\xBF", 1},
        {"overlong three bytes", "\xE0\x9F\xBF", 1},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 1},
        {"high surrogate", "\xED\xA0\x80", 1},
        {"low surrogate", "\xED\xBF\xBF", 1},
        {"above U+10FFFF after F4", "\xF4\x90\x80\x80", 1},
        {"lead F5", "\xF5\x80\x80\x80", 1},
        {"lead F7", "\xF7\xBF\xBF\xBF", 1},
        {"lead F8", "\xF8\x90\x80\x80", 1},
        {"lead F9", "\xF9\x80\x80\x80", 1},
        {"lead FC", "\xFC\x80\x80\x80", 1},
        {"lead FE", "\xFE\x80\x80\x80", 1},
        {"lead FF", "\xFF\xBF\xBF\xBF", 1},
        {"two bytes cut by the end", "\xC3", 1},
        {"three bytes cut by the end", "\xE2\x82", 2},
        {"four bytes cut by the end", "\xF0\x9F\x99", 3},
        {"two bytes broken by ascii", "\xC3z", 1},
        {"three bytes broken after two", "\xE2\x82z", 2},
        {"four bytes broken by a new lead", "\xF0\x9F\xC3\xA9", 2},
        {"continuation where the lead was wanted", "\xBF\x80", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char32_t got = U'?';
        EXPECT_EQ(utf8::decode(c.bytes, 0, got), 0u);
        EXPECT_EQ(got, U'?');
        EXPECT_EQ(utf8::invalidLength(c.bytes, 0), c.piece);
        EXPECT_FALSE(utf8::isValid(c.bytes));
        // After a run of ascii long enough for the eight-byte skip, and before one.
        EXPECT_FALSE(utf8::isValid("0123456789abcdef" + std::string(c.bytes)));
        EXPECT_FALSE(utf8::isValid(std::string(c.bytes) + "0123456789abcdef"));
    }
}

TEST(Utf8, ChecksWholeTexts) {
    struct Case {
        std::string_view name, text;
        bool valid;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"ascii longer than one word", "export const a = 1;\n", true},
        {"characters between ascii runs", "const s = \"é€🙂\"; // ünïcödé ok", true},
        {"null bytes", "a\0b\0\0\0\0\0\0\0\0c"sv, true},
        {"invalid byte at the end of a word", "abcdefg\xFFzyxwvuts", false},
        {"invalid byte as the first of a word", "abcdefgh\xFFzyxwvut", false},
        {"character cut by the end after a word", "abcdefgh\xE2\x82", false},
        {"character cut by a word of ascii", "\xE2\x82zyxwvuts", false},
        {"surrogate far into the text", "0123456789abcdef0123456789\xED\xA0\x80.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8::isValid(c.text), c.valid);
    }
}

TEST(Utf8, FindsTheLastWholeCharacter) {
    struct Case {
        std::string_view name, text;
        std::size_t want;
    };
    const Case cases[] = {
        {"empty", "", npos},
        {"ascii", "ab", 1},
        {"two bytes", "a\xC3\xA9", 1},
        {"four bytes", "a\xF0\x9F\x99\x82", 1},
        {"only the character", "\xE2\x82\xAC", 0},
        {"cut character", "a\xE2\x82", npos},
        {"stray continuation after ascii", "a\x80", npos},
        {"four continuation bytes", "a\x80\x80\x80\x80", npos},
        {"invalid lead", "a\xFF", npos},
        {"surrogate", "a\xED\xA0\x80", npos},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8::lastCharStart(c.text), c.want);
    }
}

TEST(Utf8, HoldsBackOnlyAnUnfinishedCharacter) {
    struct Case {
        std::string_view name, text;
        std::size_t want;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"ascii", "abc", 3},
        {"whole character at the end", "ab\xE2\x82\xAC", 5},
        {"first of two bytes", "ab\xC3", 2},
        {"two of three bytes", "ab\xE2\x82", 2},
        {"three of four bytes", "ab\xF0\x9F\x99", 2},
        {"only the unfinished character", "\xF0\x9F", 0},
        {"overlong start never becomes valid", "ab\xE0\x80", 4},
        {"start past U+10FFFF never becomes valid", "ab\xF4\x90", 4},
        {"invalid lead C0", "ab\xC0", 3},
        {"invalid lead F8", "ab\xF8", 3},
        {"stray continuation bytes", "a\x80\x80\x80", 4},
        {"lead broken by ascii", "\xE2z", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8::wholePrefix(c.text), c.want);
    }
}

}  // namespace
