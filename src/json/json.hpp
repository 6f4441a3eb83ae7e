#pragma once
// JSON as this program reads and writes it. The reader maps a document onto plain records
// through a table of fields; the writer is HTML-safe and writes numbers the way a browser's
// Number-to-String does, so what we print or send never depends on the parsing library.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace ew::json {

struct Member;

// A document of any shape, as read. Integers written without fraction or exponent keep their
// exact value, so a record's integer field can be checked against its width.
struct Value {
    enum class Kind { Null, Bool, Int, Uint, Float, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;           // Int
    std::uint64_t unsignedInteger = 0;  // Uint: integers above the int64 range
    double number = 0;                  // Float
    std::string text;                   // String; for Float, the number as written
    std::vector<Value> array;
    std::vector<Member> object;  // document order, repeated keys kept

    bool isNumber() const { return kind == Kind::Int || kind == Kind::Uint || kind == Kind::Float; }
    // Any number as the nearest double.
    double asDouble() const;
};

struct Member {
    std::string key;
    Value value;
};

// Reads exactly one value with only white space around it. Bytes that are not valid UTF-8
// inside strings read as U+FFFD, one per byte, and so do unpaired surrogate escapes. A number
// beyond the range of a double fails, as does nesting deeper than 10000 levels.
Result<Value> parse(std::string_view text);

// The value of an object's first member named exactly `key`; nothing when `value` is not an
// object or has no such member.
const Value* member(const Value& value, std::string_view key);

// ---- Records ----

// One field of a record: its JSON key and the member it is read into or written from.
template <class T>
struct Field {
    using Target = std::variant<std::string T::*, bool T::*, std::int32_t T::*, std::int64_t T::*>;
    std::string_view key;
    Target member;
};

// A record's name (used in error texts) and its fields in writing order.
template <class T>
struct Record {
    std::string_view name;
    std::span<const Field<T>> fields;
};

// Decoding an object: a member goes to the field whose key equals its name, else to the first
// whose key equals it without regard to case; other members are skipped. Missing and null
// members leave a field as it was. A null where the record is expected gives an empty record.
template <class T>
Result<T> decodeObject(std::string_view text, const Record<T>& record);
// A null document gives an empty list; a null element an empty record.
template <class T>
Result<std::vector<T>> decodeArray(std::string_view text, const Record<T>& record);

// The same mappings from an already parsed value.
template <class T>
Status read(const Value& value, T& out, const Record<T>& record);
template <class T>
Status read(const Value& value, std::vector<T>& out, const Record<T>& record);

// ---- Writing ----

// Appends `s` as a string literal: HTML-safe, U+2028/U+2029 escaped, each byte that is not
// part of valid UTF-8 written as \ufffd.
void quote(std::string& out, std::string_view s);
std::string quoted(std::string_view s);

// Appends a number as a browser's Number-to-String writes it (shortest round trip, exponent
// form below 1e-6 and from 1e21). Not finite numbers have no JSON form and are written as null.
void writeNumber(std::string& out, double d);

// Compact record writing: every field in table order, empty ones included.
template <class T>
void writeObject(std::string& out, const T& value, const Record<T>& record);
template <class T>
std::string encodeObject(const T& value, const Record<T>& record);
template <class T>
std::string encodeArray(const std::vector<T>& values, const Record<T>& record);
std::string encodeStrings(std::span<const std::string> values);

// Writes a parsed value back: numbers as doubles, objects with their keys sorted by byte value
// (a repeated key keeps its last value). `indent` empty gives the compact form; otherwise each
// member and element goes on a line of its own, indented by `indent` per level.
std::string write(const Value& value, std::string_view indent = {});
// Writes a parsed value back compactly as it was read: members in document order (repeated
// keys kept) and numbers as written, so a record passed on keeps every field typed as sent.
std::string writeAsRead(const Value& value);

// ---- Implementation of the templates ----
namespace detail {

// Position of the field for `key`: exact match first, then without regard to case.
std::size_t findField(std::span<const std::string_view> keys, std::string_view key);
Status readField(const Value& v, std::string& out, std::string_view record, std::string_view key);
Status readField(const Value& v, bool& out, std::string_view record, std::string_view key);
Status readField(const Value& v, std::int32_t& out, std::string_view record, std::string_view key);
Status readField(const Value& v, std::int64_t& out, std::string_view record, std::string_view key);
Error kindError(const Value& v, std::string_view target);
void writeField(std::string& out, const std::string& v);
void writeField(std::string& out, bool v);
void writeField(std::string& out, std::int64_t v);

}  // namespace detail

template <class T>
Status read(const Value& value, T& out, const Record<T>& record) {
    if (value.kind == Value::Kind::Null) return Ok{};
    if (value.kind != Value::Kind::Object) return detail::kindError(value, record.name);
    std::vector<std::string_view> keys;
    keys.reserve(record.fields.size());
    for (const auto& f : record.fields) keys.push_back(f.key);
    for (const auto& m : value.object) {
        std::size_t i = detail::findField(keys, m.key);
        if (i == keys.size()) continue;
        Status s = std::visit(
            [&](auto member) {
                return detail::readField(m.value, out.*member, record.name, keys[i]);
            },
            record.fields[i].member);
        if (!s) return s;
    }
    return Ok{};
}

template <class T>
Status read(const Value& value, std::vector<T>& out, const Record<T>& record) {
    out.clear();
    if (value.kind == Value::Kind::Null) return Ok{};
    if (value.kind != Value::Kind::Array) {
        // fixed text
        return detail::kindError(value, "list of " + std::string(record.name));
    }
    out.resize(value.array.size());
    for (std::size_t i = 0; i < value.array.size(); ++i) {
        if (Status s = read(value.array[i], out[i], record); !s) {
            out.clear();
            return s;
        }
    }
    return Ok{};
}

template <class T>
Result<T> decodeObject(std::string_view text, const Record<T>& record) {
    auto doc = parse(text);
    if (!doc) return doc.error();
    T out{};
    if (Status s = read(*doc, out, record); !s) return s.error();
    return out;
}

template <class T>
Result<std::vector<T>> decodeArray(std::string_view text, const Record<T>& record) {
    auto doc = parse(text);
    if (!doc) return doc.error();
    std::vector<T> out;
    if (Status s = read(*doc, out, record); !s) return s.error();
    return out;
}

template <class T>
void writeObject(std::string& out, const T& value, const Record<T>& record) {
    out.push_back('{');
    bool first = true;
    for (const auto& f : record.fields) {
        if (!first) out.push_back(',');
        first = false;
        quote(out, f.key);
        out.push_back(':');
        std::visit(
            [&](auto member) {
                using M = std::remove_cvref_t<decltype(value.*member)>;
                if constexpr (std::is_same_v<M, std::int32_t>) {
                    detail::writeField(out, static_cast<std::int64_t>(value.*member));
                } else {
                    detail::writeField(out, value.*member);
                }
            },
            f.member);
    }
    out.push_back('}');
}

template <class T>
std::string encodeObject(const T& value, const Record<T>& record) {
    std::string out;
    writeObject(out, value, record);
    return out;
}

template <class T>
std::string encodeArray(const std::vector<T>& values, const Record<T>& record) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out.push_back(',');
        writeObject(out, values[i], record);
    }
    out.push_back(']');
    return out;
}

}  // namespace ew::json
