#include "cmd/settings.hpp"

#include <charconv>

#include "cmd/environment.hpp"

namespace ew::cmd {

Result<client::Settings> readSettings(const Env& env) {
    client::Settings settings;
    for (const EnvironmentVariable& row : kEnvironment) {
        if (row.read == nullptr) continue;
        const std::string value = env.value(row.name);
        if (value.empty()) continue;
        if (Status read = row.read(row.name, value, settings); !read) return read.error();
    }
    return settings;
}

namespace setting {

std::optional<std::uint64_t> wholeNumber(std::string_view value, std::uint64_t low,
                                         std::uint64_t high) {
    std::uint64_t n = 0;
    const char* end = value.data() + value.size();
    auto [stop, ec] = std::from_chars(value.data(), end, n);
    if (ec != std::errc() || stop != end || n < low || n > high) return std::nullopt;
    return n;
}

Error notAWholeNumber(std::string_view name, std::string_view value, std::uint64_t low,
                      std::uint64_t high, std::string_view unit) {
    std::string text(name);
    text.append(" must be a whole number ");
    if (!unit.empty()) text.append("of ").append(unit).append(" ");
    text.append("from " + std::to_string(low) + " to " + std::to_string(high) + ", not \"");
    text.append(value).append("\"");
    return Error(std::move(text));
}

Error notOneOf(std::string_view name, std::string_view value, const std::string& words) {
    return Error(std::string(name) + " must be " + words + ", not \"" + std::string(value) + "\"");
}

}  // namespace setting
}  // namespace ew::cmd
