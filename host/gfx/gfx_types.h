// Constants and plain records of the graphics device, in the shape of Direct3D 9.
// Every numeric value here is the one stored data and the engine's tables rely on: texture
// formats inside native texture chunks, render-state and stage-state numbers used as cache
// indices, FVF bits, capability bits and result codes.
#pragma once

#include <cstdint>

namespace os {
// A forward declaration is enough because only pointers to it are used here, which keeps the
// windowing header out of every user of these types.
class Window;
}

namespace gfx {

using Result = int32_t;
using WindowHandle = os::Window *;

// Only the sign counts: codes with the top bit set are negative and mean failure, while zero and
// positive values both mean success. Comparing with OK instead would treat positive codes as
// errors.
inline bool Succeeded(Result r) { return r >= 0; }
inline bool Failed(Result r) { return r < 0; }

// ---- Result codes -------------------------------------------------------------------------
enum : Result {
    OK = 0,
    // The cast is required: the hexadecimal literal does not fit a signed 32-bit value, and an
    // enum with a fixed underlying type rejects the narrowing.
    ERR_WRONGTEXTUREFORMAT = int32_t(0x88760818),
    ERR_UNSUPPORTEDCOLOROPERATION = int32_t(0x88760819),
    ERR_UNSUPPORTEDCOLORARG = int32_t(0x8876081A),
    ERR_UNSUPPORTEDALPHAOPERATION = int32_t(0x8876081B),
    ERR_UNSUPPORTEDALPHAARG = int32_t(0x8876081C),
    ERR_TOOMANYOPERATIONS = int32_t(0x8876081D),
    ERR_CONFLICTINGTEXTUREFILTER = int32_t(0x8876081E),
    ERR_UNSUPPORTEDTEXTUREFILTER = int32_t(0x88760823),
    ERR_DRIVERINTERNALERROR = int32_t(0x88760827),
    ERR_NOTFOUND = int32_t(0x88760866),
    ERR_MOREDATA = int32_t(0x88760867),
    ERR_DEVICELOST = int32_t(0x88760868),
    ERR_DEVICENOTRESET = int32_t(0x88760869),
    ERR_NOTAVAILABLE = int32_t(0x8876086A),
    ERR_OUTOFVIDEOMEMORY = int32_t(0x8876017C),
    ERR_INVALIDDEVICE = int32_t(0x8876086B),
    ERR_INVALIDCALL = int32_t(0x8876086C),
    ERR_WASSTILLDRAWING = int32_t(0x8876021C),
    // This and ERR_FAIL carry the general Windows codes for lack of memory and unspecified
    // failure, so their high half differs from the graphics codes above.
    ERR_OUTOFMEMORY = int32_t(0x8007000E),
    ERR_FAIL = int32_t(0x80004005),
};

// ---- Formats ------------------------------------------------------------------------------
constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    // Going through uint8_t first stops a negative char from spreading its sign over the higher
    // bytes. The first character lands in the lowest byte, so 'D', 'X', 'T', '1' gives 0x31545844
    // and reads in order in little-endian memory.
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// Packed colour names list channels from the highest bits down, so A8R8G8B8 lies in memory as
// blue, green, red, alpha. A new entry stays unknown to the conversion code until GetFormatInfo
// has a case for it.
enum Format : uint32_t {
    FMT_UNKNOWN = 0,
    FMT_R8G8B8 = 20,
    FMT_A8R8G8B8 = 21,
    FMT_X8R8G8B8 = 22,
    FMT_R5G6B5 = 23,
    FMT_X1R5G5B5 = 24,
    FMT_A1R5G5B5 = 25,
    FMT_A4R4G4B4 = 26,
    FMT_R3G3B2 = 27,
    FMT_A8 = 28,
    FMT_A8R3G3B2 = 29,
    FMT_X4R4G4B4 = 30,
    FMT_A2B10G10R10 = 31,
    FMT_A8B8G8R8 = 32,
    FMT_X8B8G8R8 = 33,
    FMT_G16R16 = 34,
    FMT_A2R10G10B10 = 35,
    FMT_A16B16G16R16 = 36,
    // The index is the low byte and alpha the high one, as DecodeRow reads them.
    FMT_A8P8 = 40,
    FMT_P8 = 41,
    FMT_L8 = 50,
    FMT_A8L8 = 51,
    FMT_A4L4 = 52,
    FMT_V8U8 = 60,
    FMT_L6V5U5 = 61,
    FMT_X8L8V8U8 = 62,
    FMT_Q8W8V8U8 = 63,
    FMT_V16U16 = 64,
    FMT_A2W10V10U10 = 67,
    FMT_D16_LOCKABLE = 70,
    FMT_D32 = 71,
    FMT_D15S1 = 73,
    FMT_D24S8 = 75,
    FMT_D24X8 = 77,
    FMT_D24X4S4 = 79,
    FMT_D16 = 80,
    FMT_L16 = 81,
    FMT_D32F_LOCKABLE = 82,
    FMT_D24FS8 = 83,
    // These three describe buffer contents, not pixels, so GetFormatInfo reports no size for them.
    FMT_VERTEXDATA = 100,
    FMT_INDEX16 = 101,
    FMT_INDEX32 = 102,
    FMT_Q16W16V16U16 = 110,
    FMT_R16F = 111,
    FMT_G16R16F = 112,
    FMT_A16B16G16R16F = 113,
    FMT_R32F = 114,
    FMT_G32R32F = 115,
    FMT_A32B32G32R32F = 116,
    FMT_CxV8U8 = 117,
    // The compressed formats are character codes far above the small numbers, so a format cannot
    // index a dense table directly. The five differ only in their top byte.
    FMT_DXT1 = MakeFourCC('D', 'X', 'T', '1'),
    FMT_DXT2 = MakeFourCC('D', 'X', 'T', '2'),
    FMT_DXT3 = MakeFourCC('D', 'X', 'T', '3'),
    FMT_DXT4 = MakeFourCC('D', 'X', 'T', '4'),
    FMT_DXT5 = MakeFourCC('D', 'X', 'T', '5'),
};

// Numbering starts at 1, so a zeroed field names no device type; the records below default to
// DEVTYPE_HAL instead.
enum DeviceType : uint32_t { DEVTYPE_HAL = 1, DEVTYPE_REF = 2, DEVTYPE_SW = 3, DEVTYPE_NULLREF = 4 };

// SurfaceDesc and BufferDesc store these in their type fields as plain uint32_t.
enum ResourceType : uint32_t {
    RTYPE_SURFACE = 1,
    RTYPE_VOLUME = 2,
    RTYPE_TEXTURE = 3,
    RTYPE_VOLUMETEXTURE = 4,
    RTYPE_CUBETEXTURE = 5,
    RTYPE_VERTEXBUFFER = 6,
    RTYPE_INDEXBUFFER = 7,
};

// Here zero is a real choice: a zeroed description means POOL_DEFAULT.
enum Pool : uint32_t { POOL_DEFAULT = 0, POOL_MANAGED = 1, POOL_SYSTEMMEM = 2, POOL_SCRATCH = 3 };

// Single bits, meant to be ORed together; the unused positions, such as 0x4, are gaps to keep.
enum : uint32_t {
    USAGE_RENDERTARGET = 0x1,
    USAGE_DEPTHSTENCIL = 0x2,
    USAGE_WRITEONLY = 0x8,
    USAGE_SOFTWAREPROCESSING = 0x10,
    USAGE_DONOTCLIP = 0x20,
    USAGE_POINTS = 0x40,
    USAGE_RTPATCHES = 0x80,
    USAGE_NPATCHES = 0x100,
    USAGE_DYNAMIC = 0x200,
    USAGE_AUTOGENMIPMAP = 0x400,
    USAGE_DMAP = 0x4000,
};

// Single bits again. As in Direct3D, LOCK_DISCARD gives up the old contents, while
// LOCK_NOOVERWRITE keeps them and promises not to touch data already used for drawing.
enum : uint32_t {
    LOCK_READONLY = 0x10,
    LOCK_NOSYSLOCK = 0x800,
    LOCK_NOOVERWRITE = 0x1000,
    LOCK_DISCARD = 0x2000,
    LOCK_DONOTWAIT = 0x4000,
    LOCK_NO_DIRTY_UPDATE = 0x8000,
};

// The number is axis * 2 plus 1 for the negative side, so negative Y is 1 * 2 + 1 = 3. Code that
// walks the faces in order depends on this sequence.
enum CubeFace : uint32_t {
    CUBEMAP_FACE_POSITIVE_X = 0,
    CUBEMAP_FACE_NEGATIVE_X = 1,
    CUBEMAP_FACE_POSITIVE_Y = 2,
    CUBEMAP_FACE_NEGATIVE_Y = 3,
    CUBEMAP_FACE_POSITIVE_Z = 4,
    CUBEMAP_FACE_NEGATIVE_Z = 5,
};

enum : uint32_t { MULTISAMPLE_NONE = 0, MULTISAMPLE_NONMASKABLE = 1 };  // 2..16: sample count

// No effect has the value 0, which is what PresentParameters starts with, so one has to be chosen
// explicitly.
enum SwapEffect : uint32_t { SWAPEFFECT_DISCARD = 1, SWAPEFFECT_FLIP = 2, SWAPEFFECT_COPY = 3 };

// These are bits, not counts: three intervals is 4 and four is 8. That lets the capabilities
// record combine the supported ones in a single mask.
enum : uint32_t {
    PRESENT_INTERVAL_DEFAULT = 0,
    PRESENT_INTERVAL_ONE = 1,
    PRESENT_INTERVAL_TWO = 2,
    PRESENT_INTERVAL_THREE = 4,
    PRESENT_INTERVAL_FOUR = 8,
    PRESENT_INTERVAL_IMMEDIATE = 0x80000000,
};

enum : uint32_t { PRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1 };

// The three vertex-processing bits are alternatives, of which Direct3D expects exactly one; the
// others can be added freely.
enum : uint32_t {
    CREATE_FPU_PRESERVE = 0x2,
    CREATE_MULTITHREADED = 0x4,
    CREATE_PUREDEVICE = 0x10,
    CREATE_SOFTWARE_VERTEXPROCESSING = 0x20,
    CREATE_HARDWARE_VERTEXPROCESSING = 0x40,
    CREATE_MIXED_VERTEXPROCESSING = 0x80,
};

// Depth and stencil are separate bits though they may share a pixel. Clearing only one of them in
// D24S8 has to preserve the other's bits, which is what ReplaceWordBits allows.
enum : uint32_t { CLEAR_TARGET = 0x1, CLEAR_ZBUFFER = 0x2, CLEAR_STENCIL = 0x4 };

// The type decides how many vertices a count of primitives needs: 10 triangles take 30 vertices as
// a list but 12 as a strip or fan.
enum PrimitiveType : uint32_t {
    PT_POINTLIST = 1,
    PT_LINELIST = 2,
    PT_LINESTRIP = 3,
    PT_TRIANGLELIST = 4,
    PT_TRIANGLESTRIP = 5,
    PT_TRIANGLEFAN = 6,
};

// ---- Render states ------------------------------------------------------------------------
enum RenderStateType : uint32_t {
    // The numbers are sparse, and a cache indexed by them simply leaves the gaps unused. Closing
    // the gaps would move every later state.
    RS_ZENABLE = 7,
    RS_FILLMODE = 8,
    RS_SHADEMODE = 9,
    RS_ZWRITEENABLE = 14,
    RS_ALPHATESTENABLE = 15,
    RS_LASTPIXEL = 16,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_CULLMODE = 22,
    RS_ZFUNC = 23,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_DITHERENABLE = 26,
    RS_ALPHABLENDENABLE = 27,
    RS_FOGENABLE = 28,
    RS_SPECULARENABLE = 29,
    RS_FOGCOLOR = 34,
    RS_FOGTABLEMODE = 35,
    // State values are 32-bit words, and the fog distances and density travel as the bit pattern
    // of a float: 1.0f is 0x3F800000. Converting the number to an integer instead would pass a
    // tiny fraction.
    RS_FOGSTART = 36,
    RS_FOGEND = 37,
    RS_FOGDENSITY = 38,
    RS_RANGEFOGENABLE = 48,
    RS_STENCILENABLE = 52,
    RS_STENCILFAIL = 53,
    RS_STENCILZFAIL = 54,
    RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56,
    RS_STENCILREF = 57,
    RS_STENCILMASK = 58,
    RS_STENCILWRITEMASK = 59,
    RS_TEXTUREFACTOR = 60,
    // Sets 0 to 7 are 128 + n. The higher sets continue elsewhere, from RS_WRAP8, so one formula
    // does not cover all sixteen.
    RS_WRAP0 = 128,
    RS_WRAP1 = 129,
    RS_WRAP2 = 130,
    RS_WRAP3 = 131,
    RS_WRAP4 = 132,
    RS_WRAP5 = 133,
    RS_WRAP6 = 134,
    RS_WRAP7 = 135,
    RS_CLIPPING = 136,
    RS_LIGHTING = 137,
    RS_AMBIENT = 139,
    RS_FOGVERTEXMODE = 140,
    RS_COLORVERTEX = 141,
    RS_LOCALVIEWER = 142,
    RS_NORMALIZENORMALS = 143,
    RS_DIFFUSEMATERIALSOURCE = 145,
    RS_SPECULARMATERIALSOURCE = 146,
    RS_AMBIENTMATERIALSOURCE = 147,
    RS_EMISSIVEMATERIALSOURCE = 148,
    RS_VERTEXBLEND = 151,
    RS_CLIPPLANEENABLE = 152,
    RS_POINTSIZE = 154,
    RS_POINTSIZE_MIN = 155,
    RS_POINTSPRITEENABLE = 156,
    RS_POINTSCALEENABLE = 157,
    RS_POINTSCALE_A = 158,
    RS_POINTSCALE_B = 159,
    RS_POINTSCALE_C = 160,
    RS_MULTISAMPLEANTIALIAS = 161,
    RS_MULTISAMPLEMASK = 162,
    RS_PATCHEDGESTYLE = 163,
    RS_DEBUGMONITORTOKEN = 165,
    RS_POINTSIZE_MAX = 166,
    RS_INDEXEDVERTEXBLENDENABLE = 167,
    RS_COLORWRITEENABLE = 168,
    RS_TWEENFACTOR = 170,
    RS_BLENDOP = 171,
    RS_POSITIONDEGREE = 172,
    RS_NORMALDEGREE = 173,
    RS_SCISSORTESTENABLE = 174,
    RS_SLOPESCALEDEPTHBIAS = 175,
    RS_ANTIALIASEDLINEENABLE = 176,
    RS_MINTESSELLATIONLEVEL = 178,
    RS_MAXTESSELLATIONLEVEL = 179,
    RS_ADAPTIVETESS_X = 180,
    RS_ADAPTIVETESS_Y = 181,
    RS_ADAPTIVETESS_Z = 182,
    RS_ADAPTIVETESS_W = 183,
    RS_ENABLEADAPTIVETESSELLATION = 184,
    RS_TWOSIDEDSTENCILMODE = 185,
    // The four counter-clockwise states repeat RS_STENCILFAIL to RS_STENCILFUNC in the same order,
    // each 133 higher. Reference and masks have no second version and serve both sides.
    RS_CCW_STENCILFAIL = 186,
    RS_CCW_STENCILZFAIL = 187,
    RS_CCW_STENCILPASS = 188,
    RS_CCW_STENCILFUNC = 189,
    // The masks for targets 1 to 3 are consecutive, but the one for target 0 is
    // RS_COLORWRITEENABLE at 168, so target 0 needs its own case.
    RS_COLORWRITEENABLE1 = 190,
    RS_COLORWRITEENABLE2 = 191,
    RS_COLORWRITEENABLE3 = 192,
    RS_BLENDFACTOR = 193,
    RS_SRGBWRITEENABLE = 194,
    // A float bit pattern, like RS_SLOPESCALEDEPTHBIAS.
    RS_DEPTHBIAS = 195,
    // For sets 8 to 15 the state is 190 + n: set 8 gives 198 and set 15 gives 205.
    RS_WRAP8 = 198,
    RS_WRAP15 = 205,
    RS_SEPARATEALPHABLENDENABLE = 206,
    RS_SRCBLENDALPHA = 207,
    RS_DESTBLENDALPHA = 208,
    RS_BLENDOPALPHA = 209,
};
// One more than the highest state, RS_BLENDOPALPHA at 209, so an array of this size can be indexed
// by any state above. It must grow if a higher state is added.
constexpr uint32_t kRenderStateCount = 210;

// The matching capability bit is 1 << (value - 1): BLEND_SRCALPHA, 5, pairs with 0x10. The last
// value is the exception, since PBLENDCAPS_BLENDFACTOR speaks for both blend-factor modes.
enum Blend : uint32_t {
    BLEND_ZERO = 1,
    BLEND_ONE = 2,
    BLEND_SRCCOLOR = 3,
    BLEND_INVSRCCOLOR = 4,
    BLEND_SRCALPHA = 5,
    BLEND_INVSRCALPHA = 6,
    BLEND_DESTALPHA = 7,
    BLEND_INVDESTALPHA = 8,
    BLEND_DESTCOLOR = 9,
    BLEND_INVDESTCOLOR = 10,
    BLEND_SRCALPHASAT = 11,
    BLEND_BOTHSRCALPHA = 12,
    BLEND_BOTHINVSRCALPHA = 13,
    BLEND_BLENDFACTOR = 14,
    BLEND_INVBLENDFACTOR = 15,
};
// Numbered from 1, so a zeroed state is not a valid operation and needs BLENDOP_ADD as its
// starting value.
enum BlendOp : uint32_t {
    BLENDOP_ADD = 1,
    BLENDOP_SUBTRACT = 2,
    BLENDOP_REVSUBTRACT = 3,
    BLENDOP_MIN = 4,
    BLENDOP_MAX = 5,
};
// Value minus 1 is a three-bit set: 1 for less, 2 for equal, 4 for greater. CMP_GREATEREQUAL is 7,
// and 7 - 1 = 6 accepts equal and greater; CMP_NEVER gives 0 and CMP_ALWAYS gives 7. A test can
// therefore be done with one mask instead of a switch.
enum Cmp : uint32_t {
    CMP_NEVER = 1,
    CMP_LESS = 2,
    CMP_EQUAL = 3,
    CMP_LESSEQUAL = 4,
    CMP_GREATER = 5,
    CMP_NOTEQUAL = 6,
    CMP_GREATEREQUAL = 7,
    CMP_ALWAYS = 8,
};
// The value names the winding that is thrown away, not the one that is kept. The capability bit is
// 8 << value, so CULL_CCW pairs with 0x40.
enum Cull : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
enum FillMode : uint32_t { FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum ShadeMode : uint32_t { SHADE_FLAT = 1, SHADE_GOURAUD = 2, SHADE_PHONG = 3 };
// One set of values for both RS_FOGTABLEMODE and RS_FOGVERTEXMODE; unlike most neighbours it
// starts at 0, so a zeroed state means no fog.
enum FogMode : uint32_t { FOG_NONE = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3 };
// The SAT forms stop at the ends of the range and the plain forms wrap: with eight stencil bits,
// 255 goes to 255 under STENCILOP_INCRSAT and to 0 under STENCILOP_INCR.
enum StencilOp : uint32_t {
    STENCILOP_KEEP = 1,
    STENCILOP_ZERO = 2,
    STENCILOP_REPLACE = 3,
    STENCILOP_INCRSAT = 4,
    STENCILOP_DECRSAT = 5,
    STENCILOP_INVERT = 6,
    STENCILOP_INCR = 7,
    STENCILOP_DECR = 8,
};
enum ZBufferType : uint32_t { ZB_FALSE = 0, ZB_TRUE = 1, ZB_USEW = 2 };
// Values for the four material source states, RS_DIFFUSEMATERIALSOURCE to
// RS_EMISSIVEMATERIALSOURCE.
enum MaterialColorSource : uint32_t { MCS_MATERIAL = 0, MCS_COLOR1 = 1, MCS_COLOR2 = 2 };

// ---- Texture stages and samplers ----------------------------------------------------------
constexpr uint32_t kMaxTextureStages = 8;
// Larger than the number of texture stages, so a sampler index must not be used on a stage array
// without a check: samplers 8 to 15 have no stage.
constexpr uint32_t kMaxSamplers = 16;
constexpr uint32_t kMaxStreams = 16;

// The most memory one resource may take, in bytes (surfaces and back buffers, a texture's
// top level or a cube texture's six faces, buffers, decoded images): larger requests are
// refused before anything is allocated.
constexpr uint64_t kLargestAllocation = 256ull << 20;

// Sparse like the render states, with slot 0 and the gaps between 11 and 22 unused.
enum TextureStageStateType : uint32_t {
    TSS_COLOROP = 1,
    TSS_COLORARG1 = 2,
    TSS_COLORARG2 = 3,
    TSS_ALPHAOP = 4,
    TSS_ALPHAARG1 = 5,
    TSS_ALPHAARG2 = 6,
    // The four matrix entries and the two luminance values further down are floats carried as bit
    // patterns.
    TSS_BUMPENVMAT00 = 7,
    TSS_BUMPENVMAT01 = 8,
    TSS_BUMPENVMAT10 = 9,
    TSS_BUMPENVMAT11 = 10,
    TSS_TEXCOORDINDEX = 11,
    TSS_BUMPENVLSCALE = 22,
    TSS_BUMPENVLOFFSET = 23,
    TSS_TEXTURETRANSFORMFLAGS = 24,
    TSS_COLORARG0 = 26,
    TSS_ALPHAARG0 = 27,
    TSS_RESULTARG = 28,
    TSS_CONSTANT = 32,
};
// The highest state, TSS_CONSTANT at 32, plus one.
constexpr uint32_t kTextureStageStateCount = 33;

// The capability bit is 1 << (value - 1): TOP_MODULATE, 4, pairs with 0x8, and TOP_LERP, 26, with
// 0x2000000.
enum TextureOp : uint32_t {
    TOP_DISABLE = 1,
    TOP_SELECTARG1 = 2,
    TOP_SELECTARG2 = 3,
    TOP_MODULATE = 4,
    TOP_MODULATE2X = 5,
    TOP_MODULATE4X = 6,
    TOP_ADD = 7,
    TOP_ADDSIGNED = 8,
    TOP_ADDSIGNED2X = 9,
    TOP_SUBTRACT = 10,
    TOP_ADDSMOOTH = 11,
    TOP_BLENDDIFFUSEALPHA = 12,
    TOP_BLENDTEXTUREALPHA = 13,
    TOP_BLENDFACTORALPHA = 14,
    TOP_BLENDTEXTUREALPHAPM = 15,
    TOP_BLENDCURRENTALPHA = 16,
    TOP_PREMODULATE = 17,
    TOP_MODULATEALPHA_ADDCOLOR = 18,
    TOP_MODULATECOLOR_ADDALPHA = 19,
    TOP_MODULATEINVALPHA_ADDCOLOR = 20,
    TOP_MODULATEINVCOLOR_ADDALPHA = 21,
    TOP_BUMPENVMAP = 22,
    TOP_BUMPENVMAPLUMINANCE = 23,
    TOP_DOTPRODUCT3 = 24,
    TOP_MULTIPLYADD = 25,
    TOP_LERP = 26,
};

// The low four bits pick one source by number, and the two flags above modify it. TA_TEXTURE |
// TA_COMPLEMENT is 0x12; masking with TA_SELECTMASK gives back 2. Compare sources only after
// masking.
enum : uint32_t {
    TA_DIFFUSE = 0,
    TA_CURRENT = 1,
    TA_TEXTURE = 2,
    TA_TFACTOR = 3,
    TA_SPECULAR = 4,
    TA_TEMP = 5,
    TA_CONSTANT = 6,
    TA_SELECTMASK = 0xF,
    TA_COMPLEMENT = 0x10,
    TA_ALPHAREPLICATE = 0x20,
};

// Held in the upper half of TSS_TEXCOORDINDEX, with the coordinate set in the lower half: 0x10001
// is the camera-space normal with set 1. These are numbers, not flags; 0x30000 is the reflection
// vector, not normal and position together, so compare the whole upper half.
enum : uint32_t {
    TSS_TCI_PASSTHRU = 0,
    TSS_TCI_CAMERASPACENORMAL = 0x10000,
    TSS_TCI_CAMERASPACEPOSITION = 0x20000,
    TSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000,
    TSS_TCI_SPHEREMAP = 0x40000,
};

// A count in the low bits with one flag added: three coordinates with projection is 3 | 256 = 259.
// Strip TTFF_PROJECTED before using the count.
enum : uint32_t {
    TTFF_DISABLE = 0,
    TTFF_COUNT1 = 1,
    TTFF_COUNT2 = 2,
    TTFF_COUNT3 = 3,
    TTFF_COUNT4 = 4,
    TTFF_PROJECTED = 256,
};

enum SamplerStateType : uint32_t {
    SAMP_ADDRESSU = 1,
    SAMP_ADDRESSV = 2,
    SAMP_ADDRESSW = 3,
    SAMP_BORDERCOLOR = 4,
    SAMP_MAGFILTER = 5,
    SAMP_MINFILTER = 6,
    SAMP_MIPFILTER = 7,
    // A float bit pattern; the filter and address states around it are plain integers.
    SAMP_MIPMAPLODBIAS = 8,
    SAMP_MAXMIPLEVEL = 9,
    SAMP_MAXANISOTROPY = 10,
    SAMP_SRGBTEXTURE = 11,
    SAMP_ELEMENTINDEX = 12,
    SAMP_DMAPOFFSET = 13,
};
// The highest sampler state, 13, plus one; slot 0 stays unused.
constexpr uint32_t kSamplerStateCount = 14;

// The first four pair with capability bit 1 << (value - 1), but TADDRESS_MIRRORONCE does not: 0x10
// is taken by PTADDRESSCAPS_INDEPENDENTUV, so its bit is 0x20.
enum TextureAddress : uint32_t {
    TADDRESS_WRAP = 1,
    TADDRESS_MIRROR = 2,
    TADDRESS_CLAMP = 3,
    TADDRESS_BORDER = 4,
    TADDRESS_MIRRORONCE = 5,
};
// Values 4 and 5 are absent, so a table indexed by filter needs eight entries with two left empty.
enum TextureFilter : uint32_t {
    TEXF_NONE = 0,
    TEXF_POINT = 1,
    TEXF_LINEAR = 2,
    TEXF_ANISOTROPIC = 3,
    TEXF_PYRAMIDALQUAD = 6,
    TEXF_GAUSSIANQUAD = 7,
};

// ---- Transforms ---------------------------------------------------------------------------
enum TransformStateType : uint32_t {
    // Numbers double as slots: texture stage n uses TS_TEXTURE0 + n, ending at 23 for stage 7.
    TS_VIEW = 2,
    TS_PROJECTION = 3,
    TS_TEXTURE0 = 16,
    TS_TEXTURE7 = 23,
    TS_WORLD = 256,
    TS_WORLD1 = 257,
    TS_WORLD2 = 258,
    TS_WORLD3 = 259,
};
// Room for world matrices 0 to 255, the last in slot 511; view, projection and texture transforms
// lie below 256.
constexpr uint32_t kTransformSlots = 512;  // TS_WORLDMATRIX(n) = 256 + n

// ---- Vertex formats -----------------------------------------------------------------------
enum : uint32_t {
    FVF_RESERVED0 = 0x1,
    // Position kinds are numbers inside this mask, not flags: FVF_XYZB1, 0x6, contains the bits of
    // both FVF_XYZ and FVF_XYZRHW. Always compare fvf & FVF_POSITION_MASK with a whole value;
    // testing single bits would mistake blended positions for transformed ones.
    FVF_POSITION_MASK = 0x400E,
    FVF_XYZ = 0x2,
    FVF_XYZRHW = 0x4,
    FVF_XYZB1 = 0x6,
    FVF_XYZB2 = 0x8,
    FVF_XYZB3 = 0xA,
    FVF_XYZB4 = 0xC,
    FVF_XYZB5 = 0xE,
    FVF_XYZW = 0x4002,
    FVF_NORMAL = 0x10,
    FVF_PSIZE = 0x20,
    FVF_DIFFUSE = 0x40,
    FVF_SPECULAR = 0x80,
    FVF_TEXCOUNT_MASK = 0xF00,
    // A shift count, unlike its neighbours, and not to be ORed into a format. The number of sets
    // is (fvf & FVF_TEXCOUNT_MASK) >> 8, so 0x200 means two.
    FVF_TEXCOUNT_SHIFT = 8,
    FVF_TEX0 = 0x000,
    FVF_TEX1 = 0x100,
    FVF_TEX2 = 0x200,
    FVF_TEX3 = 0x300,
    FVF_TEX4 = 0x400,
    FVF_TEX5 = 0x500,
    FVF_TEX6 = 0x600,
    FVF_TEX7 = 0x700,
    FVF_TEX8 = 0x800,
    // Says that the last blend weight of the position holds four packed matrix indices, not a
    // float; the next flag does the same with colour byte order.
    FVF_LASTBETA_UBYTE4 = 0x1000,
    FVF_LASTBETA_D3DCOLOR = 0x8000,
};
// Size code of texture set i lives in bits 16 + 2i: 0 two floats, 1 three, 2 four, 3 one.
constexpr uint32_t FvfTexCoordSize1(uint32_t i) { return 3u << (i * 2 + 16); }
// The code for two floats is zero, so a set without any size code already has two; the unused
// parameter keeps the four helpers interchangeable.
constexpr uint32_t FvfTexCoordSize2(uint32_t) { return 0u; }
constexpr uint32_t FvfTexCoordSize3(uint32_t i) { return 1u << (i * 2 + 16); }
constexpr uint32_t FvfTexCoordSize4(uint32_t i) { return 2u << (i * 2 + 16); }

// One byte wide to fit VertexElement::type. The float types occupy 4 * (value + 1) bytes, so
// DECLTYPE_FLOAT3 takes 12; the formula does not hold for the rest.
enum DeclType : uint8_t {
    DECLTYPE_FLOAT1 = 0,
    DECLTYPE_FLOAT2 = 1,
    DECLTYPE_FLOAT3 = 2,
    DECLTYPE_FLOAT4 = 3,
    DECLTYPE_D3DCOLOR = 4,
    DECLTYPE_UBYTE4 = 5,
    DECLTYPE_SHORT2 = 6,
    DECLTYPE_SHORT4 = 7,
    DECLTYPE_UBYTE4N = 8,
    DECLTYPE_SHORT2N = 9,
    DECLTYPE_SHORT4N = 10,
    DECLTYPE_USHORT2N = 11,
    DECLTYPE_USHORT4N = 12,
    DECLTYPE_UDEC3 = 13,
    DECLTYPE_DEC3N = 14,
    DECLTYPE_FLOAT16_2 = 15,
    DECLTYPE_FLOAT16_4 = 16,
    DECLTYPE_UNUSED = 17,
};
enum DeclMethod : uint8_t { DECLMETHOD_DEFAULT = 0 };
// A usage is paired with usageIndex, so several texture coordinate sets share DECLUSAGE_TEXCOORD
// and differ by index. DECLUSAGE_POSITIONT marks positions that are already transformed.
enum DeclUsage : uint8_t {
    DECLUSAGE_POSITION = 0,
    DECLUSAGE_BLENDWEIGHT = 1,
    DECLUSAGE_BLENDINDICES = 2,
    DECLUSAGE_NORMAL = 3,
    DECLUSAGE_PSIZE = 4,
    DECLUSAGE_TEXCOORD = 5,
    DECLUSAGE_TANGENT = 6,
    DECLUSAGE_BINORMAL = 7,
    DECLUSAGE_TESSFACTOR = 8,
    DECLUSAGE_POSITIONT = 9,
    DECLUSAGE_COLOR = 10,
    DECLUSAGE_FOG = 11,
    DECLUSAGE_DEPTH = 12,
    DECLUSAGE_SAMPLE = 13,
};

// The members fill eight bytes without padding. It has no default values, so a local element that
// is not initialised holds garbage.
struct VertexElement {
    uint16_t stream;
    uint16_t offset;
    uint8_t type;
    uint8_t method;
    uint8_t usage;
    uint8_t usageIndex;
};
// Ends an element list: a scan stops at stream 0xFF, which no real stream can have since
// kMaxStreams is 16. Without it a scan has no way to find the end.
constexpr VertexElement kDeclEnd = {0xFF, 0, DECLTYPE_UNUSED, 0, 0, 0};
constexpr uint32_t kMaxVertexElements = 64;

// ---- Capability bits ----------------------------------------------------------------------
enum : uint32_t { CAPS_READ_SCANLINE = 0x20000 };
// Each group of bits belongs to its own field of Caps, and values repeat between groups: 0x20000
// means gamma here but scan-line reading in the group above. Nothing in the types catches a bit
// placed in the wrong field.
enum : uint32_t {
    CAPS2_FULLSCREENGAMMA = 0x20000,
    CAPS2_CANCALIBRATEGAMMA = 0x100000,
    CAPS2_CANMANAGERESOURCE = 0x10000000,
    CAPS2_DYNAMICTEXTURES = 0x20000000,
    CAPS2_CANAUTOGENMIPMAP = 0x40000000,
};
enum : uint32_t { CAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD = 0x20, CAPS3_COPY_TO_VIDMEM = 0x100 };
enum : uint32_t {
    DEVCAPS_EXECUTESYSTEMMEMORY = 0x10,
    DEVCAPS_EXECUTEVIDEOMEMORY = 0x20,
    DEVCAPS_TLVERTEXSYSTEMMEMORY = 0x40,
    DEVCAPS_TLVERTEXVIDEOMEMORY = 0x80,
    DEVCAPS_TEXTURESYSTEMMEMORY = 0x100,
    DEVCAPS_TEXTUREVIDEOMEMORY = 0x200,
    DEVCAPS_DRAWPRIMTLVERTEX = 0x400,
    DEVCAPS_CANRENDERAFTERFLIP = 0x800,
    DEVCAPS_DRAWPRIMITIVES2 = 0x2000,
    DEVCAPS_DRAWPRIMITIVES2EX = 0x8000,
    DEVCAPS_HWTRANSFORMANDLIGHT = 0x10000,
    DEVCAPS_HWRASTERIZATION = 0x80000,
    DEVCAPS_PUREDEVICE = 0x100000,
};
// For Caps::devCaps2, not devCaps, where the same low bits would mean something else.
enum : uint32_t {
    DEVCAPS2_STREAMOFFSET = 0x1,
    DEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES = 0x10,
    DEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET = 0x40,
};
enum : uint32_t {
    PMISCCAPS_MASKZ = 0x2,
    PMISCCAPS_CULLNONE = 0x10,
    PMISCCAPS_CULLCW = 0x20,
    PMISCCAPS_CULLCCW = 0x40,
    PMISCCAPS_COLORWRITEENABLE = 0x80,
    PMISCCAPS_CLIPTLVERTS = 0x200,
    PMISCCAPS_TSSARGTEMP = 0x400,
    PMISCCAPS_BLENDOP = 0x800,
    PMISCCAPS_PERSTAGECONSTANT = 0x8000,
    PMISCCAPS_SEPARATEALPHABLEND = 0x20000,
};
enum : uint32_t {
    PRASTERCAPS_DITHER = 0x1,
    PRASTERCAPS_ZTEST = 0x10,
    PRASTERCAPS_FOGVERTEX = 0x80,
    PRASTERCAPS_FOGTABLE = 0x100,
    PRASTERCAPS_MIPMAPLODBIAS = 0x2000,
    PRASTERCAPS_FOGRANGE = 0x10000,
    PRASTERCAPS_ANISOTROPY = 0x20000,
    PRASTERCAPS_WBUFFER = 0x40000,
    PRASTERCAPS_WFOG = 0x100000,
    PRASTERCAPS_ZFOG = 0x200000,
    PRASTERCAPS_COLORPERSPECTIVE = 0x400000,
    PRASTERCAPS_SCISSORTEST = 0x1000000,
    PRASTERCAPS_SLOPESCALEDEPTHBIAS = 0x2000000,
    PRASTERCAPS_DEPTHBIAS = 0x4000000,
};
// Serves both the depth and the alpha comparison fields. Each bit is 1 << (comparison - 1):
// CMP_LESSEQUAL, 4, gives 0x8.
enum : uint32_t {
    PCMPCAPS_NEVER = 0x1,
    PCMPCAPS_LESS = 0x2,
    PCMPCAPS_EQUAL = 0x4,
    PCMPCAPS_LESSEQUAL = 0x8,
    PCMPCAPS_GREATER = 0x10,
    PCMPCAPS_NOTEQUAL = 0x20,
    PCMPCAPS_GREATEREQUAL = 0x40,
    PCMPCAPS_ALWAYS = 0x80,
};
// Used separately for source and destination, since a device may support a factor on one side
// only.
enum : uint32_t {
    PBLENDCAPS_ZERO = 0x1,
    PBLENDCAPS_ONE = 0x2,
    PBLENDCAPS_SRCCOLOR = 0x4,
    PBLENDCAPS_INVSRCCOLOR = 0x8,
    PBLENDCAPS_SRCALPHA = 0x10,
    PBLENDCAPS_INVSRCALPHA = 0x20,
    PBLENDCAPS_DESTALPHA = 0x40,
    PBLENDCAPS_INVDESTALPHA = 0x80,
    PBLENDCAPS_DESTCOLOR = 0x100,
    PBLENDCAPS_INVDESTCOLOR = 0x200,
    PBLENDCAPS_SRCALPHASAT = 0x400,
    PBLENDCAPS_BOTHSRCALPHA = 0x800,
    PBLENDCAPS_BOTHINVSRCALPHA = 0x1000,
    PBLENDCAPS_BLENDFACTOR = 0x2000,
};
enum : uint32_t {
    PSHADECAPS_COLORGOURAUDRGB = 0x8,
    PSHADECAPS_SPECULARGOURAUDRGB = 0x200,
    PSHADECAPS_ALPHAGOURAUDBLEND = 0x4000,
    PSHADECAPS_FOGGOURAUD = 0x80000,
};
// Not every bit grants something: PTEXTURECAPS_POW2 and PTEXTURECAPS_SQUAREONLY are restrictions,
// so setting all bits does not describe the most able device. PTEXTURECAPS_NONPOW2CONDITIONAL
// loosens the first of them when both are set.
enum : uint32_t {
    PTEXTURECAPS_PERSPECTIVE = 0x1,
    PTEXTURECAPS_POW2 = 0x2,
    PTEXTURECAPS_ALPHA = 0x4,
    PTEXTURECAPS_SQUAREONLY = 0x20,
    PTEXTURECAPS_TEXREPEATNOTSCALEDBYSIZE = 0x40,
    PTEXTURECAPS_ALPHAPALETTE = 0x80,
    PTEXTURECAPS_NONPOW2CONDITIONAL = 0x100,
    PTEXTURECAPS_PROJECTED = 0x400,
    PTEXTURECAPS_CUBEMAP = 0x800,
    PTEXTURECAPS_VOLUMEMAP = 0x2000,
    PTEXTURECAPS_MIPMAP = 0x4000,
    PTEXTURECAPS_MIPVOLUMEMAP = 0x8000,
    PTEXTURECAPS_MIPCUBEMAP = 0x10000,
    PTEXTURECAPS_CUBEMAP_POW2 = 0x20000,
    PTEXTURECAPS_VOLUMEMAP_POW2 = 0x40000,
};
// Three groups built alike from TextureFilter: 0x80 << filter for minifying, 0x8000 << filter for
// mip levels and 0x800000 << filter for magnifying. TEXF_LINEAR, 2, thus gives 0x200, 0x20000 and
// 0x2000000.
enum : uint32_t {
    PTFILTERCAPS_MINFPOINT = 0x100,
    PTFILTERCAPS_MINFLINEAR = 0x200,
    PTFILTERCAPS_MINFANISOTROPIC = 0x400,
    PTFILTERCAPS_MIPFPOINT = 0x10000,
    PTFILTERCAPS_MIPFLINEAR = 0x20000,
    PTFILTERCAPS_MAGFPOINT = 0x1000000,
    PTFILTERCAPS_MAGFLINEAR = 0x2000000,
    PTFILTERCAPS_MAGFANISOTROPIC = 0x4000000,
};
enum : uint32_t {
    PTADDRESSCAPS_WRAP = 0x1,
    PTADDRESSCAPS_MIRROR = 0x2,
    PTADDRESSCAPS_CLAMP = 0x4,
    PTADDRESSCAPS_BORDER = 0x8,
    PTADDRESSCAPS_INDEPENDENTUV = 0x10,
    PTADDRESSCAPS_MIRRORONCE = 0x20,
};
enum : uint32_t {
    LINECAPS_TEXTURE = 0x1,
    LINECAPS_ZTEST = 0x2,
    LINECAPS_BLEND = 0x4,
    LINECAPS_ALPHACMP = 0x8,
    LINECAPS_FOG = 0x10,
};
// Bits follow StencilOp as 1 << (value - 1), except STENCILCAPS_TWOSIDED, which announces a mode
// and not an operation.
enum : uint32_t {
    STENCILCAPS_KEEP = 0x1,
    STENCILCAPS_ZERO = 0x2,
    STENCILCAPS_REPLACE = 0x4,
    STENCILCAPS_INCRSAT = 0x8,
    STENCILCAPS_DECRSAT = 0x10,
    STENCILCAPS_INVERT = 0x20,
    STENCILCAPS_INCR = 0x40,
    STENCILCAPS_DECR = 0x80,
    STENCILCAPS_TWOSIDED = 0x100,
};
// The low 16 bits are a mask around a number, the count of texture coordinate sets, and the other
// two are flags in the same word.
enum : uint32_t { FVFCAPS_TEXCOORDCOUNTMASK = 0xFFFF, FVFCAPS_DONOTSTRIPELEMENTS = 0x80000, FVFCAPS_PSIZE = 0x100000 };
enum : uint32_t {
    TEXOPCAPS_DISABLE = 0x1,
    TEXOPCAPS_SELECTARG1 = 0x2,
    TEXOPCAPS_SELECTARG2 = 0x4,
    TEXOPCAPS_MODULATE = 0x8,
    TEXOPCAPS_MODULATE2X = 0x10,
    TEXOPCAPS_MODULATE4X = 0x20,
    TEXOPCAPS_ADD = 0x40,
    TEXOPCAPS_ADDSIGNED = 0x80,
    TEXOPCAPS_ADDSIGNED2X = 0x100,
    TEXOPCAPS_SUBTRACT = 0x200,
    TEXOPCAPS_ADDSMOOTH = 0x400,
    TEXOPCAPS_BLENDDIFFUSEALPHA = 0x800,
    TEXOPCAPS_BLENDTEXTUREALPHA = 0x1000,
    TEXOPCAPS_BLENDFACTORALPHA = 0x2000,
    TEXOPCAPS_BLENDTEXTUREALPHAPM = 0x4000,
    TEXOPCAPS_BLENDCURRENTALPHA = 0x8000,
    TEXOPCAPS_PREMODULATE = 0x10000,
    TEXOPCAPS_MODULATEALPHA_ADDCOLOR = 0x20000,
    TEXOPCAPS_MODULATECOLOR_ADDALPHA = 0x40000,
    TEXOPCAPS_MODULATEINVALPHA_ADDCOLOR = 0x80000,
    TEXOPCAPS_MODULATEINVCOLOR_ADDALPHA = 0x100000,
    TEXOPCAPS_BUMPENVMAP = 0x200000,
    TEXOPCAPS_BUMPENVMAPLUMINANCE = 0x400000,
    TEXOPCAPS_DOTPRODUCT3 = 0x800000,
    TEXOPCAPS_MULTIPLYADD = 0x1000000,
    TEXOPCAPS_LERP = 0x2000000,
};
enum : uint32_t {
    VTXPCAPS_TEXGEN = 0x1,
    VTXPCAPS_MATERIALSOURCE7 = 0x2,
    VTXPCAPS_DIRECTIONALLIGHTS = 0x8,
    VTXPCAPS_POSITIONALLIGHTS = 0x10,
    VTXPCAPS_LOCALVIEWER = 0x20,
    VTXPCAPS_TWEENING = 0x40,
};
// From DECLTYPE_UBYTE4N on, the bit is 1 << (type - 7), so DECLTYPE_FLOAT16_4, 16, gives 0x200.
// DECLTYPE_UBYTE4 stands apart at 0x1. The float, colour and plain short types have no bit to
// query.
enum : uint32_t {
    DTCAPS_UBYTE4 = 0x1,
    DTCAPS_UBYTE4N = 0x2,
    DTCAPS_SHORT2N = 0x4,
    DTCAPS_SHORT4N = 0x8,
    DTCAPS_USHORT2N = 0x10,
    DTCAPS_USHORT4N = 0x20,
    DTCAPS_UDEC3 = 0x40,
    DTCAPS_DEC3N = 0x80,
    DTCAPS_FLOAT16_2 = 0x100,
    DTCAPS_FLOAT16_4 = 0x200,
};

// The major number sits above the minor, so versions of the same shader kind compare correctly as
// integers: 1.1 is 0xFFFE0101, below 2.0 at 0xFFFE0200. The minor number must stay under 256.
constexpr uint32_t VertexShaderVersion(uint32_t major, uint32_t minor) { return 0xFFFE0000u | (major << 8) | minor; }
// Differs from the vertex form in the upper half, so the two kinds must not be compared with each
// other; 1.4 is 0xFFFF0104.
constexpr uint32_t PixelShaderVersion(uint32_t major, uint32_t minor) { return 0xFFFF0000u | (major << 8) | minor; }

// ---- Records ------------------------------------------------------------------------------
struct ShaderCaps20 {
    uint32_t caps = 0;
    int32_t dynamicFlowControlDepth = 0;
    int32_t numTemps = 0;
    int32_t staticFlowControlDepth = 0;
    int32_t numInstructionSlots = 0;  // pixel shaders only
};

// The device capabilities record, field for field in the order programmers know it.
struct Caps {
    // The only member that does not start at zero. Everything else begins as unsupported or a
    // limit of nothing, so a field that is forgotten when filling the record under-reports the
    // device.
    uint32_t deviceType = DEVTYPE_HAL;
    uint32_t adapterOrdinal = 0;
    uint32_t caps = 0, caps2 = 0, caps3 = 0;
    uint32_t presentationIntervals = 0;
    uint32_t cursorCaps = 0;
    uint32_t devCaps = 0;
    uint32_t primitiveMiscCaps = 0;
    uint32_t rasterCaps = 0;
    uint32_t zCmpCaps = 0;
    uint32_t srcBlendCaps = 0, destBlendCaps = 0;
    uint32_t alphaCmpCaps = 0;
    uint32_t shadeCaps = 0;
    uint32_t textureCaps = 0;
    uint32_t textureFilterCaps = 0, cubeTextureFilterCaps = 0, volumeTextureFilterCaps = 0;
    uint32_t textureAddressCaps = 0, volumeTextureAddressCaps = 0;
    uint32_t lineCaps = 0;
    uint32_t maxTextureWidth = 0, maxTextureHeight = 0;
    uint32_t maxVolumeExtent = 0;
    uint32_t maxTextureRepeat = 0;
    uint32_t maxTextureAspectRatio = 0;
    uint32_t maxAnisotropy = 0;
    float maxVertexW = 0.0f;
    float guardBandLeft = 0.0f, guardBandTop = 0.0f, guardBandRight = 0.0f, guardBandBottom = 0.0f;
    float extentsAdjust = 0.0f;
    uint32_t stencilCaps = 0;
    uint32_t fvfCaps = 0;
    uint32_t textureOpCaps = 0;
    uint32_t maxTextureBlendStages = 0;
    uint32_t maxSimultaneousTextures = 0;
    uint32_t vertexProcessingCaps = 0;
    uint32_t maxActiveLights = 0;
    uint32_t maxUserClipPlanes = 0;
    uint32_t maxVertexBlendMatrices = 0;
    // A highest index, not a count like the field before it; zero means no indexed blending.
    uint32_t maxVertexBlendMatrixIndex = 0;
    float maxPointSize = 0.0f;
    uint32_t maxPrimitiveCount = 0;
    uint32_t maxVertexIndex = 0;
    uint32_t maxStreams = 0;
    uint32_t maxStreamStride = 0;
    // Compare with VertexShaderVersion results: zero, meaning no shaders, is below every one of
    // them.
    uint32_t vertexShaderVersion = 0;
    uint32_t maxVertexShaderConst = 0;
    uint32_t pixelShaderVersion = 0;
    float pixelShader1xMaxValue = 0.0f;
    uint32_t devCaps2 = 0;
    float maxNpatchTessellationLevel = 0.0f;
    uint32_t masterAdapterOrdinal = 0;
    uint32_t adapterOrdinalInGroup = 0;
    uint32_t numberOfAdaptersInGroup = 0;
    uint32_t declTypes = 0;
    uint32_t numSimultaneousRTs = 0;
    uint32_t stretchRectFilterCaps = 0;
    ShaderCaps20 vs20Caps;
    ShaderCaps20 ps20Caps;
    uint32_t vertexTextureFilterCaps = 0;
    uint32_t maxVShaderInstructionsExecuted = 0;
    uint32_t maxPShaderInstructionsExecuted = 0;
};

// The text arrays start zeroed, so they read as empty strings. Filling one must leave room for the
// terminator, 511 characters for the long ones and 31 for deviceName.
struct AdapterIdentifier {
    char driver[512] = {};
    char description[512] = {};
    char deviceName[32] = {};
    uint64_t driverVersion = 0;
    uint32_t vendorId = 0, deviceId = 0, subSysId = 0, revision = 0;
    uint8_t deviceIdentifier[16] = {};
    uint32_t whqlLevel = 0;
};

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    // Formats and other enums are kept as uint32_t in these records, so any number can be stored;
    // IsKnownFormat tells whether it means something.
    uint32_t format = FMT_UNKNOWN;
};

struct PresentParameters {
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    uint32_t backBufferFormat = FMT_UNKNOWN;
    uint32_t backBufferCount = 0;
    uint32_t multiSampleType = MULTISAMPLE_NONE;
    uint32_t multiSampleQuality = 0;
    // Zero is not one of the SwapEffect values, so the default must be replaced.
    uint32_t swapEffect = 0;
    WindowHandle deviceWindow = nullptr;
    bool windowed = false;
    bool enableAutoDepthStencil = false;
    // Matters only when enableAutoDepthStencil is set.
    uint32_t autoDepthStencilFormat = FMT_UNKNOWN;
    uint32_t flags = 0;
    uint32_t fullScreenRefreshRate = 0;
    uint32_t presentationInterval = 0;
};

struct DeviceCreationParameters {
    uint32_t adapterOrdinal = 0;
    uint32_t deviceType = DEVTYPE_HAL;
    WindowHandle focusWindow = nullptr;
    // Combination of the CREATE_ bits.
    uint32_t behaviorFlags = 0;
};

struct SurfaceDesc {
    uint32_t format = FMT_UNKNOWN;
    uint32_t type = RTYPE_SURFACE;
    uint32_t usage = 0;
    uint32_t pool = POOL_DEFAULT;
    uint32_t multiSampleType = MULTISAMPLE_NONE;
    uint32_t multiSampleQuality = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct BufferDesc {
    uint32_t format = FMT_UNKNOWN;
    // An index buffer has to overwrite this default, and its fvf stays 0.
    uint32_t type = RTYPE_VERTEXBUFFER;
    uint32_t usage = 0;
    uint32_t pool = POOL_DEFAULT;
    uint32_t size = 0;
    uint32_t fvf = 0;  // vertex buffers only
};

struct LockedRect {
    // Bytes from one row to the next, not pixels: row y starts at bits + y * pitch. For compressed
    // formats a row is a row of blocks, as in RowPitch.
    int32_t pitch = 0;
    void *bits = nullptr;
};

// As in Direct3D, right and bottom lie just outside the area, so the width is right - left and a
// default rectangle is empty.
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Point {
    int32_t x = 0, y = 0;
};

struct ClearRect {  // the rectangle list of Clear: the same shape as Rect
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct Viewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    // The full depth range by default, while the zero size still has to be set before the viewport
    // covers anything.
    float minZ = 0.0f, maxZ = 1.0f;
};

// Row-major 4x4 matrix, row vectors: v' = v * M.
struct Matrix {
    // Starts as all zeros, not as the identity, so a default matrix collapses every vector to
    // zero. With row vectors the translation sits in m[3][0] to m[3][2], and a * b applies a
    // first.
    float m[4][4] = {};
};

struct ColorValue {
    // Alpha also starts at 0, so a default colour is fully transparent, not opaque black.
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct Material {
    ColorValue diffuse, ambient, specular, emissive;
    float power = 0.0f;
};

enum LightType : uint32_t { LIGHT_POINT = 1, LIGHT_SPOT = 2, LIGHT_DIRECTIONAL = 3 };

// The default is a directional light with a zero direction and black colours, so it lights nothing
// until filled in. As in Direct3D, range, attenuation and the cone angles have no effect on
// directional lights.
struct Light {
    uint32_t type = LIGHT_DIRECTIONAL;
    ColorValue diffuse, specular, ambient;
    Vector3 position, direction;
    float range = 0.0f, falloff = 0.0f;
    float attenuation0 = 0.0f, attenuation1 = 0.0f, attenuation2 = 0.0f;
    float theta = 0.0f, phi = 0.0f;
};

struct PaletteEntry {
    // DecodeRow takes flags as alpha. An entry set to red 255 with flags left at 0 decodes to
    // 0x00FF0000, which is transparent.
    uint8_t red = 0, green = 0, blue = 0, flags = 0;
};

struct RasterStatus {
    bool inVBlank = false;
    uint32_t scanLine = 0;
};

// Colour helpers for the 0xAARRGGBB packing the device uses for colours.
constexpr uint32_t ColorArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    // Each part is cut to its low eight bits so that it cannot spill into its neighbour; it is not
    // clamped, so 256 becomes 0. The parts 255, 16, 32, 48 give 0xFF102030.
    return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}
constexpr uint32_t ColorXrgb(uint32_t r, uint32_t g, uint32_t b) { return ColorArgb(0xFF, r, g, b); }

}  // namespace gfx
