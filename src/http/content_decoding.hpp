#pragma once
// The content codings this program undoes, on a whole body in memory: gzip (one member or
// several one after another, read as one stream) and brotli.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace ew::http {

// The words a decoder's failures are given. Its callers detect the same faults but name them
// in their own ways, so the words are theirs and the decoding is shared.
struct DecodeWording {
    // The input ended inside the stream; a caller that knows why (the read that cut the body
    // short) names that cause instead.
    // fixed text
    Error truncated{"unexpected EOF"};
    // gzip: a member header that is not gzip, a checksum or length in a member's trailer that
    // does not match, any other damage. Empty: zlib's own message after "gzip: ".
    std::string invalidHeader, invalidChecksum, corrupt;
    // Put before every failure as `wrap` does (nothing when empty): `opening` until the first
    // gzip member's header is complete, `reading` afterwards and for all of brotli, whose
    // stream has no header to check.
    std::string opening, reading;
};

// The failure of a body, as it arrives or once decoded, that outgrows its limit.
inline constexpr std::string_view kBodyTooLarge = "response body too large";  // fixed text

// No limit on the decoded size.
inline constexpr std::size_t kUnlimited = static_cast<std::size_t>(-1);

// A decoded body: everything decoded, also the part before a failure, and that failure.
struct Decoded {
    std::string data;
    std::optional<Error> error;
};

// zlib counts its input in 32 bits, so a body is handed to it in pieces of at most this size.
inline constexpr std::size_t kMaxGzipInputPiece = std::size_t{1} << 30;

// Undoes gzip. An empty body is truncated like any other body that ends too early. The input
// goes to zlib in pieces of `inputPiece` bytes (at most kMaxGzipInputPiece); the result is the
// same for any size, which the tests check with small ones. A body that decodes to more than
// `maxOutput` bytes fails as kBodyTooLarge (with `words.reading` before it) once that much is
// held, so a small body that inflates without end costs no more than the limit.
Decoded gunzip(std::string_view body, const DecodeWording& words = {},
               std::size_t inputPiece = kMaxGzipInputPiece, std::size_t maxOutput = kUnlimited);

// Undoes brotli. Its failures read "brotli: <reason>", with `words.reading` before them; the
// limit is gunzip's.
Decoded unbrotli(std::string_view body, const DecodeWording& words = {},
                 std::size_t maxOutput = kUnlimited);

}  // namespace ew::http
