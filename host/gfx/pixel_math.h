// Small arithmetic shared by the pixel pipeline's general path and its span fast path; both
// must compute bit-identical results.
#pragma once

#include "host/gfx/gfx_types.h"
#include "host/gfx/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace gfx {

// A file compiled for a wider instruction set (span_avx2.cpp) gets its own copies of these
// functions under other names: were a copy of its not inlined, the linker must not hand that
// copy to the files built for baseline processors.
#if defined(__AVX2__)
inline namespace pixel_math_avx2 {
#else
inline namespace pixel_math_baseline {
#endif

// Not-a-number clamps to 0, so every later conversion to an integer is defined.
inline float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

inline void Unpack(uint32_t c, float out[4])
{
    constexpr float k = 1.0f / 255.0f;
    out[0] = float((c >> 16) & 255) * k;
    out[1] = float((c >> 8) & 255) * k;
    out[2] = float(c & 255) * k;
    out[3] = float(c >> 24) * k;
}

inline uint32_t ToByte(float v) { return uint32_t(Clamp01(v) * 255.0f + 0.5f); }

inline uint32_t Pack(const float c[4])
{
    return (ToByte(c[3]) << 24) | (ToByte(c[0]) << 16) | (ToByte(c[1]) << 8) | ToByte(c[2]);
}

inline bool Compare(uint32_t func, uint32_t value, uint32_t reference)
{
    switch (func) {
    case CMP_NEVER:
        return false;
    case CMP_LESS:
        return value < reference;
    case CMP_EQUAL:
        return value == reference;
    case CMP_LESSEQUAL:
        return value <= reference;
    case CMP_GREATER:
        return value > reference;
    case CMP_NOTEQUAL:
        return value != reference;
    case CMP_GREATEREQUAL:
        return value >= reference;
    default:
        return true;
    }
}

inline void BlendFactor(uint32_t f, const float *src, const float *dst, const float *constant, bool alpha, float out[4])
{
    for (int i = 0; i < 4; ++i) {
        float v;
        switch (f) {
        case BLEND_ZERO:
            v = 0.0f;
            break;
        case BLEND_ONE:
            v = 1.0f;
            break;
        case BLEND_SRCCOLOR:
            v = src[i];
            break;
        case BLEND_INVSRCCOLOR:
            v = 1.0f - src[i];
            break;
        case BLEND_SRCALPHA:
        case BLEND_BOTHSRCALPHA:
            v = src[3];
            break;
        case BLEND_INVSRCALPHA:
        case BLEND_BOTHINVSRCALPHA:
            v = 1.0f - src[3];
            break;
        case BLEND_DESTALPHA:
            v = dst[3];
            break;
        case BLEND_INVDESTALPHA:
            v = 1.0f - dst[3];
            break;
        case BLEND_DESTCOLOR:
            v = dst[i];
            break;
        case BLEND_INVDESTCOLOR:
            v = 1.0f - dst[i];
            break;
        case BLEND_SRCALPHASAT:
            v = i == 3 ? 1.0f : std::min(src[3], 1.0f - dst[3]);
            break;
        case BLEND_BLENDFACTOR:
            v = constant[i];
            break;
        case BLEND_INVBLENDFACTOR:
            v = 1.0f - constant[i];
            break;
        default:
            v = alpha ? 1.0f : 1.0f;
            break;
        }
        out[i] = v;
    }
}

inline float Combine(uint32_t op, float s, float d)
{
    switch (op) {
    case BLENDOP_SUBTRACT:
        return s - d;
    case BLENDOP_REVSUBTRACT:
        return d - s;
    case BLENDOP_MIN:
        return std::min(s, d);
    case BLENDOP_MAX:
        return std::max(s, d);
    default:
        return s + d;
    }
}

// Blends the shaded colour `current` over the target's colour `old` (ARGB) with the draw's blend
// states. The general and the span paths both come here, so they blend alike.
inline void BlendPixel(const DrawContext &c, const float current[4], uint32_t old, float out[4])
{
    float dst[4], sf[4], df[4];
    Unpack(old, dst);
    BlendFactor(c.srcBlend, current, dst, c.blendFactor, false, sf);
    uint32_t destBlend = c.destBlend;
    if (c.srcBlend == BLEND_BOTHSRCALPHA)
        destBlend = BLEND_INVSRCALPHA;
    else if (c.srcBlend == BLEND_BOTHINVSRCALPHA)
        destBlend = BLEND_SRCALPHA;
    BlendFactor(destBlend, current, dst, c.blendFactor, false, df);
    for (int i = 0; i < 3; ++i)
        out[i] = Combine(c.blendOp, current[i] * sf[i], dst[i] * df[i]);
    if (c.separateAlpha) {
        float sa[4], da[4];
        BlendFactor(c.srcBlendAlpha, current, dst, c.blendFactor, true, sa);
        BlendFactor(c.destBlendAlpha, current, dst, c.blendFactor, true, da);
        out[3] = Combine(c.blendOpAlpha, current[3] * sa[3], dst[3] * da[3]);
    } else {
        out[3] = Combine(c.blendOp, current[3] * sf[3], dst[3] * df[3]);
    }
}

// Base-2 logarithm to about 1e-4, exact at powers of two: the exponent bits plus a polynomial for the mantissa. Far
// cheaper than the library call, and as deterministic.
inline float FastLog2(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    const float exponent = float(int32_t((bits >> 23) & 255) - 127);
    bits = (bits & 0x007FFFFFu) | 0x3F800000u;
    float m;
    std::memcpy(&m, &bits, 4);
    auto poly = [](float v) {
        return -1.7417939f + (2.8212026f + (-1.4699568f + (0.44717955f - 0.056570851f * v) * v) * v) * v;
    };
    return exponent + (poly(m) - poly(1.0f));  // exact at powers of two
}

// ---- Texture sampling ----------------------------------------------------------------------
// Inline here so the span shaders sample with the very same code as the general path.

// Texel index along one axis after addressing; -1 means the border colour.
inline int32_t Address(int32_t i, int32_t n, uint32_t mode)
{
    switch (mode) {
    case TADDRESS_WRAP: {
        if ((n & (n - 1)) == 0)
            return i & (n - 1);
        const int32_t m = i % n;
        return m < 0 ? m + n : m;
    }
    case TADDRESS_MIRROR: {
        int32_t m = i % (2 * n);
        if (m < 0)
            m += 2 * n;
        return m < n ? m : 2 * n - 1 - m;
    }
    case TADDRESS_BORDER:
        return i < 0 || i >= n ? -1 : i;
    case TADDRESS_MIRRORONCE: {
        const int32_t a = i < 0 ? -i - 1 : i;
        return a >= n ? n - 1 : a;
    }
    default:
        return i < 0 ? 0 : (i >= n ? n - 1 : i);
    }
}

inline int32_t FloorToInt(float v)
{
    // Clamp before converting so that huge coordinates stay defined; addressing then wraps.
    if (!(v > -1e9f))
        return -1000000000;
    if (v > 1e9f)
        return 1000000000;
    const int32_t i = int32_t(v);
    return i - int32_t(float(i) > v);
}

inline uint32_t Texel(const SamplerSetup &s, const uint32_t *level, int32_t w, int32_t h, int32_t x, int32_t y)
{
    const int32_t ax = Address(x, w, s.addressU), ay = Address(y, h, s.addressV);
    if (ax < 0 || ay < 0)
        return s.border;
    return level[size_t(ay) * w + ax];
}

// Mixes two 0xAARRGGBB colours, w / 256 of the second, two channels at a time.
inline uint32_t Lerp32(uint32_t a, uint32_t b, uint32_t w)
{
    const uint32_t iw = 256 - w;
    const uint32_t rb = (((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8) & 0x00FF00FFu;
    const uint32_t ag =
        ((((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * w + 0x00800080u) >> 8) & 0x00FF00FFu;
    return rb | (ag << 8);
}

// One level, point or bilinear; the weights are fixed-point with 8 fractional bits.
inline uint32_t SampleLevel(const SamplerSetup &s, uint32_t face, uint32_t level, float u, float v, uint32_t filter)
{
    const uint32_t *texels = s.levels[face][level];
    const int32_t w = int32_t(s.width[level]), h = int32_t(s.height[level]);
    if (texels == nullptr || w <= 0 || h <= 0)
        return 0;
    if (filter != TEXF_LINEAR && filter != TEXF_ANISOTROPIC)
        return Texel(s, texels, w, h, FloorToInt(u * float(w)), FloorToInt(v * float(h)));
    const float x = u * float(w) - 0.5f, y = v * float(h) - 0.5f;
    const int32_t x0 = FloorToInt(x), y0 = FloorToInt(y);
    const uint32_t wx = uint32_t(Clamp01(x - float(x0)) * 256.0f), wy = uint32_t(Clamp01(y - float(y0)) * 256.0f);
    uint32_t c00, c10, c01, c11;
    if (s.addressU == TADDRESS_WRAP && s.addressV == TADDRESS_WRAP && (w & (w - 1)) == 0 && (h & (h - 1)) == 0) {
        // Repeating power-of-two textures, the common case: wrapping is a mask.
        const uint32_t *row0 = texels + size_t(y0 & (h - 1)) * w;
        const uint32_t *row1 = texels + size_t((y0 + 1) & (h - 1)) * w;
        const int32_t ax0 = x0 & (w - 1), ax1 = (x0 + 1) & (w - 1);
        c00 = row0[ax0];
        c10 = row0[ax1];
        c01 = row1[ax0];
        c11 = row1[ax1];
    } else {
        const int32_t ax0 = Address(x0, w, s.addressU), ax1 = Address(x0 + 1, w, s.addressU);
        const int32_t ay0 = Address(y0, h, s.addressV), ay1 = Address(y0 + 1, h, s.addressV);
        auto at = [&](int32_t ax, int32_t ay) { return ax < 0 || ay < 0 ? s.border : texels[size_t(ay) * w + ax]; };
        c00 = at(ax0, ay0);
        c10 = at(ax1, ay0);
        c01 = at(ax0, ay1);
        c11 = at(ax1, ay1);
    }
    return Lerp32(Lerp32(c00, c10, wx), Lerp32(c01, c11, wx), wy);
}

// The levels a sample reads at a level of detail (before bias), the filter within them, and how
// much of the second level (0..255 of 256; 0 reads only the first).
struct LevelChoice {
    uint32_t level0, level1, blend, filter;
};

inline LevelChoice ChooseLevels(const SamplerSetup &s, float lod)
{
    const int32_t last = int32_t(s.levelCount) - 1;
    const int32_t base = std::min<int32_t>(int32_t(s.maxMipLevel), last);
    lod += s.lodBias;
    if (!(lod > -1e6f && lod < 1e6f))
        lod = lod > 0.0f ? 1e6f : -1e6f;  // also takes not-a-number to the magnified side
    if (lod <= 0.0f || s.levelCount <= 1 || s.mipFilter == TEXF_NONE)
        return {uint32_t(base), uint32_t(base), 0, lod <= 0.0f ? s.magFilter : s.minFilter};
    if (s.mipFilter == TEXF_POINT) {
        const int32_t level = std::clamp(base + FloorToInt(lod + 0.5f), base, last);
        return {uint32_t(level), uint32_t(level), 0, s.minFilter};
    }
    const float l = std::min(lod, float(last - base));
    const int32_t whole = FloorToInt(l);
    const int32_t l0 = std::clamp(base + whole, base, last);
    const int32_t l1 = std::min(l0 + 1, last);
    const uint32_t f = uint32_t((l - float(whole)) * 256.0f);
    return {uint32_t(l0), uint32_t(l1), l1 != l0 ? f : 0, s.minFilter};
}

inline float LodFromDerivatives(const SamplerSetup &s, const float *d)
{
    const float w = float(s.width[0]), h = float(s.height[0]);
    const float ax = d[0] * w, ay = d[1] * h, bx = d[2] * w, by = d[3] * h;
    const float rho2 = std::max(ax * ax + ay * ay, bx * bx + by * by);
    if (!(rho2 > 0.0f))
        return -1000.0f;
    return 0.5f * FastLog2(rho2);
}

// Which arguments an operation reads: bit 0 argument 0, bit 1 argument 1, bit 2 argument 2.
inline uint32_t ArgumentsOf(uint32_t op)
{
    switch (op) {
    case TOP_SELECTARG1:
        return 2;
    case TOP_SELECTARG2:
        return 4;
    case TOP_MULTIPLYADD:
    case TOP_LERP:
        return 7;
    default:
        return 6;
    }
}

}  // inline namespace

}  // namespace gfx
