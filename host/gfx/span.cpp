// The span fast path: the common draw configurations shaded a row at a time. Every value is
// computed with the same operations, in the same order, as the general path of pixel.cpp
// and the fragment set-up of the rasteriser, so both give the same image.
#include "host/gfx/format.h"
#include "host/gfx/pipeline.h"
#include "host/gfx/pixel_math.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace gfx {

namespace {

std::atomic<bool> gSpansEnabled{true};

bool PlainOp(uint32_t op) { return op == TOP_SELECTARG1 || op == TOP_SELECTARG2 || op == TOP_MODULATE; }
bool PlainArg(uint32_t arg) { return arg == TA_DIFFUSE || arg == TA_CURRENT || arg == TA_TEXTURE; }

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

void SetSpanPathEnabled(bool enabled) { gSpansEnabled.store(enabled); }

bool QualifiesForSpans(const DrawContext &c)
{
    if (!gSpansEnabled.load() || c.colourBits == nullptr || c.colourBytes != 4 || c.writeMask != 0xF ||
        (c.colourFormat != FMT_A8R8G8B8 && c.colourFormat != FMT_X8R8G8B8) || c.stencil || c.specularAdd ||
        c.fog != 0 || c.stageCount > 1)
        return false;
    if (c.stageCount == 0)
        return true;
    const StageSetup &s = c.stages[0];
    return PlainOp(s.colourOp) && PlainOp(s.alphaOp) && PlainArg(s.colourArg1) && PlainArg(s.colourArg2) &&
           PlainArg(s.alphaArg1) && PlainArg(s.alphaArg2) && s.resultArg == TA_CURRENT && !c.samplers[0].cube;
}

void ShadeSpan(const DrawContext &c, const TriangleSetup &t, int32_t y, int32_t x0, int32_t x1)
{
    const bool staged = c.stageCount == 1;
    const StageSetup &stage = c.stages[0];
    const bool textured = staged && stage.usesTexture && c.samplers[0].bound;
    const float fy = float(y) - t.originY;
    uint8_t *colourRow = c.colourBits + size_t(y) * c.colourPitch;
    uint8_t *depthRow = c.depthBits != nullptr ? c.depthBits + size_t(y) * c.depthPitch : nullptr;
    const Plane *d = t.attr + ATTR_DIFFUSE;
    const Plane &pu = t.attr[ATTR_TEX0], &pv = t.attr[ATTR_TEX0 + 1];
    // Without perspective (1/w the same everywhere) the texture derivatives, and so the level of
    // detail, are the same at every pixel: work them out once. With finite planes this gives
    // exactly what the per-pixel formula gives.
    auto finite = [](const Plane &p) { return std::isfinite(p.v0) && std::isfinite(p.dx) && std::isfinite(p.dy); };
    const bool constantLod = textured && t.q.dx == 0.0f && t.q.dy == 0.0f && finite(t.q) && finite(pu) && finite(pv);
    bool haveLod = false;
    float spanLod = 0.0f;
    for (int32_t x = x0; x <= x1; ++x) {
        const float fx = float(x) - t.originX;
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
                diffuse[i] = t.flatColour[i];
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

}  // namespace gfx
