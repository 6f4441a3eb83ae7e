/*
 * Computes SHA-256 by feeding the input, 64 bytes at a time, to a compression function that
 * updates an eight-word state. The tail is then padded into one or two final blocks, and the state
 * is written out big-endian. Two compression functions share one signature: a portable one and, on
 * x86 builds with GCC-style compilers, one that uses the processor's SHA instructions. The faster
 * one is picked once per process from a CPUID probe and reused after that. The test entry point
 * always uses the portable one, so both paths can be compared on the same input.
 */
#include "eszip/sha256.hpp"

#include <cstddef>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#include <immintrin.h>
#define EW_SHA_NI 1
#endif

namespace ew::eszip {
namespace {

// One constant is added per round. The SHA-NI path loads them four at a time, so they must stay
// contiguous and in this order.
constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Rotate right. Callers only pass n from 2 to 25, so neither shift reaches 32.
constexpr std::uint32_t rotr(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// Updates state in place from one block. The block must have 64 readable bytes and need not be
// aligned.
void compress(std::uint32_t state[8], const unsigned char* block) {
    std::uint32_t w[64];
    // The first 16 schedule words are the block read as big-endian 32-bit words.
    for (int i = 0; i < 16; ++i) {
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
               std::uint32_t(block[4 * i + 2]) << 8 | std::uint32_t(block[4 * i + 3]);
    }
    // Each later word mixes four earlier ones. All sums wrap modulo 2^32 through unsigned
    // overflow.
    for (int i = 16; i < 64; ++i) {
        std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // The rounds work on copies, and the results are added back into state only after all 64
    // rounds.
    for (int i = 0; i < 64; ++i) {
        std::uint32_t t1 =
            h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#ifdef EW_SHA_NI
// The same compression with the x86 SHA extensions, several times faster: digests of a large
// bundle would otherwise cost more than everything else the reader does together.
__attribute__((target("sha,sse4.1"))) void compressShaNi(std::uint32_t state[8],
                                                         const unsigned char* block) {
    // Reverses the bytes within each 32-bit lane, so the big-endian message words load in native
    // order.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The instructions keep the state as two vectors ordered ABEF and CDGH, so the eight words are
    // regrouped here and regrouped back at the end.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xb1);
    __m128i state1 =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1b);
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);  // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xf0);       // CDGH
    const __m128i abefSaved = state0, cdghSaved = state1;

    __m128i w[16];
    // Each iteration covers four schedule words and four rounds, two per rnds2 call. The first
    // four groups come straight from the block; each later group is derived from the four before
    // it.
    for (int g = 0; g < 16; ++g) {
        if (g < 4) {
            w[g] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * g)), byteSwap);
        } else {
            __m128i t = _mm_sha256msg1_epu32(w[g - 4], w[g - 3]);
            t = _mm_add_epi32(t, _mm_alignr_epi8(w[g - 1], w[g - 2], 4));
            w[g] = _mm_sha256msg2_epu32(t, w[g - 1]);
        }
        __m128i msg =
            _mm_add_epi32(w[g], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g)));
        state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
        // The second pair of rounds uses the upper two message words, which the 0x0e shuffle moves
        // down.
        state0 = _mm_sha256rnds2_epu32(state0, state1, _mm_shuffle_epi32(msg, 0x0e));
    }
    state0 = _mm_add_epi32(state0, abefSaved);
    state1 = _mm_add_epi32(state1, cdghSaved);

    tmp = _mm_shuffle_epi32(state0, 0x1b);        // FEBA
    state1 = _mm_shuffle_epi32(state1, 0xb1);     // DCHG
    state0 = _mm_blend_epi16(tmp, state1, 0xf0);  // DCBA
    state1 = _mm_alignr_epi8(state1, tmp, 8);     // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}

bool hasShaNi() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Requires SSSE3 (bit 9) and SSE4.1 (bit 19) in leaf 1 ECX, and SHA (bit 29) in leaf 7 EBX. A
    // failed query counts as absent.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 19)) || !(c & (1u << 9))) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & (1u << 29)) != 0;
}
#endif

using Compress = void (*)(std::uint32_t[8], const unsigned char*);

Compress bestCompress() {
#ifdef EW_SHA_NI
    // A function-local static is initialised once, thread-safely, on first call.
    static const Compress chosen = hasShaNi() ? compressShaNi : compress;
    return chosen;
#else
    return compress;
#endif
}

Sha256Digest digestWith(Compress compress, std::string_view data) {
    std::uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t n = data.size();
    // Full blocks are compressed straight from the input, so fewer than 64 bytes remain
    // afterwards.
    for (; n >= 64; n -= 64, p += 64) compress(state, p);

    // The tail, the 0x80 marker and the 64-bit bit length fill one or two final blocks.
    unsigned char tail[128] = {};
    std::memcpy(tail, p, n);
    tail[n] = 0x80;
    // Worked example: 55 leftover bytes plus the marker and 8 length bytes fill exactly 64, so one
    // block is enough; 56 leftover bytes need 65, so two are used.
    const std::size_t blocks = n + 9 <= 64 ? 1 : 2;
    const std::uint64_t bits = std::uint64_t(data.size()) * 8;
    // The bit count goes big-endian into the last eight bytes of the final block. The bytes in
    // between are already zero from the initialiser.
    for (int i = 0; i < 8; ++i)
        tail[blocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    for (std::size_t i = 0; i < blocks; ++i) compress(state, tail + 64 * i);

    Sha256Digest out;
    // The digest is the state words written big-endian.
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = static_cast<std::uint8_t>(state[i] >> 24);
        out[4 * i + 1] = static_cast<std::uint8_t>(state[i] >> 16);
        out[4 * i + 2] = static_cast<std::uint8_t>(state[i] >> 8);
        out[4 * i + 3] = static_cast<std::uint8_t>(state[i]);
    }
    return out;
}

}  // namespace

Sha256Digest sha256(std::string_view data) {
    return digestWith(bestCompress(), data);
}

namespace detail {
Sha256Digest sha256Portable(std::string_view data) {
    return digestWith(compress, data);
}
}  // namespace detail

}  // namespace ew::eszip
