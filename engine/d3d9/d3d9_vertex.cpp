/*
 * Stands between the engine and the Direct3D 9 device for what a draw reads as vertex input. The
 * setters compare each request with a cached copy of device state and call the device only on a
 * change, so binding inputs directly on the device calls for rwD3D9InputCachesReset afterwards.
 * Static vertices are carved out of managed buffers grouped by stride, while dynamic vertices use
 * a list of reusable records, on top of which rotating slots take appended writes.
 * RwD3D9VertexBufferManagerOpen must run before vertex buffers are created, because their records
 * come from its free lists. Around a device reset, RwD3D9DynamicVertexBufferRelease runs first and
 * RwD3D9DynamicVertexBufferRestore after it.
 */
#include "engine/d3d9/d3d9_vertex.h"

#include <cstring>

#include "engine/core/freelist.h"
#include "engine/core/memory.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_state_cache.h"

namespace {

// Means that the device's format is not known, so the next RwD3D9SetFVF with a real format cannot
// match the cache and reaches the device.
constexpr RwUInt32 unknownFvf = 0xFFFFFFFFu;
constexpr RwUInt32 poolHint = 0x40411;
constexpr RwUInt32 recordHint = 0x30411;
constexpr RwUInt32 declarationArrayHint = 0x1040411;
constexpr RwUInt32 dynamicUsage = gfx::USAGE_DYNAMIC | gfx::USAGE_WRITEONLY;
// Starting size of a slot in bytes: 262144, or 8192 vertices of 32 bytes.
// RwD3D9DynamicVertexBufferLock replaces a slot's buffer when a single write needs more.
constexpr RwUInt32 rotatingSize = 0x40000;
constexpr RwInt32 numRotating = 4;

// An all-ones pointer that no real object has. Null cannot serve as the unknown mark, because null
// is itself a valid thing to bind and a request for it must still reach the device.
template <class T>
T *Unknown()
{
    return reinterpret_cast<T *>(~uintptr_t(0));
}

// One distinct element layout. The entry owns its copy of the elements and keeps it after the last
// reference to the declaration is gone, so the same layout can be created again in place with
// declaration going from null to a new object.
struct DeclarationEntry {
    gfx::VertexDeclaration *declaration;
    RwUInt32 numElements;  // the end element included
    gfx::VertexElement *elements;
};

// Unused bytes [offset, offset + size) of a pool buffer, linked both ways so that a merge can drop
// a range without a search. The list is not sorted, and vertexBuffer is a borrowed pointer: the
// reference belongs to the BufferRecord.
struct FreeRange {
    RwUInt32 offset;
    RwUInt32 size;
    gfx::VertexBuffer *vertexBuffer;
    FreeRange *next;
    FreeRange *prev;
};

// Holds the pool's reference to one managed buffer, which is released when the manager closes,
// even if the whole buffer became free earlier.
struct BufferRecord {
    gfx::VertexBuffer *vertexBuffer;
    BufferRecord *next;
};

// Everything the pool has for one stride. Keeping strides apart means that a range starts on a
// whole vertex of its buffer as long as callers ask for sizes that are multiples of the stride.
struct StrideRecord {
    RwUInt32 stride;
    FreeRange *freeRanges;
    BufferRecord *buffers;
    StrideRecord *next;
};

// A dynamic buffer that outlives its user: destroying it only clears inUse, and the record waits
// in the list for the next request. A size of 0 marks a record whose last creation failed.
struct DynamicRecord {
    RwUInt32 size;
    bool inUse;
    gfx::VertexBuffer *vertexBuffer;
    // Address of the user's own pointer, through which a device reset nulls and later refills it.
    // That pointer must stay at the same address until the buffer is destroyed.
    gfx::VertexBuffer **owner;
    DynamicRecord *next;
};

// One append buffer. Bytes below used have been handed out since the last discard or rotation, and
// new writes go after them.
struct RotatingSlot {
    gfx::VertexBuffer *vertexBuffer;
    RwUInt32 size;
    RwUInt32 used;
};

RwUInt32 fvfCache = unknownFvf;
gfx::VertexDeclaration *declarationCache = nullptr;
gfx::VertexShader *vertexShaderCache = nullptr;
gfx::PixelShader *pixelShaderCache = nullptr;
gfx::IndexBuffer *indexBufferCache = nullptr;
RwD3D9Stream streamCache[4];

DeclarationEntry *declarations = nullptr;
RwInt32 numDeclarations = 0;
RwInt32 maxDeclarations = 0;

RwFreeList *strideFreeList = nullptr;
RwFreeList *rangeFreeList = nullptr;
RwFreeList *bufferFreeList = nullptr;
RwFreeList *dynamicFreeList = nullptr;
StrideRecord *strides = nullptr;
// Smallest size in bytes for a new pool buffer, before rounding up to whole vertices.
RwUInt32 poolSize = 0x20000;
DynamicRecord *dynamicRecords = nullptr;
RotatingSlot rotating[numRotating];
RwInt32 currentRotating = 0;

gfx::Device *Device() { return rwD3D9Device.device; }

bool HardwareTnL() { return (rwD3D9Device.caps.devCaps & gfx::DEVCAPS_HWTRANSFORMANDLIGHT) != 0; }

// Buffers in the default pool are lost on a device reset and must be released before it;
// system-memory ones survive. The release and restore functions below branch on the same
// capability.
RwUInt32 DynamicPool() { return HardwareTnL() ? gfx::POOL_DEFAULT : gfx::POOL_SYSTEMMEM; }

// Gives back zeroed memory, so links, owners and flags start out null or false. A list that was
// never created yields null, which callers treat like running out of memory.
void *TakeRecord(RwFreeList *list, size_t size)
{
    void *const record = list ? RwEngineFreeListAlloc(list, recordHint) : nullptr;
    if (record) {
        std::memset(static_cast<void *>(record), 0, size);
    }
    return record;
}

// Takes the range out of the list but does not free it. A null prev identifies the head, so
// PushRange must keep the head's prev null.
void UnlinkRange(StrideRecord *stride, FreeRange *range)
{
    if (range->prev) {
        range->prev->next = range->next;
    } else {
        stride->freeRanges = range->next;
    }
    if (range->next) {
        range->next->prev = range->prev;
    }
}

void PushRange(StrideRecord *stride, FreeRange *range)
{
    range->prev = nullptr;
    range->next = stride->freeRanges;
    if (stride->freeRanges) {
        stride->freeRanges->prev = range;
    }
    stride->freeRanges = range;
}

StrideRecord *FindStride(RwUInt32 stride)
{
    for (StrideRecord *s = strides; s; s = s->next) {
        if (s->stride == stride) {
            return s;
        }
    }
    return nullptr;
}

// Another range of the same buffer touching [offset, offset + size), or null.
FreeRange *FindAdjacent(StrideRecord *stride, const FreeRange *except, gfx::VertexBuffer *buffer, RwUInt32 offset,
                        RwUInt32 size)
{
    for (FreeRange *r = stride->freeRanges; r; r = r->next) {
        // Both ends are tested. For offset 100 and size 50, a match either ends at 100 or starts
        // at 150. Equal numbers in another buffer do not count as touching.
        if (r != except && r->vertexBuffer == buffer && (r->offset + r->size == offset || r->offset == offset + size)) {
            return r;
        }
    }
    return nullptr;
}

// Overwrites the slots without giving their buffers back, so ResetRotatingSet has to run first or
// the old records would stay in use. Without hardware transform only slot 0 gets a buffer here.
RwBool CreateRotatingSet()
{
    currentRotating = 0;
    for (RwInt32 i = 0; i < numRotating; ++i) {
        rotating[i] = {nullptr, 0, 0};
    }
    const RwInt32 count = HardwareTnL() ? numRotating : 1;
    for (RwInt32 i = 0; i < count; ++i) {
        rotating[i].size = rotatingSize;
        // The slot's own field is registered as the owner, which works because the array is static
        // and never moves.
        if (!RwD3D9DynamicVertexBufferCreate(rotatingSize, &rotating[i].vertexBuffer)) {
            return 0;
        }
    }
    return 1;
}

DynamicRecord *RecordOf(const gfx::VertexBuffer *buffer)
{
    for (DynamicRecord *r = dynamicRecords; r; r = r->next) {
        if (r->vertexBuffer == buffer) {
            return r;
        }
    }
    return nullptr;
}

// Returns the slots' buffers to the dynamic records as idle, without releasing them, so a later
// CreateRotatingSet can claim them again by their exact size.
void ResetRotatingSet()
{
    currentRotating = 0;
    for (RotatingSlot &slot : rotating) {
        if (slot.vertexBuffer) {
            RwD3D9DynamicVertexBufferDestroy(slot.vertexBuffer);
        }
        slot = {nullptr, 0, 0};
    }
}

// Direct3D leaves stream 0 unset after a draw from user memory, and the index buffer too after an
// indexed one. Unbinding both beforehand keeps the caches in step with the device, so the next
// real binding is not skipped as a repeat. An unknown cache entry is not null and is therefore
// unbound as well.
void UnbindUserMemoryInputs()
{
    if (streamCache[0].vertexBuffer) {
        streamCache[0] = {nullptr, 0, 0};
        Device()->SetStreamSource(0, nullptr, 0, 0);
    }
    if (indexBufferCache) {
        indexBufferCache = nullptr;
        Device()->SetIndices(nullptr);
    }
}

}  // namespace

// Makes every cache entry differ from any real request, so the next call of each setter goes
// through to the device, including one that binds null.
void rwD3D9InputCachesReset()
{
    fvfCache = unknownFvf;
    declarationCache = Unknown<gfx::VertexDeclaration>();
    vertexShaderCache = Unknown<gfx::VertexShader>();
    pixelShaderCache = Unknown<gfx::PixelShader>();
    indexBufferCache = Unknown<gfx::IndexBuffer>();
    for (RwD3D9Stream &stream : streamCache) {
        stream = {Unknown<gfx::VertexBuffer>(), 0, 0};
    }
}

void RwD3D9SetFVF(RwUInt32 fvf)
{
    if (fvf == fvfCache || !Device()) {
        return;
    }
    // Vertex format and declaration share one piece of device state, and setting either replaces
    // the other. Each setter therefore marks the other's cache unknown. A failed call leaves its
    // own cache unknown too, so the same request is tried again next time.
    fvfCache = gfx::Succeeded(Device()->SetFVF(fvf)) ? fvf : unknownFvf;
    declarationCache = Unknown<gfx::VertexDeclaration>();
}

void RwD3D9SetVertexDeclaration(gfx::VertexDeclaration *declaration)
{
    if (declaration == declarationCache || !Device()) {
        return;
    }
    declarationCache =
        gfx::Succeeded(Device()->SetVertexDeclaration(declaration)) ? declaration : Unknown<gfx::VertexDeclaration>();
    fvfCache = unknownFvf;
}

void RwD3D9SetVertexShader(gfx::VertexShader *shader)
{
    if (shader == vertexShaderCache || !Device()) {
        return;
    }
    vertexShaderCache = gfx::Succeeded(Device()->SetVertexShader(shader)) ? shader : Unknown<gfx::VertexShader>();
}

void RwD3D9SetPixelShader(gfx::PixelShader *shader)
{
    if (shader == pixelShaderCache || !Device()) {
        return;
    }
    pixelShaderCache = gfx::Succeeded(Device()->SetPixelShader(shader)) ? shader : Unknown<gfx::PixelShader>();
}

void RwD3D9SetIndices(gfx::IndexBuffer *indexBuffer)
{
    if (indexBuffer == indexBufferCache || !Device()) {
        return;
    }
    indexBufferCache = indexBuffer;
    Device()->SetIndices(indexBuffer);
}

void RwD3D9SetStreamSource(RwUInt32 stream, gfx::VertexBuffer *buffer, RwUInt32 offset, RwUInt32 stride)
{
    // The cache has four entries, so streams 4 and up are ignored.
    if (stream >= 4 || !Device()) {
        return;
    }
    RwD3D9Stream &cache = streamCache[stream];
    if (cache.vertexBuffer == buffer && cache.offset == offset && cache.stride == stride) {
        return;
    }
    cache = {buffer, offset, stride};
    Device()->SetStreamSource(stream, buffer, offset, stride);
}

// Handles streams 0 and 1 only, and streams must point to two entries. An entry with a null buffer
// unbinds its stream unless the cache already shows it empty. With useOffsets 0 the buffers are
// bound from their start, leaving the range's position for the caller to account for.
void RwD3D9SetStreams(const RwD3D9Stream *streams, RwBool useOffsets)
{
    for (RwUInt32 i = 0; i < 2; ++i) {
        const RwD3D9Stream &s = streams[i];
        if (s.vertexBuffer) {
            RwD3D9SetStreamSource(i, s.vertexBuffer, useOffsets ? s.offset : 0, s.stride);
        } else if (streamCache[i].vertexBuffer && Device()) {
            streamCache[i] = {nullptr, 0, 0};
            Device()->SetStreamSource(i, nullptr, 0, 0);
        }
    }
}

RwUInt32 RwD3D9PrimitiveType(RwPrimitiveType type)
{
    switch (type) {
    case rwPRIMTYPELINELIST:
        return gfx::PT_LINELIST;
    case rwPRIMTYPEPOLYLINE:
        return gfx::PT_LINESTRIP;
    case rwPRIMTYPETRILIST:
        return gfx::PT_TRIANGLELIST;
    case rwPRIMTYPETRISTRIP:
        return gfx::PT_TRIANGLESTRIP;
    case rwPRIMTYPETRIFAN:
        return gfx::PT_TRIANGLEFAN;
    case rwPRIMTYPEPOINTLIST:
        return gfx::PT_POINTLIST;
    default:
        return 0;
    }
}

// Vertices that do not complete a primitive are dropped: a list of 7 makes 2 triangles, while a
// strip or fan of 5 makes 3. The comparisons before the subtractions keep short counts at 0, where
// the unsigned result would otherwise wrap to a huge number.
RwUInt32 RwD3D9PrimitiveCount(RwPrimitiveType type, RwUInt32 count)
{
    switch (type) {
    case rwPRIMTYPELINELIST:
        return count / 2;
    case rwPRIMTYPEPOLYLINE:
        return count > 1 ? count - 1 : 0;
    case rwPRIMTYPETRILIST:
        return count / 3;
    case rwPRIMTYPETRISTRIP:
    case rwPRIMTYPETRIFAN:
        return count > 2 ? count - 2 : 0;
    default:
        return 0;
    }
}

RwBool RwD3D9DrawIndexedPrimitive(RwUInt32 primitiveType, RwInt32 baseVertexIndex, RwUInt32 minIndex,
                                  RwUInt32 numVertices, RwUInt32 startIndex, RwUInt32 primitiveCount)
{
    if (!Device()) {
        return 0;
    }
    // Cached render states must reach the device before the draw is issued, or it would run with
    // the old ones.
    RwD3D9RenderStateFlushCache();
    return gfx::Succeeded(Device()->DrawIndexedPrimitive(primitiveType, baseVertexIndex, minIndex, numVertices,
                                                         startIndex, primitiveCount));
}

RwBool RwD3D9DrawPrimitive(RwUInt32 primitiveType, RwUInt32 startVertex, RwUInt32 primitiveCount)
{
    if (!Device()) {
        return 0;
    }
    RwD3D9RenderStateFlushCache();
    return gfx::Succeeded(Device()->DrawPrimitive(primitiveType, startVertex, primitiveCount));
}

RwBool RwD3D9DrawIndexedPrimitiveUP(RwUInt32 primitiveType, RwUInt32 minIndex, RwUInt32 numVertices,
                                    RwUInt32 primitiveCount, const RwUInt16 *indices, const void *vertices,
                                    RwUInt32 stride)
{
    if (!Device()) {
        return 0;
    }
    UnbindUserMemoryInputs();
    RwD3D9RenderStateFlushCache();
    return gfx::Succeeded(Device()->DrawIndexedPrimitiveUP(primitiveType, minIndex, numVertices, primitiveCount,
                                                           indices, gfx::FMT_INDEX16, vertices, stride));
}

RwBool RwD3D9DrawPrimitiveUP(RwUInt32 primitiveType, RwUInt32 primitiveCount, const void *vertices, RwUInt32 stride)
{
    if (!Device()) {
        return 0;
    }
    UnbindUserMemoryInputs();
    RwD3D9RenderStateFlushCache();
    return gfx::Succeeded(Device()->DrawPrimitiveUP(primitiveType, primitiveCount, vertices, stride));
}

RwBool RwD3D9IndexBufferCreate(RwUInt32 numIndices, gfx::IndexBuffer **indexBuffer)
{
    // A count whose byte size wraps around 32 bits would give a buffer far smaller than asked.
    return Device() && numIndices <= 0xFFFFFFFFu / 2 &&
           gfx::Succeeded(Device()->CreateIndexBuffer(numIndices * 2, gfx::USAGE_WRITEONLY, gfx::FMT_INDEX16,
                                                      gfx::POOL_MANAGED, indexBuffer));
}

// Uses four bytes per index, so the limit is 0x3FFFFFFF indices before the byte size would wrap.
RwBool RwD3D9CreateIndexBuffer32(RwUInt32 numIndices, gfx::IndexBuffer **indexBuffer)
{
    return Device() && numIndices <= 0xFFFFFFFFu / 4 &&
           gfx::Succeeded(Device()->CreateIndexBuffer(numIndices * 4, gfx::USAGE_WRITEONLY, gfx::FMT_INDEX32,
                                                      gfx::POOL_MANAGED, indexBuffer));
}

// Shares one declaration among callers with identical element arrays. A match adds a reference, so
// each successful call needs its own RwD3D9DeleteVertexDeclaration. The output is null on failure.
RwBool RwD3D9CreateVertexDeclaration(const gfx::VertexElement *elements, gfx::VertexDeclaration **declaration)
{
    *declaration = nullptr;
    if (!Device()) {
        return 0;
    }
    RwUInt32 count = 0;
    while (count < gfx::kMaxVertexElements && elements[count].type != gfx::DECLTYPE_UNUSED) {
        ++count;
    }
    // Counting the end element makes the comparison and the copy cover it too: three real elements
    // give a count of 4.
    ++count;  // the end element
    const size_t bytes = count * sizeof(gfx::VertexElement);
    for (RwInt32 i = 0; i < numDeclarations; ++i) {
        DeclarationEntry &entry = declarations[i];
        if (entry.numElements == count && std::memcmp(entry.elements, elements, bytes) == 0) {
            // An entry whose declaration was fully released still has its elements, so it is
            // filled again instead of adding a duplicate.
            if (entry.declaration) {
                entry.declaration->AddRef();
            } else if (gfx::Failed(Device()->CreateVertexDeclaration(entry.elements, &entry.declaration))) {
                entry.declaration = nullptr;
            }
            *declaration = entry.declaration;
            return entry.declaration != nullptr;
        }
    }
    // Grows by 16 entries at a time. The array pointer and capacity change only after the
    // allocation succeeds, so a failure leaves the cache as it was.
    if (numDeclarations == maxDeclarations) {
        const RwInt32 capacity = maxDeclarations + 16;
        const size_t arrayBytes = static_cast<size_t>(capacity) * sizeof(DeclarationEntry);
        auto *const grown =
            static_cast<DeclarationEntry *>(declarations ? RwRealloc(declarations, arrayBytes, declarationArrayHint)
                                                         : RwMalloc(arrayBytes, declarationArrayHint & 0xFFFFFF));
        if (!grown) {
            return 0;
        }
        declarations = grown;
        maxDeclarations = capacity;
    }
    gfx::VertexDeclaration *created = nullptr;
    if (gfx::Failed(Device()->CreateVertexDeclaration(elements, &created))) {
        return 0;
    }
    auto *const copy = static_cast<gfx::VertexElement *>(RwMalloc(bytes, 0x40411));
    if (!copy) {
        created->Release();
        return 0;
    }
    std::memcpy(copy, elements, bytes);
    declarations[numDeclarations++] = {created, count, copy};
    *declaration = created;
    return 1;
}

// Returns the references left, or 0 for null or a declaration the cache does not hold. Null is
// excluded explicitly because emptied entries hold null and would match it.
RwUInt32 RwD3D9DeleteVertexDeclaration(gfx::VertexDeclaration *declaration)
{
    for (RwInt32 i = 0; i < numDeclarations; ++i) {
        DeclarationEntry &entry = declarations[i];
        if (entry.declaration == declaration && declaration) {
            const RwUInt32 count = declaration->Release();
            // The object is gone at zero, so its pointer must be cleared before a later lookup
            // could add a reference to it.
            if (count == 0) {
                entry.declaration = nullptr;
            }
            return count;
        }
    }
    return 0;
}

void rwD3D9VertexDeclarationCacheClose()
{
    for (RwInt32 i = 0; i < numDeclarations; ++i) {
        DeclarationEntry &entry = declarations[i];
        if (entry.declaration) {
            // Drops the references callers still hold as well, so no declaration obtained from the
            // cache may be used after this.
            while (entry.declaration->Release() > 0) {
            }
        }
        RwFree(entry.elements);
    }
    if (declarations) {
        RwFree(declarations);
    }
    declarations = nullptr;
    numDeclarations = 0;
    maxDeclarations = 0;
}

RwBool RwD3D9CreateVertexShader(const RwUInt32 *function, gfx::VertexShader **shader)
{
    if (!Device() || gfx::Failed(Device()->CreateVertexShader(function, shader))) {
        return 0;
    }
    // A new shader can receive the address of one freed earlier. Forgetting the cached pointer
    // ensures that the next RwD3D9SetVertexShader is not skipped because the addresses happen to
    // match.
    vertexShaderCache = Unknown<gfx::VertexShader>();
    return 1;
}

void RwD3D9DeleteVertexShader(gfx::VertexShader *shader) { shader->Release(); }

// constantCount is in registers of four floats, so constantData must hold four times that many
// floats.
RwBool RwD3D9SetVertexShaderConstant(RwUInt32 registerAddress, const void *constantData, RwUInt32 constantCount)
{
    return Device() && gfx::Succeeded(Device()->SetVertexShaderConstantF(
                           registerAddress, static_cast<const float *>(constantData), constantCount));
}

RwBool RwD3D9CreatePixelShader(const RwUInt32 *function, gfx::PixelShader **shader)
{
    return Device() && gfx::Succeeded(Device()->CreatePixelShader(function, shader));
}

void RwD3D9DeletePixelShader(gfx::PixelShader *shader) { shader->Release(); }

RwBool RwD3D9SetPixelShaderConstant(RwUInt32 registerAddress, const void *constantData, RwUInt32 constantCount)
{
    return Device() && gfx::Succeeded(Device()->SetPixelShaderConstantF(
                           registerAddress, static_cast<const float *>(constantData), constantCount));
}

// Affects only buffers created later. With 0, each new pool buffer is exactly as large as the
// request that caused it.
void RwD3D9SetVertexBufferPoolSize(RwUInt32 size) { poolSize = size; }

// Takes the first free range of this stride that is large enough and cuts the request from its
// front, adding a new buffer when none fits. The returned buffer is shared, so the caller gives
// the range back with RwD3D9DestroyVertexBuffer and the same stride, size and offset rather than
// releasing it.
RwBool RwD3D9CreateVertexBuffer(RwUInt32 stride, RwUInt32 size, gfx::VertexBuffer **vertexBuffer, RwUInt32 *offset)
{
    if (!Device() || stride == 0 || size == 0) {
        return 0;
    }
    StrideRecord *record = FindStride(stride);
    if (!record) {
        record = static_cast<StrideRecord *>(TakeRecord(strideFreeList, sizeof(StrideRecord)));
        if (!record) {
            return 0;
        }
        record->stride = stride;
        record->next = strides;
        strides = record;
    }
    FreeRange *range = record->freeRanges;
    while (range && range->size < size) {
        range = range->next;
    }
    if (!range) {
        // Rounds the pool size up to whole vertices: with 131072 and a stride of 36 this gives
        // 3641 vertices, or 131076 bytes. A larger request gets a buffer of its own size.
        RwUInt32 bufferSize = stride * ((poolSize + stride - 1) / stride);
        if (size > bufferSize) {
            bufferSize = size;
        }
        BufferRecord *const bufferRecord =
            static_cast<BufferRecord *>(TakeRecord(bufferFreeList, sizeof(BufferRecord)));
        range = static_cast<FreeRange *>(TakeRecord(rangeFreeList, sizeof(FreeRange)));
        gfx::VertexBuffer *buffer = nullptr;
        // Both records are taken before the buffer is created, so a failure at any point only has
        // to return records and never leaves a buffer without one.
        if (!bufferRecord || !range ||
            gfx::Failed(
                Device()->CreateVertexBuffer(bufferSize, gfx::USAGE_WRITEONLY, 0, gfx::POOL_MANAGED, &buffer))) {
            if (bufferRecord) {
                RwEngineFreeListFree(bufferFreeList, bufferRecord);
            }
            if (range) {
                RwEngineFreeListFree(rangeFreeList, range);
            }
            return 0;
        }
        *range = {0, bufferSize, buffer, nullptr, nullptr};
        PushRange(record, range);
        bufferRecord->vertexBuffer = buffer;
        bufferRecord->next = record->buffers;
        record->buffers = bufferRecord;
    }
    *vertexBuffer = range->vertexBuffer;
    *offset = range->offset;
    range->offset += size;
    range->size -= size;
    // Empty ranges are not kept in the list, so every listed range has bytes to give.
    if (range->size == 0) {
        UnlinkRange(record, range);
        RwEngineFreeListFree(rangeFreeList, range);
    }
    return 1;
}

// Returns a range to its stride's free list, joining it with free neighbours so that larger
// requests can fit again. The device buffer itself stays alive. An unknown stride or a size of 0
// does nothing.
void RwD3D9DestroyVertexBuffer(RwUInt32 stride, RwUInt32 size, gfx::VertexBuffer *vertexBuffer, RwUInt32 offset)
{
    StrideRecord *const record = FindStride(stride);
    if (!record || size == 0) {
        return;
    }
    FreeRange *grown = FindAdjacent(record, nullptr, vertexBuffer, offset, size);
    if (!grown) {
        FreeRange *const range = static_cast<FreeRange *>(TakeRecord(rangeFreeList, sizeof(FreeRange)));
        if (range) {
            *range = {offset, size, vertexBuffer, nullptr, nullptr};
            PushRange(record, range);
        }
        return;
    }
    if (grown->offset == offset + size) {
        grown->offset = offset;
    }
    grown->size += size;
    // The enlarged range may now touch another one. With [0, 100) and [200, 300) free, returning
    // [100, 200) first gives [0, 200), and this loop then joins it to [200, 300) as [0, 300). Each
    // pass removes one record, so the loop ends.
    for (;;) {
        FreeRange *const other = FindAdjacent(record, grown, vertexBuffer, grown->offset, grown->size);
        if (!other) {
            break;
        }
        if (other->offset > grown->offset) {
            other->offset = grown->offset;
        }
        other->size += grown->size;
        UnlinkRange(record, grown);
        RwEngineFreeListFree(rangeFreeList, grown);
        grown = other;
    }
}

// Returns the full number of ranges even when it exceeds maxRanges, so a first call with maxRanges
// 0 tells how large the array must be. An unknown stride gives 0.
RwInt32 rwD3D9VertexPoolFreeRanges(RwUInt32 stride, RwD3D9FreeRangeInfo *ranges, RwInt32 maxRanges)
{
    const StrideRecord *const record = FindStride(stride);
    RwInt32 count = 0;
    for (const FreeRange *r = record ? record->freeRanges : nullptr; r; r = r->next) {
        if (count < maxRanges) {
            ranges[count] = {r->vertexBuffer, r->offset, r->size};
        }
        ++count;
    }
    return count;
}

// Prefers an idle record of exactly the requested size. Otherwise it recycles the largest idle
// one, and adds a record only when none is idle. The address vertexBuffer is remembered as the
// owner, so it must stay valid until the buffer is destroyed or the manager closes.
RwBool RwD3D9DynamicVertexBufferCreate(RwUInt32 size, gfx::VertexBuffer **vertexBuffer)
{
    if (!Device()) {
        return 0;
    }
    DynamicRecord *largest = nullptr;
    for (DynamicRecord *r = dynamicRecords; r; r = r->next) {
        if (r->inUse) {
            continue;
        }
        if (r->size == size && r->vertexBuffer) {
            r->inUse = true;
            r->owner = vertexBuffer;
            *vertexBuffer = r->vertexBuffer;
            return 1;
        }
        if (!largest || r->size > largest->size) {
            largest = r;
        }
    }
    DynamicRecord *record = largest;
    if (record) {
        // The idle buffer has the wrong size and is replaced: with 4096 and 65536 idle, a request
        // for 8192 releases the 65536 one and reuses its record.
        if (record->vertexBuffer) {
            record->vertexBuffer->Release();
            record->vertexBuffer = nullptr;
        }
    } else {
        record = static_cast<DynamicRecord *>(TakeRecord(dynamicFreeList, sizeof(DynamicRecord)));
        if (!record) {
            return 0;
        }
        record->next = dynamicRecords;
        dynamicRecords = record;
    }
    gfx::VertexBuffer *buffer = nullptr;
    if (gfx::Failed(Device()->CreateVertexBuffer(size, dynamicUsage, 0, DynamicPool(), &buffer))) {
        // Size 0 keeps the record available for a later request, while
        // RwD3D9DynamicVertexBufferRestore skips it.
        record->inUse = false;
        record->size = 0;
        return 0;
    }
    record->size = size;
    record->inUse = true;
    record->vertexBuffer = buffer;
    record->owner = vertexBuffer;
    *vertexBuffer = buffer;
    return 1;
}

// Clearing the owner stops later resets from writing through a pointer its user may have
// discarded. Buffers without a record are ignored.
void RwD3D9DynamicVertexBufferDestroy(gfx::VertexBuffer *vertexBuffer)
{
    DynamicRecord *const record = RecordOf(vertexBuffer);
    if (record) {
        record->inUse = false;
        record->owner = nullptr;
    }
}

// Reserves room for numVertices in a rotating slot and locks it. The caller writes through
// vertexData, unlocks, and draws with baseIndex as the first vertex.
RwBool RwD3D9DynamicVertexBufferLock(RwUInt32 vertexSize, RwUInt32 numVertices, gfx::VertexBuffer **vertexBuffer,
                                     void **vertexData, RwUInt32 *baseIndex)
{
    // A write that does not fit in 32 bits would lock a wrapped-around, far too small range.
    const RwUInt64 wanted = RwUInt64(vertexSize) * numVertices;
    if (vertexSize == 0 || wanted > 0xFFFFFFFFu) {
        return 0;
    }
    const RwUInt32 bytes = static_cast<RwUInt32>(wanted);
    RwUInt32 offset = 0;
    // Rounds up to a whole vertex, since earlier writes may have used another vertex size: 100
    // used bytes with 32-byte vertices give 128, hence base index 4. The 64-bit sum cannot wrap.
    auto aligned = [vertexSize](RwUInt32 used) { return (RwUInt64(used) + vertexSize - 1) / vertexSize * vertexSize; };
    auto fits = [bytes](RwUInt64 at, const RotatingSlot &slot) { return at + bytes <= slot.size; };
    // Tries the current slot, then the others in order. When none has room, the next slot is
    // started over from offset 0. Without hardware transform the offset stays 0 and each lock
    // starts the buffer afresh.
    if (HardwareTnL()) {
        const RwUInt64 current = aligned(rotating[currentRotating].used);
        if (fits(current, rotating[currentRotating])) {
            offset = static_cast<RwUInt32>(current);
        } else {
            bool found = false;
            for (RwInt32 i = 0; i < numRotating && !found; ++i) {
                if (i == currentRotating) {
                    continue;
                }
                const RwUInt64 f = aligned(rotating[i].used);
                if (fits(f, rotating[i])) {
                    currentRotating = i;
                    offset = static_cast<RwUInt32>(f);
                    found = true;
                }
            }
            if (!found) {
                currentRotating = (currentRotating + 1) % numRotating;
                offset = 0;
            }
        }
    }
    RotatingSlot &slot = rotating[currentRotating];
    // Reached when one write is larger than the slot, or the slot has no buffer yet. For example,
    // 10000 vertices of 32 bytes need 320000 bytes, more than the initial 262144.
    if (slot.size < bytes || !slot.vertexBuffer) {
        if (slot.vertexBuffer) {
            RwD3D9DynamicVertexBufferDestroy(slot.vertexBuffer);
            slot.vertexBuffer = nullptr;
        }
        slot.size = bytes;
        if (!RwD3D9DynamicVertexBufferCreate(bytes, &slot.vertexBuffer)) {
            slot.size = 0;
            return 0;
        }
        offset = 0;
    }
    gfx::Result result;
    // Appending promises the device that data already written is left alone, so it need not wait
    // for draws still reading it. At offset 0 that promise cannot be made, and discarding asks for
    // fresh memory instead.
    if (offset > 0) {
        result = slot.vertexBuffer->Lock(offset, bytes, vertexData, gfx::LOCK_NOOVERWRITE | gfx::LOCK_NOSYSLOCK);
        slot.used = offset + bytes;
        *baseIndex = offset / vertexSize;
    } else {
        result = slot.vertexBuffer->Lock(0, bytes, vertexData, gfx::LOCK_DISCARD | gfx::LOCK_NOSYSLOCK);
        slot.used = bytes;
        *baseIndex = 0;
    }
    *vertexBuffer = slot.vertexBuffer;
    return gfx::Succeeded(result);
}

RwBool RwD3D9DynamicVertexBufferUnlock(gfx::VertexBuffer *vertexBuffer)
{
    return gfx::Succeeded(vertexBuffer->Unlock());
}

// Zeroing used makes the first lock of each slot start at offset 0 and discard the old contents.
void RwD3D9DynamicVertexBufferRotate()
{
    for (RotatingSlot &slot : rotating) {
        slot.used = 0;
    }
    currentRotating = (currentRotating + 1) % numRotating;
}

// Call before a device reset. Rotating slots go idle first; then, for default-pool buffers, every
// record drops its buffer and nulls its owner's pointer. Size, owner and inUse stay, which is what
// RwD3D9DynamicVertexBufferRestore works from.
void RwD3D9DynamicVertexBufferRelease()
{
    ResetRotatingSet();
    if (!HardwareTnL()) {
        return;
    }
    for (DynamicRecord *r = dynamicRecords; r; r = r->next) {
        if (r->vertexBuffer) {
            r->vertexBuffer->Release();
            r->vertexBuffer = nullptr;
        }
        if (r->owner) {
            *r->owner = nullptr;
        }
    }
}

// Recreates each missing buffer at its recorded size and writes it to the owner's pointer. The
// contents are not restored, so users must fill their buffers again. Records that already have a
// buffer are skipped, so a call after a failure continues with the rest.
RwBool RwD3D9DynamicVertexBufferRestore()
{
    if (HardwareTnL()) {
        for (DynamicRecord *r = dynamicRecords; r; r = r->next) {
            if (r->vertexBuffer || r->size == 0) {
                continue;
            }
            if (gfx::Failed(
                    Device()->CreateVertexBuffer(r->size, dynamicUsage, 0, gfx::POOL_DEFAULT, &r->vertexBuffer))) {
                r->vertexBuffer = nullptr;
                return 0;
            }
            if (r->owner) {
                *r->owner = r->vertexBuffer;
            }
        }
    }
    return CreateRotatingSet();
}

RwBool RwD3D9VertexBufferManagerOpen()
{
    // Closing first lets the manager be opened again without losing earlier buffers; on a first
    // open there is nothing to undo.
    RwD3D9VertexBufferManagerClose();
    strideFreeList = RwFreeListCreate(sizeof(StrideRecord), 16, alignof(StrideRecord), poolHint);
    rangeFreeList = RwFreeListCreate(sizeof(FreeRange), 100, alignof(FreeRange), poolHint);
    bufferFreeList = RwFreeListCreate(sizeof(BufferRecord), 100, alignof(BufferRecord), poolHint);
    dynamicFreeList = RwFreeListCreate(sizeof(DynamicRecord), 42, alignof(DynamicRecord), poolHint);
    if (!strideFreeList || !rangeFreeList || !bufferFreeList || !dynamicFreeList) {
        return 0;
    }
    // The slots take dynamic records, so the free lists must exist by now.
    return CreateRotatingSet();
}

void RwD3D9VertexBufferManagerClose()
{
    // Detaches the slots before the dynamic records they refer to are freed.
    ResetRotatingSet();
    while (dynamicRecords) {
        DynamicRecord *const r = dynamicRecords;
        dynamicRecords = r->next;
        if (r->vertexBuffer) {
            r->vertexBuffer->Release();
        }
        if (r->owner) {
            *r->owner = nullptr;
        }
        RwEngineFreeListFree(dynamicFreeList, r);
    }
    while (strides) {
        StrideRecord *const s = strides;
        strides = s->next;
        while (s->freeRanges) {
            FreeRange *const range = s->freeRanges;
            s->freeRanges = range->next;
            RwEngineFreeListFree(rangeFreeList, range);
        }
        while (s->buffers) {
            BufferRecord *const b = s->buffers;
            s->buffers = b->next;
            // Only buffer records hold a reference, so each pool buffer is released once here,
            // however many free ranges pointed into it.
            b->vertexBuffer->Release();
            RwEngineFreeListFree(bufferFreeList, b);
        }
        RwEngineFreeListFree(strideFreeList, s);
    }
    // The lists go last because the records freed above live in them. Null checks cover an open
    // that failed partway.
    for (RwFreeList **list : {&strideFreeList, &rangeFreeList, &bufferFreeList, &dynamicFreeList}) {
        if (*list) {
            RwFreeListDestroy(*list);
            *list = nullptr;
        }
    }
}
