#include "eszip/extract.hpp"

#include <cstdint>
#include <utility>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "eszip/reader.hpp"
#include "eszip/url_path.hpp"

namespace ew::eszip {
namespace {

constexpr std::string_view kSkippedPrefixes[] = {
    "---", "npm:", "static:", "vfs:", "https:", "jsr:"};

// The white space parseInt skips: Unicode space separators, line terminators, the byte-order
// mark and the ASCII controls \t \n \v \f \r.
std::size_t leadingWhiteSpace(std::string_view s) {
    static constexpr std::string_view kMultiByte[] = {
        "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
        "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028",
        "\u2029", "\u202f", "\u205f", "\u3000", "\ufeff"};
    std::size_t i = 0;
    for (;;) {
        if (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) {
            ++i;
            continue;
        }
        bool found = false;
        for (auto w : kMultiByte) {
            if (s.substr(i, w.size()) == w) {
                i += w.size();
                found = true;
                break;
            }
        }
        if (!found) return i;
    }
}

}  // namespace

bool isVersionTwoOrLater(std::string_view text) {
    text.remove_prefix(leadingWhiteSpace(text));
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex) text.remove_prefix(2);
    auto isDigit = [hex](char c) {
        return (c >= '0' && c <= '9') ||
               (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    };
    std::size_t n = 0;
    while (n < text.size() && isDigit(text[n])) ++n;
    std::string_view digits = text.substr(0, n);
    while (!digits.empty() && digits[0] == '0') digits.remove_prefix(1);
    if (negative || digits.empty()) return false;  // no digits reads as NaN, counted as 0
    if (digits.size() > 1) return true;
    return digits[0] >= '2';
}

std::optional<std::string> fileName(std::string_view specifier, bool versionTwo) {
    std::string qualified(specifier);
    if (versionTwo && !specifier.starts_with("file://")) qualified.insert(0, "file://");
    std::string name;
    if (auto path = urlPathname(qualified)) {
        // An escaped separator would become a directory boundary once decoded (a backslash is
        // one on Windows): the name would not denote the file the URL names.
        for (std::size_t i = 0; i + 2 < path->size(); ++i) {
            if ((*path)[i] != '%') continue;
            const char hi = (*path)[i + 1], lo = static_cast<char>((*path)[i + 2] | 0x20);
            if ((hi == '2' && lo == 'f') || (hi == '5' && lo == 'c')) return std::nullopt;
        }
        name = percentDecode(*path);
        if (!utf8::isValid(name)) return std::nullopt;
    } else {
        std::string_view rest = qualified, last;
        while (!rest.empty()) {
            auto slash = rest.find('/');
            auto piece = rest.substr(0, slash);
            if (!piece.empty()) last = piece;
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
        name = last;
    }
    if (name.empty() || name.back() == '/') return std::nullopt;
    if (name.find('\0') != std::string::npos) return std::nullopt;
    return name;
}

// fixed text: every error below
Result<std::vector<FileView>> listFiles(std::string_view bytes) {
    auto bundle = Bundle::parse(bytes);
    if (!bundle) return bundle.error();

    // Both ways of failing to read a module that the runtime's parser has no answer for end
    // the whole extraction there, so they do here.
    auto text = [&](std::string_view specifier) -> Result<std::string_view> {
        auto src = bundle->source(specifier);
        switch (src.status) {
            case Bundle::Source::Status::NotFound:
                return Error("module not found");
            case Bundle::Source::Status::NeverFilled:
                return Error("source of " + std::string(specifier) + " is missing from the bundle");
            case Bundle::Source::Status::Found:
                break;
        }
        if (!utf8::isValid(src.bytes))
            return Error("source of " + std::string(specifier) + " is not UTF-8");
        return src.bytes;
    };

    auto marker = bundle->source(kVersionMarker);
    if (marker.status == Bundle::Source::Status::NotFound) return Error("no version marker");
    auto markerText = text(kVersionMarker);
    if (!markerText) return markerText.error();
    const bool v2 = isVersionTwoOrLater(*markerText);

    std::vector<FileView> files;
    for (auto specifier : bundle->specifiers()) {
        bool skipped = false;
        for (auto prefix : kSkippedPrefixes) skipped = skipped || specifier.starts_with(prefix);
        if (skipped) continue;

        if (bundle->source(specifier).status == Bundle::Source::Status::NotFound) continue;
        auto content = text(specifier);
        if (!content) return content.error();
        auto name = fileName(specifier, v2);
        if (!name) continue;
        files.push_back({std::move(*name), *content});
    }
    return files;
}

Result<std::vector<ExtractedFile>> extractFiles(std::string_view bytes) {
    auto views = listFiles(bytes);
    if (!views) return views.error();
    std::vector<ExtractedFile> files;
    files.reserve(views->size());
    for (auto& v : *views) files.push_back({std::move(v.name), std::string(v.content)});
    return files;
}

}  // namespace ew::eszip
