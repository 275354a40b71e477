// Vertex input on Direct3D 9: the caches of vertex format, declaration, shaders, index
// buffer and streams; the shared vertex-declaration cache; the managed vertex-buffer pool;
// dynamic and rotating vertex buffers; and the draw calls, which flush the state caches first.
#pragma once

#include "engine/core/device.h"
#include "engine/core/types.h"
#include "host/gfx/device.h"
#include "host/gfx/gfx_types.h"
#include "host/gfx/resource.h"

struct RwD3D9Stream {
    gfx::VertexBuffer *vertexBuffer;
    RwUInt32 offset;
    RwUInt32 stride;
};

// Input-state caches.
void RwD3D9SetFVF(RwUInt32 fvf);
void RwD3D9SetVertexDeclaration(gfx::VertexDeclaration *declaration);
void RwD3D9SetVertexShader(gfx::VertexShader *shader);
void RwD3D9SetPixelShader(gfx::PixelShader *shader);
void RwD3D9SetIndices(gfx::IndexBuffer *indexBuffer);
void RwD3D9SetStreamSource(RwUInt32 stream, gfx::VertexBuffer *buffer, RwUInt32 offset, RwUInt32 stride);
void RwD3D9SetStreams(const RwD3D9Stream *streams, RwBool useOffsets);

// Draws.
// The device's primitive type for an engine one (0 for one it has no draw for), and how many
// primitives that many vertices (or indices) make (0 for points and types it has no draw for).
RwUInt32 RwD3D9PrimitiveType(RwPrimitiveType type);
RwUInt32 RwD3D9PrimitiveCount(RwPrimitiveType type, RwUInt32 count);
RwBool RwD3D9DrawIndexedPrimitive(RwUInt32 primitiveType, RwInt32 baseVertexIndex, RwUInt32 minIndex,
                                  RwUInt32 numVertices, RwUInt32 startIndex, RwUInt32 primitiveCount);
RwBool RwD3D9DrawPrimitive(RwUInt32 primitiveType, RwUInt32 startVertex, RwUInt32 primitiveCount);
RwBool RwD3D9DrawIndexedPrimitiveUP(RwUInt32 primitiveType, RwUInt32 minIndex, RwUInt32 numVertices,
                                    RwUInt32 primitiveCount, const RwUInt16 *indices, const void *vertices,
                                    RwUInt32 stride);
RwBool RwD3D9DrawPrimitiveUP(RwUInt32 primitiveType, RwUInt32 primitiveCount, const void *vertices, RwUInt32 stride);

// Resources.
RwBool RwD3D9IndexBufferCreate(RwUInt32 numIndices, gfx::IndexBuffer **indexBuffer);
RwBool RwD3D9CreateIndexBuffer32(RwUInt32 numIndices, gfx::IndexBuffer **indexBuffer);
RwBool RwD3D9CreateVertexDeclaration(const gfx::VertexElement *elements, gfx::VertexDeclaration **declaration);
RwUInt32 RwD3D9DeleteVertexDeclaration(gfx::VertexDeclaration *declaration);
RwBool RwD3D9CreateVertexShader(const RwUInt32 *function, gfx::VertexShader **shader);
void RwD3D9DeleteVertexShader(gfx::VertexShader *shader);
RwBool RwD3D9SetVertexShaderConstant(RwUInt32 registerAddress, const void *constantData, RwUInt32 constantCount);
RwBool RwD3D9CreatePixelShader(const RwUInt32 *function, gfx::PixelShader **shader);
void RwD3D9DeletePixelShader(gfx::PixelShader *shader);
RwBool RwD3D9SetPixelShaderConstant(RwUInt32 registerAddress, const void *constantData, RwUInt32 constantCount);

// The managed pool: ranges of large shared buffers, one set of buffers per stride.
RwBool RwD3D9CreateVertexBuffer(RwUInt32 stride, RwUInt32 size, gfx::VertexBuffer **vertexBuffer, RwUInt32 *offset);
void RwD3D9DestroyVertexBuffer(RwUInt32 stride, RwUInt32 size, gfx::VertexBuffer *vertexBuffer, RwUInt32 offset);
void RwD3D9SetVertexBufferPoolSize(RwUInt32 size);

// Dynamic buffers and the four rotating ones.
RwBool RwD3D9DynamicVertexBufferCreate(RwUInt32 size, gfx::VertexBuffer **vertexBuffer);
void RwD3D9DynamicVertexBufferDestroy(gfx::VertexBuffer *vertexBuffer);
RwBool RwD3D9DynamicVertexBufferLock(RwUInt32 vertexSize, RwUInt32 numVertices, gfx::VertexBuffer **vertexBuffer,
                                     void **vertexData, RwUInt32 *baseIndex);
RwBool RwD3D9DynamicVertexBufferUnlock(gfx::VertexBuffer *vertexBuffer);
void RwD3D9DynamicVertexBufferRotate();
void RwD3D9DynamicVertexBufferRelease();
RwBool RwD3D9DynamicVertexBufferRestore();

// The device's start and stop.
RwBool RwD3D9VertexBufferManagerOpen();
void RwD3D9VertexBufferManagerClose();
void rwD3D9InputCachesReset();
void rwD3D9VertexDeclarationCacheClose();

// Inspection for tests and tools: the free ranges of one stride, as (buffer, offset, size).
struct RwD3D9FreeRangeInfo {
    gfx::VertexBuffer *vertexBuffer;
    RwUInt32 offset;
    RwUInt32 size;
};
RwInt32 rwD3D9VertexPoolFreeRanges(RwUInt32 stride, RwD3D9FreeRangeInfo *ranges, RwInt32 maxRanges);
