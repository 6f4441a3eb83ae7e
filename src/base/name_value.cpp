#include "base/name_value.hpp"

#include <string>

#include "base/text.hpp"

namespace ew {

std::optional<NameValue> splitNameValue(std::string_view text) {
    auto eq = text.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return NameValue{trimSpace(text.substr(0, eq)), trimSpace(text.substr(eq + 1))};
}

Status readNameValueLines(std::string_view text, LineRule rule,
                          const std::function<Status(const NameValue&)>& take) {
    for (int lineNo = 1;; ++lineNo) {
        auto lf = text.find('\n');
        std::string_view line = trimSpace(text.substr(0, lf));
        if (!line.empty() && line.front() != '#') {
            if (auto pair = splitNameValue(line)) {
                if (Status taken = take(*pair); !taken) return taken;
            } else if (rule == LineRule::Strict) {
                // fixed text
                return Error("invalid format on line " + std::to_string(lineNo) + ": " +
                             std::string(line) + " (expected NAME=VALUE)");
            }
        }
        if (lf == std::string_view::npos) return Ok{};
        text.remove_prefix(lf + 1);
    }
}

}  // namespace ew
