#pragma once
// Helpers of the command tests: a configured environment, a port nobody listens on, output
// compared with room for other layers' texts, and the request a server received compared
// field by field.

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"
#include "support/tls.hpp"

namespace ew::test {

inline Env configEnv(const std::string& url, const std::string& key = "test-key") {
    return Env({{"VANTOREL_API_KEY", key}, {"VANTOREL_API_URL", url}});
}

// The base URL of a local port that refuses connections.
inline std::string refusingUrl() {
    return "http://127.0.0.1:" + std::to_string(unusedPort());
}

// In an expected output, kAny stands for a text that another layer words (an HTTP client's
// reason, a JSON reader's message); it never spans a line feed.
inline constexpr std::string_view kAny = "<*>";

inline void expectOutput(const std::string& got, const std::string& want) {
    if (want.find(kAny) == std::string::npos) {
        EXPECT_EQ(got, want);
        return;
    }
    std::string pattern;
    for (size_t pos = 0;;) {
        size_t at = want.find(kAny, pos);
        for (char c : want.substr(pos, at == std::string::npos ? std::string::npos : at - pos)) {
            if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
                pattern.push_back('\\');
            }
            pattern.push_back(c);
        }
        if (at == std::string::npos) break;
        pattern += "[^\n]+";
        pos = at + kAny.size();
    }
    EXPECT_TRUE(std::regex_match(got, std::regex(pattern))) << "got:\n"
                                                            << got << "\nwant:\n"
                                                            << want;
}

struct WantRequest {
    std::string method;
    std::string target;
    // Headers by name (any spelling); no value means the header must be absent.
    std::vector<std::pair<std::string, std::optional<std::string>>> headers;
    std::string body;
};

inline void expectRequest(const ReceivedRequest& got, const WantRequest& want) {
    EXPECT_EQ(got.method, want.method);
    EXPECT_EQ(got.target, want.target);
    for (const auto& [name, value] : want.headers) {
        EXPECT_EQ(got.header(name), value) << "header " << name;
    }
    EXPECT_EQ(got.body, want.body);
}

}  // namespace ew::test
