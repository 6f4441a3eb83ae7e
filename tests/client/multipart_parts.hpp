#pragma once
// A multipart body taken apart again, so tests compare its parts rather than bytes framed by
// a random boundary.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ew::test {

inline constexpr std::string_view kTypePrefix = "multipart/form-data; boundary=";

struct Part {
    std::vector<std::string> headers;  // the header lines, in order
    std::string content;

    bool operator==(const Part&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Part& p) {
    os << "{";
    for (const auto& h : p.headers) os << "[" << h << "] ";
    return os << "content " << ::testing::PrintToString(p.content) << "}";
}

inline std::string boundaryOf(std::string_view contentType) {
    EXPECT_TRUE(contentType.starts_with(kTypePrefix)) << contentType;
    return std::string(contentType.substr(kTypePrefix.size()));
}

// Splits a body along its delimiters, failing the test on any framing fault.
inline std::vector<Part> parseMultipart(std::string_view body, const std::string& boundary) {
    const std::string first = "--" + boundary + "\r\n";
    const std::string delimiter = "\r\n--" + boundary + "\r\n";
    const std::string closing = "\r\n--" + boundary + "--\r\n";
    std::vector<Part> parts;
    if (!body.starts_with(first) || !body.ends_with(closing)) {
        ADD_FAILURE() << "body not framed by the boundary: " << ::testing::PrintToString(body);
        return parts;
    }
    std::string_view rest = body.substr(first.size(), body.size() - first.size() - closing.size());
    while (true) {
        auto end = rest.find(delimiter);
        std::string_view raw = rest.substr(0, end);
        auto blank = raw.find("\r\n\r\n");
        if (blank == std::string_view::npos) {
            ADD_FAILURE() << "part without a header end: " << ::testing::PrintToString(raw);
            return parts;
        }
        Part p;
        std::string_view head = raw.substr(0, blank + 2);
        for (auto eol = head.find("\r\n"); eol != std::string_view::npos; eol = head.find("\r\n")) {
            p.headers.emplace_back(head.substr(0, eol));
            head.remove_prefix(eol + 2);
        }
        p.content = raw.substr(blank + 4);
        parts.push_back(std::move(p));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + delimiter.size());
    }
    return parts;
}

inline Part field(std::string name, std::string content) {
    return {{"Content-Disposition: form-data; name=\"" + name + "\""}, std::move(content)};
}

inline Part file(std::string quotedName, std::string content) {
    return {{"Content-Disposition: form-data; name=\"" + quotedName + "\"; filename=\"" +
                 quotedName + "\"",
             "Content-Type: application/octet-stream"},
            std::move(content)};
}

}  // namespace ew::test
