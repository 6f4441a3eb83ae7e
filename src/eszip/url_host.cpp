// Hosts as the URL Standard reads them: IPv4 and IPv6 addresses, and domains taken to ASCII
// with the IDNA rules that decide whether a host fails.
#include "eszip/url_host.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "base/error.hpp"
#include "base/utf8.hpp"

namespace ew::eszip {
namespace {

using ascii::hexValue;
using ascii::isAlpha;
using ascii::isDigit;
using ascii::isHex;
using ascii::lower;

// Code points no host may contain. When special is false, hosts are checked against this set only.
bool isForbiddenHost(char32_t c) {
    switch (c) {
        case 0:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}
// Domains also forbid C0 controls, '%' and DEL.
bool isForbiddenDomain(char32_t c) {
    return isForbiddenHost(c) || c < 0x20 || c == '%' || c == 0x7f;
}

// --- IP addresses ---------------------------------------------------------------------------

// An IPv4 number, or nothing. Values past 2^32 are clamped, which is enough to reject them.
std::optional<std::uint64_t> ipv4Number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int radix = 10;
    // A 0x or 0X prefix means hexadecimal, and a leading zero followed by more characters means
    // octal. "0x" alone leaves nothing to read and gives 0.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    std::uint64_t v = 0;
    for (char c : s) {
        // Any non-digit, or an 8 or 9 in an octal part, makes the part not a number.
        int d = radix == 16 ? (isHex(c) ? hexValue(c) : -1) : (isDigit(c) ? c - '0' : -1);
        if (d < 0 || d >= radix) return std::nullopt;
        v = v * radix + d;
        // The clamp stops v from overflowing on long input. Since 2^40 is above every limit
        // validIpv4 accepts, a clamped part is still rejected.
        if (v > (std::uint64_t(1) << 40)) v = std::uint64_t(1) << 40;
    }
    return v;
}

// Always returns at least one part: "a..b" gives "a", "", "b", and a trailing dot gives a trailing
// empty part.
std::vector<std::string_view> splitDots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        s.remove_prefix(dot + 1);
    }
}

// The last label, after one trailing empty label is dropped, decides whether the host must be read
// as IPv4. That label must be all decimal digits or an IPv4 number in any radix. For example,
// "example.0x1f." ends in a number and "example.com" does not.
bool endsInNumber(std::string_view host) {
    auto parts = splitDots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool digits = true;
        for (char c : last) digits = digits && isDigit(c);
        if (digits) return true;
    }
    return ipv4Number(last).has_value();
}

bool validIpv4(std::string_view host) {
    auto parts = splitDots(host);
    // One trailing dot is allowed, so "1.2.3.4." still has four parts.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return false;
    std::vector<std::uint64_t> numbers;
    for (auto p : parts) {
        auto n = ipv4Number(p);
        if (!n) return false;
        numbers.push_back(*n);
    }
    // Every part but the last must fit in one byte.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return false;
    }
    return numbers.back() < (std::uint64_t(1) << (8 * (5 - numbers.size())));
}

// Checks the text inside the brackets against the URL Standard's IPv6 steps without building the
// address. piece counts 16-bit pieces, and compress records where "::" stood.
bool validIpv6(std::string_view in) {
    int piece = 0, compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
    auto end = [&] { return p >= in.size(); };
    // A leading colon is only allowed as the start of "::".
    if (at(p) == ':') {
        if (at(p + 1) != ':') return false;
        p += 2;
        compress = ++piece;
    }
    while (!end()) {
        if (piece == 8) return false;
        // Each piece consumes its own trailing colon, so a colon here means "::". A second "::"
        // fails.
        if (at(p) == ':') {
            if (compress != -1) return false;
            ++p;
            compress = ++piece;
            continue;
        }
        int length = 0;
        // A piece takes at most four hex digits. A fifth digit is neither '.' nor ':' and fails
        // below.
        while (length < 4 && !end() && isHex(at(p))) {
            ++p;
            ++length;
        }
        // A dot after hex digits starts an embedded IPv4 tail. The code rewinds to the start of
        // the piece and reparses it as four decimal parts, which fill two pieces, so at most six
        // pieces may come before it.
        if (at(p) == '.' && !end()) {
            if (length == 0) return false;
            p -= length;
            if (piece > 6) return false;
            int seen = 0;
            while (!end()) {
                int value = -1;
                if (seen > 0) {
                    if (at(p) == '.' && seen < 4)
                        ++p;
                    else
                        return false;
                }
                if (end() || !isDigit(at(p))) return false;
                while (!end() && isDigit(at(p))) {
                    int d = at(p) - '0';
                    // A part may not have a leading zero: a 0 followed by another digit fails.
                    if (value == -1)
                        value = d;
                    else if (value == 0)
                        return false;
                    else
                        value = value * 10 + d;
                    if (value > 255) return false;
                    ++p;
                }
                ++seen;
                // Each two IPv4 parts fill one 16-bit piece.
                if (seen == 2 || seen == 4) ++piece;
            }
            if (seen != 4) return false;
            break;
        }
        // A colon after a piece must be followed by more input, so a trailing single colon fails.
        if (!end() && at(p) == ':') {
            ++p;
            if (end()) return false;
        } else if (!end()) {
            return false;
        }
        ++piece;
    }
    // Without "::", all eight pieces must be present.
    return compress != -1 || piece == 8;
}

// --- Domain to ASCII ------------------------------------------------------------------------

enum class Bidi { L, R, AL, AN, EN, ES, CS, ET, ON, BN, NSM };

// How the runtime's URL parser treats a non-ASCII code point in a host name, from the table
// generated by asking it (tests/fixtures/eszip_cases_idna_table.ts).
enum class HostClass : std::uint8_t {
    Valid,
    Disallowed,
    Ignored,
    Mark,
    RightToLeft,
    ArabicDigit,
    Neutral
};

struct HostRun {
    char32_t start;
    std::uint8_t cls;
};
// The runs must be sorted by start. Each run gives the class for code points from its start up to
// the next run's start.
constexpr HostRun kHostRuns[] = {
#include "eszip/idna_table.inc"
};

HostClass hostClass(char32_t c) {
    if (c < 0x80) return HostClass::Valid;
    const HostRun* end = std::end(kHostRuns);
    // Finds the last run starting at or below c. Code points before the first run count as Valid.
    const HostRun* it = std::upper_bound(std::begin(kHostRuns), end, c,
                                         [](char32_t v, const HostRun& r) { return v < r.start; });
    if (it == std::begin(kHostRuns)) return HostClass::Valid;
    return static_cast<HostClass>((it - 1)->cls);
}

bool isCombiningMark(char32_t c) {
    return hostClass(c) == HostClass::Mark;
}

Bidi bidiClass(char32_t c) {
    if (c < 0x80) {
        if (isAlpha(char(c))) return Bidi::L;
        if (isDigit(char(c))) return Bidi::EN;
        if (c == '+' || c == '-') return Bidi::ES;
        if (c == '.' || c == ',' || c == ':' || c == '/') return Bidi::CS;
        if (c == '#' || c == '$' || c == '%') return Bidi::ET;
        if (c < 0x20 || c == 0x7f) return Bidi::BN;
        return Bidi::ON;
    }
    // This range is classed EN before the table is consulted.
    if (c >= 0x6f0 && c <= 0x6f9) return Bidi::EN;
    switch (hostClass(c)) {
        case HostClass::Mark:
            return Bidi::NSM;
        case HostClass::RightToLeft:
            return Bidi::R;
        case HostClass::ArabicDigit:
            return Bidi::AN;
        case HostClass::Neutral:
            return Bidi::ON;
        // Valid, Ignored and Disallowed code points all count as L here.
        default:
            return Bidi::L;
    }
}

// The only code points after which domainToAscii accepts a zero-width joiner or non-joiner.
bool isVirama(char32_t c) {
    switch (c) {
        case 0x94d:
        case 0x9cd:
        case 0xa4d:
        case 0xacd:
        case 0xb4d:
        case 0xbcd:
        case 0xc4d:
        case 0xccd:
        case 0xd4d:
        case 0xdca:
        case 0xe3a:
        case 0x1039:
        case 0x17d2:
            return true;
        default:
            return false;
    }
}

enum class Status { Valid, Ignored, Disallowed };

// What the IDNA mapping does to one non-ASCII code point; `mapped` receives the replacement
// for the few mappings that change the outcome (full stops, spaces, fullwidth ASCII).
Status classify(char32_t c, std::u32string& mapped) {
    // These map to '.', so they split labels just as an ASCII dot does.
    if (c == 0x3002 || c == 0xff0e || c == 0xff61) {
        mapped.assign(1, U'.');
        return Status::Valid;
    }
    // Fullwidth ASCII maps to plain ASCII, lower-cased. For example, U+FF21 minus 0xFEE0 is 'A',
    // which is stored as 'a'.
    if (c >= 0xff01 && c <= 0xff5e) {
        char32_t a = c - 0xfee0;
        mapped = std::u32string(1, a >= 'A' && a <= 'Z' ? a + 32 : a);
        return Status::Valid;
    }
    // These map to ' ', which the forbidden-character check in domainToAscii then rejects.
    if (c == 0xa0 || (c >= 0x2000 && c <= 0x200a) || c == 0x202f || c == 0x205f || c == 0x3000) {
        mapped.assign(1, U' ');
        return Status::Valid;
    }
    // Joiners are judged in context (after a virama only), not by the table's lone probes.
    if (c == 0x200c || c == 0x200d) {
        mapped = std::u32string(1, c);
        return Status::Valid;
    }
    // Any other class keeps the code point unchanged.
    switch (hostClass(c)) {
        case HostClass::Ignored:
            return Status::Ignored;
        case HostClass::Disallowed:
            return Status::Disallowed;
        default:
            break;
    }
    mapped = std::u32string(1, c);
    return Status::Valid;
}

// RFC 3492 decoding of the part after "xn--".
std::optional<std::u32string> punycodeDecode(std::string_view in) {
    // The Bootstring parameters that RFC 3492 fixes for punycode.
    constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
    std::u32string out;
    // Everything before the last '-' is copied as-is and must be ASCII. With no '-', the whole
    // input is encoded digits.
    auto delim = in.rfind('-');
    if (delim != std::string_view::npos) {
        for (char c : in.substr(0, delim)) {
            if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
            out.push_back(char32_t(c));
        }
        in.remove_prefix(delim + 1);
    }
    std::uint32_t n = 128, i = 0, bias = 72;
    std::size_t p = 0;
    bool first = true;
    while (p < in.size()) {
        std::uint32_t oldi = i, w = 1;
        for (std::uint32_t k = base;; k += base) {
            if (p >= in.size()) return std::nullopt;
            char c = in[p++];
            std::uint32_t digit;
            if (c >= 'a' && c <= 'z')
                digit = c - 'a';
            else if (c >= 'A' && c <= 'Z')
                digit = c - 'A';
            else if (c >= '0' && c <= '9')
                digit = c - '0' + 26;
            else
                return std::nullopt;
            // Inputs whose running index or weight would pass 2^32 are rejected instead of
            // wrapping.
            if (digit > (0xffffffffu - i) / w) return std::nullopt;
            i += digit * w;
            // The threshold t is k minus bias, clamped to 1..26. A digit below t ends the
            // variable-length number.
            std::uint32_t t = k <= bias ? tmin : k >= bias + tmax ? tmax : k - bias;
            if (digit < t) break;
            if (w > 0xffffffffu / (base - t)) return std::nullopt;
            w *= base - t;
        }
        // Bias adaptation: the first delta is divided by damp and later ones by two, then scaled
        // by the number of code points decoded so far.
        std::uint32_t len = std::uint32_t(out.size() + 1),
                      delta = first ? (i - oldi) / damp : (i - oldi) / 2;
        first = false;
        delta += delta / len;
        std::uint32_t k = 0;
        while (delta > ((base - tmin) * tmax) / 2) {
            delta /= base - tmin;
            k += base;
        }
        bias = k + (base - tmin + 1) * delta / (delta + skew);
        // Rejects a value of n before it can leave the code point range or overflow. Surrogates
        // are refused as well.
        if (i / len > 0x10ffff - n) return std::nullopt;
        n += i / len;
        i %= len;
        if (n > 0x10ffff || (n >= 0xd800 && n <= 0xdfff)) return std::nullopt;
        // i is the insertion position within out. It advances so the next delta counts from just
        // after the inserted point.
        out.insert(out.begin() + i, char32_t(n));
        ++i;
    }
    return out;
}

// Trailing NSM characters are skipped to find the label's end class. A non-empty label made only
// of marks fails.
bool bidiLabelOk(const std::u32string& label) {
    if (label.empty()) return true;
    Bidi first = bidiClass(label[0]);
    std::size_t last = label.size();
    while (last > 0 && bidiClass(label[last - 1]) == Bidi::NSM) --last;
    if (last == 0) return false;
    Bidi end = bidiClass(label[last - 1]);
    // A label starting R or AL may contain no L and not both EN and AN. Other labels must start
    // with L and contain no R, AL or AN.
    if (first == Bidi::R || first == Bidi::AL) {
        bool en = false, an = false;
        for (char32_t c : label) {
            Bidi b = bidiClass(c);
            if (b == Bidi::L) return false;
            en = en || b == Bidi::EN;
            an = an || b == Bidi::AN;
        }
        return !(en && an) &&
               (end == Bidi::R || end == Bidi::AL || end == Bidi::EN || end == Bidi::AN);
    }
    if (first != Bidi::L) return false;
    for (char32_t c : label) {
        Bidi b = bidiClass(c);
        if (b == Bidi::R || b == Bidi::AL || b == Bidi::AN) return false;
    }
    return end == Bidi::L || end == Bidi::EN;
}

// The ASCII form of a domain, or nothing on failure. Labels that stay non-ASCII come back as a
// placeholder punycode label: nothing downstream looks at their content.
std::optional<std::string> domainToAscii(const std::u32string& domain) {
    // The first pass lower-cases ASCII and maps, drops or rejects each non-ASCII code point.
    std::u32string mappedAll;
    for (char32_t c : domain) {
        if (c < 0x80) {
            mappedAll.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
            continue;
        }
        std::u32string m;
        switch (classify(c, m)) {
            case Status::Ignored:
                break;
            case Status::Disallowed:
                return std::nullopt;
            case Status::Valid:
                mappedAll += m;
                break;
        }
    }

    // Mapping can produce ASCII (fullwidth forms, spaces), so the forbidden-character check runs
    // on the mapped text.
    for (char32_t c : mappedAll) {
        if (c < 0x80 && isForbiddenDomain(c)) return std::nullopt;
    }

    std::vector<std::u32string> labels;
    std::vector<bool> wasPunycode;
    std::size_t start = 0;
    for (;;) {
        auto dot = mappedAll.find(U'.', start);
        // Labels are split on every '.', including dots produced by mapping. "a..b" yields an
        // empty middle label, which passes every later check.
        std::u32string label =
            mappedAll.substr(start, dot == std::u32string::npos ? dot : dot - start);
        // A label starting "xn--" must decode to non-empty text that holds a non-ASCII point. An
        // empty or all-ASCII result fails.
        bool puny = label.size() >= 4 && label.compare(0, 4, U"xn--") == 0;
        if (puny) {
            std::string ascii;
            for (char32_t c : label.substr(4)) {
                if (c >= 0x80) return std::nullopt;
                ascii.push_back(char(c));
            }
            auto decoded = punycodeDecode(ascii);
            if (!decoded || decoded->empty()) return std::nullopt;
            bool allAscii = true;
            for (char32_t c : *decoded) allAscii = allAscii && c < 0x80;
            if (allAscii) return std::nullopt;
            // A decoded label must already be in mapped form.
            for (char32_t c : *decoded) {
                std::u32string m;
                // The label fails if it holds an uppercase ASCII letter or a dot, or a non-ASCII
                // point that mapping would change, drop or reject.
                if (c < 0x80 ? (c >= 'A' && c <= 'Z') || c == '.'
                             : classify(c, m) != Status::Valid || m != std::u32string(1, c)) {
                    return std::nullopt;
                }
            }
            label = *decoded;
        }
        labels.push_back(label);
        wasPunycode.push_back(puny);
        if (dot == std::u32string::npos) break;
        start = dot + 1;
    }

    // Once any label holds an R, AL or AN character, the bidi rules apply to every label.
    bool bidiDomain = false;
    for (const auto& label : labels) {
        for (char32_t c : label) {
            Bidi b = bidiClass(c);
            bidiDomain = bidiDomain || b == Bidi::R || b == Bidi::AL || b == Bidi::AN;
        }
    }
    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const auto& label = labels[i];
        // A label may not start with a combining mark.
        if (!label.empty() && isCombiningMark(label[0])) return std::nullopt;
        for (std::size_t j = 0; j < label.size(); ++j) {
            // A joiner is allowed only directly after a virama.
            if ((label[j] == 0x200c || label[j] == 0x200d) && (j == 0 || !isVirama(label[j - 1]))) {
                return std::nullopt;
            }
        }
        if (bidiDomain && !bidiLabelOk(label)) return std::nullopt;
        if (i > 0) out.push_back('.');
        bool ascii = true;
        for (char32_t c : label) ascii = ascii && c < 0x80;
        // Only labels that are plain ASCII and were not punycode are copied as-is. All others
        // become the placeholder, which is itself ASCII for the checks that follow.
        if (ascii && !wasPunycode[i]) {
            for (char32_t c : label) out.push_back(char(c));
        } else {
            out += "xn--placeholder";
        }
    }
    // An empty result, such as from empty input or input made only of ignored code points, fails.
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::u32string> decodeUtf8(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = 0;
        // A returned length of 0 fails the whole host.
        std::size_t len = utf8::decode(s, i, c);
        if (len == 0) return std::nullopt;
        out.push_back(c);
        i += len;
    }
    return out;
}

}  // namespace

bool validHost(std::string_view in, bool special) {
    // A bracketed host can only be IPv6, and a '[' without a closing ']' fails.
    if (!in.empty() && in.front() == '[') {
        if (in.size() < 2 || in.back() != ']') return false;
        return validIpv6(in.substr(1, in.size() - 2));
    }
    // When special is false, the host skips percent-decoding and domain mapping entirely.
    if (!special) {
        for (char c : in) {
            if (isForbiddenHost(static_cast<unsigned char>(c))) return false;
        }
        return true;
    }
    std::string decoded;
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Only '%' followed by two hex digits is decoded. A lone '%' stays, and the
        // forbidden-domain check in domainToAscii rejects it.
        if (in[i] == '%' && i + 2 < in.size() + 0 && isHex(in[i + 1]) && isHex(in[i + 2])) {
            decoded.push_back(char(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2])));
            i += 2;
        } else {
            decoded.push_back(in[i]);
        }
    }
    // Bytes that are not UTF-8 decode to U+FFFD, which no domain may hold.
    auto domain = decodeUtf8(decoded);
    if (!domain) return false;
    auto ascii = domainToAscii(*domain);
    if (!ascii) return false;
    // The ASCII result, placeholder labels included, is checked again for forbidden characters.
    for (char c : *ascii) {
        if (isForbiddenDomain(static_cast<unsigned char>(c))) return false;
    }
    return !endsInNumber(*ascii) || validIpv4(*ascii);
}

}  // namespace ew::eszip
