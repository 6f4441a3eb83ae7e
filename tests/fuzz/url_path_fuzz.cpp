// The URL path a bundle's module is named after (eszip::urlPathname), on any specifier text.
// The runtime's parser is the authority on each answer (tests/eszip/url_corpus_test.cpp);
// here hold the properties every pathname has, whatever the input:
// - only printable ASCII: the parser percent-encodes the rest and drops tabs and newlines;
// - a path that starts with "/" is a list of segments with the dot segments resolved and
//   space, "?" and "#" encoded, and reading it again as the path of another URL gives it back;
// - any other path is opaque ("scheme:text") and reads back the same way after its scheme.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "eszip/url_path.hpp"
#include "fuzz.hpp"

namespace {

using ew::fuzz::printable;
using ew::fuzz::require;

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

bool isDotSegment(std::string_view seg) {
    for (std::string_view dot : {".", "%2e", "..", ".%2e", "%2e.", "%2e%2e"}) {
        if (equalsIgnoreCase(seg, dot)) return true;
    }
    return false;
}

void checkHierarchical(std::string_view input, const std::string& path) {
    const std::string shown = printable(input) + " -> " + printable(path);
    for (char c : path) {
        require(c != ' ' && c != '?' && c != '#', "a raw space, ? or # in a path", shown);
    }
    std::string_view rest = std::string_view(path).substr(1);
    for (;;) {
        auto slash = rest.find('/');
        require(!isDotSegment(rest.substr(0, slash)), "a dot segment left in a path", shown);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    // After "x:/." the path is read as a non-special URL's, with no host and the "." dropped:
    // a resolved, encoded path comes back unchanged.
    auto again = ew::eszip::urlPathname("x:/." + path);
    require(again && *again == path, "a path that reads back differently",
            shown + " -> " + (again ? printable(*again) : "not a URL"));
}

void checkOpaque(std::string_view input, const std::string& path) {
    const std::string shown = printable(input) + " -> " + printable(path);
    for (char c : path) require(c != '?' && c != '#', "a raw ? or # in an opaque path", shown);
    // Spaces at the very end of a URL are trimmed before it is parsed.
    if (!path.empty() && path.back() == ' ') return;
    auto again = ew::eszip::urlPathname("x:" + path);
    require(again && *again == path, "an opaque path that reads back differently",
            shown + " -> " + (again ? printable(*again) : "not a URL"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = ew::fuzz::asText(data, size);
    // Specifiers reach the parser only after the bundle's sources passed the UTF-8 check.
    if (!ew::utf8::isValid(input)) return 0;
    auto path = ew::eszip::urlPathname(input);
    if (!path) return 0;
    for (char c : *path) {
        require(c >= 0x20 && c < 0x7f, "a byte outside printable ASCII in a path",
                [&] { return printable(input) + " -> " + printable(*path); });
    }
    if (!path->empty() && path->front() == '/') {
        checkHierarchical(input, *path);
    } else {
        checkOpaque(input, *path);
    }
    return 0;
}
