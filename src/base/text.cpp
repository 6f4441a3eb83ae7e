#include "base/text.hpp"

#include <cstdint>

namespace ew {
namespace {

bool isSpace(char32_t c) {
    switch (c) {
        case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
        case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Decodes the code point starting at s[i]; returns its length, 0 when the bytes are not
// valid UTF-8.
size_t decodeAt(std::string_view s, size_t i, char32_t& out) {
    auto b = [&](size_t k) { return static_cast<std::uint8_t>(s[i + k]); };
    std::uint8_t c = b(0);
    if (c < 0x80) { out = c; return 1; }
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    char32_t cp = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    out = cp;
    return len;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        char32_t c = 0;
        size_t n = decodeAt(s, begin, c);
        if (n == 0 || !isSpace(c)) break;
        begin += n;
    }
    size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        size_t start = end - 1;
        while (start > begin && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80 &&
               end - start < 4) {
            --start;
        }
        char32_t c = 0;
        size_t n = decodeAt(s, start, c);
        if (n != end - start || !isSpace(c)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

}  // namespace ew
