#include "eszip/npm.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "base/utf8.hpp"

namespace ew::eszip::npm {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isAsciiAlnum(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Decodes one UTF-8 code point at `s[i]`. The bundle reader has checked the text to be UTF-8,
// so the replacement for an invalid byte never shows.
char32_t codePointAt(std::string_view s, std::size_t i, std::size_t& len) {
    char32_t c = utf8::kReplacement;
    len = utf8::decode(s, i, c);
    if (len == 0) len = 1;
    return c;
}

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

// Letters and digits of any script. Outside ASCII this is a table of the blocks that hold
// neither (symbols, punctuation, spaces, controls, marks); everything else counts.
bool isAlphanumeric(char32_t c) {
    if (c < 0x80) return isAsciiAlnum(char(c));
    if (c <= 0xbf) {
        return c == 0xaa || c == 0xb2 || c == 0xb3 || c == 0xb5 || c == 0xb9 || c == 0xba ||
               (c >= 0xbc && c <= 0xbe);
    }
    if (c == 0xd7 || c == 0xf7) return false;
    const std::pair<char32_t, char32_t> other[] = {
        {0x300, 0x36f},   {0x2000, 0x206f}, {0x20a0, 0x20ff},   {0x2190, 0x23ff},
        {0x2500, 0x27bf}, {0x2900, 0x2bff}, {0x3000, 0x3004},   {0x3008, 0x3020},
        {0x3030, 0x3030}, {0x303d, 0x303f}, {0xe000, 0xf8ff},   {0xfe00, 0xfe0f},
        {0xfe30, 0xfe4f}, {0xff00, 0xff0f}, {0xff1a, 0xff20},   {0xff3b, 0xff40},
        {0xff5b, 0xff65}, {0xfff0, 0xffff}, {0x1f000, 0x1faff}, {0xf0000, 0x10ffff},
    };
    for (auto [lo, hi] : other) {
        if (c >= lo && c <= hi) return false;
    }
    return !isWhiteSpace(c);
}

std::string_view trim(std::string_view s) {
    std::size_t len = 0;
    while (!s.empty() && isWhiteSpace(codePointAt(s, 0, len))) s.remove_prefix(len);
    while (!s.empty()) {
        std::size_t start = utf8::lastCharStart(s);
        if (start == std::string_view::npos || !isWhiteSpace(codePointAt(s, start, len))) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

void skipWhiteSpace(std::string_view& s) {
    std::size_t len = 0;
    while (!s.empty() && isWhiteSpace(codePointAt(s, 0, len))) s.remove_prefix(len);
}

// Digits as one number; too many for 64 bits is a failure, as the original parser's is.
bool number(std::string_view& s, bool strict) {
    std::size_t n = 0;
    while (n < s.size() && isDigit(s[n])) ++n;
    if (n == 0) return false;
    if (strict && s[0] == '0') n = 1;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t d = s[i] - '0';
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    s.remove_prefix(n);
    return true;
}

// part ( "." part )*, where a separator followed by no part is swallowed as the original
// parser combinator does.
bool parts(std::string_view& s) {
    bool any = false;
    while (!s.empty()) {
        std::size_t n = 0;
        while (n < s.size() && (isAsciiAlnum(s[n]) || s[n] == '-')) ++n;
        if (n == 0) break;
        any = true;
        s.remove_prefix(n);
        if (s.empty() || s[0] != '.') break;
        s.remove_prefix(1);
    }
    return any;
}

bool looseVersion(std::string_view s) {
    s = trim(s);
    if (!s.empty() && s[0] == '=') s.remove_prefix(1);
    skipWhiteSpace(s);
    if (!s.empty() && s[0] == 'v') s.remove_prefix(1);
    skipWhiteSpace(s);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (s.empty() || s[0] != '.') return false;
            s.remove_prefix(1);
        }
        if (!number(s, false)) return false;
    }
    // The pre-release dash is optional here ("1.2.3beta").
    {
        std::string_view t = s;
        if (!t.empty() && t[0] == '-') t.remove_prefix(1);
        if (parts(t)) s = t;
    }
    if (!s.empty() && s[0] == '+') {
        std::string_view t = s.substr(1);
        if (parts(t)) s = t;
    }
    return s.empty();
}

enum class Parse { Ok, Backtrack, Fail };

// xr ::= "x" | "X" | "*" | nr, with nr strict (no leading zeros).
Parse xr(std::string_view& s) {
    if (!s.empty() && (s[0] == 'x' || s[0] == 'X' || s[0] == '*')) {
        s.remove_prefix(1);
        return Parse::Ok;
    }
    if (s.empty() || !isDigit(s[0])) return Parse::Backtrack;
    return number(s, true) ? Parse::Ok : Parse::Fail;
}

// The strict version range of a requirement: ("~" | "^")? partial.
Parse versionRange(std::string_view& s) {
    std::string_view t = s;
    if (!t.empty() && (t[0] == '~' || t[0] == '^')) t.remove_prefix(1);
    Parse p = xr(t);
    if (p != Parse::Ok) return p;
    for (int i = 0; i < 2; ++i) {
        if (t.empty() || t[0] != '.') break;
        std::string_view u = t.substr(1);
        Parse q = xr(u);
        if (q == Parse::Fail) return q;
        if (q == Parse::Backtrack) break;
        t = u;
        if (i == 1) {
            if (!t.empty() && t[0] == '-') {
                std::string_view v = t.substr(1);
                if (parts(v)) t = v;
            }
            if (!t.empty() && t[0] == '+') {
                std::string_view v = t.substr(1);
                if (parts(v)) t = v;
            }
        }
    }
    s = t;
    return Parse::Ok;
}

bool isTag(std::string_view s) {
    std::size_t len = 0;
    for (std::size_t i = 0; i < s.size(); i += len) {
        char32_t c = codePointAt(s, i, len);
        if (!isAlphanumeric(c) && c != '-' && c != '_' && c != '.' && c != '~') return false;
    }
    return true;
}

bool versionReq(std::string_view s) {
    if (s.empty()) return false;  // an empty constraint, not an empty tag
    std::string_view t = s;
    switch (versionRange(t)) {
        case Parse::Ok:
            return t.empty();
        default:
            return isTag(s);
    }
}

}  // namespace

bool isPackageId(std::string_view id) {
    // name "@" version, peers at the next level each introduced by exactly `level` underscores.
    auto parseId = [](auto& self, std::string_view& s, int level) -> bool {
        std::size_t at = s.find('@', 1);
        if (s.empty() || at == std::string_view::npos) return false;
        s.remove_prefix(at + 1);
        std::size_t end = 0;
        while (end < s.size() && s[end] != '_') ++end;
        if (end == 0 || !looseVersion(s.substr(0, end))) return false;
        s.remove_prefix(end);
        for (;;) {
            std::size_t n = 0;
            while (n < s.size() && s[n] == '_') ++n;
            if (n != std::size_t(level + 1)) return true;
            s.remove_prefix(n);
            if (!self(self, s, level + 1)) return false;
        }
    };
    std::string_view rest = id;
    return parseId(parseId, rest, 0) && rest.empty();
}

bool isPackageReq(std::string_view req) {
    if (!req.empty() && req[0] == '/') req.remove_prefix(1);
    std::size_t slash = req.find('/');
    std::string_view first = req.substr(0, slash);
    std::string_view rest =
        slash == std::string_view::npos ? std::string_view() : req.substr(slash + 1);
    if (first.empty()) return false;
    std::string_view last = first;
    if (first[0] == '@') {
        std::size_t second = rest.find('/');
        last = rest.substr(0, second);
        if (last.empty()) return false;
        rest = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
    }
    // Whatever follows the name would be a sub-path, which a requirement cannot have.
    if (!rest.empty()) return false;
    std::size_t at = last.rfind('@');
    if (at == std::string_view::npos) return true;
    return versionReq(last.substr(at + 1));
}

}  // namespace ew::eszip::npm
