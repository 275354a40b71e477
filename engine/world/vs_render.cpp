// The constant uploads, key building, per-mesh draw and node bodies of the vertex-shader
// paths. Constants are staged from c0 (transform) and c4 (ambient and lights) and uploaded
// once the key fits the device's registers.
#include <cmath>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/resources.h"
#include "engine/core/texture.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_state_cache.h"
#include "engine/d3d9/d3d9_vertex.h"
#include "engine/world/all_in_one.h"
#include "engine/world/atomic.h"
#include "engine/world/d3d9_vs_render.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "engine/world/world_device.h"
#include "engine/world/world_objects.h"

namespace {

// c0 onwards: the transform, then the ambient and light blocks from c4.
float staging[256][4];
// The light block as collected, before any material scaled its colours.
float collected[256][4];

RpD3D9VertexShaderNodeData *DataOf(RxPipelineNode *node)
{
    return static_cast<RpD3D9VertexShaderNodeData *>(node->privateData);
}

// A shader that does not use a constant leaves its layout entry at rpD3D9VSNOREGISTER, so most
// setters can call this without asking first.
void Upload(RwUInt8 reg, const float *values, RwUInt32 count)
{
    if (reg != rpD3D9VSNOREGISTER) {
        RwD3D9SetVertexShaderConstant(reg, values, count);
    }
}

// Devices with w-based fog get no fog constants; see SetFog.
bool WFog() { return (RwD3D9GetCaps()->rasterCaps & gfx::PRASTERCAPS_WFOG) != 0; }

// Registers the light blocks of a key take from c4: ambient, directional, point, spot.
RwUInt32 LightRegisters(RwUInt32 key)
{
    const RwUInt32 nd = rpD3D9VSKeyGet(key, rpVSKEYDIRECTIONAL, 4);
    const RwUInt32 np = rpD3D9VSKeyGet(key, rpVSKEYPOINT, 4);
    const RwUInt32 ns = rpD3D9VSKeyGet(key, rpVSKEYSPOT, 4);
    // Has to follow the layout SetLights writes: one ambient register, two for each directional
    // light, two for each point light and four for each spot light, plus one per started group of
    // four. Five point lights alone give 1 + 2 + 10 = 13.
    return 1 + 2 * nd + (np ? ((np + 3) >> 2) + 2 * np : 0) + (ns ? ((ns + 3) >> 2) + 4 * ns : 0);
}

// Drops lights, then fog, until the key's constants fit below the device's limit less ten.
void FitKey(RwUInt32 *key)
{
    // The subtraction is unsigned, so a device with ten constants or fewer gets a limit of 0
    // rather than a huge one.
    const RwUInt32 limit = RpD3D9VertexShaderGetMaxConstants() > 10 ? RpD3D9VertexShaderGetMaxConstants() - 10 : 0;
    RpD3D9VertexShaderKeyFit(key, 0, limit);
}

// Steps 3 to 6 shared by both bodies: fit, upload, then draw every mesh.
void DrawMeshes(RpD3D9VertexShaderNodeData *data, void *object, RwUInt8 type, RwResourceEntry *entry, RwUInt32 key,
                RwReal morph)
{
    // Fitting comes before the register count, because it can lower the light counts in the key
    // that the count is made from.
    FitKey(&key);
    const RwUInt32 lightRegisters = LightRegisters(key);
    // Keeps the light block as collected, since staging is scaled in place for each change of
    // material.
    std::memcpy(collected, staging[4], lightRegisters * sizeof staging[0]);
    RwD3D9SetVertexShaderConstant(0, staging, 4 + lightRegisters);
    RpD3D9InstanceHeader *const instance = rpD3D9InstanceOf(entry);
    RpD3D9InstanceSetStreams(instance);
    RpD3D9MeshInstance *const meshes = rpD3D9InstanceMeshes(instance);
    // Factors of 1 describe the block just uploaded, so a first mesh with both coefficients at 1
    // needs no second upload.
    RwReal lastAmbient = 1.0f, lastDiffuse = 1.0f;
    static const RwRGBA white = {255, 255, 255, 255};
    RwRGBA lastColour = meshes[0].material ? meshes[0].material->color : white;
    // Starting with no register makes the first mesh upload each constant its shader uses.
    RwUInt8 lastColourRegister = rpD3D9VSNOREGISTER, lastFogRegister = rpD3D9VSNOREGISTER;
    RwUInt8 lastMorphRegister = rpD3D9VSNOREGISTER;
    for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
        RpD3D9MeshInstance &mesh = meshes[m];
        RpMaterial *const material = mesh.material;
        const RwRGBA &colour = material ? material->color : white;
        // Blending is wanted when either the material or the mesh's own vertex colours are
        // translucent.
        RwD3D9RenderStateVertexAlphaEnable(colour.alpha < 255 || mesh.vertexAlpha ? 1 : 0);
        RpD3D9VertexShaderLayout layout;
        // Filled for each mesh, so a callback that leaves an entry alone, or a missing callback,
        // does not expose the registers of the previous mesh.
        std::memset(&layout, 0xFF, sizeof layout);
        // The shader may differ from mesh to mesh, and with it the registers its constants live
        // in. That is why the tests below compare registers as well as values.
        mesh.vertexShader = data->getShaderCallback ? data->getShaderCallback(material, &key, &layout) : nullptr;
        const RwReal ambient = material ? material->surfaceProps.ambient : 1.0f;
        const RwReal diffuse = material ? material->surfaceProps.diffuse : 1.0f;
        if (ambient != lastAmbient || diffuse != lastDiffuse) {
            // Scaled from the colours as collected, so a coefficient of 0 loses nothing.
            std::memcpy(staging[4], collected, lightRegisters * sizeof staging[0]);
            RpD3D9VertexShaderScaleLightColors(&staging[4], &key, ambient, diffuse);
            lastAmbient = ambient;
            lastDiffuse = diffuse;
        }
        // A colour is sent again when it changes, and also when the new shader expects the same
        // colour in another register.
        if (layout.materialColor != lastColourRegister || std::memcmp(&colour, &lastColour, sizeof colour) != 0) {
            RpD3D9VertexShaderSetMaterialColor(&colour, &layout);
            lastColourRegister = layout.materialColor;
            lastColour = colour;
        }
        if (layout.fog != lastFogRegister) {
            RpD3D9VertexShaderSetFog(&key, &layout);
            lastFogRegister = layout.fog;
        }
        // The morph fraction is the same for the whole atomic, so only a move to another register
        // calls for an upload. Sectors do not morph.
        if (type == rpD3D9RENDERATOMIC && layout.morph != lastMorphRegister) {
            RpD3D9VertexShaderSetMorph(morph, &layout);
            lastMorphRegister = layout.morph;
        }
        // The render callback takes its shader from mesh.vertexShader, so the field has to be set
        // before this call.
        if (data->meshRenderCallback) {
            data->meshRenderCallback(instance, &mesh, &key, &layout);
        }
        // The field is only filled for the draw; the instance data outlives it and keeps no shader
        // pointer.
        mesh.vertexShader = nullptr;
    }
    if (data->endCallback) {
        data->endCallback(object, type, &key);
    }
}

// Normals need renormalising when the world matrix scales by more than a tenth either way.
bool Scales(const RwMatrix *matrix)
{
    // The flags settle the common cases without measuring the axes. A missing matrix counts as
    // unscaled.
    if (!matrix || (matrix->flags & (rwMATRIXTYPENORMAL | rwMATRIXINTERNALIDENTITY))) {
        return false;
    }
    for (const RwV3d *axis : {&matrix->right, &matrix->up, &matrix->at}) {
        const RwReal squared = RwV3dDotProduct(axis, axis);
        // The limits apply to squared lengths, so in plain length they lie near 1.049 and 0.949.
        // An axis scaled by 1.05 has the square 1.1025 and counts as scaled; one scaled by 1.04
        // has 1.0816 and does not.
        if (squared > 1.1f || squared < 0.9f) {
            return true;
        }
    }
    return false;
}

// Elapsed time as a fraction of the interpolation: position 0.5 with recipTime 0.5 gives 0.25. The
// key and the morph constant both use it, so they agree on whether there is anything to blend.
RwReal MorphPosition(const RpAtomic *atomic) { return atomic->interpolator.position * atomic->interpolator.recipTime; }

}  // namespace

// ---- Constants ----------------------------------------------------------------------------------

void RpD3D9VertexShaderSetMaterialColor(const RwRGBA *color, const RpD3D9VertexShaderLayout *layout)
{
    // Bytes become the 0 to 1 range of shader colours: 255 gives 1.0 and 51 gives 0.2.
    const float c[4] = {color->red / 255.0f, color->green / 255.0f, color->blue / 255.0f, color->alpha / 255.0f};
    Upload(layout->materialColor, c, 1);
}

void RpD3D9VertexShaderSetFog(const RwUInt32 *key, const RpD3D9VertexShaderLayout *layout)
{
    if (WFog() || layout->fog == rpD3D9VSNOREGISTER) {
        return;
    }
    float c[4] = {0, 0, 0, 1.0f};
    if (rpD3D9VSKeyGet(*key, rpVSKEYFOG, 2) == 1) {
        const RwCamera *const camera = RWSRCGLOBAL(curCamera);
        const RwReal far = camera ? camera->farPlane : 1.0f;
        const RwReal fog = camera ? camera->fogPlane : 0.0f;
        const RwReal span = far - fog;
        // Linear fog as c[0] * z + c[1], which equals (far - z) / (far - fog). With the fog plane
        // at 100 and the far plane at 500 this is -0.0025 and 1.25, so the result is 1 at 100 and
        // 0 at 500. When the planes coincide, 0 and 1 give a constant 1 and avoid the division.
        c[0] = span != 0.0f ? -1.0f / span : 0.0f;
        c[1] = span != 0.0f ? far / span : 1.0f;
    } else {
        RwReal density = 1.0f;
        RwD3D9GetRenderState(gfx::RS_FOGDENSITY, &density);
        // The factor is 1 / ln 2, so 2 raised to c[0] * z equals e raised to density * z.
        c[0] = density * 1.442695f;
    }
    Upload(layout->fog, c, 1);
}

void RpD3D9VertexShaderSetMorph(RwReal t, const RpD3D9VertexShaderLayout *layout)
{
    // Both blend weights are sent ready made and add up to 1: t = 0.25 gives 0.25 and 0.75.
    const float c[4] = {t, 1.0f - t, 1.0f, 0.0f};
    Upload(layout->morph, c, 1);
}

void RpD3D9VertexShaderSetTextureTransform(const gfx::Matrix *matrix, const RpD3D9VertexShaderLayout *layout)
{
    float c[2][4];
    for (int row = 0; row < 2; ++row) {
        for (int k = 0; k < 4; ++k) {
            // Takes the first two columns of the matrix, one register each, since a texture
            // coordinate needs just u and v.
            c[row][k] = matrix->m[k][row];
        }
    }
    Upload(layout->effect, &c[0][0], 2);
}

void RpD3D9VertexShaderSetEnvironmentMap(RwFrame *frame, const RwUInt32 *key, const RpD3D9VertexShaderLayout *layout)
{
    if (layout->effect == rpD3D9VSNOREGISTER) {
        return;
    }
    const RwUInt32 effect = rpD3D9VSKeyGet(*key, rpVSKEYEFFECT, 6);
    RpD3D9ShaderRegisters r;
    // Effects 10 and 11 need four registers, the eye position and a rotation; the others need two
    // rows that turn a normal into a texture coordinate.
    if (effect == 10 || effect == 11) {
        // Reflection: the camera in object space, then the object's rotation.
        const RwCamera *const camera = RWSRCGLOBAL(curCamera);
        RwFrame *const cameraFrame = camera ? RwCameraGetFrame(camera) : nullptr;
        RwV3d eye = cameraFrame ? RwFrameGetWorldMatrix(cameraFrame)->pos : RwV3d{0, 0, 0};
        RwV3d local;
        // The eye is moved into object space through the cached inverse, so the world matrix has
        // to be the current object's.
        RpD3D9WorldToObjectPoint(&eye, &local);
        float c[4][4] = {{local.x, local.y, local.z, 1.0f}};
        RpD3D9GetTransposedNormalWorld(r);
        // Only three rows are copied, because the fourth carries no rotation.
        std::memcpy(c[1], r, 3 * sizeof c[0]);
        // Effect 11 starts two registers later, clear of the two that SetTextureTransform writes
        // at the same base; effect 3 does the same below.
        Upload(static_cast<RwUInt8>(layout->effect + (effect == 11 ? 2 : 0)), &c[0][0], 4);
        return;
    }
    gfx::Matrix fixed{};
    // With the 0.5 offset added below, this maps normals from -1..1 to 0..1 and turns y over, as v
    // runs downwards. A y of 1 gives -0.5 + 0.5 = 0, and a y of -1 gives 1.
    fixed.m[0][0] = 0.5f;
    fixed.m[1][1] = -0.5f;
    fixed.m[2][2] = 1.0f;
    // With a frame, normals go from world space into that frame's space, so the map turns with the
    // frame. Without one, the view matrix takes its place and the map follows the camera.
    if (frame) {
        RwMatrix inverse;
        RwMatrixInvert(&inverse, RwFrameGetWorldMatrix(frame));
        const gfx::Matrix product = gfx::Multiply(rpD3D9Matrix4x4(&inverse), fixed);
        RpD3D9GetTransposedNormalWorldProduct(r, &product);
    } else {
        RpD3D9GetTransposedNormalWorldViewProduct(r, &fixed);
    }
    // Set after the product, replacing any translation it left in w, so that only the rotation and
    // the centring offset remain.
    r[0][3] = r[1][3] = 0.5f;
    Upload(static_cast<RwUInt8>(layout->effect + (effect == 3 ? 2 : 0)), &r[0][0], 2);
}

void RpD3D9VertexShaderSetBumpTransform(RwFrame *frame, RwReal factor, const RpD3D9VertexShaderLayout *layout)
{
    // The given frame sets the space of the bump vectors; without it the current camera's frame is
    // used.
    if (!frame) {
        const RwCamera *const camera = RWSRCGLOBAL(curCamera);
        frame = camera ? RwCameraGetFrame(camera) : nullptr;
    }
    RwMatrix inverse;
    if (frame) {
        RwMatrixInvert(&inverse, RwFrameGetWorldMatrix(frame));
    }
    // With neither a frame nor a camera the inverse was never filled, so the identity is used and
    // the vectors stay in world space.
    const gfx::Matrix m = frame ? rpD3D9Matrix4x4(&inverse) : gfx::IdentityMatrix();
    RpD3D9ShaderRegisters r;
    RpD3D9GetTransposedWorldProduct(r, &m);
    for (int row = 0; row < 2; ++row) {
        for (int k = 0; k < 3; ++k) {
            r[row][k] *= factor;
        }
        // The translation is dropped, because these rows transform directions and not points.
        r[row][3] = 0.0f;
    }
    Upload(layout->effect, &r[0][0], 2);
}

// ---- Keys, callbacks and bodies -------------------------------------------------------------

RwBool RpD3D9VertexShaderKeyBuild(void *object, RwUInt8 type, RwUInt32 *key)
{
    *key = 0;
    RwUInt32 flags = 0;
    if (type == rpD3D9RENDERATOMIC) {
        auto *const atomic = static_cast<RpAtomic *>(object);
        const RpGeometry *const geometry = atomic->geometry;
        flags = geometry->flags;
        const RpInterpolator &i = atomic->interpolator;
        // Morphing is keyed only when it would show: more than one target, two different ends and
        // a fraction other than zero. At zero the start target alone is right, so the simpler
        // shader does.
        if (geometry->numMorphTargets > 1 && i.startMorphTarget != i.endMorphTarget && MorphPosition(atomic) != 0.0f) {
            rpD3D9VSKeySet(key, rpVSKEYMORPH, 1, 1);
        }
        rpD3D9VSKeySet(key, rpVSKEYTEXCOORDS, 4, static_cast<RwUInt32>(geometry->numTexCoordSets));
        if (flags & rpGEOMETRYNORMALS) {
            RwFrame *const frame = RpAtomicGetFrame(atomic);
            const bool dynamic = (RpD3D9GeometryGetUsageFlags(geometry) & rpD3D9USAGEDYNAMICMASK) != 0;
            // Dynamic geometry has its normals renormalised whatever its matrix; other geometry
            // only when the frame scales it noticeably.
            if (dynamic || (frame && Scales(RwFrameGetWorldMatrix(frame)))) {
                rpD3D9VSKeySet(key, rpVSKEYNORMALIZE, 1, 1);
            }
        }
    } else {
        const auto *const world = static_cast<const RpWorld *>(RWSRCGLOBAL(curWorld));
        flags = world ? world->flags : 0;
        // The two-set flag is tested first, so it wins if both flags are set.
        rpD3D9VSKeySet(key, rpVSKEYTEXCOORDS, 4, (flags & rpWORLDTEXTURED2) ? 2 : (flags & rpWORLDTEXTURED) ? 1 : 0);
    }
    // For a sector these flags came from the world, so the world and geometry flag sets have to
    // share their bit values.
    rpD3D9VSKeySet(key, rpVSKEYPRELIT, 1, (flags & rpGEOMETRYPRELIT) ? 1 : 0);
    rpD3D9VSKeySet(key, rpVSKEYMODULATE, 1, (flags & rpGEOMETRYMODULATEMATERIALCOLOR) ? 1 : 0);
    rpD3D9VSKeySet(key, rpVSKEYNORMALS, 1, (flags & rpGEOMETRYNORMALS) ? 1 : 0);
    RwUInt32 fogEnable = 0;
    RwD3D9GetRenderState(gfx::RS_FOGENABLE, &fogEnable);
    if (fogEnable) {
        RwUInt32 fogType = 0;
        RwRenderStateGet(rwRENDERSTATEFOGTYPE, &fogType);
        // Fog enters the key only when it is enabled and its type is 1 to 3, what the two-bit
        // field can hold besides 0 for no fog.
        if (fogType >= 1 && fogType <= 3) {
            rpD3D9VSKeySet(key, rpVSKEYFOG, 2, fogType);
        }
    }
    return 1;
}

// Hands over to SetLights unchanged. It writes the light constants from the given address and
// stores the light counts in the key, which the later fitting and scaling depend on.
RwUInt32 RpD3D9VertexShaderLightingCallback(void *object, RwUInt8 type, float (*constants)[4], RwUInt32 *key)
{
    return RpD3D9VertexShaderSetLights(object, type, constants, key);
}

// The material is ignored, so meshes that share a key get their shader and layout from the same
// request.
gfx::VertexShader *RpD3D9VertexShaderGetShaderCallback(RpMaterial *, const RwUInt32 *key,
                                                       RpD3D9VertexShaderLayout *layout)
{
    return RpD3D9VertexShaderGetCallback(key, layout);
}

RwBool RpD3D9VertexShaderMeshRenderCallback(RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *mesh, const RwUInt32 *,
                                            const RpD3D9VertexShaderLayout *)
{
    // Clears any pixel shader left bound, as the texture stages set below have no effect while one
    // is active.
    RwD3D9SetPixelShader(nullptr);
    const RwTexture *const texture = mesh->material ? mesh->material->texture : nullptr;
    if (texture) {
        RwD3D9SetTexture(texture, 0);
        RwD3D9SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
        RwD3D9SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
        RwD3D9SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
        RwD3D9SetTextureStageState(0, gfx::TSS_ALPHAOP, gfx::TOP_MODULATE);
        RwD3D9SetTextureStageState(0, gfx::TSS_ALPHAARG1, gfx::TA_TEXTURE);
        RwD3D9SetTextureStageState(0, gfx::TSS_ALPHAARG2, gfx::TA_DIFFUSE);
    } else {
        RwD3D9SetTexture(nullptr, 0);
        // Without a texture the stage passes the vertex colour and alpha straight through.
        RwD3D9SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG2);
        RwD3D9SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
        RwD3D9SetTextureStageState(0, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG2);
        RwD3D9SetTextureStageState(0, gfx::TSS_ALPHAARG2, gfx::TA_DIFFUSE);
    }
    RwD3D9SetVertexShader(mesh->vertexShader);
    // Render and stage states are cached, so they have to be flushed before the draw to take
    // effect in it.
    RwD3D9RenderStateFlushCache();
    // With indices, baseIndex is the offset added to every index; without them it is the first
    // vertex to draw.
    if (instance->indexBuffer) {
        return RwD3D9DrawIndexedPrimitive(instance->primType, static_cast<RwInt32>(mesh->baseIndex), 0,
                                          mesh->numVertices, mesh->startIndex, mesh->numPrimitives);
    }
    return RwD3D9DrawPrimitive(instance->primType, mesh->baseIndex, mesh->numPrimitives);
}

void RpD3D9VertexShaderEndCallback(void *, RwUInt8, const RwUInt32 *) {}

// Draws one atomic: instance data first, then key, transform and lights, then the meshes. It
// returns 0 only when instancing fails; having nothing to draw counts as success.
RwBool RpD3D9VertexShaderAtomicNodeBody(RxPipelineNode *node, const RxPipelineNodeParam *params)
{
    auto *const atomic = static_cast<RpAtomic *>(params->dataParam);
    RpD3D9VertexShaderNodeData *const data = DataOf(node);
    RpGeometry *const geometry = atomic->geometry;
    if (!geometry || geometry->numVertices == 0 || !geometry->mesh || geometry->mesh->numMeshes == 0) {
        return 1;
    }
    // 1. Instance data, as the fixed-function atomic body does it.
    RwResourceEntry *entry = nullptr;
    // The reinstance callback is passed only together with an instance callback.
    if (!RpD3D9AtomicUseInstance(atomic, data->instanceCallback,
                                 data->instanceCallback ? RpD3D9AtomicReinstanceCallback : nullptr, &entry)) {
        return 0;
    }
    if (!entry) {
        return 1;
    }
    if (geometry->flags & rpGEOMETRYNATIVEINSTANCE) {
        return 1;
    }
    // 2. Key, transform and lights.
    RwUInt32 key = 0;
    if (data->keyBuildCallback) {
        data->keyBuildCallback(atomic, rpD3D9RENDERATOMIC, &key);
    }
    RwD3D9SetRenderState(gfx::RS_CLIPPING, 1);
    RwFrame *const frame = RpAtomicGetFrame(atomic);
    // Goes before the transform and the lights, as both read the matrix stored here. An atomic
    // without a frame is drawn with the identity.
    RpD3D9VertexShaderSetWorldMatrix(frame ? RwFrameGetWorldMatrix(frame) : nullptr);
    RpD3D9VertexShaderGetCombinedTransform(staging);
    if (data->lightingCallback) {
        // Lights start at c4, straight after the four transform registers, and their counts are
        // added to the key before DrawMeshes fits it.
        data->lightingCallback(atomic, rpD3D9RENDERATOMIC, &staging[4], &key);
    }
    DrawMeshes(data, atomic, rpD3D9RENDERATOMIC, entry, key, MorphPosition(atomic));
    return 1;
}

// The sector counterpart of the atomic body. It also needs a current world, whose flags describe
// the vertex format, and returns 0 without one.
RwBool RpD3D9VertexShaderWorldSectorNodeBody(RxPipelineNode *node, const RxPipelineNodeParam *params)
{
    auto *const sector = static_cast<RpWorldSector *>(params->dataParam);
    RpD3D9VertexShaderNodeData *const data = DataOf(node);
    if (sector->numVertices == 0 || !sector->mesh || sector->mesh->numMeshes == 0) {
        return 1;
    }
    const auto *const world = static_cast<const RpWorld *>(RWSRCGLOBAL(curWorld));
    if (!world) {
        return 0;
    }
    const RwUInt32 flags = world->flags;
    RwResourceEntry *entry = nullptr;
    if (!RpD3D9WorldSectorUseInstance(sector, flags, data->instanceCallback, &entry)) {
        return 0;
    }
    if ((flags & rpWORLDNATIVEINSTANCE) || !entry) {
        return 1;
    }
    RwUInt32 key = 0;
    if (data->keyBuildCallback) {
        data->keyBuildCallback(sector, rpD3D9RENDERWORLDSECTOR, &key);
    }
    RwD3D9SetRenderState(gfx::RS_CLIPPING, 1);
    // Sector vertices are already in world space. A null matrix makes the transform plain view
    // times projection and lets lights pass through unconverted; it also drops the matrix of the
    // last atomic.
    RpD3D9VertexShaderSetWorldMatrix(nullptr);
    RpD3D9VertexShaderGetCombinedTransform(staging);
    if (data->lightingCallback) {
        data->lightingCallback(sector, rpD3D9RENDERWORLDSECTOR, &staging[4], &key);
    }
    DrawMeshes(data, sector, rpD3D9RENDERWORLDSECTOR, entry, key, 0.0f);
    return 1;
}
