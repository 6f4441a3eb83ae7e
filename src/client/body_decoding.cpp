#include "client/body_decoding.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace ew::client {
namespace {

// fixed text, both
constexpr std::string_view kCreate = "failed to create gzip decompressor";
constexpr std::string_view kRead = "failed to read response data";

// zlib's and brotli's own reasons. A gzip stream of one or more members is read as one; the
// first member's header is checked before anything else is decoded, so a body that is not gzip
// at all fails as the decoder's creation, and everything after it fails as reading.
http::DecodeWording wording() {
    http::DecodeWording words;
    words.opening = kCreate;
    words.reading = kRead;
    return words;
}

http::Coding codingOf(std::string_view contentEncoding) {
    if (contentEncoding == "br") return http::Coding::Brotli;
    if (contentEncoding == "gzip") return http::Coding::Gzip;
    return http::Coding::Identity;
}

}  // namespace

bool BodyDecoder::open(const http::Response& answer) {
    decoder_.reset();
    if (answer.status != 200) return false;
    const http::Coding coding = codingOf(answer.header("Content-Encoding").value_or(""));
    // Beyond the limit, the room would only go unused.
    const auto length = static_cast<std::size_t>(
        std::min<std::uint64_t>(answer.announcedLength().value_or(0), maxSize_));
    decoder_.emplace(coding, wording(), maxSize_, http::expectedDecodedSize(coding, length));
    return true;
}

Status BodyDecoder::take(std::string_view bytes) {
    return decoder_->feed(bytes);
}

// When the decoder wanted more input than the body held, the read failure that cut the body
// short explains that best.
Result<std::string> BodyDecoder::finish(const std::optional<Error>& readError) {
    if (!decoder_) decoder_.emplace(http::Coding::Identity, wording(), maxSize_);
    http::Decoded d = decoder_->finish(readError);
    decoder_.reset();
    if (d.error) return *d.error;
    if (readError) return wrap(kRead, *readError);
    return std::move(d.data);
}

}  // namespace ew::client
