#include "http/content_decoding.hpp"

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <utility>

namespace ew::http {
namespace {

constexpr std::size_t kOutputPiece = 64 * 1024;

Error inContext(const std::string& context, Error cause) {
    return context.empty() ? std::move(cause) : wrap(context, std::move(cause));
}

// zlib's reason for a damaged gzip stream, in the caller's words.
Error gzipDamage(const DecodeWording& words, const z_stream& z, int rc) {
    std::string_view msg = z.msg != nullptr ? z.msg : "";
    const std::string* chosen = &words.corrupt;
    if (msg == "incorrect header check" || msg == "unknown compression method") {
        chosen = &words.invalidHeader;
    } else if (msg == "incorrect data check" || msg == "incorrect length check") {
        chosen = &words.invalidChecksum;
    }
    if (!chosen->empty()) return Error(*chosen);
    return Error("gzip: " +
                 (z.msg != nullptr ? std::string(z.msg) : "error " + std::to_string(rc)));
}

class Inflater {
  public:
    Inflater() { ready_ = inflateInit2(&z, 16 + MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready_) inflateEnd(&z);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool ready() const { return ready_; }

    z_stream z{};

  private:
    bool ready_ = false;
};

class BrotliState {
  public:
    BrotliState() = default;
    ~BrotliState() {
        if (s != nullptr) BrotliDecoderDestroyInstance(s);
    }
    BrotliState(const BrotliState&) = delete;
    BrotliState& operator=(const BrotliState&) = delete;

    BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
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

// Adds a decoded piece unless it would take the output past its limit.
bool keep(Decoded& out, const char* piece, std::size_t n, std::size_t maxOutput) {
    if (n > maxOutput - out.data.size()) return false;
    out.data.append(piece, n);
    return true;
}

}  // namespace

Decoded gunzip(std::string_view body, const DecodeWording& words, std::size_t inputPiece,
               std::size_t maxOutput) {
    inputPiece = std::clamp<std::size_t>(inputPiece, 1, kMaxGzipInputPiece);
    Decoded out;
    // The first member's header decides which context a failure is given.
    bool headerRead = false;
    auto fail = [&](Error cause) {
        out.error = inContext(headerRead ? words.reading : words.opening, std::move(cause));
        return std::move(out);
    };
    Inflater inf;
    if (!inf.ready()) return fail(Error("gzip: cannot start the decoder"));
    gz_header header{};
    inflateGetHeader(&inf.z, &header);

    std::string_view pending = body;  // not yet handed to zlib
    auto inputEnded = [&] { return inf.z.avail_in == 0 && pending.empty(); };
    std::array<char, kOutputPiece> buf;
    for (;;) {
        if (inf.z.avail_in == 0 && !pending.empty()) {
            std::size_t n = std::min(pending.size(), inputPiece);
            inf.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pending.data()));
            inf.z.avail_in = static_cast<uInt>(n);
            pending.remove_prefix(n);
        }
        inf.z.next_out = reinterpret_cast<Bytef*>(buf.data());
        inf.z.avail_out = static_cast<uInt>(buf.size());
        int rc = inflate(&inf.z, Z_NO_FLUSH);
        headerRead = headerRead || header.done == 1;
        if (!keep(out, buf.data(), buf.size() - inf.z.avail_out, maxOutput)) {
            return fail(Error(std::string(kBodyTooLarge)));
        }
        if (rc == Z_STREAM_END) {
            if (inputEnded()) return out;
            // Another member follows; its header is checked like the first one's.
            if (inflateReset(&inf.z) != Z_OK) return fail(gzipDamage(words, inf.z, rc));
            continue;
        }
        if (rc == Z_BUF_ERROR || (rc == Z_OK && inputEnded() && inf.z.avail_out != 0)) {
            return fail(words.truncated);
        }
        if (rc != Z_OK) return fail(gzipDamage(words, inf.z, rc));
    }
}

Decoded unbrotli(std::string_view body, const DecodeWording& words, std::size_t maxOutput) {
    Decoded out;
    auto fail = [&](Error cause) {
        out.error = inContext(words.reading, std::move(cause));
        return std::move(out);
    };
    BrotliState st;
    if (st.s == nullptr) return fail(Error("brotli: out of memory"));
    const auto* next = reinterpret_cast<const std::uint8_t*>(body.data());
    std::size_t avail = body.size();
    std::array<std::uint8_t, kOutputPiece> buf;
    for (;;) {
        std::uint8_t* outNext = buf.data();
        std::size_t outAvail = buf.size();
        BrotliDecoderResult r =
            BrotliDecoderDecompressStream(st.s, &avail, &next, &outAvail, &outNext, nullptr);
        if (!keep(out, reinterpret_cast<const char*>(buf.data()), buf.size() - outAvail,
                  maxOutput)) {
            return fail(Error(std::string(kBodyTooLarge)));
        }
        switch (r) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (avail != 0) return fail(Error("brotli: data after the end of the stream"));
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                return fail(words.truncated);
            case BROTLI_DECODER_RESULT_ERROR:
                return fail(Error("brotli: " + brotliReason(BrotliDecoderGetErrorCode(st.s))));
        }
    }
}

}  // namespace ew::http
