#pragma once

#include <cstddef>
#include <string>

#include "base/error.hpp"

namespace ew::platform {

// `n` bytes from the system's cryptographically secure random source.
Result<std::string> secureRandomBytes(std::size_t n);

}  // namespace ew::platform
