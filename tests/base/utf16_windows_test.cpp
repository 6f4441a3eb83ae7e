// The portable conversions against the system's own, which did the work before them: a
// difference would change a path, an argument or a variable handed to or taken from Windows.
#include <windows.h>

#include "base/utf16.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace utf16 = ew::utf16;

std::wstring systemWiden(std::string_view s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::string systemNarrow(std::wstring_view s) {
    if (s.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

TEST(Utf16Windows, EveryCharacterAsTheSystemConvertsIt) {
    std::string all;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c < 0xD800 || c > 0xDFFF) ew::utf8::append(all, c);
    }
    const std::wstring wide = utf16::fromUtf8<wchar_t>(all);
    EXPECT_TRUE(wide == systemWiden(all));
    EXPECT_TRUE(utf16::toUtf8(std::wstring_view(wide)) == all);
}

// A lead byte followed by a continuation byte outside the range it allows (E0 80, ED A0, F0 80,
// F4 90): wine's conversion makes one U+FFFD of the two, see utf16.hpp.
bool hasOutOfRangeSecondByte(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const int lead = static_cast<unsigned char>(text[i]);
        const int next = static_cast<unsigned char>(text[i + 1]);
        if (next < 0x80 || next > 0xBF) continue;
        if ((lead == 0xE0 && next < 0xA0) || (lead == 0xED && next > 0x9F) ||
            (lead == 0xF0 && next < 0x90) || (lead == 0xF4 && next > 0x8F)) {
            return true;
        }
    }
    return false;
}

// Every byte from 80 to FF with any byte after it, then continuation bytes, a whole character
// or ASCII: all lead bytes, both sides of every range a second byte is held to, pieces ended by
// ASCII, by a new lead and by more continuation bytes. ASCII ends every case, so no sequence
// is cut by the end of the input, the other kind of input utf16.hpp tells apart.
TEST(Utf16Windows, InvalidUtf8AsTheSystemConvertsIt) {
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int next = 0; next <= 0xFF; ++next) {
            const std::string pair{static_cast<char>(lead), static_cast<char>(next)};
            const std::string cases[] = {pair + "ABC", pair + "\x80\xBF" + "ABC",
                                         "a" + pair + "\x80" + "ABC", pair + "\xC3\xA9" + "ABC"};
            for (const std::string& text : cases) {
                if (hasOutOfRangeSecondByte(text)) continue;
                ASSERT_EQ(utf16::fromUtf8<wchar_t>(text), systemWiden(text))
                    << std::hex << lead << " " << next << " in " << text.size() << " bytes";
            }
        }
    }
}

TEST(Utf16Windows, Utf16AsTheSystemConvertsIt) {
    const wchar_t kinds[] = {L'a', 0xE9, 0x20AC, 0xD83D, 0xDBFF, 0xDC00, 0xDE42, 0xFFFD, 0xFFFF};
    for (wchar_t a : kinds) {
        for (wchar_t b : kinds) {
            for (wchar_t c : kinds) {
                const std::wstring text{a, b, c};
                ASSERT_EQ(utf16::toUtf8(std::wstring_view(text)), systemNarrow(text))
                    << std::hex << int(a) << " " << int(b) << " " << int(c);
            }
        }
    }
}

}  // namespace
