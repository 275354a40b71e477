// Eight pixels at a time with AVX2 for the span shaders of span_avx2.cpp, the one file that
// includes this (it is compiled for AVX2 and everything here lives in its own namespace): colours
// and depths to and from their stored forms, texture addressing and filtering, and the choice of
// texture levels. Each lane does exactly what the scalar pipeline does for one pixel.
#pragma once

#include "host/gfx/pipeline.h"
#include "host/gfx/pixel_math.h"
#include "host/gfx/span_steps.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if !defined(__AVX2__) || defined(__FMA__)
#error "the eight-pixel span shaders must be compiled with -mavx2 -mno-fma"
#endif

namespace gfx {

namespace {

inline __m256 Clamp01x8(__m256 v)
{
    // maxps gives its second operand when the first is not a number, as Clamp01 gives 0.
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

inline __m256i ToByte8(__m256 v)
{
    return _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_mul_ps(Clamp01x8(v), _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

// Eight 0xAARRGGBB colours to channels in 0..1, as Unpack.
inline void Unpack8(__m256i c, __m256 out[4])
{
    const __m256i m = _mm256_set1_epi32(255);
    const __m256 k = _mm256_set1_ps(1.0f / 255.0f);
    out[0] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, 16), m)), k);
    out[1] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, 8), m)), k);
    out[2] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(c, m)), k);
    out[3] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(c, 24)), k);
}

// Compare on eight lanes, both operands below 2^31 (the signed comparisons order them as unsigned).
inline __m256i Compare8(uint32_t func, __m256i value, __m256i stored)
{
    const __m256i ones = _mm256_set1_epi32(-1);
    switch (func) {
    case CMP_NEVER:
        return _mm256_setzero_si256();
    case CMP_LESS:
        return _mm256_cmpgt_epi32(stored, value);
    case CMP_EQUAL:
        return _mm256_cmpeq_epi32(value, stored);
    case CMP_LESSEQUAL:
        return _mm256_xor_si256(_mm256_cmpgt_epi32(value, stored), ones);
    case CMP_GREATER:
        return _mm256_cmpgt_epi32(value, stored);
    case CMP_NOTEQUAL:
        return _mm256_xor_si256(_mm256_cmpeq_epi32(value, stored), ones);
    case CMP_GREATEREQUAL:
        return _mm256_xor_si256(_mm256_cmpgt_epi32(stored, value), ones);
    default:
        return ones;
    }
}

// Lerp32 on channels widened to 16 bits, for weights w in 0..255 (every weight here: a texel's
// share in a filter or a level's in a mix is below 256). (a * (256 - w) + b * w + 128) >> 8 is
// a + floor(((b - a) * w + 128) / 256), since 256 * a divides out of the floor; the rounding
// multiply gives that floor exactly as ((b - a) * 64 * (w * 2) + 2^14) >> 15, its operands within
// 16 bits.
inline __m256i Lerp16(__m256i a, __m256i b, __m256i w)
{
    return _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_slli_epi16(_mm256_sub_epi16(b, a), 6), _mm256_add_epi16(w, w)));
}

inline __m128i Lerp16x4(__m128i a, __m128i b, __m128i w)
{
    return _mm_add_epi16(a, _mm_mulhrs_epi16(_mm_slli_epi16(_mm_sub_epi16(b, a), 6), _mm_add_epi16(w, w)));
}

// FloorToInt on eight lanes; false when a lane is out of the range the plain conversion covers
// (or not a number), where the caller takes the per-pixel span.
inline bool Floor8(__m256 v, __m256i *out)
{
    const __m256 inRange = _mm256_and_ps(_mm256_cmp_ps(v, _mm256_set1_ps(-1e9f), _CMP_GT_OQ),
                                         _mm256_cmp_ps(v, _mm256_set1_ps(1e9f), _CMP_LE_OQ));
    if (_mm256_movemask_ps(inRange) != 0xFF)
        return false;
    const __m256i i = _mm256_cvttps_epi32(v);
    // Minus one where the truncation is above the value.
    *out = _mm256_add_epi32(i, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(i), v, _CMP_GT_OQ)));
    return true;
}

// One level of a texture, for reading eight pixels at a time.
struct Level8 {
    const uint32_t *texels = nullptr;
    int32_t w = 0, h = 0;
    int shift = 0;          // log2(w), where w is a power of two
    bool wrapPow2 = false;  // repeating on both axes, both sizes powers of two: addressing is a mask
};

bool MakeLevel8(const SamplerSetup &s, uint32_t level, Level8 *out)
{
    if (level >= 16 || s.levels[0][level] == nullptr)
        return false;
    const int32_t w = int32_t(s.width[level]), h = int32_t(s.height[level]);
    if (w <= 0 || h <= 0)
        return false;
    const bool pow2 = (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
    int shift = 0;
    while ((1 << shift) < w)
        ++shift;
    *out = {s.levels[0][level], w, h, shift, pow2 && s.addressU == TADDRESS_WRAP && s.addressV == TADDRESS_WRAP};
    return true;
}

// i modulo n made non-negative (i - floor(i / n) * n), n > 0, for every 32-bit i: in double
// precision the lanes and n are exact and the quotient of two such integers is never rounded
// onto the next integer, so its floor is exact; the product and difference then fit 32 bits.
inline __m256i FloorMod8(__m256i i, int32_t n)
{
    // Most reads land within a period of the texture: one step up or down is enough there.
    const __m256i vn = _mm256_set1_epi32(n);
    const __m256i below = _mm256_cmpgt_epi32(_mm256_setzero_si256(), i);
    const __m256i above = _mm256_cmpgt_epi32(i, _mm256_set1_epi32(n - 1));
    const __m256i near = _mm256_and_si256(_mm256_cmpgt_epi32(i, _mm256_set1_epi32(-n - 1)),
                                          _mm256_cmpgt_epi32(_mm256_set1_epi32(2 * n), i));
    if (_mm256_movemask_epi8(near) == -1)
        return _mm256_sub_epi32(_mm256_add_epi32(i, _mm256_and_si256(below, vn)), _mm256_and_si256(above, vn));
    const __m256d d = _mm256_set1_pd(double(n));
    const __m128i q0 =
        _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(i)), d)));
    const __m128i q1 =
        _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(i, 1)), d)));
    const __m256i q = _mm256_inserti128_si256(_mm256_castsi128_si256(q0), q1, 1);
    return _mm256_sub_epi32(i, _mm256_mullo_epi32(q, vn));
}

// Address on eight lanes, every mode as Address does it; -1 means the border colour.
inline __m256i Address8(__m256i i, int32_t n, uint32_t mode)
{
    const __m256i last = _mm256_set1_epi32(n - 1);
    const bool pow2 = (n & (n - 1)) == 0;
    switch (mode) {
    case TADDRESS_WRAP:
        return pow2 ? _mm256_and_si256(i, last) : FloorMod8(i, n);
    case TADDRESS_MIRROR: {
        // i % 2n, made non-negative (a mask for a power of two); then m < n ? m : 2n - 1 - m.
        const __m256i period = _mm256_set1_epi32(2 * n - 1);
        const __m256i m = pow2 ? _mm256_and_si256(i, period) : FloorMod8(i, 2 * n);
        return _mm256_blendv_epi8(m, _mm256_sub_epi32(period, m), _mm256_cmpgt_epi32(m, last));
    }
    case TADDRESS_BORDER: {
        const __m256i outside =
            _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), i), _mm256_cmpgt_epi32(i, last));
        return _mm256_or_si256(i, outside);
    }
    case TADDRESS_MIRRORONCE: {
        // i < 0 ? -i - 1 : i, which is i with its bits flipped where negative; then at most n - 1.
        const __m256i a = _mm256_xor_si256(i, _mm256_srai_epi32(i, 31));
        return _mm256_min_epi32(a, last);
    }
    default:
        return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), last);
    }
}

// The texels at addressed (ax, ay), the border colour where either is -1.
inline __m256i Fetch8(const SamplerSetup &s, const Level8 &l, __m256i ax, __m256i ay)
{
    const int *base = reinterpret_cast<const int *>(l.texels);
    const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(ay, _mm256_set1_epi32(l.w)), ax);
    if (s.addressU != TADDRESS_BORDER && s.addressV != TADDRESS_BORDER)
        return _mm256_i32gather_epi32(base, index, 4);
    const __m256i inside = _mm256_cmpgt_epi32(_mm256_or_si256(ax, ay), _mm256_set1_epi32(-1));
    return _mm256_mask_i32gather_epi32(_mm256_set1_epi32(int(s.border)), base, index, inside, 4);
}

// The bilinear footprint of eight pixels in a level: each pixel's top-left texel (x0, y0) and the
// weights in 0..256 of the column and row after it. False where a coordinate is out of the range
// the vector floor covers.
[[gnu::always_inline]] inline bool Footprint8(const Level8 &l, __m256 u, __m256 v, __m256i *x0, __m256i *y0,
                                              __m256i *wx, __m256i *wy)
{
    const __m256 x = _mm256_sub_ps(_mm256_mul_ps(u, _mm256_set1_ps(float(l.w))), _mm256_set1_ps(0.5f));
    const __m256 y = _mm256_sub_ps(_mm256_mul_ps(v, _mm256_set1_ps(float(l.h))), _mm256_set1_ps(0.5f));
    if (!Floor8(x, x0) || !Floor8(y, y0))
        return false;
    const __m256 scale = _mm256_set1_ps(256.0f);
    *wx = _mm256_cvttps_epi32(_mm256_mul_ps(Clamp01x8(_mm256_sub_ps(x, _mm256_cvtepi32_ps(*x0))), scale));
    *wy = _mm256_cvttps_epi32(_mm256_mul_ps(Clamp01x8(_mm256_sub_ps(y, _mm256_cvtepi32_ps(*y0))), scale));
    return true;
}

// The four texels of each footprint filtered by its weights, the channels in 16-bit lanes: pixels
// 0, 1 | 4, 5 in lo, 2, 3 | 6, 7 in hi, the order unpacking the texels gives.
[[gnu::always_inline]] inline void Filter8(__m256i c00, __m256i c10, __m256i c01, __m256i c11, __m256i wx, __m256i wy,
                                           __m256i *lo, __m256i *hi)
{
    // Each pixel's weight in both 16-bit halves of its 32 bits, then spread over its channels.
    const __m256i wx2 = _mm256_or_si256(wx, _mm256_slli_epi32(wx, 16));
    const __m256i wy2 = _mm256_or_si256(wy, _mm256_slli_epi32(wy, 16));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i exLo = _mm256_unpacklo_epi32(wx2, wx2), eyLo = _mm256_unpacklo_epi32(wy2, wy2);
    const __m256i exHi = _mm256_unpackhi_epi32(wx2, wx2), eyHi = _mm256_unpackhi_epi32(wy2, wy2);
    *lo = Lerp16(Lerp16(_mm256_unpacklo_epi8(c00, zero), _mm256_unpacklo_epi8(c10, zero), exLo),
                 Lerp16(_mm256_unpacklo_epi8(c01, zero), _mm256_unpacklo_epi8(c11, zero), exLo), eyLo);
    *hi = Lerp16(Lerp16(_mm256_unpackhi_epi8(c00, zero), _mm256_unpackhi_epi8(c10, zero), exHi),
                 Lerp16(_mm256_unpackhi_epi8(c01, zero), _mm256_unpackhi_epi8(c11, zero), exHi), eyHi);
}

// The smallest of eight lanes, in every lane.
inline __m256i Min8(__m256i v)
{
    v = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0x4E));
    return _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0xB1));
}

// Filter8 where each pixel's two texels of a row are neighbours in memory: the texel at index i
// and the one after it, for the indices i0 (top row) and i1 (bottom row) of the eight pixels, in
// a level of `count` texels. Where each row's pairs all lie within eight texels of memory (a
// magnified level: neighbouring pixels read neighbouring texels), those eight are read at once
// and each pixel's texels picked out of them; otherwise each pair is one 64-bit read, and reading
// pixels 0, 1, 4, 5 and then 2, 3, 6, 7 puts the texels in the lanes Filter8 unpacks them to.
[[gnu::always_inline]] inline void PairFilter8(const int *base, int64_t count, __m256i i0, __m256i i1, __m256i wx,
                                               __m256i wy, __m256i *lo, __m256i *hi)
{
    {
        const __m256i first0 = Min8(i0), first1 = Min8(i1);
        const __m256i at0 = _mm256_sub_epi32(i0, first0), at1 = _mm256_sub_epi32(i1, first1);
        const __m256i six = _mm256_set1_epi32(6);
        const int64_t from0 = _mm256_cvtsi256_si32(first0), from1 = _mm256_cvtsi256_si32(first1);
        if (_mm256_testz_si256(_mm256_or_si256(_mm256_cmpgt_epi32(at0, six), _mm256_cmpgt_epi32(at1, six)),
                               _mm256_set1_epi32(-1)) &&
            from0 >= 0 && from1 >= 0 && from0 + 8 <= count && from1 + 8 <= count) {
            const __m256i top = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(base + from0));
            const __m256i bottom = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(base + from1));
            const __m256i one = _mm256_set1_epi32(1);
            Filter8(_mm256_permutevar8x32_epi32(top, at0), _mm256_permutevar8x32_epi32(top, _mm256_add_epi32(at0, one)),
                    _mm256_permutevar8x32_epi32(bottom, at1),
                    _mm256_permutevar8x32_epi32(bottom, _mm256_add_epi32(at1, one)), wx, wy, lo, hi);
            return;
        }
    }
    const long long *pairs = reinterpret_cast<const long long *>(base);
    // Indices of pixels 0, 1, 4, 5 in the low half, 2, 3, 6, 7 in the high half.
    const __m256i j0 = _mm256_permute4x64_epi64(i0, 0xD8), j1 = _mm256_permute4x64_epi64(i1, 0xD8);
    const __m256i zero = _mm256_setzero_si256();
    // One row's pairs of four pixels as the left texels' and the right texels' channels.
    auto split = [zero](__m256i pair, __m256i *left, __m256i *right) {
        const __m256i a = _mm256_unpacklo_epi8(pair, zero), b = _mm256_unpackhi_epi8(pair, zero);
        *left = _mm256_unpacklo_epi64(a, b);
        *right = _mm256_unpackhi_epi64(a, b);
    };
    __m256i c00lo, c10lo, c01lo, c11lo, c00hi, c10hi, c01hi, c11hi;
    split(_mm256_i32gather_epi64(pairs, _mm256_castsi256_si128(j0), 4), &c00lo, &c10lo);
    split(_mm256_i32gather_epi64(pairs, _mm256_extracti128_si256(j0, 1), 4), &c00hi, &c10hi);
    split(_mm256_i32gather_epi64(pairs, _mm256_castsi256_si128(j1), 4), &c01lo, &c11lo);
    split(_mm256_i32gather_epi64(pairs, _mm256_extracti128_si256(j1, 1), 4), &c01hi, &c11hi);
    const __m256i wx2 = _mm256_or_si256(wx, _mm256_slli_epi32(wx, 16));
    const __m256i wy2 = _mm256_or_si256(wy, _mm256_slli_epi32(wy, 16));
    const __m256i exLo = _mm256_unpacklo_epi32(wx2, wx2), eyLo = _mm256_unpacklo_epi32(wy2, wy2);
    const __m256i exHi = _mm256_unpackhi_epi32(wx2, wx2), eyHi = _mm256_unpackhi_epi32(wy2, wy2);
    *lo = Lerp16(Lerp16(c00lo, c10lo, exLo), Lerp16(c01lo, c11lo, exLo), eyLo);
    *hi = Lerp16(Lerp16(c00hi, c10hi, exHi), Lerp16(c01hi, c11hi, exHi), eyHi);
}

// SampleLevel's bilinear branch for a repeating power-of-two level at eight pixels: addressing is
// a mask, the texels read in place. False where a coordinate is out of the range the vector floor
// covers.
[[gnu::always_inline]] inline bool Bilinear8(const Level8 &l, __m256 u, __m256 v, __m256i *lo, __m256i *hi)
{
    __m256i x0, y0, wx, wy;
    if (!Footprint8(l, u, v, &x0, &y0, &wx, &wy))
        return false;
    const __m256i one = _mm256_set1_epi32(1), wm = _mm256_set1_epi32(l.w - 1), hm = _mm256_set1_epi32(l.h - 1);
    const __m256i ax0 = _mm256_and_si256(x0, wm), ax1 = _mm256_and_si256(_mm256_add_epi32(x0, one), wm);
    const __m128i shift = _mm_cvtsi32_si128(l.shift);
    const __m256i r0 = _mm256_sll_epi32(_mm256_and_si256(y0, hm), shift);
    const __m256i r1 = _mm256_sll_epi32(_mm256_and_si256(_mm256_add_epi32(y0, one), hm), shift);
    const int *base = reinterpret_cast<const int *>(l.texels);
    const __m256i i00 = _mm256_add_epi32(r0, ax0), i01 = _mm256_add_epi32(r1, ax0);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(ax0, wm)) == 0) {
        // No footprint wraps across the level's right edge: each row's two texels are neighbours
        // in memory, read as one 64-bit word (half the loads), the last inside the row.
        PairFilter8(base, int64_t(l.w) * l.h, i00, i01, wx, wy, lo, hi);
        return true;
    }
    const __m256i c00 = _mm256_i32gather_epi32(base, i00, 4);
    const __m256i c10 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r0, ax1), 4);
    const __m256i c01 = _mm256_i32gather_epi32(base, i01, 4);
    const __m256i c11 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r1, ax1), 4);
    Filter8(c00, c10, c01, c11, wx, wy, lo, hi);
    return true;
}

// LodFromDerivatives on eight lanes.
inline __m256 LodFromDerivatives8(const SamplerSetup &s, __m256 d0, __m256 d1, __m256 d2, __m256 d3)
{
    const __m256 w = _mm256_set1_ps(float(s.width[0])), h = _mm256_set1_ps(float(s.height[0]));
    const __m256 ax = _mm256_mul_ps(d0, w), ay = _mm256_mul_ps(d1, h), bx = _mm256_mul_ps(d2, w),
                 by = _mm256_mul_ps(d3, h);
    const __m256 a = _mm256_add_ps(_mm256_mul_ps(ax, ax), _mm256_mul_ps(ay, ay));
    const __m256 b = _mm256_add_ps(_mm256_mul_ps(bx, bx), _mm256_mul_ps(by, by));
    // std::max(a, b) is a < b ? b : a; maxps(b, a) is b > a ? b : a, the same for every input.
    const __m256 rho2 = _mm256_max_ps(b, a);
    const __m256i bits = _mm256_castps_si256(rho2);
    const __m256 exponent = _mm256_cvtepi32_ps(_mm256_sub_epi32(
        _mm256_and_si256(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(255)), _mm256_set1_epi32(127)));
    const __m256 m = _mm256_castsi256_ps(
        _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F800000)));
    auto poly = [](__m256 v) {
        __m256 r = _mm256_sub_ps(_mm256_set1_ps(0.44717955f), _mm256_mul_ps(_mm256_set1_ps(0.056570851f), v));
        r = _mm256_add_ps(_mm256_set1_ps(-1.4699568f), _mm256_mul_ps(r, v));
        r = _mm256_add_ps(_mm256_set1_ps(2.8212026f), _mm256_mul_ps(r, v));
        return _mm256_add_ps(_mm256_set1_ps(-1.7417939f), _mm256_mul_ps(r, v));
    };
    const __m256 log2 = _mm256_add_ps(exponent, _mm256_sub_ps(poly(m), poly(_mm256_set1_ps(1.0f))));
    const __m256 lod = _mm256_mul_ps(_mm256_set1_ps(0.5f), log2);
    // Not above zero (zero or not a number): -1000.
    const __m256 positive = _mm256_cmp_ps(rho2, _mm256_setzero_ps(), _CMP_GT_OQ);
    return _mm256_blendv_ps(_mm256_set1_ps(-1000.0f), lod, positive);
}

// SampleLevel for eight pixels of one level: point or bilinear, any addressing the level allows.
// The texels' channels in 16-bit lanes as Bilinear8 leaves them. False where a coordinate is out
// of the range the vector floor covers.
// (Any level but a repeating power of two read bilinearly, which Sample8 reads in place.)
[[gnu::noinline]] bool SampleAny8(const SamplerSetup &s, const Level8 &l, bool bilinear, __m256 u, __m256 v,
                                  __m256i *lo, __m256i *hi)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256 fw = _mm256_set1_ps(float(l.w)), fh = _mm256_set1_ps(float(l.h));
    // Whether every lane's x lies in [0, lastX] and its y in [0, lastY]: where it does, every
    // addressing mode leaves a coordinate as it is (and no lane takes the border colour).
    auto within = [](__m256i x, __m256i y, int32_t lastX, int32_t lastY) {
        const __m256i minusOne = _mm256_set1_epi32(-1);
        const __m256i in = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpgt_epi32(x, minusOne), _mm256_cmpgt_epi32(_mm256_set1_epi32(lastX + 1), x)),
            _mm256_and_si256(_mm256_cmpgt_epi32(y, minusOne), _mm256_cmpgt_epi32(_mm256_set1_epi32(lastY + 1), y)));
        return _mm256_movemask_epi8(in) == -1;
    };
    const int *base = reinterpret_cast<const int *>(l.texels);
    if (!bilinear) {
        __m256i x, y;
        if (!Floor8(_mm256_mul_ps(u, fw), &x) || !Floor8(_mm256_mul_ps(v, fh), &y))
            return false;
        const __m256i texels =
            within(x, y, l.w - 1, l.h - 1)
                ? _mm256_i32gather_epi32(base, _mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(l.w)), x), 4)
                : Fetch8(s, l, Address8(x, l.w, s.addressU), Address8(y, l.h, s.addressV));
        *lo = _mm256_unpacklo_epi8(texels, zero);
        *hi = _mm256_unpackhi_epi8(texels, zero);
        return true;
    }
    __m256i x0, y0, wx, wy;
    if (!Footprint8(l, u, v, &x0, &y0, &wx, &wy))
        return false;
    if (l.w > 1 && l.h > 1 && within(x0, y0, l.w - 2, l.h - 2)) {
        // Every footprint inside the level: each row's two texels are neighbours in memory, read
        // in pairs as Bilinear8 reads them.
        const __m256i i0 = _mm256_add_epi32(_mm256_mullo_epi32(y0, _mm256_set1_epi32(l.w)), x0);
        PairFilter8(base, int64_t(l.w) * l.h, i0, _mm256_add_epi32(i0, _mm256_set1_epi32(l.w)), wx, wy, lo, hi);
        return true;
    }
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i ax0 = Address8(x0, l.w, s.addressU), ax1 = Address8(_mm256_add_epi32(x0, one), l.w, s.addressU);
    const __m256i ay0 = Address8(y0, l.h, s.addressV), ay1 = Address8(_mm256_add_epi32(y0, one), l.h, s.addressV);
    Filter8(Fetch8(s, l, ax0, ay0), Fetch8(s, l, ax1, ay0), Fetch8(s, l, ax0, ay1), Fetch8(s, l, ax1, ay1), wx, wy, lo,
            hi);
    return true;
}

[[gnu::always_inline]] inline bool Sample8(const SamplerSetup &s, const Level8 &l, bool bilinear, __m256 u, __m256 v,
                                           __m256i *lo, __m256i *hi)
{
    if (bilinear && l.wrapPow2)
        return Bilinear8(l, u, v, lo, hi);
    return SampleAny8(s, l, bilinear, u, v, lo, hi);
}

// SampleLevel's bilinear branch for one pixel, channels in the low four 16-bit lanes.
inline __m128i BilinearOne(const Level8 &l, float u, float v)
{
    const float x = u * float(l.w) - 0.5f, y = v * float(l.h) - 0.5f;
    const int32_t x0 = FloorToInt(x), y0 = FloorToInt(y);
    const uint32_t wx = uint32_t(Clamp01(x - float(x0)) * 256.0f), wy = uint32_t(Clamp01(y - float(y0)) * 256.0f);
    const uint32_t *row0 = l.texels + size_t(y0 & (l.h - 1)) * l.w;
    const uint32_t *row1 = l.texels + size_t((y0 + 1) & (l.h - 1)) * l.w;
    const int32_t ax0 = x0 & (l.w - 1), ax1 = (x0 + 1) & (l.w - 1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i left = _mm_unpacklo_epi8(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(row0[ax0])), _mm_cvtsi32_si128(int(row1[ax0]))), zero);
    const __m128i right = _mm_unpacklo_epi8(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(row0[ax1])), _mm_cvtsi32_si128(int(row1[ax1]))), zero);
    const __m128i rows = Lerp16x4(left, right, _mm_set1_epi16(int16_t(wx)));
    return Lerp16x4(rows, _mm_srli_si128(rows, 8), _mm_set1_epi16(int16_t(wy)));
}

bool AllLevels8(const SamplerSetup &s, Level8 all[16])
{
    if (s.levelCount == 0 || s.levelCount > 16)
        return false;
    for (uint32_t level = 0; level < s.levelCount; ++level)
        if (!MakeLevel8(s, level, &all[level]))
            return false;
    return true;
}

// ChooseLevels' choice under linear mip filtering over two levels or more, for eight lanes at
// once: each lane's first level, its share of the next level (none for a magnified lane or
// where the first is the last), and the lanes that are magnified.
struct LinearLevels8 {
    __m256i level0, blend, magnified;
};

inline LinearLevels8 ChooseLinearLevels8(const SamplerSetup &s, __m256 lods)
{
    const int32_t last = int32_t(s.levelCount) - 1;
    const int32_t base = std::min<int32_t>(int32_t(s.maxMipLevel), last);
    __m256 lod = _mm256_add_ps(lods, _mm256_set1_ps(s.lodBias));
    // Out of range or not a number: +-1e6 by the sign (not a number takes the magnified side).
    const __m256 inRange = _mm256_and_ps(_mm256_cmp_ps(lod, _mm256_set1_ps(-1e6f), _CMP_GT_OQ),
                                         _mm256_cmp_ps(lod, _mm256_set1_ps(1e6f), _CMP_LT_OQ));
    const __m256 bound = _mm256_blendv_ps(_mm256_set1_ps(-1e6f), _mm256_set1_ps(1e6f),
                                          _mm256_cmp_ps(lod, _mm256_setzero_ps(), _CMP_GT_OQ));
    lod = _mm256_blendv_ps(bound, lod, inRange);
    const __m256i magnified = _mm256_castps_si256(_mm256_cmp_ps(lod, _mm256_setzero_ps(), _CMP_LE_OQ));
    // std::min(lod, span) is span < lod ? span : lod, which minps(span, lod) gives.
    const __m256 l = _mm256_min_ps(_mm256_set1_ps(float(last - base)), lod);
    const __m256i truncated = _mm256_cvttps_epi32(l);
    const __m256i whole =
        _mm256_add_epi32(truncated, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(truncated), l, _CMP_GT_OQ)));
    const __m256i vbase = _mm256_set1_epi32(base), vlast = _mm256_set1_epi32(last);
    const __m256i l0 = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(vbase, whole), vbase), vlast);
    const __m256i l1 = _mm256_min_epi32(_mm256_add_epi32(l0, _mm256_set1_epi32(1)), vlast);
    const __m256i f =
        _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(l, _mm256_cvtepi32_ps(whole)), _mm256_set1_ps(256.0f)));
    const __m256i blend = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi32(l1, l0), magnified), f);
    return {_mm256_blendv_epi8(l0, vbase, magnified), blend, magnified};
}

// ChooseLevels for eight levels of detail, lane by lane.
inline void ChooseLevels8(const SamplerSetup &s, const float lods[8], LevelChoice out[8])
{
    for (int i = 0; i < 8; ++i)
        out[i] = ChooseLevels(s, lods[i]);
}

// The lanes of a movemask as a vector mask.
inline __m256i LaneMask8(int mask)
{
    const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(mask), bits), bits);
}

// The texels of eight pixels whose levels of detail vary, when every live pixel filters alike
// (point or bilinear) in the same first level and those that mix in a second level all mix the same one
// (the usual case along a row): the levels read eight pixels at a time, each pixel's share of the
// second level its own. A pixel mixing none of it gets exactly its first level's texel
// ((a * 256 + 128) >> 8 is a). False, and nothing read, otherwise. Linear mip filtering, the
// usual case with perspective, chooses the levels eight lanes at a time; other filters lane by
// lane.
inline bool SharedLevels8(const SamplerSetup &sampler, const Level8 all[16], __m256 lod8, int liveMask, __m256 u8,
                          __m256 v8, __m256 texture[4])
{
    if ((liveMask & 0xFF) == 0)
        return false;
    uint32_t first = 16, second = 16;
    bool bilinear = false;
    __m256i mixes = _mm256_setzero_si256();
    if (sampler.mipFilter == TEXF_LINEAR && sampler.levelCount > 1) {
        const LinearLevels8 k = ChooseLinearLevels8(sampler, lod8);
        const int magnified = _mm256_movemask_ps(_mm256_castsi256_ps(k.magnified)) & liveMask;
        const bool magBilinear = Bilinear(sampler.magFilter), minBilinear = Bilinear(sampler.minFilter);
        if (magBilinear != minBilinear && magnified != 0 && magnified != liveMask)
            return false;
        bilinear = magnified != 0 ? magBilinear : minBilinear;
        alignas(32) int32_t levels[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(levels), k.level0);
        first = uint32_t(levels[std::countr_zero(uint32_t(liveMask & 0xFF))]);
        const __m256i sameFirst = _mm256_cmpeq_epi32(k.level0, _mm256_set1_epi32(int(first)));
        if ((_mm256_movemask_ps(_mm256_castsi256_ps(sameFirst)) & liveMask) != liveMask)
            return false;
        // Every lane mixing in a second level is minified with the same first level, so it
        // mixes in the next one.
        const int mixing =
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(k.blend, _mm256_setzero_si256()))) & liveMask;
        if (mixing != 0) {
            second = first + 1;
            mixes = _mm256_and_si256(k.blend, LaneMask8(mixing));
        }
    } else {
        alignas(32) float lods[8];
        _mm256_store_ps(lods, lod8);
        alignas(32) int32_t mix[8] = {};
        int filter = -1;
        LevelChoice choices[8];
        ChooseLevels8(sampler, lods, choices);
        for (int i = 0; i < 8; ++i) {
            if (!(liveMask & (1 << i)))
                continue;
            const LevelChoice &lc = choices[i];
            if (filter < 0)
                filter = Bilinear(lc.filter);
            else if (filter != int(Bilinear(lc.filter)))
                return false;
            if (first == 16)
                first = lc.level0;
            else if (lc.level0 != first)
                return false;
            if (lc.blend > 0) {
                if (second == 16)
                    second = lc.level1;
                else if (lc.level1 != second)
                    return false;
                mix[i] = int32_t(lc.blend);
            }
        }
        bilinear = filter == 1;
        mixes = _mm256_load_si256(reinterpret_cast<const __m256i *>(mix));
    }
    __m256i lo, hi;
    if (first == 16 || !Sample8(sampler, all[first], bilinear, u8, v8, &lo, &hi))
        return false;
    if (second != 16) {
        __m256i lo1, hi1;
        if (!Sample8(sampler, all[second], bilinear, u8, v8, &lo1, &hi1))
            return false;
        // Each pixel's weight over its four channels, in the order Bilinear8 leaves the pixels.
        const __m256i m2 = _mm256_or_si256(mixes, _mm256_slli_epi32(mixes, 16));
        lo = Lerp16(lo, lo1, _mm256_unpacklo_epi32(m2, m2));
        hi = Lerp16(hi, hi1, _mm256_unpackhi_epi32(m2, m2));
    }
    Unpack8(_mm256_packus_epi16(lo, hi), texture);
    return true;
}

// v0 + dx * fx + dy * fy, Plane::At's order, with dy * fy fixed along the row.
struct RowPlane {
    __m256 v0, dx, dyfy;
    __m256 At(__m256 fx8) const { return _mm256_add_ps(_mm256_add_ps(v0, _mm256_mul_ps(dx, fx8)), dyfy); }
    // At times w; x * 1 is x (a not-a-number stays one, and clamps to 0 all the same), so a w of
    // 1 everywhere skips the product.
    __m256 TimesW(__m256 fx8, __m256 w8, bool unitW) const { return unitW ? At(fx8) : _mm256_mul_ps(At(fx8), w8); }
};

inline RowPlane AlongRow(const Plane &p, float fy)
{
    return RowPlane{_mm256_set1_ps(p.v0), _mm256_set1_ps(p.dx), _mm256_set1_ps(p.dy * fy)};
}

// The lanes whose coordinates are both finite (x - x is 0 exactly for those).
inline __m256 FiniteLanes8(__m256 u8, __m256 v8)
{
    return _mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(u8, u8), _mm256_setzero_ps(), _CMP_EQ_OQ),
                         _mm256_cmp_ps(_mm256_sub_ps(v8, v8), _mm256_setzero_ps(), _CMP_EQ_OQ));
}

// The level of detail at eight pixels from their coordinates' derivatives, (p.dx - u * q.dx) * w
// and so on.
[[gnu::always_inline]] inline __m256 LodAt8(const SamplerSetup &sampler, const Plane &q, const Plane &pu,
                                            const Plane &pv, __m256 u8, __m256 v8, __m256 w8)
{
    const __m256 qdx = _mm256_set1_ps(q.dx), qdy = _mm256_set1_ps(q.dy);
    const __m256 d0 = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(pu.dx), _mm256_mul_ps(u8, qdx)), w8);
    const __m256 d1 = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(pv.dx), _mm256_mul_ps(v8, qdx)), w8);
    const __m256 d2 = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(pu.dy), _mm256_mul_ps(u8, qdy)), w8);
    const __m256 d3 = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(pv.dy), _mm256_mul_ps(v8, qdy)), w8);
    return LodFromDerivatives8(sampler, d0, d1, d2, d3);
}

// Levels the same at every pixel: the texels of the first, the second mixed in by mix / 256
// where mix > 0, as 0xAARRGGBB. False where a coordinate is out of the range the vector floor
// covers.
[[gnu::always_inline]] inline bool SampleMixed8(const SamplerSetup &sampler, const Level8 &level0, const Level8 &level1,
                                                bool bilinear, uint32_t mix, __m256 u8, __m256 v8, __m256i *texels)
{
    __m256i lo, hi;
    if (!Sample8(sampler, level0, bilinear, u8, v8, &lo, &hi))
        return false;
    if (mix > 0) {
        __m256i lo1, hi1;
        if (!Sample8(sampler, level1, bilinear, u8, v8, &lo1, &hi1))
            return false;
        const __m256i m = _mm256_set1_epi16(int16_t(mix));
        lo = Lerp16(lo, lo1, m);
        hi = Lerp16(hi, hi1, m);
    }
    *texels = _mm256_packus_epi16(lo, hi);
    return true;
}

// Depths in 0..1 as stored values: double(z) * max + 0.5, truncated, the scalar conversion,
// four lanes at a time.
inline __m256i DepthValue8(__m256 z, __m256d depthMax)
{
    const __m256d half = _mm256_set1_pd(0.5);
    const __m128i lo =
        _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(z)), depthMax), half));
    const __m128i hi =
        _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(z, 1)), depthMax), half));
    return _mm256_setr_m128i(lo, hi);
}

// Where no level of detail can change what a pixel reads (one level, or no mip filtering, with
// point or bilinear filtering alike magnified and minified), every pixel reads the base level
// the same way, whatever its derivatives: the choice ChooseLevels makes for any level of detail.
bool FixedLevels(const SamplerSetup &sampler, LevelChoice *out)
{
    if (!(sampler.levelCount <= 1 || sampler.mipFilter == TEXF_NONE) ||
        Bilinear(sampler.magFilter) != Bilinear(sampler.minFilter))
        return false;
    *out = ChooseLevels(sampler, 0.0f);
    return true;
}

}  // namespace

}  // namespace gfx
