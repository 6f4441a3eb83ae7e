#include "base/text.hpp"

#include <system_error>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace ew {
namespace {

bool isSpace(char32_t c) {
    switch (c) {
        case U'\t':
        case U'\n':
        case U'\v':
        case U'\f':
        case U'\r':
        case U' ':
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        char32_t c = 0;
        size_t n = utf8::decode(s, begin, c);
        if (n == 0 || !isSpace(c)) break;
        begin += n;
    }
    size_t end = s.size();
    while (end > begin) {
        const std::string_view rest = s.substr(begin, end - begin);
        const size_t start = utf8::lastCharStart(rest);
        if (start == std::string_view::npos) break;
        char32_t c = 0;
        utf8::decode(rest, start, c);
        if (!isSpace(c)) break;
        end = begin + start;
    }
    return s.substr(begin, end - begin);
}

std::string errnoText(int err) {
    return std::system_category().message(err);
}

std::string percentDecode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && ascii::isHex(in[i + 1]) &&
            ascii::isHex(in[i + 2])) {
            out.push_back(char(ascii::hexValue(in[i + 1]) << 4 | ascii::hexValue(in[i + 2])));
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

}  // namespace ew
