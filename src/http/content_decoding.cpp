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
// fixed text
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
// fixed text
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

// The decoded bytes are written straight into the output, a window of at most kOutputPiece
// bytes at a time past what it holds. The window reaches one byte beyond the limit at most, so
// a body that decodes to more is caught once it has filled that byte, having held no more.
class Output {
  public:
    Output(std::string& data, std::size_t maxOutput, std::size_t expected)
        : data_(data), max_(maxOutput) {
        // Room for what the stream says it decodes to, so the output is not copied each time it
        // outgrows its buffer; pages reserved and never written cost no memory.
        if (expected > 0) data_.reserve(std::min(expected, max_) + 1);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // The next window: its start and size.
    char* window(std::size_t& size) {
        const std::size_t allowed = max_ - filled_;  // the limit minus what is held
        size = allowed >= kOutputPiece ? kOutputPiece : allowed + 1;
        // A window that ran past the room reserved would move everything decoded so far into
        // a buffer twice the size, holding both for a moment: the last window takes only what
        // is left, and the output grows only once it is full.
        const std::size_t spare = data_.capacity() - filled_;
        if (spare > 0 && spare < size) size = spare;
        if (data_.size() < filled_ + size) data_.resize(filled_ + size);
        return data_.data() + filled_;
    }
    // `n` bytes of the window were written; false once they pass the limit.
    bool took(std::size_t n) {
        filled_ += n;
        return filled_ <= max_;
    }
    // Cuts the output to what was decoded (within the limit), before it is handed on.
    void finish() { data_.resize(std::min(filled_, max_)); }

  private:
    std::string& data_;
    std::size_t max_;
    std::size_t filled_ = 0;
};

// Deflate never makes more than this of one byte, so a stated size beyond it is a lie.
constexpr std::size_t kDeflateMostRatio = 1032;

// What a gzip stream's last member says it decodes to (its length modulo 2^32): the whole
// output of a stream of one member, which is what servers send. The trailer is the sender's
// word, so it is believed only as far as the body could decode to.
std::size_t gzipStatedSize(std::string_view body) {
    if (body.size() < 18) return 0;
    const auto* end = reinterpret_cast<const unsigned char*>(body.data() + body.size());
    const std::size_t stated =
        static_cast<std::size_t>(end[-4]) | static_cast<std::size_t>(end[-3]) << 8 |
        static_cast<std::size_t>(end[-2]) << 16 | static_cast<std::size_t>(end[-1]) << 24;
    return std::min(stated, body.size() * kDeflateMostRatio);
}

// Brotli states no decoded size; text, which bundles are, rarely shrinks to less than this
// share, and room reserved beyond what is written is never touched. Repetitive sources reach
// ten to one, so an estimate of eight would have the output copied once near its end.
constexpr std::size_t kBrotliExpectedRatio = 32;

}  // namespace

// fixed text: its failures
Decoded gunzip(std::string_view body, const DecodeWording& words, std::size_t inputPiece,
               std::size_t maxOutput) {
    inputPiece = std::clamp<std::size_t>(inputPiece, 1, kMaxGzipInputPiece);
    Decoded out;
    // The first member's header decides which context a failure is given.
    bool headerRead = false;
    Output sink(out.data, maxOutput, gzipStatedSize(body));
    auto fail = [&](Error cause) {
        sink.finish();
        out.error = inContext(headerRead ? words.reading : words.opening, std::move(cause));
        return std::move(out);
    };
    Inflater inf;
    if (!inf.ready()) return fail(Error("gzip: cannot start the decoder"));
    gz_header header{};
    inflateGetHeader(&inf.z, &header);

    std::string_view pending = body;  // not yet handed to zlib
    auto inputEnded = [&] { return inf.z.avail_in == 0 && pending.empty(); };
    for (;;) {
        if (inf.z.avail_in == 0 && !pending.empty()) {
            std::size_t n = std::min(pending.size(), inputPiece);
            inf.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pending.data()));
            inf.z.avail_in = static_cast<uInt>(n);
            pending.remove_prefix(n);
        }
        std::size_t room = 0;
        inf.z.next_out = reinterpret_cast<Bytef*>(sink.window(room));
        inf.z.avail_out = static_cast<uInt>(room);
        int rc = inflate(&inf.z, Z_NO_FLUSH);
        headerRead = headerRead || header.done == 1;
        if (!sink.took(room - inf.z.avail_out)) return fail(Error(std::string(kBodyTooLarge)));
        if (rc == Z_STREAM_END) {
            if (inputEnded()) {
                sink.finish();
                return out;
            }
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

// fixed text: its failures
Decoded unbrotli(std::string_view body, const DecodeWording& words, std::size_t maxOutput) {
    Decoded out;
    const std::size_t expected = body.size() > kUnlimited / kBrotliExpectedRatio
                                     ? kUnlimited
                                     : body.size() * kBrotliExpectedRatio;
    Output sink(out.data, maxOutput, expected);
    auto fail = [&](Error cause) {
        sink.finish();
        out.error = inContext(words.reading, std::move(cause));
        return std::move(out);
    };
    BrotliState st;
    if (st.s == nullptr) return fail(Error("brotli: out of memory"));
    const auto* next = reinterpret_cast<const std::uint8_t*>(body.data());
    std::size_t avail = body.size();
    for (;;) {
        std::size_t room = 0;
        auto* outNext = reinterpret_cast<std::uint8_t*>(sink.window(room));
        std::size_t outAvail = room;
        BrotliDecoderResult r =
            BrotliDecoderDecompressStream(st.s, &avail, &next, &outAvail, &outNext, nullptr);
        if (!sink.took(room - outAvail)) return fail(Error(std::string(kBodyTooLarge)));
        switch (r) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (avail != 0) return fail(Error("brotli: data after the end of the stream"));
                sink.finish();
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
