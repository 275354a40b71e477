// Span shaders of eight pixels at a time with AVX2, for draws with depth absent or 24-bit, any
// texture stages but bump mapping and cube maps, any blending and any alpha test, fog and
// specular (other depth formats take the four-pixel shaders of span.cpp, which run one plain
// stage at most). This file alone is compiled for AVX2 (without fused multiply-add: every
// product is rounded before its sum, as everywhere else) and is only called where the processor
// has AVX2. Each lane does exactly what the scalar span does for one pixel, so the image is the
// same bytes as on the general path. The rows, their stages and their pixels' helpers are in the
// headers span_avx2_rows.h, span_avx2_stages.h and span_avx2_pixels.h, which this file alone
// includes.
//
// Inline functions of the tree's headers compiled here would be AVX2 code that the linker may
// also hand to the baseline files; pixel_math.h therefore puts its functions in a namespace of
// their own in this file, and everything else lives in this file's own namespace.
#include "host/gfx/span_avx2_rows.h"
#include "host/gfx/span_vector.h"

#include <immintrin.h>

#include <cmath>

#if !defined(__AVX2__) || defined(__FMA__)
#error "span_avx2.cpp must be compiled with -mavx2 -mno-fma"
#endif

namespace gfx {

namespace {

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
    k.constantW = ConstantW(t, &k.w);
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
        EachOctRow<D, Gouraud, S, false, B>(c, t, k, spans, count);
    } else if constexpr (S == StageKind::None || S == StageKind::Diffuse) {
        // A stage that selects the diffuse colour reads no texel.
        EachOctRow<D, Gouraud, S, false, B>(c, t, k, spans, count);
    } else {
        const SamplerSetup &sampler = c.samplers[0];
        if (!(c.stages[0].usesTexture && sampler.bound)) {
            EachOctRow<D, Gouraud, S, false, B>(c, t, k, spans, count);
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
        EachOctRow<D, Gouraud, S, true, B>(c, t, k, spans, count);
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
    if (SourceAlphaOver(c))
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
    if (ModulatesTexture(s))
        return PickBlend<D, Gouraud, StageKind::Modulate>(c);
    if (SelectsDiffuseColour(s))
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

namespace {

// The pre-pass's depth test of the eight pixels at x: TestDepth8 with the draw's comparison
// fixed (Func, or the draw's own where Func is 0) and, for a group wholly in the row (Full), the
// stored words read with a plain load.
template <uint32_t Func, bool Full>
[[gnu::always_inline]] inline __m256i PrepassTest8(const RowDepth &d, int32_t x, __m256i inRow, __m256 fx8,
                                                   int **depthPixels, __m256i *depthNew)
{
    *depthPixels = reinterpret_cast<int *>(d.row + size_t(x) * 4);
    const __m256i value = d.constant ? d.value : DepthValue8(Clamp01x8(d.z.At(fx8)), d.max);
    const __m256i raw = Full ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(*depthPixels))
                             : _mm256_maskload_epi32(*depthPixels, inRow);
    *depthNew = _mm256_or_si256(_mm256_slli_epi32(value, 8), _mm256_and_si256(raw, _mm256_set1_epi32(255)));
    const __m256i stored = _mm256_srli_epi32(raw, 8);
    __m256i pass;
    if constexpr (Func == CMP_LESS)
        pass = _mm256_cmpgt_epi32(stored, value);
    else if constexpr (Func == CMP_LESSEQUAL)
        pass = _mm256_xor_si256(_mm256_cmpgt_epi32(value, stored), _mm256_set1_epi32(-1));
    else
        pass = Compare8(d.func, value, stored);
    return Full ? pass : _mm256_and_si256(inRow, pass);
}

// Stores the depth and the id of the lanes of the eight pixels at x that passed.
[[gnu::always_inline]] inline void PrepassStore8(const RowDepth &d, __m256i live, int *depthPixels, __m256i depthNew,
                                                 int *idAt, __m256i idValue)
{
    const int liveMask = _mm256_movemask_ps(_mm256_castsi256_ps(live));
    if (liveMask == 0)
        return;
    if (liveMask == 0xFF) {
        if (d.write)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(depthPixels), depthNew);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(idAt), idValue);
    } else {
        if (d.write)
            _mm256_maskstore_epi32(depthPixels, live, depthNew);
        _mm256_maskstore_epi32(idAt, live, idValue);
    }
}

template <uint32_t Func>
void PrepassRows(const DrawContext &c, const TriangleSetup &t, const SpanRow *spans, uint32_t count, uint32_t *ids,
                 size_t idPitch, int32_t top, uint32_t id)
{
    const __m256 originX = _mm256_set1_ps(t.OriginX());
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i eight = _mm256_set1_epi32(8);
    const __m256i idValue = _mm256_set1_epi32(int(id));
    for (uint32_t r = 0; r < count; ++r) {
        const int32_t y = spans[r].y, x0 = spans[r].x0, x1 = spans[r].x1;
        // The depth test of the shaders' own rows: the same values, compared the same way.
        const RowDepth depth = RowDepthOf<DepthKind::D24>(c, t, y, float(y) - t.OriginY());
        int *idRow = reinterpret_cast<int *>(ids + size_t(y - top) * idPitch);
        __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x0), lane);
        int32_t x = x0;
        int *depthPixels;
        __m256i depthNew;
        for (; x + 7 <= x1; x += 8, xs = _mm256_add_epi32(xs, eight)) {
            const __m256i live = PrepassTest8<Func, true>(depth, x, lane, _mm256_sub_ps(_mm256_cvtepi32_ps(xs), originX),
                                                          &depthPixels, &depthNew);
            PrepassStore8(depth, live, depthPixels, depthNew, idRow + x, idValue);
        }
        if (x <= x1) {
            const __m256i inRow = _mm256_cmpgt_epi32(_mm256_set1_epi32(x1 - x + 1), lane);
            const __m256i live = PrepassTest8<Func, false>(
                depth, x, inRow, _mm256_sub_ps(_mm256_cvtepi32_ps(xs), originX), &depthPixels, &depthNew);
            PrepassStore8(depth, live, depthPixels, depthNew, idRow + x, idValue);
        }
    }
}

}  // namespace

void DepthPrepassRowsAvx2(const DrawContext &c, const TriangleSetup &t, const SpanRow *spans, uint32_t count,
                          uint32_t *ids, size_t idPitch, int32_t top, uint32_t id)
{
    // The pre-pass's owners test LESS or LESSEQUAL; any other comparison is taken as the draw's.
    if (c.depthFunc == CMP_LESS)
        PrepassRows<CMP_LESS>(c, t, spans, count, ids, idPitch, top, id);
    else if (c.depthFunc == CMP_LESSEQUAL)
        PrepassRows<CMP_LESSEQUAL>(c, t, spans, count, ids, idPitch, top, id);
    else
        PrepassRows<0>(c, t, spans, count, ids, idPitch, top, id);
}

SpanShader ChooseSpanShaderAvx2(const DrawContext &c) { return ChooseAvx2(c).span; }

RowsShader ChooseRowsShaderAvx2(const DrawContext &c) { return ChooseAvx2(c).rows; }

}  // namespace gfx
