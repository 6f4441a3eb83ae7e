#pragma once
// The NAME=VALUE lines of .env files, read the one way for the configuration (lenient: a line
// it cannot read is passed over) and for secrets (strict: such a line is refused).

#include <functional>
#include <optional>
#include <string_view>

#include "base/error.hpp"

namespace ew {

struct NameValue {
    std::string_view name;   // trimmed
    std::string_view value;  // trimmed; quotes are the caller's business
};

// Splits at the first '=', nothing when there is none.
std::optional<NameValue> splitNameValue(std::string_view text);

enum class LineRule {
    Lenient,  // a line without '=' is passed over
    Strict,   // a line without '=' ends the reading with the line's number and text
};

// Hands each NAME=VALUE line of `text` to `take`, in order, and stops at the first failure,
// `take`'s own included. Lines are trimmed; empty lines and those starting with '#' are
// passed over.
Status readNameValueLines(std::string_view text, LineRule rule,
                          const std::function<Status(const NameValue&)>& take);

}  // namespace ew
