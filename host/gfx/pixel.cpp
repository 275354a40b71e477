// The per-pixel pipeline: texture sampling, texture stages, alpha test, stencil and depth
// tests, blending and the write to the target.
#include "host/gfx/format.h"
#include "host/gfx/pipeline.h"
#include "host/gfx/pixel_math.h"
#include "host/gfx/ps_interpreter.h"
#include "host/gfx/vertex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gfx {

namespace {

// The cube face a direction points at, and the face coordinates in 0..1.
uint32_t CubeFaceOf(float s, float t, float r, float *u, float *v)
{
    const float as = std::fabs(s), at = std::fabs(t), ar = std::fabs(r);
    uint32_t face;
    float sc, tc, ma;
    // Ties favour s, then t, so a direction on an edge or corner lands on one predictable face.
    // The largest component becomes the divisor and the other two become face coordinates: (1,
    // 0.5, 0) picks face 0 with sc = 0, tc = -0.5, ma = 1, giving u = 0.5 and v = 0.25.
    if (as >= at && as >= ar) {
        face = s >= 0.0f ? 0 : 1;
        sc = s >= 0.0f ? -r : r;
        tc = -t;
        ma = as;
    } else if (at >= ar) {
        face = t >= 0.0f ? 2 : 3;
        sc = s;
        tc = t >= 0.0f ? r : -r;
        ma = at;
    } else {
        face = r >= 0.0f ? 4 : 5;
        sc = r >= 0.0f ? s : -s;
        tc = -t;
        ma = ar;
    }
    // Only the zero vector gets here with a zero divisor. Dividing by 1 instead gives the centre
    // of face 0 rather than not-a-number.
    if (ma == 0.0f)
        ma = 1.0f;
    *u = (sc / ma + 1.0f) * 0.5f;
    *v = (tc / ma + 1.0f) * 0.5f;
    return face;
}

// Here max is both the saturation limit and the bit mask of the result, so it has to be a run of
// low one bits. Operations not listed keep the stored value.
uint32_t StencilApply(uint32_t op, uint32_t value, uint32_t reference, uint32_t max)
{
    switch (op) {
    case STENCILOP_ZERO:
        return 0;
    case STENCILOP_REPLACE:
        return reference & max;
    case STENCILOP_INCRSAT:
        return value < max ? value + 1 : max;
    case STENCILOP_DECRSAT:
        return value > 0 ? value - 1 : 0;
    case STENCILOP_INVERT:
        return ~value & max;
    case STENCILOP_INCR:
        return (value + 1) & max;
    case STENCILOP_DECR:
        // Unsigned wraparound followed by the mask does the wrapping: with max 255, 0 - 1 becomes
        // 255, and in the case above 255 + 1 becomes 0.
        return (value - 1) & max;
    default:
        return value;
    }
}

// Fetches one texture-stage argument into out.
inline void Argument(uint32_t arg, const float *diffuse, const float *specular, const float *current, const float *temp,
                     const float *texture, const DrawContext &c, const StageSetup &stage, float out[4])
{
    const float *src;
    switch (arg & TA_SELECTMASK) {
    case TA_DIFFUSE:
        src = diffuse;
        break;
    case TA_CURRENT:
        src = current;
        break;
    case TA_TEXTURE:
        src = texture;
        break;
    case TA_TFACTOR:
        src = c.textureFactor;
        break;
    case TA_SPECULAR:
        src = specular;
        break;
    case TA_TEMP:
        src = temp;
        break;
    case TA_CONSTANT:
        src = stage.constant;
        break;
    default:
        src = current;
        break;
    }
    // Replication comes before the complement below, so an argument with both flags yields 1 -
    // alpha in all four channels.
    if (arg & TA_ALPHAREPLICATE) {
        out[0] = out[1] = out[2] = out[3] = src[3];
    } else {
        out[0] = src[0];
        out[1] = src[1];
        out[2] = src[2];
        out[3] = src[3];
    }
    if (arg & TA_COMPLEMENT)
        for (int i = 0; i < 4; ++i)
            out[i] = 1.0f - out[i];
}

// One texture operation on channels [first, first + count).
inline void Operate(uint32_t op, const float *a0, const float *a1, const float *a2, const float *diffuse,
                    const float *texture, const float *current, const float *factor, int first, int count, float *out)
{
    // Channels outside the range are left alone in out, which lets ShadeFragment run a colour
    // operation on 0..2 and a separate alpha operation on 3 into the same result.
    const int end = first + count;
// The closing break lies outside the loop, so it leaves the switch and each case needs no break of
// its own. Every result is clamped to 0..1 here, so intermediate overshoot never reaches the next
// stage.
#define FOR_CHANNELS(expression)                                                                                       \
    for (int i = first; i < end; ++i)                                                                                  \
        out[i] = Clamp01(expression);                                                                                  \
    break
    switch (op) {
    case TOP_SELECTARG2:
        FOR_CHANNELS(a2[i]);
    case TOP_MODULATE:
        FOR_CHANNELS(a1[i] * a2[i]);
    case TOP_MODULATE2X:
        FOR_CHANNELS(a1[i] * a2[i] * 2.0f);
    case TOP_MODULATE4X:
        FOR_CHANNELS(a1[i] * a2[i] * 4.0f);
    case TOP_ADD:
        FOR_CHANNELS(a1[i] + a2[i]);
    case TOP_ADDSIGNED:
        FOR_CHANNELS(a1[i] + a2[i] - 0.5f);
    case TOP_ADDSIGNED2X:
        FOR_CHANNELS((a1[i] + a2[i] - 0.5f) * 2.0f);
    case TOP_SUBTRACT:
        FOR_CHANNELS(a1[i] - a2[i]);
    case TOP_ADDSMOOTH:
        FOR_CHANNELS(a1[i] + a2[i] - a1[i] * a2[i]);
    case TOP_BLENDDIFFUSEALPHA:
        FOR_CHANNELS(a1[i] * diffuse[3] + a2[i] * (1.0f - diffuse[3]));
    case TOP_BLENDTEXTUREALPHA:
        FOR_CHANNELS(a1[i] * texture[3] + a2[i] * (1.0f - texture[3]));
    case TOP_BLENDFACTORALPHA:
        FOR_CHANNELS(a1[i] * factor[3] + a2[i] * (1.0f - factor[3]));
    case TOP_BLENDTEXTUREALPHAPM:
        // Unlike the case above, argument 1 is not scaled by the texture's alpha; it is taken as
        // already multiplied.
        FOR_CHANNELS(a1[i] + a2[i] * (1.0f - texture[3]));
    case TOP_BLENDCURRENTALPHA:
        FOR_CHANNELS(a1[i] * current[3] + a2[i] * (1.0f - current[3]));
    // In this case and the three after it, channel 3 just passes argument 1's alpha through, as
    // the mixed formula applies to colour only.
    case TOP_MODULATEALPHA_ADDCOLOR:
        FOR_CHANNELS(i == 3 ? a1[3] : a1[i] + a1[3] * a2[i]);
    case TOP_MODULATECOLOR_ADDALPHA:
        FOR_CHANNELS(i == 3 ? a1[3] : a1[i] * a2[i] + a1[3]);
    case TOP_MODULATEINVALPHA_ADDCOLOR:
        FOR_CHANNELS(i == 3 ? a1[3] : (1.0f - a1[3]) * a2[i] + a1[i]);
    case TOP_MODULATEINVCOLOR_ADDALPHA:
        FOR_CHANNELS(i == 3 ? a1[3] : (1.0f - a1[i]) * a2[i] + a1[3]);
    case TOP_DOTPRODUCT3: {
        // Subtracting 0.5 and scaling by 4 equals expanding both vectors from 0..1 to -1..1 first.
        // Two arguments of (0.5, 0.5, 1) give 4 * 0.25 = 1; vectors facing apart go negative and
        // clamp to 0.
        const float d = 4.0f * ((a1[0] - 0.5f) * (a2[0] - 0.5f) + (a1[1] - 0.5f) * (a2[1] - 0.5f) +
                                (a1[2] - 0.5f) * (a2[2] - 0.5f));
        FOR_CHANNELS(d);
    }
    case TOP_MULTIPLYADD:
        FOR_CHANNELS(a0[i] + a1[i] * a2[i]);
    case TOP_LERP:
        FOR_CHANNELS(a0[i] * a1[i] + (1.0f - a0[i]) * a2[i]);
    default:
        FOR_CHANNELS(a1[i]);  // SELECTARG1, and pre-modulation passes argument 1
    }
#undef FOR_CHANNELS
}

}  // namespace

// Returns a packed 0xAARRGGBB colour. For a cube map the three coordinates are a direction;
// otherwise tr is unused.
uint32_t SampleTexel(const SamplerSetup &s, float tu, float tv, float tr, float lod)
{
    uint32_t face = 0;
    float u = tu, v = tv;
    if (s.cube)
        face = CubeFaceOf(tu, tv, tr, &u, &v);
    if (!(u == u) || !(v == v))  // NaN coordinates sample the origin
        u = v = 0.0f;
    const LevelChoice k = ChooseLevels(s, lod);
    uint32_t c = SampleLevel(s, face, k.level0, u, v, k.filter);
    // The blend weight is in 256ths, and 0 skips the second fetch. With linear mip filtering, no
    // bias and enough levels, a level of detail of 1.25 reads levels 1 and 2 with a weight of 64,
    // a quarter of the second.
    if (k.blend > 0)
        c = Lerp32(c, SampleLevel(s, face, k.level1, u, v, k.filter), k.blend);
    return c;
}

void SampleTexture(const SamplerSetup &s, float tu, float tv, float tr, float lod, float out[4])
{
    Unpack(SampleTexel(s, tu, tv, tr, lod), out);
}

// Tests without writing anything. It must round and compare exactly as ShadeFragment does, or the
// two would disagree about the same fragment. With the depth test on, depthBits must be set and x,
// y must lie inside the target.
bool DepthPasses(const DrawContext &c, int32_t x, int32_t y, float z)
{
    if (!c.depthTest)
        return true;
    const uint8_t *p = c.depthBits + size_t(y) * c.depthPitch + size_t(x) * c.depthBytes;
    const uint32_t stored = UnpackDepth(c.depthFormat, LoadPixel(p, c.depthBytes));
    // Double precision keeps the rounding half meaningful when depthMax is around 24 bits wide,
    // where a float has no bits left for it. With a maximum of 65535, z = 0.5 becomes 32768.
    const uint32_t value = uint32_t(double(Clamp01(z)) * c.depthMax + 0.5);
    return Compare(c.depthFunc, value, stored);
}

// Takes one fragment from interpolated attributes to the target. Colour is computed first, then
// the alpha test, stencil and depth tests and the colour write follow, and each may end the work
// early. What has been stored before a return stays stored, so the order decides which buffers a
// rejected fragment still changes.
void ShadeFragment(const DrawContext &c, const Fragment &f)
{
    const float *attr = f.attr;
    const float *diffuse = attr + ATTR_DIFFUSE;
    const float *specular = attr + ATTR_SPECULAR;
    // Starts as the diffuse colour, so a draw with no stages and no shader outputs diffuse. The
    // pixel shader writes its result here too.
    float current[4] = {diffuse[0], diffuse[1], diffuse[2], diffuse[3]};
    float temp[4] = {0, 0, 0, 0};

    if (c.pixelShader != nullptr) {
        // The sampling callback captures nothing, so it reaches the draw and the fragment through
        // this struct. It lives on the stack and is valid only while RunPixelShader runs.
        struct Context {
            const DrawContext *c;
            const Fragment *f;
        } context{&c, &f};
        PixelShaderInput input;
        input.diffuse = diffuse;
        input.specular = specular;
        input.texCoords = attr + ATTR_TEX0;
        input.constants = c.pixelConstants;
        input.bumpEnv = c.bumpEnv;
        input.context = &context;
        input.sample = [](const void *p, uint32_t stage, const float coord[3], float out[4]) {
            const Context &k = *static_cast<const Context *>(p);
            const SamplerSetup &sampler = k.c->samplers[stage];
            // An unbound sampler reads as opaque black for shaders, whereas the fixed stages below
            // see white.
            if (!sampler.bound) {
                out[0] = out[1] = out[2] = 0.0f;
                out[3] = 1.0f;
                return;
            }
            // Derivatives are stored as four floats per coordinate set. A shader's set is picked
            // by the sampler number, a fixed stage's by its texCoordSet.
            const float lod = LodFromDerivatives(sampler, k.f->dudx + stage * 4);
            SampleTexture(sampler, coord[0], coord[1], coord[2], lod, out);
        };
        // A false result drops the fragment before any depth, stencil or colour is written.
        if (!RunPixelShader(*c.pixelShader, input, current))
            return;
    }
    // A bump-mapping stage perturbs the next stage's coordinates (and may scale its texel by a
    // luminance) and leaves the current colour as it was.
    float bumpOffset[2] = {0, 0};
    float bumpLuminance = 1.0f;
    bool bumped = false;
    // Skipped entirely when a pixel shader ran, but specular add and fog below still apply to the
    // shader's colour.
    for (uint32_t s = 0; s < c.stageCount && c.pixelShader == nullptr; ++s) {
        const StageSetup &stage = c.stages[s];
        // White is the neutral value when the stage has no texture: modulating by it leaves the
        // other argument unchanged.
        float texture[4] = {1, 1, 1, 1};
        if (stage.usesTexture && c.samplers[s].bound) {
            const float *tc = attr + ATTR_TEX0 + stage.texCoordSet * 4;
            // The level of detail comes from the unperturbed coordinates; the bump offset moves
            // the sample point but not the level.
            const float lod = LodFromDerivatives(c.samplers[s], f.dudx + stage.texCoordSet * 4);
            SampleTexture(c.samplers[s], tc[0] + bumpOffset[0], tc[1] + bumpOffset[1], tc[2], lod, texture);
            if (bumped)
                for (int i = 0; i < 3; ++i)
                    texture[i] *= bumpLuminance;
        }
        // The offset and luminance last for exactly one stage, so they are cleared once used,
        // before this stage can set new ones.
        bumpOffset[0] = bumpOffset[1] = 0.0f;
        bumpLuminance = 1.0f;
        bumped = false;
        if (stage.colourOp == TOP_BUMPENVMAP || stage.colourOp == TOP_BUMPENVMAPLUMINANCE) {
            // The texel's red and green are du and dv biased by 128; blue is the luminance.
            const float du = std::clamp((texture[0] * 255.0f - 128.0f) / 127.0f, -1.0f, 1.0f);
            // Byte 255 maps to 1 and 128 to 0; byte 0 would give -128/127, just under -1, which is
            // why the clamp is needed.
            const float dv = std::clamp((texture[1] * 255.0f - 128.0f) / 127.0f, -1.0f, 1.0f);
            const float *m = c.bumpEnv[s];
            // The matrix is stored with m[0] and m[1] as the factors of du, m[2] and m[3] as those
            // of dv. With {0.1, 0, 0, 0.1}, du = 1 and dv = -1 shift the next lookup by (0.1,
            // -0.1).
            bumpOffset[0] = m[0] * du + m[2] * dv;
            bumpOffset[1] = m[1] * du + m[3] * dv;
            if (stage.colourOp == TOP_BUMPENVMAPLUMINANCE)
                bumpLuminance = Clamp01(texture[2] * m[4] + m[5]);
            bumped = true;
            continue;
        }
        float a0[4], a1[4], a2[4], result[4];
        float *target = stage.resultArg == TA_TEMP ? temp : current;
        // This alpha survives when the alpha operation is disabled. It comes from current even if
        // the stage writes to temp.
        result[3] = current[3];
        // Only the arguments the operation reads are fetched; the other arrays stay uninitialised
        // and must not be read.
        uint32_t used = ArgumentsOf(stage.colourOp);
        if (used & 1)
            Argument(stage.colourArg0, diffuse, specular, current, temp, texture, c, stage, a0);
        if (used & 2)
            Argument(stage.colourArg1, diffuse, specular, current, temp, texture, c, stage, a1);
        if (used & 4)
            Argument(stage.colourArg2, diffuse, specular, current, temp, texture, c, stage, a2);
        Operate(stage.colourOp, a0, a1, a2, diffuse, texture, current, c.textureFactor, 0, 3, result);
        // The dot product fills alpha as well, so the stage's alpha operation is ignored.
        if (stage.colourOp == TOP_DOTPRODUCT3) {
            result[3] = result[0];
        } else if (stage.alphaOp != TOP_DISABLE) {
            // The argument arrays can be reused because the colour half is finished. The alpha
            // half still sees the previous stage's current and temp, since this stage's colour is
            // only in result.
            used = ArgumentsOf(stage.alphaOp);
            if (used & 1)
                Argument(stage.alphaArg0, diffuse, specular, current, temp, texture, c, stage, a0);
            if (used & 2)
                Argument(stage.alphaArg1, diffuse, specular, current, temp, texture, c, stage, a1);
            if (used & 4)
                Argument(stage.alphaArg2, diffuse, specular, current, temp, texture, c, stage, a2);
            Operate(stage.alphaOp, a0, a1, a2, diffuse, texture, current, c.textureFactor, 3, 1, result);
        }
        // Copying last keeps both halves reading the old values even when the target is also an
        // argument.
        std::memcpy(target, result, sizeof result);
    }
    if (c.specularAdd)
        for (int i = 0; i < 3; ++i)
            current[i] = Clamp01(current[i] + specular[i]);
    // A factor of 1 means no fog and 0 means pure fog colour. Mode 1 uses the interpolated vertex
    // factor, other modes compute it from w or z. Alpha is untouched, so fog cannot alter the
    // alpha test.
    if (c.fog != 0) {
        const float factor =
            c.fog == 1 ? Clamp01(attr[ATTR_FOG])
                       : FogFactor(c.fogTableMode, c.fogUsesW ? f.w : f.z, c.fogStart, c.fogEnd, c.fogDensity);
        for (int i = 0; i < 3; ++i)
            current[i] = current[i] * factor + c.fogColour[i] * (1.0f - factor);
    }

    // Compares as bytes: alpha 0.5 rounds to 128. A failure returns before stencil and depth, so
    // neither buffer changes.
    if (c.alphaTest && !Compare(c.alphaFunc, ToByte(current[3]), c.alphaRef))
        return;

    // Stencil and depth.
    uint8_t *depthPixel = nullptr;
    uint32_t depthRaw = 0;
    // With both tests off the pointer stays null, and then no depth is written even if depthWrite
    // is set.
    if (c.depthBits != nullptr && (c.depthTest || c.stencil)) {
        depthPixel = c.depthBits + size_t(f.y) * c.depthPitch + size_t(f.x) * c.depthBytes;
        depthRaw = LoadPixel(depthPixel, c.depthBytes);
    }
    const uint32_t depthValue = depthPixel != nullptr ? uint32_t(double(Clamp01(f.z)) * c.depthMax + 0.5) : 0;
    bool depthOk = true;
    if (c.depthTest && depthPixel != nullptr)
        depthOk = Compare(c.depthFunc, depthValue, UnpackDepth(c.depthFormat, depthRaw));
    if (c.stencil && depthPixel != nullptr) {
        const bool ccw = c.twoSidedStencil && !f.frontFacing;
        const uint32_t func = ccw ? c.ccwStencilFunc : c.stencilFunc;
        const uint32_t max = StencilMax(c.depthFormat);
        const uint32_t stored = UnpackStencil(c.depthFormat, depthRaw);
        // The reference is the left operand, so CMP_LESS passes when the masked reference is below
        // the masked stored value.
        const bool stencilOk = Compare(func, c.stencilRef & c.stencilMask & max, stored & c.stencilMask);
        // A stencil failure takes precedence over a depth failure; the pass operation needs both
        // tests to succeed.
        const uint32_t op = !stencilOk ? (ccw ? c.ccwStencilFail : c.stencilFail)
                            : !depthOk ? (ccw ? c.ccwStencilZFail : c.stencilZFail)
                                       : (ccw ? c.ccwStencilPass : c.stencilPass);
        const uint32_t updated = StencilApply(op, stored, c.stencilRef, max);
        // Bits outside the write mask keep their stored value: stored 0xAB, updated 0x00 and mask
        // 0x0F give 0xA0.
        const uint32_t written = (stored & ~c.stencilWriteMask) | (updated & c.stencilWriteMask);
        const uint32_t keepDepth = UnpackDepth(c.depthFormat, depthRaw);
        const uint32_t newDepth = stencilOk && depthOk && c.depthWrite ? depthValue : keepDepth;
        // Depth and stencil share one pixel and go out in a single store. It has to precede the
        // return below, because the fail operations update stencil for rejected fragments too.
        StorePixel(depthPixel, c.depthBytes, PackDepthStencil(c.depthFormat, newDepth, written & max, depthRaw));
        if (!stencilOk || !depthOk)
            return;
    } else {
        if (!depthOk)
            return;
        if (c.depthWrite && depthPixel != nullptr)
            StorePixel(depthPixel, c.depthBytes,
                       PackDepthStencil(c.depthFormat, depthValue, UnpackStencil(c.depthFormat, depthRaw), depthRaw));
    }

    // Checked only now so that draws without colour output still update depth and stencil.
    if (c.colourBits == nullptr || !c.anyOutput)
        return;
    uint8_t *pixel = c.colourBits + size_t(f.y) * c.colourPitch + size_t(f.x) * c.colourBytes;
    const bool argb = c.colourFormat == FMT_A8R8G8B8 || c.colourFormat == FMT_X8R8G8B8;
    uint32_t old = 0;
    // The target is read only when blending or a partial write mask needs its old colour;
    // otherwise old stays 0 and unused.
    if (c.blend || c.writeMask != 0xF) {
        uint32_t raw;
        if (argb)
            std::memcpy(&raw, pixel, 4);
        else
            raw = LoadPixel(pixel, c.colourBytes);
        // The X8 format has no alpha of its own, so the old colour is made opaque and
        // destination-alpha blend factors see 1.
        old = argb ? (c.colourFormat == FMT_X8R8G8B8 ? raw | 0xFF000000u : raw) : DecodePixel(c.colourFormat, raw);
    }
    float out[4] = {current[0], current[1], current[2], current[3]};
    if (c.blend)
        BlendPixel(c, current, old, out);
    uint32_t value = Pack(out);
    if (c.writeMask != 0xF) {
        // Expands the four write bits (1 red, 2 green, 4 blue, 8 alpha) into byte masks of the
        // packed colour. A writeMask of 7 gives 0x00FFFFFF, keeping the old alpha.
        uint32_t mask = 0;
        if (c.writeMask & 1)
            mask |= 0x00FF0000u;
        if (c.writeMask & 2)
            mask |= 0x0000FF00u;
        if (c.writeMask & 4)
            mask |= 0x000000FFu;
        if (c.writeMask & 8)
            mask |= 0xFF000000u;
        value = (value & mask) | (old & ~mask);
    }
    if (argb) {
        if (c.colourFormat == FMT_X8R8G8B8)
            value |= 0xFF000000u;
        std::memcpy(pixel, &value, 4);
    } else {
        StorePixel(pixel, c.colourBytes, EncodePixel(c.colourFormat, value));
    }
}

}  // namespace gfx
