// The span fast path: the common draw configurations shaded a row at a time. Every value is
// computed with the same operations, in the same order, as the general path of pixel.cpp
// and the fragment set-up of the rasteriser, so both give the same image.
#include "host/gfx/format.h"
#include "host/gfx/pipeline.h"
#include "host/gfx/pixel_math.h"
#include "host/gfx/span_steps.h"
#include "host/gfx/span_vector.h"
#include "host/gfx/vertex.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace gfx {

namespace {

std::atomic<bool> gSpecialisedEnabled{true};

inline const float *Pick(uint32_t arg, const float *diffuse, const float *texture)
{
    return arg == TA_TEXTURE ? texture : diffuse;  // at stage 0 the current colour is the diffuse one
}

inline void Apply(uint32_t op, const float *a1, const float *a2, int first, int end, float *out)
{
    for (int i = first; i < end; ++i)
        out[i] = Clamp01(op == TOP_SELECTARG1 ? a1[i] : op == TOP_SELECTARG2 ? a2[i] : a1[i] * a2[i]);
}

}  // namespace

bool QualifiesForSpans(const DrawContext &c)
{
    if (ActiveVectorPath() == VectorPath::General || c.colourBits == nullptr || c.colourBytes != 4 ||
        c.writeMask != 0xF || (c.colourFormat != FMT_A8R8G8B8 && c.colourFormat != FMT_X8R8G8B8) || c.stencil)
        return false;
    if (c.stageCount == 0)
        return true;
    if (OnePlainStage(c))
        return true;
    // Other stages only the eight-pixel shaders run.
    return ActiveVectorPath() == VectorPath::Avx2 && gSpecialisedEnabled.load() && ChooseSpanShaderAvx2(c) != nullptr;
}

void ShadeSpan(const DrawContext &c, const TriangleSetup &t, int32_t y, int32_t x0, int32_t x1)
{
    const bool staged = c.stageCount == 1;
    const StageSetup &stage = c.stages[0];
    const bool textured = staged && stage.usesTexture && c.samplers[0].bound;
    const float fy = float(y) - t.OriginY();
    uint8_t *colourRow = c.colourBits + size_t(y) * c.colourPitch;
    uint8_t *depthRow = c.depthBits != nullptr ? c.depthBits + size_t(y) * c.depthPitch : nullptr;
    const Plane *d = t.Planes();  // the diffuse planes come first
    const Plane &pu = t.Attr(c, ATTR_TEX0), &pv = t.Attr(c, ATTR_TEX0 + 1);
    // Without perspective (1/w the same everywhere) the texture derivatives, and so the level of
    // detail, are the same at every pixel: work them out once. With finite planes this gives
    // exactly what the per-pixel formula gives.
    const bool constantLod = textured && t.q.dx == 0.0f && t.q.dy == 0.0f && Finite(t.q) && Finite(pu) && Finite(pv);
    bool haveLod = false;
    float spanLod = 0.0f;
    for (int32_t x = x0; x <= x1; ++x) {
        const float fx = float(x) - t.OriginX();
        const float z = t.z.At(fx, fy);
        uint8_t *depthPixel = nullptr;
        uint32_t depthRaw = 0, depthValue = 0;
        if (c.depthTest) {
            depthPixel = depthRow + size_t(x) * c.depthBytes;
            depthRaw = LoadPixel(depthPixel, c.depthBytes);
            depthValue = uint32_t(double(Clamp01(z)) * c.depthMax + 0.5);
            if (c.earlyDepth && !Compare(c.depthFunc, depthValue, UnpackDepth(c.depthFormat, depthRaw)))
                continue;
        }
        const float q = t.q.At(fx, fy);
        const float w = 1.0f / q;
        // Colours stay in arrays written and read one float at a time: copying them whole would
        // make the processor wait for the separate stores to land.
        float diffuse[4];
        if (c.gouraud) {
            for (int i = 0; i < 4; ++i)
                diffuse[i] = d[i].At(fx, fy) * w;
        } else {
            for (int i = 0; i < 4; ++i)
                diffuse[i] = t.FlatColour(c)[i];
        }
        float result[4];
        const float *current = diffuse;
        if (staged) {
            float texture[4] = {1, 1, 1, 1};
            if (textured) {
                const float u = pu.At(fx, fy) * w, v = pv.At(fx, fy) * w;
                const bool finiteUv = std::isfinite(u) && std::isfinite(v);
                float lod = spanLod;
                if (!haveLod || !finiteUv) {
                    const float derivatives[4] = {(pu.dx - u * t.q.dx) * w, (pv.dx - v * t.q.dx) * w,
                                                  (pu.dy - u * t.q.dy) * w, (pv.dy - v * t.q.dy) * w};
                    lod = LodFromDerivatives(c.samplers[0], derivatives);
                    if (constantLod && finiteUv) {
                        spanLod = lod;
                        haveLod = true;
                    }
                }
                SampleTexture(c.samplers[0], u, v, 0.0f, lod, texture);
            }
            Apply(stage.colourOp, Pick(stage.colourArg1, diffuse, texture), Pick(stage.colourArg2, diffuse, texture), 0,
                  3, result);
            Apply(stage.alphaOp, Pick(stage.alphaArg1, diffuse, texture), Pick(stage.alphaArg2, diffuse, texture), 3, 4,
                  result);
            current = result;
        }
        float finished[4];
        if (c.specularAdd || c.fog != 0) {
            for (int i = 0; i < 4; ++i)
                finished[i] = current[i];
            if (c.specularAdd)
                for (int i = 0; i < 3; ++i) {
                    const float specular =
                        c.gouraud ? t.Attr(c, ATTR_SPECULAR + i).At(fx, fy) * w : t.FlatColour(c)[4 + i];
                    finished[i] = Clamp01(finished[i] + specular);
                }
            if (c.fog != 0) {
                // The vertex factor is interpolated whatever the shading; table fog reads eye or
                // device depth, the latter unclamped.
                const float factor =
                    c.fog == 1 ? Clamp01(t.Attr(c, ATTR_FOG).At(fx, fy) * w)
                               : FogFactor(c.fogTableMode, c.fogUsesW ? w : z, c.fogStart, c.fogEnd, c.fogDensity);
                for (int i = 0; i < 3; ++i)
                    finished[i] = finished[i] * factor + c.fogColour[i] * (1.0f - factor);
            }
            current = finished;
        }
        if (c.alphaTest && !Compare(c.alphaFunc, ToByte(current[3]), c.alphaRef))
            continue;
        if (depthPixel != nullptr) {
            if (!c.earlyDepth && !Compare(c.depthFunc, depthValue, UnpackDepth(c.depthFormat, depthRaw)))
                continue;
            if (c.depthWrite)
                StorePixel(
                    depthPixel, c.depthBytes,
                    PackDepthStencil(c.depthFormat, depthValue, UnpackStencil(c.depthFormat, depthRaw), depthRaw));
        }
        uint8_t *pixel = colourRow + size_t(x) * 4;
        float blended[4];
        const float *out = current;
        if (c.blend) {
            uint32_t old;
            std::memcpy(&old, pixel, 4);
            if (c.colourFormat == FMT_X8R8G8B8)
                old |= 0xFF000000u;
            BlendPixel(c, current, old, blended);
            out = blended;
        }
        uint32_t value = Pack(out);
        if (c.colourFormat == FMT_X8R8G8B8)
            value |= 0xFF000000u;
        std::memcpy(pixel, &value, 4);
    }
}

// ---- Span shaders specialised per draw state ------------------------------------------------
// ShadeSpan above decides the draw's configuration at every pixel. The shaders below are
// instances of one template with those decisions made at compile time, picked once per draw.
// They keep every arithmetic step of ShadeSpan (same operations, same order, in single
// precision, each SSE2 lane doing what the scalar code does for one channel), so they write the
// same bytes; tests compare them with ShadeSpan and the general path on a table of states.

namespace {

enum class DepthKind { None, D24, Any };  // no test; 4-byte 24-bit depth + 8 low bits; any format
// No stage; the diffuse colour selected for colour and alpha; texture x diffuse for both; other.
enum class StageKind { None, Diffuse, Modulate, Any };
enum class BlendKind { None, SrcAlpha, Any };  // no blend; source alpha over; any factors

// Channels are held as (r, g, b, a) in the lanes of one vector.
inline __m128 Clamp01x4(__m128 v)
{
    // maxps gives its second operand when the first is not a number, as Clamp01 gives 0.
    return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

// 0xAARRGGBB to (r, g, b, a) in 0..1, as Unpack.
inline __m128 Unpack4(uint32_t c)
{
    const __m128i bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(c)), _mm_setzero_si128()),
                                             _mm_setzero_si128());  // b, g, r, a
    const __m128 bgra = _mm_cvtepi32_ps(bytes);
    return _mm_mul_ps(_mm_shuffle_ps(bgra, bgra, _MM_SHUFFLE(3, 0, 1, 2)), _mm_set1_ps(1.0f / 255.0f));
}

// (r, g, b, a) to 0xAARRGGBB, as Pack: each channel clamped, scaled, rounded half up.
inline uint32_t Pack4(__m128 rgba)
{
    const __m128 scaled =
        _mm_add_ps(_mm_mul_ps(Clamp01x4(rgba), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));  // 0.5 .. 255.5
    __m128i i = _mm_cvttps_epi32(scaled);
    i = _mm_shuffle_epi32(i, _MM_SHUFFLE(3, 0, 1, 2));  // b, g, r, a
    i = _mm_packs_epi32(i, i);
    i = _mm_packus_epi16(i, i);
    return uint32_t(_mm_cvtsi128_si32(i));
}

inline __m128 PickVector(uint32_t arg, __m128 diffuse, __m128 texture)
{
    return arg == TA_TEXTURE ? texture : diffuse;  // at stage 0 the current colour is the diffuse one
}

inline __m128 ApplyVector(uint32_t op, __m128 a1, __m128 a2)
{
    return Clamp01x4(op == TOP_SELECTARG1 ? a1 : op == TOP_SELECTARG2 ? a2 : _mm_mul_ps(a1, a2));
}

inline float Lane(__m128 v, int i)
{
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return f[i];
}

// One level of a repeating power-of-two texture read bilinearly, with what SampleLevel works
// out per call done once.
struct WrapLevel {
    const uint32_t *texels;
    int32_t w, h;
    float fw, fh;
};

// Lerp32 on channels widened to 16 bits: a * (256 - w) + b * w + 128 stays below 65536 for
// w in 0..256, so each channel is exactly the packed version's.
inline __m128i Lerp16(__m128i a, __m128i b, __m128i w)
{
    const __m128i iw = _mm_sub_epi16(_mm_set1_epi16(256), w);
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, iw), _mm_mullo_epi16(b, w)), _mm_set1_epi16(128)), 8);
}

// SampleLevel's bilinear branch for repeating power-of-two levels; the result's channels in the
// low four 16-bit lanes (b, g, r, a).
inline __m128i BilinearWrap16(const WrapLevel &l, float u, float v)
{
    const float x = u * l.fw - 0.5f, y = v * l.fh - 0.5f;
    const int32_t x0 = FloorToInt(x), y0 = FloorToInt(y);
    const uint32_t wx = uint32_t(Clamp01(x - float(x0)) * 256.0f), wy = uint32_t(Clamp01(y - float(y0)) * 256.0f);
    const uint32_t *row0 = l.texels + size_t(y0 & (l.h - 1)) * l.w;
    const uint32_t *row1 = l.texels + size_t((y0 + 1) & (l.h - 1)) * l.w;
    const int32_t ax0 = x0 & (l.w - 1), ax1 = (x0 + 1) & (l.w - 1);
    const __m128i zero = _mm_setzero_si128();
    // Left texels of both rows against the right ones: lanes 0-3 the top row, 4-7 the bottom.
    const __m128i left = _mm_unpacklo_epi8(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(row0[ax0])), _mm_cvtsi32_si128(int(row1[ax0]))), zero);
    const __m128i right = _mm_unpacklo_epi8(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(row0[ax1])), _mm_cvtsi32_si128(int(row1[ax1]))), zero);
    const __m128i rows = Lerp16(left, right, _mm_set1_epi16(int16_t(wx)));
    return Lerp16(rows, _mm_srli_si128(rows, 8), _mm_set1_epi16(int16_t(wy)));
}

// FloorToInt on four lanes; false when a lane is out of the range the plain conversion covers
// (or not a number), where the caller takes the scalar code.
inline bool Floor4(__m128 v, __m128i *out)
{
    const __m128 inRange = _mm_and_ps(_mm_cmpgt_ps(v, _mm_set1_ps(-1e9f)), _mm_cmple_ps(v, _mm_set1_ps(1e9f)));
    if (_mm_movemask_ps(inRange) != 0xF)
        return false;
    const __m128i i = _mm_cvttps_epi32(v);
    *out = _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), v)));  // minus one where above
    return true;
}

// BilinearWrap16's addressing and weights for four pixels at once: for each level, the texel
// offsets of the top-left, top-right, bottom-left and bottom-right texels and the two weights.
struct WrapBlock {
    alignas(16) int32_t offset[2][4][4];  // [level][corner][pixel]
    alignas(16) int32_t weight[2][2][4];  // [level][x, y][pixel]
};

inline bool AddressBlock(const WrapLevel &l, __m128 u, __m128 v, WrapBlock &b, int level)
{
    const __m128 x = _mm_sub_ps(_mm_mul_ps(u, _mm_set1_ps(l.fw)), _mm_set1_ps(0.5f));
    const __m128 y = _mm_sub_ps(_mm_mul_ps(v, _mm_set1_ps(l.fh)), _mm_set1_ps(0.5f));
    __m128i x0, y0;
    if (!Floor4(x, &x0) || !Floor4(y, &y0))
        return false;
    const __m128 scale = _mm_set1_ps(256.0f);
    _mm_store_si128(reinterpret_cast<__m128i *>(b.weight[level][0]),
                    _mm_cvttps_epi32(_mm_mul_ps(Clamp01x4(_mm_sub_ps(x, _mm_cvtepi32_ps(x0))), scale)));
    _mm_store_si128(reinterpret_cast<__m128i *>(b.weight[level][1]),
                    _mm_cvttps_epi32(_mm_mul_ps(Clamp01x4(_mm_sub_ps(y, _mm_cvtepi32_ps(y0))), scale)));
    const __m128i one = _mm_set1_epi32(1), wm = _mm_set1_epi32(l.w - 1), hm = _mm_set1_epi32(l.h - 1);
    const __m128i ax0 = _mm_and_si128(x0, wm), ax1 = _mm_and_si128(_mm_add_epi32(x0, one), wm);
    // Row offsets: (y & (h - 1)) * w, with w a power of two: a shift.
    int shift = 0;
    while ((1 << shift) < l.w)
        ++shift;
    const __m128i cnt = _mm_cvtsi32_si128(shift);
    const __m128i r0 = _mm_sll_epi32(_mm_and_si128(y0, hm), cnt);
    const __m128i r1 = _mm_sll_epi32(_mm_and_si128(_mm_add_epi32(y0, one), hm), cnt);
    _mm_store_si128(reinterpret_cast<__m128i *>(b.offset[level][0]), _mm_add_epi32(r0, ax0));
    _mm_store_si128(reinterpret_cast<__m128i *>(b.offset[level][1]), _mm_add_epi32(r0, ax1));
    _mm_store_si128(reinterpret_cast<__m128i *>(b.offset[level][2]), _mm_add_epi32(r1, ax0));
    _mm_store_si128(reinterpret_cast<__m128i *>(b.offset[level][3]), _mm_add_epi32(r1, ax1));
    return true;
}

// BilinearWrap16 from a block's addressing, for pixel i of the block.
inline __m128i FetchBlock(const WrapLevel &l, const WrapBlock &b, int level, int i)
{
    const __m128i zero = _mm_setzero_si128();
    const uint32_t *t = l.texels;
    const __m128i left = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(t[b.offset[level][0][i]])),
                                                              _mm_cvtsi32_si128(int(t[b.offset[level][2][i]]))),
                                           zero);
    const __m128i right = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(t[b.offset[level][1][i]])),
                                                               _mm_cvtsi32_si128(int(t[b.offset[level][3][i]]))),
                                            zero);
    const __m128i rows = Lerp16(left, right, _mm_set1_epi16(int16_t(b.weight[level][0][i])));
    return Lerp16(rows, _mm_srli_si128(rows, 8), _mm_set1_epi16(int16_t(b.weight[level][1][i])));
}

// FetchBlock for the four pixels, two to a vector: out[0] holds pixels 0 and 1 (lanes 0-3 and
// 4-7), out[1] pixels 2 and 3. The same lerps, each lane as BilinearWrap16's.
inline void FetchPairs(const WrapLevel &l, const WrapBlock &b, int level, __m128i out[2])
{
    const uint32_t *t = l.texels;
    auto corner = [&](int c, int i, int j) {
        return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(t[b.offset[level][c][i]])),
                                                    _mm_cvtsi32_si128(int(t[b.offset[level][c][j]]))),
                                 _mm_setzero_si128());
    };
    // Weights 0..256 as 16-bit lanes, each pixel's repeated over its four channels.
    auto weights = [&](int axis, __m128i *first, __m128i *second) {
        const __m128i w32 = _mm_load_si128(reinterpret_cast<const __m128i *>(b.weight[level][axis]));
        const __m128i w16 = _mm_packs_epi32(w32, w32);       // w0 w1 w2 w3 ...
        const __m128i twice = _mm_unpacklo_epi16(w16, w16);  // w0 w0 w1 w1 w2 w2 w3 w3
        *first = _mm_unpacklo_epi32(twice, twice);           // w0 x4, w1 x4
        *second = _mm_unpackhi_epi32(twice, twice);          // w2 x4, w3 x4
    };
    __m128i wx[2], wy[2];
    weights(0, &wx[0], &wx[1]);
    weights(1, &wy[0], &wy[1]);
    for (int p = 0; p < 2; ++p) {
        const int i = 2 * p, j = 2 * p + 1;
        const __m128i top = Lerp16(corner(0, i, j), corner(1, i, j), wx[p]);
        const __m128i bottom = Lerp16(corner(2, i, j), corner(3, i, j), wx[p]);
        out[p] = Lerp16(top, bottom, wy[p]);
    }
}

// Channels in 16-bit lanes (b, g, r, a) to (r, g, b, a) in 0..1, as Unpack.
inline __m128 Unpack16(__m128i c)
{
    const __m128 bgra = _mm_cvtepi32_ps(_mm_unpacklo_epi16(c, _mm_setzero_si128()));
    return _mm_mul_ps(_mm_shuffle_ps(bgra, bgra, _MM_SHUFFLE(3, 0, 1, 2)), _mm_set1_ps(1.0f / 255.0f));
}

struct SpanSetup {
    bool constantW = false;  // 1/w is the same at every pixel
    float w = 1.0f;
    bool constantLevels = false;  // finite coordinates all read the same levels
    LevelChoice levels{};
    bool wrapLevels = false;  // ... and both are repeating power-of-two levels read bilinearly
    WrapLevel wrap[2]{};
    // Levels vary per pixel, and every level repeats and is a power of two: BilinearWrap16 can
    // read whichever levels a pixel picks when it filters bilinearly.
    bool allWrap = false;
    WrapLevel all[16]{};
};

// LodFromDerivatives on four lanes.
inline __m128 LodFromDerivatives4(const SamplerSetup &s, __m128 d0, __m128 d1, __m128 d2, __m128 d3)
{
    const __m128 w = _mm_set1_ps(float(s.width[0])), h = _mm_set1_ps(float(s.height[0]));
    const __m128 ax = _mm_mul_ps(d0, w), ay = _mm_mul_ps(d1, h), bx = _mm_mul_ps(d2, w), by = _mm_mul_ps(d3, h);
    const __m128 a = _mm_add_ps(_mm_mul_ps(ax, ax), _mm_mul_ps(ay, ay));
    const __m128 b = _mm_add_ps(_mm_mul_ps(bx, bx), _mm_mul_ps(by, by));
    // std::max(a, b) is a < b ? b : a; maxps(b, a) is b > a ? b : a, the same for every input.
    const __m128 rho2 = _mm_max_ps(b, a);
    // FastLog2: the exponent bits, and the polynomial of the mantissa less its value at 1.
    const __m128i bits = _mm_castps_si128(rho2);
    const __m128 exponent = _mm_cvtepi32_ps(
        _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(255)), _mm_set1_epi32(127)));
    const __m128 m =
        _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000)));
    auto poly = [](__m128 v) {
        __m128 r = _mm_sub_ps(_mm_set1_ps(0.44717955f), _mm_mul_ps(_mm_set1_ps(0.056570851f), v));
        r = _mm_add_ps(_mm_set1_ps(-1.4699568f), _mm_mul_ps(r, v));
        r = _mm_add_ps(_mm_set1_ps(2.8212026f), _mm_mul_ps(r, v));
        return _mm_add_ps(_mm_set1_ps(-1.7417939f), _mm_mul_ps(r, v));
    };
    const __m128 log2 = _mm_add_ps(exponent, _mm_sub_ps(poly(m), poly(_mm_set1_ps(1.0f))));
    const __m128 lod = _mm_mul_ps(_mm_set1_ps(0.5f), log2);
    // Not above zero (zero or not a number): -1000.
    const __m128 positive = _mm_cmpgt_ps(rho2, _mm_setzero_ps());
    return _mm_or_ps(_mm_and_ps(positive, lod), _mm_andnot_ps(positive, _mm_set1_ps(-1000.0f)));
}

// Fills `all` with every level of the sampler when each repeats and is a power of two.
inline bool WrapAllLevels(const SamplerSetup &s, WrapLevel all[16])
{
    if (s.addressU != TADDRESS_WRAP || s.addressV != TADDRESS_WRAP || s.levelCount == 0 || s.levelCount > 16)
        return false;
    for (uint32_t level = 0; level < s.levelCount; ++level) {
        const int32_t w = int32_t(s.width[level]), h = int32_t(s.height[level]);
        if (s.levels[0][level] == nullptr || w <= 0 || h <= 0 || (w & (w - 1)) != 0 || (h & (h - 1)) != 0)
            return false;
        all[level] = {s.levels[0][level], w, h, float(w), float(h)};
    }
    return true;
}

template <DepthKind D, bool Gouraud, StageKind S, bool Textured, BlendKind B>
void SpecialisedRow(const DrawContext &c, const TriangleSetup &t, const SpanSetup &k, int32_t y, int32_t x0, int32_t x1)
{
    const StageSetup &stage = c.stages[0];
    const SamplerSetup &sampler = c.samplers[0];
    const float fy = float(y) - t.OriginY();
    uint8_t *colourRow = c.colourBits + size_t(y) * c.colourPitch;
    uint8_t *depthRow = D != DepthKind::None ? c.depthBits + size_t(y) * c.depthPitch : nullptr;
    const Plane *d = t.Planes();  // the diffuse planes come first
    const Plane &pu = t.Attr(c, ATTR_TEX0), &pv = t.Attr(c, ATTR_TEX0 + 1);
    const __m128 dv0 = _mm_setr_ps(d[0].v0, d[1].v0, d[2].v0, d[3].v0);
    const __m128 ddx = _mm_setr_ps(d[0].dx, d[1].dx, d[2].dx, d[3].dx);
    const __m128 ddy = _mm_setr_ps(d[0].dy, d[1].dy, d[2].dy, d[3].dy);
    const __m128 flat = _mm_loadu_ps(t.FlatColour(c));
    const __m128 ddyfy = _mm_mul_ps(ddy, _mm_set1_ps(fy));
    const uint32_t alphaMask = c.colourFormat == FMT_X8R8G8B8 ? 0xFF000000u : 0u;
    const uint32_t level0 = k.levels.level0, level1 = k.levels.level1, mix = k.levels.blend, filter = k.levels.filter;
    // Texture addressing four pixels at a time, where the levels are repeating powers of two.
    WrapBlock block;
    int32_t blockStart = x0 - 4;
    bool blockReady = false;
    const __m128 puv0 = _mm_set1_ps(pu.v0), pudx = _mm_set1_ps(pu.dx), pudyfy = _mm_set1_ps(pu.dy * fy);
    const __m128 pvv0 = _mm_set1_ps(pv.v0), pvdx = _mm_set1_ps(pv.dx), pvdyfy = _mm_set1_ps(pv.dy * fy);
    for (int32_t x = x0; x <= x1; ++x) {
        const float fx = float(x) - t.OriginX();
        uint8_t *depthPixel = nullptr;
        uint32_t depthRaw = 0, depthValue = 0;
        if constexpr (D != DepthKind::None) {
            const float z = t.z.At(fx, fy);
            if constexpr (D == DepthKind::D24) {
                depthPixel = depthRow + size_t(x) * 4;
                std::memcpy(&depthRaw, depthPixel, 4);
            } else {
                depthPixel = depthRow + size_t(x) * c.depthBytes;
                depthRaw = LoadPixel(depthPixel, c.depthBytes);
            }
            depthValue = uint32_t(double(Clamp01(z)) * c.depthMax + 0.5);
            if (c.earlyDepth) {
                const uint32_t stored = D == DepthKind::D24 ? depthRaw >> 8 : UnpackDepth(c.depthFormat, depthRaw);
                if (!Compare(c.depthFunc, depthValue, stored))
                    continue;
            }
        }
        float w;
        if (k.constantW) {
            w = k.w;
        } else {
            const float q = t.q.At(fx, fy);
            w = 1.0f / q;
        }
        __m128 diffuse;
        if constexpr (Gouraud) {
            // v0 + dx * fx + dy * fy, per channel, then times w: Plane::At's order.
            const __m128 at = _mm_add_ps(_mm_add_ps(dv0, _mm_mul_ps(ddx, _mm_set1_ps(fx))), ddyfy);
            diffuse = _mm_mul_ps(at, _mm_set1_ps(w));
        } else {
            diffuse = flat;
        }
        __m128 current = diffuse;
        if constexpr (S != StageKind::None) {
            __m128 texture = _mm_set1_ps(1.0f);
            if constexpr (Textured) {
                if (k.wrapLevels && x >= blockStart + 4) {
                    // u = (v0 + dx * fx + dy * fy) * w for the next four pixels, as Plane::At.
                    blockStart = x;
                    const __m128 fx4 =
                        _mm_sub_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3))),
                                   _mm_set1_ps(t.OriginX()));
                    const __m128 w4 = _mm_set1_ps(k.w);
                    const __m128 u4 = _mm_mul_ps(_mm_add_ps(_mm_add_ps(puv0, _mm_mul_ps(pudx, fx4)), pudyfy), w4);
                    const __m128 v4 = _mm_mul_ps(_mm_add_ps(_mm_add_ps(pvv0, _mm_mul_ps(pvdx, fx4)), pvdyfy), w4);
                    // Finite lanes only (x - x is 0 exactly for those).
                    const __m128 finite = _mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(u4, u4), _mm_setzero_ps()),
                                                     _mm_cmpeq_ps(_mm_sub_ps(v4, v4), _mm_setzero_ps()));
                    blockReady = _mm_movemask_ps(finite) == 0xF && AddressBlock(k.wrap[0], u4, v4, block, 0) &&
                                 (mix == 0 || AddressBlock(k.wrap[1], u4, v4, block, 1));
                }
                const float u = pu.At(fx, fy) * w, v = pv.At(fx, fy) * w;
                if (k.wrapLevels && blockReady) {
                    const int i = x - blockStart;
                    __m128i texel = FetchBlock(k.wrap[0], block, 0, i);
                    if (mix > 0)
                        texel = Lerp16(texel, FetchBlock(k.wrap[1], block, 1, i), _mm_set1_epi16(int16_t(mix)));
                    texture = Unpack16(texel);
                } else if (k.wrapLevels && std::isfinite(u) && std::isfinite(v)) {
                    __m128i texel = BilinearWrap16(k.wrap[0], u, v);
                    if (mix > 0)
                        texel = Lerp16(texel, BilinearWrap16(k.wrap[1], u, v), _mm_set1_epi16(int16_t(mix)));
                    texture = Unpack16(texel);
                } else if (k.constantLevels && std::isfinite(u) && std::isfinite(v)) {
                    uint32_t texel = SampleLevel(sampler, 0, level0, u, v, filter);
                    if (mix > 0)
                        texel = Lerp32(texel, SampleLevel(sampler, 0, level1, u, v, filter), mix);
                    texture = Unpack4(texel);
                } else {
                    const float derivatives[4] = {(pu.dx - u * t.q.dx) * w, (pv.dx - v * t.q.dx) * w,
                                                  (pu.dy - u * t.q.dy) * w, (pv.dy - v * t.q.dy) * w};
                    alignas(16) float sampled[4];
                    SampleTexture(sampler, u, v, 0.0f, LodFromDerivatives(sampler, derivatives), sampled);
                    texture = _mm_setr_ps(sampled[0], sampled[1], sampled[2], sampled[3]);
                }
            }
            if constexpr (S == StageKind::Diffuse) {
                current = Clamp01x4(diffuse);
            } else if constexpr (S == StageKind::Modulate) {
                current = Clamp01x4(_mm_mul_ps(texture, diffuse));
            } else {
                // Apply's choices, a vector at a time; the colour lanes from the colour operation and
                // alpha from the alpha one. (Rebuilding a vector from separately stored floats would
                // stall on the stores.)
                const __m128 colour = ApplyVector(stage.colourOp, PickVector(stage.colourArg1, diffuse, texture),
                                                  PickVector(stage.colourArg2, diffuse, texture));
                const __m128 alpha = ApplyVector(stage.alphaOp, PickVector(stage.alphaArg1, diffuse, texture),
                                                 PickVector(stage.alphaArg2, diffuse, texture));
                const __m128 colourLanes = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
                current = _mm_or_ps(_mm_and_ps(colourLanes, colour), _mm_andnot_ps(colourLanes, alpha));
            }
        }
        if (c.alphaTest && !Compare(c.alphaFunc, ToByte(Lane(current, 3)), c.alphaRef))
            continue;
        if constexpr (D != DepthKind::None) {
            if (!c.earlyDepth) {
                const uint32_t stored = D == DepthKind::D24 ? depthRaw >> 8 : UnpackDepth(c.depthFormat, depthRaw);
                if (!Compare(c.depthFunc, depthValue, stored))
                    continue;
            }
            if (c.depthWrite) {
                if constexpr (D == DepthKind::D24) {
                    const uint32_t value = (depthValue << 8) | (depthRaw & 255);
                    std::memcpy(depthPixel, &value, 4);
                } else {
                    StorePixel(
                        depthPixel, c.depthBytes,
                        PackDepthStencil(c.depthFormat, depthValue, UnpackStencil(c.depthFormat, depthRaw), depthRaw));
                }
            }
        }
        uint8_t *pixel = colourRow + size_t(x) * 4;
        __m128 out = current;
        if constexpr (B == BlendKind::SrcAlpha) {
            uint32_t old;
            std::memcpy(&old, pixel, 4);
            const __m128 dst = Unpack4(old | alphaMask);
            // current * srcAlpha + dst * (1 - srcAlpha), each product rounded before the sum.
            const __m128 a = _mm_shuffle_ps(current, current, _MM_SHUFFLE(3, 3, 3, 3));
            out = _mm_add_ps(_mm_mul_ps(current, a), _mm_mul_ps(dst, _mm_sub_ps(_mm_set1_ps(1.0f), a)));
        } else if constexpr (B == BlendKind::Any) {
            uint32_t old;
            std::memcpy(&old, pixel, 4);
            alignas(16) float cur[4], blended[4];
            _mm_store_ps(cur, current);
            BlendPixel(c, cur, old | alphaMask, blended);
            out = _mm_setr_ps(blended[0], blended[1], blended[2], blended[3]);
        }
        const uint32_t value = Pack4(out) | alphaMask;
        std::memcpy(pixel, &value, 4);
    }
}

inline __m128i DepthCompare4(uint32_t func, __m128i value, __m128i stored)
{
    // Both below 2^31, so the signed comparisons order them as unsigned.
    const __m128i ones = _mm_set1_epi32(-1);
    switch (func) {
    case CMP_NEVER:
        return _mm_setzero_si128();
    case CMP_LESS:
        return _mm_cmpgt_epi32(stored, value);
    case CMP_EQUAL:
        return _mm_cmpeq_epi32(value, stored);
    case CMP_LESSEQUAL:
        return _mm_xor_si128(_mm_cmpgt_epi32(value, stored), ones);
    case CMP_GREATER:
        return _mm_cmpgt_epi32(value, stored);
    case CMP_NOTEQUAL:
        return _mm_xor_si128(_mm_cmpeq_epi32(value, stored), ones);
    case CMP_GREATEREQUAL:
        return _mm_xor_si128(_mm_cmpgt_epi32(stored, value), ones);
    default:
        return ones;
    }
}

// ToByte of four lanes.
inline __m128i ToByte4(__m128 v)
{
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(Clamp01x4(v), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

// Four 0xAARRGGBB colours to channels in 0..1, as Unpack.
inline void Unpack4x4(__m128i c, __m128 out[4])
{
    const __m128i m = _mm_set1_epi32(255);
    const __m128 k = _mm_set1_ps(1.0f / 255.0f);
    out[0] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(c, 16), m)), k);
    out[1] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(c, 8), m)), k);
    out[2] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(c, m)), k);
    out[3] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(c, 24)), k);
}

inline __m128 Select4(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Four pixels at a time, each channel of the four in one vector: the common states (no alpha
// test, depth absent or 24-bit and tested early, blending absent or source-alpha over). Every
// lane does the scalar row's operations; a block the vector addressing cannot take (coordinates
// not finite or huge) goes through the scalar row.
template <DepthKind D, bool Gouraud, StageKind S, bool Textured, BlendKind B>
void QuadRow(const DrawContext &c, const TriangleSetup &t, const SpanSetup &k, int32_t y, int32_t x0, int32_t x1)
{
    const StageSetup &stage = c.stages[0];
    const float fy = float(y) - t.OriginY();
    uint8_t *colourRow = c.colourBits + size_t(y) * c.colourPitch;
    uint8_t *depthRow = D != DepthKind::None ? c.depthBits + size_t(y) * c.depthPitch : nullptr;
    const Plane &pu = t.Attr(c, ATTR_TEX0), &pv = t.Attr(c, ATTR_TEX0 + 1);
    const uint32_t alphaMask = c.colourFormat == FMT_X8R8G8B8 ? 0xFF000000u : 0u;
    const __m128 constantW4 = _mm_set1_ps(k.w);
    const bool constantW = k.constantW;
    // x * 1 is x (a not-a-number stays one, and clamps to 0 all the same): skip the product.
    const bool unitW = constantW && k.w == 1.0f;
    // A stage's result is already clamped, and clamping again changes nothing: unblended, it
    // goes straight to the scaling.
    auto toByte = [](__m128 v) {
        if constexpr (S != StageKind::None && B == BlendKind::None)
            return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
        else
            return ToByte4(v);
    };
    const SamplerSetup &sampler = c.samplers[0];
    const uint32_t mix = k.levels.blend;
    const __m128d depthMax = _mm_set1_pd(double(c.depthMax)), half = _mm_set1_pd(0.5);
    // Everything fixed along the row, in locals: the pixel stores could alias the draw's records,
    // which would make the compiler read them again for every block.
    struct RowPlane {
        __m128 v0, dx, dyfy;
        __m128 At(__m128 fx4) const { return _mm_add_ps(_mm_add_ps(v0, _mm_mul_ps(dx, fx4)), dyfy); }
    };
    auto rowPlane = [fy](const Plane &p) {
        return RowPlane{_mm_set1_ps(p.v0), _mm_set1_ps(p.dx), _mm_set1_ps(p.dy * fy)};
    };
    const RowPlane zPlane = rowPlane(t.z), qPlane = rowPlane(t.q), uPlane = rowPlane(pu), vPlane = rowPlane(pv);
    RowPlane diffusePlane[4];
    __m128 flat[4];
    const float *flatColour = t.FlatColour(c);
    for (int i = 0; i < 4; ++i) {
        diffusePlane[i] = rowPlane(t.Attr(c, ATTR_DIFFUSE + i));
        flat[i] = _mm_set1_ps(flatColour[i]);
    }
    const uint32_t depthFunc = c.depthFunc;
    const bool depthWrite = c.depthWrite;
    const uint32_t ops[2] = {stage.colourOp, stage.alphaOp};
    const bool texture1[2] = {stage.colourArg1 == TA_TEXTURE, stage.alphaArg1 == TA_TEXTURE};
    const bool texture2[2] = {stage.colourArg2 == TA_TEXTURE, stage.alphaArg2 == TA_TEXTURE};
    const WrapLevel wrap0 = k.wrap[0], wrap1 = k.wrap[1];
    const __m128 originX = _mm_set1_ps(t.OriginX());
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    __m128i xs = _mm_add_epi32(_mm_set1_epi32(x0), lane);
    for (int32_t x = x0; x <= x1; x += 4, xs = _mm_add_epi32(xs, _mm_set1_epi32(4))) {
        const int32_t n = std::min(4, x1 - x + 1);
        const __m128 fx4 = _mm_sub_ps(_mm_cvtepi32_ps(xs), originX);
        // 1 / q, per lane where it varies: the scalar row's division.
        const __m128 w4 = constantW ? constantW4 : _mm_div_ps(_mm_set1_ps(1.0f), qPlane.At(fx4));
        __m128i live = _mm_cmpgt_epi32(_mm_set1_epi32(n), lane);
        alignas(16) uint32_t depthRaw[4] = {}, depthNew[4];
        if constexpr (D == DepthKind::D24) {
            std::memcpy(depthRaw, depthRow + size_t(x) * 4, size_t(n) * 4);
            const __m128 z = Clamp01x4(zPlane.At(fx4));
            // double(z) * max + 0.5, truncated: the scalar conversion, two lanes at a time.
            const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(z), depthMax), half));
            const __m128i hi =
                _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(z, z)), depthMax), half));
            const __m128i value = _mm_unpacklo_epi64(lo, hi);
            const __m128i raw = _mm_load_si128(reinterpret_cast<const __m128i *>(depthRaw));
            live = _mm_and_si128(live, DepthCompare4(depthFunc, value, _mm_srli_epi32(raw, 8)));
            _mm_store_si128(reinterpret_cast<__m128i *>(depthNew),
                            _mm_or_si128(_mm_slli_epi32(value, 8), _mm_and_si128(raw, _mm_set1_epi32(255))));
        }
        const int liveMask = _mm_movemask_ps(_mm_castsi128_ps(live));
        if (liveMask == 0)
            continue;
        __m128 diffuse[4];
        if constexpr (Gouraud) {
            for (int i = 0; i < 4; ++i)
                diffuse[i] = unitW ? diffusePlane[i].At(fx4) : _mm_mul_ps(diffusePlane[i].At(fx4), w4);
        } else {
            for (int i = 0; i < 4; ++i)
                diffuse[i] = flat[i];
        }
        __m128 current[4] = {diffuse[0], diffuse[1], diffuse[2], diffuse[3]};
        if constexpr (S != StageKind::None) {
            __m128 texture[4] = {_mm_set1_ps(1.0f), _mm_set1_ps(1.0f), _mm_set1_ps(1.0f), _mm_set1_ps(1.0f)};
            if constexpr (Textured) {
                const __m128 u4 = _mm_mul_ps(uPlane.At(fx4), w4);
                const __m128 v4 = _mm_mul_ps(vPlane.At(fx4), w4);
                const __m128 finite = _mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(u4, u4), _mm_setzero_ps()),
                                                 _mm_cmpeq_ps(_mm_sub_ps(v4, v4), _mm_setzero_ps()));
                WrapBlock block;
                if (!k.wrapLevels) {
                    // Each pixel its own level of detail and sample, as the scalar row.
                    alignas(16) float us[4], vs[4], lods[4];
                    alignas(16) uint32_t texels[4] = {};
                    _mm_store_ps(us, u4);
                    _mm_store_ps(vs, v4);
                    // The derivatives, (p.dx - u * q.dx) * w and so on, and their level of detail.
                    const __m128 qdx = _mm_set1_ps(t.q.dx), qdy = _mm_set1_ps(t.q.dy);
                    const __m128 d0 = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(pu.dx), _mm_mul_ps(u4, qdx)), w4);
                    const __m128 d1 = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(pv.dx), _mm_mul_ps(v4, qdx)), w4);
                    const __m128 d2 = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(pu.dy), _mm_mul_ps(u4, qdy)), w4);
                    const __m128 d3 = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(pv.dy), _mm_mul_ps(v4, qdy)), w4);
                    _mm_store_ps(lods, LodFromDerivatives4(sampler, d0, d1, d2, d3));
                    for (int i = 0; i < 4; ++i) {
                        if (!(liveMask & (1 << i)))
                            continue;
                        const float u = us[i], v = vs[i], lod = lods[i];
                        if (k.allWrap && std::isfinite(u) && std::isfinite(v)) {
                            const LevelChoice lc = ChooseLevels(sampler, lod);
                            if (Bilinear(lc.filter)) {
                                __m128i texel = BilinearWrap16(k.all[lc.level0], u, v);
                                if (lc.blend > 0)
                                    texel = Lerp16(texel, BilinearWrap16(k.all[lc.level1], u, v),
                                                   _mm_set1_epi16(int16_t(lc.blend)));
                                texels[i] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(texel, texel)));
                                continue;
                            }
                        }
                        texels[i] = SampleTexel(sampler, u, v, 0.0f, lod);
                    }
                    Unpack4x4(_mm_load_si128(reinterpret_cast<const __m128i *>(texels)), texture);
                } else if (_mm_movemask_ps(finite) != 0xF || !AddressBlock(wrap0, u4, v4, block, 0) ||
                           (mix != 0 && !AddressBlock(wrap1, u4, v4, block, 1))) {
                    SpecialisedRow<D, Gouraud, S, Textured, B>(c, t, k, y, x, x + n - 1);
                    continue;
                } else {
                    __m128i pairs[2];
                    FetchPairs(wrap0, block, 0, pairs);
                    if (mix > 0) {
                        __m128i second[2];
                        FetchPairs(wrap1, block, 1, second);
                        const __m128i m = _mm_set1_epi16(int16_t(mix));
                        pairs[0] = Lerp16(pairs[0], second[0], m);
                        pairs[1] = Lerp16(pairs[1], second[1], m);
                    }
                    const __m128i packed = _mm_packus_epi16(pairs[0], pairs[1]);
                    Unpack4x4(packed, texture);
                }
            }
            if constexpr (S == StageKind::Diffuse) {
                for (int i = 0; i < 4; ++i)
                    current[i] = Clamp01x4(diffuse[i]);
            } else if constexpr (S == StageKind::Modulate) {
                for (int i = 0; i < 4; ++i)
                    current[i] = Clamp01x4(_mm_mul_ps(texture[i], diffuse[i]));
            } else {
                for (int i = 0; i < 4; ++i) {
                    const int j = i == 3 ? 1 : 0;
                    const __m128 a1 = texture1[j] ? texture[i] : diffuse[i];
                    const __m128 a2 = texture2[j] ? texture[i] : diffuse[i];
                    current[i] = Clamp01x4(ops[j] == TOP_SELECTARG1   ? a1
                                           : ops[j] == TOP_SELECTARG2 ? a2
                                                                      : _mm_mul_ps(a1, a2));
                }
            }
        }
        alignas(16) uint32_t old[4] = {};
        uint32_t *pixels = reinterpret_cast<uint32_t *>(colourRow) + x;
        __m128 out[4] = {current[0], current[1], current[2], current[3]};
        if constexpr (B == BlendKind::SrcAlpha) {
            std::memcpy(old, pixels, size_t(n) * 4);
            __m128 dst[4];
            Unpack4x4(
                _mm_or_si128(_mm_load_si128(reinterpret_cast<const __m128i *>(old)), _mm_set1_epi32(int(alphaMask))),
                dst);
            const __m128 a = current[3], ia = _mm_sub_ps(_mm_set1_ps(1.0f), current[3]);
            for (int i = 0; i < 4; ++i)
                out[i] = _mm_add_ps(_mm_mul_ps(current[i], a), _mm_mul_ps(dst[i], ia));
        }
        const __m128i value =
            _mm_or_si128(_mm_or_si128(_mm_slli_epi32(toByte(out[3]), 24), _mm_slli_epi32(toByte(out[0]), 16)),
                         _mm_or_si128(_mm_or_si128(_mm_slli_epi32(toByte(out[1]), 8), toByte(out[2])),
                                      _mm_set1_epi32(int(alphaMask))));
        if (liveMask == 0xF && (D == DepthKind::None || depthWrite)) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels), value);
            if constexpr (D == DepthKind::D24)
                std::memcpy(depthRow + size_t(x) * 4, depthNew, 16);
            continue;
        }
        alignas(16) uint32_t values[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(values), value);
        for (int i = 0; i < n; ++i) {
            if (!(liveMask & (1 << i)))
                continue;
            pixels[i] = values[i];
            if constexpr (D == DepthKind::D24)
                if (depthWrite)
                    std::memcpy(depthRow + size_t(x + i) * 4, &depthNew[i], 4);
        }
    }
}

template <DepthKind D, bool Gouraud, StageKind S, bool Textured, BlendKind B>
void Row(const DrawContext &c, const TriangleSetup &t, const SpanSetup &k, int32_t y, int32_t x0, int32_t x1)
{
    constexpr bool quadKind =
        (D == DepthKind::None || D == DepthKind::D24) && (B == BlendKind::None || B == BlendKind::SrcAlpha);
    if constexpr (quadKind) {
        const bool quad = !c.alphaTest && (D == DepthKind::None || (c.earlyDepth && c.depthMax < 0x80000000u));
        if (quad) {
            QuadRow<D, Gouraud, S, Textured, B>(c, t, k, y, x0, x1);
            return;
        }
    }
    SpecialisedRow<D, Gouraud, S, Textured, B>(c, t, k, y, x0, x1);
}

template <DepthKind D, bool Gouraud, StageKind S, BlendKind B>
void SpecialisedSpan(const DrawContext &c, const TriangleSetup &t, int32_t y, int32_t x0, int32_t x1)
{
    SpanSetup k;
    k.constantW = ConstantW(t, &k.w);
    if constexpr (S == StageKind::None || S == StageKind::Diffuse) {
        // A stage that selects the diffuse colour reads no texel.
        Row<D, Gouraud, S, false, B>(c, t, k, y, x0, x1);
    } else {
        const bool textured = c.stages[0].usesTexture && c.samplers[0].bound;
        if (!textured) {
            Row<D, Gouraud, S, false, B>(c, t, k, y, x0, x1);
            return;
        }
        // Without perspective every pixel with finite coordinates reads the same levels.
        const Plane &pu = t.Attr(c, ATTR_TEX0), &pv = t.Attr(c, ATTR_TEX0 + 1);
        if (!(k.constantW && Finite(pu) && Finite(pv))) {
            k.allWrap = WrapAllLevels(c.samplers[0], k.all);
        } else {
            const SamplerSetup &sampler = c.samplers[0];
            k.levels = ConstantLevels(sampler, t, pu, pv, k.w);
            k.constantLevels = true;
            auto wrapLevel = [&](uint32_t level, WrapLevel *out) {
                if (level >= 16 || sampler.levels[0][level] == nullptr)
                    return false;
                const int32_t w = int32_t(sampler.width[level]), h = int32_t(sampler.height[level]);
                if (w <= 0 || h <= 0 || (w & (w - 1)) != 0 || (h & (h - 1)) != 0)
                    return false;
                *out = {sampler.levels[0][level], w, h, float(w), float(h)};
                return true;
            };
            k.wrapLevels = Bilinear(k.levels.filter) && sampler.addressU == TADDRESS_WRAP &&
                           sampler.addressV == TADDRESS_WRAP && wrapLevel(k.levels.level0, &k.wrap[0]) &&
                           (k.levels.blend == 0 || wrapLevel(k.levels.level1, &k.wrap[1]));
        }
        Row<D, Gouraud, S, true, B>(c, t, k, y, x0, x1);
    }
}

template <DepthKind D, bool Gouraud, StageKind S>
SpanShader PickBlend(const DrawContext &c)
{
    if (!c.blend)
        return &SpecialisedSpan<D, Gouraud, S, BlendKind::None>;
    if (SourceAlphaOver(c))
        return &SpecialisedSpan<D, Gouraud, S, BlendKind::SrcAlpha>;
    return &SpecialisedSpan<D, Gouraud, S, BlendKind::Any>;
}

template <DepthKind D, bool Gouraud>
SpanShader PickStage(const DrawContext &c)
{
    if (c.stageCount == 0)
        return PickBlend<D, Gouraud, StageKind::None>(c);
    const StageSetup &s = c.stages[0];
    if (ModulatesTexture(s))
        return PickBlend<D, Gouraud, StageKind::Modulate>(c);
    if (SelectsDiffuseColour(s))
        return PickBlend<D, Gouraud, StageKind::Diffuse>(c);
    return PickBlend<D, Gouraud, StageKind::Any>(c);
}

template <DepthKind D>
SpanShader PickShading(const DrawContext &c)
{
    return c.gouraud ? PickStage<D, true>(c) : PickStage<D, false>(c);
}

}  // namespace

SpanShader ChooseSpanShader(const DrawContext &c)
{
    if (!gSpecialisedEnabled.load())
        return &ShadeSpan;
    if (ActiveVectorPath() == VectorPath::Avx2)
        if (const SpanShader wide = ChooseSpanShaderAvx2(c))
            return wide;
    // The four-pixel shaders neither add specular nor fog.
    if (c.specularAdd || c.fog != 0)
        return &ShadeSpan;
    if (!c.depthTest || c.depthBits == nullptr)
        return PickShading<DepthKind::None>(c);
    if (c.depthBytes == 4 && (c.depthFormat == FMT_D24S8 || c.depthFormat == FMT_D24FS8 || c.depthFormat == FMT_D24X8))
        return PickShading<DepthKind::D24>(c);
    return PickShading<DepthKind::Any>(c);
}

namespace {

void EachRow(const DrawContext &c, const TriangleSetup &t, const SpanRow *rows, uint32_t count)
{
    for (uint32_t r = 0; r < count; ++r)
        c.span(c, t, rows[r].y, rows[r].x0, rows[r].x1);
}

}  // namespace

RowsShader ChooseRowsShader(const DrawContext &c)
{
    // The same choice as ChooseSpanShader's.
    if (gSpecialisedEnabled.load() && ActiveVectorPath() == VectorPath::Avx2)
        if (const RowsShader wide = ChooseRowsShaderAvx2(c))
            return wide;
    return &EachRow;
}

void SetSpecialisedSpansEnabled(bool enabled) { gSpecialisedEnabled.store(enabled); }

}  // namespace gfx
