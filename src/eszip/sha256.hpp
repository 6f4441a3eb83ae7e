#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ew::eszip {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Our own SHA-256 (FIPS 180-4), so the bundle reader needs no crypto library on any platform.
// Uses the processor's SHA instructions where it has them.
Sha256Digest sha256(std::string_view data);

namespace detail {
// The plain version, whatever the processor; for the tests.
Sha256Digest sha256Portable(std::string_view data);
}  // namespace detail

}  // namespace ew::eszip
