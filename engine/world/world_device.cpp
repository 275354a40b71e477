/*
 * Keeps a flag word on geometries and world sectors, builds and tears down the default atomic and
 * sector pipelines, and holds a linked list of geometries to instance again after a device reset.
 * Attaching registers the extensions and hooks the device's restore callback, which walks that
 * list and sets lock bits on what it finds. List nodes come from a free list made on the first
 * add. Destroying the atomic pipeline also empties the list and destroys the free list, so
 * geometries must be added again after that.
 */
#include "engine/world/world_device.h"

#include "engine/core/engine.h"
#include "engine/core/freelist.h"
#include "engine/core/pipeline.h"
#include "engine/core/plugin_offsets.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/all_in_one.h"
#include "engine/world/d3d9_light.h"
#include "engine/world/d3d9_vertex_shader.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"

namespace {

constexpr RwUInt32 nodeHint = 0x3050D;

struct ReinstanceNode {
    RpGeometry *geometry;
    ReinstanceNode *next;
};

// An offset of -1 means not registered; a registered one is the byte distance from the object's
// start to its flag word.
RwInt32 engineOffset = -1;
RwInt32 geometryOffset = -1;
RwInt32 sectorOffset = -1;
RwInt32 openCount = 0;
RwFreeList *nodeFreeList = nullptr;
ReinstanceNode *listHead = nullptr;
RwD3D9DeviceCallback savedRestore = nullptr;

// The offset counts bytes, hence the cast before the addition. It must come from a successful
// registration: with -1 the result would point one byte before the object.
RwUInt32 *Flags(void *object, RwInt32 offset)
{
    return reinterpret_cast<RwUInt32 *>(static_cast<RwUInt8 *>(object) + offset);
}

void *EngineOpen(void *instance, RwInt32, RwInt32)
{
    ++openCount;
    return instance;
}

void *EngineClose(void *instance, RwInt32, RwInt32)
{
    --openCount;
    return instance;
}

// Serves as both constructor and destructor of the extension, so a new geometry or sector starts
// with no usage flags.
void *ClearFlags(void *object, RwInt32 offset, RwInt32)
{
    *Flags(object, offset) = 0;
    return object;
}

void *CopyFlags(void *dst, const void *src, RwInt32 offset, RwInt32)
{
    *Flags(dst, offset) = *Flags(const_cast<void *>(src), offset);
    return dst;
}

// Writes both slots only once the pipeline is complete. On failure it returns 0 and leaves them as
// they were, so the caller has nothing to undo.
RwBool CreatePipeline(RxNodeDefinition *definition, RxPipeline **platform, RxPipeline **current)
{
    RxPipeline *const pipeline = RxPipelineCreate();
    if (!pipeline) {
        return 0;
    }
    pipeline->pluginId = 2;
    // The order is fixed by short-circuiting: lock, add the single node, unlock. A failure at any
    // step destroys the pipeline just created.
    if (!RxPipelineLock(pipeline) || !RxLockedPipeAddFragment(pipeline, nullptr, definition, nullptr) ||
        !RxPipelineUnlock(pipeline)) {
        RxPipelineDestroy(pipeline);
        return 0;
    }
    *platform = pipeline;
    *current = pipeline;
    return 1;
}

}  // namespace

RwBool RpWorldDevicePluginAttach()
{
    rwPluginOffsetClearOnClose(&engineOffset);
    rwPluginOffsetClearOnClose(&geometryOffset);
    rwPluginOffsetClearOnClose(&sectorOffset);
    // Registered with size 0: the module needs no engine data, just the open and close callbacks.
    engineOffset = RwEngineRegisterPlugin(0, rwID_WORLDDEVICEMODULE, EngineOpen, EngineClose);
    if (engineOffset < 0) {
        return 0;
    }
    geometryOffset = RpGeometryRegisterPlugin(4, rwID_WORLDDEVICEMODULE, ClearFlags, ClearFlags, CopyFlags);
    if (geometryOffset < 0) {
        return 0;
    }
    sectorOffset = RpWorldSectorRegisterPlugin(4, rwID_WORLDDEVICEMODULE, ClearFlags, ClearFlags, CopyFlags);
    return sectorOffset >= 0;
}

RwBool RpWorldDeviceAttach()
{
    // The usage-flag extensions are not registered when the light extension fails.
    const bool ok = RpD3D9LightPluginAttach() && RpWorldDevicePluginAttach();
    // The restore hook is installed once per process whatever the outcome: a second attach
    // (the engine started again) must not chain the hook to itself.
    if (RwD3D9DeviceGetRestoreCallback() != RpWorldDeviceRestoreCallback) {
        savedRestore = RwD3D9DeviceGetRestoreCallback();
        RwD3D9DeviceSetRestoreCallback(RpWorldDeviceRestoreCallback);
    }
    return ok;
}

RpGeometry *RpD3D9GeometrySetUsageFlags(RpGeometry *geometry, RwUInt32 flags)
{
    *Flags(geometry, geometryOffset) = flags;
    return geometry;
}

RwUInt32 RpD3D9GeometryGetUsageFlags(const RpGeometry *geometry)
{
    return *Flags(const_cast<RpGeometry *>(geometry), geometryOffset);
}

RpWorldSector *RpD3D9WorldSectorSetUsageFlags(RpWorldSector *sector, RwUInt32 flags)
{
    *Flags(sector, sectorOffset) = flags;
    return sector;
}

RwUInt32 RpD3D9WorldSectorGetUsageFlags(const RpWorldSector *sector)
{
    return *Flags(const_cast<RpWorldSector *>(sector), sectorOffset);
}

// Scans the list first, so adding the same geometry twice leaves one node. New nodes go to the
// head: adding A, B, C gives the order C, B, A.
void RpD3D9ReinstanceListAdd(RpGeometry *geometry)
{
    for (const ReinstanceNode *node = listHead; node; node = node->next) {
        if (node->geometry == geometry) {
            return;
        }
    }
    if (!nodeFreeList) {
        nodeFreeList = RwFreeListCreate(sizeof(ReinstanceNode), 128, alignof(ReinstanceNode), nodeHint);
        if (!nodeFreeList) {
            return;
        }
    }
    auto *const node = static_cast<ReinstanceNode *>(RwEngineFreeListAlloc(nodeFreeList, nodeHint));
    if (!node) {
        return;
    }
    node->geometry = geometry;
    node->next = listHead;
    listHead = node;
}

void RpD3D9ReinstanceListRemove(RpGeometry *geometry)
{
    // Walks the links rather than the nodes, so the head and a middle node are unlinked by the
    // same assignment. An unlisted geometry changes nothing.
    for (ReinstanceNode **at = &listHead; *at; at = &(*at)->next) {
        if ((*at)->geometry == geometry) {
            ReinstanceNode *const node = *at;
            *at = node->next;
            RwEngineFreeListFree(nodeFreeList, node);
            return;
        }
    }
}

// Gives the nodes back before destroying the free list that owns their memory. Clearing the
// pointer lets a later add create a fresh free list.
void RpD3D9ReinstanceListDestroy()
{
    while (listHead) {
        ReinstanceNode *const node = listHead;
        listHead = node->next;
        node->geometry = nullptr;
        RwEngineFreeListFree(nodeFreeList, node);
    }
    if (nodeFreeList) {
        RwFreeListDestroy(nodeFreeList);
        nodeFreeList = nullptr;
    }
}

void RpWorldDeviceRestoreCallback()
{
    if (savedRestore) {
        savedRestore();
    }
    // Each node's geometry is dereferenced here, so a geometry has to be removed from the list
    // before it is freed.
    for (ReinstanceNode *node = listHead; node; node = node->next) {
        node->geometry->lockedSinceLastInst = rpGEOMETRYLOCKALL;
    }
}

RwBool RpWorldDeviceAtomicPipelineCreate()
{
    RxPipelineGlobals *const globals = RxPipelineGetGlobals();
    if (!CreatePipeline(RxNodeDefinitionGetD3D9AtomicAllInOne(), &globals->platformAtomicPipeline,
                        &globals->currentAtomicPipeline)) {
        return 0;
    }
    // Opened after the pipeline exists, so a failed creation has no lights or shader cache to
    // close.
    RpD3D9LightsOpen();
    RpD3D9VertexShaderCacheOpen();
    return 1;
}

RwBool RpWorldDeviceSectorPipelineCreate()
{
    RxPipelineGlobals *const globals = RxPipelineGetGlobals();
    return CreatePipeline(RxNodeDefinitionGetD3D9WorldSectorAllInOne(), &globals->platformWorldSectorPipeline,
                          &globals->currentWorldSectorPipeline);
}

void RpWorldDeviceSectorPipelineDestroy()
{
    RpWorldSetDefaultSectorPipeline(nullptr);
    RxPipelineGlobals *const globals = RxPipelineGetGlobals();
    if (globals->platformWorldSectorPipeline) {
        RxPipelineDestroy(globals->platformWorldSectorPipeline);
        globals->platformWorldSectorPipeline = nullptr;
    }
    // Nothing may run the destroyed pipeline through the current slot.
    globals->currentWorldSectorPipeline = nullptr;
}

void RpWorldDeviceAtomicPipelineDestroy()
{
    RpD3D9ReinstanceListDestroy();
    RpD3D9VertexShaderCacheFlush();
    RpD3D9LightsClose();
    RxPipelineGlobals *const globals = RxPipelineGetGlobals();
    if (globals->platformAtomicPipeline) {
        RxPipelineDestroy(globals->platformAtomicPipeline);
        globals->platformAtomicPipeline = nullptr;
    }
    // Nothing may run the destroyed pipeline through the current slot.
    globals->currentAtomicPipeline = nullptr;
}

RwInt32 rpD3D9ReinstanceListCount()
{
    RwInt32 count = 0;
    for (const ReinstanceNode *node = listHead; node; node = node->next) {
        ++count;
    }
    return count;
}

// Counts the index down to zero along the list. With C, B, A listed, index 0 gives C and 2 gives
// A; a negative index or one past the end gives null.
RpGeometry *rpD3D9ReinstanceListGet(RwInt32 index)
{
    for (ReinstanceNode *node = listHead; node; node = node->next, --index) {
        if (index == 0) {
            return node->geometry;
        }
    }
    return nullptr;
}
