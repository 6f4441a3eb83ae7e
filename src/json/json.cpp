#include "json/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace ew::json {
namespace {

using Kind = Value::Kind;
constexpr std::size_t kMaxDepth = 10000;

// Length of the valid UTF-8 sequence starting at s[i], or 0 when s[i] starts none.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    char32_t c = 0;
    return utf8::decode(s, i, c);
}

// The code unit of a \uXXXX escape at s[i], or -1.
int escapedUnit(std::string_view s, std::size_t i) {
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
    int v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        int h = ascii::hexValue(s[k]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// The parsing library rejects bad UTF-8 and unpaired surrogate escapes, while we read both as
// U+FFFD. Rewrites the text so that it accepts them, or returns nothing when it already would.
std::optional<std::string> mend(std::string_view in) {
    std::string out;
    std::size_t copied = 0;
    auto replace = [&](std::size_t at, std::size_t len, std::string_view with) {
        if (out.empty()) out.reserve(in.size() + 16);
        out.append(in.substr(copied, at - copied)).append(with);
        copied = at + len;
    };
    bool inString = false;
    for (std::size_t i = 0; i < in.size();) {
        char c = in[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            std::size_t n = utf8Length(in, i);
            if (n == 0) {
                replace(i, 1, "\xEF\xBF\xBD");
                n = 1;
            }
            i += n;
        } else if (!inString) {
            inString = c == '"';
            ++i;
        } else if (c == '"') {
            inString = false;
            ++i;
        } else if (c != '\\') {
            ++i;
        } else if (int unit = escapedUnit(in, i); unit >= 0xD800 && unit <= 0xDFFF) {
            int next = escapedUnit(in, i + 6);
            if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
                i += 12;
            } else {
                replace(i, 6, "\\ufffd");
                i += 6;
            }
        } else {
            i += 2;
        }
    }
    if (copied == 0) return std::nullopt;
    out.append(in.substr(copied));
    return out;
}

// The library's messages begin with an identifier in brackets and, for syntax errors, a
// position; we keep the position and the description.
// fixed text: the parse errors as peers word them
std::string describe(const std::exception& ex) {
    std::string_view what = ex.what();
    if (what.starts_with('[')) {
        auto end = what.find("] ");
        if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    if (what.find("unexpected end of input") != std::string_view::npos) {
        return "unexpected end of JSON input";
    }
    constexpr std::string_view kAt = "parse error at ";
    if (!what.starts_with(kAt)) return std::string(what);
    what.remove_prefix(kAt.size());
    auto colon = what.find(": ");
    std::string_view position = what.substr(0, colon);
    std::string_view detail = colon == std::string_view::npos ? "" : what.substr(colon + 2);
    if (auto dash = detail.find(" - "); dash != std::string_view::npos) {
        detail.remove_prefix(dash + 3);
    }
    return "syntax error at " + std::string(position) + ": " + std::string(detail);
}

// Builds the tree from the library's events. Containers are reached through a stack of
// pointers; a parent's element list does not grow while one of its children is open, so the
// pointers stay valid.
class Builder : public nlohmann::json_sax<nlohmann::json> {
  public:
    Value root;
    std::optional<Error> error;

    bool null() override { return add(Value{}); }
    bool boolean(bool b) override {
        Value v;
        v.kind = Kind::Bool;
        v.boolean = b;
        return add(std::move(v));
    }
    bool number_integer(number_integer_t n) override {
        Value v;
        v.kind = Kind::Int;
        v.integer = n;
        return add(std::move(v));
    }
    bool number_unsigned(number_unsigned_t n) override {
        Value v;
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            v.kind = Kind::Int;
            v.integer = static_cast<std::int64_t>(n);
        } else {
            v.kind = Kind::Uint;
            v.unsignedInteger = n;
        }
        return add(std::move(v));
    }
    bool number_float(number_float_t d, const string_t& literal) override {
        Value v;
        v.kind = Kind::Float;
        v.number = d;
        v.text = literal;
        return add(std::move(v));
    }
    bool string(string_t& s) override {
        Value v;
        v.kind = Kind::String;
        v.text = std::move(s);
        return add(std::move(v));
    }
    bool binary(binary_t&) override { return false; }  // JSON text has no binary values
    bool start_object(std::size_t) override { return open(Kind::Object); }
    bool key(string_t& k) override {
        stack_.back()->object.push_back(Member{std::move(k), Value{}});
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Kind::Array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        error = Error(describe(ex));
        return false;
    }

  private:
    std::vector<Value*> stack_;

    Value* place(Value v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        Value& parent = *stack_.back();
        if (parent.kind == Kind::Array) {
            parent.array.push_back(std::move(v));
            return &parent.array.back();
        }
        parent.object.back().value = std::move(v);
        return &parent.object.back().value;
    }
    bool add(Value v) {
        place(std::move(v));
        return true;
    }
    bool open(Kind kind) {
        if (stack_.size() >= kMaxDepth) {
            // fixed text
            error = Error("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
            return false;
        }
        Value v;
        v.kind = kind;
        stack_.push_back(place(std::move(v)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }
};

// fixed text
const char* kindName(const Value& v) {
    switch (v.kind) {
        case Kind::Null:
            return "null";
        case Kind::Bool:
            return "bool";
        case Kind::Int:
        case Kind::Uint:
        case Kind::Float:
            return "number";
        case Kind::String:
            return "string";
        case Kind::Array:
            return "array";
        case Kind::Object:
            return "object";
    }
    return "value";
}

// fixed text
std::string fieldName(std::string_view record, std::string_view key, std::string_view type) {
    return "field " + std::string(record) + "." + std::string(key) + " of type " +
           std::string(type);
}

std::string numberText(const Value& v) {
    if (v.kind == Kind::Int) return std::to_string(v.integer);
    if (v.kind == Kind::Uint) return std::to_string(v.unsignedInteger);
    return v.text;
}

// fixed text: its errors
template <class Int>
Status readInteger(const Value& v, Int& out, std::string_view record, std::string_view key,
                   std::string_view type) {
    if (v.kind == Kind::Null) return Ok{};
    if (!v.isNumber()) return detail::kindError(v, fieldName(record, key, type));
    if (v.kind == Kind::Float) {
        return Error("cannot decode number " + v.text + " into " + fieldName(record, key, type));
    }
    if (v.kind == Kind::Uint || v.integer < std::numeric_limits<Int>::min() ||
        v.integer > std::numeric_limits<Int>::max()) {
        return Error("number " + numberText(v) + " overflows " + fieldName(record, key, type));
    }
    out = static_cast<Int>(v.integer);
    return Ok{};
}

// Case folding for key matching: ASCII letters, and the few non-ASCII letters whose case
// forms include an ASCII one (long s, Kelvin sign, dotted and dotless i).
std::string fold(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char>(c - 'A' + 'a'));
            continue;
        }
        std::string_view rest = s.substr(i);
        if (rest.starts_with("\xC5\xBF")) {
            out.push_back('s');
            ++i;
        } else if (rest.starts_with("\xC4\xB0") || rest.starts_with("\xC4\xB1")) {
            out.push_back('i');
            ++i;
        } else if (rest.starts_with("\xE2\x84\xAA")) {
            out.push_back('k');
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// fixed text: the writer's layout, to the byte. `asRead` keeps members in document order and
// numbers as they were written.
void writeValue(std::string& out, const Value& v, std::string_view indent, std::size_t depth,
                bool asRead = false) {
    auto newline = [&](std::size_t level) {
        if (indent.empty()) return;
        out.push_back('\n');
        for (std::size_t i = 0; i < level; ++i) out.append(indent);
    };
    switch (v.kind) {
        case Kind::Null:
            out.append("null");
            return;
        case Kind::Bool:
            out.append(v.boolean ? "true" : "false");
            return;
        case Kind::Int:
        case Kind::Uint:
        case Kind::Float:
            if (asRead) {
                if (v.kind == Kind::Int) out.append(std::to_string(v.integer));
                if (v.kind == Kind::Uint) out.append(std::to_string(v.unsignedInteger));
                if (v.kind == Kind::Float) out.append(v.text);
                return;
            }
            writeNumber(out, v.asDouble());
            return;
        case Kind::String:
            quote(out, v.text);
            return;
        case Kind::Array:
            if (v.array.empty()) {
                out.append("[]");
                return;
            }
            out.push_back('[');
            for (std::size_t i = 0; i < v.array.size(); ++i) {
                if (i > 0) out.push_back(',');
                newline(depth + 1);
                writeValue(out, v.array[i], indent, depth + 1, asRead);
            }
            newline(depth);
            out.push_back(']');
            return;
        case Kind::Object: {
            if (v.object.empty()) {
                out.append("{}");
                return;
            }
            // A repeated key keeps its last value, as when the members fill a map in order.
            if (asRead) {
                out.push_back('{');
                for (std::size_t i = 0; i < v.object.size(); ++i) {
                    if (i > 0) out.push_back(',');
                    quote(out, v.object[i].key);
                    out.push_back(':');
                    writeValue(out, v.object[i].value, {}, depth + 1, true);
                }
                out.push_back('}');
                return;
            }
            std::vector<const Member*> members;
            members.reserve(v.object.size());
            for (const auto& m : v.object) members.push_back(&m);
            std::stable_sort(members.begin(), members.end(),
                             [](const Member* a, const Member* b) { return a->key < b->key; });
            out.push_back('{');
            bool first = true;
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (i + 1 < members.size() && members[i + 1]->key == members[i]->key) continue;
                if (!first) out.push_back(',');
                first = false;
                newline(depth + 1);
                quote(out, members[i]->key);
                out.append(indent.empty() ? ":" : ": ");
                writeValue(out, members[i]->value, indent, depth + 1);
            }
            newline(depth);
            out.push_back('}');
            return;
        }
    }
}

}  // namespace

double Value::asDouble() const {
    switch (kind) {
        case Kind::Int:
            return static_cast<double>(integer);
        case Kind::Uint:
            return static_cast<double>(unsignedInteger);
        case Kind::Float:
            return number;
        default:
            return 0;
    }
}

// fixed text: its errors
Result<Value> parse(std::string_view text) {
    // The library skips a leading byte-order mark; a document is only white space and a value.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return Error("syntax error at line 1, column 1: unexpected byte-order mark");
    }
    std::optional<std::string> mended = mend(text);
    std::string_view input = mended ? std::string_view(*mended) : text;
    Builder builder;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(input.begin(), input.end(), &builder);
    } catch (const std::exception& ex) {
        // Number overflow is thrown rather than reported through the handler.
        return Error(describe(ex));
    }
    if (!ok) return builder.error.value_or(Error("invalid JSON"));
    return std::move(builder.root);
}

const Value* member(const Value& value, std::string_view key) {
    if (value.kind != Value::Kind::Object) return nullptr;
    for (const auto& m : value.object) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

// ---- Writing ----

// fixed text: the escapes below
void quote(std::string& out, std::string_view s) {
    out.push_back('"');
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            std::size_t n = utf8Length(s, i);
            if (n == 0) {
                out.append("\\ufffd");
                ++i;
            } else if (n == 3 && c == 0xE2 && s[i + 1] == '\x80' &&
                       (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
                // Line and paragraph separators end a line in script sources.
                out.append(s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
                i += 3;
            } else {
                out.append(s.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\f':
                out.append("\\f");
                break;
            default:
                if (c < 0x20 || c == '<' || c == '>' || c == '&') {
                    out.append("\\u00");
                    ascii::appendHex(out, c);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++i;
    }
    out.push_back('"');
}

std::string quoted(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    quote(out, s);
    return out;
}

// fixed text: numbers as peers write them
void writeNumber(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out.append("null");
        return;
    }
    if (d == 0) {  // negative zero too
        out.push_back('0');
        return;
    }
    if (d < 0) {
        out.push_back('-');
        d = -d;
    }
    // The shortest digits that read back to d, as d.ddde±x.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    int exp = 0;
    std::string_view expText = sci.substr(e + 1);
    if (expText.starts_with('+')) expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exp);

    // With k digits and the decimal point n places after the first digit.
    int k = static_cast<int>(digits.size());
    int n = exp + 1;
    if (k <= n && n <= 21) {
        out.append(digits).append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(digits, 0, static_cast<std::size_t>(n)).push_back('.');
        out.append(digits, static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out.append("0.").append(static_cast<std::size_t>(-n), '0').append(digits);
    } else {
        out.push_back(digits[0]);
        if (k > 1) out.append(".").append(digits, 1);
        out.append(n - 1 < 0 ? "e-" : "e+").append(std::to_string(std::abs(n - 1)));
    }
}

std::string encodeStrings(std::span<const std::string> values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out.push_back(',');
        quote(out, values[i]);
    }
    out.push_back(']');
    return out;
}

std::string writeAsRead(const Value& value) {
    std::string out;
    writeValue(out, value, {}, 0, true);
    return out;
}

std::string write(const Value& value, std::string_view indent) {
    std::string out;
    writeValue(out, value, indent, 0);
    return out;
}

namespace detail {

std::size_t findField(std::span<const std::string_view> keys, std::string_view key) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return i;
    }
    std::string folded = fold(key);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (fold(keys[i]) == folded) return i;
    }
    return keys.size();
}

Status readField(const Value& v, std::string& out, std::string_view record, std::string_view key) {
    if (v.kind == Kind::Null) return Ok{};
    if (v.kind != Kind::String) return kindError(v, fieldName(record, key, "string"));
    out = v.text;
    return Ok{};
}

Status readField(const Value& v, bool& out, std::string_view record, std::string_view key) {
    if (v.kind == Kind::Null) return Ok{};
    if (v.kind != Kind::Bool) return kindError(v, fieldName(record, key, "bool"));
    out = v.boolean;
    return Ok{};
}

Status readField(const Value& v, std::int32_t& out, std::string_view record, std::string_view key) {
    return readInteger(v, out, record, key, "int32");
}

Status readField(const Value& v, std::int64_t& out, std::string_view record, std::string_view key) {
    return readInteger(v, out, record, key, "int64");
}

// fixed text
Error kindError(const Value& v, std::string_view target) {
    return Error("cannot decode " + std::string(kindName(v)) + " into " + std::string(target));
}

void writeField(std::string& out, const std::string& v) {
    quote(out, v);
}
void writeField(std::string& out, bool v) {
    out.append(v ? "true" : "false");
}
void writeField(std::string& out, std::int64_t v) {
    out.append(std::to_string(v));
}

}  // namespace detail
}  // namespace ew::json
