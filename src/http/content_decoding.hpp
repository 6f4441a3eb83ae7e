#pragma once
// The content codings this program undoes, on a body as it arrives or whole in memory: gzip
// (one member or several one after another, read as one stream) and brotli.

#include <cstddef>
#include <memory>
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

enum class Coding { Identity, Gzip, Brotli };

// Undoes a content coding on a body that arrives in pieces, into one buffer that grows as it
// fills. Where a piece ends (inside a header, at the end of a gzip member) changes nothing. A
// body that decodes to more than `maxOutput` bytes fails as kBodyTooLarge once that much is
// held, so a small body that inflates without end costs no more than the limit. Failures are
// worded as gunzip's and unbrotli's below.
class Decoder {
  public:
    // `expected`: the decoded size to make room for up front, 0 when none is known.
    Decoder(Coding coding, DecodeWording words, std::size_t maxOutput = kUnlimited,
            std::size_t expected = 0);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The next piece of the body. A failure stands for every later piece, and for finish.
    Status feed(std::string_view piece);
    // The body has ended: everything decoded, and why the stream is not whole when it is not.
    // `cut`, the failure that ended the body early, is named instead of `words.truncated`.
    Decoded finish(const std::optional<Error>& cut = std::nullopt);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The room to make for decoding a body of `encodedSize` bytes whose decoded size is not stated.
std::size_t expectedDecodedSize(Coding coding, std::size_t encodedSize);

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
