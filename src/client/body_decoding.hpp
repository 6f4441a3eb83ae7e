#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace ew::client {

// Undoes a body's content encoding: "br" and "gzip" exactly (case matters) are decoded, any
// other value is passed through. `readError` is the failure that cut the body short, if any.
// A decoded body longer than `maxSize` bytes fails as "response body too large", having held
// no more than that. The error texts are those of a function download. A body passed through
// is the one given, not a copy; an encoded one is released once decoded.
Result<std::string> decodeBody(std::string_view contentEncoding, std::string body,
                               const std::optional<Error>& readError,
                               std::size_t maxSize = static_cast<std::size_t>(-1));

}  // namespace ew::client
