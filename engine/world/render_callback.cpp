// The fixed-function render callback shared by the atomic and world-sector nodes.
#include "engine/core/engine.h"
#include "engine/core/texture.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_state_cache.h"
#include "engine/d3d9/d3d9_vertex.h"
#include "engine/world/all_in_one.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"

namespace {

// Draws an instance's meshes one after another through the fixed-function pipeline, setting up the
// texture stages to suit lighting, texture and material colour. RpD3D9DefaultRenderCallback binds
// clipping and streams, then either passes the whole instance to RenderUnlit or works out a
// two-bit mode per mesh, which ApplyMode turns into stage states before Draw issues the call.
// Stage states are rewritten when the mode changes, so the previous mode must be carried from mesh
// to mesh.
constexpr RwInt32 noMode = -1;

// Colour and alpha get the same operation and arguments. With withArg1 false the first argument
// keeps its old value, which SELECTARG2 ignores.
void SetStage(RwUInt32 stage, RwUInt32 op, RwUInt32 arg1, RwUInt32 arg2, bool withArg1)
{
    RwD3D9SetTextureStageState(stage, gfx::TSS_COLOROP, op);
    if (withArg1) {
        RwD3D9SetTextureStageState(stage, gfx::TSS_COLORARG1, arg1);
    }
    RwD3D9SetTextureStageState(stage, gfx::TSS_COLORARG2, arg2);
    RwD3D9SetTextureStageState(stage, gfx::TSS_ALPHAOP, op);
    if (withArg1) {
        RwD3D9SetTextureStageState(stage, gfx::TSS_ALPHAARG1, arg1);
    }
    RwD3D9SetTextureStageState(stage, gfx::TSS_ALPHAARG2, arg2);
}

void DisableStage1()
{
    RwD3D9SetTextureStageState(1, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
    RwD3D9SetTextureStageState(1, gfx::TSS_ALPHAOP, gfx::TOP_DISABLE);
}

// Mode bit 0: textured; bit 1: the material colour through the texture factor.
void ApplyMode(RwInt32 mode, RwInt32 previous)
{
    // noMode is -1, whose lowest bit is set, so without the first test an opening textured mesh
    // would skip its stage 0 setup.
    const bool previousTextured = previous != noMode && (previous & 1);
    switch (mode) {
    case 0:
        SetStage(0, gfx::TOP_SELECTARG2, 0, gfx::TA_DIFFUSE, false);
        break;
    case 2:
        SetStage(0, gfx::TOP_MODULATE, gfx::TA_DIFFUSE, gfx::TA_TFACTOR, true);
        break;
    default:
        // Modes 1 and 3 share this stage 0 setup, so moving between them touches stage 1 alone.
        if (!previousTextured) {
            SetStage(0, gfx::TOP_MODULATE, gfx::TA_TEXTURE, gfx::TA_DIFFUSE, true);
        }
        break;
    }
    // One stage multiplies two inputs, so texture, diffuse and factor together need a second
    // stage. Leaving mode 3 switches it off, or the next mesh would be multiplied by the factor
    // too.
    if (mode == 3) {
        SetStage(1, gfx::TOP_MODULATE, gfx::TA_CURRENT, gfx::TA_TFACTOR, true);
    } else if (previous == 3) {
        DisableStage1();
    }
}

void Draw(const RpD3D9InstanceHeader *instance, const RpD3D9MeshInstance &mesh)
{
    RwD3D9SetVertexShader(mesh.vertexShader);
    RwD3D9RenderStateFlushCache();
    if (instance->indexBuffer) {
        // The base index is added to the fetched indices here, while the non-indexed call below
        // uses the same field as its first vertex.
        RwD3D9DrawIndexedPrimitive(instance->primType, static_cast<RwInt32>(mesh.baseIndex), 0, mesh.numVertices,
                                   mesh.startIndex, mesh.numPrimitives);
    } else {
        RwD3D9DrawPrimitive(instance->primType, mesh.baseIndex, mesh.numPrimitives);
    }
}

// Lighting off and no prelight colours: everything opaque black, keeping only the alpha of
// textures that have it.
void RenderUnlit(const RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *meshes, bool textured)
{
    RwUInt32 dither = 0, shade = 0;
    RwD3D9GetRenderState(gfx::RS_DITHERENABLE, &dither);
    RwD3D9GetRenderState(gfx::RS_SHADEMODE, &shade);
    RwD3D9RenderStateVertexAlphaEnable(0);
    RwD3D9SetRenderState(gfx::RS_TEXTUREFACTOR, 0xFF000000u);
    RwD3D9SetRenderState(gfx::RS_DITHERENABLE, 0);
    RwD3D9SetRenderState(gfx::RS_SHADEMODE, gfx::SHADE_FLAT);
    // SELECTARG2 outputs the factor, opaque black. The texture is already named as first argument,
    // so a mesh with texture alpha needs just its alpha operation changed to MODULATE: texture
    // alpha times 1.
    SetStage(0, gfx::TOP_SELECTARG2, gfx::TA_TEXTURE, gfx::TA_TFACTOR, true);
    RwD3D9SetTexture(nullptr, 0);
    bool alphaFromTexture = false;
    for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
        const RpMaterial *const material = meshes[m].material;
        const RwTexture *const texture = material ? material->texture : nullptr;
        if (textured && texture && RwD3D9TextureHasAlpha(texture)) {
            RwD3D9SetTexture(texture, 0);
            if (!alphaFromTexture) {
                RwD3D9SetTextureStageState(0, gfx::TSS_ALPHAOP, gfx::TOP_MODULATE);
                alphaFromTexture = true;
            }
        } else if (alphaFromTexture) {
            RwD3D9SetTextureStageState(0, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG2);
            RwD3D9SetTexture(nullptr, 0);
            alphaFromTexture = false;
        }
        Draw(instance, meshes[m]);
    }
    // Dithering and shade mode go back to the values read on entry, so later draws are not left
    // flat shaded.
    RwD3D9SetRenderState(gfx::RS_DITHERENABLE, dither);
    RwD3D9SetRenderState(gfx::RS_SHADEMODE, shade);
}

}  // namespace

void RpD3D9DefaultRenderCallback(RwResourceEntry *entry, void *object, RwUInt8 type, RwUInt32 flags)
{
    RpD3D9InstanceHeader *const instance = rpD3D9InstanceOf(entry);
    RpD3D9MeshInstance *const meshes = rpD3D9InstanceMeshes(instance);
    RwD3D9SetPixelShader(nullptr);
    RpD3D9ObjectSetClipping(object, type);
    RpD3D9InstanceSetStreams(instance);

    RwUInt32 lighting = 0;
    RwD3D9GetRenderState(gfx::RS_LIGHTING, &lighting);
    const bool textured = (flags & (rpGEOMETRYTEXTURED | rpGEOMETRYTEXTURED2)) != 0;
    // With neither lighting nor prelight colours there is no vertex colour source, so the mode
    // loop below does not apply.
    if (!lighting && !(flags & rpGEOMETRYPRELIT)) {
        RenderUnlit(instance, meshes, textured);
        return;
    }
    bool vertexAlpha = RwD3D9RenderStateIsVertexAlphaEnable() != 0;
    RwInt32 previous = noMode;
    for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
        RpD3D9MeshInstance &mesh = meshes[m];
        const RpMaterial *const material = mesh.material;
        static const RwRGBA white = {255, 255, 255, 255};
        const RwRGBA &colour = material ? material->color : white;
        const bool wantAlpha = colour.alpha < 255 || mesh.vertexAlpha;
        if (wantAlpha != vertexAlpha) {
            RwD3D9RenderStateVertexAlphaEnable(wantAlpha ? 1 : 0);
            vertexAlpha = wantAlpha;
        }
        RwInt32 mode = 0;
        if (lighting) {
            if (material) {
                RwD3D9SetSurfaceProperties(&material->surfaceProps, &material->color, flags);
            }
        } else if ((flags & rpGEOMETRYMODULATEMATERIALCOLOR) &&
                   (colour.red != 255 || colour.green != 255 || colour.blue != 255 || colour.alpha != 255)) {
            // Written for each mesh that takes this branch, because neighbours can share a mode
            // yet differ in colour, which the mode comparison below would not notice.
            RwD3D9SetRenderState(gfx::RS_TEXTUREFACTOR,
                                 gfx::ColorArgb(colour.alpha, colour.red, colour.green, colour.blue));
            mode = 2;
        }
        if (material && material->texture && textured) {
            RwD3D9SetTexture(material->texture, 0);
            mode |= 1;
        } else {
            RwD3D9SetTexture(nullptr, 0);
        }
        if (mode != previous) {
            ApplyMode(mode, previous);
        }
        previous = mode;
        Draw(instance, mesh);
    }
    // The next call starts from noMode and would not know that stage 1 is still on, so a final
    // mesh in mode 3 is undone here.
    if (previous == 3) {
        DisableStage1();
    }
}
