// A draw's context: what the device's state says about the draw's targets, stages, samplers,
// blending and tests, fixed for the draw's whole rasterisation.
#include "host/gfx/device.h"
#include "host/gfx/format.h"
#include "host/gfx/pipeline.h"

#include <algorithm>
#include <iterator>

namespace gfx {

namespace {

// Flattens the device's state into a DrawContext so that rasterising a draw need not look at the
// device again. BuildDrawContext sets up the targets and clip area first, then the texture stages,
// fog, tests and blending; a bound pixel shader then replaces the stage set-up. The span routines
// and the list of interpolated attributes come last because they depend on everything before. The
// context must arrive in its default state, since many fields are written only when their feature
// is on. A false return means there is nothing to draw.
bool OpUsesArg0(uint32_t op) { return op == TOP_MULTIPLYADD || op == TOP_LERP; }

// Reorders packed ARGB to red, green, blue, alpha in the range 0 to 1: 0x80FF0000 becomes {1, 0,
// 0, 0.502}.
void UnpackArgb(uint32_t c, float out[4])
{
    out[0] = float((c >> 16) & 255) / 255.0f;
    out[1] = float((c >> 8) & 255) / 255.0f;
    out[2] = float(c & 255) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

// Points a sampler at the texture bound to stage s, decoded, with the stage's sampler states.
void SetupSampler(Device &device, const DeviceState &st, uint32_t s, SamplerSetup &sampler)
{
    BaseTexture *texture = st.textures[s];
    // With no texture bound the sampler is left untouched, so the caller must pass one in its
    // default state for bound to read false.
    if (texture != nullptr) {
        texture->PrepareForSampling();
        const uint32_t *ss = st.samplerStates[s];
        const auto *palette = device.Palette(st.currentPalette);
        const uint64_t paletteVersion = device.PaletteVersion(st.currentPalette);
        sampler.bound = true;
        sampler.cube = texture->GetType() == RTYPE_CUBETEXTURE;
        // The limits of 16 levels and 6 faces bound the writes into the sampler's arrays. Width
        // and height are stored once per level, so the faces of a cube share them.
        sampler.levelCount = std::min<uint32_t>(texture->StoredLevels(), 16);
        for (uint32_t face = 0; face < texture->FaceCount() && face < 6; ++face)
            for (uint32_t level = 0; level < sampler.levelCount; ++level) {
                Surface *surface = texture->Level(face, level);
                // A null pointer marks a level without storage; its width and height are still
                // filled in.
                sampler.levels[face][level] =
                    surface->ByteSize() != 0 ? surface->Decoded(palette ? palette->data() : nullptr, paletteVersion)
                                             : nullptr;
                sampler.width[level] = surface->Desc().width;
                sampler.height[level] = surface->Desc().height;
            }
        sampler.addressU = ss[SAMP_ADDRESSU];
        sampler.addressV = ss[SAMP_ADDRESSV];
        sampler.addressW = ss[SAMP_ADDRESSW];
        // Cube textures ignore the U and V address states and clamp instead.
        if (sampler.cube)
            sampler.addressU = sampler.addressV = TADDRESS_CLAMP;
        sampler.border = ss[SAMP_BORDERCOLOR];
        sampler.magFilter = ss[SAMP_MAGFILTER];
        sampler.minFilter = ss[SAMP_MINFILTER];
        sampler.mipFilter = ss[SAMP_MIPFILTER];
        sampler.lodBias = StateFloat(ss[SAMP_MIPMAPLODBIAS]);
        sampler.maxMipLevel = ss[SAMP_MAXMIPLEVEL];
    }
}

// Where each attribute's plane sits in a set-up record.
void SetAttrSlots(DrawContext *c)
{
    // Attributes that aren't active also read slot 0, so a slot of 0 doesn't show that one is
    // missing. With the four diffuse attributes followed by fog, fog gets slot 4.
    std::fill(std::begin(c->attrSlot), std::end(c->attrSlot), uint8_t(0));
    for (size_t j = 0; j < c->activeAttrs.size(); ++j)
        c->attrSlot[c->activeAttrs[j]] = uint8_t(j);
}

}  // namespace

bool BuildDrawContext(Device &device, const DeviceState &st, const Caps &caps, DrawContext *c)
{
    Surface *rt = st.renderTargets[0];
    if (rt == nullptr || rt->ByteSize() == 0)
        return false;
    const uint32_t *rs = st.renderStates;
    c->colour = rt;
    c->colourFormat = rt->Desc().format;
    const FormatInfo ci = GetFormatInfo(c->colourFormat);
    // The pixel pointer is set only for formats that can be encoded one pixel at a time; for
    // others it keeps its default while the draw goes on.
    if (ci.encodable && ci.blockBytes == 0) {
        c->colourBits = rt->Bits();
        c->colourPitch = rt->Pitch();
        c->colourBytes = ci.bitsPerPixel / 8;
    }
    int32_t right = int32_t(rt->Desc().width), bottom = int32_t(rt->Desc().height);
    Surface *ds = st.depthStencil;
    const bool zEnable = rs[RS_ZENABLE] != ZB_FALSE;
    const bool stencilEnable = rs[RS_STENCILENABLE] != 0;
    // The depth surface is attached, and limits the draw area, only if depth or stencil is in use.
    // A 640x480 target with a 512x512 depth surface then draws at most 512x480.
    if (ds != nullptr && ds->ByteSize() != 0 && (zEnable || stencilEnable)) {
        c->depth = ds;
        c->depthFormat = ds->Desc().format;
        c->depthBits = ds->Bits();
        c->depthPitch = ds->Pitch();
        c->depthBytes = GetFormatInfo(c->depthFormat).bitsPerPixel / 8;
        c->depthMax = DepthMax(c->depthFormat);
        right = std::min(right, int32_t(ds->Desc().width));
        bottom = std::min(bottom, int32_t(ds->Desc().height));
        c->depthTest = zEnable;
        // Depth writes need the depth test enabled as well; the write state alone does nothing.
        c->depthWrite = zEnable && rs[RS_ZWRITEENABLE] != 0;
        c->depthFunc = rs[RS_ZFUNC];
        c->stencil = stencilEnable && GetFormatInfo(c->depthFormat).stencil;
    }
    const Viewport &vp = st.viewport;
    c->clipLeft = int32_t(vp.x);
    c->clipTop = int32_t(vp.y);
    c->clipRight = std::min<int32_t>(right, int32_t(vp.x + vp.width));
    c->clipBottom = std::min<int32_t>(bottom, int32_t(vp.y + vp.height));
    if (rs[RS_SCISSORTESTENABLE] != 0) {
        c->clipLeft = std::max(c->clipLeft, st.scissor.left);
        c->clipTop = std::max(c->clipTop, st.scissor.top);
        c->clipRight = std::min(c->clipRight, st.scissor.right);
        c->clipBottom = std::min(c->clipBottom, st.scissor.bottom);
    }
    // An empty area ends the work here, before any texture is decoded. The context is then only
    // partly filled and must not be drawn with.
    if (c->clipLeft >= c->clipRight || c->clipTop >= c->clipBottom)
        return false;

    c->gouraud = rs[RS_SHADEMODE] != SHADE_FLAT;
    c->cullMode = rs[RS_CULLMODE];
    c->fillMode = rs[RS_FILLMODE];

    // Texture stages up to the first disabled one.
    const uint32_t maxStages = std::min<uint32_t>(kMaxTextureStages, std::max<uint32_t>(caps.maxTextureBlendStages, 1));
    bool specularUsed = false;
    c->stageCount = 0;
    for (uint32_t s = 0; s < maxStages; ++s) {
        const uint32_t *t = st.stageStates[s];
        // The first disabled stage ends the chain, so later stages are ignored even if they are
        // set up.
        if (t[TSS_COLOROP] == TOP_DISABLE)
            break;
        StageSetup &stage = c->stages[s];
        stage.colourOp = t[TSS_COLOROP];
        stage.colourArg0 = t[TSS_COLORARG0];
        stage.colourArg1 = t[TSS_COLORARG1];
        stage.colourArg2 = t[TSS_COLORARG2];
        stage.alphaOp = t[TSS_ALPHAOP];
        stage.alphaArg0 = t[TSS_ALPHAARG0];
        stage.alphaArg1 = t[TSS_ALPHAARG1];
        stage.alphaArg2 = t[TSS_ALPHAARG2];
        stage.resultArg = t[TSS_RESULTARG] == TA_TEMP ? TA_TEMP : TA_CURRENT;
        UnpackArgb(t[TSS_CONSTANT], stage.constant);
        stage.texCoordSet = s;
        // Tells whether an operation reads a given source. The select operations read one
        // argument, the others read two, and multiply-add and lerp also read argument 0. The mask
        // removes modifier bits, so a complemented texture argument still counts as the texture.
        auto uses = [&](uint32_t op, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t which) {
            bool u = false;
            if (op == TOP_SELECTARG1)
                u = (a1 & TA_SELECTMASK) == which;
            else if (op == TOP_SELECTARG2)
                u = (a2 & TA_SELECTMASK) == which;
            else if (op != TOP_DISABLE)
                u = (a1 & TA_SELECTMASK) == which || (a2 & TA_SELECTMASK) == which ||
                    (OpUsesArg0(op) && (a0 & TA_SELECTMASK) == which);
            return u;
        };
        // The blend-by-texture-alpha and bump operations read the texture without naming it in an
        // argument, so they are listed separately.
        stage.usesTexture = uses(stage.colourOp, stage.colourArg0, stage.colourArg1, stage.colourArg2, TA_TEXTURE) ||
                            uses(stage.alphaOp, stage.alphaArg0, stage.alphaArg1, stage.alphaArg2, TA_TEXTURE) ||
                            stage.colourOp == TOP_BLENDTEXTUREALPHA || stage.colourOp == TOP_BLENDTEXTUREALPHAPM ||
                            stage.alphaOp == TOP_BLENDTEXTUREALPHA || stage.alphaOp == TOP_BLENDTEXTUREALPHAPM ||
                            stage.colourOp == TOP_BUMPENVMAP || stage.colourOp == TOP_BUMPENVMAPLUMINANCE;
        for (uint32_t k = 0; k < 4; ++k)
            c->bumpEnv[s][k] = StateFloat(t[TSS_BUMPENVMAT00 + k]);
        c->bumpEnv[s][4] = StateFloat(t[TSS_BUMPENVLSCALE]);
        c->bumpEnv[s][5] = StateFloat(t[TSS_BUMPENVLOFFSET]);
        specularUsed |= uses(stage.colourOp, stage.colourArg0, stage.colourArg1, stage.colourArg2, TA_SPECULAR) ||
                        uses(stage.alphaOp, stage.alphaArg0, stage.alphaArg1, stage.alphaArg2, TA_SPECULAR);
        c->usesTemp |= stage.resultArg == TA_TEMP;

        SamplerSetup &sampler = c->samplers[s];
        // A texture that the stage never reads is not decoded, which also leaves the sampler
        // unbound and the coordinate count at 2.
        if (stage.usesTexture)
            SetupSampler(device, st, s, sampler);
        stage.texCoordCount = sampler.cube ? 3 : 2;
        ++c->stageCount;
    }

    UnpackArgb(rs[RS_TEXTUREFACTOR], c->textureFactor);
    UnpackArgb(rs[RS_BLENDFACTOR], c->blendFactor);
    c->specularAdd = rs[RS_SPECULARENABLE] != 0;
    if (rs[RS_FOGENABLE] != 0) {
        c->fogTableMode = rs[RS_FOGTABLEMODE];
        // Mode 2 works fog out from the table mode, while mode 1 uses a fog value carried by the
        // vertices. Only mode 1 adds ATTR_FOG to the interpolated attributes below.
        c->fog = c->fogTableMode != FOG_NONE ? 2 : 1;
        // Eye-depth fog where the device offers it and the projection is a perspective one.
        c->fogUsesW = (caps.rasterCaps & PRASTERCAPS_WFOG) != 0 && st.transforms[TS_PROJECTION].m[2][3] != 0.0f;
        float colour[4];
        UnpackArgb(rs[RS_FOGCOLOR], colour);
        std::copy_n(colour, 3, c->fogColour);
        c->fogStart = StateFloat(rs[RS_FOGSTART]);
        c->fogEnd = StateFloat(rs[RS_FOGEND]);
        c->fogDensity = StateFloat(rs[RS_FOGDENSITY]);
    }
    c->alphaTest = rs[RS_ALPHATESTENABLE] != 0;
    c->alphaFunc = rs[RS_ALPHAFUNC];
    c->alphaRef = rs[RS_ALPHAREF] & 0xFF;
    c->stencilFunc = rs[RS_STENCILFUNC];
    c->stencilRef = rs[RS_STENCILREF];
    c->stencilMask = rs[RS_STENCILMASK];
    c->stencilWriteMask = rs[RS_STENCILWRITEMASK];
    c->stencilFail = rs[RS_STENCILFAIL];
    c->stencilZFail = rs[RS_STENCILZFAIL];
    c->stencilPass = rs[RS_STENCILPASS];
    c->twoSidedStencil = rs[RS_TWOSIDEDSTENCILMODE] != 0;
    c->ccwStencilFunc = rs[RS_CCW_STENCILFUNC];
    c->ccwStencilFail = rs[RS_CCW_STENCILFAIL];
    c->ccwStencilZFail = rs[RS_CCW_STENCILZFAIL];
    c->ccwStencilPass = rs[RS_CCW_STENCILPASS];
    c->blend = rs[RS_ALPHABLENDENABLE] != 0;
    c->srcBlend = rs[RS_SRCBLEND];
    c->destBlend = rs[RS_DESTBLEND];
    c->blendOp = rs[RS_BLENDOP];
    c->separateAlpha = rs[RS_SEPARATEALPHABLENDENABLE] != 0;
    c->srcBlendAlpha = rs[RS_SRCBLENDALPHA];
    c->destBlendAlpha = rs[RS_DESTBLENDALPHA];
    c->blendOpAlpha = rs[RS_BLENDOPALPHA];
    c->writeMask = rs[RS_COLORWRITEENABLE] & 0xF;
    c->anyOutput = c->writeMask != 0;
    // Depth can be settled first only if nothing later affects it: an alpha test may still reject
    // the pixel, and stencil operations depend on the depth result.
    c->earlyDepth = c->depthTest && !c->alphaTest && !c->stencil;
    // Reads the context built so far, so the fields it judges must be set above this line.
    c->simple = QualifiesForSpans(*c);

    if (st.pixelShader != nullptr) {
        // A pixel shader replaces the stages: it samples the textures of stages 0..3 with the
        // coordinate set of the same number and reads both colours.
        const ShaderProgram &program = st.pixelShader->Program();
        c->pixelShader = &program;
        c->stageCount = 4;
        for (uint32_t s = 0; s < 4; ++s) {
            // The stage loop may already have filled this sampler and stage, so both are reset
            // before the shader's set-up; otherwise old settings would survive on a stage with no
            // texture.
            c->samplers[s] = SamplerSetup();
            SetupSampler(device, st, s, c->samplers[s]);
            c->stages[s] = StageSetup();
            c->stages[s].usesTexture = c->samplers[s].bound;
            c->stages[s].texCoordSet = s;
            c->stages[s].texCoordCount = 4;
            const uint32_t *t = st.stageStates[s];
            for (uint32_t k = 0; k < 4; ++k)
                c->bumpEnv[s][k] = StateFloat(t[TSS_BUMPENVMAT00 + k]);
            c->bumpEnv[s][4] = StateFloat(t[TSS_BUMPENVLSCALE]);
            c->bumpEnv[s][5] = StateFloat(t[TSS_BUMPENVLOFFSET]);
        }
        for (uint32_t k = 0; k < 8; ++k)
            std::copy_n(st.pixelConstantsF[k].data(), 4, c->pixelConstants[k]);
        // Constants defined inside the shader are copied after the device's, so they win for the
        // same register. The mask keeps the index within the eight registers.
        for (const ShaderProgram::FloatDef &d : program.floatDefs)
            std::copy_n(d.value, 4, c->pixelConstants[d.index & 7]);
        c->specularAdd = false;
        c->simple = false;
        c->usesTemp = false;
    }
    // Chosen only after the shader branch, which clears simple; a draw with a pixel shader
    // therefore gets null for both.
    c->span = c->simple ? ChooseSpanShader(*c) : nullptr;
    c->rows = c->simple ? ChooseRowsShader(*c) : nullptr;
    // Diffuse is always interpolated and always takes slots 0 to 3.
    c->activeAttrs = {ATTR_DIFFUSE, ATTR_DIFFUSE + 1, ATTR_DIFFUSE + 2, ATTR_DIFFUSE + 3};
    if (c->pixelShader != nullptr) {
        for (uint32_t i = 0; i < 4; ++i)
            c->activeAttrs.push_back(ATTR_SPECULAR + i);
        if (c->fog == 1)
            c->activeAttrs.push_back(ATTR_FOG);
        // Sixteen entries are four coordinates for each of the four shader stages, added whether
        // or not a texture is bound.
        for (uint32_t i = 0; i < 16; ++i)
            c->activeAttrs.push_back(ATTR_TEX0 + i);
        SetAttrSlots(c);
        return true;
    }
    if (c->specularAdd || specularUsed)
        for (uint32_t i = 0; i < 4; ++i)
            c->activeAttrs.push_back(ATTR_SPECULAR + i);
    if (c->fog == 1)
        c->activeAttrs.push_back(ATTR_FOG);
    // Each stage has four places reserved, so stage 1 with two coordinates adds ATTR_TEX0 + 4 and
    // + 5. Stages that read no bound texture add nothing, which saves interpolation.
    for (uint32_t s = 0; s < c->stageCount; ++s)
        if (c->stages[s].usesTexture && c->samplers[s].bound)
            for (uint32_t i = 0; i < c->stages[s].texCoordCount; ++i)
                c->activeAttrs.push_back(ATTR_TEX0 + s * 4 + i);
    // Must follow the last push_back, since slots are positions in the finished list.
    SetAttrSlots(c);
    return true;
}

}  // namespace gfx
