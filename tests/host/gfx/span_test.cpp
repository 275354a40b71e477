// The span shaders specialised per draw state against the one span shader that decides per
// pixel, and both against the general per-pixel path: the same draws must give the same bytes on
// every path and with every thread count.
#include "tests/host/gfx/draw_helpers.h"
#include "tests/host/gfx/gfx_test_util.h"

#include "host/gfx/pipeline.h"
#include "host/gfx/span_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace gfx;
using gfx_test::DeviceFixture;
using gfx_test::TLVertex;

namespace {

struct SpanState {
    const char *name;
    uint32_t targetFormat = FMT_X8R8G8B8;
    uint32_t depthFormat = FMT_D24S8;
    bool depth = false;
    uint32_t depthFunc = CMP_LESSEQUAL;
    bool depthWrite = true;
    uint32_t shade = SHADE_GOURAUD;
    uint32_t colourOp = TOP_MODULATE, colourArg1 = TA_TEXTURE, colourArg2 = TA_DIFFUSE;
    uint32_t alphaOp = TOP_MODULATE, alphaArg1 = TA_TEXTURE, alphaArg2 = TA_DIFFUSE;
    uint32_t colourArg0 = TA_CURRENT, result = TA_CURRENT;
    // A second stage (none while its colour operation is TOP_DISABLE), reading a second, smaller
    // texture, clamped, through the first coordinate set.
    uint32_t colourOp1 = TOP_DISABLE, colourArg01 = TA_CURRENT, colourArg11 = TA_TEXTURE, colourArg21 = TA_CURRENT;
    uint32_t alphaOp1 = TOP_SELECTARG2, alphaArg11 = TA_TEXTURE, alphaArg21 = TA_CURRENT;
    uint32_t textureFactor = 0xFFFFFFFF;
    bool stage = true;  // false: stage 0 disabled
    bool texture = true;
    uint32_t textureSize = 16;
    uint32_t minFilter = TEXF_LINEAR, magFilter = TEXF_LINEAR, mipFilter = TEXF_LINEAR;
    uint32_t address = TADDRESS_WRAP;
    uint32_t addressV = 0;  // 0: as across
    bool blend = false;
    uint32_t srcBlend = BLEND_SRCALPHA, destBlend = BLEND_INVSRCALPHA, blendOp = BLENDOP_ADD;
    bool separateAlpha = false;
    uint32_t blendFactor = 0xFFFFFFFF;
    bool alphaTest = false;
    uint32_t alphaFunc = CMP_GREATEREQUAL, alphaRef = 0x70;
    float coordinateScale = 1.0f;  // texture coordinates times this
    bool specular = false;         // specular colours added
    uint32_t fog = FOG_NONE;       // FOG_NONE, or the table mode; vertexFog: the vertices' factor
    bool vertexFog = false;
    bool eyeDepthFog = false;  // table fog on w (a perspective projection) rather than z
    bool transparent = false;  // every vertex's alpha 0
    bool uniform = false;      // each triangle one colour and one depth
    float rhw = 0.0f;          // not 0: every vertex's 1/w (no perspective)
};

// Pre-transformed vertices with a specular colour, whose alpha is the vertex fog factor.
struct SpecularVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};

// Overlapping triangles, some with perspective (1/w differing at the corners), some with the
// same 1/w everywhere, at several depths, with texture coordinates beyond 0..1; transparent: the
// vertices' alpha 0; uniform: each triangle's vertices of one colour and one depth (-0 for some).
std::vector<TLVertex> Triangles(float coordinateScale, bool transparent = false, bool uniform = false,
                                float rhw = 0.0f)
{
    std::vector<TLVertex> v;
    for (int i = 0; i < 16; ++i) {
        const float x = float((i * 13) % 35), y = float((i * 7) % 25);
        const bool perspective = (i % 3) == 1;
        v.push_back({x - 8, y - 6, float(i % 5) / 5.0f, 1.0f, 0xC0FF8040u + uint32_t(i) * 0x0A0B0C0Du, -0.3f, 0});
        v.push_back({x + 20, y + 3, 0.4f, perspective ? 0.25f : 1.0f, 0x90FFFFFFu, 3, 0.5f});
        v.push_back({x + 2, y + 22, 0.8f, perspective ? 1.5f : 1.0f, 0x4F2080F0u, 0.2f, 2.5f});
    }
    for (size_t i = 0; uniform && i < v.size(); i += 3) {
        if (v[i].z == 0.0f)
            v[i].z = -0.0f;
        for (size_t k = 1; k < 3; ++k) {
            v[i + k].colour = v[i].colour;
            v[i + k].z = v[i].z;
        }
    }
    for (TLVertex &vertex : v) {
        if (rhw != 0.0f)
            vertex.rhw = rhw;
        vertex.u *= coordinateScale;
        vertex.v *= coordinateScale;
        if (transparent)
            vertex.colour &= 0x00FFFFFFu;
    }
    return v;
}

// The ways a draw can be shaded: the general per-pixel path, the span shader that decides its
// configuration at every pixel, and the shaders specialised per draw state on a vector path.
enum class Shading { General, PerPixelSpan, Specialised };

// What a draw leaves: the colour target, and the depth buffer's bytes as stored (depth and
// stencil bits).
struct Frame {
    std::vector<uint32_t> colour;
    std::vector<uint8_t> depth;
};

// Draws the triangles with `state` on the chosen shading and vector path and thread count.
Frame Render(const SpanState &state, Shading shading, VectorPath vector, uint32_t threads)
{
    const VectorPath before = ActiveVectorPath();
    EXPECT_TRUE(SetVectorPath(shading == Shading::General ? VectorPath::General : vector));
    SetSpecialisedSpansEnabled(shading == Shading::Specialised);
    DeviceFixture f(ProfileKind::Full, 40, 30, state.depthFormat);
    if (f.device == nullptr)
        return {};
    Device &d = *f.device;
    d.SetRasterThreads(threads);
    gfx_test::PlainStates(d);
    Surface *target = nullptr;
    if (state.targetFormat != FMT_X8R8G8B8) {
        EXPECT_EQ(d.CreateRenderTarget(40, 30, state.targetFormat, 0, 0, true, &target, nullptr), OK);
        EXPECT_EQ(d.SetRenderTarget(0, target), OK);
    }
    d.SetTextureStageState(0, TSS_COLOROP, state.stage ? state.colourOp : TOP_DISABLE);
    d.SetTextureStageState(0, TSS_COLORARG1, state.colourArg1);
    d.SetTextureStageState(0, TSS_COLORARG2, state.colourArg2);
    d.SetTextureStageState(0, TSS_ALPHAOP, state.stage ? state.alphaOp : TOP_DISABLE);
    d.SetTextureStageState(0, TSS_ALPHAARG1, state.alphaArg1);
    d.SetTextureStageState(0, TSS_ALPHAARG2, state.alphaArg2);
    d.SetTextureStageState(0, TSS_COLORARG0, state.colourArg0);
    d.SetTextureStageState(0, TSS_RESULTARG, state.result);
    d.SetTextureStageState(1, TSS_COLOROP, state.colourOp1);
    d.SetTextureStageState(1, TSS_COLORARG0, state.colourArg01);
    d.SetTextureStageState(1, TSS_COLORARG1, state.colourArg11);
    d.SetTextureStageState(1, TSS_COLORARG2, state.colourArg21);
    d.SetTextureStageState(1, TSS_ALPHAOP, state.alphaOp1);
    d.SetTextureStageState(1, TSS_ALPHAARG1, state.alphaArg11);
    d.SetTextureStageState(1, TSS_ALPHAARG2, state.alphaArg21);
    d.SetTextureStageState(1, TSS_TEXCOORDINDEX, 0);
    d.SetRenderState(RS_TEXTUREFACTOR, state.textureFactor);
    Texture *second = nullptr;
    if (state.colourOp1 != TOP_DISABLE) {
        std::vector<uint32_t> texels;
        for (uint32_t i = 0; i < 8 * 8; ++i)
            texels.push_back((i * 0x2545F491u) ^ 0x5F000000u);
        second = gfx_test::MakeTexture(d, 8, 8, texels, 0, USAGE_AUTOGENMIPMAP);
        d.SetTexture(1, second);
        d.SetSamplerState(1, SAMP_MINFILTER, TEXF_LINEAR);
        d.SetSamplerState(1, SAMP_MAGFILTER, TEXF_LINEAR);
        d.SetSamplerState(1, SAMP_MIPFILTER, TEXF_POINT);
        d.SetSamplerState(1, SAMP_ADDRESSU, TADDRESS_CLAMP);
        d.SetSamplerState(1, SAMP_ADDRESSV, TADDRESS_CLAMP);
    }
    Texture *texture = nullptr;
    if (state.texture) {
        std::vector<uint32_t> texels;
        for (uint32_t i = 0; i < state.textureSize * state.textureSize; ++i)
            texels.push_back((i * 0x9E3779B9u) | 0x20000000u);
        // Sizes that are not powers of two get a single level.
        const bool powerOfTwo = (state.textureSize & (state.textureSize - 1)) == 0;
        texture = gfx_test::MakeTexture(d, state.textureSize, state.textureSize, texels, powerOfTwo ? 0 : 1,
                                        powerOfTwo ? uint32_t(USAGE_AUTOGENMIPMAP) : 0u);
        d.SetTexture(0, texture);
    }
    d.SetSamplerState(0, SAMP_MINFILTER, state.minFilter);
    d.SetSamplerState(0, SAMP_MAGFILTER, state.magFilter);
    d.SetSamplerState(0, SAMP_MIPFILTER, state.mipFilter);
    d.SetSamplerState(0, SAMP_ADDRESSU, state.address);
    d.SetSamplerState(0, SAMP_ADDRESSV, state.addressV != 0 ? state.addressV : state.address);
    d.SetSamplerState(0, SAMP_BORDERCOLOR, 0x80FF4020u);
    d.SetRenderState(RS_SHADEMODE, state.shade);
    d.SetRenderState(RS_ALPHABLENDENABLE, state.blend);
    d.SetRenderState(RS_SRCBLEND, state.srcBlend);
    d.SetRenderState(RS_DESTBLEND, state.destBlend);
    d.SetRenderState(RS_BLENDOP, state.blendOp);
    d.SetRenderState(RS_SEPARATEALPHABLENDENABLE, state.separateAlpha);
    d.SetRenderState(RS_BLENDFACTOR, state.blendFactor);
    d.SetRenderState(RS_SRCBLENDALPHA, BLEND_ONE);
    d.SetRenderState(RS_DESTBLENDALPHA, BLEND_ONE);
    d.SetRenderState(RS_ALPHATESTENABLE, state.alphaTest);
    d.SetRenderState(RS_ALPHAREF, state.alphaRef);
    d.SetRenderState(RS_ALPHAFUNC, state.alphaFunc);
    d.SetRenderState(RS_ZENABLE, state.depth ? ZB_TRUE : ZB_FALSE);
    d.SetRenderState(RS_ZFUNC, state.depthFunc);
    d.SetRenderState(RS_ZWRITEENABLE, state.depthWrite);
    d.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0x80405060, 0.6f, 0x5A);
    d.SetRenderState(RS_SPECULARENABLE, state.specular);
    d.SetRenderState(RS_FOGENABLE, state.vertexFog || state.fog != FOG_NONE);
    d.SetRenderState(RS_FOGTABLEMODE, state.fog);
    d.SetRenderState(RS_FOGCOLOR, 0x00C08020);
    auto floatState = [&](uint32_t which, float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        d.SetRenderState(which, bits);
    };
    floatState(RS_FOGSTART, state.eyeDepthFog ? 0.5f : 0.2f);
    floatState(RS_FOGEND, state.eyeDepthFog ? 3.0f : 0.9f);
    floatState(RS_FOGDENSITY, 1.7f);
    Matrix projection;
    for (int i = 0; i < 4; ++i)
        projection.m[i][i] = 1.0f;
    if (state.eyeDepthFog) {
        projection.m[2][3] = 1.0f;
        projection.m[3][3] = 0.0f;
    }
    d.SetTransform(TS_PROJECTION, &projection);
    if (state.specular || state.vertexFog) {
        std::vector<SpecularVertex> v;
        uint32_t k = 0;
        for (const TLVertex &t : Triangles(state.coordinateScale, state.transparent, state.uniform, state.rhw))
            v.push_back({t.x, t.y, t.z, t.rhw, t.colour, 0x30A05010u + (k++ % 7) * 0x21061B0Fu, t.u, t.v});
        EXPECT_EQ(d.SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_SPECULAR | FVF_TEX1), OK);
        d.BeginScene();
        EXPECT_EQ(d.DrawPrimitiveUP(PT_TRIANGLELIST, uint32_t(v.size() / 3), v.data(), sizeof(SpecularVertex)), OK);
        d.EndScene();
    } else {
        gfx_test::Draw(d, Triangles(state.coordinateScale, state.transparent, state.uniform, state.rhw));
    }
    Frame frame;
    frame.colour = target != nullptr ? d.ReadSurface(target).pixels : d.ReadBackBuffer().pixels;
    Surface *depth = nullptr;
    if (d.GetDepthStencilSurface(&depth) == OK && depth != nullptr) {
        frame.depth.assign(depth->Data(), depth->Data() + depth->ByteSize());
        depth->Release();
    }
    if (texture != nullptr)
        texture->Release();
    if (second != nullptr)
        second->Release();
    if (target != nullptr)
        target->Release();
    SetVectorPath(before);
    SetSpecialisedSpansEnabled(true);
    return frame;
}

// The states compared on every path: stages, depth, specular and fog, alpha test, blending,
// addressing and filtering, transparent and one-colour triangles, coordinates out of range.
const SpanState kStates[] = {
    {.name = "textured trilinear"},
    {.name = "flat colour, no texture", .colourOp = TOP_SELECTARG2, .alphaOp = TOP_SELECTARG2, .texture = false},
    {.name = "flat shading selects the texture", .shade = SHADE_FLAT, .colourOp = TOP_SELECTARG1},
    {.name = "stage disabled", .stage = false},
    {.name = "modulate, arguments swapped and current",
     .colourArg1 = TA_CURRENT,
     .colourArg2 = TA_TEXTURE,
     .alphaArg1 = TA_DIFFUSE,
     .alphaArg2 = TA_TEXTURE},
    {.name = "texture bound, the stage selects the current colour, blended",
     .colourOp = TOP_SELECTARG1,
     .colourArg1 = TA_CURRENT,
     .alphaOp = TOP_SELECTARG1,
     .alphaArg1 = TA_DIFFUSE,
     .blend = true},
    {.name = "modulate with no texture bound", .texture = false},
    {.name = "blend and depth less-equal", .depth = true, .blend = true},
    {.name = "depth greater, no write", .depth = true, .depthFunc = CMP_GREATER, .depthWrite = false},
    {.name = "depth less on a 24-bit depth with 8 unused bits",
     .depthFormat = FMT_D24X8,
     .depth = true,
     .depthFunc = CMP_LESS},
    {.name = "16-bit depth", .depthFormat = FMT_D16, .depth = true},
    {.name = "32-bit depth", .depthFormat = FMT_D32, .depth = true},
    {.name = "specular added, gouraud, blended", .blend = true, .specular = true},
    {.name = "specular added, flat shading, depth", .depth = true, .shade = SHADE_FLAT, .specular = true},
    {.name = "vertex fog and specular, flat shading", .shade = SHADE_FLAT, .specular = true, .vertexFog = true},
    {.name = "vertex fog, no stage, alpha test", .stage = false, .alphaTest = true, .vertexFog = true},
    {.name = "linear table fog on device depth, with depth", .depth = true, .fog = FOG_LINEAR},
    {.name = "exponential table fog on eye depth, blended", .blend = true, .fog = FOG_EXP, .eyeDepthFog = true},
    {.name = "squared exponential table fog on eye depth", .fog = FOG_EXP2, .eyeDepthFog = true},
    {.name = "linear table fog on eye depth", .fog = FOG_LINEAR, .eyeDepthFog = true},
    {.name = "two stages: a second texture modulated twice, blend and depth",
     .depth = true,
     .colourOp1 = TOP_MODULATE2X,
     .blend = true},
    {.name = "two stages: texture plus texture factor, then the second texture's alpha over it",
     .colourOp = TOP_ADD,
     .colourArg2 = TA_TFACTOR,
     .colourOp1 = TOP_BLENDTEXTUREALPHA,
     .alphaOp1 = TOP_ADDSIGNED,
     .textureFactor = 0x40806020u},
    {.name = "two stages through the temporary register: multiply-add, then lerp",
     .colourOp = TOP_MULTIPLYADD,
     .colourArg0 = TA_DIFFUSE | TA_ALPHAREPLICATE,
     .result = TA_TEMP,
     .colourOp1 = TOP_LERP,
     .colourArg01 = TA_TEMP,
     .colourArg21 = TA_DIFFUSE,
     .alphaOp1 = TOP_MODULATE4X},
    {.name = "one stage: dot product, flat shading", .shade = SHADE_FLAT, .colourOp = TOP_DOTPRODUCT3},
    {.name = "complemented and alpha-replicated arguments, subtract, then smooth add",
     .colourOp = TOP_SUBTRACT,
     .colourArg1 = TA_TEXTURE | TA_COMPLEMENT,
     .alphaOp = TOP_BLENDDIFFUSEALPHA,
     .colourOp1 = TOP_ADDSMOOTH,
     .colourArg11 = TA_DIFFUSE | TA_ALPHAREPLICATE,
     .alphaOp1 = TOP_BLENDCURRENTALPHA},
    {.name = "specular argument: modulate alpha, add colour; then modulate inverse colour, add alpha",
     .colourOp = TOP_MODULATEALPHA_ADDCOLOR,
     .colourArg2 = TA_SPECULAR,
     .colourOp1 = TOP_MODULATEINVCOLOR_ADDALPHA,
     .alphaOp1 = TOP_MODULATECOLOR_ADDALPHA,
     .alphaArg21 = TA_SPECULAR,
     .specular = true},
    {.name = "inverse alpha and colour modulations, pre-multiplied texture alpha, alpha test",
     .colourOp = TOP_MODULATEINVALPHA_ADDCOLOR,
     .colourOp1 = TOP_BLENDTEXTUREALPHAPM,
     .alphaOp1 = TOP_BLENDFACTORALPHA,
     .textureFactor = 0x9030C050u,
     .alphaTest = true},
    {.name = "signed add doubled, then modulate colour, add alpha",
     .colourOp = TOP_ADDSIGNED2X,
     .colourOp1 = TOP_MODULATECOLOR_ADDALPHA},
    {.name = "only the temporary register written: the diffuse colour goes on unclamped",
     .result = TA_TEMP,
     .stage = true},
    {.name = "alpha test, less, without depth", .alphaTest = true, .alphaFunc = CMP_LESS},
    {.name = "alpha test, not equal, flat shading, depth greater-equal",
     .depth = true,
     .depthFunc = CMP_GREATEREQUAL,
     .shade = SHADE_FLAT,
     .alphaTest = true,
     .alphaFunc = CMP_NOTEQUAL,
     .alphaRef = 0x80},
    {.name = "alpha test with blend and depth", .depth = true, .blend = true, .alphaTest = true},
    {.name = "additive blend", .blend = true, .srcBlend = BLEND_ONE, .destBlend = BLEND_ONE},
    {.name = "destination colour blend, subtract",
     .blend = true,
     .srcBlend = BLEND_DESTCOLOR,
     .destBlend = BLEND_ZERO,
     .blendOp = BLENDOP_REVSUBTRACT},
    {.name = "source alpha with a separate alpha blend", .blend = true, .separateAlpha = true},
    {.name = "blend into a target with alpha",
     .targetFormat = FMT_A8R8G8B8,
     .blend = true,
     .destBlend = BLEND_INVDESTALPHA},
    {.name = "saturated source alpha over inverse source colour, maximum, into a target with alpha",
     .targetFormat = FMT_A8R8G8B8,
     .blend = true,
     .srcBlend = BLEND_SRCALPHASAT,
     .destBlend = BLEND_INVSRCCOLOR,
     .blendOp = BLENDOP_MAX},
    {.name = "both inverse source alpha, minimum, with depth",
     .depth = true,
     .blend = true,
     .srcBlend = BLEND_BOTHINVSRCALPHA,
     .destBlend = BLEND_ZERO,
     .blendOp = BLENDOP_MIN},
    {.name = "blend factor less inverse destination colour",
     .blend = true,
     .srcBlend = BLEND_BLENDFACTOR,
     .destBlend = BLEND_INVDESTCOLOR,
     .blendOp = BLENDOP_SUBTRACT,
     .blendFactor = 0x80C04020u},
    {.name = "source alpha blend into a target with alpha", .targetFormat = FMT_A8R8G8B8, .blend = true},
    {.name = "point filters, point mips", .minFilter = TEXF_POINT, .magFilter = TEXF_POINT, .mipFilter = TEXF_POINT},
    {.name = "bilinear, no mips", .mipFilter = TEXF_NONE},
    {.name = "clamped addressing", .address = TADDRESS_CLAMP},
    {.name = "mirrored addressing, size not a power of two", .textureSize = 12, .address = TADDRESS_MIRROR},
    {.name = "repeating addressing, size not a power of two", .textureSize = 12, .address = TADDRESS_WRAP},
    {.name = "repeating, size not a power of two, flat, blended, without mips or depth",
     .shade = SHADE_FLAT,
     .textureSize = 24,
     .mipFilter = TEXF_NONE,
     .blend = true},
    {.name = "repeating and mirrored, size not a power of two, coordinates far from the texture",
     .textureSize = 12,
     .addressV = TADDRESS_MIRROR,
     .coordinateScale = 4000.0f},
    {.name = "repeating, size not a power of two, point filters, coordinates far from the texture",
     .textureSize = 12,
     .minFilter = TEXF_POINT,
     .magFilter = TEXF_POINT,
     .mipFilter = TEXF_POINT,
     .coordinateScale = 3e6f},
    {.name = "border addressing", .address = TADDRESS_BORDER},
    {.name = "mirrored addressing", .address = TADDRESS_MIRROR},
    {.name = "mirrored once, point filters",
     .minFilter = TEXF_POINT,
     .magFilter = TEXF_POINT,
     .mipFilter = TEXF_POINT,
     .address = TADDRESS_MIRRORONCE},
    {.name = "clamped addressing, size not a power of two", .textureSize = 12, .address = TADDRESS_CLAMP},
    {.name = "border addressing, size not a power of two, point filters",
     .textureSize = 12,
     .minFilter = TEXF_POINT,
     .magFilter = TEXF_POINT,
     .address = TADDRESS_BORDER},
    {.name = "clamped across, mirrored down, blended",
     .address = TADDRESS_CLAMP,
     .addressV = TADDRESS_MIRROR,
     .blend = true},
    {.name = "border across, repeating down, size not a power of two",
     .textureSize = 12,
     .address = TADDRESS_BORDER,
     .addressV = TADDRESS_WRAP},
    // Coordinates mostly within the texture, as a picture drawn over the screen reads it: rows
    // whose footprints all lie inside it and rows that reach past an edge.
    {.name = "clamped, size not a power of two, no mips, blended, coordinates mostly within the texture",
     .textureSize = 12,
     .mipFilter = TEXF_NONE,
     .address = TADDRESS_CLAMP,
     .blend = true,
     .coordinateScale = 0.25f},
    {.name = "point filters, repeating", .minFilter = TEXF_POINT, .magFilter = TEXF_POINT},
    {.name = "one level, bilinear", .textureSize = 12},
    {.name = "no mips, point magnified and bilinear minified", .magFilter = TEXF_POINT, .mipFilter = TEXF_NONE},
    {.name = "one level, bilinear magnified and point minified, blended",
     .textureSize = 24,
     .minFilter = TEXF_POINT,
     .blend = true},
    {.name = "no mips, anisotropic minified and bilinear magnified, mirrored",
     .minFilter = TEXF_ANISOTROPIC,
     .mipFilter = TEXF_NONE,
     .address = TADDRESS_MIRROR},
    {.name = "point mips, bilinear", .mipFilter = TEXF_POINT},
    {.name = "linear mips, point magnified and bilinear minified, about a texel a pixel",
     .magFilter = TEXF_POINT,
     .coordinateScale = 0.5f},
    {.name = "transparent vertices blended by their alpha, the diffuse colour selected",
     .colourOp = TOP_SELECTARG2,
     .alphaOp = TOP_SELECTARG2,
     .texture = false,
     .blend = true,
     .transparent = true},
    {.name = "transparent vertices, flat, a modulated texture, blended over a target with alpha",
     .targetFormat = FMT_A8R8G8B8,
     .shade = SHADE_FLAT,
     .blend = true,
     .transparent = true},
    {.name = "transparent vertices blended, with fog, specular and a depth test",
     .depth = true,
     .depthWrite = false,
     .blend = true,
     .specular = true,
     .fog = FOG_LINEAR,
     .transparent = true},
    {.name = "transparent vertices blended, writing depth", .depth = true, .blend = true, .transparent = true},
    {.name = "transparent vertices blended into a target with alpha, writing depth",
     .targetFormat = FMT_A8R8G8B8,
     .depth = true,
     .blend = true,
     .transparent = true},
    {.name = "flat shading, the diffuse colour selected, blended",
     .shade = SHADE_FLAT,
     .colourOp = TOP_SELECTARG2,
     .alphaOp = TOP_SELECTARG2,
     .texture = false,
     .blend = true},
    {.name = "one colour and depth a triangle, the diffuse colour selected, blended over a depth test",
     .depth = true,
     .depthWrite = false,
     .colourOp = TOP_SELECTARG2,
     .alphaOp = TOP_SELECTARG2,
     .texture = false,
     .blend = true,
     .uniform = true},
    {.name = "one colour and depth a triangle at 1/w 0.3, the diffuse colour selected, blended",
     .colourOp = TOP_SELECTARG2,
     .alphaOp = TOP_SELECTARG2,
     .texture = false,
     .blend = true,
     .uniform = true,
     .rhw = 0.3f},
    {.name = "at 1/w 0.7 everywhere: modulated texture, blended, depth", .depth = true, .blend = true, .rhw = 0.7f},
    {.name = "one colour and depth a triangle, no stage, blended into a target with alpha, writing depth",
     .targetFormat = FMT_A8R8G8B8,
     .depth = true,
     .stage = false,
     .blend = true,
     .uniform = true},
    {.name = "one colour and depth a triangle, modulated texture, depth less, fogged",
     .depth = true,
     .depthFunc = CMP_LESS,
     .fog = FOG_LINEAR,
     .uniform = true},
    {.name = "transparent vertices blended, an alpha test passing nothing of alpha 0",
     .blend = true,
     .alphaTest = true,
     .alphaFunc = CMP_GREATER,
     .alphaRef = 0,
     .transparent = true},
    // An alpha test on a colour the same over each triangle (one colour a triangle, or flat
    // shading) is decided once a triangle: the triangles' alphas run from 0x07 to 0xFD, so each
    // comparison passes some whole triangles and refuses others; Gouraud-shaded vertices of
    // differing alpha vary over a triangle.
    {.name = "one colour a triangle, selected, blended, alpha test never",
     .colourOp = TOP_SELECTARG2,
     .alphaOp = TOP_SELECTARG2,
     .texture = false,
     .blend = true,
     .alphaTest = true,
     .alphaFunc = CMP_NEVER,
     .uniform = true},
    {.name = "one colour a triangle, selected, blended, alpha test less",
     .colourOp = TOP_SELECTARG2,
     .alphaOp = TOP_SELECTARG2,
     .texture = false,
     .blend = true,
     .alphaTest = true,
     .alphaFunc = CMP_LESS,
     .alphaRef = 0x80,
     .uniform = true},
    {.name = "one colour a triangle, selected, blended, alpha test equal to one triangle's alpha",
     .colourOp = TOP_SELECTARG2,
     .alphaOp = TOP_SELECTARG2,
     .texture = false,
     .blend = true,
     .alphaTest = true,
     .alphaFunc = CMP_EQUAL,
     .alphaRef = 0xDF,
     .uniform = true},
    {.name = "one colour a triangle, selected, blended, alpha test less-equal",
     .colourOp = TOP_SELECTARG2,
     .alphaOp = TOP_SELECTARG2,
     .texture = false,
     .blend = true,
     .alphaTest = true,
     .alphaFunc = CMP_LESSEQUAL,
     .alphaRef = 0xDF,
     .uniform = true},
    {.name = "one colour a triangle, selected, blended, alpha test greater than 0, as overlays are",
     .colourOp = TOP_SELECTARG2,
     .alphaOp = TOP_SELECTARG2,
     .texture = false,
     .blend = true,
     .alphaTest = true,
     .alphaFunc = CMP_GREATER,
     .alphaRef = 0,
     .uniform = true},
    {.name = "one colour a triangle, selected, blended, alpha test greater",
     .colourOp = TOP_SELECTARG2,
     .alphaOp = TOP_SELECTARG2,
     .texture = false,
     .blend = true,
     .alphaTest = true,
     .alphaFunc = CMP_GREATER,
     .alphaRef = 0x80,
     .uniform = true},
    {.name = "one colour a triangle, selected, blended, alpha test not equal",
     .colourOp = TOP_SELECTARG2,
     .alphaOp = TOP_SELECTARG2,
     .texture = false,
     .blend = true,
     .alphaTest = true,
     .alphaFunc = CMP_NOTEQUAL,
     .alphaRef = 0xDF,
     .uniform = true},
    {.name = "one colour a triangle, selected, blended, alpha test greater-equal, into a target with alpha",
     .targetFormat = FMT_A8R8G8B8,
     .colourOp = TOP_SELECTARG2,
     .alphaOp = TOP_SELECTARG2,
     .texture = false,
     .blend = true,
     .alphaTest = true,
     .alphaRef = 0x80,
     .uniform = true},
    {.name = "one colour a triangle, selected, blended, alpha test always",
     .colourOp = TOP_SELECTARG2,
     .alphaOp = TOP_SELECTARG2,
     .texture = false,
     .blend = true,
     .alphaTest = true,
     .alphaFunc = CMP_ALWAYS,
     .uniform = true},
    {.name = "one colour and depth a triangle, no stage, blended over a depth test writing depth, alpha test greater",
     .depth = true,
     .stage = false,
     .blend = true,
     .alphaTest = true,
     .alphaFunc = CMP_GREATER,
     .alphaRef = 0x80,
     .uniform = true},
    {.name = "flat shading, selected, unblended, alpha test greater, depth",
     .depth = true,
     .shade = SHADE_FLAT,
     .colourOp = TOP_SELECTARG2,
     .alphaOp = TOP_SELECTARG2,
     .texture = false,
     .alphaTest = true,
     .alphaFunc = CMP_GREATER,
     .alphaRef = 0x80},
    {.name = "at 1/w 0.3, one colour a triangle, selected, blended, alpha test less",
     .colourOp = TOP_SELECTARG2,
     .alphaOp = TOP_SELECTARG2,
     .texture = false,
     .blend = true,
     .alphaTest = true,
     .alphaFunc = CMP_LESS,
     .alphaRef = 0x80,
     .uniform = true,
     .rhw = 0.3f},
    {.name = "Gouraud alpha varying over each triangle, selected, blended, alpha test greater",
     .colourOp = TOP_SELECTARG2,
     .alphaOp = TOP_SELECTARG2,
     .texture = false,
     .blend = true,
     .alphaTest = true,
     .alphaFunc = CMP_GREATER,
     .alphaRef = 0x80},
    // The texture's alpha times the diffuse alpha tested at each pixel, the levels fixed (no
    // mips) or the same over a triangle: blended by source alpha or otherwise, or unblended.
    {.name = "no mips, modulated texture, alpha test greater, blended over a depth test",
     .depth = true,
     .depthWrite = false,
     .mipFilter = TEXF_NONE,
     .blend = true,
     .alphaTest = true,
     .alphaFunc = CMP_GREATER,
     .alphaRef = 0x40},
    {.name = "no mips, modulated texture, alpha test less-equal, unblended, writing depth",
     .depth = true,
     .mipFilter = TEXF_NONE,
     .alphaTest = true,
     .alphaFunc = CMP_LESSEQUAL,
     .alphaRef = 0x60},
    {.name = "no mips, flat, modulated texture, alpha test less, unblended into a target with alpha",
     .targetFormat = FMT_A8R8G8B8,
     .shade = SHADE_FLAT,
     .mipFilter = TEXF_NONE,
     .alphaTest = true,
     .alphaFunc = CMP_LESS,
     .alphaRef = 0x80},
    {.name = "no mips, modulated texture, alpha test greater-equal, additive blend",
     .mipFilter = TEXF_NONE,
     .blend = true,
     .srcBlend = BLEND_ONE,
     .destBlend = BLEND_ONE,
     .alphaTest = true},
    {.name = "at 1/w 0.7 everywhere: modulated texture, alpha test less, blended, depth",
     .depth = true,
     .blend = true,
     .alphaTest = true,
     .alphaFunc = CMP_LESS,
     .alphaRef = 0x90,
     .rhw = 0.7f},
    {.name = "large texture, minified", .textureSize = 128},
    // One level read bilinearly and repeating, as the game's ground and walls are: footprints that
    // cross the texture's right edge and footprints that do not, in the same rows.
    {.name = "no mips, bilinear, repeating, depth", .depth = true, .mipFilter = TEXF_NONE},
    {.name = "no mips, bilinear, repeating, depth, into a target with alpha",
     .targetFormat = FMT_A8R8G8B8,
     .depth = true,
     .mipFilter = TEXF_NONE},
    {.name = "no mips, bilinear, repeating, blended over a depth test",
     .depth = true,
     .mipFilter = TEXF_NONE,
     .blend = true},
    {.name = "no mips, bilinear, repeating, flat shading", .shade = SHADE_FLAT, .mipFilter = TEXF_NONE},
    // Footprints close together, as a magnified level gives: eight pixels whose texels lie
    // within eight texels of each other, and (about a texel a pixel) some that do not.
    {.name = "no mips, bilinear, repeating, magnified eight times over, depth",
     .depth = true,
     .mipFilter = TEXF_NONE,
     .coordinateScale = 0.125f},
    {.name = "no mips, bilinear, repeating, about a texel a pixel", .textureSize = 32, .mipFilter = TEXF_NONE},
    {.name = "no mips, a texture two texels wide, bilinear, repeating, depth",
     .depth = true,
     .textureSize = 2,
     .mipFilter = TEXF_NONE},
    {.name = "no mips, a large texture minified many times over, bilinear, repeating, depth",
     .depth = true,
     .textureSize = 64,
     .mipFilter = TEXF_NONE,
     .coordinateScale = 9.0f},
    {.name = "no mips, bilinear, repeating, coordinates far from the origin",
     .depth = true,
     .mipFilter = TEXF_NONE,
     .coordinateScale = 3e5f},
    {.name = "texture coordinates too large for the vector addressing, with blend and depth",
     .depth = true,
     .blend = true,
     .coordinateScale = 3e9f},
};

// The draw on the per-pixel span shader and on the specialised ones (on one thread and on three)
// leaves the colour and depth bytes the general path leaves.
void ExpectEveryShadingAlike(const SpanState &state, VectorPath vector)
{
    const Frame general = Render(state, Shading::General, vector, 1);
    ASSERT_FALSE(general.colour.empty()) << state.name;
    const struct {
        Shading shading;
        uint32_t threads;
        const char *what;
    } others[] = {{Shading::PerPixelSpan, 1, "per-pixel span shader"},
                  {Shading::Specialised, 1, "specialised span shader"},
                  {Shading::Specialised, 3, "specialised span shader, 3 threads"}};
    for (const auto &other : others) {
        const Frame frame = Render(state, other.shading, vector, other.threads);
        EXPECT_EQ(frame.colour, general.colour) << state.name << ": " << other.what;
        EXPECT_TRUE(frame.depth == general.depth) << state.name << ": " << other.what << ", depth buffer";
    }
}

}  // namespace

// Each vector path the span shaders have.
class GfxSpanPaths : public ::testing::TestWithParam<VectorPath> {};

TEST_P(GfxSpanPaths, SpecialisedShadersMatchTheGeneralPathOnATableOfStates)
{
    const VectorPath vector = GetParam();
    if (!VectorPathSupported(vector))
        GTEST_SKIP() << "the processor lacks " << VectorPathName(vector);
    for (const SpanState &state : kStates) {
        ExpectEveryShadingAlike(state, vector);
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(EachVectorPath, GfxSpanPaths, ::testing::Values(VectorPath::Sse2, VectorPath::Avx2),
                         [](const ::testing::TestParamInfo<VectorPath> &info) {
                             return std::string(VectorPathName(info.param));
                         });

TEST(GfxSpans, TheSpecialisedShadersDrawSomething)
{
    // Guards the comparison above against states that draw nothing on any path.
    SpanState state;
    state.name = "blend and depth";
    state.blend = true;
    state.depth = true;
    const std::vector<uint32_t> pixels = Render(state, Shading::Specialised, ActiveVectorPath(), 2).colour;
    size_t changed = 0;
    for (uint32_t p : pixels)
        changed += p != 0xFF405060u;
    EXPECT_GT(changed, pixels.size() / 4);
}

TEST(GfxSpans, TransparentBlendsSetTheUnusedBytesOfThePixelsTheyWriteOnEveryPath)
{
    // A blend by a source alpha of 0 leaves every colour as it was, but on an X8R8G8B8 target a
    // pixel written gets its unused byte set. The target's raw bytes start as a pattern with
    // those bytes not set; each path must leave the same bytes, with and without an alpha test
    // that refuses alpha 0, flat and Gouraud-shaded, on one and on three threads.
    const struct {
        const char *name;
        uint32_t shade;
        bool alphaTest;
    } cases[] = {{"gouraud", SHADE_GOURAUD, false}, {"flat", SHADE_FLAT, false}, {"alpha test", SHADE_GOURAUD, true}};
    auto render = [](const auto &k, VectorPath path, uint32_t threads) {
        const VectorPath before = ActiveVectorPath();
        EXPECT_TRUE(SetVectorPath(path));
        DeviceFixture f(ProfileKind::Full, 40, 30, FMT_D24S8);
        Device &d = *f.device;
        d.SetRasterThreads(threads);
        gfx_test::PlainStates(d);
        d.SetRenderState(RS_ALPHABLENDENABLE, 1);
        d.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        d.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        d.SetRenderState(RS_SHADEMODE, k.shade);
        d.SetRenderState(RS_ALPHATESTENABLE, k.alphaTest);
        d.SetRenderState(RS_ALPHAFUNC, CMP_GREATER);
        d.SetRenderState(RS_ALPHAREF, 0);
        Surface *target = nullptr;
        EXPECT_EQ(d.GetBackBuffer(0, 0, 0, &target), OK);
        std::vector<uint32_t> raw;
        if (target == nullptr)
            return raw;
        for (uint32_t y = 0; y < 30; ++y)
            for (uint32_t x = 0; x < 40; ++x) {
                const uint32_t v = (x * 0x9E3779B9u) ^ (y * 0x7F4A7C15u);
                std::memcpy(target->Data() + y * target->Pitch() + x * 4, &v, 4);
            }
        gfx_test::Draw(d, Triangles(1.0f, true));
        d.ReadBackBuffer();
        for (uint32_t y = 0; y < 30; ++y) {
            const uint8_t *row = target->Data() + y * target->Pitch();
            for (uint32_t x = 0; x < 40; ++x) {
                uint32_t v;
                std::memcpy(&v, row + x * 4, 4);
                raw.push_back(v);
            }
        }
        target->Release();
        SetVectorPath(before);
        return raw;
    };
    for (const auto &k : cases) {
        const std::vector<uint32_t> general = render(k, VectorPath::General, 1);
        ASSERT_FALSE(general.empty()) << k.name;
        size_t set = 0;
        for (uint32_t v : general)
            set += (v >> 24) == 0xFF;
        // Gouraud and flat draws set some unused bytes; the alpha test keeps every pixel.
        if (k.alphaTest)
            EXPECT_LT(set, general.size() / 50) << k.name;
        else
            EXPECT_GT(set, general.size() / 4) << k.name;
        for (const VectorPath path : {VectorPath::Sse2, VectorPath::Avx2}) {
            if (!VectorPathSupported(path))
                continue;
            for (const uint32_t threads : {1u, 3u})
                EXPECT_EQ(render(k, path, threads), general) << k.name << ", " << VectorPathName(path) << ", "
                                                            << threads << " threads";
        }
    }
}

TEST(GfxSpans, LargeDrawsGiveTheSameImageOnEveryThreadCount)
{
    // Enough small overlapping triangles that the workers set up several rounds of primitive
    // ranges on every thread count, many of them crossing the edges between bands of rows (a
    // band is the unit one thread draws), with depth and blending so the drawing order shows;
    // then small draws, which the calling thread sets up while the workers draw the batches.
    // Bands are taller on taller targets and with fewer threads: the tall target gives two
    // threads bands of 128 rows, more threads 64 and 32, its last band cut short.
    constexpr uint32_t kWidth = 96;
    for (const uint32_t height : {200u, 520u}) {
        std::vector<TLVertex> v;
        for (int i = 0; i < 40000; ++i) {
            const float x = float((i * 37) % 88), y = float((i * 101) % int(height - 8));
            const uint32_t colour = 0x80000000u | uint32_t(i * 2654435761u >> 8);
            const float z = float(i % 97) / 97.0f;
            v.push_back({x, y, z, 1, colour, 0, 0});
            v.push_back({x + 9, y + 2, z, 1, colour, 1, 0});
            v.push_back({x + 3, y + 8, z, 1, colour, 0, 1});
        }
        const uint32_t threads[] = {1, 2, 3, 4, 8};
        std::vector<std::vector<uint32_t>> images;
        for (uint32_t t : threads) {
            DeviceFixture f(ProfileKind::Full, kWidth, height, FMT_D24S8);
            Device &d = *f.device;
            d.SetRasterThreads(t);
            gfx_test::PlainStates(d);
            d.SetRenderState(RS_ALPHABLENDENABLE, 1);
            d.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
            d.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
            d.SetRenderState(RS_ZENABLE, ZB_TRUE);
            d.SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
            d.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            d.SetFVF(gfx_test::kTLFvf);
            ASSERT_EQ(d.BeginScene(), OK);
            ASSERT_EQ(d.DrawPrimitiveUP(PT_TRIANGLELIST, uint32_t(v.size() / 3), v.data(), sizeof(TLVertex)), OK);
            for (size_t at = 0; at + 30 <= 6000 * 3; at += 30)
                ASSERT_EQ(d.DrawPrimitiveUP(PT_TRIANGLELIST, 10, v.data() + at, sizeof(TLVertex)), OK);
            ASSERT_EQ(d.EndScene(), OK);
            images.push_back(d.ReadBackBuffer().pixels);
        }
        size_t drawn = 0;
        for (uint32_t p : images[0])
            drawn += p != 0xFF000000u;
        EXPECT_GT(drawn, images[0].size() * 3 / 4) << height << " rows";
        for (size_t k = 1; k < images.size(); ++k)
            EXPECT_EQ(images[k], images[0]) << threads[k] << " threads, " << height << " rows";
    }
}

// Plain states but for alpha blending and no culling, on the given raster threads; the target
// cleared to black and transformed vertices in use.
void PrepareBlendedTwoSidedDraw(Device &d, uint32_t threads)
{
    d.SetRasterThreads(threads);
    gfx_test::PlainStates(d);
    d.SetRenderState(RS_CULLMODE, CULL_NONE);
    d.SetRenderState(RS_ALPHABLENDENABLE, 1);
    d.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d.Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    d.SetFVF(gfx_test::kTLFvf);
}

TEST(GfxSpans, LinesAndPointsOfLargeDrawsGiveTheSameImageOnEveryThreadCount)
{
    // Wire-frame and point draws large enough for the workers to set them up, their lines
    // crossing the edges between bands of rows on a target whose last band is cut short,
    // blended so the drawing order shows.
    constexpr uint32_t kWidth = 90, kHeight = 75;
    std::vector<TLVertex> v;
    for (int i = 0; i < 600; ++i) {
        const float x = float((i * 37) % 84), y = float((i * 23) % 70);
        const uint32_t colour = 0x80000000u | uint32_t(i * 2654435761u >> 8);
        v.push_back({x, y, 0.5f, 1, colour, 0, 0});
        v.push_back({x + 6, y + 3, 0.5f, 1, colour, 1, 0});
        v.push_back({x + 2, y + 5, 0.5f, 1, colour, 0, 1});
    }
    const uint32_t threads[] = {1, 2, 4};
    std::vector<std::vector<uint32_t>> images;
    for (uint32_t t : threads) {
        DeviceFixture f(ProfileKind::Full, kWidth, kHeight, FMT_D24S8);
        Device &d = *f.device;
        PrepareBlendedTwoSidedDraw(d, t);
        ASSERT_EQ(d.BeginScene(), OK);
        d.SetRenderState(RS_FILLMODE, FILL_WIREFRAME);
        ASSERT_EQ(d.DrawPrimitiveUP(PT_TRIANGLELIST, 400, v.data(), sizeof(TLVertex)), OK);
        d.SetRenderState(RS_FILLMODE, FILL_POINT);
        ASSERT_EQ(d.DrawPrimitiveUP(PT_TRIANGLELIST, 200, v.data() + 1200, sizeof(TLVertex)), OK);
        ASSERT_EQ(d.EndScene(), OK);
        images.push_back(d.ReadBackBuffer().pixels);
    }
    size_t drawn = 0;
    for (uint32_t p : images[0])
        drawn += p != 0xFF000000u;
    EXPECT_GT(drawn, images[0].size() / 4);
    for (size_t k = 1; k < images.size(); ++k)
        EXPECT_EQ(images[k], images[0]) << threads[k] << " threads";
}

TEST(GfxTriangleList, StreamedRecordsOfWholeLinesStartOnALine)
{
    // A Gouraud-shaded record of four planes streams as two whole 64-byte lines; the buffer
    // starts on a line, so each record fills its own two, however often the buffer grows.
    TriangleList list;
    list.Reset(4, false, true);
    ASSERT_EQ(list.RecordBytes(), 128u);
    for (int i = 0; i < 5000; ++i) {
        TriangleSetup *t = list.Next();
        t->minX = t->maxX = 0;
        t->minY = t->maxY = i;
        list.Commit();
    }
    TriangleList::Publish();
    for (size_t n = 0; n < list.size(); ++n) {
        ASSERT_EQ(reinterpret_cast<uintptr_t>(&list[n]) % 64, 0u) << n;
        ASSERT_EQ(list[n].minY, int32_t(n));
    }
}

TEST(GfxTriangleList, RecordsReadBackAsWrittenWhetherKeptOrStreamed)
{
    // Records made in place (one thread rasterises them) and records streamed out for other
    // threads both read back field by field, planes and a flat draw's colours included; a record
    // made but not committed leaves no trace; the rows each covers are the record's own.
    for (const bool streamed : {false, true})
        for (const bool flat : {false, true}) {
            constexpr uint32_t kPlanes = 6;
            TriangleList list;
            list.Reset(kPlanes, flat, streamed);
            EXPECT_EQ(list.Streamed(), streamed);
            if (streamed) {
                EXPECT_EQ(list.RecordBytes() % 16, 0u);
            }
            EXPECT_GE(list.RecordBytes(), sizeof(TriangleSetup) + kPlanes * sizeof(Plane) + (flat ? 32u : 0u));
            constexpr int kRecords = 3000;  // enough for the buffer to grow several times
            for (int i = 0; i < kRecords; ++i) {
                TriangleSetup *t = list.Next();
                for (int k = 0; k < 3; ++k) {
                    t->x[k] = i * 3 + k;
                    t->y[k] = -i * 5 - k;
                    t->bias[k] = int8_t(-(k & 1));
                }
                t->minX = i;
                t->maxX = i + 1;
                t->minY = i % 480;
                t->maxY = i % 480 + i % 7;
                t->z = Plane{float(i), 0.5f, 0.25f};
                t->q = Plane{1.0f, float(i), 0.0f};
                t->frontFacing = i % 2 == 0;
                Plane *planes = t->Planes();
                for (uint32_t k = 0; k < kPlanes; ++k)
                    planes[k] = Plane{float(i + int(k)), float(k), -float(i)};
                if (flat)
                    for (int k = 0; k < 8; ++k)
                        reinterpret_cast<float *>(planes + kPlanes)[k] = float(i * 8 + k);
                if (i % 5 == 4)
                    continue;  // made, then dropped (culled)
                list.Commit();
            }
            TriangleList::Publish();
            ASSERT_EQ(list.size(), size_t(kRecords - kRecords / 5));
            for (size_t n = 0, i = 0; n < list.size(); ++n, ++i) {
                if (i % 5 == 4)
                    ++i;
                const TriangleSetup &t = list[n];
                const int v = int(i);
                for (int k = 0; k < 3; ++k) {
                    ASSERT_EQ(t.x[k], v * 3 + k);
                    ASSERT_EQ(t.y[k], -v * 5 - k);
                    ASSERT_EQ(t.bias[k], int8_t(-(k & 1)));
                }
                ASSERT_EQ(t.minX, v);
                ASSERT_EQ(t.maxX, v + 1);
                ASSERT_EQ(list.FirstRow(n), v % 480);
                ASSERT_EQ(list.LastRow(n), v % 480 + v % 7);
                ASSERT_EQ(t.minY, v % 480);
                ASSERT_EQ(t.z.v0, float(v));
                ASSERT_EQ(t.q.dx, float(v));
                ASSERT_EQ(t.frontFacing, v % 2 == 0);
                for (uint32_t k = 0; k < kPlanes; ++k) {
                    ASSERT_EQ(t.Planes()[k].v0, float(v + int(k)));
                    ASSERT_EQ(t.Planes()[k].dy, -float(v));
                }
                if (flat) {
                    for (int k = 0; k < 8; ++k)
                        ASSERT_EQ(reinterpret_cast<const float *>(t.Planes() + kPlanes)[k], float(v * 8 + k));
                }
            }
        }
}

TEST(GfxSpans, LongStripsAndFansDrawAsTheirTriangles)
{
    // Strips and fans without indices share vertices between neighbouring triangles (a fan its
    // first vertex with every one), which the set-up takes from its cache of processed vertices;
    // drawn long enough to wrap that cache many times, on one thread and on several, each must
    // give the image of the same triangles written out as a list. Blending shows the order.
    constexpr uint32_t kWidth = 160, kHeight = 120;
    constexpr int kVertices = 3000;
    std::vector<TLVertex> strip, fan;
    for (int i = 0; i < kVertices; ++i) {
        const uint32_t colour = 0x60000000u | uint32_t(i * 2654435761u >> 8);
        // A zig-zag running back and forth over the target.
        const float along = float((i / 2 * 7) % 300), x = along < 150 ? along : 300 - along;
        strip.push_back({x + 2, float((i / 2 * 13) % 100) + (i % 2 ? 12.0f : 0.0f), 0.5f, 1, colour, 0, 0});
        // A spiral around the centre, several turns, so later triangles cover earlier ones.
        const float angle = float(i) * 0.05f, radius = 10.0f + float(i % 500) * 0.09f;
        fan.push_back(i == 0 ? TLVertex{80, 60, 0.5f, 1, 0xFFFFFFFFu, 0, 0}
                             : TLVertex{80 + radius * std::cos(angle), 60 + radius * std::sin(angle), 0.5f, 1, colour,
                                        0, 0});
    }
    // The same triangles as a list, with the vertex order the strip and fan give them.
    std::vector<TLVertex> stripList, fanList;
    for (int i = 0; i + 2 < kVertices; ++i) {
        stripList.push_back(strip[i]);
        stripList.push_back(strip[(i & 1) ? i + 2 : i + 1]);
        stripList.push_back(strip[(i & 1) ? i + 1 : i + 2]);
        fanList.push_back(fan[0]);
        fanList.push_back(fan[i + 1]);
        fanList.push_back(fan[i + 2]);
    }
    auto draw = [&](uint32_t threads, uint32_t type, const std::vector<TLVertex> &v, uint32_t count) {
        DeviceFixture f(ProfileKind::Full, kWidth, kHeight, FMT_D24S8);
        Device &d = *f.device;
        PrepareBlendedTwoSidedDraw(d, threads);
        EXPECT_EQ(d.BeginScene(), OK);
        EXPECT_EQ(d.DrawPrimitiveUP(type, count, v.data(), sizeof(TLVertex)), OK);
        EXPECT_EQ(d.EndScene(), OK);
        return d.ReadBackBuffer().pixels;
    };
    const uint32_t triangles = kVertices - 2;
    for (uint32_t threads : {1u, 4u}) {
        const std::vector<uint32_t> fromList = draw(threads, PT_TRIANGLELIST, stripList, triangles);
        size_t drawn = 0;
        for (uint32_t p : fromList)
            drawn += p != 0xFF000000u;
        EXPECT_GT(drawn, fromList.size() / 2) << threads << " threads";
        EXPECT_EQ(draw(threads, PT_TRIANGLESTRIP, strip, triangles), fromList) << "strip, " << threads << " threads";
        const std::vector<uint32_t> fanFromList = draw(threads, PT_TRIANGLELIST, fanList, triangles);
        drawn = 0;
        for (uint32_t p : fanFromList)
            drawn += p != 0xFF000000u;
        EXPECT_GT(drawn, fanFromList.size() / 4) << threads << " threads";
        EXPECT_EQ(draw(threads, PT_TRIANGLEFAN, fan, triangles), fanFromList) << "fan, " << threads << " threads";
    }
}

TEST(GfxVectorPath, TheEnvironmentOrTheProcessorChoosesThePath)
{
    // The test program runs once as is and once more under each path named in the environment.
    const char *named = std::getenv("BRONTAVAX_GFX_VECTOR");
    const VectorPath widest = VectorPathSupported(VectorPath::Avx2) ? VectorPath::Avx2 : VectorPath::Sse2;
    if (named == nullptr || std::string(named).empty() ||
        (std::string(named) == "avx2" && !VectorPathSupported(VectorPath::Avx2)))
        EXPECT_EQ(ActiveVectorPath(), widest);
    else
        EXPECT_STREQ(VectorPathName(ActiveVectorPath()), named);
    EXPECT_TRUE(VectorPathSupported(VectorPath::General));
    EXPECT_TRUE(VectorPathSupported(VectorPath::Sse2));
}

TEST(GfxVectorPath, EachPathPicksItsOwnShaders)
{
    DrawContext c;
    uint32_t pixel = 0;
    c.colourBits = reinterpret_cast<uint8_t *>(&pixel);
    c.colourBytes = 4;
    c.colourFormat = FMT_X8R8G8B8;
    const VectorPath before = ActiveVectorPath();
    ASSERT_TRUE(SetVectorPath(VectorPath::General));
    EXPECT_FALSE(QualifiesForSpans(c));
    ASSERT_TRUE(SetVectorPath(VectorPath::Sse2));
    EXPECT_TRUE(QualifiesForSpans(c));
    const SpanShader four = ChooseSpanShader(c);
    EXPECT_NE(four, nullptr);
    EXPECT_NE(four, &ShadeSpan);
    if (SetVectorPath(VectorPath::Avx2)) {
        EXPECT_TRUE(QualifiesForSpans(c));
        const SpanShader eight = ChooseSpanShader(c);
        EXPECT_NE(eight, nullptr);
        EXPECT_NE(eight, four);
        // A 16-bit depth buffer is left to the four-pixel shaders.
        uint16_t depth = 0;
        c.depthTest = true;
        c.depthBits = reinterpret_cast<uint8_t *>(&depth);
        c.depthBytes = 2;
        c.depthFormat = FMT_D16;
        c.depthMax = 0xFFFF;
        EXPECT_EQ(ChooseSpanShaderAvx2(c), nullptr);
        EXPECT_NE(ChooseSpanShader(c), nullptr);
    } else {
        EXPECT_EQ(ActiveVectorPath(), VectorPath::Sse2);
    }
    SetVectorPath(before);
}
