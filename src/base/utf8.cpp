#include "base/utf8.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace ew::utf8 {
namespace {

bool isContinuation(char b) {
    return (static_cast<unsigned char>(b) & 0xC0) == 0x80;
}

struct Prefix {
    std::size_t have;  // bytes at the start that agree with a valid sequence
    std::size_t need;  // the length of that sequence; 0 when the first byte starts none
};

// How far the bytes at s[i] go along a valid sequence. The byte after the lead is held to
// the same ranges as in decode(), so E0 80 or F4 90 never count as a beginning.
Prefix validPrefix(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    unsigned lo = 0x80, hi = 0xBF;
    std::size_t need;
    if (b0 < 0x80) {
        return {1, 1};
    } else if (b0 < 0xC2) {
        return {0, 0};
    } else if (b0 < 0xE0) {
        need = 2;
    } else if (b0 < 0xF0) {
        need = 3;
        lo = b0 == 0xE0 ? 0xA0 : 0x80;
        hi = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 < 0xF5) {
        need = 4;
        lo = b0 == 0xF0 ? 0x90 : 0x80;
        hi = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {0, 0};
    }
    std::size_t have = 1;
    for (; have < need && i + have < s.size(); ++have) {
        const auto b = static_cast<unsigned char>(s[i + have]);
        if (have == 1 ? b < lo || b > hi : !isContinuation(s[i + have])) break;
    }
    return {have, need};
}

}  // namespace

std::size_t invalidLength(std::string_view s, std::size_t i) {
    const Prefix p = validPrefix(s, i);
    return p.have == 0 ? 1 : p.have;
}

bool isValid(std::string_view s) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    char32_t c = 0;
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            const std::uint64_t high = word & 0x8080808080808080ULL;
            if (high == 0) {
                i += 8;
                continue;
            }
            // ASCII first: straight to the first byte outside it (in memory order, the lowest
            // byte of the word on a little-endian machine). Tested on the first byte alone, so
            // that text without ASCII does not wait for the word before each character.
            if ((static_cast<unsigned char>(s[i]) & 0x80) == 0) {
                if constexpr (std::endian::native == std::endian::little) {
                    i += static_cast<std::size_t>(std::countr_zero(high)) / 8;
                } else {
                    i += static_cast<std::size_t>(std::countl_zero(high)) / 8;
                }
            }
        }
        const std::size_t len = decode(s, i, c);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::size_t lastCharStart(std::string_view s) {
    for (std::size_t k = 1; k <= 4 && k <= s.size(); ++k) {
        const std::size_t start = s.size() - k;
        if (isContinuation(s[start])) continue;
        char32_t c = 0;
        return decode(s, start, c) == k ? start : std::string_view::npos;
    }
    return std::string_view::npos;
}

std::size_t wholePrefix(std::string_view s) {
    // An unfinished character is at most three bytes long.
    for (std::size_t k = 1; k <= 3 && k <= s.size(); ++k) {
        const std::size_t start = s.size() - k;
        if (isContinuation(s[start])) continue;
        const Prefix p = validPrefix(s, start);
        return p.have == k && p.need > k ? start : s.size();
    }
    return s.size();
}

}  // namespace ew::utf8
