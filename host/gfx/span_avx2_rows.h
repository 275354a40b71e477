// The rows of the eight-pixel span shaders, for span_avx2.cpp, the one file that includes this:
// the shader for any state they take (OctRow) and lean forms of it for the commonest draws.
#pragma once

#include "host/gfx/format.h"
#include "host/gfx/span_avx2_stages.h"
#include "host/gfx/vertex.h"

namespace gfx {

namespace {

enum class DepthKind { None, D24 };
// No stage; the diffuse colour selected for colour and alpha; texture x diffuse for both; one
// stage of a plain operation (select or modulate, diffuse, current or texture); any stages.
enum class StageKind { None, Diffuse, Modulate, Any, General };
enum class BlendKind { None, SrcAlpha, Any };  // no blend; source alpha over; any factors and operations

// What a row needs that is fixed for the triangle.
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

// ---- The steps of a row --------------------------------------------------------------------
// Each row shader below is these steps in the same order; they are inlined into the rows, so a
// row keeps what is fixed along it in registers.

// A flat plane gives its v0 at every pixel (v0 + 0 * fx + 0 * fy: the products are zeros, and a
// zero added to v0 leaves it as it is unless v0 is -0).
inline bool FlatPlane(const Plane &p)
{
    return p.dx == 0.0f && p.dy == 0.0f && std::isfinite(p.v0) && !(p.v0 == 0.0f && std::signbit(p.v0));
}

// The diffuse colour where it is the same at every pixel of the triangle (flat shading, or
// Gouraud with flat planes and a constant 1/w): true, and its channels in value.
template <bool Gouraud>
[[gnu::always_inline]] inline bool ConstantDiffuse8(const DrawContext &c, const TriangleSetup &t, const SpanSetup &k,
                                                    __m256 value[4])
{
    const float *flatColour = t.FlatColour(c);
    bool constant = !Gouraud || k.constantW;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        if constexpr (Gouraud) {
            const Plane &p = t.Attr(c, ATTR_DIFFUSE + i);
            constant = constant && FlatPlane(p);
            value[i] = k.constantW && k.w == 1.0f ? _mm256_set1_ps(p.v0)
                                                  : _mm256_mul_ps(_mm256_set1_ps(p.v0), _mm256_set1_ps(k.w));
        } else {
            value[i] = _mm256_set1_ps(flatColour[i]);
        }
    }
    return constant;
}

// Blending by the source alpha a colour that is the same at every pixel: its products with its
// alpha, and the destination's factor, are too.
[[gnu::always_inline]] inline void SourceAlphaTerms8(const __m256 source[4], __m256 sourceTerm[4], __m256 *destFactor)
{
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
        sourceTerm[i] = _mm256_mul_ps(source[i], source[3]);
    *destFactor = _mm256_sub_ps(_mm256_set1_ps(1.0f), source[3]);
}

// The depth test along a row of a 24-bit depth stored above 8 other bits: what is fixed along it.
struct RowDepth {
    uint8_t *row;
    uint32_t func;
    bool write;
    bool constant;  // the same depth at every pixel: value
    __m256i value;
    RowPlane z;
    __m256d max;
};

template <DepthKind D>
inline RowDepth RowDepthOf(const DrawContext &c, const TriangleSetup &t, int32_t y, float fy)
{
    RowDepth d;
    d.row = D != DepthKind::None ? c.depthBits + size_t(y) * c.depthPitch : nullptr;
    d.func = c.depthFunc;
    d.write = c.depthWrite;
    d.max = _mm256_set1_pd(double(c.depthMax));
    d.constant = D == DepthKind::D24 && FlatPlane(t.z);
    d.value = DepthValue8(Clamp01x8(_mm256_set1_ps(t.z.v0)), d.max);
    d.z = AlongRow(t.z, fy);
    return d;
}

// The depth test of the eight pixels at x: the lanes of inRow that pass; where the draw tests
// depth, the words they would store in depthNew and where they lie in depthPixels.
template <DepthKind D>
[[gnu::always_inline]] inline __m256i TestDepth8(const RowDepth &d, int32_t x, __m256i inRow, __m256 fx8,
                                                 int **depthPixels, __m256i *depthNew)
{
    *depthNew = _mm256_setzero_si256();
    *depthPixels = nullptr;
    if constexpr (D != DepthKind::D24) {
        return inRow;
    } else {
        *depthPixels = reinterpret_cast<int *>(d.row + size_t(x) * 4);
        const __m256i value = d.constant ? d.value : DepthValue8(Clamp01x8(d.z.At(fx8)), d.max);
        const __m256i raw = _mm256_maskload_epi32(*depthPixels, inRow);
        *depthNew = _mm256_or_si256(_mm256_slli_epi32(value, 8), _mm256_and_si256(raw, _mm256_set1_epi32(255)));
        return _mm256_and_si256(inRow, Compare8(d.func, value, _mm256_srli_epi32(raw, 8)));
    }
}

// The eight pixels of a row from x, the lanes xs: how many lie in the row (to x1) and which
// lanes those are, their x from the triangle's origin, and the depth test's outcome (TestDepth8)
// with the lanes that pass as a mask.
struct Oct8 {
    int32_t n;
    __m256i inRow;
    __m256 fx8;
    int *depthPixels;
    __m256i depthNew;
    __m256i live;
    int liveMask;
};

template <DepthKind D>
[[gnu::always_inline]] inline Oct8 OctAt(const RowDepth &depth, int32_t x, int32_t x1, __m256i xs, __m256 originX)
{
    Oct8 o;
    o.n = x1 - x + 1 < 8 ? x1 - x + 1 : 8;
    o.inRow = _mm256_cmpgt_epi32(_mm256_set1_epi32(o.n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    o.fx8 = _mm256_sub_ps(_mm256_cvtepi32_ps(xs), originX);
    o.live = TestDepth8<D>(depth, x, o.inRow, o.fx8, &o.depthPixels, &o.depthNew);
    o.liveMask = _mm256_movemask_ps(_mm256_castsi256_ps(o.live));
    return o;
}

// Levels the same at every pixel (SpanSetup::vectorLevels), read once for the row.
struct RowLevels {
    Level8 level[2];
    bool bilinear;
    uint32_t mix;
};

inline RowLevels RowLevelsOf(const SpanSetup &k)
{
    return {{k.level[0], k.level[1]}, Bilinear(k.levels.filter), k.levels.blend};
}

// Stage 0's texels at eight pixels, as channels in 0..1. False where the vector addressing cannot
// take the coordinates: the caller shades those pixels one by one.
[[gnu::always_inline]] inline bool Texture8(const DrawContext &c, const TriangleSetup &t, const SpanSetup &k,
                                            const RowLevels &levels, const RowPlane &uPlane, const RowPlane &vPlane,
                                            __m256 fx8, __m256 w8, int liveMask, __m256 texture[4])
{
    const SamplerSetup &sampler = c.samplers[0];
    const __m256 u8 = _mm256_mul_ps(uPlane.At(fx8), w8);
    const __m256 v8 = _mm256_mul_ps(vPlane.At(fx8), w8);
    if (!k.vectorLevels) {
        SampleEachLevel8(sampler, t, t.Attr(c, ATTR_TEX0), t.Attr(c, ATTR_TEX0 + 1), k.allVector, k.all, u8, v8, w8,
                         liveMask, texture);
        return true;
    }
    __m256i texels;
    if (_mm256_movemask_ps(FiniteLanes8(u8, v8)) != 0xFF ||
        !SampleMixed8(sampler, levels.level[0], levels.level[1], levels.bilinear, levels.mix, u8, v8, &texels))
        return false;
    Unpack8(texels, texture);
    return true;
}

// What one plain stage does (StageKind::Any), read once for the row.
struct PlainStage {
    uint32_t ops[2];                // colour, alpha
    bool texture1[2], texture2[2];  // argument 1, 2 is the texture (else the diffuse colour)
};

inline PlainStage PlainStageOf(const StageSetup &stage)
{
    return {{stage.colourOp, stage.alphaOp},
            {stage.colourArg1 == TA_TEXTURE, stage.alphaArg1 == TA_TEXTURE},
            {stage.colourArg2 == TA_TEXTURE, stage.alphaArg2 == TA_TEXTURE}};
}

// One plain stage: the diffuse colour selected, texture x diffuse, or any plain operation; the
// result clamped.
template <StageKind S>
[[gnu::always_inline]] inline void PlainStage8(const PlainStage &stage, const __m256 diffuse[4],
                                               const __m256 texture[4], __m256 current[4])
{
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        if constexpr (S == StageKind::Diffuse) {
            current[i] = Clamp01x8(diffuse[i]);
        } else if constexpr (S == StageKind::Modulate) {
            current[i] = Clamp01x8(_mm256_mul_ps(texture[i], diffuse[i]));
        } else {
            const int j = i == 3 ? 1 : 0;
            const __m256 a1 = stage.texture1[j] ? texture[i] : diffuse[i];
            const __m256 a2 = stage.texture2[j] ? texture[i] : diffuse[i];
            current[i] = Clamp01x8(stage.ops[j] == TOP_SELECTARG1   ? a1
                                   : stage.ops[j] == TOP_SELECTARG2 ? a2
                                                                    : _mm256_mul_ps(a1, a2));
        }
    }
}

// What the specular colour and the fog need along a row.
struct RowExtras {
    RowPlane specularPlane[4];
    __m256 flatSpecular[4];
    RowPlane fogPlane;
};

inline void ExtrasAlongRow(const DrawContext &c, const TriangleSetup &t, float fy, RowExtras *e)
{
    const float *flatColour = t.FlatColour(c);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        e->specularPlane[i] = AlongRow(t.Attr(c, ATTR_SPECULAR + i), fy);
        e->flatSpecular[i] = _mm256_set1_ps(flatColour[4 + i]);
    }
    e->fogPlane = AlongRow(t.Attr(c, ATTR_FOG), fy);
}

// The specular colour at eight pixels: the flat one, or its planes times w.
template <bool Gouraud>
[[gnu::always_inline]] inline __m256 Specular8(const RowExtras &e, int i, __m256 fx8, __m256 w8, bool unitW)
{
    if constexpr (Gouraud)
        return e.specularPlane[i].TimesW(fx8, w8, unitW);
    return e.flatSpecular[i];
}

// Any stages on eight pixels, from the diffuse and specular colours.
template <bool Gouraud>
[[gnu::always_inline]] inline void Stages8(const DrawContext &c, const TriangleSetup &t, const SpanSetup &k,
                                           const RowExtras &e, float fy, __m256 fx8, __m256 w8, bool unitW,
                                           int liveMask, const __m256 diffuse[4], __m256 current[4])
{
    Colour8 in, specular, out;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        in.v[i] = diffuse[i];
        specular.v[i] = Specular8<Gouraud>(e, i, fx8, w8, unitW);
    }
    out = in;
    GeneralStages8(c, t, k.stages, fy, fx8, w8, liveMask, in, specular, out);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
        current[i] = out.v[i];
}

// The specular colour added to the colour channels, each sum clamped.
template <bool Gouraud>
[[gnu::always_inline]] inline void AddSpecular8(const RowExtras &e, __m256 fx8, __m256 w8, bool unitW,
                                                __m256 current[4])
{
#pragma GCC unroll 4
    for (int i = 0; i < 3; ++i)
        current[i] = Clamp01x8(_mm256_add_ps(current[i], Specular8<Gouraud>(e, i, fx8, w8, unitW)));
}

// The fog colour mixed into the colour channels. The vertex factor (fog 1) is interpolated
// whatever the shading; table fog reads eye or device depth, the latter unclamped.
[[gnu::always_inline]] inline void Fog8(const DrawContext &c, uint32_t fog, const RowExtras &e, const RowPlane &zPlane,
                                        __m256 fx8, __m256 w8, bool unitW, __m256 current[4])
{
    __m256 factor;
    if (fog == 1) {
        factor = Clamp01x8(e.fogPlane.TimesW(fx8, w8, unitW));
    } else {
        const __m256 distance = c.fogUsesW ? w8 : zPlane.At(fx8);
        if (c.fogTableMode == FOG_LINEAR) {
            // FogFactor's linear branch: (end - distance) / (end - start), clamped.
            factor = c.fogEnd != c.fogStart ? Clamp01x8(_mm256_div_ps(_mm256_sub_ps(_mm256_set1_ps(c.fogEnd), distance),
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
#pragma GCC unroll 4
    for (int i = 0; i < 3; ++i)
        current[i] =
            _mm256_add_ps(_mm256_mul_ps(current[i], factor), _mm256_mul_ps(_mm256_set1_ps(c.fogColour[i]), rest));
}

// The target's pixels in the row as channels, the unused byte of an X8R8G8B8 target set.
[[gnu::always_inline]] inline void Destination8(const int *pixels, __m256i inRow, __m256i alphaMask, __m256 dst[4])
{
    Unpack8(_mm256_or_si256(_mm256_maskload_epi32(pixels, inRow), alphaMask), dst);
}

// current * srcAlpha + dst * (1 - srcAlpha) on the first `channels`, each product rounded before
// the sum.
[[gnu::always_inline]] inline void SourceAlphaOver8(const __m256 current[4], const __m256 dst[4], int channels,
                                                    __m256 out[4])
{
    const __m256 a = current[3], ia = _mm256_sub_ps(_mm256_set1_ps(1.0f), current[3]);
#pragma GCC unroll 4
    for (int i = 0; i < channels; ++i)
        out[i] = _mm256_add_ps(_mm256_mul_ps(current[i], a), _mm256_mul_ps(dst[i], ia));
}

// Channels to 0xAARRGGBB, the alpha byte set on an X8R8G8B8 target. clamp false: the channels are
// in 0..1 already, and clamping again changes nothing: straight to the scaling.
[[gnu::always_inline]] inline __m256i Pack8(const __m256 out[4], bool clamp, bool unusedAlpha, __m256i alphaMask)
{
    auto toByte = [clamp](__m256 v) {
        if (!clamp)
            return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
        return ToByte8(v);
    };
    const __m256i rgb = _mm256_or_si256(_mm256_slli_epi32(toByte(out[0]), 16),
                                        _mm256_or_si256(_mm256_slli_epi32(toByte(out[1]), 8), toByte(out[2])));
    return unusedAlpha ? _mm256_or_si256(rgb, alphaMask) : _mm256_or_si256(rgb, _mm256_slli_epi32(toByte(out[3]), 24));
}

// The live pixels written, and their depths where the draw writes depth.
template <DepthKind D>
[[gnu::always_inline]] inline void Store8(int *pixels, int *depthPixels, int liveMask, __m256i live, __m256i value,
                                          __m256i depthNew, bool depthWrite)
{
    if (liveMask == 0xFF) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixels), value);
        if constexpr (D == DepthKind::D24)
            if (depthWrite)
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(depthPixels), depthNew);
        return;
    }
    _mm256_maskstore_epi32(pixels, live, value);
    if constexpr (D == DepthKind::D24)
        if (depthWrite)
            _mm256_maskstore_epi32(depthPixels, live, depthNew);
}

// ---- The rows ---------------------------------------------------------------------------------

// One row; Plain: the draw has no fog, no specular colour added and no alpha test.
template <DepthKind D, bool Gouraud, StageKind S, bool Textured, BlendKind B, bool Plain>
void OctRow(const DrawContext &c, const TriangleSetup &t, const SpanSetup &k, int32_t y, int32_t x0, int32_t x1)
{
    const float fy = float(y) - t.OriginY();
    uint8_t *colourRow = c.colourBits + size_t(y) * c.colourPitch;
    const RowDepth depth = RowDepthOf<D>(c, t, y, fy);
    // An X8R8G8B8 target's unused byte is set whatever the pixel's alpha, which then need not be
    // worked out.
    const bool unusedAlpha = c.colourFormat == FMT_X8R8G8B8;
    const __m256i alphaMask = _mm256_set1_epi32(unusedAlpha ? int(0xFF000000u) : 0);
    const __m256 constantW8 = _mm256_set1_ps(k.w);
    const bool constantW = k.constantW, unitW = constantW && k.w == 1.0f;
    const uint32_t fog = Plain ? 0 : c.fog;
    const bool specularAdd = !Plain && c.specularAdd;
    const bool alphaTest = !Plain && c.alphaTest;
    // A stage's result is already clamped: unblended, it goes straight to the scaling. (Fog mixes
    // in its colour after the stage; any stages may leave the diffuse colour as it came, writing
    // only the temporary register.)
    const bool clampOut = !(S != StageKind::None && S != StageKind::General && B == BlendKind::None) || fog != 0;
    const RowPlane qPlane = AlongRow(t.q, fy);
    const RowPlane uPlane = AlongRow(t.Attr(c, ATTR_TEX0), fy), vPlane = AlongRow(t.Attr(c, ATTR_TEX0 + 1), fy);
    RowPlane diffusePlane[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
        diffusePlane[i] = AlongRow(t.Attr(c, ATTR_DIFFUSE + i), fy);
    RowExtras extras;
    ExtrasAlongRow(c, t, fy, &extras);
    const uint32_t alphaFunc = c.alphaFunc;
    const __m256i alphaRef = _mm256_set1_epi32(int(c.alphaRef));
    const PlainStage stage = PlainStageOf(c.stages[0]);
    const RowLevels levels = RowLevelsOf(k);
    // What does not change over the triangle is worked out once.
    __m256 diffuseValue[4];
    const bool constantDiffuse = ConstantDiffuse8<Gouraud>(c, t, k, diffuseValue);
    const bool constantBlend = B == BlendKind::SrcAlpha && (S == StageKind::None || S == StageKind::Diffuse) &&
                               constantDiffuse && !specularAdd && fog == 0;
    __m256 sourceTerm[4], destFactor;
    {
        __m256 source[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            source[i] = S == StageKind::Diffuse ? Clamp01x8(diffuseValue[i]) : diffuseValue[i];
        SourceAlphaTerms8(source, sourceTerm, &destFactor);
    }
    const __m256 originX = _mm256_set1_ps(t.OriginX());
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x0), lane);
    for (int32_t x = x0; x <= x1; x += 8, xs = _mm256_add_epi32(xs, _mm256_set1_epi32(8))) {
        auto [n, inRow, fx8, depthPixels, depthNew, live, liveMask] = OctAt<D>(depth, x, x1, xs, originX);
        if (liveMask == 0)
            continue;
        // 1 / q, per lane where it varies: the scalar row's division.
        const __m256 w8 = constantW ? constantW8 : _mm256_div_ps(_mm256_set1_ps(1.0f), qPlane.At(fx8));
        __m256 diffuse[4] = {diffuseValue[0], diffuseValue[1], diffuseValue[2], diffuseValue[3]};
        if (!constantDiffuse)
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i)
                diffuse[i] = diffusePlane[i].TimesW(fx8, w8, unitW);
        __m256 current[4] = {diffuse[0], diffuse[1], diffuse[2], diffuse[3]};
        if constexpr (S == StageKind::General) {
            Stages8<Gouraud>(c, t, k, extras, fy, fx8, w8, unitW, liveMask, diffuse, current);
        } else if constexpr (S != StageKind::None) {
            __m256 texture[4] = {_mm256_set1_ps(1.0f), _mm256_set1_ps(1.0f), _mm256_set1_ps(1.0f),
                                 _mm256_set1_ps(1.0f)};
            if constexpr (Textured) {
                if (!Texture8(c, t, k, levels, uPlane, vPlane, fx8, w8, liveMask, texture)) {
                    ShadeSpan(c, t, y, x, x + n - 1);
                    continue;
                }
            }
            PlainStage8<S>(stage, diffuse, texture, current);
        }
        if (specularAdd)
            AddSpecular8<Gouraud>(extras, fx8, w8, unitW, current);
        if (fog != 0)
            Fog8(c, fog, extras, depth.z, fx8, w8, unitW, current);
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
            Destination8(pixels, inRow, alphaMask, dst);
            const int channels = unusedAlpha ? 3 : 4;
            if (constantBlend) {
#pragma GCC unroll 4
                for (int i = 0; i < channels; ++i)
                    out[i] = _mm256_add_ps(sourceTerm[i], _mm256_mul_ps(dst[i], destFactor));
            } else {
                SourceAlphaOver8(current, dst, channels, out);
            }
        } else if constexpr (B == BlendKind::Any) {
            __m256 dst[4];
            Destination8(pixels, inRow, alphaMask, dst);
            Blend8(c, current, dst, out);
        }
        Store8<D>(pixels, depthPixels, liveMask, live, Pack8(out, clampOut, unusedAlpha, alphaMask), depthNew,
                  depth.write);
    }
}

// OctRow for the most common textured draw, kept lean, over the rows `spans` of one triangle: a
// texture modulated by the diffuse colour, its levels the same at every pixel (no mix, or a fixed
// one), no fog or specular; an alpha test where AlphaTest. Every step is OctRow's, in its order;
// what is fixed over the triangle is worked out once, before the first row.
// X8: the target is X8R8G8B8 (its unused byte set whatever the alpha): unblended and untested,
// no alpha is worked out at all. Kept out of line: inlined into its callers' large bodies it is
// compiled to more instructions.
template <DepthKind D, bool Gouraud, BlendKind B, bool X8, bool AlphaTest>
[[gnu::noinline]] void LeanTexturedRowsOf(const DrawContext &c, const TriangleSetup &t, const SpanSetup &k,
                                          const SpanRow *spans, uint32_t count)
{
    const float originY = t.OriginY();
    constexpr bool unusedAlpha = X8;
    const __m256i alphaMask = _mm256_set1_epi32(unusedAlpha ? int(0xFF000000u) : 0);
    const bool constantW = k.constantW, unitW = constantW && k.w == 1.0f;
    const __m256 constantW8 = _mm256_set1_ps(k.w);
    // The planes along each row: AlongRow's, its dy * fy set for each row.
    const Plane &q = t.q, &u = t.Attr(c, ATTR_TEX0), &v = t.Attr(c, ATTR_TEX0 + 1);
    RowPlane qPlane = AlongRow(q, 0.0f), uPlane = AlongRow(u, 0.0f), vPlane = AlongRow(v, 0.0f);
    const Plane *diffuseOf[4];
    RowPlane diffusePlane[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        diffuseOf[i] = &t.Attr(c, ATTR_DIFFUSE + i);
        diffusePlane[i] = AlongRow(*diffuseOf[i], 0.0f);
    }
    __m256 diffuseValue[4];
    const bool constantDiffuse = ConstantDiffuse8<Gouraud>(c, t, k, diffuseValue);
    const SamplerSetup &sampler = c.samplers[0];
    const RowLevels levels = RowLevelsOf(k);
    const uint32_t alphaFunc = c.alphaFunc;
    const __m256i alphaRef = _mm256_set1_epi32(int(c.alphaRef));
    const __m256 originX = _mm256_set1_ps(t.OriginX());
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    RowDepth depth = RowDepthOf<D>(c, t, 0, 0.0f);
    for (uint32_t r = 0; r < count; ++r) {
        const int32_t y = spans[r].y, x0 = spans[r].x0, x1 = spans[r].x1;
        const float fy = float(y) - originY;
        uint8_t *colourRow = c.colourBits + size_t(y) * c.colourPitch;
        if constexpr (D != DepthKind::None)
            depth.row = c.depthBits + size_t(y) * c.depthPitch;
        depth.z.dyfy = _mm256_set1_ps(t.z.dy * fy);
        qPlane.dyfy = _mm256_set1_ps(q.dy * fy);
        uPlane.dyfy = _mm256_set1_ps(u.dy * fy);
        vPlane.dyfy = _mm256_set1_ps(v.dy * fy);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            diffusePlane[i].dyfy = _mm256_set1_ps(diffuseOf[i]->dy * fy);
        __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x0), lane);
        for (int32_t x = x0; x <= x1; x += 8, xs = _mm256_add_epi32(xs, _mm256_set1_epi32(8))) {
            auto [n, inRow, fx8, depthPixels, depthNew, live, liveMask] = OctAt<D>(depth, x, x1, xs, originX);
            if (liveMask == 0)
                continue;
            const __m256 w8 = constantW ? constantW8 : _mm256_div_ps(_mm256_set1_ps(1.0f), qPlane.At(fx8));
            // Texture8's eight-at-a-time branch (levels the same at every pixel) without its other
            // branch, which this row never takes: the row stays small enough to inline.
            const __m256 u8 = _mm256_mul_ps(uPlane.At(fx8), w8), v8 = _mm256_mul_ps(vPlane.At(fx8), w8);
            __m256i texels;
            if (_mm256_movemask_ps(FiniteLanes8(u8, v8)) != 0xFF ||
                !SampleMixed8(sampler, levels.level[0], levels.level[1], levels.bilinear, levels.mix, u8, v8,
                              &texels)) {
                // Coordinates the vector addressing cannot take: these pixels one by one.
                ShadeSpan(c, t, y, x, x + n - 1);
                continue;
            }
            __m256 texture[4], current[4];
            Unpack8(texels, texture);
            // Unblended and untested onto X8R8G8B8 the alpha goes nowhere: the channels before it
            // alone.
            constexpr int channels = B == BlendKind::None && X8 && !AlphaTest ? 3 : 4;
            if constexpr (channels == 3)
                current[3] = _mm256_setzero_ps();
#pragma GCC unroll 4
            for (int i = 0; i < channels; ++i) {
                const __m256 diffuse = constantDiffuse ? diffuseValue[i] : diffusePlane[i].TimesW(fx8, w8, unitW);
                current[i] = Clamp01x8(_mm256_mul_ps(texture[i], diffuse));
            }
            if constexpr (AlphaTest) {
                live = _mm256_and_si256(live, Compare8(alphaFunc, ToByte8(current[3]), alphaRef));
                liveMask = _mm256_movemask_ps(_mm256_castsi256_ps(live));
                if (liveMask == 0)
                    continue;
            }
            int *pixels = reinterpret_cast<int *>(colourRow + size_t(x) * 4);
            __m256 out[4] = {current[0], current[1], current[2], current[3]};
            if constexpr (B != BlendKind::None) {
                __m256 dst[4];
                Destination8(pixels, inRow, alphaMask, dst);
                if constexpr (B == BlendKind::SrcAlpha)
                    SourceAlphaOver8(current, dst, 4, out);
                else
                    Blend8(c, current, dst, out);
            }
            // Unblended, the stage's clamped result goes straight to the scaling.
            Store8<D>(pixels, depthPixels, liveMask, live, Pack8(out, B != BlendKind::None, unusedAlpha, alphaMask),
                      depthNew, depth.write);
        }
    }
}

// OctRow for a colour the same over the whole triangle (flat, or Gouraud with flat planes and a
// constant 1/w) selected or passed on unclamped by the stage and blended by its source alpha,
// with no fog, specular or alpha test: each channel is the same product plus the destination's
// share, OctRow's steps in its order.
template <DepthKind D>
void LeanBlendRow(const DrawContext &c, const TriangleSetup &t, const __m256 sourceTerm[4], __m256 destFactor,
                  int32_t y, int32_t x0, int32_t x1)
{
    uint8_t *colourRow = c.colourBits + size_t(y) * c.colourPitch;
    const RowDepth depth = RowDepthOf<D>(c, t, y, float(y) - t.OriginY());
    const bool unusedAlpha = c.colourFormat == FMT_X8R8G8B8;
    const __m256i alphaMask = _mm256_set1_epi32(unusedAlpha ? int(0xFF000000u) : 0);
    const __m256 originX = _mm256_set1_ps(t.OriginX());
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x0), lane);
    for (int32_t x = x0; x <= x1; x += 8, xs = _mm256_add_epi32(xs, _mm256_set1_epi32(8))) {
        const auto [n, inRow, fx8, depthPixels, depthNew, live, liveMask] = OctAt<D>(depth, x, x1, xs, originX);
        if (liveMask == 0)
            continue;
        int *pixels = reinterpret_cast<int *>(colourRow + size_t(x) * 4);
        __m256 dst[4], out[4];
        Destination8(pixels, inRow, alphaMask, dst);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            out[i] = _mm256_add_ps(sourceTerm[i], _mm256_mul_ps(dst[i], destFactor));
        Store8<D>(pixels, depthPixels, liveMask, live, Pack8(out, true, unusedAlpha, alphaMask), depthNew, depth.write);
    }
}

// The rows through LeanTexturedRowsOf, for the target's format.
template <DepthKind D, bool Gouraud, BlendKind B, bool AlphaTest>
void LeanTexturedRows(const DrawContext &c, const TriangleSetup &t, const SpanSetup &k, const SpanRow *spans,
                      uint32_t count)
{
    if (c.colourFormat == FMT_X8R8G8B8)
        LeanTexturedRowsOf<D, Gouraud, B, true, AlphaTest>(c, t, k, spans, count);
    else
        LeanTexturedRowsOf<D, Gouraud, B, false, AlphaTest>(c, t, k, spans, count);
}

// How the alpha test goes over a whole triangle.
enum class AlphaTestOutcome { AllPass, NonePass, Varies };

// The alpha test of a triangle whose colour the stage selects (or no stage passes on) with no fog
// or specular added: where that colour is the same at every pixel (ConstantDiffuse8), so is the
// alpha OctRow tests, worked out here by the same steps, and one comparison decides every pixel.
template <bool Gouraud, StageKind S>
AlphaTestOutcome ConstantAlphaTest(const DrawContext &c, const TriangleSetup &t, const SpanSetup &k)
{
    __m256 value[4];
    if (!ConstantDiffuse8<Gouraud>(c, t, k, value))
        return AlphaTestOutcome::Varies;
    const __m256 alpha = S == StageKind::Diffuse ? Clamp01x8(value[3]) : value[3];
    const int pass = _mm256_movemask_ps(
        _mm256_castsi256_ps(Compare8(c.alphaFunc, ToByte8(alpha), _mm256_set1_epi32(int(c.alphaRef)))));
    return pass == 0xFF ? AlphaTestOutcome::AllPass : pass == 0 ? AlphaTestOutcome::NonePass : AlphaTestOutcome::Varies;
}

// Each row through OctRow, its plain form where the draw has no fog, specular or alpha test (or
// one that passes every pixel of the triangle), or through LeanTexturedRowsOf (alpha tested or not)
// or LeanBlendRow where they take the draw. A triangle whose alpha test passes no pixel draws
// nothing.
template <DepthKind D, bool Gouraud, StageKind S, bool Textured, BlendKind B>
void EachOctRow(const DrawContext &c, const TriangleSetup &t, const SpanSetup &k, const SpanRow *spans,
                uint32_t count)
{
    if constexpr (S != StageKind::General) {
        bool alphaTest = c.alphaTest;
        if constexpr (S == StageKind::None || S == StageKind::Diffuse) {
            if (alphaTest && c.fog == 0 && !c.specularAdd) {
                switch (ConstantAlphaTest<Gouraud, S>(c, t, k)) {
                case AlphaTestOutcome::NonePass:
                    return;
                case AlphaTestOutcome::AllPass:
                    alphaTest = false;
                    break;
                case AlphaTestOutcome::Varies:
                    break;
                }
            }
        }
        if constexpr (S == StageKind::Modulate && Textured) {
            if (alphaTest && c.fog == 0 && !c.specularAdd && k.vectorLevels) {
                LeanTexturedRows<D, Gouraud, B, true>(c, t, k, spans, count);
                return;
            }
        }
        if (c.fog == 0 && !c.specularAdd && !alphaTest) {
            if constexpr ((S == StageKind::None || S == StageKind::Diffuse) && B == BlendKind::SrcAlpha) {
                // A colour the same at every pixel: its source terms once for the triangle.
                __m256 value[4];
                if (ConstantDiffuse8<Gouraud>(c, t, k, value)) {
#pragma GCC unroll 4
                    for (int i = 0; i < 4; ++i)
                        if (S == StageKind::Diffuse)
                            value[i] = Clamp01x8(value[i]);
                    __m256 sourceTerm[4], destFactor;
                    SourceAlphaTerms8(value, sourceTerm, &destFactor);
                    for (uint32_t r = 0; r < count; ++r)
                        LeanBlendRow<D>(c, t, sourceTerm, destFactor, spans[r].y, spans[r].x0, spans[r].x1);
                    return;
                }
            }
            if constexpr (S == StageKind::Modulate && Textured) {
                if (k.vectorLevels) {
                    LeanTexturedRows<D, Gouraud, B, false>(c, t, k, spans, count);
                    return;
                }
            }
            for (uint32_t r = 0; r < count; ++r)
                OctRow<D, Gouraud, S, Textured, B, true>(c, t, k, spans[r].y, spans[r].x0, spans[r].x1);
            return;
        }
    }
    for (uint32_t r = 0; r < count; ++r)
        OctRow<D, Gouraud, S, Textured, B, false>(c, t, k, spans[r].y, spans[r].x0, spans[r].x1);
}

}  // namespace

}  // namespace gfx
