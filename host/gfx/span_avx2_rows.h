// The rows of the eight-pixel span shaders, for span_avx2.cpp, the one file that includes this:
// the shader for any state they take (OctRow) and lean forms of it for the commonest draws.
#pragma once

#include "host/gfx/format.h"
#include "host/gfx/span_avx2_stages.h"
#include "host/gfx/vertex.h"

#if !defined(__AVX2__) || defined(__FMA__)
#error "the eight-pixel span shaders must be compiled with -mavx2 -mno-fma"
#endif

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

// One row; Plain: the draw has no fog, no specular colour added and no alpha test.
template <DepthKind D, bool Gouraud, StageKind S, bool Textured, BlendKind B, bool Plain>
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
    const uint32_t fog = Plain ? 0 : c.fog;
    const bool specularAdd = !Plain && c.specularAdd;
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
    #pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        diffusePlane[i] = rowPlane(t.Attr(c, ATTR_DIFFUSE + i));
        specularPlane[i] = rowPlane(t.Attr(c, ATTR_SPECULAR + i));
        flatSpecular[i] = _mm256_set1_ps(flatColour[4 + i]);
        flat[i] = _mm256_set1_ps(flatColour[i]);
    }
    const uint32_t depthFunc = c.depthFunc;
    const bool alphaTest = !Plain && c.alphaTest;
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
        #pragma GCC unroll 4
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
        #pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            source[i] = S == StageKind::Diffuse ? Clamp01x8(diffuseValue[i]) : diffuseValue[i];
        #pragma GCC unroll 4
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
            #pragma GCC unroll 4
            for (int i = 0; i < 4; ++i)
                diffuse[i] = unitW ? diffusePlane[i].At(fx8) : _mm256_mul_ps(diffusePlane[i].At(fx8), w8);
        __m256 current[4] = {diffuse[0], diffuse[1], diffuse[2], diffuse[3]};
        if constexpr (S == StageKind::General) {
            Colour8 in, specular, out;
            #pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                in.v[i] = diffuse[i];
                specular.v[i] = flatSpecular[i];
                if constexpr (Gouraud)
                    specular.v[i] = unitW ? specularPlane[i].At(fx8) : _mm256_mul_ps(specularPlane[i].At(fx8), w8);
            }
            out = in;
            GeneralStages8(c, t, k.stages, fy, fx8, w8, liveMask, in, specular, out);
            #pragma GCC unroll 4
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
                #pragma GCC unroll 4
                for (int i = 0; i < 4; ++i)
                    current[i] = Clamp01x8(diffuse[i]);
            } else if constexpr (S == StageKind::Modulate) {
                #pragma GCC unroll 4
                for (int i = 0; i < 4; ++i)
                    current[i] = Clamp01x8(_mm256_mul_ps(texture[i], diffuse[i]));
            } else {
                #pragma GCC unroll 4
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
            #pragma GCC unroll 4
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
            #pragma GCC unroll 4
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
                #pragma GCC unroll 4
                for (int i = 0; i < channels; ++i)
                    out[i] = _mm256_add_ps(sourceTerm[i], _mm256_mul_ps(dst[i], destFactor));
            } else {
                const __m256 a = current[3], ia = _mm256_sub_ps(_mm256_set1_ps(1.0f), current[3]);
                #pragma GCC unroll 4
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

// OctRow for the most common textured draw, kept lean: a texture modulated by the diffuse
// colour, its levels the same at every pixel (no mix, or a fixed one), no fog, specular or alpha
// test. Every step is OctRow's, in its order.
template <DepthKind D, bool Gouraud, BlendKind B>
void LeanTexturedRow(const DrawContext &c, const TriangleSetup &t, const SpanSetup &k, int32_t y, int32_t x0,
                     int32_t x1)
{
    const float fy = float(y) - t.OriginY();
    uint8_t *colourRow = c.colourBits + size_t(y) * c.colourPitch;
    uint8_t *depthRow = D != DepthKind::None ? c.depthBits + size_t(y) * c.depthPitch : nullptr;
    const bool unusedAlpha = c.colourFormat == FMT_X8R8G8B8;
    const __m256i alphaMask = _mm256_set1_epi32(unusedAlpha ? int(0xFF000000u) : 0);
    const bool constantW = k.constantW, unitW = constantW && k.w == 1.0f;
    const __m256 constantW8 = _mm256_set1_ps(k.w);
    struct RowPlane {
        __m256 v0, dx, dyfy;
        __m256 At(__m256 fx8) const { return _mm256_add_ps(_mm256_add_ps(v0, _mm256_mul_ps(dx, fx8)), dyfy); }
    };
    auto rowPlane = [fy](const Plane &p) {
        return RowPlane{_mm256_set1_ps(p.v0), _mm256_set1_ps(p.dx), _mm256_set1_ps(p.dy * fy)};
    };
    auto flatPlane = [](const Plane &p) {
        return p.dx == 0.0f && p.dy == 0.0f && std::isfinite(p.v0) && !(p.v0 == 0.0f && std::signbit(p.v0));
    };
    const RowPlane zPlane = rowPlane(t.z), qPlane = rowPlane(t.q);
    const RowPlane uPlane = rowPlane(t.Attr(c, ATTR_TEX0)), vPlane = rowPlane(t.Attr(c, ATTR_TEX0 + 1));
    RowPlane diffusePlane[4];
    __m256 diffuseValue[4];
    bool constantDiffuse = !Gouraud || constantW;
    const float *flatColour = t.FlatColour(c);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const Plane &p = t.Attr(c, ATTR_DIFFUSE + i);
        diffusePlane[i] = rowPlane(p);
        if (Gouraud) {
            constantDiffuse = constantDiffuse && flatPlane(p);
            diffuseValue[i] = unitW ? _mm256_set1_ps(p.v0) : _mm256_mul_ps(_mm256_set1_ps(p.v0), constantW8);
        } else {
            diffuseValue[i] = _mm256_set1_ps(flatColour[i]);
        }
    }
    const __m256d depthMax = _mm256_set1_pd(double(c.depthMax));
    const bool constantDepth = D == DepthKind::D24 && flatPlane(t.z);
    const __m256i depthValue = DepthValue8(Clamp01x8(_mm256_set1_ps(t.z.v0)), depthMax);
    const uint32_t depthFunc = c.depthFunc;
    const bool depthWrite = c.depthWrite;
    const SamplerSetup &sampler = c.samplers[0];
    const Level8 level0 = k.level[0], level1 = k.level[1];
    const bool bilinear = Bilinear(k.levels.filter);
    const uint32_t mix = k.levels.blend;
    const __m256 originX = _mm256_set1_ps(t.OriginX());
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x0), lane);
    for (int32_t x = x0; x <= x1; x += 8, xs = _mm256_add_epi32(xs, _mm256_set1_epi32(8))) {
        const int32_t n = x1 - x + 1 < 8 ? x1 - x + 1 : 8;
        const __m256i inRow = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane);
        const __m256 fx8 = _mm256_sub_ps(_mm256_cvtepi32_ps(xs), originX);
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
        const int liveMask = _mm256_movemask_ps(_mm256_castsi256_ps(live));
        if (liveMask == 0)
            continue;
        const __m256 u8 = _mm256_mul_ps(uPlane.At(fx8), w8), v8 = _mm256_mul_ps(vPlane.At(fx8), w8);
        // Finite lanes only (x - x is 0 exactly for those).
        const __m256 finite = _mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(u8, u8), _mm256_setzero_ps(), _CMP_EQ_OQ),
                                            _mm256_cmp_ps(_mm256_sub_ps(v8, v8), _mm256_setzero_ps(), _CMP_EQ_OQ));
        __m256i lo, hi;
        bool ready = _mm256_movemask_ps(finite) == 0xFF && Sample8(sampler, level0, bilinear, u8, v8, &lo, &hi);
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
        __m256 texture[4], current[4];
        Unpack8(_mm256_packus_epi16(lo, hi), texture);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            __m256 diffuse = diffuseValue[i];
            if (!constantDiffuse)
                diffuse = unitW ? diffusePlane[i].At(fx8) : _mm256_mul_ps(diffusePlane[i].At(fx8), w8);
            current[i] = Clamp01x8(_mm256_mul_ps(texture[i], diffuse));
        }
        int *pixels = reinterpret_cast<int *>(colourRow + size_t(x) * 4);
        __m256i value;
        if constexpr (B != BlendKind::None) {
            __m256 dst[4];
            Unpack8(_mm256_or_si256(_mm256_maskload_epi32(pixels, inRow), alphaMask), dst);
            __m256 out[4];
            if constexpr (B == BlendKind::SrcAlpha) {
                const __m256 a = current[3], ia = _mm256_sub_ps(_mm256_set1_ps(1.0f), current[3]);
#pragma GCC unroll 4
                for (int i = 0; i < 4; ++i)
                    out[i] = _mm256_add_ps(_mm256_mul_ps(current[i], a), _mm256_mul_ps(dst[i], ia));
            } else {
                Blend8(c, current, dst, out);
            }
            const __m256i rgb = _mm256_or_si256(_mm256_slli_epi32(ToByte8(out[0]), 16),
                                                _mm256_or_si256(_mm256_slli_epi32(ToByte8(out[1]), 8), ToByte8(out[2])));
            value = unusedAlpha ? _mm256_or_si256(rgb, alphaMask)
                                : _mm256_or_si256(rgb, _mm256_slli_epi32(ToByte8(out[3]), 24));
        } else {
            // The stage's result is clamped already: straight to the scaling.
            auto toByte = [](__m256 v) {
                return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
            };
            const __m256i rgb = _mm256_or_si256(_mm256_slli_epi32(toByte(current[0]), 16),
                                                _mm256_or_si256(_mm256_slli_epi32(toByte(current[1]), 8), toByte(current[2])));
            value = unusedAlpha ? _mm256_or_si256(rgb, alphaMask)
                                : _mm256_or_si256(rgb, _mm256_slli_epi32(toByte(current[3]), 24));
        }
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

// OctRow for a colour the same over the whole triangle (flat, or Gouraud with flat planes and a
// constant 1/w) selected or passed on unclamped by the stage and blended by its source alpha,
// with no fog, specular or alpha test: each channel is the same product plus the destination's
// share, OctRow's steps in its order.
template <DepthKind D>
void LeanBlendRow(const DrawContext &c, const TriangleSetup &t, const __m256 sourceTerm[4], __m256 destFactor,
                  int32_t y, int32_t x0, int32_t x1)
{
    uint8_t *colourRow = c.colourBits + size_t(y) * c.colourPitch;
    uint8_t *depthRow = D != DepthKind::None ? c.depthBits + size_t(y) * c.depthPitch : nullptr;
    const bool unusedAlpha = c.colourFormat == FMT_X8R8G8B8;
    const __m256i alphaMask = _mm256_set1_epi32(unusedAlpha ? int(0xFF000000u) : 0);
    const float fy = float(y) - t.OriginY();
    const __m256 zv0 = _mm256_set1_ps(t.z.v0), zdx = _mm256_set1_ps(t.z.dx), zdyfy = _mm256_set1_ps(t.z.dy * fy);
    const __m256d depthMax = _mm256_set1_pd(double(c.depthMax));
    const bool constantDepth =
        t.z.dx == 0.0f && t.z.dy == 0.0f && std::isfinite(t.z.v0) && !(t.z.v0 == 0.0f && std::signbit(t.z.v0));
    const __m256i depthValue = DepthValue8(Clamp01x8(zv0), depthMax);
    const uint32_t depthFunc = c.depthFunc;
    const bool depthWrite = c.depthWrite;
    const __m256 originX = _mm256_set1_ps(t.OriginX());
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x0), lane);
    for (int32_t x = x0; x <= x1; x += 8, xs = _mm256_add_epi32(xs, _mm256_set1_epi32(8))) {
        const int32_t n = x1 - x + 1 < 8 ? x1 - x + 1 : 8;
        const __m256i inRow = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane);
        __m256i live = inRow;
        __m256i depthNew = _mm256_setzero_si256();
        int *depthPixels = D == DepthKind::D24 ? reinterpret_cast<int *>(depthRow + size_t(x) * 4) : nullptr;
        if constexpr (D == DepthKind::D24) {
            const __m256i raw = _mm256_maskload_epi32(depthPixels, inRow);
            __m256i value = depthValue;
            if (!constantDepth) {
                const __m256 fx8 = _mm256_sub_ps(_mm256_cvtepi32_ps(xs), originX);
                value = DepthValue8(Clamp01x8(_mm256_add_ps(_mm256_add_ps(zv0, _mm256_mul_ps(zdx, fx8)), zdyfy)),
                                    depthMax);
            }
            live = _mm256_and_si256(live, Compare8(depthFunc, value, _mm256_srli_epi32(raw, 8)));
            depthNew = _mm256_or_si256(_mm256_slli_epi32(value, 8), _mm256_and_si256(raw, _mm256_set1_epi32(255)));
        }
        const int liveMask = _mm256_movemask_ps(_mm256_castsi256_ps(live));
        if (liveMask == 0)
            continue;
        int *pixels = reinterpret_cast<int *>(colourRow + size_t(x) * 4);
        __m256 dst[4];
        Unpack8(_mm256_or_si256(_mm256_maskload_epi32(pixels, inRow), alphaMask), dst);
        __m256 out[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            out[i] = _mm256_add_ps(sourceTerm[i], _mm256_mul_ps(dst[i], destFactor));
        const __m256i rgb = _mm256_or_si256(_mm256_slli_epi32(ToByte8(out[0]), 16),
                                            _mm256_or_si256(_mm256_slli_epi32(ToByte8(out[1]), 8), ToByte8(out[2])));
        const __m256i value =
            unusedAlpha ? _mm256_or_si256(rgb, alphaMask) : _mm256_or_si256(rgb, _mm256_slli_epi32(ToByte8(out[3]), 24));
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

// Each row through OctRow, its plain form where the draw has no fog, specular or alpha test, or
// through LeanTexturedRow or LeanBlendRow where they take the draw.
template <DepthKind D, bool Gouraud, StageKind S, bool Textured, BlendKind B>
void EachOctRow(const DrawContext &c, const TriangleSetup &t, const SpanSetup &k, const SpanRow *spans,
                uint32_t count)
{
    if constexpr (S != StageKind::General) {
        if (c.fog == 0 && !c.specularAdd && !c.alphaTest) {
            if constexpr ((S == StageKind::None || S == StageKind::Diffuse) && B == BlendKind::SrcAlpha) {
                // A colour the same at every pixel: its source terms once for the triangle.
                __m256 value[4];
                bool constant = true;
                const float *flatColour = t.FlatColour(c);
#pragma GCC unroll 4
                for (int i = 0; i < 4; ++i) {
                    const Plane &p = t.Attr(c, ATTR_DIFFUSE + i);
                    if (Gouraud) {
                        constant = constant && k.constantW && p.dx == 0.0f && p.dy == 0.0f && std::isfinite(p.v0) &&
                                   !(p.v0 == 0.0f && std::signbit(p.v0));
                        value[i] = k.constantW && k.w == 1.0f ? _mm256_set1_ps(p.v0)
                                                                : _mm256_mul_ps(_mm256_set1_ps(p.v0), _mm256_set1_ps(k.w));
                    } else {
                        value[i] = _mm256_set1_ps(flatColour[i]);
                    }
                    if (S == StageKind::Diffuse)
                        value[i] = Clamp01x8(value[i]);
                }
                if (constant) {
                    __m256 sourceTerm[4];
#pragma GCC unroll 4
                    for (int i = 0; i < 4; ++i)
                        sourceTerm[i] = _mm256_mul_ps(value[i], value[3]);
                    const __m256 destFactor = _mm256_sub_ps(_mm256_set1_ps(1.0f), value[3]);
                    for (uint32_t r = 0; r < count; ++r)
                        LeanBlendRow<D>(c, t, sourceTerm, destFactor, spans[r].y, spans[r].x0, spans[r].x1);
                    return;
                }
            }
            if constexpr (S == StageKind::Modulate && Textured) {
                if (k.vectorLevels) {
                    for (uint32_t r = 0; r < count; ++r)
                        LeanTexturedRow<D, Gouraud, B>(c, t, k, spans[r].y, spans[r].x0, spans[r].x1);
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
