// The pathname of a URL as the runtime's URL parser builds it; hosts are judged in url_host.cpp.
#include "eszip/url_path.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "eszip/url_host.hpp"

namespace ew::eszip {
namespace {

using ascii::isAlpha;
using ascii::isDigit;
using ascii::lower;

bool inC0ControlSet(unsigned char b) {
    return b < 0x20 || b > 0x7e;
}
// The path set leaves "^" alone: the runtime we must agree with predates its addition.
bool inPathSet(unsigned char b) {
    switch (b) {
        case ' ':
        case '"':
        case '#':
        case '<':
        case '>':
        case '?':
        case '`':
        case '{':
        case '}':
            return true;
        default:
            return inC0ControlSet(b);
    }
}

void appendEncoded(std::string& out, unsigned char b, bool (*set)(unsigned char)) {
    if (!set(b)) {
        out.push_back(char(b));
        return;
    }
    out.push_back('%');
    ascii::appendHex(out, b, ascii::HexCase::Upper);
}

bool isSpecial(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

// --- Paths ----------------------------------------------------------------------------------

bool isWindowsDriveLetter(std::string_view s) {
    return s.size() == 2 && isAlpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}
bool isSingleDot(std::string_view s) {
    return s == "." || equalsIgnoreCase(s, "%2e");
}
bool isDoubleDot(std::string_view s) {
    return s == ".." || equalsIgnoreCase(s, ".%2e") || equalsIgnoreCase(s, "%2e.") ||
           equalsIgnoreCase(s, "%2e%2e");
}

// The path as the runtime's URL parser builds it. It departs from the standard in ways we must
// copy: ".." never removes a last segment that is a drive letter ("C:" or "C|"), in any scheme;
// in file URLs empty segments are dropped while the path is still empty, and a drive letter is
// normalised only while the path is empty and nothing was dropped, and, after an empty host,
// only once a ".." has met the empty path.
struct PathBuilder {
    bool special;
    bool file;
    bool emptyHost = false;  // "file:///" or "file://localhost/"
    bool climbed = false;    // a ".." met an empty path
    bool dropped = false;
    std::vector<std::string> segments;

    void shorten() {
        if (!segments.empty() && !isWindowsDriveLetter(segments.back())) segments.pop_back();
    }

    // The path state from `s[i]` on, with `buffer` already holding what came before.
    void run(std::string_view s, std::size_t i, std::string buffer) {
        for (;; ++i) {
            bool eof = i >= s.size();
            char c = eof ? '\0' : s[i];
            bool slash = !eof && (c == '/' || (special && c == '\\'));
            if (eof || slash || c == '?' || c == '#') {
                if (isDoubleDot(buffer)) {
                    climbed = climbed || segments.empty();
                    shorten();
                    if (!slash) segments.emplace_back();
                } else if (isSingleDot(buffer)) {
                    if (!slash) segments.emplace_back();
                } else {
                    if (file && !dropped && segments.empty() && isWindowsDriveLetter(buffer) &&
                        (!emptyHost || climbed)) {
                        buffer[1] = ':';
                    }
                    if (file && slash && buffer.empty() && segments.empty()) {
                        dropped = true;
                    } else {
                        segments.push_back(std::move(buffer));
                    }
                }
                buffer.clear();
                if (!slash) return;
            } else {
                appendEncoded(buffer, static_cast<unsigned char>(c), inPathSet);
            }
        }
    }

    std::string pathname() const {
        if (special && segments.empty()) return "/";
        std::string out;
        for (const auto& seg : segments) out.append("/").append(seg);
        return out;
    }
};

}  // namespace

std::optional<std::string> urlPathname(std::string_view raw) {
    // Leading and trailing C0 controls and spaces go, and tabs and newlines anywhere.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string s;
    s.reserve(raw.size());
    for (char c : raw) {
        if (c != '\t' && c != '\n' && c != '\r') s.push_back(c);
    }

    if (s.empty() || !isAlpha(s[0])) return std::nullopt;
    std::size_t i = 1;
    while (i < s.size() &&
           (isAlpha(s[i]) || isDigit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
        ++i;
    if (i >= s.size() || s[i] != ':') return std::nullopt;
    std::string scheme;
    for (std::size_t k = 0; k < i; ++k) scheme.push_back(lower(s[k]));
    ++i;
    const bool special = isSpecial(scheme);
    const bool file = scheme == "file";
    auto at = [&](std::size_t k) { return k < s.size() ? s[k] : '\0'; };
    auto isSlash = [&](std::size_t k) {
        return k < s.size() && (s[k] == '/' || (special && s[k] == '\\'));
    };

    PathBuilder path{special, file, false, false, false, {}};
    auto pathStart = [&](std::size_t k) -> std::optional<std::string> {
        if (special) {
            if (isSlash(k)) ++k;
            path.run(s, k, {});
        } else if (k < s.size() && s[k] != '?' && s[k] != '#') {
            if (s[k] == '/') ++k;
            path.run(s, k, {});
        }
        return path.pathname();
    };

    if (file) {
        if (!isSlash(i)) {
            path.run(s, i, {});
            return path.pathname();
        }
        ++i;
        if (!isSlash(i)) {
            path.run(s, i, {});
            return path.pathname();
        }
        ++i;
        std::size_t end = i;
        while (end < s.size() && s[end] != '/' && s[end] != '\\' && s[end] != '?' && s[end] != '#')
            ++end;
        std::string_view host(s.data() + i, end - i);
        if (isWindowsDriveLetter(host)) {
            path.run(s, end, std::string(host));
            return path.pathname();
        }
        if (!host.empty() && !validHost(host, true)) return std::nullopt;
        path.emptyHost = host.empty() || equalsIgnoreCase(host, "localhost");
        return pathStart(end);
    }

    if (special) {
        while (isSlash(i)) ++i;
    } else if (at(i) == '/' && at(i + 1) == '/') {
        i += 2;
    } else if (at(i) == '/') {
        path.run(s, i + 1, {});
        return path.pathname();
    } else {
        std::string opaque;
        for (; i < s.size() && s[i] != '?' && s[i] != '#'; ++i) {
            appendEncoded(opaque, static_cast<unsigned char>(s[i]), inC0ControlSet);
        }
        return opaque;
    }

    // The authority: credentials up to the last "@", then host and port.
    std::size_t end = i;
    while (end < s.size() && s[end] != '/' && s[end] != '?' && s[end] != '#' &&
           !(special && s[end] == '\\'))
        ++end;
    std::string_view authority(s.data() + i, end - i);
    auto at_sign = authority.rfind('@');
    if (at_sign != std::string_view::npos) {
        authority.remove_prefix(at_sign + 1);
        if (authority.empty()) return std::nullopt;
    }
    bool brackets = false;
    std::size_t colon = std::string_view::npos;
    for (std::size_t k = 0; k < authority.size(); ++k) {
        if (authority[k] == '[') brackets = true;
        if (authority[k] == ']') brackets = false;
        if (authority[k] == ':' && !brackets) {
            colon = k;
            break;
        }
    }
    std::string_view host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
        if (host.empty()) return std::nullopt;
        // The runtime's parser ends a port at a backslash in every scheme; in a non-special
        // one the backslash then opens the path.
        std::string_view port = authority.substr(colon + 1);
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < port.size(); ++k) {
            if (port[k] == '\\') {
                end = std::size_t(port.data() + k - s.data());
                break;
            }
            if (!isDigit(port[k])) return std::nullopt;
            value = value * 10 + (port[k] - '0');
            if (value > 65535) return std::nullopt;
        }
    } else if (special && host.empty()) {
        return std::nullopt;
    }
    if (!validHost(host, special)) return std::nullopt;
    return pathStart(end);
}

}  // namespace ew::eszip
