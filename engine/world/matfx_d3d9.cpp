// Material effects on Direct3D 9: the plug-in's atomic and world-sector pipelines (copies of the
// default all-in-one nodes with their own instance and render callbacks), the device
// capabilities the passes choose between, six ps_1_1 pixel shaders, and the renderers of each
// effect: plain, environment map (one pass where the stages allow, else an additive second
// pass), dual texture (one-pass multitexture setups or a blended second pass), bump map
// (emboss offsets computed per vertex, drawn in two blended passes or through a pixel shader)
// and the vertex-shader variants the skinned renderer calls.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_raster_format.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_state_cache.h"
#include "engine/d3d9/d3d9_vertex.h"
#include "engine/world/all_in_one.h"
#include "engine/world/atomic.h"
#include "engine/world/d3d9_vs_render.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/matfx.h"
#include "engine/world/vertex_encode.h"
#include "engine/world/world.h"
#include "engine/world/world_device.h"
#include "host/gfx/shader_asm.h"

namespace {

// Both pipelines live from RpMaterialEffectsD3D9Open to RpMaterialEffectsD3D9Close and are null
// outside that span. RpMaterialEffectsGetD3D9Pipeline lends them out without giving up ownership.
RxPipeline *atomicPipeline = nullptr;
RxPipeline *sectorPipeline = nullptr;
// The instance callbacks the default nodes came with, saved by CreatePipeline as it replaces them.
// The callbacks of this plug-in do their own step first and then chain to these, which do the real
// instancing.
RpD3D9AllInOneInstanceCallBack previousAtomicInstance = nullptr;
RpD3D9AllInOneInstanceCallBack previousSectorInstance = nullptr;
// Filled at open. With fewer than two texture stages everything but stageCount stays 0, which
// steers the fixed-function renderers to their two-pass paths. RenderDual may still clear
// modulate2x later, when the device refuses the setup.
RpMatFXD3D9Caps caps = {};
// Validate-once switches and the single-pass add result.
bool validateModulate2x = true;
// True until the first textured one-pass add at full coefficient has been put to the device. While
// it is true RenderEnvMap picks that path on trial, and afterwards envAddValidated alone decides.
bool validateEnvAdd = true;
bool envAddValidated = false;
RwUInt32 drawCount = 0;

// Indexes both kPixelShaderText and pixelShaders, so a new entry has to take the same position in
// the text table, before psCount.
enum PixelShaderId {
    psBump,
    psEnvOverBase,
    psEnvAlone,
    psBumpEnv,
    psBumpEnvFBAlphaEnvAlpha,
    psBumpEnvFBAlpha,
    psCount,
};
// An entry stays null when the device is below ps_1_1 or the text does not assemble. The
// fixed-function renderers therefore test the entry as well as the capability before they choose a
// shader path.
gfx::PixelShader *pixelShaders[psCount] = {};

// Each shader's formula in ps_1_1 (v0 the diffuse colour, c0 the effect coefficient).
const char *const kPixelShaderText[psCount] = {
    // T0 x (1 - T0.a) x D + T1 x T1.a x D
    "ps_1_1\ntex t0\ntex t1\nmul r0, t0, 1-t0.a\nmul r1, t1, t1.a\nadd r0, r0, r1\nmul r0, r0, v0\n",
    // rgb: T1 x T1.a x C + T0 x D; alpha: (T0 x D).a
    "ps_1_1\ntex t0\ntex t1\nmul r1, t1, t1.a\nmul r0, t0, v0\nmad r0.rgb, r1, c0, r0\n",
    // rgb: T0 x T0.a x C + D; alpha: D.a
    "ps_1_1\ntex t0\nmul r1, t0, t0.a\nmov r0, v0\nmad r0.rgb, r1, c0, v0\n",
    // the bump result + T2 x T2.a x C
    "ps_1_1\ntex t0\ntex t1\ntex t2\nmul r0, t0, 1-t0.a\nmul r1, t1, t1.a\nadd r0, r0, r1\nmul r0, r0, v0\n"
    "mul r1, t2, t2.a\nmad r0, r1, c0, r0\n",
    // frame-buffer alpha, with the environment's alpha
    "ps_1_1\ntex t0\ntex t1\ntex t2\nmul r0.rgb, t0, 1-t0.a\nmul r1.rgb, t1, t1.a\nadd r0.rgb, r0, r1\n"
    "mul r0.rgb, r0, v0\nadd r0.a, t0.a, t1.a\nmul r0.a, r0.a, v0.a\nmul r1, t2, t2.a\nmul r1, r1, r0.a\n"
    "mad r0.rgb, r1, c0, r0\n",
    // frame-buffer alpha, without the environment's alpha
    "ps_1_1\ntex t0\ntex t1\ntex t2\nmul r0.rgb, t0, 1-t0.a\nmul r1.rgb, t1, t1.a\nadd r0.rgb, r0, r1\n"
    "mul r0.rgb, r0, v0\nadd r0.a, t0.a, t1.a\nmul r0.a, r0.a, v0.a\nmul r1, t2, r0.a\nmad r0.rgb, r1, c0, r0\n",
};

// ---- Small helpers --------------------------------------------------------------------------

void Stage(RwUInt32 stage, RwUInt32 type, RwUInt32 value) { RwD3D9SetTextureStageState(stage, type, value); }

// An argument of 0xFFFFFFFF leaves the stage's present argument alone. Stage states persist from
// draw to draw, so an operation that skips an argument inherits whatever the last setup put there.
void ColourStage(RwUInt32 stage, RwUInt32 op, RwUInt32 arg1, RwUInt32 arg2)
{
    Stage(stage, gfx::TSS_COLOROP, op);
    if (arg1 != 0xFFFFFFFFu) {
        Stage(stage, gfx::TSS_COLORARG1, arg1);
    }
    if (arg2 != 0xFFFFFFFFu) {
        Stage(stage, gfx::TSS_COLORARG2, arg2);
    }
}

// Follows the same skipping rule as ColourStage. Alpha has its own function because the device
// combines colour and alpha independently, and many setups here change the colour while passing
// alpha through.
void AlphaStage(RwUInt32 stage, RwUInt32 op, RwUInt32 arg1, RwUInt32 arg2)
{
    Stage(stage, gfx::TSS_ALPHAOP, op);
    if (arg1 != 0xFFFFFFFFu) {
        Stage(stage, gfx::TSS_ALPHAARG1, arg1);
    }
    if (arg2 != 0xFFFFFFFFu) {
        Stage(stage, gfx::TSS_ALPHAARG2, arg2);
    }
}

// Marks an argument the chosen operation does not read, such as the first one of SELECTARG2.
constexpr RwUInt32 kNone = 0xFFFFFFFFu;

void BothStage(RwUInt32 stage, RwUInt32 op, RwUInt32 arg1, RwUInt32 arg2)
{
    ColourStage(stage, op, arg1, arg2);
    AlphaStage(stage, op, arg1, arg2);
}

// Every draw of the effect renderers goes through here, which keeps drawCount exact: a two-pass
// mesh counts as two.
void Draw(const RpD3D9InstanceHeader *instance, const RpD3D9MeshInstance *mesh)
{
    // State set through the cached setters has to reach the device before the draw call, or the
    // mesh would be drawn with the previous mesh's setup.
    RwD3D9RenderStateFlushCache();
    ++drawCount;
    // baseIndex serves both forms: with an index buffer it is added to each index, without one it
    // is the first vertex to draw. That is why RenderBumpMap can redirect a mesh to other vertices
    // by changing this one field.
    if (instance->indexBuffer) {
        RwD3D9DrawIndexedPrimitive(instance->primType, static_cast<RwInt32>(mesh->baseIndex), 0, mesh->numVertices,
                                   mesh->startIndex, mesh->numPrimitives);
    } else {
        RwD3D9DrawPrimitive(instance->primType, mesh->baseIndex, mesh->numPrimitives);
    }
}

// The numeric factors in this file are RenderWare blend functions, which are numbered like
// Direct3D's: 1 zero, 2 one, 3 source colour, 5 source alpha, 6 inverse source alpha, 9
// destination colour. So (5, 2) adds the source weighted by its alpha, and (9, 1) multiplies the
// frame buffer by the source.
void SetBlends(RwUInt32 src, RwUInt32 dst)
{
    RwRenderStateSet(rwRENDERSTATESRCBLEND, reinterpret_cast<void *>(static_cast<uintptr_t>(src)));
    RwRenderStateSet(rwRENDERSTATEDESTBLEND, reinterpret_cast<void *>(static_cast<uintptr_t>(dst)));
}

// Remembers the blend factors in force when it is constructed, so it has to be declared before the
// first SetBlends of a pass. There is no destructor: each path that changes the factors must call
// Restore itself.
struct SavedBlends {
    uintptr_t src = 0, dst = 0;
    SavedBlends()
    {
        void *s = nullptr, *d = nullptr;
        RwRenderStateGet(rwRENDERSTATESRCBLEND, &s);
        RwRenderStateGet(rwRENDERSTATEDESTBLEND, &d);
        src = reinterpret_cast<uintptr_t>(s);
        dst = reinterpret_cast<uintptr_t>(d);
    }
    void Restore() const { SetBlends(static_cast<RwUInt32>(src), static_cast<RwUInt32>(dst)); }
};

RwUInt32 GetState(RwUInt32 state)
{
    RwUInt32 value = 0;
    RwD3D9GetRenderState(state, &value);
    return value;
}

// True with either one or two texture-coordinate sets, since the two cases carry different flags.
bool Textured(RwUInt32 flags) { return (flags & (rpGEOMETRYTEXTURED | rpGEOMETRYTEXTURED2)) != 0; }

// A missing texture or a texture without a raster counts as not palettised, so callers may pass
// null.
bool Palettised(const RwTexture *t)
{
    return t && RwTextureGetRaster(t) && (RwRasterGetFormat(RwTextureGetRaster(t)) & rwRASTERFORMATPAL8);
}

// Two palettised textures side by side would share the one device palette: the second gets
// converted to true colour.
void PaletteCheck(const RwTexture *base, const RwTexture *second)
{
    // Two textures on the same raster need only one palette and are left as they are. Callers run
    // this before they bind the second texture, so the stage receives the converted raster.
    if (Palettised(base) && Palettised(second) && RwTextureGetRaster(base) != RwTextureGetRaster(second)) {
        RwD3D9RasterConvertToMipmapped(RwTextureGetRaster(second));
    }
}

// Brings a coefficient to the byte used in the texture factor: 0.0 gives 0 and 1.0 gives 255, the
// two values the renderers treat specially. The mask wraps instead of clamping, so 2.0 becomes 510
// and then 254; coefficients belong in the range 0 to 1.
RwUInt32 RoundCoefficient(RwReal coef) { return static_cast<RwUInt32>(RpD3D9RealToInt(coef * 255.0f)) & 0xFF; }

// Null when no camera is current, which the environment and bump code both check for.
RwFrame *CurrentCameraFrame()
{
    auto *const camera = static_cast<RwCamera *>(RWSRCGLOBAL(curCamera));
    return camera ? RwCameraGetFrame(camera) : nullptr;
}

gfx::Matrix Rows(const float r[4][4])
{
    gfx::Matrix m;
    std::memcpy(m.m, r, sizeof(m.m));
    return m;
}

// Vectors are rows here, so the result applies a first and b second. SetEnvironmentMatrix relies
// on this order when it puts the rotation before the sphere mapping.
gfx::Matrix Product(const gfx::Matrix &a, const gfx::Matrix &b)
{
    gfx::Matrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) {
                s += a.m[i][k] * b.m[k][j];
            }
            r.m[i][j] = s;
        }
    }
    return r;
}

// The texture matrix and coordinate generation of an environment map on a stage.
void SetEnvironmentMatrix(RwUInt32 stage, RwFrame *envFrame, const RwTexture *texture)
{
    RwFrame *const cameraFrame = CurrentCameraFrame();
    const RwRaster *const raster = RwTextureGetRaster(texture);
    // A cube map is looked up with a reflection vector, which the device generates in camera
    // space. The rows are the camera's world axes, so the product turns the vector into world
    // space: (0, 0, 1) becomes the camera's at axis. The right axis is negated because view space
    // runs opposite to it in x. The environment frame plays no part for cube maps.
    if (raster && RwD3D9RasterIsCubeRaster(raster)) {
        gfx::Matrix m;
        if (cameraFrame) {
            const RwMatrix *const c = RwFrameGetWorldMatrix(cameraFrame);
            const float rows[4][4] = {{-c->right.x, -c->right.y, -c->right.z, 0},
                                      {c->up.x, c->up.y, c->up.z, 0},
                                      {c->at.x, c->at.y, c->at.z, 0},
                                      {0, 0, 0, 1}};
            m = Rows(rows);
        }
        RwD3D9SetTransform(gfx::TS_TEXTURE0 + stage, &m);
        // The upper bits ask the device to generate the coordinates and the lower bits keep the
        // stage's own set number.
        Stage(stage, gfx::TSS_TEXCOORDINDEX, gfx::TSS_TCI_CAMERASPACEREFLECTIONVECTOR | stage);
        Stage(stage, gfx::TSS_TEXTURETRANSFORMFLAGS, gfx::TTFF_COUNT3);
        return;
    }
    // Maps the x and y of a camera-space normal from -1..1 to texture coordinates 0..1: u = 0.5x +
    // 0.5 and v = 0.5 - 0.5y. A normal facing along the view axis, (0, 0, 1), lands on the centre
    // (0.5, 0.5), and one pointing up, (0, 1, 0), lands on the top edge at (0.5, 0).
    const float sphere[4][4] = {{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 0}};
    gfx::Matrix m = Rows(sphere);
    // With both frames known, the normal goes from camera space to world space and then into the
    // environment frame before the sphere mapping, so turning the frame turns the reflection.
    // Without either frame the map stays fixed to the view.
    if (envFrame && cameraFrame) {
        RwMatrix inverse, product;
        RwMatrixInvert(&inverse, RwFrameGetWorldMatrix(envFrame));
        RwMatrixMultiply(&product, RwFrameGetWorldMatrix(cameraFrame), &inverse);
        // View space has its x axis opposite to the camera's right axis, so that row is negated,
        // as in the cube case.
        product.right.x = -product.right.x;
        product.right.y = -product.right.y;
        product.right.z = -product.right.z;
        gfx::Matrix p = rpD3D9Matrix4x4(&product);
        // Only the rotation may remain. The generated normal arrives with w = 1, so a translation
        // left in the last row would slide the reflection with the distance between camera and
        // frame.
        p.m[0][3] = 0;
        p.m[3][0] = p.m[3][1] = p.m[3][2] = 0;
        p.m[3][3] = 1;
        m = Product(p, m);
    }
    RwD3D9SetTransform(gfx::TS_TEXTURE0 + stage, &m);
    Stage(stage, gfx::TSS_TEXCOORDINDEX, gfx::TSS_TCI_CAMERASPACENORMAL | stage);
    Stage(stage, gfx::TSS_TEXTURETRANSFORMFLAGS, gfx::TTFF_COUNT2);
}

// Undoes SetEnvironmentMatrix: no transform, and the stage reads the coordinate set of its own
// number again. Without it the next mesh to use the stage would be textured by its normals.
void EnvironmentStageOff(RwUInt32 stage)
{
    Stage(stage, gfx::TSS_TEXTURETRANSFORMFLAGS, gfx::TTFF_DISABLE);
    Stage(stage, gfx::TSS_TEXCOORDINDEX, stage);
}

// The stage's texture transform from a UV matrix; a null or identity matrix sets nothing.
bool SetUVTransform(RwUInt32 stage, const RwMatrix *matrix)
{
    // Only the matrix's identity flag is looked at, not its elements. A false return means the
    // stage was not touched; after a true return the caller has to disable the stage's transform
    // once the mesh is drawn.
    if (!matrix || (matrix->flags & rwMATRIXINTERNALIDENTITY)) {
        return false;
    }
    // Two-component coordinates enter the texture matrix as (u, v, 1), so the translation sits in
    // the third row, not the fourth. A pos.x of 0.25 with unit axes thus shifts u by a quarter of
    // the texture.
    const float rows[4][4] = {{matrix->right.x, matrix->right.y, 0, 0},
                              {matrix->up.x, matrix->up.y, 0, 0},
                              {matrix->pos.x, matrix->pos.y, 1, 0},
                              {0, 0, 0, 0}};
    const gfx::Matrix m = Rows(rows);
    RwD3D9SetTransform(gfx::TS_TEXTURE0 + stage, &m);
    Stage(stage, gfx::TSS_TEXTURETRANSFORMFLAGS, gfx::TTFF_COUNT2);
    return true;
}

// The pointers start as null, so a material without a UV transform pass yields null, which
// SetUVTransform accepts. Zero picks the base matrix and other values pick the dual one.
RwMatrix *UVMatrix(const RpMaterial *material, int which)
{
    RwMatrix *base = nullptr, *dual = nullptr;
    RpMaterialEffectsGetUVTransformMatrices(material, &base, &dual);
    return which == 0 ? base : dual;
}

// Sets the common starting point of stage 0: texture times diffuse, or diffuse alone. The
// untextured case leaves the first argument as it was, and later setups change only what differs
// from this state.
void BaseStage(const RwTexture *base, bool textured)
{
    if (textured && base) {
        RwD3D9SetTexture(base, 0);
        BothStage(0, gfx::TOP_MODULATE, gfx::TA_TEXTURE, gfx::TA_DIFFUSE);
    } else {
        RwD3D9SetTexture(nullptr, 0);
        BothStage(0, gfx::TOP_SELECTARG2, kNone, gfx::TA_DIFFUSE);
    }
}

// Asks the device whether the stages as now set up can be drawn in a single pass. The cache is
// flushed first because the device judges the state it holds. No device, a failed call and a pass
// count other than 1 all give false, so call it only after the whole setup is in place.
bool ValidateOnePass()
{
    gfx::Device *const device = rwD3D9Device.device;
    RwD3D9RenderStateFlushCache();
    uint32_t passes = 0;
    return device && gfx::Succeeded(device->ValidateDevice(&passes)) && passes == 1;
}

// ---- Plain ----------------------------------------------------------------------------------

void RenderPlain(RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *mesh, RwTexture *base, RwUInt32 flags)
{
    // Also the fallback of the other renderers when their effect texture is missing or their
    // coefficient rounds to zero. Only the pure UV-transform effect moves the coordinates here.
    const RpMaterial *const material = mesh->material;
    bool uv = false;
    if (Textured(flags)) {
        RwD3D9SetTexture(base, 0);
        if (RpMaterialEffectsGetEffects(material) == rpMATFXEFFECTUVTRANSFORM) {
            uv = SetUVTransform(0, UVMatrix(material, 0));
        }
        BothStage(0, gfx::TOP_MODULATE, gfx::TA_TEXTURE, gfx::TA_DIFFUSE);
    } else {
        RwD3D9SetTexture(nullptr, 0);
        BothStage(0, gfx::TOP_SELECTARG2, kNone, gfx::TA_DIFFUSE);
    }
    RwD3D9SetPixelShader(nullptr);
    RwD3D9SetVertexShader(mesh->vertexShader);
    Draw(instance, mesh);
    // SetUVTransform reported a change, so the transform is switched off again before the next
    // mesh.
    if (uv) {
        Stage(0, gfx::TSS_TEXTURETRANSFORMFLAGS, gfx::TTFF_DISABLE);
    }
}

// ---- Environment map ------------------------------------------------------------------------

bool MeshOpaque(const RpD3D9MeshInstance *mesh, const RwTexture *base)
{
    // Decides whether environment light may be folded into the base draw. If the mesh is blended,
    // a single draw would scale the reflection by the mesh's alpha as well, while a separate
    // additive pass leaves it at full strength. A null base counts as having no alpha.
    return !mesh->vertexAlpha && mesh->material->color.alpha == 255 && (!base || !RwD3D9TextureHasAlpha(base));
}

void EnvAdditivePass(RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *mesh, RwTexture *env, RwFrame *frame,
                     RwUInt32 k, bool shaderComputesCoordinates)
{
    // Draws the mesh once more with only the environment map, adding it to what is already in the
    // frame buffer. It assumes the base has been drawn and the vertex shader is set. With
    // shaderComputesCoordinates the vertex shader supplies the coordinates, so no texture matrix
    // is set and frame goes unused.
    RwD3D9SetTexture(env, 0);
    if (!shaderComputesCoordinates) {
        SetEnvironmentMatrix(0, frame, env);
    }
    RwD3D9RenderStateVertexAlphaEnable(1);
    const SavedBlends blends;
    // Source times its alpha plus destination: the map's own alpha weights the reflection, and a
    // map without alpha is added in full.
    SetBlends(5, 2);
    if (k == 255) {
        ColourStage(0, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE, kNone);
        AlphaStage(0, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE, kNone);
    } else {
        // The multiplication copies the byte into all four channels: 128 (0x80) gives 0x80808080.
        // Only the colour is scaled by it. Alpha passes straight from the texture, because the
        // blend multiplies by alpha and a scaled alpha would apply the coefficient twice.
        RwD3D9SetRenderState(gfx::RS_TEXTUREFACTOR, k * 0x01010101u);
        ColourStage(0, gfx::TOP_MODULATE, gfx::TA_TEXTURE, gfx::TA_TFACTOR);
        AlphaStage(0, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE, gfx::TA_TFACTOR);
    }
    const RwUInt32 lighting = GetState(gfx::RS_LIGHTING), zwrite = GetState(gfx::RS_ZWRITEENABLE);
    const RwUInt32 fog = GetState(gfx::RS_FOGENABLE), fogColour = GetState(gfx::RS_FOGCOLOR);
    // The reflection is not lit, and the base pass has already written the depth.
    RwD3D9SetRenderState(gfx::RS_LIGHTING, 0);
    RwD3D9SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    // Black fog makes the added light fade to nothing with distance. With the scene's fog colour
    // the pass would add the fog a second time.
    if (fog) {
        RwD3D9SetRenderState(gfx::RS_FOGCOLOR, 0);
    }
    Draw(instance, mesh);
    if (fog) {
        RwD3D9SetRenderState(gfx::RS_FOGCOLOR, fogColour);
    }
    RwD3D9SetRenderState(gfx::RS_ZWRITEENABLE, zwrite);
    RwD3D9SetRenderState(gfx::RS_LIGHTING, lighting);
    if (k == 255) {
        Stage(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
        Stage(0, gfx::TSS_ALPHAOP, gfx::TOP_MODULATE);
    } else {
        Stage(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
        Stage(0, gfx::TSS_ALPHAARG2, gfx::TA_DIFFUSE);
    }
    RwD3D9RenderStateVertexAlphaEnable(0);
    blends.Restore();
    EnvironmentStageOff(0);
}

void RenderEnvMap(RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *mesh, RwUInt32 flags, int passIndex,
                  RwTexture *base)
{
    // With passIndex 0 the environment map is the whole effect, so the base has to be drawn here
    // too. With 1 the bump map has drawn the base already and only the reflection is added.
    const RpMaterialEffectsData *const data = RpMaterialEffectsGetData(mesh->material);
    const RpMatFXEnvMapData &env = data->pass[passIndex].data.envMap;
    RwTexture *const e = env.texture;
    const RwUInt32 k = RoundCoefficient(env.coef);
    // Nothing to reflect. As the whole effect the mesh still has to appear, so it is drawn plain;
    // after a bump map there is nothing left to do.
    if (k == 0 || !e || !RwTextureGetRaster(e)) {
        if (passIndex == 0) {
            RenderPlain(instance, mesh, base, flags);
        }
        return;
    }
    RwD3D9SetVertexShader(mesh->vertexShader);
    if (passIndex == 1) {
        EnvAdditivePass(instance, mesh, e, env.frame, k, false);
        return;
    }
    const bool textured = Textured(flags) && base;
    if (textured) {
        RwD3D9SetTexture(base, 0);
        PaletteCheck(base, e);
    } else {
        RwD3D9SetTexture(nullptr, 0);
    }
    bool onePass = false;
    // One pass needs either a request for frame-buffer alpha, where the reflection is meant to
    // follow the mesh's alpha, or a fully opaque mesh.
    if (env.useFrameBufferAlpha || MeshOpaque(mesh, textured ? base : nullptr)) {
        // A map without alpha needs only an add or a multiply-add, which the fixed stages can do.
        // A map with alpha must be weighted by it in the same draw, which takes a pixel shader;
        // without one onePass stays false and the additive pass does the weighting.
        if (!RwD3D9TextureHasAlpha(e)) {
            // Multiply-add handles any coefficient. The plain add works at 255 only: untextured
            // meshes need a single stage and no check, while textured ones depend on the
            // validation result or run as the trial itself.
            onePass = caps.multiplyAdd || (k == 255 && (!textured || envAddValidated || validateEnvAdd));
        } else if (caps.pixelShaders && pixelShaders[textured ? psEnvOverBase : psEnvAlone]) {
            const float c[4] = {env.coef, env.coef, env.coef, env.coef};
            RwD3D9SetPixelShaderConstant(0, c, 1);
            // The shader for an untextured mesh samples the map as t0, the one over a base samples
            // it as t1, so the stage has to match the shader.
            const RwUInt32 stage = textured ? 1 : 0;
            RwD3D9SetTexture(e, stage);
            SetEnvironmentMatrix(stage, env.frame, e);
            RwD3D9SetPixelShader(pixelShaders[textured ? psEnvOverBase : psEnvAlone]);
            Draw(instance, mesh);
            RwD3D9SetPixelShader(nullptr);
            RwD3D9SetTexture(nullptr, stage);
            EnvironmentStageOff(stage);
            return;
        }
    }
    RwD3D9SetPixelShader(nullptr);
    BaseStage(base, textured);
    // Two passes: the mesh with its base and blending as usual, then the reflection on top.
    if (!onePass) {
        Draw(instance, mesh);
        EnvAdditivePass(instance, mesh, e, env.frame, k, false);
        return;
    }
    // Without a base the map takes stage 0 and is added to the diffuse colour. The add reads the
    // stage's first argument as it stands, since the untextured BaseStage sets only the second; it
    // has to be the texture, which is the device's default.
    if (k == 255 && !textured) {
        RwD3D9SetTexture(e, 0);
        SetEnvironmentMatrix(0, env.frame, e);
        Stage(0, gfx::TSS_COLOROP, gfx::TOP_ADD);
        Draw(instance, mesh);
        RwD3D9SetTexture(nullptr, 0);
        EnvironmentStageOff(0);
        return;
    }
    RwD3D9SetTexture(e, 1);
    SetEnvironmentMatrix(1, env.frame, e);
    // Stage 1 adds the map to the lit base. Alpha takes the stage 0 result, so the reflection
    // never changes the mesh's opacity.
    if (k == 255) {
        ColourStage(1, gfx::TOP_ADD, gfx::TA_TEXTURE, gfx::TA_CURRENT);
        AlphaStage(1, gfx::TOP_SELECTARG2, kNone, gfx::TA_CURRENT);
        // Validated here because the complete two-stage setup is now in place. The answer is kept
        // and steers the textured meshes that follow.
        if (validateEnvAdd) {
            envAddValidated = ValidateOnePass();
            validateEnvAdd = false;
        }
    } else {
        RwD3D9SetRenderState(gfx::RS_TEXTUREFACTOR, k * 0x01010101u);
        // Multiply-add computes argument 0 plus argument 1 times argument 2, here the lit base
        // plus map times factor. With k = 128 about half the map's colour is added.
        ColourStage(1, gfx::TOP_MULTIPLYADD, gfx::TA_TEXTURE, gfx::TA_TFACTOR);
        Stage(1, gfx::TSS_COLORARG0, gfx::TA_CURRENT);
        AlphaStage(1, gfx::TOP_SELECTARG2, kNone, gfx::TA_CURRENT);
    }
    Draw(instance, mesh);
    RwD3D9SetTexture(nullptr, 1);
    // Stage 1 must end disabled, or a following plain mesh would still be combined with it.
    Stage(1, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
    Stage(1, gfx::TSS_ALPHAOP, gfx::TOP_DISABLE);
    EnvironmentStageOff(1);
}

// ---- Dual pass ------------------------------------------------------------------------------

// The fog colour follows the blend when fogged: the device's fog switch on the fixed-function
// path, the shader key's fog mode on the vertex-shader path (fogged).
void DualSecondPass(RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *mesh, RwTexture *x, RwUInt32 s, RwUInt32 d,
                    RwUInt32 flags, bool uvTransform, bool touchCoordinates, bool fogged)
{
    // Draws the second texture alone over the base that is already in the frame buffer, with the
    // blend the material asks for. It uses stage 0, so the caller's base texture and its transform
    // there are replaced.
    RwD3D9SetTexture(x, 0);
    if (uvTransform) {
        SetUVTransform(0, UVMatrix(mesh->material, 1));
    }
    RwD3D9RenderStateVertexAlphaEnable(1);
    // These blends multiply the frame buffer by the source colour and ignore its alpha. The alpha
    // test would still throw away texels of low alpha, so it is switched off.
    if ((s == 9 && d == 1) || (s == 1 && d == 3) || (s == 9 && d == 3)) {
        RwD3D9SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
    }
    const SavedBlends blends;
    SetBlends(s, d);
    const RwUInt32 zwrite = GetState(gfx::RS_ZWRITEENABLE);
    RwD3D9SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    const bool fog = fogged;
    const RwUInt32 fogColour = GetState(gfx::RS_FOGCOLOR);
    if (fog) {
        // Distant pixels must leave the fogged base unchanged, so the fog colour is the one that
        // is neutral for the blend: black when the pass adds, white when it multiplies. For other
        // blends, such as (5, 6), the scene's fog colour remains.
        if (d == 2) {
            RwD3D9SetRenderState(gfx::RS_FOGCOLOR, 0);
        } else if (s == 9 || d == 3) {
            RwD3D9SetRenderState(gfx::RS_FOGCOLOR, 0xFFFFFFFFu);
        }
    }
    // Geometry with two coordinate sets keeps the second texture's coordinates in set 1, which
    // stage 0 has to read for this pass. On the vertex-shader path the shader picks the
    // coordinates, so touchCoordinates is false there.
    const bool second = touchCoordinates && (flags & rpGEOMETRYTEXTURED2);
    if (second) {
        Stage(0, gfx::TSS_TEXCOORDINDEX, 1);
    }
    Draw(instance, mesh);
    RwD3D9SetRenderState(gfx::RS_ZWRITEENABLE, zwrite);
    if (fog) {
        RwD3D9SetRenderState(gfx::RS_FOGCOLOR, fogColour);
    }
    if (second) {
        Stage(0, gfx::TSS_TEXCOORDINDEX, 0);
    }
    RwD3D9RenderStateVertexAlphaEnable(0);
    blends.Restore();
}

// The one-pass setups of the dual table. Returns false when the blend needs two passes. The
// vertex-shader paths keep stage 0's alpha of their own setup for (5, 6) without a base texture.
bool DualOnePassSetup(RwUInt32 s, RwUInt32 d, RwTexture *base, RwTexture *x, bool checkCaps, bool threeStageExact,
                      bool threeStageAtLeast, bool vertexShader)
{
    // Source times destination can be written two ways: (9, 1) is source x destination + 0, and
    // (1, 3) is 0 + destination x source. Both become one modulate.
    const bool multiply = (s == 9 && d == 1) || (s == 1 && d == 3);
    if (multiply || (s == 1 && d == 5)) {
        // The blend (1, 5) scales the destination by the source's alpha, so the texture's alpha is
        // copied to all colour channels before the modulate.
        const RwUInt32 arg1 = multiply ? gfx::TA_TEXTURE : (gfx::TA_TEXTURE | gfx::TA_ALPHAREPLICATE);
        if (base) {
            RwD3D9SetTexture(x, 1);
            // On a device with exactly three stages the two textures are multiplied first and the
            // diffuse colour comes last, in stage 2. Otherwise stage 0 keeps base times diffuse
            // from BaseStage. The product is the same either way.
            if (threeStageExact) {
                BothStage(0, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE, kNone);
                ColourStage(1, gfx::TOP_MODULATE, arg1, gfx::TA_CURRENT);
                AlphaStage(1, gfx::TOP_SELECTARG2, kNone, gfx::TA_CURRENT);
                BothStage(2, gfx::TOP_MODULATE, gfx::TA_DIFFUSE, gfx::TA_CURRENT);
            } else {
                ColourStage(1, gfx::TOP_MODULATE, arg1, gfx::TA_CURRENT);
                AlphaStage(1, gfx::TOP_SELECTARG2, kNone, gfx::TA_CURRENT);
            }
        } else {
            // Without a base the second texture modulates the diffuse colour directly and can sit
            // on stage 0.
            RwD3D9SetTexture(x, 0);
            if (multiply) {
                BothStage(0, gfx::TOP_MODULATE, gfx::TA_TEXTURE, gfx::TA_DIFFUSE);
            } else {
                ColourStage(0, gfx::TOP_MODULATE, arg1, gfx::TA_DIFFUSE);
                AlphaStage(0, gfx::TOP_SELECTARG2, kNone, gfx::TA_DIFFUSE);
            }
        }
        return true;
    }
    if (s == 5 && d == 6) {
        if (base) {
            // The order matters for this blend: the textures are mixed by the second one's alpha,
            // and only then is the mixture multiplied by the diffuse colour. With a base that
            // takes a third stage, so fewer stages mean two passes.
            if (!threeStageAtLeast) {
                return false;
            }
            RwD3D9SetTexture(x, 1);
            BothStage(0, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE, kNone);
            BothStage(1, gfx::TOP_BLENDTEXTUREALPHA, gfx::TA_TEXTURE, gfx::TA_CURRENT);
            BothStage(2, gfx::TOP_MODULATE, gfx::TA_DIFFUSE, gfx::TA_CURRENT);
        } else {
            // A white factor stands in for the missing base. Where the second texture's alpha is 0
            // the mixture is white and stage 1 yields the plain diffuse colour; where it is 1 the
            // texture shows, lit by the diffuse.
            RwD3D9SetRenderState(gfx::RS_TEXTUREFACTOR, 0xFFFFFFFFu);
            RwD3D9SetTexture(x, 0);
            ColourStage(0, gfx::TOP_BLENDTEXTUREALPHA, gfx::TA_TEXTURE, gfx::TA_TFACTOR);
            if (!vertexShader) {
                AlphaStage(0, gfx::TOP_SELECTARG2, gfx::TA_TEXTURE, gfx::TA_TFACTOR);
            }
            BothStage(1, gfx::TOP_MODULATE, gfx::TA_DIFFUSE, gfx::TA_CURRENT);
        }
        return true;
    }
    if (s == 9 && d == 3) {
        // The blend (9, 3) is source x destination + destination x source, twice the product,
        // which is exactly MODULATE2X. The capability may have been withdrawn by an earlier failed
        // validation in RenderDual.
        if (checkCaps && !caps.modulate2x) {
            return false;
        }
        if (base) {
            RwD3D9SetTexture(x, 1);
            ColourStage(1, gfx::TOP_MODULATE2X, gfx::TA_TEXTURE, gfx::TA_CURRENT);
            AlphaStage(1, gfx::TOP_SELECTARG2, kNone, gfx::TA_CURRENT);
            // The same reordering as for the multiply case: stage 0 gives up the diffuse colour
            // and stage 2 applies it at the end.
            if (threeStageExact) {
                BothStage(0, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE, kNone);
                BothStage(2, gfx::TOP_MODULATE, gfx::TA_DIFFUSE, gfx::TA_CURRENT);
            }
        } else {
            RwD3D9SetTexture(x, 0);
            Stage(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE2X);
            AlphaStage(0, gfx::TOP_SELECTARG2, kNone, gfx::TA_DIFFUSE);
        }
        return true;
    }
    if (s == 2 && d == 2) {
        if (base) {
            if (checkCaps && !caps.multiplyAdd) {
                return false;
            }
            RwD3D9SetTexture(x, 1);
            // The sum is the lit base plus second texture times diffuse, so the added texture is
            // lit just as it would be in a pass of its own.
            ColourStage(1, gfx::TOP_MULTIPLYADD, gfx::TA_TEXTURE, gfx::TA_DIFFUSE);
            Stage(1, gfx::TSS_COLORARG0, gfx::TA_CURRENT);
            AlphaStage(1, gfx::TOP_SELECTARG2, kNone, gfx::TA_CURRENT);
        } else {
            RwD3D9SetTexture(x, 0);
            AlphaStage(0, gfx::TOP_SELECTARG2, kNone, gfx::TA_DIFFUSE);
            ColourStage(1, gfx::TOP_ADD, gfx::TA_DIFFUSE, gfx::TA_CURRENT);
            AlphaStage(1, gfx::TOP_SELECTARG2, kNone, gfx::TA_CURRENT);
        }
        return true;
    }
    // Any other pair of factors has no stage setup and is drawn by DualSecondPass.
    return false;
}

// Brings stages 0 to 2 back to the state the other renderers start from, whichever setup was used.
void DualOnePassCleanup(RwUInt32 flags)
{
    RwD3D9SetTexture(nullptr, 1);
    BothStage(0, gfx::TOP_MODULATE, gfx::TA_TEXTURE, gfx::TA_DIFFUSE);
    Stage(1, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
    Stage(1, gfx::TSS_ALPHAOP, gfx::TOP_DISABLE);
    Stage(2, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
    Stage(2, gfx::TSS_ALPHAOP, gfx::TOP_DISABLE);
    // Undoes the redirection RenderDual makes for geometry with a single set. The vertex-shader
    // path passes the two-set flag to leave the index alone.
    if (!(flags & rpGEOMETRYTEXTURED2)) {
        Stage(1, gfx::TSS_TEXCOORDINDEX, 1);
    }
}

void RenderDual(RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *mesh, RwUInt32 flags, int passIndex,
                RwTexture *base)
{
    const RpMaterialEffectsData *const data = RpMaterialEffectsGetData(mesh->material);
    const RpMatFXDualData &dual = data->pass[passIndex].data.dual;
    RwTexture *const x = dual.texture;
    // Without a second texture to blend, the mesh is drawn as if it had no effect.
    if (!x || !RwTextureGetRaster(x)) {
        RenderPlain(instance, mesh, base, flags);
        return;
    }
    const bool uv = data->effectType == rpMATFXEFFECTDUALUVTRANSFORM;
    const bool textured = Textured(flags) && base;
    // Comes before DualOnePassSetup, which changes only the stage 0 states that differ from this
    // one.
    BaseStage(base, textured);
    if (uv) {
        SetUVTransform(0, UVMatrix(mesh->material, 0));
    }
    PaletteCheck(base, x);
    RwTexture *const b = textured ? base : nullptr;
    const RwUInt32 s = dual.srcBlendMode, d = dual.dstBlendMode;
    bool onePass = false;
    if (caps.multiTexture) {
        onePass = DualOnePassSetup(s, d, b, x, true, caps.stageCount == 3, caps.stageCount >= 3, false);
        // A device may report the operation and still refuse this combination of stages, so the
        // first use is validated. Later meshes go by the corrected capability alone.
        if (onePass && s == 9 && d == 3 && validateModulate2x) {
            validateModulate2x = false;
            if (!ValidateOnePass()) {
                caps.modulate2x = 0;
                // The refused setup is taken apart down to the base stage, since the first of the
                // two passes is drawn with it next.
                BaseStage(base, textured);
                Stage(1, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
                Stage(1, gfx::TSS_ALPHAOP, gfx::TOP_DISABLE);
                Stage(2, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
                Stage(2, gfx::TSS_ALPHAOP, gfx::TOP_DISABLE);
                RwD3D9SetTexture(nullptr, 1);
                onePass = false;
            }
        }
        if (onePass) {
            // Geometry with a single coordinate set has nothing in set 1, so stage 1 shares set 0.
            // DualOnePassCleanup turns this back under the same condition.
            if (!(flags & rpGEOMETRYTEXTURED2)) {
                Stage(1, gfx::TSS_TEXCOORDINDEX, 0);
            }
            // In one pass the second texture sits on stage 1 and its matrix goes there. In two
            // passes DualSecondPass puts the same matrix on stage 0.
            if (uv) {
                SetUVTransform(1, UVMatrix(mesh->material, 1));
            }
        }
    }
    RwD3D9SetPixelShader(nullptr);
    RwD3D9SetVertexShader(mesh->vertexShader);
    Draw(instance, mesh);
    if (onePass) {
        DualOnePassCleanup(flags);
    } else {
        DualSecondPass(instance, mesh, x, s, d, flags, uv, true, GetState(gfx::RS_FOGENABLE) != 0);
    }
    // Both stages are switched off whichever matrices were set, because an identity matrix leaves
    // its stage untouched and the disable does no harm there.
    if (uv) {
        Stage(0, gfx::TSS_TEXTURETRANSFORMFLAGS, gfx::TTFF_DISABLE);
        Stage(1, gfx::TSS_TEXTURETRANSFORMFLAGS, gfx::TTFF_DISABLE);
    }
}

// ---- Bump map -------------------------------------------------------------------------------

struct BumpVertex {
    float position[3];
    float normal[3];
    RwUInt32 colour;
    // The mesh's own coordinates.
    float uv0[2];
    // The same coordinates moved towards or away from the light by FillBumpVertices. The
    // difference between the heights read at the two places makes the relief.
    float uv1[2];
};
static_assert(sizeof(BumpVertex) == 44, "the bump vertex is 44 bytes");
// The vertex format of BumpVertex: position (0x002), normal (0x010), diffuse colour (0x040) and
// two coordinate sets (0x200). The device derives the offsets from it, so the order and sizes of
// the fields have to agree: 12 + 12 + 4 + 8 + 8 = 44 bytes.
constexpr RwUInt32 kBumpFvf = 0x252;

// The light position (or direction) in object space.
RwV3d BumpLight(RwFrame *frame)
{
    RwV3d lp = {0, 0, 0};
    // Without a frame of its own the bump map is lit from the camera. If there is no camera
    // either, the zero vector is returned.
    if (!frame) {
        frame = CurrentCameraFrame();
    }
    if (!frame) {
        return lp;
    }
    const RwMatrix *const m = RwFrameGetWorldMatrix(frame);
    // The first light found on the frame decides how the frame is read. With none attached the
    // type stays -1 and the frame's position is used.
    RwInt32 lightType = -1;
    RwFrameForAllObjects(
        frame,
        [](RwObjectHeader *object, void *data) -> RwObjectHeader * {
            if (object->type == rpLIGHT) {
                *static_cast<RwInt32 *>(data) = object->subType;
                // A null return ends the walk over the frame's objects.
                return nullptr;
            }
            return object;
        },
        &lightType);
    gfx::Matrix world;
    // The world matrix set on the device is that of the object being drawn. Moving the light into
    // object space once is cheaper than moving every vertex into world space.
    RwD3D9GetTransform(gfx::TS_WORLD, &world);
    RwMatrix w;
    // Clears the flags along with the axes. Leftover flags could make the inversion treat the
    // matrix as something it is not, such as an identity.
    std::memset(&w, 0, sizeof(w));
    w.right = {world.m[0][0], world.m[0][1], world.m[0][2]};
    w.up = {world.m[1][0], world.m[1][1], world.m[1][2]};
    w.at = {world.m[2][0], world.m[2][1], world.m[2][2]};
    w.pos = {world.m[3][0], world.m[3][1], world.m[3][2]};
    RwMatrix inverse;
    RwMatrixInvert(&inverse, &w);
    // Directional and spot lights shine along their at axis, so its reverse points to the light.
    // It is transformed as a vector, without the translation; other lights are transformed as
    // points.
    if (lightType == rpLIGHTDIRECTIONAL || lightType == rpLIGHTSPOT || lightType == rpLIGHTSPOTSOFT) {
        const RwV3d dir = {-m->at.x, -m->at.y, -m->at.z};
        RwV3dTransformVectors(&lp, &dir, 1, &inverse);
    } else {
        RwV3dTransformPoints(&lp, &m->pos, 1, &inverse);
    }
    return lp;
}

// Tells where one vertex attribute lies and how it is encoded. base points at the mesh's first
// vertex, not at the start of the buffer, and holds only while the stream is locked.
struct ElementReader {
    const RwUInt8 *base = nullptr;
    RwUInt32 stride = 0, offset = 0, type = gfx::DECLTYPE_UNUSED;
    bool present = false;
};

RwV3d Normalised(RwV3d v)
{
    const RwReal l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector comes back unchanged. Degenerate triangles and a light exactly at a vertex
    // therefore give a shift of zero instead of a division by zero.
    if (l > 0) {
        v.x /= l;
        v.y /= l;
        v.z /= l;
    }
    return v;
}

RwV3d Sub(RwV3d a, RwV3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
RwReal Dot(RwV3d a, RwV3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
RwV3d Cross(RwV3d a, RwV3d b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Fills one bump vertex per vertex of the mesh's range. False when the layout cannot be read.
bool FillBumpVertices(RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *mesh, RwV3d lp, RwReal factor,
                      BumpVertex *out)
{
    std::vector<gfx::VertexElement> elements(16);
    RwUInt32 count = 0;
    // A false return makes RenderBumpMap skip the mesh, so a layout that cannot be read costs the
    // mesh and not the frame.
    if (!instance->vertexDeclaration ||
        !gfx::Succeeded(instance->vertexDeclaration->GetDeclaration(elements.data(), &count)) ||
        count > elements.size()) {
        return false;
    }
    void *locked[2] = {nullptr, nullptr};
    const RwUInt32 first = mesh->minVert;
    const RwUInt32 n = mesh->numVertices;
    for (RwUInt32 s = 0; s < 2; ++s) {
        const RpD3D9VertexStream &stream = instance->vertexStream[s];
        if (!stream.vertexBuffer || stream.stride == 0) {
            continue;
        }
        // Locks only the mesh's own vertices. With offset 0, stride 32 and a first vertex of 100
        // the lock begins at byte 3200, and from there on the vertices are counted from 0.
        const RwUInt32 start = stream.offset + stream.stride * first;
        if (!gfx::Succeeded(stream.vertexBuffer->Lock(start, stream.stride * n, &locked[s], gfx::LOCK_NOSYSLOCK))) {
            // A stream that fails to lock is treated as missing; the attributes it holds count as
            // not present below.
            locked[s] = nullptr;
        }
    }
    ElementReader position, normal, colour, tex, tangent;
    // Stream 0xFF is the end marker of a vertex declaration.
    for (RwUInt32 i = 0; i < count && elements[i].stream != 0xFF; ++i) {
        const gfx::VertexElement &e = elements[i];
        ElementReader *r = nullptr;
        if (e.usage == gfx::DECLUSAGE_POSITION && e.usageIndex == 0) {
            r = &position;
        } else if (e.usage == gfx::DECLUSAGE_NORMAL) {
            r = &normal;
        } else if (e.usage == gfx::DECLUSAGE_COLOR) {
            r = &colour;
        } else if (e.usage == gfx::DECLUSAGE_TEXCOORD && e.usageIndex == 0) {
            r = &tex;
        } else if (e.usage == gfx::DECLUSAGE_TANGENT) {
            r = &tangent;
        }
        if (r && e.stream < 2 && locked[e.stream]) {
            r->base = static_cast<const RwUInt8 *>(locked[e.stream]);
            r->stride = instance->vertexStream[e.stream].stride;
            r->offset = e.offset;
            r->type = e.type;
            r->present = true;
        }
    }
    // Only position and coordinates are required. A missing normal reads as zero and a missing
    // colour as white.
    bool ok = position.present && tex.present;
    auto vec = [](const ElementReader &r, RwUInt32 i) {
        RwV3d v = {0, 0, 0};
        if (r.present) {
            RpD3D9ReadVector(r.type, &v, r.base + size_t(i) * r.stride + r.offset);
        }
        return v;
    };
    // Makes no check for presence, unlike the vector reader, so it may be called only once ok has
    // established that the coordinates exist.
    auto uv = [](const ElementReader &r, RwUInt32 i) {
        RwTexCoords t = {0, 0};
        RpD3D9ReadTexCoord(r.type, &t, r.base + size_t(i) * r.stride + r.offset);
        return t;
    };
    if (ok) {
        for (RwUInt32 i = 0; i < n; ++i) {
            const RwV3d p = vec(position, i), nn = vec(normal, i);
            const RwTexCoords t = uv(tex, i);
            BumpVertex &v = out[i];
            v.position[0] = p.x;
            v.position[1] = p.y;
            v.position[2] = p.z;
            v.normal[0] = nn.x;
            v.normal[1] = nn.y;
            v.normal[2] = nn.z;
            v.colour = 0xFFFFFFFFu;
            if (colour.present) {
                std::memcpy(&v.colour, colour.base + size_t(i) * colour.stride + colour.offset, 4);
            }
            // Both sets start equal. A vertex that no triangle settles later keeps them equal,
            // which leaves it without relief.
            v.uv0[0] = v.uv1[0] = t.u;
            v.uv0[1] = v.uv1[1] = t.v;
        }
        // With tangents in the vertices the shift is direct: the direction to the light is
        // measured along the tangent for u and along tangent x normal for v, and each result is
        // scaled by factor.
        if (tangent.present) {
            for (RwUInt32 i = 0; i < n; ++i) {
                const RwV3d p = vec(position, i), nn = vec(normal, i), tt = vec(tangent, i);
                const RwV3d l = Normalised(Sub(lp, p));
                out[i].uv1[0] = out[i].uv0[0] + Dot(l, tt) * factor;
                out[i].uv1[1] = out[i].uv0[1] + Dot(l, Cross(tt, nn)) * factor;
            }
        } else {
            // The corners of a triangle each vertex belongs to, from the index list or the
            // vertex order.
            std::vector<RwUInt32> order;
            if (instance->indexBuffer) {
                void *indices = nullptr;
                const RwUInt32 numIndex = mesh->numIndex;
                // Indices are 16 bits wide, hence the doubling of start and length. They are
                // copied so that the buffer can be unlocked at once. If the lock fails the list
                // stays empty and no vertex is shifted.
                if (gfx::Succeeded(instance->indexBuffer->Lock(mesh->startIndex * 2, numIndex * 2, &indices,
                                                               gfx::LOCK_NOSYSLOCK))) {
                    const auto *const idx = static_cast<const RwUInt16 *>(indices);
                    order.assign(idx, idx + numIndex);
                    instance->indexBuffer->Unlock();
                }
            } else {
                for (RwUInt32 i = 0; i < n; ++i) {
                    order.push_back(i);
                }
            }
            const bool strip = instance->primType == gfx::PT_TRIANGLESTRIP;
            // The first usable triangle settles a vertex; tangents are not averaged over the
            // triangles that share it.
            std::vector<RwUInt8> done(n, 0);
            const size_t m = order.size();
            for (size_t at = 0; at < m; ++at) {
                const RwUInt32 i0 = order[at];
                if (i0 >= n || done[i0]) {
                    continue;
                }
                size_t a1, a2;
                if (!strip) {
                    // In a triangle list the other two corners follow in cyclic order, which keeps
                    // the winding. For at = 4 the triangle starts at 3, giving a1 = 5 and a2 = 3.
                    const size_t base = at - at % 3;
                    a1 = base + (at + 1) % 3;
                    a2 = base + (at + 2) % 3;
                } else if (at > 1) {
                    // In a strip a corner forms a triangle with the two before it. Every other
                    // triangle winds the opposite way, so the pair is swapped at odd positions: at
                    // = 4 gives 2 and 3, at = 5 gives 4 and 3.
                    a1 = at - 2;
                    a2 = at - 1;
                    if (at & 1) {
                        std::swap(a1, a2);
                    }
                } else if (at == 0) {
                    // The first two corners of a strip have no two before them and look ahead
                    // instead. Corner 0 takes 1 and 2; corner 1 takes 3 and 2, the order that
                    // matches the reversed second triangle.
                    a1 = 1;
                    a2 = 2;
                } else {
                    a1 = 3;
                    a2 = 2;
                }
                // Short or out-of-range triangles are passed over without marking the vertex, so a
                // later triangle may still settle it.
                if (a1 >= m || a2 >= m || order[a1] >= n || order[a2] >= n) {
                    continue;
                }
                done[i0] = 1;
                const RwUInt32 i1 = order[a1], i2 = order[a2];
                const RwV3d p0 = vec(position, i0), p1 = vec(position, i1), p2 = vec(position, i2);
                const RwTexCoords t0 = uv(tex, i0), t1 = uv(tex, i1), t2 = uv(tex, i2);
                const RwV3d e1 = Sub(p1, p0), e2 = Sub(p2, p0);
                const RwReal dt2 = t2.v - t0.v, dt1 = t1.v - t0.v;
                // Combines the two edges so that the change in v cancels, which leaves the
                // direction in which only u changes. With e1 = (1, 0, 0) covering a step of (1, 0)
                // in the texture and e2 = (0, 1, 0) covering (0, 1), dt2 is 1, dt1 is 0 and the
                // tangent is (1, 0, 0).
                const RwV3d tv = {e1.x * dt2 - e2.x * dt1, e1.y * dt2 - e2.y * dt1, e1.z * dt2 - e2.z * dt1};
                const RwV3d th = Normalised(tv);
                const RwV3d b = Cross(th, vec(normal, i0));
                const RwV3d l = Normalised(Sub(lp, p0));
                out[i0].uv1[0] = t0.u - Dot(th, l) * factor;
                out[i0].uv1[1] = t0.v - Dot(b, l) * factor;
            }
        }
    }
    // Reached on success and failure alike, so each stream that was locked is unlocked exactly
    // once.
    for (RwUInt32 s = 0; s < 2; ++s) {
        if (locked[s]) {
            instance->vertexStream[s].vertexBuffer->Unlock();
        }
    }
    return ok;
}

// Puts back the mesh's own two streams and declaration. RenderBumpMap needs it after drawing from
// the dynamic buffer, since the meshes that follow read the instanced vertices.
void RestoreStreams(RpD3D9InstanceHeader *instance)
{
    const RwD3D9Stream streams[2] = {
        {instance->vertexStream[0].vertexBuffer, instance->vertexStream[0].offset, instance->vertexStream[0].stride},
        {instance->vertexStream[1].vertexBuffer, instance->vertexStream[1].offset, instance->vertexStream[1].stride},
    };
    RwD3D9SetStreams(streams, instance->useOffsets);
    RwD3D9SetVertexDeclaration(instance->vertexDeclaration);
}

// Picks among the three bump and environment shaders by frame-buffer alpha and the map's own
// alpha. The result may be null, which callers test before using it.
gfx::PixelShader *BumpEnvShader(const RpMatFXEnvMapData &env, const RwTexture *e)
{
    if (env.useFrameBufferAlpha) {
        return pixelShaders[RwD3D9TextureHasAlpha(e) ? psBumpEnvFBAlphaEnvAlpha : psBumpEnvFBAlpha];
    }
    return pixelShaders[psBumpEnv];
}

void RenderBumpMap(RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *mesh, RwUInt32 flags, RwTexture *base,
                   RwTexture *bumped, RwTexture *env, const RpMatFXEnvMapData *envData)
{
    RwTexture *h = bumped;
    if (!h) {
        // The heights are read from the alpha channel, so the base can serve as its own bump map
        // only if it has alpha. If neither texture qualifies, the mesh is drawn plain.
        h = base && RwD3D9TextureHasAlpha(base) ? base : nullptr;
    }
    if (!h) {
        RenderPlain(instance, mesh, base, flags);
        return;
    }
    // The pass is used without a check: this renderer runs only for the two effect types that
    // contain a bump map.
    const RpMatFXPass *const pass = rpMaterialEffectsFindPass(mesh->material, rpMATFXPASSBUMPMAP);
    // The shift is measured in texels. With a stored coefficient of -1 and a texture 256 wide the
    // factor is -1/256, so light lying right along the tangent moves u by one texel.
    const RwReal factor = pass->data.bumpMap.coef * pass->data.bumpMap.invBumpWidth;
    gfx::VertexBuffer *buffer = nullptr;
    void *memory = nullptr;
    RwUInt32 baseIndex = 0;
    // An empty mesh or a full dynamic buffer leaves nothing to draw from, and the mesh is skipped.
    if (mesh->numVertices == 0 ||
        !RwD3D9DynamicVertexBufferLock(sizeof(BumpVertex), mesh->numVertices, &buffer, &memory, &baseIndex)) {
        return;
    }
    const bool filled = FillBumpVertices(instance, mesh, BumpLight(pass->data.bumpMap.frame), factor,
                                         static_cast<BumpVertex *>(memory));
    // Unlocked before the result is looked at, so the early return cannot leave the buffer locked.
    RwD3D9DynamicVertexBufferUnlock(buffer);
    if (!filled) {
        return;
    }
    RwD3D9SetTexture(h, 0);
    RwD3D9SetFVF(kBumpFvf);
    RwD3D9SetStreamSource(0, buffer, 0, sizeof(BumpVertex));
    RwD3D9SetVertexShader(mesh->vertexShader);
    // The mesh's vertices start at the lock's base vertex; its indices count from its first.
    RpD3D9MeshInstance shifted = *mesh;
    shifted.baseIndex = baseIndex;
    // The two passes build the same sum as the shader: colour x (1 - height) first, then colour x
    // height read at the shifted place. Where both heights are 0.5 the sum is the plain colour;
    // where the shifted one is 0.6 it is 1.1 times the colour, which looks like a lit slope.
    if (!caps.pixelShaders || !pixelShaders[psBump]) {
        BothStage(0, gfx::TOP_MODULATE, gfx::TA_TEXTURE, gfx::TA_DIFFUSE);
        RwD3D9SetPixelShader(nullptr);
        RwD3D9RenderStateVertexAlphaEnable(1);
        // The first pass weighs by the inverse of alpha, so texels of low alpha count most there
        // and must not be rejected by the alpha test.
        RwD3D9SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
        const SavedBlends blends;
        SetBlends(6, 1);
        Draw(instance, &shifted);
        RwD3D9SetRenderState(gfx::RS_ALPHATESTENABLE, 1);
        SetBlends(5, 2);
        const RwUInt32 zwrite = GetState(gfx::RS_ZWRITEENABLE);
        RwD3D9SetRenderState(gfx::RS_ZWRITEENABLE, 0);
        // The second pass reads the shifted coordinates from set 1, through the same stage and
        // texture.
        Stage(0, gfx::TSS_TEXCOORDINDEX, 1);
        Draw(instance, &shifted);
        Stage(0, gfx::TSS_TEXCOORDINDEX, 0);
        RwD3D9SetRenderState(gfx::RS_ZWRITEENABLE, zwrite);
        RwD3D9RenderStateVertexAlphaEnable(0);
        blends.Restore();
    } else {
        RwD3D9RenderStateVertexAlphaEnable(0);
        // The shader samples one texture twice, at the plain coordinates on stage 0 and at the
        // shifted ones on stage 1.
        RwD3D9SetTexture(h, 1);
        const RwUInt32 blend = GetState(gfx::RS_ALPHABLENDENABLE), test = GetState(gfx::RS_ALPHATESTENABLE);
        // Alpha holds the height here and not opacity, so it must neither blend the mesh nor
        // reject pixels.
        RwD3D9SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
        RwD3D9SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
        // With pixel shaders the reflection is part of this one draw or is left out; the separate
        // pass at the end serves the fixed-function path only.
        if (env && envData && RoundCoefficient(envData->coef) != 0 && BumpEnvShader(*envData, env)) {
            const float c[4] = {envData->coef, envData->coef, envData->coef, envData->coef};
            RwD3D9SetPixelShaderConstant(0, c, 1);
            RwD3D9SetTexture(env, 2);
            SetEnvironmentMatrix(2, envData->frame, env);
            RwD3D9SetPixelShader(BumpEnvShader(*envData, env));
            Draw(instance, &shifted);
            RwD3D9SetTexture(nullptr, 2);
            EnvironmentStageOff(2);
        } else {
            RwD3D9SetPixelShader(pixelShaders[psBump]);
            Draw(instance, &shifted);
        }
        RwD3D9SetPixelShader(nullptr);
        RwD3D9SetRenderState(gfx::RS_ALPHABLENDENABLE, blend);
        RwD3D9SetRenderState(gfx::RS_ALPHATESTENABLE, test);
        RwD3D9SetTexture(nullptr, 1);
    }
    // Comes before RenderEnvMap, which draws the unshifted mesh from its own streams.
    RestoreStreams(instance);
    if (env && envData && (!caps.pixelShaders || !pixelShaders[psBump])) {
        RenderEnvMap(instance, mesh, flags, 1, base);
    }
}

// ---- Pipelines ------------------------------------------------------------------------------

RwBool CreatePipeline(RxNodeDefinition *definition, RpD3D9AllInOneInstanceCallBack instanceCallback,
                      RpD3D9AllInOneInstanceCallBack *previous, RxPipeline **out)
{
    // Builds a pipeline holding one copy of the given node and installs the plug-in's callbacks in
    // it. previous and out are written only on success; on failure the pipeline is destroyed and
    // both keep their values.
    RxPipeline *const pipeline = RxPipelineCreate();
    if (!pipeline) {
        return 0;
    }
    pipeline->pluginId = rwID_MATERIALEFFECTSPLUGIN;
    if (!RxPipelineLock(pipeline) || !RxLockedPipeAddFragment(pipeline, nullptr, definition, nullptr) ||
        !RxPipelineUnlock(pipeline)) {
        RxPipelineDestroy(pipeline);
        return 0;
    }
    // The callbacks belong to the node inside this pipeline and not to the shared definition, so
    // the default pipelines go on using their own.
    RxPipelineNode *const node = RxPipelineFindNodeByName(pipeline, definition->name, nullptr, nullptr);
    if (!node) {
        RxPipelineDestroy(pipeline);
        return 0;
    }
    *previous = RpD3D9AllInOneGetInstanceCallBack(node);
    RpD3D9AllInOneSetInstanceCallBack(node, instanceCallback);
    RpD3D9AllInOneSetRenderCallBack(node, RpMaterialEffectsD3D9RenderCallback);
    *out = pipeline;
    return 1;
}

// One bump-mapped mesh is enough, because the tangent flag applies to the whole geometry or
// sector. Meshes without a material are passed over.
bool UsesBumpMap(RpD3D9InstanceHeader *instance)
{
    RpD3D9MeshInstance *const meshes = rpD3D9InstanceMeshes(instance);
    for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
        if (meshes[m].material && RpMaterialEffectsMaterialHasBumpMap(meshes[m].material)) {
            return true;
        }
    }
    return false;
}

}  // namespace

RwBool RpMaterialEffectsD3D9Open()
{
    if (!CreatePipeline(RxNodeDefinitionGetD3D9AtomicAllInOne(), RpMaterialEffectsD3D9AtomicInstanceCallback,
                        &previousAtomicInstance, &atomicPipeline)) {
        return 0;
    }
    if (!CreatePipeline(RxNodeDefinitionGetD3D9WorldSectorAllInOne(), RpMaterialEffectsD3D9WorldSectorInstanceCallback,
                        &previousSectorInstance, &sectorPipeline)) {
        // Open succeeds with both pipelines or with neither, so a failure here takes the first one
        // down again.
        RxPipelineDestroy(atomicPipeline);
        atomicPipeline = nullptr;
        return 0;
    }
    caps = {};
    const gfx::Caps *const c = RwD3D9GetCaps();
    if (c) {
        caps.stageCount = c->maxTextureBlendStages;
        if (caps.stageCount >= 2) {
            caps.multiTexture = c->maxSimultaneousTextures > 1;
            caps.multiplyAdd = (c->textureOpCaps & gfx::TEXOPCAPS_MULTIPLYADD) != 0;
            caps.modulate2x = (c->textureOpCaps & gfx::TEXOPCAPS_MODULATE2X) != 0;
            // The low word holds the version, major in the upper byte and minor in the lower:
            // 0x0101 is 1.1 and 0x0200 is 2.0.
            caps.pixelShaders = (c->pixelShaderVersion & 0xFFFF) >= 0x0101;
        }
    }
    // With fewer than two stages there is no multi-stage setup to validate, so the trials are
    // switched off as well.
    validateModulate2x = validateEnvAdd = caps.stageCount >= 2;
    envAddValidated = false;
    // The shaders follow the device's version; with fewer than two stages they are made but
    // no path takes them.
    const bool shaderVersion = c && (c->pixelShaderVersion & 0xFFFF) >= 0x0101;
    for (int i = 0; i < psCount; ++i) {
        pixelShaders[i] = nullptr;
        if (!shaderVersion) {
            continue;
        }
        std::vector<uint32_t> tokens;
        std::string error;
        const char *const text = kPixelShaderText[i];
        // A shader that fails to assemble does not fail the open. Its entry stays null and the
        // renderers that test it take another path.
        if (gfx::AssembleShaderText(text, std::strlen(text), &tokens, &error)) {
            RwD3D9CreatePixelShader(tokens.data(), &pixelShaders[i]);
        }
    }
    return 1;
}

// Each pointer is cleared as it is released, so a second close finds nothing to free and a later
// open starts afresh.
RwBool RpMaterialEffectsD3D9Close()
{
    if (atomicPipeline) {
        RxPipelineDestroy(atomicPipeline);
        atomicPipeline = nullptr;
    }
    if (sectorPipeline) {
        RxPipelineDestroy(sectorPipeline);
        sectorPipeline = nullptr;
    }
    for (gfx::PixelShader *&shader : pixelShaders) {
        if (shader) {
            RwD3D9DeletePixelShader(shader);
            shader = nullptr;
        }
    }
    return 1;
}

// Null for other types and while the plug-in is closed.
RxPipeline *RpMaterialEffectsGetD3D9Pipeline(RwInt32 type)
{
    return type == rpMATFXD3D9ATOMICPIPELINE        ? atomicPipeline
           : type == rpMATFXD3D9WORLDSECTORPIPELINE ? sectorPipeline
                                                    : nullptr;
}

const RpMatFXD3D9Caps *rpMaterialEffectsD3D9Caps() { return &caps; }
RwUInt32 rpMaterialEffectsD3D9DrawCount() { return drawCount; }
void rpMaterialEffectsD3D9ResetDrawCount() { drawCount = 0; }

RwBool RpMaterialEffectsD3D9AtomicInstanceCallback(void *object, RpD3D9InstanceHeader *instance, RwBool reinstance)
{
    // The flag is raised before the default callback runs, which can then put tangents into the
    // vertices it builds. On a reinstance the flags are left as the first instancing set them.
    // Without pixel shaders none are asked for here, and FillBumpVertices works them out from the
    // triangles.
    if (!reinstance && caps.pixelShaders && UsesBumpMap(instance)) {
        RpGeometry *const geometry = static_cast<RpAtomic *>(object)->geometry;
        RpD3D9GeometrySetUsageFlags(geometry, RpD3D9GeometryGetUsageFlags(geometry) | rpD3D9USAGETANGENT);
    }
    return previousAtomicInstance ? previousAtomicInstance(object, instance, reinstance) : 0;
}

RwBool RpMaterialEffectsD3D9WorldSectorInstanceCallback(void *object, RpD3D9InstanceHeader *instance, RwBool reinstance)
{
    // Runs on reinstancing too; setting a flag that is already set changes nothing.
    if (caps.pixelShaders && UsesBumpMap(instance)) {
        auto *const sector = static_cast<RpWorldSector *>(object);
        RpD3D9WorldSectorSetUsageFlags(sector, RpD3D9WorldSectorGetUsageFlags(sector) | rpD3D9USAGETANGENT);
    }
    return previousSectorInstance ? previousSectorInstance(object, instance, reinstance) : 0;
}

void RpMaterialEffectsD3D9RenderCallback(RwResourceEntry *entry, void *object, RwUInt8 type, RwUInt32 flags)
{
    RpD3D9InstanceHeader *const instance = rpD3D9InstanceOf(entry);
    RpD3D9MeshInstance *const meshes = rpD3D9InstanceMeshes(instance);
    RpD3D9ObjectSetClipping(object, type);
    const bool lighting = GetState(gfx::RS_LIGHTING) != 0;
    // With lighting off and no prelit colours a mesh has no source of colour. Such an object is
    // drawn solid black through the texture factor, and textures and effects are skipped for all
    // its meshes.
    const bool unlit = !lighting && !(flags & rpGEOMETRYPRELIT);
    if (unlit) {
        RwD3D9SetTexture(nullptr, 0);
        RwD3D9SetRenderState(gfx::RS_TEXTUREFACTOR, 0xFF000000u);
        ColourStage(0, gfx::TOP_SELECTARG2, kNone, gfx::TA_TFACTOR);
        AlphaStage(0, gfx::TOP_SELECTARG2, kNone, gfx::TA_TFACTOR);
    }
    // Set once for all meshes. The bump renderer replaces the vertex streams but keeps using these
    // indices.
    if (instance->indexBuffer) {
        RwD3D9SetIndices(instance->indexBuffer);
    }
    RestoreStreams(instance);
    for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
        RpD3D9MeshInstance *const mesh = &meshes[m];
        RpMaterial *const material = mesh->material;
        // Set afresh for each mesh, because the multi-pass renderers leave it switched off.
        RwD3D9RenderStateVertexAlphaEnable(mesh->vertexAlpha || material->color.alpha != 255 ? 1 : 0);
        if (unlit) {
            RwD3D9SetPixelShader(nullptr);
            RwD3D9SetVertexShader(mesh->vertexShader);
            Draw(instance, mesh);
            continue;
        }
        if (lighting) {
            RwD3D9SetSurfaceProperties(&material->surfaceProps, &material->color, flags);
        }
        RwTexture *const base = material->texture;
        const RpMaterialEffectsData *const data = RpMaterialEffectsGetData(material);
        // A material without effect data counts as type 0 and is drawn plain. The pure
        // UV-transform type also ends in the default case, where RenderPlain applies its matrix.
        switch (data ? data->effectType : 0) {
        case rpMATFXEFFECTBUMPMAP:
            RenderBumpMap(instance, mesh, flags, base, data->pass[0].data.bumpMap.bumpedTexture, nullptr, nullptr);
            break;
        case rpMATFXEFFECTENVMAP:
            RenderEnvMap(instance, mesh, flags, 0, base);
            break;
        case rpMATFXEFFECTBUMPENVMAP:
            RenderBumpMap(instance, mesh, flags, base, data->pass[0].data.bumpMap.bumpedTexture,
                          data->pass[1].data.envMap.texture, &data->pass[1].data.envMap);
            break;
        case rpMATFXEFFECTDUAL:
            RenderDual(instance, mesh, flags, 0, base);
            break;
        case rpMATFXEFFECTDUALUVTRANSFORM:
            // For this type the dual texture is read from the second pass of the material.
            RenderDual(instance, mesh, flags, 1, base);
            break;
        default:
            RenderPlain(instance, mesh, base, flags);
            break;
        }
    }
}

// ---- Vertex-shader variants -----------------------------------------------------------------

void RpMaterialEffectsD3D9RenderEnvMapVS(RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *mesh,
                                         RwTexture *baseTexture, RwTexture *envTexture, const RwUInt32 *key)
{
    const RpMatFXPass *const pass = rpMaterialEffectsFindPass(mesh->material, rpMATFXPASSENVMAP);
    const RwReal coef = pass ? pass->data.envMap.coef : 0.0f;
    const RwUInt32 k = RoundCoefficient(coef);
    // The number of texture-coordinate sets the vertex shader was built for. It takes the place of
    // the geometry flags the fixed-function path goes by.
    const RwUInt32 nt = rpD3D9VSKeyGet(*key, rpVSKEYTEXCOORDS, 4);
    const bool textured = nt >= 1 && baseTexture;
    RwD3D9SetVertexShader(mesh->vertexShader);
    if (textured) {
        RwD3D9SetTexture(baseTexture, 0);
        PaletteCheck(baseTexture, envTexture);
    } else {
        RwD3D9SetTexture(nullptr, 0);
    }
    const bool fbAlpha = pass && pass->data.envMap.useFrameBufferAlpha;
    if (fbAlpha || MeshOpaque(mesh, textured ? baseTexture : nullptr)) {
        const bool envAlpha = RwD3D9TextureHasAlpha(envTexture) != 0;
        // The shader puts the environment coordinates in the first set when the key has no
        // texture sets, else in the second: without sets the environment-alone shader samples
        // them on stage 0; the environment-over-base shader needs a base texture on stage 0.
        const RwUInt32 stage = nt == 0 ? 0 : 1;
        gfx::PixelShader *const shader = nt == 0    ? pixelShaders[psEnvAlone]
                                         : textured ? pixelShaders[psEnvOverBase]
                                                    : nullptr;
        if (envAlpha && caps.pixelShaders && shader) {
            const float c[4] = {coef, coef, coef, coef};
            RwD3D9SetPixelShaderConstant(0, c, 1);
            RwD3D9SetTexture(envTexture, stage);
            RwD3D9SetPixelShader(shader);
            Draw(instance, mesh);
            RwD3D9SetPixelShader(nullptr);
            RwD3D9SetTexture(nullptr, stage);
            return;
        }
        // An environment with alpha that no shader fits (texture sets but no base texture)
        // takes the two passes below, whose additive pass blends by that alpha.
        if (!envAlpha) {
            RwD3D9SetPixelShader(nullptr);
            BaseStage(baseTexture, textured);
            const RwUInt32 stage = nt == 0 ? 0 : 1;
            // Stage 0 has no earlier result to build on, so the diffuse colour stands in for it
            // there.
            const RwUInt32 current = nt == 0 ? gfx::TA_DIFFUSE : gfx::TA_CURRENT;
            RwD3D9SetTexture(envTexture, stage);
            if (k == 255) {
                ColourStage(stage, gfx::TOP_ADD, gfx::TA_TEXTURE, current);
            } else {
                RwD3D9SetRenderState(gfx::RS_TEXTUREFACTOR, k * 0x01010101u);
                ColourStage(stage, gfx::TOP_MULTIPLYADD, gfx::TA_TEXTURE, gfx::TA_TFACTOR);
                Stage(stage, gfx::TSS_COLORARG0, current);
            }
            if (stage == 1) {
                AlphaStage(1, gfx::TOP_SELECTARG2, kNone, gfx::TA_CURRENT);
            }
            Draw(instance, mesh);
            if (stage == 1) {
                RwD3D9SetTexture(nullptr, 1);
                Stage(1, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
                Stage(1, gfx::TSS_ALPHAOP, gfx::TOP_DISABLE);
            } else {
                // The map was bound to stage 0 itself, so that stage is returned to diffuse only.
                BaseStage(nullptr, false);
            }
            return;
        }
    }
    RwD3D9SetPixelShader(nullptr);
    BaseStage(baseTexture, textured);
    Draw(instance, mesh);
    // The additive pass runs the key's environment shader alone (no base coordinates).
    RwUInt32 second = *key;
    // Works on a copy, as the caller's key is shared. Only the coordinate count and the effect
    // change; the other fields stay, so the second pass places the vertices as the first did.
    rpD3D9VSKeySet(&second, rpVSKEYTEXCOORDS, 4, 0);
    rpD3D9VSKeySet(&second, rpVSKEYEFFECT, 6, 2);
    RpD3D9VertexShaderLayout layout;
    gfx::VertexShader *const shader = RpD3D9GetVertexShader(&second, &layout);
    if (shader) {
        // The mesh keeps this shader after the return, so the caller has to set the field again
        // before the mesh is next drawn. If no shader can be had, the current one stays bound.
        mesh->vertexShader = shader;
        RwD3D9SetVertexShader(shader);
    }
    EnvAdditivePass(instance, mesh, envTexture, nullptr, k, true);
}

void RpMaterialEffectsD3D9RenderDualVS(RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *mesh, RwTexture *baseTexture,
                                       RwTexture *dualTexture, const RwUInt32 *key,
                                       const RpD3D9VertexShaderLayout *layout)
{
    const RpMaterialEffectsData *const data = RpMaterialEffectsGetData(mesh->material);
    const bool uv = data && data->effectType == rpMATFXEFFECTDUALUVTRANSFORM;
    const RpMatFXPass *const pass = rpMaterialEffectsFindPass(mesh->material, rpMATFXPASSDUAL);
    // Without a dual pass the ordinary alpha blend is assumed.
    const RwUInt32 s = pass ? pass->data.dual.srcBlendMode : 5, d = pass ? pass->data.dual.dstBlendMode : 6;
    const RwUInt32 nt = rpD3D9VSKeyGet(*key, rpVSKEYTEXCOORDS, 4);
    if (uv) {
        const RwMatrix *const m = UVMatrix(mesh->material, 0);
        if (m) {
            const gfx::Matrix g = rpD3D9Matrix4x4(m);
            RpD3D9VertexShaderSetTextureTransform(&g, layout);
        }
    }
    BaseStage(baseTexture, nt >= 1);
    PaletteCheck(baseTexture, dualTexture);
    bool onePass = false;
    // Materials with UV transforms take two passes here, since each pass uploads its own texture
    // matrix to the shader.
    if (!uv) {
        onePass = DualOnePassSetup(s, d, baseTexture, dualTexture, false, false, true, true);
        // A vertex shader has to output coordinates for stage 1 itself, as the stage's set index
        // cannot redirect set 0. A key with a single set therefore switches to another shader
        // variant.
        if (onePass && nt == 1) {
            RwUInt32 k = *key;
            rpD3D9VSKeySet(&k, rpVSKEYEFFECT, 6, 5);
            RpD3D9VertexShaderLayout l;
            if (gfx::VertexShader *const shader = RpD3D9GetVertexShader(&k, &l)) {
                mesh->vertexShader = shader;
            }
        }
    }
    RwD3D9SetPixelShader(nullptr);
    RwD3D9SetVertexShader(mesh->vertexShader);
    Draw(instance, mesh);
    if (onePass) {
        DualOnePassCleanup(rpGEOMETRYTEXTURED2);
        return;
    }
    RwUInt32 k = *key;
    // Chooses the shader for the second pass. With UV transforms it is 6 for fewer than two sets
    // and 7 otherwise; without them it is 4 for two or more sets and 0 for fewer.
    const RwUInt32 effect = uv ? (nt < 2 ? 6 : 7) : (nt >= 2 ? 4 : 0);
    rpD3D9VSKeySet(&k, rpVSKEYEFFECT, 6, effect);
    RpD3D9VertexShaderLayout l;
    if (gfx::VertexShader *const shader = RpD3D9GetVertexShader(&k, &l)) {
        mesh->vertexShader = shader;
        RwD3D9SetVertexShader(shader);
        if (uv) {
            const RwMatrix *const m = UVMatrix(mesh->material, 1);
            if (m) {
                const gfx::Matrix g = rpD3D9Matrix4x4(m);
                RpD3D9VertexShaderSetTextureTransform(&g, &l);
            }
        }
    }
    // The shader has already chosen the coordinates and applied the matrix, so the flags are 0 and
    // both coordinate switches are off.
    DualSecondPass(instance, mesh, dualTexture, s, d, 0, false, false, rpD3D9VSKeyGet(*key, rpVSKEYFOG, 2) != 0);
}

void RpMaterialEffectsD3D9RenderBumpMapVS(RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *mesh, RwTexture *,
                                          RwTexture *bumpTexture, RwTexture *envTexture)
{
    // The vertex shader outputs the plain and the shifted coordinates, so the same texture goes on
    // both stages and no dynamic vertices are needed, unlike in RenderBumpMap.
    RwD3D9SetTexture(bumpTexture, 0);
    RwD3D9SetTexture(bumpTexture, 1);
    RwD3D9SetVertexShader(mesh->vertexShader);
    RwD3D9RenderStateVertexAlphaEnable(0);
    const RwUInt32 blend = GetState(gfx::RS_ALPHABLENDENABLE), test = GetState(gfx::RS_ALPHATESTENABLE);
    // As in RenderBumpMap, alpha carries the height, so blending and alpha test are off for the
    // draw and put back afterwards.
    RwD3D9SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    RwD3D9SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
    const RpMatFXPass *const envPass = rpMaterialEffectsFindPass(mesh->material, rpMATFXPASSENVMAP);
    if (envTexture && envPass && caps.pixelShaders && RoundCoefficient(envPass->data.envMap.coef) != 0 &&
        BumpEnvShader(envPass->data.envMap, envTexture)) {
        const RwReal coef = envPass->data.envMap.coef;
        const float c[4] = {coef, coef, coef, coef};
        RwD3D9SetPixelShaderConstant(0, c, 1);
        RwD3D9SetTexture(envTexture, 2);
        // No texture matrix is set for stage 2, because the vertex shader supplies the environment
        // coordinates.
        RwD3D9SetPixelShader(BumpEnvShader(envPass->data.envMap, envTexture));
    } else {
        RwD3D9SetPixelShader(pixelShaders[psBump]);
    }
    Draw(instance, mesh);
    RwD3D9SetPixelShader(nullptr);
    RwD3D9SetRenderState(gfx::RS_ALPHABLENDENABLE, blend);
    RwD3D9SetRenderState(gfx::RS_ALPHATESTENABLE, test);
    RwD3D9SetTexture(nullptr, 1);
    RwD3D9SetTexture(nullptr, 2);
}
