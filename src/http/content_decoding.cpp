#include "http/content_decoding.hpp"

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/memory.hpp"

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
    Output(std::size_t maxOutput, std::size_t expected) : max_(maxOutput) {
        // Room for what the stream is expected to decode to, so the output is not copied each
        // time it outgrows its buffer; pages reserved and never written cost no memory.
        if (expected > 0) data_.reserve(std::min(expected, max_) + 1);
        platform::adviseLargePages(data_.data(), data_.capacity());
    }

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
    // What was decoded (within the limit), handed on.
    std::string release() {
        data_.resize(std::min(filled_, max_));
        filled_ = 0;
        return std::move(data_);
    }

  private:
    std::string data_;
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

// A body arriving in pieces states no decoded size up front (nor does brotli's at all); text,
// which bundles are, rarely shrinks to less than this share, and room reserved beyond what is
// written is never touched. Repetitive sources reach ten to one, so an estimate of eight would
// have the output copied once near its end.
constexpr std::size_t kExpectedRatio = 32;

}  // namespace

std::size_t expectedDecodedSize(Coding coding, std::size_t encodedSize) {
    if (coding == Coding::Identity) return encodedSize;
    return encodedSize > kUnlimited / kExpectedRatio ? kUnlimited : encodedSize * kExpectedRatio;
}

struct Decoder::State {
    State(Coding c, DecodeWording w, std::size_t maxOutput, std::size_t expected)
        : coding(c), words(std::move(w)), out(maxOutput, expected) {}

    // fixed text: every failure below
    void fail(const std::string& context, Error cause) {
        failed = inContext(context, std::move(cause));
    }
    const std::string& gzipContext() const { return headerRead ? words.reading : words.opening; }

    void feedIdentity(std::string_view piece) {
        while (!piece.empty()) {
            std::size_t room = 0;
            char* at = out.window(room);
            const std::size_t n = std::min(room, piece.size());
            std::memcpy(at, piece.data(), n);
            piece.remove_prefix(n);
            if (!out.took(n)) return fail(words.reading, Error(std::string(kBodyTooLarge)));
        }
    }

    // One piece of at most kMaxGzipInputPiece bytes.
    void feedGzip(std::string_view piece) {
        z_stream& z = inflater->z;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z.avail_in = static_cast<uInt>(piece.size());
        for (;;) {
            if (memberEnded) {
                // Input after the end of a member: another member, whose header is checked like
                // the first one's.
                if (int rc = inflateReset(&z); rc != Z_OK) {
                    return fail(gzipContext(), gzipDamage(words, z, rc));
                }
                memberEnded = false;
            }
            std::size_t room = 0;
            z.next_out = reinterpret_cast<Bytef*>(out.window(room));
            z.avail_out = static_cast<uInt>(room);
            const int rc = inflate(&z, Z_NO_FLUSH);
            headerRead = headerRead || header.done == 1;
            if (!out.took(room - z.avail_out)) {
                return fail(gzipContext(), Error(std::string(kBodyTooLarge)));
            }
            if (rc == Z_STREAM_END) {
                memberEnded = true;
                if (z.avail_in == 0) return;
                continue;
            }
            // Everything given is taken and no more output is pending: the rest of the body
            // is awaited.
            if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)) return;
            if (rc != Z_OK) return fail(gzipContext(), gzipDamage(words, z, rc));
        }
    }

    void feedBrotli(std::string_view piece) {
        if (brotliDone)
            return fail(words.reading, Error("brotli: data after the end of the stream"));
        const auto* next = reinterpret_cast<const std::uint8_t*>(piece.data());
        std::size_t avail = piece.size();
        for (;;) {
            std::size_t room = 0;
            auto* outNext = reinterpret_cast<std::uint8_t*>(out.window(room));
            std::size_t outAvail = room;
            BrotliDecoderResult r = BrotliDecoderDecompressStream(brotli->s, &avail, &next,
                                                                  &outAvail, &outNext, nullptr);
            if (!out.took(room - outAvail)) {
                return fail(words.reading, Error(std::string(kBodyTooLarge)));
            }
            switch (r) {
                case BROTLI_DECODER_RESULT_SUCCESS:
                    brotliDone = true;
                    if (avail != 0) {
                        fail(words.reading, Error("brotli: data after the end of the stream"));
                    }
                    return;
                case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                    continue;
                case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                    return;
                case BROTLI_DECODER_RESULT_ERROR:
                    return fail(
                        words.reading,
                        Error("brotli: " + brotliReason(BrotliDecoderGetErrorCode(brotli->s))));
            }
        }
    }

    // Whether the stream came to its end.
    bool whole() const {
        switch (coding) {
            case Coding::Identity:
                return true;
            case Coding::Gzip:
                return memberEnded;
            case Coding::Brotli:
                return brotliDone;
        }
        return true;
    }

    Coding coding;
    DecodeWording words;
    Output out;
    std::optional<Error> failed;
    // gzip: the first member's header decides which context a failure is given.
    std::optional<Inflater> inflater;
    gz_header header{};
    bool headerRead = false;
    bool memberEnded = false;
    std::optional<BrotliState> brotli;
    bool brotliDone = false;
};

// fixed text: its failures
Decoder::Decoder(Coding coding, DecodeWording words, std::size_t maxOutput, std::size_t expected)
    : state_(std::make_unique<State>(coding, std::move(words), maxOutput, expected)) {
    State& s = *state_;
    if (coding == Coding::Gzip) {
        s.inflater.emplace();
        if (!s.inflater->ready()) {
            s.fail(s.words.opening, Error("gzip: cannot start the decoder"));
        } else {
            inflateGetHeader(&s.inflater->z, &s.header);
        }
    } else if (coding == Coding::Brotli) {
        s.brotli.emplace();
        if (s.brotli->s == nullptr) s.fail(s.words.reading, Error("brotli: out of memory"));
    }
}

Decoder::~Decoder() = default;

Status Decoder::feed(std::string_view piece) {
    State& s = *state_;
    if (!s.failed && !piece.empty()) {
        switch (s.coding) {
            case Coding::Identity:
                s.feedIdentity(piece);
                break;
            case Coding::Gzip:
                // zlib counts its input in 32 bits.
                while (!piece.empty() && !s.failed) {
                    const std::size_t n = std::min(piece.size(), kMaxGzipInputPiece);
                    s.feedGzip(piece.substr(0, n));
                    piece.remove_prefix(n);
                }
                break;
            case Coding::Brotli:
                s.feedBrotli(piece);
                break;
        }
    }
    if (s.failed) return *s.failed;
    return Ok{};
}

Decoded Decoder::finish(const std::optional<Error>& cut) {
    State& s = *state_;
    if (!s.failed && !s.whole()) {
        s.fail(s.coding == Coding::Gzip ? s.gzipContext() : s.words.reading,
               cut ? *cut : s.words.truncated);
    }
    return Decoded{s.out.release(), std::move(s.failed)};
}

Decoded gunzip(std::string_view body, const DecodeWording& words, std::size_t inputPiece,
               std::size_t maxOutput) {
    inputPiece = std::clamp<std::size_t>(inputPiece, 1, kMaxGzipInputPiece);
    Decoder decoder(Coding::Gzip, words, maxOutput, gzipStatedSize(body));
    for (std::size_t at = 0; at < body.size(); at += inputPiece) {
        if (!decoder.feed(body.substr(at, inputPiece))) break;
    }
    return decoder.finish();
}

Decoded unbrotli(std::string_view body, const DecodeWording& words, std::size_t maxOutput) {
    Decoder decoder(Coding::Brotli, words, maxOutput,
                    expectedDecodedSize(Coding::Brotli, body.size()));
    (void)decoder.feed(body);  // a failure is finish's to tell
    return decoder.finish();
}

}  // namespace ew::http
