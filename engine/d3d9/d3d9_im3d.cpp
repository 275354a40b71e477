/*
 * Draws 3-D immediate-mode batches unlit, in two steps joined by one shared batch pointer. The
 * transform pipeline's node stores the pointer; the render pipeline's node later reads it, sets
 * the states, packs the vertices into a dynamic buffer and draws. When that does not work, it
 * draws straight from the caller's memory. The batch and its vertices must therefore stay valid
 * until the last render that uses them. Creating and destroying the render pipelines also opens
 * and closes the index buffer and declarations, and a release and restore pair carries these over
 * a device reset.
 */
#include "engine/d3d9/d3d9_im3d.h"

#include <cstring>

#include "engine/core/im3d.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_state_cache.h"
#include "engine/d3d9/d3d9_vertex.h"

namespace {

constexpr RwUInt32 maxIndices = 65535;
// Indexed draws up to this size are expanded into plain vertices, which avoids locking the index
// buffer.
constexpr RwUInt32 smallDrawIndices = 8;
constexpr RwUInt32 fullStride = sizeof(RwImmediate3DVertex);
// Position takes 12 bytes, colour 4, and u and v another 8: 24 in all, or 16 without texture
// coordinates.
constexpr RwUInt32 texturedStride = 24;
constexpr RwUInt32 plainStride = 16;

// The caller's own layout, used when drawing straight from its memory. The offsets must match
// RwImmediate3DVertex.
const gfx::VertexElement fullElements[] = {
    {0, 0, gfx::DECLTYPE_FLOAT3, 0, gfx::DECLUSAGE_POSITION, 0},
    {0, 12, gfx::DECLTYPE_FLOAT3, 0, gfx::DECLUSAGE_NORMAL, 0},
    {0, 24, gfx::DECLTYPE_D3DCOLOR, 0, gfx::DECLUSAGE_COLOR, 0},
    {0, 28, gfx::DECLTYPE_FLOAT2, 0, gfx::DECLUSAGE_TEXCOORD, 0},
    gfx::kDeclEnd,
};
// The two packed layouts leave out the normal, which unlit drawing does not need. Their offsets
// must match what PackVertex writes.
const gfx::VertexElement texturedElements[] = {
    {0, 0, gfx::DECLTYPE_FLOAT3, 0, gfx::DECLUSAGE_POSITION, 0},
    {0, 12, gfx::DECLTYPE_D3DCOLOR, 0, gfx::DECLUSAGE_COLOR, 0},
    {0, 16, gfx::DECLTYPE_FLOAT2, 0, gfx::DECLUSAGE_TEXCOORD, 0},
    gfx::kDeclEnd,
};
const gfx::VertexElement plainElements[] = {
    {0, 0, gfx::DECLTYPE_FLOAT3, 0, gfx::DECLUSAGE_POSITION, 0},
    {0, 12, gfx::DECLTYPE_D3DCOLOR, 0, gfx::DECLUSAGE_COLOR, 0},
    gfx::kDeclEnd,
};

struct Im3DState {
    // Borrowed from the transform call; null before the first batch and again once the transform
    // pipeline is destroyed.
    const RwImmediate3DTransformBatch *batch;
    gfx::IndexBuffer *indexBuffer;
    // Next free place in the index buffer, counted in indices.
    RwUInt32 indexFill;
    gfx::VertexDeclaration *fullDeclaration;
    gfx::VertexDeclaration *texturedDeclaration;
    gfx::VertexDeclaration *plainDeclaration;
    bool open;
    // Set by the release before a reset and used up by the restore after it.
    bool reopenAfterReset;
};

Im3DState state = {};

// Only the name and the body are set; every other member of a node definition stays empty.
RxNodeDefinition NodeWithBody(const RwChar *name, RxNodeBodyFn body)
{
    RxNodeDefinition definition{};
    definition.name = name;
    definition.body = body;
    return definition;
}

// Both definitions are static because the getters hand out their addresses.
RxNodeDefinition immInstance = NodeWithBody("ImmInstance.csl", RwD3D9Immediate3DInstance);
RxNodeDefinition submitNoLight = NodeWithBody("nodeD3D9SubmitNoLight.csl", RwD3D9Immediate3DSubmit);

// Entry i is the primitive type registered for pipeline slot i, so the list must cover
// rwIM3DNUMRENDERSLOTS entries.
const RwPrimitiveType renderTypes[] = {rwPRIMTYPETRILIST, rwPRIMTYPETRIFAN, rwPRIMTYPETRISTRIP, rwPRIMTYPELINELIST,
                                       rwPRIMTYPEPOLYLINE};

// One vertex in the compact layout: position, colour, and u, v when textured.
RwUInt8 *PackVertex(RwUInt8 *out, const RwImmediate3DVertex &vertex, bool textured)
{
    // Copying 12 bytes from x takes y and z along, and 8 bytes from u take v, so these fields must
    // stay adjacent in the vertex. The returned pointer is where the next vertex goes.
    std::memcpy(out, &vertex.x, 12);
    std::memcpy(out + 12, &vertex.color, 4);
    if (textured) {
        std::memcpy(out + 16, &vertex.u, 8);
        return out + texturedStride;
    }
    return out + plainStride;
}

// Chooses by the raster bound to stage 0, not by the batch's rwIM3DVERTEXUV flag, which picks the
// vertex layout. With a raster, texture and vertex colour are multiplied; without one, the vertex
// colour passes through alone.
void SetStageZero()
{
    if (RwD3D9GetTextureRaster(0)) {
        RwD3D9SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
        RwD3D9SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
        RwD3D9SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
        RwD3D9SetTextureStageState(0, gfx::TSS_ALPHAOP, gfx::TOP_MODULATE);
        RwD3D9SetTextureStageState(0, gfx::TSS_ALPHAARG1, gfx::TA_TEXTURE);
    } else {
        RwD3D9SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_SELECTARG2);
        RwD3D9SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
        RwD3D9SetTextureStageState(0, gfx::TSS_ALPHAOP, gfx::TOP_SELECTARG2);
    }
    RwD3D9SetTextureStageState(0, gfx::TSS_ALPHAARG2, gfx::TA_DIFFUSE);
}

// Vertices by index (de-indexed) or all of them, into a dynamic buffer; false when it cannot lock.
bool UploadVertices(const RwImmediate3DTransformBatch &batch, const RwUInt16 *indices, RwUInt32 count, bool textured,
                    RwUInt32 stride, RwUInt32 *baseVertex)
{
    gfx::VertexBuffer *buffer = nullptr;
    void *data = nullptr;
    if (!RwD3D9DynamicVertexBufferLock(stride, count, &buffer, &data, baseVertex)) {
        return false;
    }
    auto *out = static_cast<RwUInt8 *>(data);
    for (RwUInt32 i = 0; i < count; ++i) {
        // Indices 0, 2, 1 write vertices 0, 2 and 1 in that order, so a plain draw forms the same
        // primitives as an indexed one.
        out = PackVertex(out, batch.objVerts[indices ? indices[i] : i], textured);
    }
    RwD3D9DynamicVertexBufferUnlock(buffer);
    // The stream offset stays 0; the place of these vertices in the buffer reaches the draw
    // through baseVertex.
    RwD3D9SetStreamSource(0, buffer, 0, stride);
    return true;
}

// False means nothing was drawn this way, and the submit node then falls back to the caller's
// memory.
bool DrawIndexed(const RwImmediate3DTransformBatch &batch, bool textured, RwUInt32 stride)
{
    const RwImmediate3DRenderPacket &packet = batch.render;
    const RwUInt32 n = batch.numVerts;
    const RwUInt32 c = packet.numIndices;
    const RwUInt32 type = RwD3D9PrimitiveType(packet.primType);
    const RwUInt32 primitives = RwD3D9PrimitiveCount(packet.primType, c);
    RwUInt32 base = 0;
    // A quad given as a triangle list has 6 indices, so it is uploaded as 6 vertices and never
    // touches the index buffer.
    if (c <= smallDrawIndices) {
        return UploadVertices(batch, packet.indices, c, textured, stride, &base) &&
               RwD3D9DrawPrimitive(type, base, primitives);
    }
    // The buffer and the count are tested before the upload, so a draw that cannot use indices
    // takes no dynamic vertex space.
    if (!state.indexBuffer || c > maxIndices || !UploadVertices(batch, nullptr, n, textured, stride, &base)) {
        return false;
    }
    RwUInt32 lockFlags = gfx::LOCK_NOOVERWRITE | gfx::LOCK_NOSYSLOCK;
    // At fill 65530, 12 more indices would end at 65542, past 65535, so filling starts again at 0.
    // DISCARD keeps pending draws on the old contents; otherwise NOOVERWRITE holds because only
    // unused places are written.
    if (state.indexFill + c > maxIndices) {
        state.indexFill = 0;
        lockFlags = gfx::LOCK_DISCARD | gfx::LOCK_NOSYSLOCK;
    }
    void *data = nullptr;
    if (gfx::Failed(state.indexBuffer->Lock(state.indexFill * 2, c * 2, &data, lockFlags))) {
        return false;
    }
    std::memcpy(data, packet.indices, size_t(c) * 2);
    state.indexBuffer->Unlock();
    RwD3D9SetIndices(state.indexBuffer);
    // Kept before the fill moves on, since the draw needs the first index. The fill advances even
    // if the draw then fails.
    const RwUInt32 start = state.indexFill;
    state.indexFill += c;
    // The device adds base to each index, so the indices are copied as the caller gave them.
    return RwD3D9DrawIndexedPrimitive(type, static_cast<RwInt32>(base), 0, n, start, primitives);
}

bool CreateDeclaration(const gfx::VertexElement *elements, gfx::VertexDeclaration **declaration)
{
    return RwD3D9CreateVertexDeclaration(elements, declaration) != 0;
}

void ReleaseDeclaration(gfx::VertexDeclaration **declaration)
{
    if (*declaration) {
        RwD3D9DeleteVertexDeclaration(*declaration);
        *declaration = nullptr;
    }
}

}  // namespace

// Closes first, so opening twice does not leak. If any object cannot be created, those already
// made are released and the result is 0.
RwBool RwD3D9Immediate3DOpen()
{
    gfx::Device *const device = rwD3D9Device.device;
    if (!device) {
        return 0;
    }
    RwD3D9Immediate3DClose();
    // A default-pool buffer must be released before a device Reset can succeed; the release step
    // closes the objects whichever pool was chosen.
    const RwUInt32 pool =
        (rwD3D9Device.caps.devCaps & gfx::DEVCAPS_HWTRANSFORMANDLIGHT) ? gfx::POOL_DEFAULT : gfx::POOL_SYSTEMMEM;
    if (gfx::Failed(device->CreateIndexBuffer(maxIndices * 2, gfx::USAGE_WRITEONLY | gfx::USAGE_DYNAMIC,
                                              gfx::FMT_INDEX16, pool, &state.indexBuffer))) {
        state.indexBuffer = nullptr;
        RwD3D9Immediate3DClose();
        return 0;
    }
    state.indexFill = 0;
    state.open = true;
    if (!CreateDeclaration(fullElements, &state.fullDeclaration) ||
        !CreateDeclaration(texturedElements, &state.texturedDeclaration) ||
        !CreateDeclaration(plainElements, &state.plainDeclaration)) {
        RwD3D9Immediate3DClose();
        return 0;
    }
    return 1;
}

// Clears fields one by one instead of the whole state, because reopenAfterReset must survive the
// close made by rwD3D9Immediate3DRelease. The batch pointer survives too. Calling it when nothing
// is open does no harm to the fields.
void RwD3D9Immediate3DClose()
{
    if (state.indexBuffer) {
        // The device may still have it bound; the input cache forgets it either way.
        RwD3D9SetIndices(nullptr);
        state.indexBuffer->Release();
        state.indexBuffer = nullptr;
    }
    ReleaseDeclaration(&state.fullDeclaration);
    ReleaseDeclaration(&state.texturedDeclaration);
    ReleaseDeclaration(&state.plainDeclaration);
    state.indexFill = 0;
    state.open = false;
}

// Records whether the objects were open before closing them, since the close clears that flag.
void rwD3D9Immediate3DRelease()
{
    state.reopenAfterReset = state.open;
    if (state.open) {
        RwD3D9Immediate3DClose();
    }
}

// Having nothing to reopen counts as success. The flag is cleared before the open, so a failed
// open is not tried again by a second restore.
RwBool rwD3D9Immediate3DRestore()
{
    if (!state.reopenAfterReset) {
        return 1;
    }
    state.reopenAfterReset = false;
    return RwD3D9Immediate3DOpen();
}

RwUInt32 rwD3D9Immediate3DIndexFill() { return state.indexFill; }

RxNodeDefinition *RxNodeDefinitionGetImmInstance() { return &immInstance; }

RxNodeDefinition *RxNodeDefinitionGetD3D9SubmitNoLight() { return &submitNoLight; }

// Keeps only the pointer; no vertex is copied or transformed until the submit node runs.
RwBool RwD3D9Immediate3DInstance(RxPipelineNode *, const RxPipelineNodeParam *params)
{
    state.batch = static_cast<const RwImmediate3DTransformBatch *>(params->dataParam);
    return 1;
}

// Returns 1 on every path, including no batch, nothing to draw and a draw that failed, so the
// result does not tell whether anything was drawn.
RwBool RwD3D9Immediate3DSubmit(RxPipelineNode *, const RxPipelineNodeParam *)
{
    const RwImmediate3DTransformBatch *const batch = state.batch;
    if (!batch || !batch->objVerts) {
        return 1;
    }
    const bool textured = (batch->flags & rwIM3DVERTEXUV) != 0;
    const RwUInt32 stride = textured ? texturedStride : plainStride;
    RwD3D9RenderStateVertexAlphaEnable((batch->flags & rwIM3DALLOPAQUE) ? 0 : 1);
    RwD3D9SetTransformWorld(batch->ltm);
    RwD3D9SetRenderState(gfx::RS_LIGHTING, 0);
    RwD3D9SetRenderState(gfx::RS_NORMALIZENORMALS, 0);
    RwD3D9SetRenderState(gfx::RS_CLIPPING, (batch->flags & rwIM3DNOCLIP) ? 0 : 1);
    SetStageZero();
    RwD3D9SetVertexDeclaration(textured ? state.texturedDeclaration : state.plainDeclaration);
    RwD3D9SetVertexShader(nullptr);
    RwD3D9SetPixelShader(nullptr);

    const RwImmediate3DRenderPacket &packet = batch->render;
    const RwUInt32 n = batch->numVerts;
    const bool indexed = packet.indices && packet.numIndices > 0;
    // Counted from the indices when there are any, otherwise from the vertices.
    const RwUInt32 primitives = RwD3D9PrimitiveCount(packet.primType, indexed ? packet.numIndices : n);
    // Leaving here also keeps the fallback below from running on an empty draw.
    if (n == 0 || primitives == 0) {
        return 1;
    }
    bool drawn = false;
    if (indexed) {
        drawn = DrawIndexed(*batch, textured, stride);
    } else {
        RwUInt32 base = 0;
        drawn = UploadVertices(*batch, nullptr, n, textured, stride, &base) &&
                RwD3D9DrawPrimitive(RwD3D9PrimitiveType(packet.primType), base, primitives);
    }
    if (!drawn) {
        // Straight from the caller's memory in its own layout.
        RwD3D9SetVertexDeclaration(state.fullDeclaration);
        // The UP draws take their data by pointer, so the bindings left by the packed attempt are
        // dropped. The full declaration is needed because the caller's colour sits at offset 24,
        // not at 12 as in the packed layouts.
        RwD3D9SetStreamSource(0, nullptr, 0, 0);
        if (indexed) {
            RwD3D9SetIndices(nullptr);
            RwD3D9DrawIndexedPrimitiveUP(RwD3D9PrimitiveType(packet.primType), 0, n, primitives, packet.indices,
                                         batch->objVerts, fullStride);
        } else {
            RwD3D9DrawPrimitiveUP(RwD3D9PrimitiveType(packet.primType), primitives, batch->objVerts, fullStride);
        }
    }
    return 1;
}

// Stores and registers the pipeline only once it is fully built; on failure the output pointer is
// left as it was.
RwBool RwD3D9Immediate3DTransformPipelineCreate(RxPipeline **outPipeline)
{
    RxPipeline *const pipeline = RxPipelineCreate();
    if (!pipeline) {
        return 0;
    }
    pipeline->pluginId = 1;
    if (!RxPipelineLock(pipeline) ||
        !RxLockedPipeAddFragment(pipeline, nullptr, RxNodeDefinitionGetImmInstance(), nullptr) ||
        !RxPipelineUnlock(pipeline)) {
        RxPipelineDestroy(pipeline);
        return 0;
    }
    *outPipeline = pipeline;
    RwImmediate3DSetTransformPipeline(pipeline);
    return 1;
}

// Unregisters the pipeline before destroying it, so the immediate-mode module is not left with a
// dead one. With the batch cleared, a later submit draws nothing.
void RwD3D9Immediate3DTransformPipelineDestroy(RxPipeline **pipelineSlot)
{
    RwImmediate3DSetTransformPipeline(nullptr);
    RxPipelineDestroy(*pipelineSlot);
    *pipelineSlot = nullptr;
    state.batch = nullptr;
}

// One pipeline serves every slot, because the submit node reads the primitive type from the batch.
RwBool RwD3D9Immediate3DRenderPipelinesCreate(RxPipeline **slots)
{
    RxPipeline *const pipeline = RxPipelineCreate();
    if (!pipeline) {
        return 0;
    }
    pipeline->pluginId = 1;
    if (!RxPipelineLock(pipeline) ||
        !RxLockedPipeAddFragment(pipeline, nullptr, RxNodeDefinitionGetD3D9SubmitNoLight(), nullptr) ||
        !RxPipelineUnlock(pipeline)) {
        RxPipelineDestroy(pipeline);
        return 0;
    }
    // The slots must be filled before the open, because the failure path destroys the pipeline
    // through slots[0].
    for (RwInt32 i = 0; i < rwIM3DNUMRENDERSLOTS; ++i) {
        slots[i] = pipeline;
        RwImmediate3DSetRenderPipeline(pipeline, renderTypes[i]);
    }
    if (!RwD3D9Immediate3DOpen()) {
        // The caller keeps nothing from a failed creation.
        RwD3D9Immediate3DRenderPipelinesDestroy(slots);
        return 0;
    }
    return 1;
}

void RwD3D9Immediate3DRenderPipelinesDestroy(RxPipeline **slots)
{
    RwD3D9Immediate3DClose();
    // Without this, a restore after the pipelines are gone would open the device objects again.
    state.reopenAfterReset = false;
    for (const RwPrimitiveType type : renderTypes) {
        RwImmediate3DSetRenderPipeline(nullptr, type);
    }
    // All slots hold the same pipeline, so it is destroyed once, through the first, and then every
    // slot is cleared.
    RxPipelineDestroy(slots[0]);
    for (RwInt32 i = 0; i < rwIM3DNUMRENDERSLOTS; ++i) {
        slots[i] = nullptr;
    }
}

// Only hands over the functions; device objects are first created when the render pipelines are.
void rwD3D9Immediate3DAttach()
{
    const RwImmediate3DDriverPipelines functions = {
        RwD3D9Immediate3DTransformPipelineCreate, RwD3D9Immediate3DTransformPipelineDestroy,
        RwD3D9Immediate3DRenderPipelinesCreate, RwD3D9Immediate3DRenderPipelinesDestroy};
    RwImmediate3DSetDriverPipelines(&functions);
}
