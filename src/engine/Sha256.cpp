/*
 * Turns a byte string into its SHA-256 digest. Sha256Hex keeps eight state words, feeds them each
 * 64-byte block in order through a compress function, then one or two padded blocks, and prints
 * the words as hex. The compress function is either the portable one or the one using processor
 * instructions; both update the same state in place and must agree bit for bit. The processor is
 * asked once, at the first call.
 */
#include "Sha256.h"

#include <array>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define VETRA_SHA_EXTENSIONS 1
#endif

namespace vetra
{

namespace
{

constexpr std::array<std::uint32_t, 64> RoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: at 0 or 32 one of the shifts would be by the full width, which is undefined.
constexpr std::uint32_t RotateRight(std::uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

void Compress(std::array<std::uint32_t, 8>& state, const unsigned char* block)
{
    std::array<std::uint32_t, 64> w{};
    // The standard reads words big-endian, so bytes 61 62 63 80 (hex) become 0x61626380 on a host
    // of either byte order.
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
               std::uint32_t(block[4 * i + 2]) << 8 | std::uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 =
            RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 =
            RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::array<std::uint32_t, 8> v = state;
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t s1 =
            RotateRight(v[4], 6) ^ RotateRight(v[4], 11) ^ RotateRight(v[4], 25);
        const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
        const std::uint32_t t1 = v[7] + s1 + choice + RoundConstants[i] + w[i];
        const std::uint32_t s0 =
            RotateRight(v[0], 2) ^ RotateRight(v[0], 13) ^ RotateRight(v[0], 22);
        const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        const std::uint32_t t2 = s0 + majority;
        // The whole right side is built from the old v before the assignment, so no word is
        // overwritten while still needed.
        v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (int i = 0; i < 8; ++i)
        state[i] += v[i];
}

#ifdef VETRA_SHA_EXTENSIONS
// The processor's own SHA-256 rounds, two at a time: a history row is hashed
// for every record a batch writes, and this takes a tenth of the time.
__attribute__((target("sha,sse4.1,ssse3"))) void
CompressWithExtensions(std::array<std::uint32_t, 8>& state, const unsigned char* block)
{
    // Reverses the bytes within each 32-bit lane, since the loads are little-endian and the
    // message words big-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    // The round instruction wants the state as ABEF and CDGH, not in the order of the array, so it
    // is shuffled here and back at the end.
    tmp = _mm_shuffle_epi32(tmp, 0xB1);               // CDAB
    state1 = _mm_shuffle_epi32(state1, 0x1B);         // EFGH
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8); // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);      // CDGH
    const __m128i abefBefore = state0;
    const __m128i cdghBefore = state1;
    __m128i w[4];
    // Each pass does four rounds; w is a ring of the last four groups of schedule words.
    for (int g = 0; g < 16; ++g) {
        __m128i& now = w[g % 4];
        if (g < 4)
            now = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * g)), byteSwap);
        __m128i message = _mm_add_epi32(
            now, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&RoundConstants[size_t(4 * g)])));
        state1 = _mm_sha256rnds2_epu32(state1, state0, message);
        // Finishes the words of group g + 1, so the first made is group 4 and the last group 15.
        // It reads group g - 1 as it stands, so it must run before the msg1 step below overwrites
        // that group.
        if (g >= 3 && g <= 14) {
            __m128i& next = w[(g + 1) % 4];
            next = _mm_add_epi32(next, _mm_alignr_epi8(now, w[(g + 3) % 4], 4));
            next = _mm_sha256msg2_epu32(next, now);
        }
        // sha256rnds2 uses the two low lanes of message, so the upper two words move down for the
        // second pair of rounds.
        message = _mm_shuffle_epi32(message, 0x0E);
        state0 = _mm_sha256rnds2_epu32(state0, state1, message);
        if (g >= 1 && g <= 12) {
            __m128i& before = w[(g + 3) % 4];
            before = _mm_sha256msg1_epu32(before, now);
        }
    }
    state0 = _mm_add_epi32(state0, abefBefore);
    state1 = _mm_add_epi32(state1, cdghBefore);
    tmp = _mm_shuffle_epi32(state0, 0x1B);       // FEBA
    state1 = _mm_shuffle_epi32(state1, 0xB1);    // DCHG
    state0 = _mm_blend_epi16(tmp, state1, 0xF0); // DCBA
    state1 = _mm_alignr_epi8(state1, tmp, 8);    // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}

// Tests each extension named in the target of CompressWithExtensions, since running an instruction
// the processor lacks would stop the program.
bool HasShaExtensions()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 19)) || !(c & (1u << 9)))
        return false; // SSE4.1, SSSE3
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return (b & (1u << 29)) != 0;
}
#endif

using CompressFunction = void (*)(std::array<std::uint32_t, 8>&, const unsigned char*);

CompressFunction ChosenCompress()
{
#ifdef VETRA_SHA_EXTENSIONS
    if (HasShaExtensions())
        return CompressWithExtensions;
#endif
    return Compress;
}

} // namespace

std::string Sha256Hex(const std::string& bytes, Sha256Rounds rounds)
{
    std::array<std::uint32_t, 8> state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    static const CompressFunction fastest = ChosenCompress();
    const CompressFunction compress = rounds == Sha256Rounds::Fastest ? fastest : Compress;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t rest = bytes.size() % 64;
    const std::size_t whole = bytes.size() - rest;
    for (std::size_t at = 0; at < whole; at += 64)
        compress(state, data + at);
    // The last bytes, a 1 bit, zeros, and the length in bits as 64 bits.
    unsigned char tail[128] = {};
    for (std::size_t i = 0; i < rest; ++i)
        tail[i] = data[whole + i];
    tail[rest] = 0x80;
    // The 0x80 byte and the length take 9 bytes after the rest: 55 left over fit one block (55 + 9
    // = 64), 56 need a second.
    const std::size_t tailSize = rest < 56 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    // Big-endian, lowest byte last: 3 input bytes are 24 bits, so the tail ends in 0x18.
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    for (std::size_t at = 0; at < tailSize; at += 64)
        compress(state, tail + at);
    static const char* const Hex = "0123456789abcdef";
    std::string digest;
    digest.reserve(64);
    // Going from the top four bits down keeps leading zeros, so each word gives 8 digits and the
    // digest 64.
    for (std::uint32_t word : state)
        for (int shift = 28; shift >= 0; shift -= 4)
            digest += Hex[(word >> shift) & 0xF];
    return digest;
}

} // namespace vetra
