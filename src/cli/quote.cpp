/*
 * Escapes user-supplied words for error messages so that every character stays visible. decode
 * reads one UTF-8 sequence at a time, printable checks a code point against the table of invisible
 * ranges, and appendEscaped writes either the character itself or a backslash escape. quote wraps
 * whole strings in double quotes, and quoteChar wraps single bytes in single quotes. backquoteList
 * decides for each word between backquotes and quote.
 */
#include "cli/quote.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace ew::cli {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at s[i]; an ill-formed one yields kInvalid with a width of 1, so
// each of its bytes is escaped on its own.
char32_t decode(std::string_view s, std::size_t i, std::size_t& width) {
    char32_t r = kInvalid;
    width = utf8::decode(s, i, r);
    // A width of 0 from utf8::decode would stall the caller's loop; forcing 1 moves it past the
    // bad byte.
    if (width == 0) width = 1;
    return r;
}

// Characters that would be invisible or ambiguous on a terminal: controls, spaces other than
// the ASCII blank, format characters, surrogates, private use and non-characters.
struct Range {
    char32_t first, last;
};
constexpr Range kInvisible[] = {
    {0x0000, 0x001F}, {0x007F, 0x00A0},   {0x00AD, 0x00AD},    {0x0600, 0x0605}, {0x061C, 0x061C},
    {0x06DD, 0x06DD}, {0x070F, 0x070F},   {0x1680, 0x1680},    {0x180E, 0x180E}, {0x2000, 0x200F},
    {0x2028, 0x202F}, {0x205F, 0x206F},   {0x3000, 0x3000},    {0xD800, 0xF8FF}, {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB}, {0xE0000, 0xE007F}, {0xF0000, 0x10FFFF},
};

bool printable(char32_t r) {
    // Matches every code point whose low 16 bits are FFFE or FFFF, in any plane, without listing
    // each plane.
    if ((r & 0xFFFE) == 0xFFFE) return false;
    for (const Range& range : kInvisible) {
        if (r >= range.first && r <= range.last) return false;
    }
    return true;
}

// fixed text: the escapes of every quoted word in a message
void appendEscaped(std::string& out, char32_t r, char quoteMark) {
    // Checked before printable, so the active quote mark and the backslash are always escaped even
    // though they print.
    if (r == static_cast<char32_t>(quoteMark) || r == '\\') {
        out += '\\';
        out += static_cast<char>(r);
        return;
    }
    if (printable(r)) {
        utf8::append(out, r);
        return;
    }
    switch (r) {
        case '\a':
            out += "\\a";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\v':
            out += "\\v";
            return;
        default:
            break;
    }
    // Example: the control 0x1B becomes "\x1b"; other invisible characters take four hex digits
    // below 0x10000 and eight above.
    if (r < 0x20 || r == 0x7F) {
        out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
    } else if (r < 0x10000) {
        out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
    } else {
        out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
    }
}

bool canBackquote(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t width;
        char32_t r = decode(s, i, width);
        i += width;
        // A tab may stay inside backquotes, but another control, the byte order mark, a backquote
        // or an ill-formed sequence would not read back the same.
        if (r == kInvalid || r == 0xFEFF || r == '`' || r == 0x7F || (r < 0x20 && r != '\t')) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        std::size_t width;
        char32_t r = decode(s, i, width);
        if (r == kInvalid) {
            // An ill-formed byte is written as its own value, as "\xff" for a lone 0xFF, and the
            // loop moves on by one byte.
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
        } else {
            appendEscaped(out, r, '"');
        }
        i += width;
    }
    out += '"';
    return out;
}

std::string quoteChar(unsigned char c) {
    std::string out = "'";
    appendEscaped(out, c, '\'');
    out += '\'';
    return out;
}

std::string backquoteList(std::span<const std::string> words) {
    std::string out = "[";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ' ';
        // Example: a word containing a backquote, such as a`b, cannot be backquoted and comes out
        // between double quotes instead.
        out += canBackquote(words[i]) ? "`" + words[i] + "`" : quote(words[i]);
    }
    out += ']';
    return out;
}

}  // namespace ew::cli
