// The keyed hash's eight lanes with AVX2: four lanes in each of two registers per SipHash state
// word, the two sets of four interleaved so their rounds overlap. This file alone is compiled
// for AVX2 and is called only where the processor has it; it uses no inline function of the
// tree's headers, which the linker could otherwise hand to the baseline files as AVX2 code.
#include "script/string_lanes.h"

#include <immintrin.h>

#if !defined(__AVX2__)
#error "string_lanes_avx2.cpp must be compiled with -mavx2"
#endif

namespace {

struct Lanes {
    __m256i v0, v1, v2, v3;
};

template <int N>
inline __m256i Rotl(__m256i x)
{
    return _mm256_or_si256(_mm256_slli_epi64(x, N), _mm256_srli_epi64(x, 64 - N));
}
// Half turns swap the 32-bit halves; quarter turns move bytes.
inline __m256i Rotl32(__m256i x) { return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)); }
inline __m256i Rotl16(__m256i x)
{
    const __m256i order = _mm256_setr_epi8(6, 7, 0, 1, 2, 3, 4, 5, 14, 15, 8, 9, 10, 11, 12, 13, 6, 7, 0, 1, 2, 3, 4, 5,
                                           14, 15, 8, 9, 10, 11, 12, 13);
    return _mm256_shuffle_epi8(x, order);
}

inline void Round(Lanes &s)
{
    s.v0 = _mm256_add_epi64(s.v0, s.v1);
    s.v1 = Rotl<13>(s.v1);
    s.v1 = _mm256_xor_si256(s.v1, s.v0);
    s.v0 = Rotl32(s.v0);
    s.v2 = _mm256_add_epi64(s.v2, s.v3);
    s.v3 = Rotl16(s.v3);
    s.v3 = _mm256_xor_si256(s.v3, s.v2);
    s.v0 = _mm256_add_epi64(s.v0, s.v3);
    s.v3 = Rotl<21>(s.v3);
    s.v3 = _mm256_xor_si256(s.v3, s.v0);
    s.v2 = _mm256_add_epi64(s.v2, s.v1);
    s.v1 = Rotl<17>(s.v1);
    s.v1 = _mm256_xor_si256(s.v1, s.v2);
    s.v2 = Rotl32(s.v2);
}

inline void Absorb(Lanes &s, __m256i m)
{
    s.v3 = _mm256_xor_si256(s.v3, m);
    Round(s);
    s.v0 = _mm256_xor_si256(s.v0, m);
}

inline Lanes Start(uint64_t k0, uint64_t k1)
{
    return {_mm256_set1_epi64x(int64_t(k0 ^ 0x736f6d6570736575u)), _mm256_set1_epi64x(int64_t(k1 ^ 0x646f72616e646f6du)),
            _mm256_set1_epi64x(int64_t(k0 ^ 0x6c7967656e657261u)), _mm256_set1_epi64x(int64_t(k1 ^ 0x7465646279746573u))};
}

// The last block of each lane (its length, no bytes) and the finalisation rounds.
inline __m256i Finish(Lanes &s, __m256i last)
{
    Absorb(s, last);
    s.v2 = _mm256_xor_si256(s.v2, _mm256_set1_epi64x(0xFF));
    Round(s);
    Round(s);
    Round(s);
    return _mm256_xor_si256(_mm256_xor_si256(s.v0, s.v1), _mm256_xor_si256(s.v2, s.v3));
}

}  // namespace

void scrString_lanesavx2(uint64_t k0, uint64_t k1, const char *str, size_t blocks, uint64_t out[kStringHashLanes],
                         uint64_t *full, size_t fullblocks)
{
    Lanes low = Start(k0, k1);  // lanes 0 to 3
    Lanes high = low;           // lanes 4 to 7
    size_t b = 0;
    if (full != nullptr) {
        // The full hash's steps run in the general unit beside the lanes. y is the state with
        // the next word xor-ed in, so a step waits on one product, one shift and one xor.
        const auto word = [](const char *p) {
            uint64_t w;
            __builtin_memcpy(&w, p, 8);
            return w;
        };
        uint64_t y = fullblocks > 0 ? *full ^ word(str) : *full;
        for (; b < fullblocks; b++, str += kStringHashBlock) {
            Absorb(low, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(str)));
            Absorb(high, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(str + 32)));
            for (int j = 0; j < kStringHashLanes; j++) {
                const uint64_t m = y * kFullHashMul;
                // The word after the last is none: the state leaves as it is.
                const bool last = j == kStringHashLanes - 1 && b + 1 == fullblocks;
                uint64_t joined = m ^ (last ? 0 : word(str + 8 * (j + 1)));
                asm("" : "+r"(joined));  // else the compiler puts the shift's xor first again
                y = joined ^ (m >> 29);
            }
        }
        *full = y;
    }
    for (; b < blocks; b++, str += kStringHashBlock) {
        Absorb(low, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(str)));
        Absorb(high, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(str + 32)));
    }
    const __m256i last = _mm256_set1_epi64x(int64_t(uint64_t(blocks * 8) << 56));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), Finish(low, last));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4), Finish(high, last));
}
