#include "http/content_decoding.hpp"
#include "support/compress.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using ew::test::gzipped;

using ew::Error;
using ew::http::Decoded;
using ew::http::DecodeWording;

std::string damaged(std::string bytes, std::size_t fromEnd) {
    bytes[bytes.size() - fromEnd] = static_cast<char>(bytes[bytes.size() - fromEnd] ^ 0x55);
    return bytes;
}

// Words unlike either caller's, so each case shows which of them a failure is given.
DecodeWording ownWords() {
    DecodeWording w;
    w.truncated = Error("cut short");
    w.invalidHeader = "bad header";
    w.invalidChecksum = "bad checksum";
    w.corrupt = "bad data";
    w.opening = "opening";
    w.reading = "reading";
    return w;
}

std::string describe(const Decoded& d) {
    return d.error ? "error: " + d.error->text() : "ok";
}

const std::string kText = "a line that compresses, a line that compresses, and one more line\n";

TEST(Gunzip, FailuresInTheCallersWordsForEveryInputPieceSize) {
    const std::string gz = gzipped(kText);
    struct Case {
        std::string name, body;
        std::string wantData;   // decoded, also before a failure
        std::string wantOwn;    // with ownWords(); "ok" when it decodes
        std::string wantPlain;  // with the default words
    };
    const Case cases[] = {
        {"one member", gz, kText, "ok", "ok"},
        {"members one after another", gzipped("ab") + gzipped("") + gzipped("cd"), "abcd", "ok",
         "ok"},
        {"empty body", "", "", "error: opening: cut short", "error: unexpected EOF"},
        {"not gzip", "not gzip at all", "", "error: opening: bad header",
         "error: gzip: incorrect header check"},
        {"unknown method", "\x1f\x8b\x07" + gz.substr(3), "", "error: opening: bad header",
         "error: gzip: unknown compression method"},
        {"cut inside the header", gz.substr(0, 5), "", "error: opening: cut short",
         "error: unexpected EOF"},
        {"cut inside the trailer", gz.substr(0, gz.size() - 3), kText, "error: reading: cut short",
         "error: unexpected EOF"},
        {"checksum mismatch", damaged(gz, 8), kText, "error: reading: bad checksum",
         "error: gzip: incorrect data check"},
        {"length mismatch", damaged(gz, 2), kText, "error: reading: bad checksum",
         "error: gzip: incorrect length check"},
        {"junk after a member", gzipped("ab") + "junk", "ab", "error: reading: bad header",
         "error: gzip: incorrect header check"},
        // A header, then a final block of the reserved type 3.
        {"damaged data", gz.substr(0, 10) + "\x07", "", "error: reading: bad data",
         "error: gzip: invalid block type"},
    };
    // zlib takes its input in pieces; where a piece ends must not matter, not even at the end
    // of a member or inside a header.
    const std::size_t pieces[] = {1, 2, 3, 7, 64, ew::http::kMaxGzipInputPiece};
    for (const auto& c : cases) {
        for (std::size_t piece : pieces) {
            SCOPED_TRACE(c.name + ", pieces of " + std::to_string(piece));
            Decoded own = ew::http::gunzip(c.body, ownWords(), piece);
            EXPECT_EQ(describe(own), c.wantOwn);
            EXPECT_EQ(own.data, c.wantData);
            Decoded plain = ew::http::gunzip(c.body, {}, piece);
            EXPECT_EQ(describe(plain), c.wantPlain);
            EXPECT_EQ(plain.data, c.wantData);
        }
    }
}

TEST(Gunzip, TheReadThatCutTheBodyShortNamesTheCause) {
    DecodeWording words = ownWords();
    words.truncated = ew::wrap("read", Error("connection reset"));
    Decoded d = ew::http::gunzip(gzipped(kText).substr(0, 20), words);
    ASSERT_TRUE(d.error);
    EXPECT_EQ(d.error->text(), "reading: read: connection reset");
    ASSERT_NE(d.error->cause(), nullptr);
    EXPECT_EQ(d.error->cause()->text(), "read: connection reset");
}

#ifndef _WIN32
// A body of more than 4 GiB without 4 GiB of memory: 65,536 empty gzip members of 64 KiB each
// (nearly all of it an extra header field, which zlib skips without reading), then a member
// holding `payload`. The empty members are one block of memory mapped again and again into
// one stretch of address space. zlib's 32-bit input count once cut such a body down to its
// first few bytes, and the decoder reported a false "unexpected EOF".
class HugeGzipBody {
  public:
    explicit HugeGzipBody(std::string_view payload) {
        const std::string last = gzipped(payload);
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t tailSpace = (last.size() + page - 1) / page * page;
        size_ = kBlock * kBlocks + tailSpace;
        base_ = static_cast<char*>(
            ::mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
        if (base_ == MAP_FAILED) {
            base_ = nullptr;
            return;
        }
        int fd = ::memfd_create("gzip-members", 0);
        if (fd < 0) return;
        bool ok = ::ftruncate(fd, kBlock) == 0;
        if (ok) {
            void* block = ::mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            ok = block != MAP_FAILED;
            if (ok) {
                for (std::size_t at = 0; at < kBlock; at += kMember) {
                    writeEmptyMember(static_cast<char*>(block) + at);
                }
                ::munmap(block, kBlock);
            }
        }
        for (std::size_t i = 0; ok && i < kBlocks; ++i) {
            ok = ::mmap(base_ + i * kBlock, kBlock, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) !=
                 MAP_FAILED;
        }
        ::close(fd);
        char* tail = base_ + kBlock * kBlocks;
        if (!ok || ::mprotect(tail, tailSpace, PROT_READ | PROT_WRITE) != 0) return;
        std::memcpy(tail, last.data(), last.size());
        body_ = std::string_view(base_, kBlock * kBlocks + last.size());
    }
    ~HugeGzipBody() {
        if (base_ != nullptr) ::munmap(base_, size_);
    }
    HugeGzipBody(const HugeGzipBody&) = delete;
    HugeGzipBody& operator=(const HugeGzipBody&) = delete;

    // Empty when the address space could not be arranged.
    std::string_view body() const { return body_; }

  private:
    static constexpr std::size_t kMember = 64 * 1024;
    static constexpr std::size_t kBlock = 64 * kMember;
    static constexpr std::size_t kBlocks = 1024;  // 4 GiB of empty members

    // Header with an extra field (FEXTRA) filling the member up to kMember, an empty final
    // block of fixed codes, then CRC-32 and length of nothing.
    static void writeEmptyMember(char* at) {
        constexpr std::size_t kExtra = kMember - 10 - 2 - 2 - 8;
        const unsigned char header[] = {0x1f, 0x8b,          8,          4, 0, 0, 0, 0, 0,
                                        0xff, kExtra & 0xff, kExtra >> 8};
        std::memcpy(at, header, sizeof header);
        std::memset(at + sizeof header, 'x', kExtra);
        const unsigned char end[] = {0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        std::memcpy(at + sizeof header + kExtra, end, sizeof end);
    }

    char* base_ = nullptr;
    std::size_t size_ = 0;
    std::string_view body_;
};

TEST(Gunzip, BodiesOf4GiBAndMore) {
    HugeGzipBody huge(kText);
    ASSERT_FALSE(huge.body().empty()) << "could not map the test body";
    ASSERT_GT(huge.body().size(), std::size_t{1} << 32);
    Decoded d = ew::http::gunzip(huge.body());
    EXPECT_EQ(describe(d), "ok");
    EXPECT_EQ(d.data, kText);
}
#endif

// "brotli, brotli, brotli and more brotli\n", compressed.
const std::string kBrotli(
    "\x1b\x26\x00\xf8\x1d\x09\x36\x4e\x74\x6f\x24\x86\x57\x62\x72\xad\x00\xc2\x42\x27\xd3\xd8"
    "\xde\x9a\x10\x45\x94\xd1\x47\x3a\xf0\x01\x40\xc3\x4f\x6a\xbf\x25\x01",
    39);
const std::string kBrotliText = "brotli, brotli, brotli and more brotli\n";

TEST(Unbrotli, FailuresInTheCallersWords) {
    struct Case {
        std::string name, body;
        std::string wantOwn;    // with ownWords(): always in the reading context
        std::string wantPlain;  // with the default words
    };
    const Case cases[] = {
        {"whole stream", kBrotli, "ok", "ok"},
        {"empty body", "", "error: reading: cut short", "error: unexpected EOF"},
        {"cut short", kBrotli.substr(0, 20), "error: reading: cut short", "error: unexpected EOF"},
        {"junk after the stream", kBrotli + "junk",
         "error: reading: brotli: data after the end of the stream",
         "error: brotli: data after the end of the stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded own = ew::http::unbrotli(c.body, ownWords());
        EXPECT_EQ(describe(own), c.wantOwn);
        Decoded plain = ew::http::unbrotli(c.body);
        EXPECT_EQ(describe(plain), c.wantPlain);
        if (!own.error) {
            EXPECT_EQ(own.data, kBrotliText);
        }
    }
    // What came before the junk is kept with the failure.
    EXPECT_EQ(ew::http::unbrotli(kBrotli + "junk").data, kBrotliText);
    // Damage is named by brotli's own reason, whose words vary between its versions.
    Decoded garbage = ew::http::unbrotli("\xff\xff\xff\xff not brotli", ownWords());
    EXPECT_TRUE(describe(garbage).starts_with("error: reading: brotli: ")) << describe(garbage);
}

std::string brotli(std::string_view data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                          data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// A small body that decodes to far more than the limit is stopped once the limit is held:
// what the decoder keeps never grows past it, however much more the body would give.
TEST(DecodedSize, BombsStopAtTheLimit) {
    constexpr std::size_t kLimit = 1 << 20;
    const std::string zeros(64 << 20, '\0');  // 64 MiB
    const std::string gzBomb = gzipped(zeros), brBomb = brotli(zeros);
    ASSERT_LT(gzBomb.size(), std::size_t{100} << 10);
    ASSERT_LT(brBomb.size(), std::size_t{1} << 10);
    const std::string exact(kLimit, 'x');
    struct Case {
        std::string name;
        std::function<Decoded(std::size_t limit)> decode;
        std::size_t limit;
        std::string want;  // "ok" or the error
    };
    const Case cases[] = {
        {"gzip bomb", [&](std::size_t l) { return ew::http::gunzip(gzBomb, ownWords(), 7, l); },
         kLimit, "error: reading: response body too large"},
        {"brotli bomb", [&](std::size_t l) { return ew::http::unbrotli(brBomb, ownWords(), l); },
         kLimit, "error: reading: response body too large"},
        {"gzip exactly at the limit",
         [&](std::size_t l) {
             return ew::http::gunzip(gzipped(exact), ownWords(), ew::http::kMaxGzipInputPiece, l);
         },
         kLimit, "ok"},
        {"gzip one byte over",
         [&](std::size_t l) {
             return ew::http::gunzip(gzipped(exact), ownWords(), ew::http::kMaxGzipInputPiece, l);
         },
         kLimit - 1, "error: reading: response body too large"},
        {"brotli exactly at the limit",
         [&](std::size_t l) { return ew::http::unbrotli(brotli(exact), ownWords(), l); }, kLimit,
         "ok"},
        {"brotli one byte over",
         [&](std::size_t l) { return ew::http::unbrotli(brotli(exact), ownWords(), l); },
         kLimit - 1, "error: reading: response body too large"},
        {"an empty limit takes an empty body",
         [&](std::size_t l) { return ew::http::unbrotli(brotli(""), ownWords(), l); }, 0, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d = c.decode(c.limit);
        EXPECT_EQ(describe(d), c.want);
        EXPECT_LE(d.data.size(), c.limit);
        EXPECT_LE(d.data.capacity(), 2 * std::max(c.limit, std::size_t{64} << 10));
    }
}

}  // namespace
