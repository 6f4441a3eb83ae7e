#pragma once
// The one UTF-8 codec of the program, strict as Unicode defines the form: lead bytes C0, C1 and
// F5 to FF start nothing, and overlong forms, surrogates, code points above U+10FFFF and
// sequences cut short are all invalid. What a reader does with invalid bytes (replace them,
// escape them, count them) is its own choice; these functions only tell where they are.

#include <cstddef>
#include <string>
#include <string_view>

namespace ew::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the character that starts at s[i], i < s.size(): stores its code point in `c` and
// returns its length, 1 to 4. Returns 0 and leaves `c` as it was when the bytes there are not a
// whole, valid character.
inline std::size_t decode(std::string_view s, std::size_t i, char32_t& c) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    const std::size_t left = s.size() - i;
    const char32_t b0 = p[0];
    auto cont = [&](std::size_t k) { return (p[k] & 0xC0) == 0x80; };
    if (b0 < 0x80) {
        c = b0;
        return 1;
    }
    if (b0 < 0xC2) return 0;
    if (b0 < 0xE0) {
        if (left < 2 || !cont(1)) return 0;
        c = (b0 & 0x1F) << 6 | (p[1] & 0x3F);
        return 2;
    }
    // The second byte's range is what rules out overlong forms, surrogates (after ED) and
    // code points past U+10FFFF (after F4).
    if (b0 < 0xF0) {
        const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
        if (left < 3 || p[1] < lo || p[1] > hi || !cont(2)) return 0;
        c = (b0 & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        return 3;
    }
    if (b0 < 0xF5) {
        const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
        if (left < 4 || p[1] < lo || p[1] > hi || !cont(2) || !cont(3)) return 0;
        c = (b0 & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 |
            (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

// Where decode() fails at s[i], how many bytes form one invalid piece: the longest start of a
// valid sequence found there, at least one byte. One U+FFFD for each such piece is the
// replacement Unicode recommends; the UTF-16 conversion makes it.
std::size_t invalidLength(std::string_view s, std::size_t i);

// Whether all of `s` is valid UTF-8. Runs of ASCII are skipped eight bytes at a time, since
// the large texts checked (bundle sources) are mostly ASCII.
bool isValid(std::string_view s);

// Appends the UTF-8 form of `c`, a code point up to U+10FFFF that is not a surrogate.
void append(std::string& out, char32_t c);

// Where the last character of `s` starts when `s` ends in a whole, valid one; npos otherwise
// (empty text included).
std::size_t lastCharStart(std::string_view s);

// The length of `s` without the character still unfinished at its end: bytes that begin a
// valid sequence and lack only what has not arrived yet. Invalid bytes never become valid
// later, so they are never held back.
std::size_t wholePrefix(std::string_view s);

}  // namespace ew::utf8
