#include "base/utf16.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::string_view_literals;
namespace utf16 = ew::utf16;

// Code units spelled as numbers, so the expectations show surrogates and U+FFFD plainly.
std::u16string units(std::initializer_list<char16_t> u) {
    return std::u16string(u);
}

TEST(Utf16, ConvertsValidTextBothWays) {
    struct Case {
        std::string_view name, utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"empty", "", u""},
        {"ascii", "edgewarden", u"edgewarden"},
        {"null characters kept", "a\0b\0"sv, units({'a', 0, 'b', 0})},
        {"two and three bytes", "é€", units({0xE9, 0x20AC})},
        {"largest below the surrogates", "\xED\x9F\xBF", units({0xD7FF})},
        {"smallest above the surrogates", "\xEE\x80\x80", units({0xE000})},
        {"last of the basic plane", "\xEF\xBF\xBF", units({0xFFFF})},
        {"first surrogate pair", "\xF0\x90\x80\x80", units({0xD800, 0xDC00})},
        {"emoji between ascii", "a\xF0\x9F\x99\x82z", units({'a', 0xD83D, 0xDE42, 'z'})},
        {"last surrogate pair", "\xF4\x8F\xBF\xBF", units({0xDBFF, 0xDFFF})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf16::fromUtf8(c.utf8), c.utf16);
        EXPECT_EQ(utf16::toUtf8(std::u16string_view(c.utf16)), c.utf8);
    }
}

TEST(Utf16, ReplacesEachInvalidPieceOfUtf8) {
    constexpr char16_t R = 0xFFFD;
    struct Case {
        std::string_view name, utf8;
        std::u16string want;
    };
    const Case cases[] = {
        {"invalid byte between ascii", "a\xFFz", units({'a', R, 'z'})},
        {"each stray continuation byte", "\x80\xBF", units({R, R})},
        {"overlong two bytes, byte by byte", "\xC0\xAF", units({R, R})},
        {"overlong three bytes, byte by byte", "\xE0\x80\xAF", units({R, R, R})},
        {"surrogate, byte by byte", "\xED\xA0\x80", units({R, R, R})},
        {"above U+10FFFF, byte by byte", "\xF4\x90\x80\x80", units({R, R, R, R})},
        {"lead F8 and its continuations", "\xF8\x88\x80\x80", units({R, R, R, R})},
        {"cut three bytes as one", "\xE2\x82", units({R})},
        {"cut four bytes as one", "\xF0\x9F\x99", units({R})},
        {"cut character then ascii", "\xF0\x9F\x99z", units({R, 'z'})},
        {"cut character then a whole one", "\xE2\x82\xC3\xA9", units({R, 0xE9})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf16::fromUtf8(c.utf8), c.want);
    }
}

TEST(Utf16, ReplacesEachUnpairedSurrogate) {
    struct Case {
        std::string_view name;
        std::u16string utf16;
        std::string_view want;
    };
    const Case cases[] = {
        {"high surrogate before ascii", units({'a', 0xD83D, 'b'}), "a\uFFFDb"},
        {"high surrogate at the end", units({'a', 0xD83D}), "a\uFFFD"},
        {"low surrogate alone", units({0xDE42, 'b'}), "\uFFFDb"},
        {"pair in the wrong order", units({0xDE42, 0xD83D}), "\uFFFD\uFFFD"},
        {"two high surrogates then a low", units({0xD83D, 0xD83D, 0xDE42}),
         "\uFFFD\xF0\x9F\x99\x82"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf16::toUtf8(std::u16string_view(c.utf16)), c.want);
    }
}

}  // namespace
