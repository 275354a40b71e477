// Any texture stages and any blending on eight pixels with AVX2, for span_avx2.cpp, the one file
// that includes this.
#pragma once

#include "host/gfx/span_avx2_pixels.h"

namespace gfx {

namespace {

// ---- Any texture stages ---------------------------------------------------------------------
// The general path's stage loop on eight pixels: the same arguments, operations and clamps per
// channel, in the same order.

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
#pragma GCC unroll 4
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
#pragma GCC unroll 4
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
#pragma GCC unroll 4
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

// A stage's texels at eight pixels whose levels of detail vary: eight at a time where the live
// pixels share their levels (SharedLevels8), else each pixel at its own level and sample, as the
// scalar row, bilinear reads of repeating power-of-two levels in place.
[[gnu::always_inline]] inline void SampleEachLevel8(const SamplerSetup &sampler, const TriangleSetup &t,
                                                    const Plane &pu, const Plane &pv, bool allVector,
                                                    const Level8 all[16], __m256 u8, __m256 v8, __m256 w8,
                                                    int liveMask, __m256 texture[4])
{
    const __m256 lod8 = LodAt8(sampler, t.q, pu, pv, u8, v8, w8);
    if (allVector && _mm256_movemask_ps(FiniteLanes8(u8, v8)) == 0xFF &&
        SharedLevels8(sampler, all, lod8, liveMask, u8, v8, texture))
        return;
    alignas(32) float us[8], vs[8], lods[8];
    alignas(32) uint32_t texels[8] = {};
    _mm256_store_ps(us, u8);
    _mm256_store_ps(vs, v8);
    _mm256_store_ps(lods, lod8);
    for (int i = 0; i < 8; ++i) {
        if (!(liveMask & (1 << i)))
            continue;
        const float u = us[i], v = vs[i], lod = lods[i];
        if (allVector && std::isfinite(u) && std::isfinite(v)) {
            const LevelChoice lc = ChooseLevels(sampler, lod);
            if (Bilinear(lc.filter) && all[lc.level0].wrapPow2 && (lc.blend == 0 || all[lc.level1].wrapPow2)) {
                __m128i texel = BilinearOne(all[lc.level0], u, v);
                if (lc.blend > 0)
                    texel = Lerp16x4(texel, BilinearOne(all[lc.level1], u, v), _mm_set1_epi16(int16_t(lc.blend)));
                texels[i] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(texel, texel)));
                continue;
            }
        }
        texels[i] = SampleTexel(sampler, u, v, 0.0f, lod);
    }
    Unpack8(_mm256_load_si256(reinterpret_cast<const __m256i *>(texels)), texture);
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

// One textured stage's texels at eight pixels, from its coordinate set (times w): eight at a time
// where the levels are the same for all or shared by the live pixels, else pixel by pixel at the
// level of detail of that set's derivatives, as the general path does.
inline void StageTexture8(const DrawContext &c, const TriangleSetup &t, const StageRow &row, uint32_t s, float fy,
                          __m256 fx8, __m256 w8, int liveMask, __m256 texture[4])
{
    const SamplerSetup &sampler = c.samplers[s];
    const uint32_t set = ATTR_TEX0 + c.stages[s].texCoordSet * 4;
    const Plane &pu = t.Attr(c, set), &pv = t.Attr(c, set + 1);
    const __m256 u8 = _mm256_mul_ps(AlongRow(pu, fy).At(fx8), w8), v8 = _mm256_mul_ps(AlongRow(pv, fy).At(fx8), w8);
    __m256i texels;
    if (row.vectorLevels && SampleMixed8(sampler, row.level[0], row.level[1], Bilinear(row.levels.filter),
                                         row.levels.blend, u8, v8, &texels)) {
        Unpack8(texels, texture);
        return;
    }
    SampleEachLevel8(sampler, t, pu, pv, row.allVector, row.all, u8, v8, w8, liveMask, texture);
}

// The stages for eight pixels at row offset fy. Each textured stage reads its coordinate set
// (times w) and the level of detail of that set's derivatives, as the general path does.
inline void GeneralStages8(const DrawContext &c, const TriangleSetup &t, const StageRow rows[], float fy, __m256 fx8,
                           __m256 w8, int liveMask, const Colour8 &diffuse, const Colour8 &specular, Colour8 &current)
{
    Colour8 temp;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
        temp.v[i] = _mm256_setzero_ps();
    for (uint32_t s = 0; s < c.stageCount; ++s) {
        const StageSetup &stage = c.stages[s];
        Colour8 texture;
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            texture.v[i] = _mm256_set1_ps(1.0f);
        if (rows[s].textured)
            StageTexture8(c, t, rows[s], s, fy, fx8, w8, liveMask, texture.v);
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
    if (c.srcBlend == BLEND_ONE && c.destBlend == BLEND_ONE && c.blendOp == BLENDOP_ADD && !c.separateAlpha) {
        // Additive, as glows and sparks are drawn: each factor is one, and a product by one is
        // the value itself.
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            out[i] = _mm256_add_ps(current[i], dst[i]);
        return;
    }
    uint32_t destBlend = c.destBlend;
    if (c.srcBlend == BLEND_BOTHSRCALPHA)
        destBlend = BLEND_INVSRCALPHA;
    else if (c.srcBlend == BLEND_BOTHINVSRCALPHA)
        destBlend = BLEND_SRCALPHA;
    auto channel = [&](int i, uint32_t op, uint32_t srcFactor, uint32_t destFactor) {
        return Combine8(op, _mm256_mul_ps(current[i], BlendFactor8(srcFactor, i, current, dst, c.blendFactor)),
                        _mm256_mul_ps(dst[i], BlendFactor8(destFactor, i, current, dst, c.blendFactor)));
    };
#pragma GCC unroll 4
    for (int i = 0; i < 3; ++i)
        out[i] = channel(i, c.blendOp, c.srcBlend, destBlend);
    out[3] = c.separateAlpha ? channel(3, c.blendOpAlpha, c.srcBlendAlpha, c.destBlendAlpha)
                             : channel(3, c.blendOp, c.srcBlend, destBlend);
}

}  // namespace

}  // namespace gfx
