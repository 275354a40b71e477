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

inline float LodFromDerivatives(const SamplerSetup &s, const float *d)
{
    const float w = float(s.width[0]), h = float(s.height[0]);
    const float ax = d[0] * w, ay = d[1] * h, bx = d[2] * w, by = d[3] * h;
    const float rho2 = std::max(ax * ax + ay * ay, bx * bx + by * by);
    if (!(rho2 > 0.0f))
        return -1000.0f;
    return 0.5f * FastLog2(rho2);
}

}  // namespace gfx
