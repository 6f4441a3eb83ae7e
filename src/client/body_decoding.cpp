#include "client/body_decoding.hpp"

#include <brotli/decode.h>
#include <zlib.h>

#include <cctype>
#include <cstdint>

namespace ew::client {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// The decoder wanted more input than the body held: the read failure that cut the body short
// explains that best, when there was one.
Error endOfInput(const std::optional<Error>& readError) {
    return readError ? *readError : Error("unexpected EOF");
}

// zlib's gzip errors carry no prefix of their own.
Error gzipError(const z_stream& z, int rc) {
    std::string reason = z.msg != nullptr ? z.msg : "error " + std::to_string(rc);
    return Error("gzip: " + reason);
}

struct Inflater {
    z_stream z{};
    bool ready = false;
    Inflater() { ready = inflateInit2(&z, 16 + MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready) inflateEnd(&z);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

// A gzip stream of one or more members read as one. The first member's header is checked
// before anything else is decoded, so a body that is not gzip at all fails as the decoder's
// creation; everything after it fails as reading.
Result<std::string> gunzip(std::string_view body, const std::optional<Error>& readError) {
    constexpr std::string_view kCreate = "failed to create gzip decompressor";
    constexpr std::string_view kRead = "failed to read response data";
    Inflater inf;
    if (!inf.ready) return wrap(kCreate, Error("gzip: cannot start the decoder"));
    gz_header header{};
    inflateGetHeader(&inf.z, &header);
    bool firstHeaderRead = false;
    auto fail = [&](Error cause) -> Error {
        return wrap(firstHeaderRead ? kRead : kCreate, std::move(cause));
    };

    std::string out;
    char buf[kChunk];
    inf.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    inf.z.avail_in = static_cast<uInt>(body.size());
    for (;;) {
        inf.z.next_out = reinterpret_cast<Bytef*>(buf);
        inf.z.avail_out = sizeof buf;
        int rc = inflate(&inf.z, Z_NO_FLUSH);
        firstHeaderRead = firstHeaderRead || header.done == 1;
        out.append(buf, sizeof buf - inf.z.avail_out);
        if (rc == Z_STREAM_END) {
            if (inf.z.avail_in == 0) break;
            // Another member follows; its header is checked like the first one's.
            if (inflateReset(&inf.z) != Z_OK) return fail(gzipError(inf.z, rc));
            continue;
        }
        if (rc == Z_BUF_ERROR || (rc == Z_OK && inf.z.avail_in == 0 && inf.z.avail_out != 0)) {
            return fail(endOfInput(readError));
        }
        if (rc != Z_OK) return fail(gzipError(inf.z, rc));
    }
    if (readError) return wrap(kRead, *readError);
    return out;
}

struct BrotliState {
    BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    ~BrotliState() {
        if (s != nullptr) BrotliDecoderDestroyInstance(s);
    }
    BrotliState() = default;
    BrotliState(const BrotliState&) = delete;
    BrotliState& operator=(const BrotliState&) = delete;
};

// "_ERROR_FORMAT_PADDING_1" reads better as "format padding 1".
std::string brotliReason(BrotliDecoderErrorCode code) {
    std::string raw = BrotliDecoderErrorString(code);
    std::string_view v = raw;
    while (!v.empty() && v.front() == '_') v.remove_prefix(1);
    if (v.starts_with("ERROR_")) v.remove_prefix(6);
    std::string out;
    for (char c : v) {
        out.push_back(c == '_' ? ' '
                               : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

Result<std::string> unbrotli(std::string_view body, const std::optional<Error>& readError) {
    constexpr std::string_view kRead = "failed to read response data";
    BrotliState st;
    if (st.s == nullptr) return wrap(kRead, Error("brotli: out of memory"));
    std::string out;
    const auto* next = reinterpret_cast<const std::uint8_t*>(body.data());
    std::size_t avail = body.size();
    std::uint8_t buf[kChunk];
    for (;;) {
        std::uint8_t* outNext = buf;
        std::size_t outAvail = sizeof buf;
        BrotliDecoderResult r =
            BrotliDecoderDecompressStream(st.s, &avail, &next, &outAvail, &outNext, nullptr);
        out.append(reinterpret_cast<const char*>(buf), sizeof buf - outAvail);
        switch (r) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (avail != 0)
                    return wrap(kRead, Error("brotli: data after the end of the stream"));
                if (readError) return wrap(kRead, *readError);
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                return wrap(kRead, endOfInput(readError));
            case BROTLI_DECODER_RESULT_ERROR:
                return wrap(kRead,
                            Error("brotli: " + brotliReason(BrotliDecoderGetErrorCode(st.s))));
        }
    }
}

}  // namespace

Result<std::string> decodeBody(std::string_view contentEncoding, std::string_view body,
                               const std::optional<Error>& readError) {
    if (contentEncoding == "br") return unbrotli(body, readError);
    if (contentEncoding == "gzip") return gunzip(body, readError);
    if (readError) return wrap("failed to read response data", *readError);
    return std::string(body);
}

}  // namespace ew::client
