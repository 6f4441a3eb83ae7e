// The content decoders (http::gunzip, http::unbrotli) and the body decoding of a download
// (client::BodyDecoder, handed the body in pieces as it arrives), on any body. Each decoder is held
// against its library's reading of the whole body in one call, which shares none of the decoder's
// piecewise input and output handling: both succeed with the same bytes, or both fail for the same
// reason (gzip: with the same bytes decoded before it). Whatever the compressors make of a body
// decodes back to it, and a body in any other encoding passes through as it came.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/body_decoding.hpp"
#include "fuzz.hpp"
#include "http/content_decoding.hpp"

namespace {

using ew::fuzz::printable;
using ew::fuzz::require;

// A gzip decoding as zlib gives it with the whole body in hand: each member inflated by one
// call with all the input (the output grown only when it runs out), the next member started
// where one ends. A failure is zlib's message, or "unexpected EOF" when the body ends first.
struct OneShot {
    std::string data;
    std::optional<std::string> error;
};

OneShot gunzipWhole(std::string_view body) {
    OneShot out;
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) ew::fuzz::fail("inflateInit2");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    std::string buffer(4 * body.size() + 1024, '\0');
    std::size_t used = 0;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(buffer.data() + used);
        z.avail_out = static_cast<uInt>(buffer.size() - used);
        int rc = inflate(&z, Z_FINISH);
        used = buffer.size() - z.avail_out;
        if (rc == Z_STREAM_END) {
            if (z.avail_in == 0) break;
            inflateReset(&z);
            continue;
        }
        if (rc == Z_BUF_ERROR && z.avail_out == 0) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0)) {
            out.error = "unexpected EOF";
        } else {
            out.error = std::string("gzip: ") + (z.msg != nullptr ? z.msg : "no message");
        }
        break;
    }
    inflateEnd(&z);
    buffer.resize(used);
    out.data = std::move(buffer);
    return out;
}

// A download's body as the transport hands it to its decoder: the answer, then the body in
// pieces of a size the body chooses.
ew::Result<std::string> downloaded(std::string_view encoding, std::string_view body) {
    ew::http::Response answer;
    answer.status = 200;
    answer.headers = {{"Content-Encoding", std::string(encoding)}};
    ew::client::BodyDecoder decoder;
    if (!decoder.open(answer)) ew::fuzz::fail("a 200 answer's body not taken");
    const std::size_t piece = 1 + body.size() % 11;
    for (std::size_t at = 0; at < body.size(); at += piece) {
        if (!decoder.take(body.substr(at, piece))) break;
    }
    return decoder.finish(std::nullopt);
}

std::string describe(const ew::http::Decoded& d) {
    return (d.error ? "error " + printable(d.error->text()) : std::string("ok")) + ", " +
           std::to_string(d.data.size()) + " bytes";
}

std::string describe(const OneShot& d) {
    return (d.error ? "error " + printable(*d.error) : std::string("ok")) + ", " +
           std::to_string(d.data.size()) + " bytes";
}

void checkGzip(std::string_view body) {
    const ew::http::Decoded whole = ew::http::gunzip(body);
    const OneShot want = gunzipWhole(body);
    const std::string shown =
        printable(body, 64) + ": decoder " + describe(whole) + ", zlib " + describe(want);
    require(whole.error.has_value() == want.error.has_value(),
            "gunzip and zlib disagree on success", shown);
    require(!whole.error || whole.error->text() == *want.error,
            "gunzip fails for another reason than zlib", shown);
    require(whole.data == want.data, "gunzip decodes other bytes than zlib", shown);

    // The result does not depend on the size of the pieces zlib is handed.
    const std::size_t piece = 1 + body.size() % 7;
    const ew::http::Decoded pieces = ew::http::gunzip(body, {}, piece);
    require(pieces.data == whole.data && pieces.error.has_value() == whole.error.has_value() &&
                (!pieces.error || pieces.error->text() == whole.error->text()),
            "gunzip's result depends on its input piece size",
            shown + "; in pieces of " + std::to_string(piece) + ": " + describe(pieces));

    auto viaBody = downloaded("gzip", body);
    require(viaBody.ok() == !whole.error && (!viaBody || *viaBody == whole.data),
            "a gzip download decodes otherwise than gunzip", shown);
}

// Brotli bodies can expand by far more than gzip's 1:1032; bodies that would decode to more
// than this are left out rather than waited for.
constexpr std::size_t kBrotliCeiling = 16 << 20;

// A brotli decoding with the whole body and all the room it may need handed over in one call.
// Unlike the library's one-shot BrotliDecoderDecompress, which ignores what follows the end of
// the stream, this tells how the body ended.
struct WholeBrotli {
    BrotliDecoderResult result;
    std::size_t left;  // input after the end of the stream
    std::string_view data;
};

WholeBrotli unbrotliWhole(std::string_view body) {
    // Once for the process: a fresh 16 MiB for every input would cost more than the decoding.
    static const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kBrotliCeiling);
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) ew::fuzz::fail("BrotliDecoderCreateInstance");
    const auto* next = reinterpret_cast<const std::uint8_t*>(body.data());
    std::size_t left = body.size();
    std::uint8_t* out = buffer.get();
    std::size_t room = kBrotliCeiling;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state, &left, &next, &room, &out, nullptr);
    BrotliDecoderDestroyInstance(state);
    return {result, left, {reinterpret_cast<const char*>(buffer.get()), kBrotliCeiling - room}};
}

void checkBrotli(std::string_view body) {
    const WholeBrotli want = unbrotliWhole(body);
    if (want.result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return;

    const ew::http::Decoded got = ew::http::unbrotli(body);
    const auto shown = [&] {
        return printable(body, 64) + ": decoder " + describe(got) + ", whole: result " +
               std::to_string(want.result) + ", " + std::to_string(want.data.size()) + " bytes, " +
               std::to_string(want.left) + " left";
    };
    const std::string reason = got.error ? got.error->text() : "";
    switch (want.result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            if (want.left == 0) {
                require(!got.error, "unbrotli fails on a whole stream", shown);
            } else {
                require(reason == "brotli: data after the end of the stream",
                        "unbrotli takes data after the end of the stream", shown);
            }
            require(got.data == want.data, "unbrotli decodes other bytes", shown);
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            require(reason == "unexpected EOF", "a cut brotli stream reported otherwise", shown);
            break;
        default:
            require(reason.starts_with("brotli: ") &&
                        reason != "brotli: data after the end of the stream",
                    "a damaged brotli stream reported otherwise", shown);
            break;
    }

    auto viaBody = downloaded("br", body);
    require(viaBody.ok() == !got.error && (!viaBody || *viaBody == got.data),
            "a brotli download decodes otherwise than unbrotli", shown);
}

std::string gzipped(std::string_view data, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        ew::fuzz::fail("deflateInit2");
    }
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) ew::fuzz::fail("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string brotlied(std::string_view data, int quality) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(quality, 16, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        ew::fuzz::fail("BrotliEncoderCompress");
    }
    out.resize(size);
    return out;
}

void checkRoundTrips(std::string_view body) {
    const int level = static_cast<int>(body.size() % 10);
    const std::string gz = gzipped(body, level);
    const ew::http::Decoded fromGzip = ew::http::gunzip(gz);
    require(!fromGzip.error && fromGzip.data == body, "a gzip body does not decode back",
            printable(body, 64) + " at level " + std::to_string(level) + ": " + describe(fromGzip));
    // Members one after another read as one stream.
    const std::size_t half = body.size() / 2;
    const ew::http::Decoded fromMembers =
        ew::http::gunzip(gzipped(body.substr(0, half), level) + gzipped(body.substr(half), 1));
    require(!fromMembers.error && fromMembers.data == body,
            "a gzip body of two members does not decode back",
            printable(body, 64) + ": " + describe(fromMembers));

    const int quality = static_cast<int>(body.size() % 6);
    const ew::http::Decoded fromBrotli = ew::http::unbrotli(brotlied(body, quality));
    require(!fromBrotli.error && fromBrotli.data == body, "a brotli body does not decode back",
            printable(body, 64) + " at quality " + std::to_string(quality) + ": " +
                describe(fromBrotli));
}

void checkIdentity(std::string_view body) {
    for (std::string_view encoding : {"", "identity", "GZIP", "Br", "deflate", "gzip, br"}) {
        auto got = downloaded(encoding, body);
        require(got && *got == body, "a body in another encoding changed",
                std::string(encoding) + ": " + printable(body, 64));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body = ew::fuzz::asText(data, size);
    checkGzip(body);
    checkBrotli(body);
    checkRoundTrips(body);
    checkIdentity(body);
    return 0;
}
