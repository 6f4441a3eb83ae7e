#include "client/escape.hpp"

#include <algorithm>

#include "base/ascii.hpp"

namespace ew::client {
namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

std::string escape(std::string_view s, bool encodeDots) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (unreserved(c) && !(encodeDots && c == '.')) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            ascii::appendHex(out, c, ascii::HexCase::Upper);
        }
    }
    return out;
}

}  // namespace

std::string pathSegment(std::string_view slug) {
    bool onlyDots =
        !slug.empty() && std::all_of(slug.begin(), slug.end(), [](char c) { return c == '.'; });
    return escape(slug, onlyDots);
}

std::string queryValue(std::string_view slug) {
    return escape(slug, false);
}

}  // namespace ew::client
