/*
 * Draws screen-space vertices through Direct3D 9. Each draw checks its input, copies the vertices
 * into a locked dynamic buffer, sets the 2-D states, issues the draw and then moves the write
 * position on. One file-wide state holds the buffers, the declaration and the next free positions,
 * so calls must not overlap. RwD3D9Immediate2DOpen has to run first, because the draws use the
 * declaration and index buffer it creates.
 */
#include "engine/d3d9/d3d9_im2d.h"

#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_state_cache.h"
#include "engine/d3d9/d3d9_vertex.h"

namespace {

constexpr RwUInt32 vertexStride = sizeof(RwImmediate2DVertex);
constexpr RwUInt32 ownBufferBytes = 262144;
// The division rounds down: 9362 vertices of 28 bytes take 262136 bytes, and the last 8 stay
// unused.
constexpr RwUInt32 ownBufferVertices = ownBufferBytes / vertexStride;  // 9362
constexpr RwUInt32 maxIndices = 10000;
constexpr RwUInt32 textureMemoryForOwnBuffer = 0x800000;
constexpr RwUInt32 bufferUsage = gfx::USAGE_WRITEONLY | gfx::USAGE_DONOTCLIP | gfx::USAGE_DYNAMIC;

// POSITIONT marks positions that are already transformed, so Direct3D runs no vertex transform on
// them. The offsets must match the fields of RwImmediate2DVertex, because CopyVertex copies the
// struct whole.
const gfx::VertexElement elements[] = {
    {0, 0, gfx::DECLTYPE_FLOAT4, 0, gfx::DECLUSAGE_POSITIONT, 0},
    {0, 16, gfx::DECLTYPE_D3DCOLOR, 0, gfx::DECLUSAGE_COLOR, 0},
    {0, 20, gfx::DECLTYPE_FLOAT2, 0, gfx::DECLUSAGE_TEXCOORD, 0},
    gfx::kDeclEnd,
};

// What the draws share between calls. The next positions count vertices and indices, not bytes.
struct Im2DState {
    bool ownBuffer;
    // Borrowed from the last successful lock, either the own buffer or the shared one, and never
    // released through this pointer.
    gfx::VertexBuffer *vertexBuffer;  // in use for the draw being made
    gfx::VertexBuffer *ownVertexBuffer;
    // Moves only while ownBuffer is set; with the shared buffer it stays 0.
    RwUInt32 nextVertex;
    gfx::IndexBuffer *indexBuffer;
    RwUInt32 nextIndex;
    gfx::VertexDeclaration *declaration;
};

Im2DState state = {};

// The raster whose sub-raster offset shifts the vertices: the frame buffer of the camera whose
// update is in progress; outside one, the context raster when asked for, else none.
const RwRaster *OffsetRaster(bool contextOutsideUpdate)
{
    if (const RwCamera *const camera = RwD3D9GetCurrentCamera()) {
        return camera->frameBuffer;
    }
    return contextOutsideUpdate ? RwRasterGetCurrentContext() : nullptr;
}

// Room for count vertices; the draw's start vertex through *start.
void *LockVertices(RwUInt32 count, RwUInt32 *start)
{
    void *data = nullptr;
    if (state.ownBuffer) {
        // More vertices than the whole buffer holds cannot fit even after starting again at 0.
        if (count > ownBufferVertices) {
            return nullptr;
        }
        // NOOVERWRITE promises not to touch vertices that pending draws may still read, so the
        // lock need not wait. The promise holds because nextVertex lies past everything drawn
        // since the last discard.
        RwUInt32 flags = gfx::LOCK_NOOVERWRITE | gfx::LOCK_NOSYSLOCK;
        // Starts again when the request would run over the end: at nextVertex 9360, 4 vertices
        // would end at 9364, past 9362. DISCARD hands out fresh memory while pending draws keep
        // the old contents.
        if (state.nextVertex + count > ownBufferVertices) {
            state.nextVertex = 0;
            flags = gfx::LOCK_DISCARD | gfx::LOCK_NOSYSLOCK;
        }
        if (gfx::Failed(
                state.ownVertexBuffer->Lock(state.nextVertex * vertexStride, count * vertexStride, &data, flags))) {
            return nullptr;
        }
        state.vertexBuffer = state.ownVertexBuffer;
        *start = state.nextVertex;
        return data;
    }
    gfx::VertexBuffer *buffer = nullptr;
    if (!RwD3D9DynamicVertexBufferLock(vertexStride, count, &buffer, &data, start)) {
        return nullptr;
    }
    state.vertexBuffer = buffer;
    return data;
}

// The shift is applied to the copy, so the caller's vertices stay unchanged: x 10 with nOffsetX
// 100 lands at 110.
void CopyVertex(RwImmediate2DVertex *out, const RwImmediate2DVertex &in, const RwRaster *offset)
{
    *out = in;
    if (offset && (offset->nOffsetX != 0 || offset->nOffsetY != 0)) {
        out->x += static_cast<RwReal>(offset->nOffsetX);
        out->y += static_cast<RwReal>(offset->nOffsetY);
    }
}

// Steps past the vertices just drawn so that the next NOOVERWRITE lock leaves them alone. It runs
// even when the draw call reports failure. Paths that give up before drawing skip it, and the next
// upload reuses their space.
void Advance(RwUInt32 count)
{
    if (state.ownBuffer) {
        state.nextVertex += count;
    }
}

// Vertices by index (null: in order) into the buffer, then the states; false when nothing locks.
bool Upload(const RwImmediate2DVertex *vertices, const RwInt32 *order, const RwUInt16 *indices, RwUInt32 count,
            const RwRaster *offset, RwUInt32 *start)
{
    auto *const out = static_cast<RwImmediate2DVertex *>(LockVertices(count, start));
    if (!out) {
        return false;
    }
    for (RwUInt32 i = 0; i < count; ++i) {
        // An order list wins over an index list. Nothing is range-checked here; the callers have
        // already checked either list against the vertex count.
        const RwUInt32 from = order ? static_cast<RwUInt32>(order[i]) : indices ? indices[i] : i;
        CopyVertex(&out[i], vertices[from], offset);
    }
    state.vertexBuffer->Unlock();
    // Has to follow the lock, because it binds the buffer the lock has just chosen.
    RwD3D9Immediate2DSetStates();
    return true;
}

// A bad index would read past the caller's array when expanding, or past the uploaded vertices
// when drawing indexed. With 4 vertices, 3 passes and 4 fails.
bool IndicesInRange(const RwUInt16 *indices, RwUInt32 count, RwInt32 numVertices)
{
    for (RwUInt32 i = 0; i < count; ++i) {
        if (static_cast<RwInt32>(indices[i]) >= numVertices) {
            return false;
        }
    }
    return true;
}

// Draws exactly one line or triangle, with order naming its 2 or 3 corners. Every corner is
// checked before anything is locked, so a bad one leaves the buffers untouched.
RwBool DrawListed(RwPrimitiveType type, RwImmediate2DVertex *vertices, RwInt32 numVertices, const RwInt32 *order,
                  RwUInt32 count)
{
    // The caller's vertices are read through these indices.
    if (!vertices || !rwD3D9Device.device) {
        return 0;
    }
    for (RwUInt32 i = 0; i < count; ++i) {
        if (order[i] < 0 || order[i] >= numVertices) {
            return 0;
        }
    }
    RwUInt32 start = 0;
    if (!Upload(vertices, order, nullptr, count, OffsetRaster(false), &start)) {
        return 0;
    }
    const RwBool drawn = RwD3D9DrawPrimitive(RwD3D9PrimitiveType(type), start, 1);
    Advance(count);
    return drawn;
}

}  // namespace

// With a raster on stage 0, colour and alpha are the texture's multiplied by the vertex's; without
// one, the vertex colour passes through alone. The stream comes from state.vertexBuffer, so the
// vertices must have been uploaded first.
void RwD3D9Immediate2DSetStates()
{
    RwD3D9SetVertexDeclaration(state.declaration);
    RwD3D9SetVertexShader(nullptr);
    RwD3D9SetPixelShader(nullptr);
    RwD3D9SetRenderState(gfx::RS_CLIPPING, 0);
    RwD3D9SetRenderState(gfx::RS_LIGHTING, 0);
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
    RwD3D9SetStreamSource(0, state.vertexBuffer, 0, vertexStride);
    RwD3D9RenderStateFlushCache();
}

// Failing to get the own vertex buffer is not an error, since draws then use the shared one.
// Without the index buffer or the declaration it releases everything and returns 0.
RwBool RwD3D9Immediate2DOpen()
{
    gfx::Device *const device = rwD3D9Device.device;
    if (!device) {
        return 0;
    }
    // Closing first keeps a repeated open from leaking the earlier objects.
    RwD3D9Immediate2DClose();
    // The own buffer needs both conditions: no hardware transform and lighting, and more than
    // 0x800000 bytes (8 MiB) of available texture memory.
    if (!(rwD3D9Device.caps.devCaps & gfx::DEVCAPS_HWTRANSFORMANDLIGHT) &&
        device->GetAvailableTextureMem() > textureMemoryForOwnBuffer) {
        if (gfx::Succeeded(device->CreateVertexBuffer(ownBufferBytes, bufferUsage, 0, gfx::POOL_DEFAULT,
                                                      &state.ownVertexBuffer))) {
            state.ownBuffer = true;
            state.nextVertex = 0;
        } else {
            state.ownVertexBuffer = nullptr;
        }
    }
    if (gfx::Failed(device->CreateIndexBuffer(maxIndices * 2, bufferUsage, gfx::FMT_INDEX16, gfx::POOL_DEFAULT,
                                              &state.indexBuffer))) {
        state.indexBuffer = nullptr;
        RwD3D9Immediate2DClose();
        return 0;
    }
    state.nextIndex = 0;
    if (!RwD3D9CreateVertexDeclaration(elements, &state.declaration)) {
        RwD3D9Immediate2DClose();
        return 0;
    }
    return 1;
}

// Tests each object separately, so Open can call it after any failed step, and a second close
// finds nothing to release.
void RwD3D9Immediate2DClose()
{
    if (state.declaration) {
        RwD3D9DeleteVertexDeclaration(state.declaration);
    }
    if (state.ownVertexBuffer) {
        // Unbound before the release, so the stream no longer refers to a buffer that is going
        // away.
        RwD3D9SetStreamSource(0, nullptr, 0, 0);
        state.ownVertexBuffer->Release();
    }
    if (state.indexBuffer) {
        RwD3D9SetIndices(nullptr);
        state.indexBuffer->Release();
    }
    state = {};
}

bool rwD3D9Immediate2DOwnBuffer() { return state.ownBuffer; }

RwUInt32 rwD3D9Immediate2DNextVertex() { return state.nextVertex; }

RwUInt32 rwD3D9Immediate2DNextIndex() { return state.nextIndex; }

RwBool RwD3D9Immediate2DRenderLine(RwImmediate2DVertex *vertices, RwInt32 numVertices, RwInt32 vert1, RwInt32 vert2)
{
    const RwInt32 order[] = {vert1, vert2};
    return DrawListed(rwPRIMTYPELINELIST, vertices, numVertices, order, 2);
}

RwBool RwD3D9Immediate2DRenderTriangle(RwImmediate2DVertex *vertices, RwInt32 numVertices, RwInt32 vert1, RwInt32 vert2,
                                       RwInt32 vert3)
{
    const RwInt32 order[] = {vert1, vert2, vert3};
    return DrawListed(rwPRIMTYPETRILIST, vertices, numVertices, order, 3);
}

RwBool RwD3D9Immediate2DRenderPrimitive(RwPrimitiveType primType, RwImmediate2DVertex *vertices, RwInt32 numVertices)
{
    if (!vertices || numVertices <= 0 || !rwD3D9Device.device) {
        return 0;
    }
    const RwUInt32 count = static_cast<RwUInt32>(numVertices);
    RwUInt32 start = 0;
    // Unlike the line, triangle and indexed draws, this one takes the context raster's offset
    // outside a camera update.
    if (!Upload(vertices, nullptr, nullptr, count, OffsetRaster(true), &start)) {
        return 0;
    }
    const RwBool drawn =
        RwD3D9DrawPrimitive(RwD3D9PrimitiveType(primType), start, RwD3D9PrimitiveCount(primType, count));
    Advance(count);
    return drawn;
}

RwBool RwD3D9Immediate2DRenderIndexedPrimitive(RwPrimitiveType primType, RwImmediate2DVertex *vertices,
                                               RwInt32 numVertices, RwUInt16 *indices, RwInt32 numIndices)
{
    if (!vertices || !indices || numVertices <= 0 || numIndices <= 0 || !rwD3D9Device.device) {
        return 0;
    }
    const RwUInt32 count = static_cast<RwUInt32>(numIndices);
    if (!IndicesInRange(indices, count, numVertices)) {
        return 0;
    }
    const RwRaster *const offset = OffsetRaster(false);
    const RwUInt32 primitives = RwD3D9PrimitiveCount(primType, count);
    RwUInt32 start = 0;
    // For example, 6 vertices with 3 indices are expanded to 3 vertices in index order, while 4
    // vertices with 6 indices go through the index buffer.
    if (numVertices >= numIndices) {
        // At least as many vertices as indices: a plain list is no bigger.
        if (!Upload(vertices, nullptr, indices, count, offset, &start)) {
            return 0;
        }
        const RwBool drawn = RwD3D9DrawPrimitive(RwD3D9PrimitiveType(primType), start, primitives);
        Advance(count);
        return drawn;
    }
    // Tested only on this path, so an expanded draw is not bound by the index limit.
    if (!state.indexBuffer || count > maxIndices) {
        return 0;
    }
    const RwUInt32 vertexCount = static_cast<RwUInt32>(numVertices);
    if (!Upload(vertices, nullptr, nullptr, vertexCount, offset, &start)) {
        return 0;
    }
    RwUInt32 flags = gfx::LOCK_NOOVERWRITE | gfx::LOCK_NOSYSLOCK;
    // Same scheme as for the vertices: 9998 plus 6 is 10004, over 10000, so the indices start
    // again at 0 in discarded memory.
    if (state.nextIndex + count > maxIndices) {
        state.nextIndex = 0;
        flags = gfx::LOCK_DISCARD | gfx::LOCK_NOSYSLOCK;
    }
    void *data = nullptr;
    if (gfx::Failed(state.indexBuffer->Lock(state.nextIndex * 2, count * 2, &data, flags))) {
        return 0;
    }
    std::memcpy(data, indices, size_t(count) * 2);
    state.indexBuffer->Unlock();
    RwD3D9SetIndices(state.indexBuffer);
    // The device adds start to each index, so the caller's indices are copied unchanged: with
    // start 100, index 2 reads vertex 102.
    const RwBool drawn = RwD3D9DrawIndexedPrimitive(RwD3D9PrimitiveType(primType), static_cast<RwInt32>(start), 0,
                                                    vertexCount, state.nextIndex, primitives);
    state.nextIndex += count;
    Advance(vertexCount);
    return drawn;
}
