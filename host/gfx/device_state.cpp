/*
 * Supplies the starting values of a device's state and the small float and matrix helpers used
 * with it. Render states are all 32-bit integers, so float settings are stored as their bits and
 * turned back when read. SetDefaultStates fills a DeviceState in place and gives its transform and
 * vertex constant vectors their full length, which the device's setters rely on when they index
 * them. It must therefore run before those setters are used.
 */
#include "host/gfx/device_state.h"

#include <cstring>

namespace gfx {

float StateFloat(uint32_t bits)
{
    float f;
    // Copying the bytes keeps the bit pattern and avoids the undefined behaviour of reading an
    // integer through a float pointer.
    std::memcpy(&f, &bits, 4);
    return f;
}

uint32_t FloatState(float value)
{
    uint32_t bits;
    // 1.0f becomes 0x3F800000, where a plain conversion would give 1. StateFloat undoes this
    // exactly.
    std::memcpy(&bits, &value, 4);
    return bits;
}

Matrix IdentityMatrix()
{
    Matrix m;
    // Only the diagonal is written; the zeros elsewhere come from Matrix's own default
    // initialisation.
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

Matrix Multiply(const Matrix &a, const Matrix &b)
{
    // The result is built in a separate matrix, so a and b may be the same object or the one being
    // assigned to.
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

// Bound objects, the viewport and the scissor rectangle are not touched here; the caller has to
// deal with those.
void SetDefaultStates(DeviceState *s, bool hasDepthBuffer)
{
    uint32_t *rs = s->renderStates;
    // sizeof must name the array member: applied to rs it would give the size of a pointer. States
    // not listed below stay 0.
    std::memset(rs, 0, sizeof s->renderStates);
    rs[RS_ZENABLE] = hasDepthBuffer ? ZB_TRUE : ZB_FALSE;
    rs[RS_FILLMODE] = FILL_SOLID;
    rs[RS_SHADEMODE] = SHADE_GOURAUD;
    rs[RS_ZWRITEENABLE] = 1;
    rs[RS_LASTPIXEL] = 1;
    rs[RS_SRCBLEND] = BLEND_ONE;
    rs[RS_DESTBLEND] = BLEND_ZERO;
    rs[RS_CULLMODE] = CULL_CCW;
    rs[RS_ZFUNC] = CMP_LESSEQUAL;
    rs[RS_ALPHAFUNC] = CMP_ALWAYS;
    rs[RS_FOGSTART] = FloatState(0.0f);
    rs[RS_FOGEND] = FloatState(1.0f);
    rs[RS_FOGDENSITY] = FloatState(1.0f);
    rs[RS_STENCILFAIL] = rs[RS_STENCILZFAIL] = rs[RS_STENCILPASS] = STENCILOP_KEEP;
    rs[RS_STENCILFUNC] = CMP_ALWAYS;
    rs[RS_STENCILMASK] = rs[RS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[RS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[RS_CLIPPING] = 1;
    rs[RS_LIGHTING] = 1;
    rs[RS_COLORVERTEX] = 1;
    rs[RS_LOCALVIEWER] = 1;
    rs[RS_DIFFUSEMATERIALSOURCE] = MCS_COLOR1;
    rs[RS_SPECULARMATERIALSOURCE] = MCS_COLOR2;
    rs[RS_POINTSIZE] = FloatState(1.0f);
    rs[RS_POINTSIZE_MIN] = FloatState(1.0f);
    rs[RS_POINTSIZE_MAX] = FloatState(64.0f);
    rs[RS_POINTSCALE_A] = FloatState(1.0f);
    rs[RS_MULTISAMPLEANTIALIAS] = 1;
    rs[RS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    rs[RS_PATCHEDGESTYLE] = 0;
    rs[RS_DEBUGMONITORTOKEN] = 0xBAADCAFEu;
    rs[RS_COLORWRITEENABLE] = rs[RS_COLORWRITEENABLE1] = rs[RS_COLORWRITEENABLE2] = rs[RS_COLORWRITEENABLE3] = 0xF;
    rs[RS_BLENDOP] = BLENDOP_ADD;
    rs[RS_POSITIONDEGREE] = 3;
    rs[RS_NORMALDEGREE] = 1;
    rs[RS_MINTESSELLATIONLEVEL] = FloatState(1.0f);
    rs[RS_MAXTESSELLATIONLEVEL] = FloatState(1.0f);
    rs[RS_ADAPTIVETESS_W] = FloatState(1.0f);
    rs[RS_CCW_STENCILFAIL] = rs[RS_CCW_STENCILZFAIL] = rs[RS_CCW_STENCILPASS] = STENCILOP_KEEP;
    rs[RS_CCW_STENCILFUNC] = CMP_ALWAYS;
    rs[RS_BLENDFACTOR] = 0xFFFFFFFFu;
    rs[RS_SRCBLENDALPHA] = BLEND_ONE;
    rs[RS_DESTBLENDALPHA] = BLEND_ZERO;
    rs[RS_BLENDOPALPHA] = BLENDOP_ADD;

    for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage) {
        uint32_t *t = s->stageStates[stage];
        std::memset(t, 0, sizeof s->stageStates[stage]);
        // Stage 0 multiplies texture and current colour and takes alpha from the texture. Stage 1
        // onwards is disabled, so ValidateDevice stops there.
        t[TSS_COLOROP] = stage == 0 ? TOP_MODULATE : TOP_DISABLE;
        t[TSS_ALPHAOP] = stage == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
        t[TSS_COLORARG1] = t[TSS_ALPHAARG1] = TA_TEXTURE;
        t[TSS_COLORARG2] = t[TSS_ALPHAARG2] = TA_CURRENT;
        t[TSS_COLORARG0] = t[TSS_ALPHAARG0] = t[TSS_RESULTARG] = TA_CURRENT;
        // Stage n reads texture coordinate set n by default.
        t[TSS_TEXCOORDINDEX] = stage;
        t[TSS_TEXTURETRANSFORMFLAGS] = TTFF_DISABLE;
    }
    for (uint32_t sampler = 0; sampler < kMaxSamplers; ++sampler) {
        uint32_t *p = s->samplerStates[sampler];
        std::memset(p, 0, sizeof s->samplerStates[sampler]);
        p[SAMP_ADDRESSU] = p[SAMP_ADDRESSV] = p[SAMP_ADDRESSW] = TADDRESS_WRAP;
        p[SAMP_MAGFILTER] = p[SAMP_MINFILTER] = TEXF_POINT;
        p[SAMP_MIPFILTER] = TEXF_NONE;
        p[SAMP_MAXANISOTROPY] = 1;
    }
    // SetTransform checks its index against kTransformSlots and not the vector's length, so the
    // vector must have this size.
    s->transforms.assign(kTransformSlots, IdentityMatrix());
    s->material = Material();
    // Both are cleared together to keep their lengths equal.
    s->lights.clear();
    s->lightEnabled.clear();
    std::memset(s->clipPlanes, 0, sizeof s->clipPlanes);
    s->fvf = 0;
    s->currentPalette = 0xFFFF;
    s->vertexConstantsF.assign(kMaxVertexShaderConstants, {0.0f, 0.0f, 0.0f, 0.0f});
    std::memset(s->vertexConstantsI, 0, sizeof s->vertexConstantsI);
    std::memset(s->vertexConstantsB, 0, sizeof s->vertexConstantsB);
    for (auto &c : s->pixelConstantsF)
        c = {0.0f, 0.0f, 0.0f, 0.0f};
}

}  // namespace gfx
