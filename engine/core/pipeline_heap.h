// The block heap node bodies allocate from (reset between pipeline executions), the packet a
// pipeline carries its clusters of data in, and render-state vectors.
#pragma once

#include "engine/core/pipeline.h"
#include "engine/core/types.h"

// A region of superblock memory is laid out as blocks, each behind a 32-byte header.
struct RxHeapFreeBlock;
struct RxHeapBlockHeader {
    RxHeapBlockHeader *prev;
    RxHeapBlockHeader *next;
    RwUInt32 size;  // bytes after the header
    RwUInt32 pad;
    RxHeapFreeBlock *freeEntry;  // null while allocated (and for the region's sentinels)
};
static_assert(sizeof(RxHeapBlockHeader) == 32, "heap blocks keep a 32-byte header");

struct RxHeapFreeBlock {
    RwUInt32 size;
    RxHeapBlockHeader *ptr;
};

struct RxHeapSuperBlockDescriptor {
    void *start;  // the region, aligned to 128 bytes
    RwUInt32 size;
    RxHeapSuperBlockDescriptor *next;  // the superblock added before this one
};

struct RxHeap {
    RwUInt32 superBlockSize;
    RxHeapSuperBlockDescriptor *head;  // the superblock added last
    RxHeapBlockHeader *headBlock;      // first block of the superblock initialised first
    RxHeapFreeBlock *freeBlocks;
    RwUInt32 entriesAlloced;
    RwUInt32 entriesUsed;
    RwBool dirty;  // 1 after any allocation, 0 after a reset
};

// Cluster flags.
constexpr RwUInt16 rxCLFLAGS_CLUSTERVALID = 0x1;
constexpr RwUInt16 rxCLFLAGS_EXTERNAL = 0x2;
constexpr RwUInt16 rxCLFLAGS_EXTERNALMODIFIABLE = 0x4;
constexpr RwUInt16 rxCLFLAGS_MODIFIED = 0x8;

struct RxCluster {
    RwUInt16 flags;
    RwUInt16 stride;
    void *data;
    void *currentData;
    RwUInt32 numAlloced;
    RwUInt32 numUsed;
    RxPipelineCluster *clusterRef;
    RwUInt32 attributes;
};

// The pipeline's embedded packet; numClusters cluster records follow it (RxPacketGetCluster).
struct RxPacket {
    RwUInt16 flags;
    RwUInt16 numClusters;
    RxPipeline *pipeline;
    RwInt32 *inputToClusterSlot;
    RwUInt32 *slotsContinue;
    RxPipelineCluster **slotClusterRefs;
    RwUInt32 numInputSlots;  // entries of inputToClusterSlot: the current node's clusters of interest
};

inline RxCluster *RxPacketGetCluster(RxPacket *packet, RwUInt32 slot)
{
    return reinterpret_cast<RxCluster *>(packet + 1) + slot;
}

// Heap.
RxHeap *RxHeapCreate(RwUInt32 size);
void RxHeapDestroy(RxHeap *heap);
void *RxHeapAlloc(RxHeap *heap, RwUInt32 size);
void RxHeapFree(RxHeap *heap, void *block);
void *RxHeapRealloc(RxHeap *heap, void *block, RwUInt32 newSize, RwBool unused);
RwBool RxHeapReset(RxHeap *heap);
RxHeap *RxHeapGetGlobalHeap();

// Packets and clusters, for node bodies during RxPipelineExecute.
RxPacket *RxPacketCreate(RxPipelineNode *node);
RxCluster *RxClusterLockWrite(RxPacket *packet, RwUInt32 clusterOfInterest);
RxCluster *RxClusterSetStride(RxCluster *cluster, RwUInt32 stride);
RxCluster *RxClusterSetExternalData(RxCluster *cluster, void *data, RwUInt32 stride, RwUInt32 numElements);
RxCluster *RxClusterSetData(RxCluster *cluster, void *data, RwUInt32 stride, RwUInt32 numElements);
RxCluster *RxClusterInitializeData(RxCluster *cluster, RwUInt32 numElements, RwUInt32 stride);
RxCluster *RxClusterResizeData(RxCluster *cluster, RwUInt32 numElements);
void RxClusterDestroyData(RxCluster *cluster);
RwUInt32 RxClusterGetAttributes(RxCluster *cluster);
RxCluster *RxClusterSetAttributes(RxCluster *cluster, RwUInt32 attributes);
RxPipelineNode *RxPacketDispatchToOutput(RxPipeline *pipeline, RxPipelineNode *node, RwUInt32 output);
void RxPacketDispatchToPipeline(RxPipeline *source, RxPipeline *destination);
void RxPacketDestroy(RxPacket *packet);

// Render-state vectors.
RxRenderStateVector *RxRenderStateVectorSetDefault(RxRenderStateVector *vector);
const RxRenderStateVector *RxRenderStateVectorGetDefault();
RxRenderStateVector *RxRenderStateVectorCreate(RwBool fromDriver);
RxRenderStateVector *RxRenderStateVectorLoadDriverState(RxRenderStateVector *vector);
void RxRenderStateVectorDestroy(RxRenderStateVector *vector);
