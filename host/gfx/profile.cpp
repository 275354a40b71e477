/*
 * Describes the two kinds of software device as plain data. MakeProfile takes the shared baseline
 * from CommonCaps, lets one branch per kind OR in further bits, overwrite limits and fill the
 * format lists, then adds the identity fields both share. The baseline has to be in place first,
 * because the branches add to it. Name lookup and the display mode list are separate helpers that
 * share no state with it.
 */
#include "host/gfx/profile.h"

#include <cstdio>
#include <cstring>

namespace gfx {

namespace {

// Text that is too long is cut to size - 1 characters and still ends in a zero. Going through "%s"
// keeps a percent sign in the text from being read as a format.
void SetText(char *dest, size_t size, const char *text) { std::snprintf(dest, size, "%s", text); }

// Sets what both kinds report. Texture sizes, stage counts and shader versions are left to
// MakeProfile, so the result is incomplete on its own.
Caps CommonCaps()
{
    Caps c;
    c.deviceType = DEVTYPE_HAL;
    c.caps2 = CAPS2_CANMANAGERESOURCE | CAPS2_FULLSCREENGAMMA;
    c.caps3 = CAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD | CAPS3_COPY_TO_VIDMEM;
    c.presentationIntervals = PRESENT_INTERVAL_ONE | PRESENT_INTERVAL_IMMEDIATE;
    c.devCaps = DEVCAPS_EXECUTESYSTEMMEMORY | DEVCAPS_EXECUTEVIDEOMEMORY | DEVCAPS_TLVERTEXSYSTEMMEMORY |
                DEVCAPS_TLVERTEXVIDEOMEMORY | DEVCAPS_TEXTURESYSTEMMEMORY | DEVCAPS_TEXTUREVIDEOMEMORY |
                DEVCAPS_DRAWPRIMTLVERTEX | DEVCAPS_CANRENDERAFTERFLIP | DEVCAPS_DRAWPRIMITIVES2 |
                DEVCAPS_DRAWPRIMITIVES2EX | DEVCAPS_HWRASTERIZATION;
    c.primitiveMiscCaps = PMISCCAPS_MASKZ | PMISCCAPS_CULLNONE | PMISCCAPS_CULLCW | PMISCCAPS_CULLCCW |
                          PMISCCAPS_COLORWRITEENABLE | PMISCCAPS_CLIPTLVERTS | PMISCCAPS_BLENDOP;
    c.rasterCaps = PRASTERCAPS_DITHER | PRASTERCAPS_ZTEST | PRASTERCAPS_FOGVERTEX | PRASTERCAPS_FOGTABLE |
                   PRASTERCAPS_MIPMAPLODBIAS | PRASTERCAPS_FOGRANGE | PRASTERCAPS_SCISSORTEST;
    c.zCmpCaps = c.alphaCmpCaps = 0xFF;
    c.srcBlendCaps = c.destBlendCaps = 0x1FFF;
    c.shadeCaps = PSHADECAPS_COLORGOURAUDRGB | PSHADECAPS_SPECULARGOURAUDRGB | PSHADECAPS_ALPHAGOURAUDBLEND |
                  PSHADECAPS_FOGGOURAUD;
    c.textureCaps = PTEXTURECAPS_PERSPECTIVE | PTEXTURECAPS_ALPHA | PTEXTURECAPS_PROJECTED | PTEXTURECAPS_CUBEMAP |
                    PTEXTURECAPS_MIPMAP | PTEXTURECAPS_MIPCUBEMAP | PTEXTURECAPS_CUBEMAP_POW2;
    c.textureFilterCaps = PTFILTERCAPS_MINFPOINT | PTFILTERCAPS_MINFLINEAR | PTFILTERCAPS_MIPFPOINT |
                          PTFILTERCAPS_MIPFLINEAR | PTFILTERCAPS_MAGFPOINT | PTFILTERCAPS_MAGFLINEAR;
    // Copies the mask just built, so it must stay below that assignment; a filter added there
    // reaches cube textures too.
    c.cubeTextureFilterCaps = c.textureFilterCaps;
    c.textureAddressCaps = PTADDRESSCAPS_WRAP | PTADDRESSCAPS_MIRROR | PTADDRESSCAPS_CLAMP | PTADDRESSCAPS_BORDER |
                           PTADDRESSCAPS_INDEPENDENTUV | PTADDRESSCAPS_MIRRORONCE;
    c.lineCaps = LINECAPS_TEXTURE | LINECAPS_ZTEST | LINECAPS_BLEND | LINECAPS_ALPHACMP | LINECAPS_FOG;
    c.maxTextureRepeat = 8192;
    c.maxAnisotropy = 1;
    c.maxVertexW = 1e10f;
    // The clipper in renderer.cpp has the same reach: its factor is 16384 over the longer viewport
    // side, so 1024 pixels give 16, and 16 half-widths of 512 are 8192 pixels either side of the
    // centre.
    c.guardBandLeft = -8192.0f;
    c.guardBandTop = -8192.0f;
    c.guardBandRight = 8192.0f;
    c.guardBandBottom = 8192.0f;
    c.stencilCaps = 0xFF;
    c.textureOpCaps =
        TEXOPCAPS_DISABLE | TEXOPCAPS_SELECTARG1 | TEXOPCAPS_SELECTARG2 | TEXOPCAPS_MODULATE | TEXOPCAPS_MODULATE2X |
        TEXOPCAPS_MODULATE4X | TEXOPCAPS_ADD | TEXOPCAPS_ADDSIGNED | TEXOPCAPS_ADDSIGNED2X | TEXOPCAPS_SUBTRACT |
        TEXOPCAPS_ADDSMOOTH | TEXOPCAPS_BLENDDIFFUSEALPHA | TEXOPCAPS_BLENDTEXTUREALPHA | TEXOPCAPS_BLENDFACTORALPHA |
        TEXOPCAPS_BLENDTEXTUREALPHAPM | TEXOPCAPS_BLENDCURRENTALPHA | TEXOPCAPS_MODULATEALPHA_ADDCOLOR |
        TEXOPCAPS_MODULATECOLOR_ADDALPHA | TEXOPCAPS_MODULATEINVALPHA_ADDCOLOR | TEXOPCAPS_MODULATEINVCOLOR_ADDALPHA;
    c.vertexProcessingCaps = VTXPCAPS_TEXGEN | VTXPCAPS_MATERIALSOURCE7 | VTXPCAPS_DIRECTIONALLIGHTS |
                             VTXPCAPS_POSITIONALLIGHTS | VTXPCAPS_LOCALVIEWER;
    c.maxActiveLights = 8;
    c.maxUserClipPlanes = 6;
    c.maxPointSize = 64.0f;
    c.maxPrimitiveCount = 0xFFFFF;
    c.maxVertexIndex = 0xFFFFFF;
    c.maxStreams = 4;
    c.maxStreamStride = 255;
    c.numberOfAdaptersInGroup = 1;
    c.numSimultaneousRTs = 1;
    c.stretchRectFilterCaps =
        PTFILTERCAPS_MINFPOINT | PTFILTERCAPS_MINFLINEAR | PTFILTERCAPS_MAGFPOINT | PTFILTERCAPS_MAGFLINEAR;
    return c;
}

// MakeProfile copies this list and appends to the copy, so a format added here is accepted by both
// kinds. It is built during static initialisation, so MakeProfile must not run from another file's
// static initialisers.
const std::vector<uint32_t> kColourTextureFormats = {
    FMT_A8R8G8B8, FMT_X8R8G8B8, FMT_R5G6B5, FMT_X1R5G5B5, FMT_A1R5G5B5, FMT_A4R4G4B4, FMT_L8, FMT_A8, FMT_A8L8,
};

}  // namespace

// Any kind but Minimal takes the else branch, so a new enumerator comes out as full until it has a
// branch of its own. The minimal branch leaves the mipmap generation and multisample fields at
// their defaults.
Profile MakeProfile(ProfileKind kind)
{
    Profile p;
    p.caps = CommonCaps();
    p.textureFormats = kColourTextureFormats;
    p.cubeTextureFormats = {FMT_A8R8G8B8, FMT_X8R8G8B8, FMT_R5G6B5, FMT_A1R5G5B5, FMT_A4R4G4B4};
    if (kind == ProfileKind::Minimal) {
        p.name = "minimal";
        Caps &c = p.caps;
        // Alone, this bit demands power-of-two sizes; the full branch pairs it with the
        // conditional bit, which admits other sizes under restrictions.
        c.textureCaps |= PTEXTURECAPS_POW2;
        c.maxTextureWidth = c.maxTextureHeight = 2048;
        // Equal to the largest side, so the ratio excludes nothing the size limits allow: 2048 by
        // 1 is exactly 2048.
        c.maxTextureAspectRatio = 2048;
        c.maxTextureBlendStages = 2;
        c.maxSimultaneousTextures = 2;
        c.maxStreams = 1;
        c.vertexShaderVersion = 0;
        c.pixelShaderVersion = 0;
        c.maxVertexShaderConst = 0;
        c.declTypes = 0;
        p.textureFormats.push_back(FMT_P8);
        p.renderTargetFormats = {FMT_X8R8G8B8, FMT_R5G6B5};
        p.depthFormats = {FMT_D16, FMT_D24X8};
        // With the two lists above, this pairs D24X8 with X8R8G8B8 and D16 with R5G6B5.
        p.depthMustMatchColourDepth = true;
        p.alphaBackBufferFormats = {};
        // This is 67,108,864 bytes. The shift is done in 32 bits before the result widens, so
        // 4095u is the largest count that fits and 4096u would give 0.
        p.textureMemory = 64u << 20;
        SetText(p.identifier.description, sizeof p.identifier.description, "Brontavax software device (minimal)");
        p.identifier.deviceId = 0x0001;
    } else {
        p.name = "full";
        Caps &c = p.caps;
        c.caps2 |= CAPS2_CANAUTOGENMIPMAP | CAPS2_DYNAMICTEXTURES;
        c.devCaps |= DEVCAPS_HWTRANSFORMANDLIGHT;
        c.devCaps2 = DEVCAPS2_STREAMOFFSET | DEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES |
                     DEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET;
        c.primitiveMiscCaps |= PMISCCAPS_TSSARGTEMP | PMISCCAPS_SEPARATEALPHABLEND;
        c.rasterCaps |= PRASTERCAPS_WFOG | PRASTERCAPS_ZFOG | PRASTERCAPS_COLORPERSPECTIVE | PRASTERCAPS_DEPTHBIAS |
                        PRASTERCAPS_SLOPESCALEDEPTHBIAS;
        c.textureCaps |= PTEXTURECAPS_POW2 | PTEXTURECAPS_NONPOW2CONDITIONAL;
        c.textureOpCaps |= TEXOPCAPS_PREMODULATE | TEXOPCAPS_BUMPENVMAP | TEXOPCAPS_BUMPENVMAPLUMINANCE |
                           TEXOPCAPS_DOTPRODUCT3 | TEXOPCAPS_MULTIPLYADD | TEXOPCAPS_LERP;
        c.maxTextureWidth = c.maxTextureHeight = 4096;
        c.maxTextureAspectRatio = 4096;
        c.maxTextureBlendStages = 4;
        c.maxSimultaneousTextures = 4;
        c.vertexShaderVersion = VertexShaderVersion(2, 0);
        c.maxVertexShaderConst = 256;
        c.pixelShaderVersion = PixelShaderVersion(1, 1);
        // Must agree with Range in ps_interpreter.cpp, which clamps register writes to -1..1; a
        // larger value would promise programs a range the interpreter cuts off.
        c.pixelShader1xMaxValue = 1.0f;
        c.vs20Caps.numTemps = 12;
        c.vs20Caps.staticFlowControlDepth = 1;
        c.declTypes = DTCAPS_UBYTE4 | DTCAPS_UBYTE4N | DTCAPS_SHORT2N | DTCAPS_SHORT4N | DTCAPS_USHORT2N |
                      DTCAPS_USHORT4N | DTCAPS_DEC3N | DTCAPS_FLOAT16_2 | DTCAPS_FLOAT16_4;
        c.maxStreams = 4;
        c.maxVertexBlendMatrices = 4;
        c.maxVertexBlendMatrixIndex = 0;
        for (uint32_t f : {FMT_V8U8, FMT_X8L8V8U8, FMT_L6V5U5})
            p.textureFormats.push_back(f);  // bump maps for the bump-mapping stage operations
        // Compressed formats join both lists, the bump formats above just one: 9 + 3 + 5 = 17
        // texture formats, 5 + 5 = 10 for cubes.
        for (uint32_t f : {FMT_DXT1, FMT_DXT2, FMT_DXT3, FMT_DXT4, FMT_DXT5}) {
            p.textureFormats.push_back(f);
            p.cubeTextureFormats.push_back(f);
        }
        p.renderTargetFormats = {FMT_A8R8G8B8, FMT_X8R8G8B8, FMT_R5G6B5, FMT_A1R5G5B5, FMT_X1R5G5B5, FMT_A4R4G4B4};
        p.depthFormats = {FMT_D16, FMT_D24X8, FMT_D24S8, FMT_D32, FMT_D16_LOCKABLE};
        p.autoGenMipmapFormats = {FMT_A8R8G8B8, FMT_X8R8G8B8, FMT_R5G6B5, FMT_A1R5G5B5, FMT_X1R5G5B5, FMT_A4R4G4B4};
        p.alphaBackBufferFormats = {FMT_A8R8G8B8};
        p.multiSampleTypes = {2, 4};
        p.nonMaskableQualityLevels = 4;
        p.textureMemory = 256u << 20;
        SetText(p.identifier.description, sizeof p.identifier.description, "Brontavax software device (full)");
        p.identifier.deviceId = 0x0002;
    }
    SetText(p.identifier.driver, sizeof p.identifier.driver, "brontavax_gfx");
    SetText(p.identifier.deviceName, sizeof p.identifier.deviceName, "\\\\.\\DISPLAY1");
    p.identifier.vendorId = 0xB0B0;
    p.identifier.driverVersion = 0x0001000000000000ull;
    return p;
}

// The match is exact, case included. *kind is written only on a match, so a default the caller put
// there survives a false return. The names are those MakeProfile stores, and a new kind needs both
// places changed.
bool ProfileKindFromName(const std::string &name, ProfileKind *kind)
{
    if (name == "minimal") {
        *kind = ProfileKind::Minimal;
        return true;
    }
    if (name == "full") {
        *kind = ProfileKind::Full;
        return true;
    }
    return false;
}

// Lists the 16-bit modes first, sizes in table order, 60 Hz before 75. Each format gets 6 * 2 - 1
// = 11 modes, 22 in all.
std::vector<DisplayMode> DefaultDisplayModes()
{
    struct Size {
        uint32_t w, h;
    };
    const Size sizes[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
    std::vector<DisplayMode> modes;
    for (uint32_t format : {FMT_R5G6B5, FMT_X8R8G8B8}) {
        for (const Size &s : sizes) {
            for (uint32_t rate : {60u, 75u}) {
                // The test is on width, so a wider size added to the table loses its 75 Hz mode as
                // well.
                if (s.w >= 1920 && rate == 75)
                    continue;
                modes.push_back({s.w, s.h, rate, format});
            }
        }
    }
    return modes;
}

}  // namespace gfx
