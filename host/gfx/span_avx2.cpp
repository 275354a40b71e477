// Span shaders of eight pixels at a time with AVX2, for draws with depth absent or 24-bit, any
// texture stages but bump mapping and cube maps, any blending and any alpha test, fog and
// specular (other depth formats take the four-pixel shaders of span.cpp, which run one plain
// stage at most). This file alone is compiled for AVX2 (without fused multiply-add: every
// product is rounded before its sum, as everywhere else) and is only called where the processor
// has AVX2. Each lane does exactly what the scalar span does for one pixel, so the image is the
// same bytes as on the general path.
//
// Inline functions of the tree's headers compiled here would be AVX2 code that the linker may
// also hand to the baseline files; pixel_math.h therefore puts its functions in a namespace of
// their own in this file, and everything else lives in this file's own namespace.
#include "host/gfx/format.h"
#include "host/gfx/pipeline.h"
#include "host/gfx/pixel_math.h"
#include "host/gfx/span_vector.h"
#include "host/gfx/vertex.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if !defined(__AVX2__) || defined(__FMA__)
#error "span_avx2.cpp must be compiled with -mavx2 -mno-fma"
#endif

namespace gfx {

namespace {

enum class DepthKind { None, D24 };
// No stage; the diffuse colour selected for colour and alpha; texture x diffuse for both; one
// stage of a plain operation (select or modulate, diffuse, current or texture); any stages.
enum class StageKind { None, Diffuse, Modulate, Any, General };
enum class BlendKind { None, SrcAlpha, Any };  // no blend; source alpha over; any factors and operations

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

// SampleLevel's bilinear branch for a repeating power-of-two level at eight pixels: the filtered
// texels as 0xAARRGGBB. False where a coordinate is out of the range the vector floor covers.
inline bool Bilinear8(const Level8 &l, __m256 u, __m256 v, __m256i *lo, __m256i *hi)
{
    const __m256 x = _mm256_sub_ps(_mm256_mul_ps(u, _mm256_set1_ps(float(l.w))), _mm256_set1_ps(0.5f));
    const __m256 y = _mm256_sub_ps(_mm256_mul_ps(v, _mm256_set1_ps(float(l.h))), _mm256_set1_ps(0.5f));
    __m256i x0, y0;
    if (!Floor8(x, &x0) || !Floor8(y, &y0))
        return false;
    const __m256 scale = _mm256_set1_ps(256.0f);
    const __m256i wx = _mm256_cvttps_epi32(_mm256_mul_ps(Clamp01x8(_mm256_sub_ps(x, _mm256_cvtepi32_ps(x0))), scale));
    const __m256i wy = _mm256_cvttps_epi32(_mm256_mul_ps(Clamp01x8(_mm256_sub_ps(y, _mm256_cvtepi32_ps(y0))), scale));
    const __m256i one = _mm256_set1_epi32(1), wm = _mm256_set1_epi32(l.w - 1), hm = _mm256_set1_epi32(l.h - 1);
    const __m256i ax0 = _mm256_and_si256(x0, wm), ax1 = _mm256_and_si256(_mm256_add_epi32(x0, one), wm);
    const __m128i shift = _mm_cvtsi32_si128(l.shift);
    const __m256i r0 = _mm256_sll_epi32(_mm256_and_si256(y0, hm), shift);
    const __m256i r1 = _mm256_sll_epi32(_mm256_and_si256(_mm256_add_epi32(y0, one), hm), shift);
    const int *base = reinterpret_cast<const int *>(l.texels);
    const __m256i c00 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r0, ax0), 4);
    const __m256i c10 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r0, ax1), 4);
    const __m256i c01 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r1, ax0), 4);
    const __m256i c11 = _mm256_i32gather_epi32(base, _mm256_add_epi32(r1, ax1), 4);
    // Each pixel's weight in both 16-bit halves of its 32 bits, then spread over its four
    // channels in the order unpacking the texels gives: pixels 0, 1 | 4, 5 low, 2, 3 | 6, 7 high.
    const __m256i wx2 = _mm256_or_si256(wx, _mm256_slli_epi32(wx, 16));
    const __m256i wy2 = _mm256_or_si256(wy, _mm256_slli_epi32(wy, 16));
    const __m256i zero = _mm256_setzero_si256();
    auto filter = [&](auto unpack8, auto unpack32) {
        const __m256i ex = unpack32(wx2, wx2), ey = unpack32(wy2, wy2);
        const __m256i top = Lerp16(unpack8(c00, zero), unpack8(c10, zero), ex);
        const __m256i bottom = Lerp16(unpack8(c01, zero), unpack8(c11, zero), ex);
        return Lerp16(top, bottom, ey);
    };
    *lo = filter([](__m256i a, __m256i b) { return _mm256_unpacklo_epi8(a, b); },
                 [](__m256i a, __m256i b) { return _mm256_unpacklo_epi32(a, b); });
    *hi = filter([](__m256i a, __m256i b) { return _mm256_unpackhi_epi8(a, b); },
                 [](__m256i a, __m256i b) { return _mm256_unpackhi_epi32(a, b); });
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
inline bool Sample8(const SamplerSetup &s, const Level8 &l, bool bilinear, __m256 u, __m256 v, __m256i *lo, __m256i *hi)
{
    if (bilinear && l.wrapPow2)
        return Bilinear8(l, u, v, lo, hi);
    const __m256i zero = _mm256_setzero_si256();
    const __m256 fw = _mm256_set1_ps(float(l.w)), fh = _mm256_set1_ps(float(l.h));
    if (!bilinear) {
        __m256i x, y;
        if (!Floor8(_mm256_mul_ps(u, fw), &x) || !Floor8(_mm256_mul_ps(v, fh), &y))
            return false;
        const __m256i texels = Fetch8(s, l, Address8(x, l.w, s.addressU), Address8(y, l.h, s.addressV));
        *lo = _mm256_unpacklo_epi8(texels, zero);
        *hi = _mm256_unpackhi_epi8(texels, zero);
        return true;
    }
    const __m256 x = _mm256_sub_ps(_mm256_mul_ps(u, fw), _mm256_set1_ps(0.5f));
    const __m256 y = _mm256_sub_ps(_mm256_mul_ps(v, fh), _mm256_set1_ps(0.5f));
    __m256i x0, y0;
    if (!Floor8(x, &x0) || !Floor8(y, &y0))
        return false;
    const __m256 scale = _mm256_set1_ps(256.0f);
    const __m256i wx = _mm256_cvttps_epi32(_mm256_mul_ps(Clamp01x8(_mm256_sub_ps(x, _mm256_cvtepi32_ps(x0))), scale));
    const __m256i wy = _mm256_cvttps_epi32(_mm256_mul_ps(Clamp01x8(_mm256_sub_ps(y, _mm256_cvtepi32_ps(y0))), scale));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i ax0 = Address8(x0, l.w, s.addressU), ax1 = Address8(_mm256_add_epi32(x0, one), l.w, s.addressU);
    const __m256i ay0 = Address8(y0, l.h, s.addressV), ay1 = Address8(_mm256_add_epi32(y0, one), l.h, s.addressV);
    const __m256i c00 = Fetch8(s, l, ax0, ay0), c10 = Fetch8(s, l, ax1, ay0);
    const __m256i c01 = Fetch8(s, l, ax0, ay1), c11 = Fetch8(s, l, ax1, ay1);
    const __m256i wx2 = _mm256_or_si256(wx, _mm256_slli_epi32(wx, 16));
    const __m256i wy2 = _mm256_or_si256(wy, _mm256_slli_epi32(wy, 16));
    const __m256i exLo = _mm256_unpacklo_epi32(wx2, wx2), eyLo = _mm256_unpacklo_epi32(wy2, wy2);
    const __m256i exHi = _mm256_unpackhi_epi32(wx2, wx2), eyHi = _mm256_unpackhi_epi32(wy2, wy2);
    *lo = Lerp16(Lerp16(_mm256_unpacklo_epi8(c00, zero), _mm256_unpacklo_epi8(c10, zero), exLo),
                 Lerp16(_mm256_unpacklo_epi8(c01, zero), _mm256_unpacklo_epi8(c11, zero), exLo), eyLo);
    *hi = Lerp16(Lerp16(_mm256_unpackhi_epi8(c00, zero), _mm256_unpackhi_epi8(c10, zero), exHi),
                 Lerp16(_mm256_unpackhi_epi8(c01, zero), _mm256_unpackhi_epi8(c11, zero), exHi), eyHi);
    return true;
}

inline bool Bilinear(uint32_t filter) { return filter == TEXF_LINEAR || filter == TEXF_ANISOTROPIC; }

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

// What a row needs that is fixed for the triangle.
struct StageRow;

struct SpanSetup {
    const StageRow *stages = nullptr;  // any stages: each stage's level tables
    bool constantW = false;            // 1/w is the same at every pixel
    float w = 1.0f;
    LevelChoice levels{};
    bool vectorLevels = false;  // the levels are the same at every pixel, addressed eight pixels at a time
    Level8 level[2]{};
    // Levels vary per pixel, and every level repeats and is a power of two.
    bool allVector = false;
    Level8 all[16]{};
};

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

// ---- Any texture stages ---------------------------------------------------------------------
// The general path's stage loop on eight pixels: the same arguments, operations and clamps per
// channel, in the same order.

// One stage of a plain operation on plain arguments (the shaders for StageKind::Any).
bool OnePlainStage(const DrawContext &c)
{
    auto plainOp = [](uint32_t op) { return op == TOP_SELECTARG1 || op == TOP_SELECTARG2 || op == TOP_MODULATE; };
    auto plainArg = [](uint32_t arg) { return arg == TA_DIFFUSE || arg == TA_CURRENT || arg == TA_TEXTURE; };
    const StageSetup &s = c.stages[0];
    return c.stageCount == 1 && plainOp(s.colourOp) && plainOp(s.alphaOp) && plainArg(s.colourArg1) &&
           plainArg(s.colourArg2) && plainArg(s.alphaArg1) && plainArg(s.alphaArg2) && s.resultArg == TA_CURRENT &&
           !c.samplers[0].cube;
}

// Stages this code runs: no bump mapping (it moves the next stage's coordinates) and no cube maps.
bool GeneralStages(const DrawContext &c)
{
    for (uint32_t s = 0; s < c.stageCount; ++s) {
        const StageSetup &stage = c.stages[s];
        if (stage.colourOp == TOP_BUMPENVMAP || stage.colourOp == TOP_BUMPENVMAPLUMINANCE ||
            (stage.usesTexture && c.samplers[s].bound && c.samplers[s].cube))
            return false;
    }
    return true;
}

struct Colour8 {
    __m256 v[4];
};

inline Colour8 Argument8(uint32_t arg, const Colour8 &diffuse, const Colour8 &specular, const Colour8 &current,
                         const Colour8 &temp, const Colour8 &texture, const DrawContext &c, const StageSetup &stage)
{
    Colour8 out;
    auto constant = [&out](const float *f) {
        for (int i = 0; i < 4; ++i)
            out.v[i] = _mm256_set1_ps(f[i]);
    };
    switch (arg & TA_SELECTMASK) {
    case TA_DIFFUSE:
        out = diffuse;
        break;
    case TA_TEXTURE:
        out = texture;
        break;
    case TA_TFACTOR:
        constant(c.textureFactor);
        break;
    case TA_SPECULAR:
        out = specular;
        break;
    case TA_TEMP:
        out = temp;
        break;
    case TA_CONSTANT:
        constant(stage.constant);
        break;
    default:
        out = current;
        break;
    }
    if (arg & TA_ALPHAREPLICATE)
        out.v[0] = out.v[1] = out.v[2] = out.v[3];
    if (arg & TA_COMPLEMENT)
        for (int i = 0; i < 4; ++i)
            out.v[i] = _mm256_sub_ps(_mm256_set1_ps(1.0f), out.v[i]);
    return out;
}

// Operate on channels [first, end).
inline void Operate8(uint32_t op, const Colour8 &a0, const Colour8 &a1, const Colour8 &a2, const Colour8 &diffuse,
                     const Colour8 &texture, const Colour8 &current, const float *factor, int first, int end,
                     Colour8 &out)
{
    const __m256 one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    auto mul = [](__m256 a, __m256 b) { return _mm256_mul_ps(a, b); };
    auto add = [](__m256 a, __m256 b) { return _mm256_add_ps(a, b); };
    auto sub = [](__m256 a, __m256 b) { return _mm256_sub_ps(a, b); };
    // a1 * alpha + a2 * (1 - alpha)
    auto mixBy = [&](int i, __m256 alpha) { return add(mul(a1.v[i], alpha), mul(a2.v[i], sub(one, alpha))); };
    for (int i = first; i < end; ++i) {
        __m256 r;
        switch (op) {
        case TOP_SELECTARG2:
            r = a2.v[i];
            break;
        case TOP_MODULATE:
            r = mul(a1.v[i], a2.v[i]);
            break;
        case TOP_MODULATE2X:
            r = mul(mul(a1.v[i], a2.v[i]), _mm256_set1_ps(2.0f));
            break;
        case TOP_MODULATE4X:
            r = mul(mul(a1.v[i], a2.v[i]), _mm256_set1_ps(4.0f));
            break;
        case TOP_ADD:
            r = add(a1.v[i], a2.v[i]);
            break;
        case TOP_ADDSIGNED:
            r = sub(add(a1.v[i], a2.v[i]), half);
            break;
        case TOP_ADDSIGNED2X:
            r = mul(sub(add(a1.v[i], a2.v[i]), half), _mm256_set1_ps(2.0f));
            break;
        case TOP_SUBTRACT:
            r = sub(a1.v[i], a2.v[i]);
            break;
        case TOP_ADDSMOOTH:
            r = sub(add(a1.v[i], a2.v[i]), mul(a1.v[i], a2.v[i]));
            break;
        case TOP_BLENDDIFFUSEALPHA:
            r = mixBy(i, diffuse.v[3]);
            break;
        case TOP_BLENDTEXTUREALPHA:
            r = mixBy(i, texture.v[3]);
            break;
        case TOP_BLENDFACTORALPHA:
            r = mixBy(i, _mm256_set1_ps(factor[3]));
            break;
        case TOP_BLENDTEXTUREALPHAPM:
            r = add(a1.v[i], mul(a2.v[i], sub(one, texture.v[3])));
            break;
        case TOP_BLENDCURRENTALPHA:
            r = mixBy(i, current.v[3]);
            break;
        case TOP_MODULATEALPHA_ADDCOLOR:
            r = i == 3 ? a1.v[3] : add(a1.v[i], mul(a1.v[3], a2.v[i]));
            break;
        case TOP_MODULATECOLOR_ADDALPHA:
            r = i == 3 ? a1.v[3] : add(mul(a1.v[i], a2.v[i]), a1.v[3]);
            break;
        case TOP_MODULATEINVALPHA_ADDCOLOR:
            r = i == 3 ? a1.v[3] : add(mul(sub(one, a1.v[3]), a2.v[i]), a1.v[i]);
            break;
        case TOP_MODULATEINVCOLOR_ADDALPHA:
            r = i == 3 ? a1.v[3] : add(mul(sub(one, a1.v[i]), a2.v[i]), a1.v[3]);
            break;
        case TOP_DOTPRODUCT3: {
            __m256 sum = mul(sub(a1.v[0], half), sub(a2.v[0], half));
            sum = add(sum, mul(sub(a1.v[1], half), sub(a2.v[1], half)));
            sum = add(sum, mul(sub(a1.v[2], half), sub(a2.v[2], half)));
            r = mul(_mm256_set1_ps(4.0f), sum);
            break;
        }
        case TOP_MULTIPLYADD:
            r = add(a0.v[i], mul(a1.v[i], a2.v[i]));
            break;
        case TOP_LERP:
            r = add(mul(a0.v[i], a1.v[i]), mul(sub(one, a0.v[i]), a2.v[i]));
            break;
        default:
            r = a1.v[i];  // SELECTARG1, and pre-modulation passes argument 1
            break;
        }
        out.v[i] = Clamp01x8(r);
    }
}

// What the stages need per row: each textured stage's coordinate planes and level tables.
struct StageRow {
    bool textured = false;
    // The levels every pixel with finite coordinates reads where they are the same for all (no
    // perspective, or no level of detail changes them), when the vector addressing takes them.
    bool vectorLevels = false;
    LevelChoice levels{};
    Level8 level[2]{};
    bool allVector = false;
    Level8 all[16]{};
};

// The stages for eight pixels at row offset fy. Each textured stage reads its coordinate set
// (times w) and the level of detail of that set's derivatives, as the general path does.
inline void GeneralStages8(const DrawContext &c, const TriangleSetup &t, const StageRow rows[], float fy, __m256 fx8,
                           __m256 w8, int liveMask, const Colour8 &diffuse, const Colour8 &specular, Colour8 &current)
{
    Colour8 temp;
    for (int i = 0; i < 4; ++i)
        temp.v[i] = _mm256_setzero_ps();
    auto at = [fy, fx8](const Plane &p) {
        return _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(p.v0), _mm256_mul_ps(_mm256_set1_ps(p.dx), fx8)),
                             _mm256_set1_ps(p.dy * fy));
    };
    for (uint32_t s = 0; s < c.stageCount; ++s) {
        const StageSetup &stage = c.stages[s];
        Colour8 texture;
        for (int i = 0; i < 4; ++i)
            texture.v[i] = _mm256_set1_ps(1.0f);
        if (rows[s].textured) {
            const SamplerSetup &sampler = c.samplers[s];
            const uint32_t set = ATTR_TEX0 + stage.texCoordSet * 4;
            const Plane &pu = t.Attr(c, set), &pv = t.Attr(c, set + 1);
            const __m256 u8 = _mm256_mul_ps(at(pu), w8), v8 = _mm256_mul_ps(at(pv), w8);
            bool sampled = false;
            if (rows[s].vectorLevels) {
                const StageRow &row = rows[s];
                __m256i lo, hi;
                bool ready = Sample8(sampler, row.level[0], Bilinear(row.levels.filter), u8, v8, &lo, &hi);
                if (ready && row.levels.blend > 0) {
                    __m256i lo1, hi1;
                    ready = Sample8(sampler, row.level[1], Bilinear(row.levels.filter), u8, v8, &lo1, &hi1);
                    if (ready) {
                        const __m256i m = _mm256_set1_epi16(int16_t(row.levels.blend));
                        lo = Lerp16(lo, lo1, m);
                        hi = Lerp16(hi, hi1, m);
                    }
                }
                if (ready) {
                    Unpack8(_mm256_packus_epi16(lo, hi), texture.v);
                    sampled = true;
                }
            }
            if (!sampled) {
                const __m256 qdx = _mm256_set1_ps(t.q.dx), qdy = _mm256_set1_ps(t.q.dy);
                const __m256 d0 = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(pu.dx), _mm256_mul_ps(u8, qdx)), w8);
                const __m256 d1 = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(pv.dx), _mm256_mul_ps(v8, qdx)), w8);
                const __m256 d2 = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(pu.dy), _mm256_mul_ps(u8, qdy)), w8);
                const __m256 d3 = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(pv.dy), _mm256_mul_ps(v8, qdy)), w8);
                const __m256 lod8 = LodFromDerivatives8(sampler, d0, d1, d2, d3);
                const __m256 finite =
                    _mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(u8, u8), _mm256_setzero_ps(), _CMP_EQ_OQ),
                                  _mm256_cmp_ps(_mm256_sub_ps(v8, v8), _mm256_setzero_ps(), _CMP_EQ_OQ));
                if (!(rows[s].allVector && _mm256_movemask_ps(finite) == 0xFF &&
                      SharedLevels8(sampler, rows[s].all, lod8, liveMask, u8, v8, texture.v))) {
                    alignas(32) float us[8], vs[8], lods[8];
                    _mm256_store_ps(lods, lod8);
                    alignas(32) uint32_t texels[8] = {};
                    _mm256_store_ps(us, u8);
                    _mm256_store_ps(vs, v8);
                    for (int i = 0; i < 8; ++i)
                        if (liveMask & (1 << i))
                            texels[i] = SampleTexel(sampler, us[i], vs[i], 0.0f, lods[i]);
                    Unpack8(_mm256_load_si256(reinterpret_cast<const __m256i *>(texels)), texture.v);
                }
            }
        }
        Colour8 a0 = current, a1 = current, a2 = current, result;
        result.v[3] = current.v[3];
        uint32_t used = ArgumentsOf(stage.colourOp);
        if (used & 1)
            a0 = Argument8(stage.colourArg0, diffuse, specular, current, temp, texture, c, stage);
        if (used & 2)
            a1 = Argument8(stage.colourArg1, diffuse, specular, current, temp, texture, c, stage);
        if (used & 4)
            a2 = Argument8(stage.colourArg2, diffuse, specular, current, temp, texture, c, stage);
        Operate8(stage.colourOp, a0, a1, a2, diffuse, texture, current, c.textureFactor, 0, 3, result);
        if (stage.colourOp == TOP_DOTPRODUCT3) {
            result.v[3] = result.v[0];
        } else if (stage.alphaOp != TOP_DISABLE) {
            used = ArgumentsOf(stage.alphaOp);
            if (used & 1)
                a0 = Argument8(stage.alphaArg0, diffuse, specular, current, temp, texture, c, stage);
            if (used & 2)
                a1 = Argument8(stage.alphaArg1, diffuse, specular, current, temp, texture, c, stage);
            if (used & 4)
                a2 = Argument8(stage.alphaArg2, diffuse, specular, current, temp, texture, c, stage);
            Operate8(stage.alphaOp, a0, a1, a2, diffuse, texture, current, c.textureFactor, 3, 4, result);
        }
        if (stage.resultArg == TA_TEMP)
            temp = result;
        else
            current = result;
    }
}

// BlendFactor for channel i of eight pixels.
inline __m256 BlendFactor8(uint32_t f, int i, const __m256 src[4], const __m256 dst[4], const float *constant)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    switch (f) {
    case BLEND_ZERO:
        return _mm256_setzero_ps();
    case BLEND_ONE:
        return one;
    case BLEND_SRCCOLOR:
        return src[i];
    case BLEND_INVSRCCOLOR:
        return _mm256_sub_ps(one, src[i]);
    case BLEND_SRCALPHA:
    case BLEND_BOTHSRCALPHA:
        return src[3];
    case BLEND_INVSRCALPHA:
    case BLEND_BOTHINVSRCALPHA:
        return _mm256_sub_ps(one, src[3]);
    case BLEND_DESTALPHA:
        return dst[3];
    case BLEND_INVDESTALPHA:
        return _mm256_sub_ps(one, dst[3]);
    case BLEND_DESTCOLOR:
        return dst[i];
    case BLEND_INVDESTCOLOR:
        return _mm256_sub_ps(one, dst[i]);
    case BLEND_SRCALPHASAT:
        // std::min(a, b) is b < a ? b : a, which minps(b, a) gives for every input.
        return i == 3 ? one : _mm256_min_ps(_mm256_sub_ps(one, dst[3]), src[3]);
    case BLEND_BLENDFACTOR:
        return _mm256_set1_ps(constant[i]);
    case BLEND_INVBLENDFACTOR:
        return _mm256_set1_ps(1.0f - constant[i]);
    default:
        return one;
    }
}

// Combine on eight lanes.
inline __m256 Combine8(uint32_t op, __m256 s, __m256 d)
{
    switch (op) {
    case BLENDOP_SUBTRACT:
        return _mm256_sub_ps(s, d);
    case BLENDOP_REVSUBTRACT:
        return _mm256_sub_ps(d, s);
    case BLENDOP_MIN:
        return _mm256_min_ps(d, s);  // std::min(s, d): d < s ? d : s
    case BLENDOP_MAX:
        return _mm256_max_ps(d, s);  // std::max(s, d): s < d ? d : s
    default:
        return _mm256_add_ps(s, d);
    }
}

// BlendPixel on eight pixels: the same factors, products and combinations per channel.
inline void Blend8(const DrawContext &c, const __m256 current[4], const __m256 dst[4], __m256 out[4])
{
    uint32_t destBlend = c.destBlend;
    if (c.srcBlend == BLEND_BOTHSRCALPHA)
        destBlend = BLEND_INVSRCALPHA;
    else if (c.srcBlend == BLEND_BOTHINVSRCALPHA)
        destBlend = BLEND_SRCALPHA;
    for (int i = 0; i < 3; ++i)
        out[i] =
            Combine8(c.blendOp, _mm256_mul_ps(current[i], BlendFactor8(c.srcBlend, i, current, dst, c.blendFactor)),
                     _mm256_mul_ps(dst[i], BlendFactor8(destBlend, i, current, dst, c.blendFactor)));
    if (c.separateAlpha)
        out[3] = Combine8(c.blendOpAlpha,
                          _mm256_mul_ps(current[3], BlendFactor8(c.srcBlendAlpha, 3, current, dst, c.blendFactor)),
                          _mm256_mul_ps(dst[3], BlendFactor8(c.destBlendAlpha, 3, current, dst, c.blendFactor)));
    else
        out[3] =
            Combine8(c.blendOp, _mm256_mul_ps(current[3], BlendFactor8(c.srcBlend, 3, current, dst, c.blendFactor)),
                     _mm256_mul_ps(dst[3], BlendFactor8(destBlend, 3, current, dst, c.blendFactor)));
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

template <DepthKind D, bool Gouraud, StageKind S, bool Textured, BlendKind B>
void OctRow(const DrawContext &c, const TriangleSetup &t, const SpanSetup &k, int32_t y, int32_t x0, int32_t x1)
{
    const StageSetup &stage = c.stages[0];
    const SamplerSetup &sampler = c.samplers[0];
    const float fy = float(y) - t.OriginY();
    uint8_t *colourRow = c.colourBits + size_t(y) * c.colourPitch;
    uint8_t *depthRow = D != DepthKind::None ? c.depthBits + size_t(y) * c.depthPitch : nullptr;
    const Plane &pu = t.Attr(c, ATTR_TEX0), &pv = t.Attr(c, ATTR_TEX0 + 1);
    const __m256i alphaMask = _mm256_set1_epi32(c.colourFormat == FMT_X8R8G8B8 ? int(0xFF000000u) : 0);
    const __m256 constantW8 = _mm256_set1_ps(k.w);
    const bool constantW = k.constantW;
    // x * 1 is x (a not-a-number stays one, and clamps to 0 all the same): skip the product.
    const bool unitW = constantW && k.w == 1.0f;
    // A stage's result is already clamped, and clamping again changes nothing: unblended, it goes
    // straight to the scaling.
    // (Fog mixes in its colour after the stage.)
    const uint32_t fog = c.fog;
    const bool specularAdd = c.specularAdd;
    // (Any stages may leave the diffuse colour as it came, writing only the temporary register.)
    const bool clampOut = !(S != StageKind::None && S != StageKind::General && B == BlendKind::None) || fog != 0;
    auto toByte = [clampOut](__m256 v) {
        if (!clampOut)
            return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
        return ToByte8(v);
    };
    const uint32_t mix = k.levels.blend;
    const __m256d depthMax = _mm256_set1_pd(double(c.depthMax));
    // v0 + dx * fx + dy * fy, Plane::At's order, with dy * fy fixed along the row.
    struct RowPlane {
        __m256 v0, dx, dyfy;
        __m256 At(__m256 fx8) const { return _mm256_add_ps(_mm256_add_ps(v0, _mm256_mul_ps(dx, fx8)), dyfy); }
    };
    auto rowPlane = [fy](const Plane &p) {
        return RowPlane{_mm256_set1_ps(p.v0), _mm256_set1_ps(p.dx), _mm256_set1_ps(p.dy * fy)};
    };
    const RowPlane zPlane = rowPlane(t.z), qPlane = rowPlane(t.q), uPlane = rowPlane(pu), vPlane = rowPlane(pv);
    RowPlane diffusePlane[4], specularPlane[4];
    __m256 flatSpecular[4];
    const RowPlane fogPlane = rowPlane(t.Attr(c, ATTR_FOG));
    __m256 flat[4];
    const float *flatColour = t.FlatColour(c);
    for (int i = 0; i < 4; ++i) {
        diffusePlane[i] = rowPlane(t.Attr(c, ATTR_DIFFUSE + i));
        specularPlane[i] = rowPlane(t.Attr(c, ATTR_SPECULAR + i));
        flatSpecular[i] = _mm256_set1_ps(flatColour[4 + i]);
        flat[i] = _mm256_set1_ps(flatColour[i]);
    }
    const uint32_t depthFunc = c.depthFunc;
    const bool alphaTest = c.alphaTest;
    const uint32_t alphaFunc = c.alphaFunc;
    const __m256i alphaRef = _mm256_set1_epi32(int(c.alphaRef));
    const bool depthWrite = c.depthWrite;
    const uint32_t ops[2] = {stage.colourOp, stage.alphaOp};
    const bool texture1[2] = {stage.colourArg1 == TA_TEXTURE, stage.alphaArg1 == TA_TEXTURE};
    const bool texture2[2] = {stage.colourArg2 == TA_TEXTURE, stage.alphaArg2 == TA_TEXTURE};
    const Level8 level0 = k.level[0], level1 = k.level[1];
    const bool bilinear = Bilinear(k.levels.filter);
    // What does not change over the triangle is worked out once. A flat plane gives its v0 at
    // every pixel (v0 + 0 * fx + 0 * fy: the products are zeros, and a zero added to v0 leaves it
    // as it is unless v0 is -0).
    auto flatPlane = [](const Plane &p) {
        return p.dx == 0.0f && p.dy == 0.0f && std::isfinite(p.v0) && !(p.v0 == 0.0f && std::signbit(p.v0));
    };
    const bool constantDepth = D == DepthKind::D24 && flatPlane(t.z);
    const __m256i depthValue = DepthValue8(Clamp01x8(_mm256_set1_ps(t.z.v0)), depthMax);
    bool constantDiffuse = !Gouraud;
    __m256 diffuseValue[4] = {flat[0], flat[1], flat[2], flat[3]};
    if (Gouraud && constantW) {
        constantDiffuse = true;
        for (int i = 0; i < 4; ++i) {
            const Plane &p = t.Attr(c, ATTR_DIFFUSE + i);
            constantDiffuse = constantDiffuse && flatPlane(p);
            diffuseValue[i] = unitW ? _mm256_set1_ps(p.v0) : _mm256_mul_ps(_mm256_set1_ps(p.v0), constantW8);
        }
    }
    // Blending by the source alpha a colour that is the same at every pixel: its products with
    // its alpha are too.
    const bool constantBlend =
        B == BlendKind::SrcAlpha && (S == StageKind::None || S == StageKind::Diffuse) && constantDiffuse &&
        !specularAdd && fog == 0;
    __m256 sourceTerm[4], destFactor = _mm256_setzero_ps();
    {
        __m256 source[4];
        for (int i = 0; i < 4; ++i)
            source[i] = S == StageKind::Diffuse ? Clamp01x8(diffuseValue[i]) : diffuseValue[i];
        for (int i = 0; i < 4; ++i)
            sourceTerm[i] = _mm256_mul_ps(source[i], source[3]);
        destFactor = _mm256_sub_ps(_mm256_set1_ps(1.0f), source[3]);
    }
    // An X8R8G8B8 target's unused byte is set whatever the pixel's alpha, which then need not be
    // worked out.
    const bool unusedAlpha = c.colourFormat == FMT_X8R8G8B8;
    const __m256 originX = _mm256_set1_ps(t.OriginX());
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x0), lane);
    for (int32_t x = x0; x <= x1; x += 8, xs = _mm256_add_epi32(xs, _mm256_set1_epi32(8))) {
        const int32_t n = x1 - x + 1 < 8 ? x1 - x + 1 : 8;
        const __m256i inRow = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane);
        const __m256 fx8 = _mm256_sub_ps(_mm256_cvtepi32_ps(xs), originX);
        // 1 / q, per lane where it varies: the scalar row's division.
        const __m256 w8 = constantW ? constantW8 : _mm256_div_ps(_mm256_set1_ps(1.0f), qPlane.At(fx8));
        __m256i live = inRow;
        __m256i depthNew = _mm256_setzero_si256();
        int *depthPixels = D == DepthKind::D24 ? reinterpret_cast<int *>(depthRow + size_t(x) * 4) : nullptr;
        if constexpr (D == DepthKind::D24) {
            const __m256i raw = _mm256_maskload_epi32(depthPixels, inRow);
            const __m256i value = constantDepth ? depthValue : DepthValue8(Clamp01x8(zPlane.At(fx8)), depthMax);
            live = _mm256_and_si256(live, Compare8(depthFunc, value, _mm256_srli_epi32(raw, 8)));
            depthNew = _mm256_or_si256(_mm256_slli_epi32(value, 8), _mm256_and_si256(raw, _mm256_set1_epi32(255)));
        }
        int liveMask = _mm256_movemask_ps(_mm256_castsi256_ps(live));
        if (liveMask == 0)
            continue;
        __m256 diffuse[4] = {diffuseValue[0], diffuseValue[1], diffuseValue[2], diffuseValue[3]};
        if (!constantDiffuse)
            for (int i = 0; i < 4; ++i)
                diffuse[i] = unitW ? diffusePlane[i].At(fx8) : _mm256_mul_ps(diffusePlane[i].At(fx8), w8);
        __m256 current[4] = {diffuse[0], diffuse[1], diffuse[2], diffuse[3]};
        if constexpr (S == StageKind::General) {
            Colour8 in, specular, out;
            for (int i = 0; i < 4; ++i) {
                in.v[i] = diffuse[i];
                specular.v[i] = flatSpecular[i];
                if constexpr (Gouraud)
                    specular.v[i] = unitW ? specularPlane[i].At(fx8) : _mm256_mul_ps(specularPlane[i].At(fx8), w8);
            }
            out = in;
            GeneralStages8(c, t, k.stages, fy, fx8, w8, liveMask, in, specular, out);
            for (int i = 0; i < 4; ++i)
                current[i] = out.v[i];
        } else if constexpr (S != StageKind::None) {
            __m256 texture[4] = {_mm256_set1_ps(1.0f), _mm256_set1_ps(1.0f), _mm256_set1_ps(1.0f),
                                 _mm256_set1_ps(1.0f)};
            if constexpr (Textured) {
                const __m256 u8 = _mm256_mul_ps(uPlane.At(fx8), w8);
                const __m256 v8 = _mm256_mul_ps(vPlane.At(fx8), w8);
                // Finite lanes only (x - x is 0 exactly for those).
                const __m256 finite =
                    _mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(u8, u8), _mm256_setzero_ps(), _CMP_EQ_OQ),
                                  _mm256_cmp_ps(_mm256_sub_ps(v8, v8), _mm256_setzero_ps(), _CMP_EQ_OQ));
                if (!k.vectorLevels) {
                    // Each pixel its own level of detail and sample, as the scalar row.
                    alignas(32) float us[8], vs[8], lods[8];
                    alignas(32) uint32_t texels[8] = {};
                    _mm256_store_ps(us, u8);
                    _mm256_store_ps(vs, v8);
                    // The derivatives, (p.dx - u * q.dx) * w and so on, and their level of detail.
                    const __m256 qdx = _mm256_set1_ps(t.q.dx), qdy = _mm256_set1_ps(t.q.dy);
                    const __m256 d0 = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(pu.dx), _mm256_mul_ps(u8, qdx)), w8);
                    const __m256 d1 = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(pv.dx), _mm256_mul_ps(v8, qdx)), w8);
                    const __m256 d2 = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(pu.dy), _mm256_mul_ps(u8, qdy)), w8);
                    const __m256 d3 = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(pv.dy), _mm256_mul_ps(v8, qdy)), w8);
                    const __m256 lod8 = LodFromDerivatives8(sampler, d0, d1, d2, d3);
                    const bool shared = k.allVector && _mm256_movemask_ps(finite) == 0xFF &&
                                        SharedLevels8(sampler, k.all, lod8, liveMask, u8, v8, texture);
                    if (!shared)
                        _mm256_store_ps(lods, lod8);
                    for (int i = 0; i < 8 && !shared; ++i) {
                        if (!(liveMask & (1 << i)))
                            continue;
                        const float u = us[i], v = vs[i], lod = lods[i];
                        if (k.allVector && std::isfinite(u) && std::isfinite(v)) {
                            const LevelChoice lc = ChooseLevels(sampler, lod);
                            if (Bilinear(lc.filter) && k.all[lc.level0].wrapPow2 &&
                                (lc.blend == 0 || k.all[lc.level1].wrapPow2)) {
                                __m128i texel = BilinearOne(k.all[lc.level0], u, v);
                                if (lc.blend > 0)
                                    texel = Lerp16x4(texel, BilinearOne(k.all[lc.level1], u, v),
                                                     _mm_set1_epi16(int16_t(lc.blend)));
                                texels[i] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(texel, texel)));
                                continue;
                            }
                        }
                        texels[i] = SampleTexel(sampler, u, v, 0.0f, lod);
                    }
                    if (!shared)
                        Unpack8(_mm256_load_si256(reinterpret_cast<const __m256i *>(texels)), texture);
                } else {
                    __m256i lo, hi;
                    bool ready =
                        _mm256_movemask_ps(finite) == 0xFF && Sample8(sampler, level0, bilinear, u8, v8, &lo, &hi);
                    if (ready && mix > 0) {
                        __m256i lo1, hi1;
                        ready = Sample8(sampler, level1, bilinear, u8, v8, &lo1, &hi1);
                        if (ready) {
                            const __m256i m = _mm256_set1_epi16(int16_t(mix));
                            lo = Lerp16(lo, lo1, m);
                            hi = Lerp16(hi, hi1, m);
                        }
                    }
                    if (!ready) {
                        // Coordinates the vector addressing cannot take: these pixels one by one.
                        ShadeSpan(c, t, y, x, x + n - 1);
                        continue;
                    }
                    Unpack8(_mm256_packus_epi16(lo, hi), texture);
                }
            }
            if constexpr (S == StageKind::Diffuse) {
                for (int i = 0; i < 4; ++i)
                    current[i] = Clamp01x8(diffuse[i]);
            } else if constexpr (S == StageKind::Modulate) {
                for (int i = 0; i < 4; ++i)
                    current[i] = Clamp01x8(_mm256_mul_ps(texture[i], diffuse[i]));
            } else {
                for (int i = 0; i < 4; ++i) {
                    const int j = i == 3 ? 1 : 0;
                    const __m256 a1 = texture1[j] ? texture[i] : diffuse[i];
                    const __m256 a2 = texture2[j] ? texture[i] : diffuse[i];
                    current[i] = Clamp01x8(ops[j] == TOP_SELECTARG1   ? a1
                                           : ops[j] == TOP_SELECTARG2 ? a2
                                                                      : _mm256_mul_ps(a1, a2));
                }
            }
        }
        if (specularAdd) {
            for (int i = 0; i < 3; ++i) {
                __m256 specular = flatSpecular[i];
                if constexpr (Gouraud)
                    specular = unitW ? specularPlane[i].At(fx8) : _mm256_mul_ps(specularPlane[i].At(fx8), w8);
                current[i] = Clamp01x8(_mm256_add_ps(current[i], specular));
            }
        }
        if (fog != 0) {
            // The vertex factor is interpolated whatever the shading; table fog reads eye or device
            // depth, the latter unclamped.
            __m256 factor;
            if (fog == 1) {
                factor = Clamp01x8(unitW ? fogPlane.At(fx8) : _mm256_mul_ps(fogPlane.At(fx8), w8));
            } else {
                const __m256 distance = c.fogUsesW ? w8 : zPlane.At(fx8);
                if (c.fogTableMode == FOG_LINEAR) {
                    // FogFactor's linear branch: (end - distance) / (end - start), clamped.
                    factor = c.fogEnd != c.fogStart
                                 ? Clamp01x8(_mm256_div_ps(_mm256_sub_ps(_mm256_set1_ps(c.fogEnd), distance),
                                                           _mm256_set1_ps(c.fogEnd - c.fogStart)))
                                 : _mm256_set1_ps(1.0f);
                } else {
                    alignas(32) float distances[8], factors[8];
                    _mm256_store_ps(distances, distance);
                    for (int i = 0; i < 8; ++i)
                        factors[i] = FogFactor(c.fogTableMode, distances[i], c.fogStart, c.fogEnd, c.fogDensity);
                    factor = _mm256_load_ps(factors);
                }
            }
            const __m256 rest = _mm256_sub_ps(_mm256_set1_ps(1.0f), factor);
            for (int i = 0; i < 3; ++i)
                current[i] = _mm256_add_ps(_mm256_mul_ps(current[i], factor),
                                           _mm256_mul_ps(_mm256_set1_ps(c.fogColour[i]), rest));
        }
        if (alphaTest) {
            // Before the depth test, which changes nothing then: without stencil, testing depth
            // before or after shading passes the same pixels.
            live = _mm256_and_si256(live, Compare8(alphaFunc, ToByte8(current[3]), alphaRef));
            liveMask = _mm256_movemask_ps(_mm256_castsi256_ps(live));
            if (liveMask == 0)
                continue;
        }
        int *pixels = reinterpret_cast<int *>(colourRow + size_t(x) * 4);
        __m256 out[4] = {current[0], current[1], current[2], current[3]};
        if constexpr (B == BlendKind::SrcAlpha) {
            __m256 dst[4];
            Unpack8(_mm256_or_si256(_mm256_maskload_epi32(pixels, inRow), alphaMask), dst);
            // current * srcAlpha + dst * (1 - srcAlpha), each product rounded before the sum.
            const int channels = unusedAlpha ? 3 : 4;
            if (constantBlend) {
                for (int i = 0; i < channels; ++i)
                    out[i] = _mm256_add_ps(sourceTerm[i], _mm256_mul_ps(dst[i], destFactor));
            } else {
                const __m256 a = current[3], ia = _mm256_sub_ps(_mm256_set1_ps(1.0f), current[3]);
                for (int i = 0; i < channels; ++i)
                    out[i] = _mm256_add_ps(_mm256_mul_ps(current[i], a), _mm256_mul_ps(dst[i], ia));
            }
        } else if constexpr (B == BlendKind::Any) {
            __m256 dst[4];
            Unpack8(_mm256_or_si256(_mm256_maskload_epi32(pixels, inRow), alphaMask), dst);
            Blend8(c, current, dst, out);
        }
        const __m256i rgb = _mm256_or_si256(_mm256_slli_epi32(toByte(out[0]), 16),
                                            _mm256_or_si256(_mm256_slli_epi32(toByte(out[1]), 8), toByte(out[2])));
        const __m256i value =
            unusedAlpha ? _mm256_or_si256(rgb, alphaMask) : _mm256_or_si256(rgb, _mm256_slli_epi32(toByte(out[3]), 24));
        if (liveMask == 0xFF) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixels), value);
            if constexpr (D == DepthKind::D24)
                if (depthWrite)
                    _mm256_storeu_si256(reinterpret_cast<__m256i *>(depthPixels), depthNew);
            continue;
        }
        _mm256_maskstore_epi32(pixels, live, value);
        if constexpr (D == DepthKind::D24)
            if (depthWrite)
                _mm256_maskstore_epi32(depthPixels, live, depthNew);
    }
}

bool Finite(const Plane &p) { return std::isfinite(p.v0) && std::isfinite(p.dx) && std::isfinite(p.dy); }

// Without perspective the derivatives, and so the levels, are the same at every pixel with finite
// coordinates (the coordinate terms are multiplied by zero and only their squares count); with
// finite planes this is what the per-pixel formula gives.
LevelChoice ConstantLevels(const SamplerSetup &sampler, const TriangleSetup &t, const Plane &pu, const Plane &pv,
                           float w)
{
    const float derivatives[4] = {(pu.dx - 0.0f * t.q.dx) * w, (pv.dx - 0.0f * t.q.dx) * w, (pu.dy - 0.0f * t.q.dy) * w,
                                  (pv.dy - 0.0f * t.q.dy) * w};
    return ChooseLevels(sampler, LodFromDerivatives(sampler, derivatives));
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

// Whether blending by the source alpha leaves every pixel of the triangle as it was: its
// diffuse alpha is exactly 0 all over (flat, or a plane of zeros), and the stage clamps what it
// makes (not-a-number included), so the source alpha is 0 and each colour channel a finite
// value times 0. Then each channel is dst * 1 + 0 = dst, and dst read and written back again is
// the same byte (b / 255 * 255 + 0.5 truncates to b for every byte). The depth buffer is not
// written.
template <DepthKind D, bool Gouraud, StageKind S, BlendKind B>
bool KeepsEveryPixel(const DrawContext &c, const TriangleSetup &t)
{
    if constexpr (B != BlendKind::SrcAlpha || (S != StageKind::Diffuse && S != StageKind::Modulate)) {
        return false;
    } else {
        if (D != DepthKind::None && c.depthWrite)
            return false;
        if constexpr (Gouraud) {
            const Plane &alpha = t.Attr(c, ATTR_DIFFUSE + 3);
            return alpha.v0 == 0.0f && alpha.dx == 0.0f && alpha.dy == 0.0f;
        } else {
            return t.FlatColour(c)[3] == 0.0f;
        }
    }
}

// Rows a triangle that keeps every pixel (see KeepsEveryPixel) still writes: on an X8R8G8B8
// target a written pixel's unused byte is set, which the shader does with the rest of the pixel.
// Where the alpha test takes a source alpha of 0 and no depth test chooses the pixels, that is
// every pixel of the rows; true once they are set, false where the rows must be shaded instead.
bool SetUnusedBytes(const DrawContext &c, const SpanRow *spans, uint32_t count)
{
    if (c.alphaTest &&
        _mm256_movemask_ps(_mm256_castsi256_ps(Compare8(c.alphaFunc, _mm256_setzero_si256(),
                                                        _mm256_set1_epi32(int(c.alphaRef))))) != 0xFF)
        return true;  // no pixel passes
    const __m256i set = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (uint32_t r = 0; r < count; ++r) {
        int *row = reinterpret_cast<int *>(c.colourBits + size_t(spans[r].y) * c.colourPitch);
        const int32_t x0 = spans[r].x0, x1 = spans[r].x1;
        int32_t x = x0;
        for (; x + 7 <= x1; x += 8) {
            __m256i *p = reinterpret_cast<__m256i *>(row + x);
            _mm256_storeu_si256(p, _mm256_or_si256(_mm256_loadu_si256(p), set));
        }
        if (x <= x1) {
            const __m256i inRow = _mm256_cmpgt_epi32(_mm256_set1_epi32(x1 - x + 1), lane);
            _mm256_maskstore_epi32(row + x, inRow, _mm256_or_si256(_mm256_maskload_epi32(row + x, inRow), set));
        }
    }
    return true;
}

// Shades rows of one triangle; what depends only on the draw and the triangle (1/w when it is
// constant, the levels it gives) is worked out once for all of them.
template <DepthKind D, bool Gouraud, StageKind S, BlendKind B>
void OctRows(const DrawContext &c, const TriangleSetup &t, const SpanRow *spans, uint32_t count)
{
    if (KeepsEveryPixel<D, Gouraud, S, B>(c, t)) {
        if (c.colourFormat != FMT_X8R8G8B8)
            return;
        if (D == DepthKind::None && SetUnusedBytes(c, spans, count))
            return;
    }
    SpanSetup k;
    // 1/w is constant when its plane is flat; v0 + 0 * fx + 0 * fy is v0 itself for finite,
    // non-zero v0 (a zero could change sign).
    k.constantW = t.q.dx == 0.0f && t.q.dy == 0.0f && std::isfinite(t.q.v0) && t.q.v0 != 0.0f;
    if (k.constantW)
        k.w = 1.0f / t.q.v0;
    if constexpr (S == StageKind::General) {
        StageRow rows[kMaxTextureStages];
        for (uint32_t s = 0; s < c.stageCount && s < kMaxTextureStages; ++s) {
            rows[s].textured = c.stages[s].usesTexture && c.samplers[s].bound;
            if (!rows[s].textured)
                continue;
            const SamplerSetup &sampler = c.samplers[s];
            const uint32_t set = ATTR_TEX0 + c.stages[s].texCoordSet * 4;
            bool levelsKnown = FixedLevels(sampler, &rows[s].levels);
            if (!levelsKnown && k.constantW && Finite(t.Attr(c, set)) && Finite(t.Attr(c, set + 1))) {
                rows[s].levels = ConstantLevels(sampler, t, t.Attr(c, set), t.Attr(c, set + 1), k.w);
                levelsKnown = true;
            }
            if (levelsKnown)
                rows[s].vectorLevels =
                    MakeLevel8(sampler, rows[s].levels.level0, &rows[s].level[0]) &&
                    (rows[s].levels.blend == 0 || MakeLevel8(sampler, rows[s].levels.level1, &rows[s].level[1]));
            rows[s].allVector = AllLevels8(sampler, rows[s].all);
        }
        k.stages = rows;
        for (uint32_t r = 0; r < count; ++r)
            OctRow<D, Gouraud, S, false, B>(c, t, k, spans[r].y, spans[r].x0, spans[r].x1);
    } else if constexpr (S == StageKind::None || S == StageKind::Diffuse) {
        // A stage that selects the diffuse colour reads no texel.
        for (uint32_t r = 0; r < count; ++r)
            OctRow<D, Gouraud, S, false, B>(c, t, k, spans[r].y, spans[r].x0, spans[r].x1);
    } else {
        const SamplerSetup &sampler = c.samplers[0];
        if (!(c.stages[0].usesTexture && sampler.bound)) {
            for (uint32_t r = 0; r < count; ++r)
                OctRow<D, Gouraud, S, false, B>(c, t, k, spans[r].y, spans[r].x0, spans[r].x1);
            return;
        }
        const Plane &pu = t.Attr(c, ATTR_TEX0), &pv = t.Attr(c, ATTR_TEX0 + 1);
        bool levelsKnown = FixedLevels(sampler, &k.levels);
        if (!levelsKnown && k.constantW && Finite(pu) && Finite(pv)) {
            k.levels = ConstantLevels(sampler, t, pu, pv, k.w);
            levelsKnown = true;
        }
        if (levelsKnown)
            k.vectorLevels = MakeLevel8(sampler, k.levels.level0, &k.level[0]) &&
                             (k.levels.blend == 0 || MakeLevel8(sampler, k.levels.level1, &k.level[1]));
        if (!k.vectorLevels)
            k.allVector = AllLevels8(sampler, k.all);
        for (uint32_t r = 0; r < count; ++r)
            OctRow<D, Gouraud, S, true, B>(c, t, k, spans[r].y, spans[r].x0, spans[r].x1);
    }
}

template <DepthKind D, bool Gouraud, StageKind S, BlendKind B>
void OctSpan(const DrawContext &c, const TriangleSetup &t, int32_t y, int32_t x0, int32_t x1)
{
    const SpanRow row{y, x0, x1};
    OctRows<D, Gouraud, S, B>(c, t, &row, 1);
}

// The row and the many-row form of one shader.
struct Avx2Shaders {
    SpanShader span = nullptr;
    RowsShader rows = nullptr;
};

template <DepthKind D, bool Gouraud, StageKind S, BlendKind B>
Avx2Shaders Shaders()
{
    return {&OctSpan<D, Gouraud, S, B>, &OctRows<D, Gouraud, S, B>};
}

template <DepthKind D, bool Gouraud, StageKind S>
Avx2Shaders PickBlend(const DrawContext &c)
{
    if (!c.blend)
        return Shaders<D, Gouraud, S, BlendKind::None>();
    if (c.srcBlend == BLEND_SRCALPHA && c.destBlend == BLEND_INVSRCALPHA && c.blendOp == BLENDOP_ADD &&
        !c.separateAlpha)
        return Shaders<D, Gouraud, S, BlendKind::SrcAlpha>();
    return Shaders<D, Gouraud, S, BlendKind::Any>();
}

template <DepthKind D, bool Gouraud>
Avx2Shaders PickStage(const DrawContext &c)
{
    if (c.stageCount == 0)
        return PickBlend<D, Gouraud, StageKind::None>(c);
    const StageSetup &s = c.stages[0];
    if (!OnePlainStage(c))
        return GeneralStages(c) ? PickBlend<D, Gouraud, StageKind::General>(c) : Avx2Shaders{};
    auto modulates = [](uint32_t op, uint32_t a1, uint32_t a2) {
        // Multiplication commutes exactly, so the arguments' order does not matter.
        const bool diffuse1 = a1 == TA_DIFFUSE || a1 == TA_CURRENT, diffuse2 = a2 == TA_DIFFUSE || a2 == TA_CURRENT;
        return op == TOP_MODULATE && ((a1 == TA_TEXTURE && diffuse2) || (diffuse1 && a2 == TA_TEXTURE));
    };
    if (modulates(s.colourOp, s.colourArg1, s.colourArg2) && modulates(s.alphaOp, s.alphaArg1, s.alphaArg2))
        return PickBlend<D, Gouraud, StageKind::Modulate>(c);
    auto selectsDiffuse = [](uint32_t op, uint32_t a1, uint32_t a2) {
        const uint32_t chosen = op == TOP_SELECTARG1 ? a1 : op == TOP_SELECTARG2 ? a2 : TA_TEXTURE;
        return chosen == TA_DIFFUSE || chosen == TA_CURRENT;
    };
    if (selectsDiffuse(s.colourOp, s.colourArg1, s.colourArg2) && selectsDiffuse(s.alphaOp, s.alphaArg1, s.alphaArg2))
        return PickBlend<D, Gouraud, StageKind::Diffuse>(c);
    return PickBlend<D, Gouraud, StageKind::Any>(c);
}

template <DepthKind D>
Avx2Shaders PickShading(const DrawContext &c)
{
    return c.gouraud ? PickStage<D, true>(c) : PickStage<D, false>(c);
}

Avx2Shaders ChooseAvx2(const DrawContext &c)
{
    // Reference values the alpha test cannot reach compare as signed no more.
    if (c.alphaTest && c.alphaRef >= 0x80000000u)
        return {};
    if (!c.depthTest || c.depthBits == nullptr)
        return PickShading<DepthKind::None>(c);
    // 24 bits stored above 8 others; depth values below 2^31 compare as signed.
    if (c.depthBytes == 4 && c.depthMax < 0x80000000u &&
        (c.depthFormat == FMT_D24S8 || c.depthFormat == FMT_D24FS8 || c.depthFormat == FMT_D24X8))
        return PickShading<DepthKind::D24>(c);
    return {};
}

}  // namespace

SpanShader ChooseSpanShaderAvx2(const DrawContext &c) { return ChooseAvx2(c).span; }

RowsShader ChooseRowsShaderAvx2(const DrawContext &c) { return ChooseAvx2(c).rows; }

}  // namespace gfx
