#pragma once
// UTF-8 to UTF-16 and back, for the system interfaces of Windows, which take text in UTF-16.
// Code units are char16_t, or wchar_t where it is 16 bits wide (Windows).
//
// Neither direction fails, as the system's own conversions did not (MultiByteToWideChar and
// WideCharToMultiByte without flags, which these replace): what is not valid becomes U+FFFD.
//   - UTF-16 to UTF-8: one U+FFFD for each surrogate without its partner, as the system does.
//   - UTF-8 to UTF-16: one U+FFFD for each invalid piece as utf8::invalidLength() measures it,
//     Unicode's recommended practice, which never takes a valid character into a piece. Valid
//     text, and invalid bytes that start nothing, convert as the system converts them. Wine's
//     version of the system call counts pieces its own way in two cases: a lead byte followed
//     by a continuation byte outside the range it allows (E0 80, ED A0, F0 80, F4 90) is one
//     piece there, two here; and a sequence cut by the end of the input takes everything up to
//     that end into its piece there, ASCII included ("\xE2A" is one U+FFFD there, U+FFFD and
//     "A" here).

#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace ew::utf16 {

template <class Unit = char16_t>
std::basic_string<Unit> fromUtf8(std::string_view text) {
    static_assert(sizeof(Unit) == 2, "UTF-16 code units are 16 bits wide");
    std::basic_string<Unit> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = utf8::kReplacement;
        std::size_t len = utf8::decode(text, i, c);
        if (len == 0) len = utf8::invalidLength(text, i);
        i += len;
        if (c < 0x10000) {
            out.push_back(static_cast<Unit>(c));
        } else {
            c -= 0x10000;
            out.push_back(static_cast<Unit>(0xD800 + (c >> 10)));
            out.push_back(static_cast<Unit>(0xDC00 + (c & 0x3FF)));
        }
    }
    return out;
}

template <class Unit>
std::string toUtf8(std::basic_string_view<Unit> text) {
    static_assert(sizeof(Unit) == 2, "UTF-16 code units are 16 bits wide");
    auto unit = [&](std::size_t i) { return static_cast<char32_t>(text[i] & 0xFFFF); };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDFFF) {
            const bool paired = c <= 0xDBFF && i + 1 < text.size() && unit(i + 1) >= 0xDC00 &&
                                unit(i + 1) <= 0xDFFF;
            if (paired) {
                c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
                ++i;
            } else {
                c = utf8::kReplacement;
            }
        }
        utf8::append(out, c);
    }
    return out;
}

}  // namespace ew::utf16
