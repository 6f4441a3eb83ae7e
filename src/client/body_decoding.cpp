#include "client/body_decoding.hpp"

#include <utility>

#include "http/content_decoding.hpp"

namespace ew::client {
namespace {

// fixed text, both
constexpr std::string_view kCreate = "failed to create gzip decompressor";
constexpr std::string_view kRead = "failed to read response data";

// zlib's and brotli's own reasons; when the decoder wanted more input than the body held, the
// read failure that cut the body short explains that best, when there was one.
http::DecodeWording wording(const std::optional<Error>& readError) {
    http::DecodeWording words;
    if (readError) words.truncated = *readError;
    words.opening = kCreate;
    words.reading = kRead;
    return words;
}

Result<std::string> decoded(http::Decoded d, const std::optional<Error>& readError) {
    if (d.error) return *d.error;
    if (readError) return wrap(kRead, *readError);
    return std::move(d.data);
}

}  // namespace

// A gzip stream of one or more members is read as one. The first member's header is checked
// before anything else is decoded, so a body that is not gzip at all fails as the decoder's
// creation; everything after it fails as reading.
Result<std::string> decodeBody(std::string_view contentEncoding, std::string body,
                               const std::optional<Error>& readError, std::size_t maxSize) {
    if (contentEncoding == "br")
        return decoded(http::unbrotli(body, wording(readError), maxSize), readError);
    if (contentEncoding == "gzip") {
        return decoded(http::gunzip(body, wording(readError), http::kMaxGzipInputPiece, maxSize),
                       readError);
    }
    if (readError) return wrap(kRead, *readError);
    return body;
}

}  // namespace ew::client
