// The engine's render states on the device caches. The engine-level value of each state
// is kept here, so that a state set again to its value sends nothing and a reset device
// gets every state back; stage 0's raster alpha and vertex alpha share the blend switch.
#include "engine/d3d9/d3d9_render_state.h"

#include <cassert>
#include <cstring>

#include "engine/core/texture.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_state_cache.h"

namespace {

constexpr RwUInt32 numStages = rwD3D9NUMTEXTURESTAGES;

// What was last asked of one texture stage. The raster pointer is not owned:
// rwD3D9RenderStateRasterDestroyed clears it when the raster goes away. The filter is an index
// from 0 to 13 into the two filter tables below, not a device filter value.
struct StageRecord {
    RwRaster *raster;
    RwUInt32 addressU;
    RwUInt32 addressV;
    RwUInt32 filter;
    RwUInt32 borderColour;
    RwUInt32 maxAnisotropy;
};

// Holds engine-level values, which can differ from what the device is sent: shade mode and fog
// type, for instance, are indices translated through tables on their way out.
struct EngineStates {
    bool zTest, zWrite;
    RwUInt32 stencilEnable, stencilFail, stencilZFail, stencilPass, stencilFunction, stencilRef, stencilMask,
        stencilWriteMask;
    // The two reasons for blending are kept apart, so that dropping one does not switch blending
    // off while the other still holds.
    bool vertexAlpha, textureAlpha;
    RwUInt32 cullMode;
    RwUInt32 fogEnable, fogType;
    RwReal fogDensity;
    RwUInt32 fogColour, shadeMode, srcBlend, destBlend, alphaTestFunction;
    // True when the alpha function is something other than CMP_ALWAYS. The device's alpha test is
    // on only while this holds and blending is on too.
    bool alphaTestWanted;
    StageRecord stage[numStages];
};

EngineStates engine;
// Byte offset inside an RwTexture at which its anisotropy is stored. Zero or less means textures
// carry none, and RwD3D9SetTexture then leaves the stage's anisotropy alone.
RwInt32 anisotropyOffset = 0;

const RwUInt32 shadeModeTable[] = {0, gfx::SHADE_FLAT, gfx::SHADE_GOURAUD};
const RwUInt32 fogTypeTable[] = {gfx::FOG_NONE, gfx::FOG_LINEAR, gfx::FOG_EXP, gfx::FOG_EXP2};
// Entries 0 to 6 are the plain filters and 7 to 13 repeat them with anisotropic min and mag
// filtering. Index 6 gives min/mag 2 and mip 2; index 13 gives min/mag 3 and the same mip 2. Both
// tables must keep this spacing of seven, which RwD3D9SetTexture relies on.
const RwUInt8 filterMinMag[14] = {0, 1, 2, 1, 2, 1, 2, 3, 3, 3, 3, 3, 3, 3};
const RwUInt8 filterMip[14] = {0, 0, 0, 1, 1, 2, 2, 0, 0, 0, 1, 1, 2, 2};

gfx::Device *Device() { return rwD3D9Device.device; }

const gfx::Caps &Caps() { return rwD3D9Device.caps; }

// An index beyond the table yields 0 instead of reading past its end, so unchecked engine values
// may be passed in.
RwUInt32 Lookup(const RwUInt32 *table, RwUInt32 size, RwUInt32 index) { return index < size ? table[index] : 0; }

// Maps any index outside the 14 table entries to 0, which keeps reads of both filter tables in
// bounds.
RwUInt32 FilterIndex(RwUInt32 index) { return index < 14 ? index : 0; }

// Blending is on while vertex alpha or stage 0's raster alpha wants it.
void UpdateAlphaBlending(bool vertexAlpha, bool textureAlpha)
{
    // The old state has to be worked out before the two flags are overwritten. Only a change of
    // the combined result is sent: if vertex alpha is already on, binding a raster with alpha
    // changes the flag but sends nothing.
    const bool before = engine.vertexAlpha || engine.textureAlpha;
    engine.vertexAlpha = vertexAlpha;
    engine.textureAlpha = textureAlpha;
    const bool after = vertexAlpha || textureAlpha;
    if (after && !before) {
        RwD3D9SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
        // The alpha test is switched together with blending, so a wanted test stays off for as
        // long as nothing blends.
        RwD3D9SetRenderState(gfx::RS_ALPHATESTENABLE, engine.alphaTestWanted ? 1 : 0);
    } else if (!after && before) {
        RwD3D9SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
        RwD3D9SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
    }
}

// Depth writes on the device also need RS_ZENABLE, so the switch belongs to testing and writing
// jointly. It is touched here only when writing is off; when writing is on it is already 1, and
// turning the test off merely changes the comparison to CMP_ALWAYS, so that pixels pass and depth
// is still written.
void SetZTest(bool on)
{
    if (on) {
        RwD3D9SetRenderState(gfx::RS_ZFUNC, gfx::CMP_LESSEQUAL);
        if (!engine.zWrite) {
            RwD3D9SetRenderState(gfx::RS_ZENABLE, 1);
        }
    } else {
        RwD3D9SetRenderState(gfx::RS_ZFUNC, gfx::CMP_ALWAYS);
        if (!engine.zWrite) {
            RwD3D9SetRenderState(gfx::RS_ZENABLE, 0);
        }
    }
    engine.zTest = on;
}

// The counterpart of SetZTest: RS_ZENABLE follows the write flag only while testing is off, since
// an active test keeps it at 1. Both functions read the other's flag, so engine.zTest and
// engine.zWrite must match what the device was last given.
void SetZWrite(bool on)
{
    RwD3D9SetRenderState(gfx::RS_ZWRITEENABLE, on ? 1 : 0);
    if (!engine.zTest) {
        RwD3D9SetRenderState(gfx::RS_ZENABLE, on ? 1 : 0);
    }
    engine.zWrite = on;
}

void SendFogType(RwUInt32 type)
{
    // Table fog is used only when the device reports both fog tables and W fog; otherwise the mode
    // goes to vertex fog. The other of the two modes is set to FOG_NONE, so that just one kind of
    // fog is in effect.
    const RwUInt32 mode = Lookup(fogTypeTable, 4, type);
    if ((Caps().rasterCaps & gfx::PRASTERCAPS_FOGTABLE) && (Caps().rasterCaps & gfx::PRASTERCAPS_WFOG)) {
        RwD3D9SetRenderState(gfx::RS_FOGTABLEMODE, mode);
        RwD3D9SetRenderState(gfx::RS_FOGVERTEXMODE, gfx::FOG_NONE);
    } else {
        RwD3D9SetRenderState(gfx::RS_FOGTABLEMODE, gfx::FOG_NONE);
        RwD3D9SetRenderState(gfx::RS_FOGVERTEXMODE, mode);
    }
}

// Sends the min and mag filters of a table index; the mip filter is left to the caller. With
// magAnisotropyChecked, magnification falls back to linear on a device that cannot magnify
// anisotropically, while minification keeps the table's value.
void SendStageFilter(RwUInt32 stage, RwUInt32 index, bool magAnisotropyChecked)
{
    assert(index < 14);  // callers pass the engine's filter through FilterIndex
    const RwUInt32 minMag = filterMinMag[index];
    RwUInt32 mag = minMag;
    if (magAnisotropyChecked && mag == gfx::TEXF_ANISOTROPIC &&
        !(Caps().textureFilterCaps & gfx::PTFILTERCAPS_MAGFANISOTROPIC)) {
        mag = gfx::TEXF_LINEAR;
    }
    RwD3D9ForceSamplerState(stage, gfx::SAMP_MINFILTER, minMag);
    RwD3D9ForceSamplerState(stage, gfx::SAMP_MAGFILTER, mag);
}

// Sets up the stages for both opening and restoring. With fromEngine the recorded addressing,
// filter, border colour and anisotropy are sent again; without it they are first given defaults.
// Either way the stages end up with no raster.
void InitialStageStates(bool fromEngine)
{
    // This is a filter table index: 2 selects min/mag value 2 and 1 selects min/mag value 1, both
    // with mip value 0.
    const RwUInt32 linear = (Caps().textureFilterCaps & gfx::PTFILTERCAPS_MINFLINEAR) ? 2 : 1;
    for (RwUInt32 s = 0; s < numStages; ++s) {
        StageRecord &stage = engine.stage[s];
        if (Device()) {
            Device()->SetTexture(s, nullptr);
        }
        // The record has to be emptied along with the device's stage. If it kept the old pointer,
        // binding that raster again would look redundant in RwD3D9SetTextureRaster and the stage
        // would stay without its texture.
        stage.raster = nullptr;
        if (!fromEngine) {
            stage.filter = linear;
            stage.addressU = gfx::TADDRESS_WRAP;
            stage.addressV = gfx::TADDRESS_WRAP;
            stage.borderColour = 0xFF000000u;
            stage.maxAnisotropy = 1;
        }
        const RwUInt32 index = FilterIndex(stage.filter);
        RwD3D9SetSamplerState(s, gfx::SAMP_MINFILTER, filterMinMag[index]);
        RwD3D9SetSamplerState(s, gfx::SAMP_MAGFILTER, filterMinMag[index]);
        RwD3D9SetSamplerState(s, gfx::SAMP_MIPFILTER, filterMip[index]);
        RwD3D9SetSamplerState(s, gfx::SAMP_ADDRESSU, stage.addressU);
        RwD3D9SetSamplerState(s, gfx::SAMP_ADDRESSV, stage.addressV);
        RwD3D9SetSamplerState(s, gfx::SAMP_BORDERCOLOR, stage.borderColour);
        RwD3D9SetSamplerState(s, gfx::SAMP_MAXANISOTROPY, stage.maxAnisotropy);
        // Stage 0 is left out because StageZeroAndMaterialStates gives it its operations;
        // disabling the later ones ends the fixed-function blending cascade after it.
        if (s > 0) {
            RwD3D9SetTextureStageState(s, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
            RwD3D9SetTextureStageState(s, gfx::TSS_ALPHAOP, gfx::TOP_DISABLE);
        }
    }
}

// Stage 0 passes the diffuse colour and alpha straight through, and the lighting colours are taken
// from the material instead of the vertices. None of these values is kept in the engine record, so
// opening and restoring both have to call this.
void StageZeroAndMaterialStates()
{
    RwD3D9SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG2);
    RwD3D9SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
    RwD3D9SetTextureStageState(0, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG2);
    RwD3D9SetTextureStageState(0, gfx::TSS_ALPHAARG2, gfx::TA_DIFFUSE);
    RwD3D9SetRenderState(gfx::RS_DIFFUSEMATERIALSOURCE, gfx::MCS_MATERIAL);
    RwD3D9SetRenderState(gfx::RS_SPECULARMATERIALSOURCE, gfx::MCS_MATERIAL);
    RwD3D9SetRenderState(gfx::RS_AMBIENTMATERIALSOURCE, gfx::MCS_MATERIAL);
    // Dithering is requested only from a device that reports it.
    RwD3D9SetRenderState(gfx::RS_DITHERENABLE, (Caps().rasterCaps & gfx::PRASTERCAPS_DITHER) ? 1 : 0);
    RwD3D9SetRenderState(gfx::RS_SPECULARENABLE, 0);
    RwD3D9SetRenderState(gfx::RS_LOCALVIEWER, 0);
    RwD3D9SetRenderState(gfx::RS_AMBIENT, 0xFFFFFFFFu);
    RwD3D9SetRenderState(gfx::RS_NORMALIZENORMALS, 0);
}

// Sends the eight stencil values from the record without comparing them, as is needed once the
// caches have been reset.
void SendStencilStates()
{
    RwD3D9SetRenderState(gfx::RS_STENCILENABLE, engine.stencilEnable);
    RwD3D9SetRenderState(gfx::RS_STENCILFAIL, engine.stencilFail);
    RwD3D9SetRenderState(gfx::RS_STENCILZFAIL, engine.stencilZFail);
    RwD3D9SetRenderState(gfx::RS_STENCILPASS, engine.stencilPass);
    RwD3D9SetRenderState(gfx::RS_STENCILFUNC, engine.stencilFunction);
    RwD3D9SetRenderState(gfx::RS_STENCILREF, engine.stencilRef);
    RwD3D9SetRenderState(gfx::RS_STENCILMASK, engine.stencilMask);
    RwD3D9SetRenderState(gfx::RS_STENCILWRITEMASK, engine.stencilWriteMask);
}

// Reads a value from the state cache, for states that have no field in the engine record.
RwUInt32 CachedRenderState(RwUInt32 state)
{
    RwUInt32 value = 0;
    RwD3D9GetRenderState(state, &value);
    return value;
}

// Scalar states travel inside the pointer argument itself. The cast goes through uintptr_t and
// keeps the low 32 bits, so on a 64-bit build this is not usable for states whose argument is a
// real pointer.
RwUInt32 ValueOf(void *value) { return static_cast<RwUInt32>(reinterpret_cast<uintptr_t>(value)); }

}  // namespace

RwBool RwD3D9SetTextureRaster(RwRaster *raster, RwUInt32 stage)
{
    if (stage >= numStages) {
        return 0;
    }
    // The alpha flag is refreshed ahead of the check for an unchanged raster, so that a raster
    // whose alpha flag has changed since it was bound still moves the blend switch when it is set
    // again.
    if (stage == 0) {
        const bool alpha = raster && RwD3D9RasterExtGet(rwD3D9RasterTop(raster))->alpha;
        UpdateAlphaBlending(engine.vertexAlpha, alpha);
    }
    StageRecord &record = engine.stage[stage];
    if (record.raster == raster) {
        return 1;
    }
    // The record is updated even when there is no device; only the device calls below are skipped.
    record.raster = raster;
    // Texture and palette are taken from the extension of the top raster, so a sub-raster binds
    // the texture of the raster it belongs to.
    RwD3D9RasterExt *const ext = raster ? RwD3D9RasterExtGet(rwD3D9RasterTop(raster)) : nullptr;
    if (Device()) {
        Device()->SetTexture(stage, ext ? rwD3D9ExtTexture(ext) : nullptr);
        // A palettised texture also needs its palette made current, since Direct3D 9 keeps that
        // choice on the device and not in the texture.
        if (ext && ext->palette) {
            Device()->SetCurrentTexturePalette(ext->palette->globalIndex);
        }
    }
    return 1;
}

RwRaster *RwD3D9GetTextureRaster(RwUInt32 stage) { return stage < numStages ? engine.stage[stage].raster : nullptr; }

// Binds a texture with its addressing, anisotropy and filter, sending only what differs from the
// stage's record, and then its raster. A null texture unbinds the raster but leaves the sampler
// values in place, so the next texture is still compared against them. An invalid stage returns 0
// and changes nothing.
RwBool RwD3D9SetTexture(const RwTexture *texture, RwUInt32 stage)
{
    if (stage >= numStages) {
        return 0;
    }
    StageRecord &record = engine.stage[stage];
    if (!texture) {
        // Without a raster, stage 0 can no longer ask for blending, though vertex alpha may keep
        // it on.
        if (stage == 0 && engine.textureAlpha) {
            UpdateAlphaBlending(engine.vertexAlpha, false);
        }
        if (record.raster) {
            record.raster = nullptr;
            if (Device()) {
                Device()->SetTexture(stage, nullptr);
            }
        }
        return 1;
    }
    const RwUInt32 addressU = RwTextureGetAddressingU(texture);
    const RwUInt32 addressV = RwTextureGetAddressingV(texture);
    if (addressU != record.addressU) {
        record.addressU = addressU;
        RwD3D9ForceSamplerState(stage, gfx::SAMP_ADDRESSU, addressU);
    }
    if (addressV != record.addressV) {
        record.addressV = addressV;
        RwD3D9ForceSamplerState(stage, gfx::SAMP_ADDRESSV, addressV);
    }
    RwUInt32 filter = RwTextureGetFilterMode(texture);
    if (anisotropyOffset > 0) {
        // One byte is read directly from the texture's memory, so the offset must lie within its
        // allocation and the value cannot exceed 255.
        const RwUInt32 anisotropy = reinterpret_cast<const RwUInt8 *>(texture)[anisotropyOffset];
        if (anisotropy != record.maxAnisotropy) {
            record.maxAnisotropy = anisotropy;
            RwD3D9ForceSamplerState(stage, gfx::SAMP_MAXANISOTROPY, anisotropy);
        }
        // Moves the index to the anisotropic half of the tables. Filter 3 becomes 10: min/mag goes
        // from 1 to 3 and the mip value stays 1. The record keeps the moved index, so a change
        // between plain and anisotropic is seen as a change of filter.
        if (anisotropy > 1) {
            filter += 7;
        }
    }
    // Bounds the index after the addition, so a sum of 14 or more falls back to entry 0.
    filter = FilterIndex(filter);
    if (filter != record.filter) {
        record.filter = filter;
        SendStageFilter(stage, filter, true);
        RwD3D9ForceSamplerState(stage, gfx::SAMP_MIPFILTER, filterMip[filter]);
    }
    return RwD3D9SetTextureRaster(RwTextureGetRaster(texture), stage);
}

void RwD3D9RenderStateSetSrcBlend(RwUInt32 blend)
{
    // The value is packed into the pointer the way ValueOf unpacks it, and takes the same route as
    // a direct call, including the comparison with the record.
    RwD3D9RenderStateSet(rwRENDERSTATESRCBLEND, reinterpret_cast<void *>(static_cast<uintptr_t>(blend)));
}

void RwD3D9RenderStateSetDestBlend(RwUInt32 blend)
{
    RwD3D9RenderStateSet(rwRENDERSTATEDESTBLEND, reinterpret_cast<void *>(static_cast<uintptr_t>(blend)));
}

void RwD3D9RenderStateVertexAlphaEnable(RwBool enable)
{
    RwD3D9RenderStateSet(rwRENDERSTATEVERTEXALPHAENABLE, reinterpret_cast<void *>(static_cast<uintptr_t>(enable)));
}

RwBool RwD3D9RenderStateIsVertexAlphaEnable() { return engine.vertexAlpha ? 1 : 0; }

void RwD3D9SetTextureAnisotropyOffset(RwInt32 offset) { anisotropyOffset = offset; }

// Unbinds the raster from each stage that holds it. Were the pointer left in a record, a new
// raster allocated at the same address would be taken for the one already bound and its texture
// never set. Going through RwD3D9SetTextureRaster also withdraws stage 0's claim on blending.
void rwD3D9RenderStateRasterDestroyed(const RwRaster *raster)
{
    for (RwUInt32 s = 0; s < numStages; ++s) {
        if (engine.stage[s].raster == raster) {
            RwD3D9SetTextureRaster(nullptr, s);
        }
    }
}

// Compares the argument with the engine record and passes on changes only; texture states apply to
// stage 0. The argument holds the value itself, except for the raster, which is a pointer, and the
// fog density, which is a pointer to an RwReal. A known state returns 1 even when nothing had to
// be sent, and an unknown one returns 0.
RwBool RwD3D9RenderStateSet(RwRenderState state, void *argument)
{
    const RwUInt32 value = ValueOf(argument);
    StageRecord &stage0 = engine.stage[0];
    switch (static_cast<RwInt32>(state)) {
    case rwRENDERSTATETEXTURERASTER:
        return RwD3D9SetTextureRaster(static_cast<RwRaster *>(argument), 0);
    case rwRENDERSTATETEXTUREADDRESS:
        // Each axis goes through its own case, so an axis that already has the value sends
        // nothing.
        RwD3D9RenderStateSet(static_cast<RwRenderState>(rwRENDERSTATETEXTUREADDRESSU), argument);
        RwD3D9RenderStateSet(static_cast<RwRenderState>(rwRENDERSTATETEXTUREADDRESSV), argument);
        return 1;
    case rwRENDERSTATETEXTUREADDRESSU:
        if (value != stage0.addressU) {
            stage0.addressU = value;
            RwD3D9SetSamplerState(0, gfx::SAMP_ADDRESSU, value);
        }
        return 1;
    case rwRENDERSTATETEXTUREADDRESSV:
        if (value != stage0.addressV) {
            stage0.addressV = value;
            RwD3D9SetSamplerState(0, gfx::SAMP_ADDRESSV, value);
        }
        return 1;
    // Nothing is stored or sent for perspective: the result just tells whether the caller asked
    // for it to be on.
    case rwRENDERSTATETEXTUREPERSPECTIVE:
        return value ? 1 : 0;
    case rwRENDERSTATEZTESTENABLE:
        // Comparing as truth values makes any two nonzero arguments equal, so going from 1 to 2 is
        // no change.
        if ((value != 0) != engine.zTest) {
            SetZTest(value != 0);
        }
        return 1;
    case rwRENDERSTATESHADEMODE:
        if (value != engine.shadeMode) {
            engine.shadeMode = value;
            RwD3D9SetRenderState(gfx::RS_SHADEMODE, Lookup(shadeModeTable, 3, value));
        }
        return 1;
    case rwRENDERSTATEZWRITEENABLE:
        if ((value != 0) != engine.zWrite) {
            SetZWrite(value != 0);
        }
        return 1;
    case rwRENDERSTATETEXTUREFILTER: {
        // Choosing a filter directly ends the anisotropy a texture may have left on the stage.
        // This happens before the comparison, so it takes effect even if the filter index is
        // unchanged.
        if (stage0.maxAnisotropy > 1) {
            stage0.maxAnisotropy = 1;
            RwD3D9ForceSamplerState(0, gfx::SAMP_MAXANISOTROPY, 1);
        }
        const RwUInt32 index = FilterIndex(value);
        if (index == stage0.filter) {
            return 1;
        }
        stage0.filter = index;
        SendStageFilter(0, index, false);
        RwD3D9SetSamplerState(0, gfx::SAMP_MIPFILTER, filterMip[index]);
        return 1;
    }
    case rwRENDERSTATESRCBLEND:
        if (value != engine.srcBlend) {
            engine.srcBlend = value;
            RwD3D9SetRenderState(gfx::RS_SRCBLEND, value);
        }
        return 1;
    case rwRENDERSTATEDESTBLEND:
        if (value != engine.destBlend) {
            engine.destBlend = value;
            RwD3D9SetRenderState(gfx::RS_DESTBLEND, value);
        }
        return 1;
    case rwRENDERSTATEVERTEXALPHAENABLE:
        if ((value != 0) != engine.vertexAlpha) {
            UpdateAlphaBlending(value != 0, engine.textureAlpha);
        }
        return 1;
    case rwRENDERSTATEBORDERCOLOR:
        if (value != stage0.borderColour) {
            stage0.borderColour = value;
            RwD3D9SetSamplerState(0, gfx::SAMP_BORDERCOLOR, value);
        }
        return 1;
    case rwRENDERSTATEFOGENABLE:
        if (value) {
            // A device with neither vertex nor table fog leaves the record at 0, so the call still
            // returns 1 but a later RwD3D9RenderStateGet reports fog as off.
            if (!engine.fogEnable && (Caps().rasterCaps & (gfx::PRASTERCAPS_FOGVERTEX | gfx::PRASTERCAPS_FOGTABLE))) {
                RwD3D9SetRenderState(gfx::RS_FOGENABLE, 1);
                engine.fogEnable = 1;
            }
        } else if (engine.fogEnable) {
            RwD3D9SetRenderState(gfx::RS_FOGENABLE, 0);
            engine.fogEnable = 0;
        }
        return 1;
    case rwRENDERSTATEFOGCOLOR:
        if (value != engine.fogColour) {
            engine.fogColour = value;
            RwD3D9SetRenderState(gfx::RS_FOGCOLOR, value);
        }
        return 1;
    case rwRENDERSTATEFOGTYPE:
        if (value != engine.fogType) {
            engine.fogType = value;
            SendFogType(value);
        }
        return 1;
    case rwRENDERSTATEFOGDENSITY: {
        if (!argument) {
            return 0;
        }
        const RwReal density = *static_cast<const RwReal *>(argument);
        if (density != engine.fogDensity) {
            engine.fogDensity = density;
            RwUInt32 bits;
            // Render states are 32-bit integers, so the float's bit pattern is copied over
            // unchanged; a conversion would turn 0.5 into 0.
            std::memcpy(&bits, &density, sizeof bits);
            RwD3D9SetRenderState(gfx::RS_FOGDENSITY, bits);
        }
        return 1;
    }
    case rwRENDERSTATECULLMODE:
        if (value != engine.cullMode) {
            engine.cullMode = value;
            RwD3D9SetRenderState(gfx::RS_CULLMODE, value);
        }
        return 1;
    case rwRENDERSTATESTENCILENABLE:
    case rwRENDERSTATESTENCILFAIL:
    case rwRENDERSTATESTENCILZFAIL:
    case rwRENDERSTATESTENCILPASS:
    case rwRENDERSTATESTENCILFUNCTION:
    case rwRENDERSTATESTENCILFUNCTIONREF:
    case rwRENDERSTATESTENCILFUNCTIONMASK:
    case rwRENDERSTATESTENCILFUNCTIONWRITEMASK: {
        RwUInt32 *const fields[] = {&engine.stencilEnable, &engine.stencilFail,     &engine.stencilZFail,
                                    &engine.stencilPass,   &engine.stencilFunction, &engine.stencilRef,
                                    &engine.stencilMask,   &engine.stencilWriteMask};
        const RwUInt32 states[] = {gfx::RS_STENCILENABLE, gfx::RS_STENCILFAIL,     gfx::RS_STENCILZFAIL,
                                   gfx::RS_STENCILPASS,   gfx::RS_STENCILFUNC,     gfx::RS_STENCILREF,
                                   gfx::RS_STENCILMASK,   gfx::RS_STENCILWRITEMASK};
        // The state's distance from rwRENDERSTATESTENCILENABLE indexes both arrays, so the eight
        // state codes must be consecutive and in the same order as the arrays.
        const RwInt32 i = static_cast<RwInt32>(state) - rwRENDERSTATESTENCILENABLE;
        if (value != *fields[i]) {
            *fields[i] = value;
            RwD3D9SetRenderState(states[i], value);
        }
        return 1;
    }
    case rwRENDERSTATEALPHATESTFUNCTION:
        engine.alphaTestFunction = value;
        engine.alphaTestWanted = value != gfx::CMP_ALWAYS;
        // While blending is off only the wish is recorded; UpdateAlphaBlending applies it when
        // blending comes on.
        if (CachedRenderState(gfx::RS_ALPHABLENDENABLE) == 1) {
            RwD3D9SetRenderState(gfx::RS_ALPHATESTENABLE, engine.alphaTestWanted ? 1 : 0);
        }
        RwD3D9SetRenderState(gfx::RS_ALPHAFUNC, value);
        return 1;
    case rwRENDERSTATEALPHATESTFUNCTIONREF:
        // The reference value lives in the state cache alone, which is why it is read back from
        // there by RwD3D9RenderStateGet and carried over by hand in RwD3D9RenderStateRestore.
        RwD3D9SetRenderState(gfx::RS_ALPHAREF, value);
        return 1;
    default:
        return 0;
    }
}

// Answers from the engine record, except for the alpha reference, which comes from the cache. The
// output must have room for an RwUInt32, an RwRaster pointer for the raster state, or an RwReal
// for the fog density. An unknown state returns 0 and leaves the output untouched.
RwBool RwD3D9RenderStateGet(RwRenderState state, void *out)
{
    auto *const value = static_cast<RwUInt32 *>(out);
    const StageRecord &stage0 = engine.stage[0];
    switch (static_cast<RwInt32>(state)) {
    case rwRENDERSTATETEXTURERASTER:
        *static_cast<RwRaster **>(out) = stage0.raster;
        return 1;
    case rwRENDERSTATETEXTUREADDRESS:
        // One value can stand for both axes only when they agree; otherwise the answer is 0 and
        // the call reports failure.
        if (stage0.addressU == stage0.addressV) {
            *value = stage0.addressU;
            return 1;
        }
        *value = 0;
        return 0;
    case rwRENDERSTATETEXTUREADDRESSU:
        *value = stage0.addressU;
        return 1;
    case rwRENDERSTATETEXTUREADDRESSV:
        *value = stage0.addressV;
        return 1;
    case rwRENDERSTATETEXTUREPERSPECTIVE:
        *value = 1;
        return 0;
    case rwRENDERSTATEZTESTENABLE:
        *value = engine.zTest;
        return 1;
    case rwRENDERSTATESHADEMODE:
        *value = engine.shadeMode;
        return 1;
    case rwRENDERSTATEZWRITEENABLE:
        *value = engine.zWrite;
        return 1;
    case rwRENDERSTATETEXTUREFILTER:
        *value = stage0.filter;
        return 1;
    case rwRENDERSTATESRCBLEND:
        *value = engine.srcBlend;
        return 1;
    case rwRENDERSTATEDESTBLEND:
        *value = engine.destBlend;
        return 1;
    case rwRENDERSTATEVERTEXALPHAENABLE:
        *value = engine.vertexAlpha;
        return 1;
    case rwRENDERSTATEBORDERCOLOR:
        *value = stage0.borderColour;
        return 1;
    case rwRENDERSTATEFOGENABLE:
        *value = engine.fogEnable;
        return 1;
    case rwRENDERSTATEFOGCOLOR:
        *value = engine.fogColour;
        return 1;
    case rwRENDERSTATEFOGTYPE:
        *value = engine.fogType;
        return 1;
    case rwRENDERSTATEFOGDENSITY:
        *static_cast<RwReal *>(out) = engine.fogDensity;
        return 1;
    case rwRENDERSTATECULLMODE:
        *value = engine.cullMode;
        return 1;
    case rwRENDERSTATESTENCILENABLE:
        *value = engine.stencilEnable;
        return 1;
    case rwRENDERSTATESTENCILFAIL:
        *value = engine.stencilFail;
        return 1;
    case rwRENDERSTATESTENCILZFAIL:
        *value = engine.stencilZFail;
        return 1;
    case rwRENDERSTATESTENCILPASS:
        *value = engine.stencilPass;
        return 1;
    case rwRENDERSTATESTENCILFUNCTION:
        *value = engine.stencilFunction;
        return 1;
    case rwRENDERSTATESTENCILFUNCTIONREF:
        *value = engine.stencilRef;
        return 1;
    case rwRENDERSTATESTENCILFUNCTIONMASK:
        *value = engine.stencilMask;
        return 1;
    case rwRENDERSTATESTENCILFUNCTIONWRITEMASK:
        *value = engine.stencilWriteMask;
        return 1;
    case rwRENDERSTATEALPHATESTFUNCTION:
        *value = engine.alphaTestFunction;
        return 1;
    case rwRENDERSTATEALPHATESTFUNCTIONREF:
        *value = CachedRenderState(gfx::RS_ALPHAREF);
        return 1;
    default:
        return 0;
    }
}

// Brings the caches, the engine record and the device to the starting state. The caches are reset
// before the first state is set, the record is filled before the helpers that read it run, and the
// flush follows once the states are set.
void RwD3D9RenderStateOpen()
{
    rwD3D9StateCachesReset();
    engine = EngineStates();
    engine.fogEnable = 0;
    engine.fogType = 1;
    engine.fogDensity = 1.0f;
    engine.fogColour = 0;
    // The literals here and the named constants sent further down describe the same states and
    // must change together. Shade mode 2, for example, is SHADE_GOURAUD in the table. If the two
    // disagreed, a later request for the recorded value would be skipped as redundant.
    engine.shadeMode = 2;
    engine.zTest = true;
    engine.zWrite = true;
    engine.stencilEnable = 0;
    engine.stencilFail = engine.stencilZFail = engine.stencilPass = 1;
    engine.stencilFunction = 8;
    engine.stencilRef = 0;
    engine.stencilMask = engine.stencilWriteMask = 0xFFFFFFFFu;
    engine.srcBlend = 5;
    engine.destBlend = 6;
    engine.alphaTestFunction = 5;
    // The test is wanted from the start but is sent as off below, because neither alpha source
    // asks for blending yet.
    engine.alphaTestWanted = true;
    engine.vertexAlpha = engine.textureAlpha = false;
    engine.cullMode = 2;

    RwD3D9SetRenderState(gfx::RS_FOGENABLE, 0);
    SendFogType(1);
    RwD3D9SetRenderState(gfx::RS_FOGCOLOR, 0);
    RwD3D9SetRenderState(gfx::RS_SHADEMODE, gfx::SHADE_GOURAUD);
    RwD3D9SetRenderState(gfx::RS_ZFUNC, gfx::CMP_LESSEQUAL);
    RwD3D9SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    RwD3D9SetRenderState(gfx::RS_ZENABLE, 1);
    SendStencilStates();
    InitialStageStates(false);
    RwD3D9SetRenderState(gfx::RS_SRCBLEND, gfx::BLEND_SRCALPHA);
    RwD3D9SetRenderState(gfx::RS_DESTBLEND, gfx::BLEND_INVSRCALPHA);
    RwD3D9SetRenderState(gfx::RS_ALPHAFUNC, gfx::CMP_GREATER);
    RwD3D9SetRenderState(gfx::RS_ALPHAREF, 0);
    RwD3D9SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    RwD3D9SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
    RwD3D9SetRenderState(gfx::RS_LIGHTING, 0);
    RwD3D9SetRenderState(gfx::RS_CULLMODE, gfx::CULL_CW);
    StageZeroAndMaterialStates();
    RwD3D9RenderStateFlushCache();
}

// Sends the recorded states again after the device has lost them. Rasters are not bound again: the
// stages come back empty and callers must set their textures anew.
void RwD3D9RenderStateRestore()
{
    // These three values exist only in the cache, so they must be read before the reset below
    // discards them.
    const RwUInt32 fogStart = CachedRenderState(gfx::RS_FOGSTART);
    const RwUInt32 fogEnd = CachedRenderState(gfx::RS_FOGEND);
    const RwUInt32 alphaRef = CachedRenderState(gfx::RS_ALPHAREF);
    rwD3D9StateCachesReset();
    RwUInt32 density;
    std::memcpy(&density, &engine.fogDensity, sizeof density);
    RwD3D9SetRenderState(gfx::RS_FOGDENSITY, density);
    RwD3D9SetRenderState(gfx::RS_FOGENABLE, engine.fogEnable);
    SendFogType(engine.fogType);
    RwD3D9SetRenderState(gfx::RS_FOGSTART, fogStart);
    RwD3D9SetRenderState(gfx::RS_FOGEND, fogEnd);
    RwD3D9SetRenderState(gfx::RS_FOGCOLOR, engine.fogColour);
    RwD3D9SetRenderState(gfx::RS_SHADEMODE, Lookup(shadeModeTable, 3, engine.shadeMode));
    RwD3D9SetRenderState(gfx::RS_ZWRITEENABLE, engine.zWrite ? 1 : 0);
    RwD3D9SetRenderState(gfx::RS_ZFUNC, engine.zTest ? gfx::CMP_LESSEQUAL : gfx::CMP_ALWAYS);
    // The same rule that SetZTest and SetZWrite keep step by step: depth is enabled if either flag
    // is set. With the test off and writing on, this sends 1 together with CMP_ALWAYS.
    RwD3D9SetRenderState(gfx::RS_ZENABLE, engine.zTest || engine.zWrite ? 1 : 0);
    SendStencilStates();
    InitialStageStates(true);
    RwD3D9SetRenderState(gfx::RS_SRCBLEND, engine.srcBlend);
    RwD3D9SetRenderState(gfx::RS_DESTBLEND, engine.destBlend);
    RwD3D9SetRenderState(gfx::RS_ALPHAFUNC, engine.alphaTestFunction);
    RwD3D9SetRenderState(gfx::RS_ALPHAREF, alphaRef);
    // Only vertex alpha counts here, because InitialStageStates has just unbound the raster of
    // stage 0.
    RwD3D9SetRenderState(gfx::RS_ALPHABLENDENABLE, engine.vertexAlpha ? 1 : 0);
    RwD3D9SetRenderState(gfx::RS_ALPHATESTENABLE, engine.vertexAlpha && engine.alphaTestWanted ? 1 : 0);
    // Must agree with the blending state just sent. Left true with vertex alpha off, it would make
    // UpdateAlphaBlending believe blending was already on, and the next raster with alpha would be
    // drawn without it.
    engine.textureAlpha = false;
    RwD3D9SetRenderState(gfx::RS_LIGHTING, 0);
    RwD3D9SetRenderState(gfx::RS_CULLMODE, engine.cullMode);
    StageZeroAndMaterialStates();
    RwD3D9RenderStateFlushCache();
}

// Forgets the raster pointers so that none outlives the session, then closes the caches. No device
// call is made here for the stages.
void rwD3D9RenderStateClose()
{
    for (StageRecord &stage : engine.stage) {
        stage.raster = nullptr;
    }
    rwD3D9StateCachesClose();
}
