#pragma once
// For the commands' sources: the values a JSON document is built from, written out exactly as
// built (members in the order given) by json::writeAsRead.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.hpp"

namespace ew::cmd::doc {

inline json::Value text(std::string_view s) {
    json::Value v;
    v.kind = json::Value::Kind::String;
    v.text = std::string(s);
    return v;
}

inline json::Value number(std::int64_t n) {
    json::Value v;
    v.kind = json::Value::Kind::Int;
    v.integer = n;
    return v;
}

inline json::Value boolean(bool b) {
    json::Value v;
    v.kind = json::Value::Kind::Bool;
    v.boolean = b;
    return v;
}

inline json::Value null() {
    return {};
}

inline json::Value textOrNull(const std::optional<std::string>& s) {
    return s ? text(*s) : null();
}

inline json::Value array(std::vector<json::Value> items = {}) {
    json::Value v;
    v.kind = json::Value::Kind::Array;
    v.array = std::move(items);
    return v;
}

inline json::Value texts(const std::vector<std::string>& items) {
    json::Value v = array();
    for (const auto& s : items) v.array.push_back(text(s));
    return v;
}

inline json::Value object(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
    json::Value v;
    v.kind = json::Value::Kind::Object;
    for (const auto& [key, value] : members) v.object.push_back({std::string(key), value});
    return v;
}

// An answer's body as a script wants it: parsed when it is JSON, else the text.
inline json::Value parsedOrText(std::string_view body) {
    auto parsed = json::parse(body);
    return parsed ? std::move(*parsed) : text(body);
}

inline std::string write(const json::Value& v) {
    return json::writeAsRead(v);
}

}  // namespace ew::cmd::doc
