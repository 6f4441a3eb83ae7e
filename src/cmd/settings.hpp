#pragma once
// How a variable of the environment becomes a field of client::Settings: the readers that the
// rows of cmd/environment.hpp name, and the one pass over those rows that a run makes before
// its first request.

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.hpp"
#include "base/io.hpp"
#include "client/settings.hpp"

namespace ew::cmd {

// Reads a variable's value (never empty: an unset or empty variable keeps the default) into
// its field, or refuses it with one line that names the variable, the rule and the value.
using SettingReader = Status (*)(std::string_view name, std::string_view value,
                                 client::Settings& into);

// The settings the environment names, every setting's variable read once; the first bad value
// is the error.
Result<client::Settings> readSettings(const Env& env);

namespace setting {

// The one reader of whole numbers: digits only, no sign, no blanks, no unit, from `low` to
// `high`; nothing when the value breaks the rule.
std::optional<std::uint64_t> wholeNumber(std::string_view value, std::uint64_t low,
                                         std::uint64_t high);

// "NAME must be a whole number [of UNIT ]from LOW to HIGH, not \"VALUE\""  // fixed text
Error notAWholeNumber(std::string_view name, std::string_view value, std::uint64_t low,
                      std::uint64_t high, std::string_view unit);

// A whole number from Low to High into `Member`, in units of `Unit` (empty: none named), each
// worth `Scale` of the field's own.
template <auto Member, std::uint64_t Low, std::uint64_t High, const char* Unit = nullptr,
          std::uint64_t Scale = 1>
Status whole(std::string_view name, std::string_view value, client::Settings& into) {
    auto n = wholeNumber(value, Low, High);
    if (!n) return notAWholeNumber(name, value, Low, High, Unit == nullptr ? "" : Unit);
    using Field = std::remove_reference_t<decltype(into.*Member)>;
    into.*Member = Field(*n * Scale);
    return Ok{};
}

// One of a few words, each standing for a value of the field.
template <class Value>
struct Word {
    std::string_view word;
    Value value;
};

// "NAME must be a, b or c, not \"VALUE\""  // fixed text
Error notOneOf(std::string_view name, std::string_view value, const std::string& words);

template <auto Member, const auto& Words>
Status oneOf(std::string_view name, std::string_view value, client::Settings& into) {
    for (const auto& w : Words) {
        if (w.word == value) {
            into.*Member = w.value;
            return Ok{};
        }
    }
    std::string words;
    for (std::size_t i = 0; i < std::size(Words); ++i) {
        if (i > 0) words += i + 1 == std::size(Words) ? " or " : ", ";
        words += Words[i].word;
    }
    return notOneOf(name, value, words);
}

inline constexpr char kSeconds[] = "seconds";
inline constexpr char kMiB[] = "MiB";
inline constexpr char kBytes[] = "bytes";
inline constexpr char kFiles[] = "files";

inline constexpr Word<client::BundleReaderChoice> kBundleReaders[] = {
    {"deno", client::BundleReaderChoice::Deno},
    {"native", client::BundleReaderChoice::Native},
    {"auto", client::BundleReaderChoice::Auto},
};

inline constexpr Word<client::OutputFormat> kOutputFormats[] = {
    {"text", client::OutputFormat::Text},
    {"json", client::OutputFormat::Json},
};

inline constexpr Word<bool> kSwitch[] = {
    {"1", true},
    {"0", false},
};

inline constexpr Word<client::UnchangedFunctions> kUnchangedFunctions[] = {
    {"deploy", client::UnchangedFunctions::Deploy},
    {"skip", client::UnchangedFunctions::Skip},
};

}  // namespace setting
}  // namespace ew::cmd
