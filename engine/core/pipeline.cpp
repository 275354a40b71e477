// The pipeline module (core module 0x409): pipeline records from a freelist, creation,
// destruction, cloning and execution, node queries, node removal and the node block's moves.
#include "engine/core/pipeline.h"

#include <cassert>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/memory.h"
#include "engine/core/modules.h"
#include "engine/core/pipeline_heap.h"
#include "engine/core/pipeline_internal.h"

namespace {

// Records hold pointers: on this 64-bit build they need 8-byte alignment.
constexpr RwInt32 recordAlignment = alignof(RxPipeline) > 4 ? alignof(RxPipeline) : 4;

// Stays -1 until the module opens; RxPipelineGetGlobals depends on it to find the module's data.
RwInt32 moduleOffset = -1;
// True just between a complete open and the next close. RxPipelineCreate tests it before touching
// the freelist.
bool moduleOpened = false;
RxHeap *globalHeap = nullptr;
RwUInt32 heapSize = 4096;
RwInt32 recordsPerBlock = 64;
RwInt32 blocksToPreallocate = 1;
RwFreeList pipelineFreeListSpace;
// One context serves every execution, so executions must neither nest nor overlap.
RxExecutionContext executionContext = {};

// Moves a pointer that lies inside [start, end) by delta; others stay.
template <class T>
void MoveInto(T *&pointer, uintptr_t start, uintptr_t end, intptr_t delta)
{
    // The comparison is made on integers, because the pointer may refer to a block that has
    // already been released.
    const uintptr_t at = reinterpret_cast<uintptr_t>(pointer);
    if (pointer && at >= start && at < end) {
        pointer = reinterpret_cast<T *>(at + static_cast<uintptr_t>(delta));
    }
}

// Clears pointer and size together, so calling it again on the same node does nothing.
void FreeInitData(RxPipelineNode *node)
{
    if (node->initializationData) {
        RwFree(node->initializationData);
    }
    node->initializationData = nullptr;
    node->initializationDataSize = 0;
}

}  // namespace

// Creates the heap first and the record freelist second, undoing the heap if the list fails. A
// second open without a close returns null.
void *RxPipelineModuleOpen(void *instance, RwInt32 offset, RwInt32)
{
    // Must be stored before RxPipelineGetGlobals is called below, since that resolves the globals
    // through this offset.
    moduleOffset = offset;
    if (moduleOpened) {
        return nullptr;
    }
    globalHeap = RxHeapCreate(heapSize);
    if (!globalHeap) {
        return nullptr;
    }
    RxPipelineGlobals *const globals = RxPipelineGetGlobals();
    std::memset(static_cast<void *>(globals), 0, sizeof(RxPipelineGlobals));
    globals->pipesFreeList =
        RwFreeListCreateAndPreallocateSpace(sizeof(RxPipeline), recordsPerBlock, recordAlignment, blocksToPreallocate,
                                            &pipelineFreeListSpace, rxMODULEHINT);
    if (!globals->pipesFreeList) {
        RxHeapDestroy(globalHeap);
        globalHeap = nullptr;
        return nullptr;
    }
    globals->maxNodesPerPipeline = rxPIPELINEMAXNODES;
    // The module's own vector may be filled before the engine counts as started.
    RxRenderStateVectorSetDefault(&globals->defaultRenderStateVector);
    globals->reserved[0] = 0;
    globals->reserved[1] = 0;
    // Set last, so that after a failed open the close function finds nothing to release.
    moduleOpened = true;
    return instance;
}

// Releases the freelist and the heap in the reverse order of opening. Pipeline records come from
// that list, so pipelines should be destroyed before this runs.
void *RxPipelineModuleClose(void *instance, RwInt32, RwInt32)
{
    if (moduleOpened) {
        RxPipelineGlobals *const globals = RxPipelineGetGlobals();
        if (globals->pipesFreeList) {
            RwFreeListDestroy(globals->pipesFreeList);
            globals->pipesFreeList = nullptr;
        }
        RxHeapDestroy(globalHeap);
        globalHeap = nullptr;
        moduleOpened = false;
    }
    return instance;
}

RwInt32 rwPipelineModuleRegister()
{
    return RwEngineRegisterPlugin(sizeof(RxPipelineGlobals), rxPIPELINEMODULEID, RxPipelineModuleOpen,
                                  RxPipelineModuleClose);
}

RxPipelineGlobals *RxPipelineGetGlobals() { return rwEngineModuleData<RxPipelineGlobals>(moduleOffset); }

RxExecutionContext &rxExecutionContext() { return executionContext; }

RxHeap *rxPipelineGlobalHeap() { return globalHeap; }

RxHeap *RxHeapGetGlobalHeap() { return globalHeap; }

// The values are read when the module opens, so a call made afterwards takes effect at the next
// open.
void RxPipelineSetFreeListParams(RwInt32 records, RwInt32 blocks)
{
    recordsPerBlock = records;
    blocksToPreallocate = blocks;
}

// In the editing layout the block holds room for rxPIPELINEMAXNODES nodes, then a fixed row of
// outputs per node, then the sort records. Rows are found from the maximum count and not from
// numNodes, so they stay put while nodes come and go. The result is stale once the block moves.
RwInt32 *rxEditingOutputs(RxPipeline *pipeline, RwUInt32 position)
{
    auto *const base = reinterpret_cast<RwInt32 *>(pipeline->nodes + rxPIPELINEMAXNODES);
    return base + static_cast<size_t>(position) * rxNODEMAXOUTPUTS;
}

RxPipelineNodeTopSortData *rxEditingSortRecord(RxPipeline *pipeline, RwUInt32 position)
{
    // One row past the last output row is where the sort records begin, hence the maximum node
    // count passed as a position.
    auto *const base = reinterpret_cast<RxPipelineNodeTopSortData *>(rxEditingOutputs(pipeline, rxPIPELINEMAXNODES));
    return base + position;
}

// Tells whether node is one of the pipeline's current nodes and, if index is not null, at which
// position. On failure *index is not written.
bool rxPipelineNodeIndex(const RxPipeline *pipeline, const RxPipelineNode *node, RwUInt32 *index)
{
    if (!pipeline || !node || !pipeline->nodes || pipeline->numNodes == 0) {
        return false;
    }
    const uintptr_t first = reinterpret_cast<uintptr_t>(pipeline->nodes);
    const uintptr_t at = reinterpret_cast<uintptr_t>(node);
    if (at < first) {
        return false;
    }
    const uintptr_t offset = at - first;
    // Rejects a pointer into the middle of a node as well as one past the last. An offset of two
    // node sizes gives index 2, valid if numNodes is at least 3.
    if (offset % sizeof(RxPipelineNode) != 0 || offset / sizeof(RxPipelineNode) >= pipeline->numNodes) {
        return false;
    }
    if (index) {
        *index = static_cast<RwUInt32>(offset / sizeof(RxPipelineNode));
    }
    return true;
}

// Reallocates the node block and, if it moved, shifts the pointers that lead into it by the same
// distance. On failure the pipeline's fields are unchanged. Separately allocated data, such as a
// node's init data, is not touched.
bool rxPipelineResizeNodeBlock(RxPipeline *pipeline, size_t size)
{
    void *const oldBlock = pipeline->superBlock;
    const uintptr_t oldStart = reinterpret_cast<uintptr_t>(oldBlock);
    // The old end has to be taken before superBlockSize is overwritten, as it decides which
    // pointers belong to the block.
    const uintptr_t oldEnd = oldStart + pipeline->superBlockSize;
    void *const newBlock = RwRealloc(oldBlock, size, rxNODEBLOCKRESIZE);
    if (!newBlock) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, size));
        return false;
    }
    pipeline->superBlock = newBlock;
    pipeline->superBlockSize = static_cast<RwUInt32>(size);
    const intptr_t delta = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(newBlock) - oldStart);
    if (delta == 0) {
        return true;
    }
    // Pointers into the old block are rewritten by arithmetic only; nothing is read through them
    // before they point into the new block.
    MoveInto(pipeline->nodes, oldStart, oldEnd, delta);
    MoveInto(pipeline->embeddedPacket, oldStart, oldEnd, delta);
    MoveInto(pipeline->inputRequirements, oldStart, oldEnd, delta);
    // This loop reads the nodes through pipeline->nodes, which therefore had to be moved first.
    for (RwUInt32 i = 0; i < pipeline->numNodes; ++i) {
        RxPipelineNode &node = pipeline->nodes[i];
        MoveInto(node.outputs, oldStart, oldEnd, delta);
        MoveInto(node.slotClusterRefs, oldStart, oldEnd, delta);
        MoveInto(node.slotsContinue, oldStart, oldEnd, delta);
        MoveInto(node.privateData, oldStart, oldEnd, delta);
        MoveInto(node.inputToClusterSlot, oldStart, oldEnd, delta);
        MoveInto(node.topSortData, oldStart, oldEnd, delta);
        // The array pointer was moved above, so its entries can now be read in the new block.
        // Entries that point outside the old block stay as they are.
        if (node.slotClusterRefs) {
            for (RwUInt32 s = 0; s < pipeline->packetNumClusterSlots; ++s) {
                MoveInto(node.slotClusterRefs[s], oldStart, oldEnd, delta);
            }
        }
    }
    // The embedded packet lies in the block too; its own pointers are corrected through its new
    // address, and the cluster references after the slot arrays.
    if (RxPacket *const packet = pipeline->embeddedPacket) {
        MoveInto(packet->inputToClusterSlot, oldStart, oldEnd, delta);
        MoveInto(packet->slotsContinue, oldStart, oldEnd, delta);
        MoveInto(packet->slotClusterRefs, oldStart, oldEnd, delta);
        for (RwUInt32 s = 0; s < packet->numClusters; ++s) {
            MoveInto(RxPacketGetCluster(packet, s)->clusterRef, oldStart, oldEnd, delta);
        }
    }
    return true;
}

// Prepares a node block for editing by growing it if needed and giving each node a fixed output
// row and sort record. If growing fails, the layout is left as it was.
bool rxPipelineExpandToEditingLayout(RxPipeline *pipeline)
{
    const RwUInt32 count = pipeline->numNodes;
    assert(count <= rxPIPELINEMAXNODES);
    if (pipeline->superBlockSize < rxEditingLayoutSize() &&
        !rxPipelineResizeNodeBlock(pipeline, rxEditingLayoutSize())) {
        return false;
    }
    // The outputs are read out first: the editing arrays overlap the packed ones.
    RwInt32 saved[rxPIPELINEMAXNODES][rxNODEMAXOUTPUTS];
    for (RwUInt32 i = 0; i < count; ++i) {
        RxPipelineNode &node = pipeline->nodes[i];
        for (RwUInt32 k = 0; k < rxNODEMAXOUTPUTS; ++k) {
            // Slots without a stored output become -1, the value for not connected, so the whole
            // row is defined.
            saved[i][k] = node.outputs && k < node.numOutputs ? node.outputs[k] : -1;
        }
        // These pointers refer to the packed layout, which the editing arrays are about to
        // overwrite. They are dropped here, as are the packet and the input requirements below.
        node.outputs = nullptr;
        node.slotClusterRefs = nullptr;
        node.slotsContinue = nullptr;
        node.privateData = nullptr;
        node.inputToClusterSlot = nullptr;
        node.topSortData = nullptr;
    }
    pipeline->embeddedPacket = nullptr;
    pipeline->inputRequirements = nullptr;
    pipeline->numInputRequirements = 0;
    pipeline->packetNumClusterSlots = 0;
    for (RwUInt32 i = count; i-- > 0;) {
        RxPipelineNode &node = pipeline->nodes[i];
        node.outputs = rxEditingOutputs(pipeline, i);
        std::memcpy(node.outputs, saved[i], sizeof saved[i]);
        node.topSortData = rxEditingSortRecord(pipeline, i);
        std::memset(node.topSortData, 0, sizeof(RxPipelineNodeTopSortData));
    }
    return true;
}

// Counts a node's reference to its definition. Definitions that are not editable are neither
// counted nor freed here.
void rxNodeDefinitionTake(RxNodeDefinition *nodeDef)
{
    if (nodeDef && nodeDef->editable) {
        ++nodeDef->nodeRefCount;
    }
}

void rxNodeDefinitionRelease(RxNodeDefinition *nodeDef)
{
    if (!nodeDef || !nodeDef->editable) {
        return;
    }
    --nodeDef->nodeRefCount;
    // The definition is freed when no node refers to it and no use is outstanding. It must
    // therefore have come from the engine's allocator.
    if (nodeDef->nodeRefCount <= 0 && nodeDef->useCount <= 0) {
        RwFree(nodeDef);
    }
}

// Counts a use of the definition and runs nodeInit on the step from 0 to 1. With three uses,
// nodeInit runs for the first and nodeTerm when the third is given up.
bool rxNodeDefinitionUse(RxNodeDefinition *nodeDef)
{
    if (nodeDef->useCount++ == 0 && nodeDef->nodeInit && !nodeDef->nodeInit(nodeDef)) {
        // A failed nodeInit takes the count back, so the next attempt runs nodeInit again.
        --nodeDef->useCount;
        return false;
    }
    return true;
}

void rxNodeDefinitionUnuse(RxNodeDefinition *nodeDef)
{
    if (--nodeDef->useCount == 0 && nodeDef->nodeTerm) {
        nodeDef->nodeTerm(nodeDef);
    }
}

// Tears down one node without closing the gap: its record is zeroed and later nodes keep their
// positions. It suits the destruction of a whole pipeline, not editing.
void rxPipelineNodeRemoveUnlocked(RxPipeline *pipeline, RwUInt32 index)
{
    RxPipelineNode *const node = &pipeline->nodes[index];
    if (RxNodeDefinition *const nodeDef = node->nodeDef) {
        if (nodeDef->pipelineNodeTerm) {
            // Runs while the node still has its init data and definition, since both are given up
            // below.
            nodeDef->pipelineNodeTerm(node);
        }
        // The use must end before the reference is released; with the use still counted, the
        // release would not free an editable definition.
        rxNodeDefinitionUnuse(nodeDef);
        rxNodeDefinitionRelease(nodeDef);
    }
    FreeInitData(node);
    std::memset(static_cast<void *>(node), 0, sizeof(RxPipelineNode));
    --pipeline->numNodes;
}

// Removes a node from a pipeline being edited and closes the gap, renumbering outputs and entry
// point. Unlike the unlocked variant it calls no term functions and leaves the use count alone.
// The index must be below numNodes.
void rxPipelineNodeRemoveLocked(RxPipeline *pipeline, RwUInt32 index)
{
    RxPipelineNode *const nodes = pipeline->nodes;
    FreeInitData(&nodes[index]);
    rxNodeDefinitionRelease(nodes[index].nodeDef);
    const RwUInt32 count = pipeline->numNodes;
    for (RwUInt32 i = index; i + 1 < count; ++i) {
        nodes[i] = nodes[i + 1];
        // The copied record still carries the output pointer of position i + 1. Rows belong to
        // positions, so the node is pointed at row i and the contents are moved down.
        nodes[i].outputs = rxEditingOutputs(pipeline, i);
        std::memcpy(nodes[i].outputs, rxEditingOutputs(pipeline, i + 1), rxNODEMAXOUTPUTS * sizeof(RwInt32));
        nodes[i].topSortData = rxEditingSortRecord(pipeline, i);
        *nodes[i].topSortData = *rxEditingSortRecord(pipeline, i + 1);
    }
    // The last record is now a duplicate. Clearing it leaves one owner for the init data it
    // pointed to.
    std::memset(static_cast<void *>(&nodes[count - 1]), 0, sizeof(RxPipelineNode));
    const RwInt32 removed = static_cast<RwInt32>(index);
    for (RwUInt32 i = 0; i + 1 < count; ++i) {
        for (RwUInt32 k = 0; k < nodes[i].numOutputs; ++k) {
            RwInt32 &target = nodes[i].outputs[k];
            // With node 2 removed, an output to 2 becomes -1, one to 3 becomes 2, and one to 1
            // stays. Unconnected outputs are -1 and stay as well, because the comparison is
            // signed.
            if (target == removed) {
                target = -1;
            } else if (target > removed) {
                --target;
            }
        }
    }
    // The entry point follows its node down by one. The value 0xFFFFFFFF is not a position and is
    // left alone.
    if (pipeline->entryPoint > index && pipeline->entryPoint != 0xFFFFFFFFu) {
        --pipeline->entryPoint;
    }
    --pipeline->numNodes;
}

// Copies the nodes into an empty destination that already has the editing layout. Init data is
// duplicated and each definition gains a reference. On failure the destination is empty again.
bool rxPipelineCopyNodes(RxPipeline *destination, const RxPipeline *source)
{
    const RwUInt32 count = source->numNodes;
    assert(count <= rxPIPELINEMAXNODES && destination->numNodes == 0);
    for (RwUInt32 i = count; i-- > 0;) {
        const RxPipelineNode &from = source->nodes[i];
        RxPipelineNode &to = destination->nodes[i];
        to = from;
        // The plain copy above brought pointers into the source's block and its init data; the
        // clone must not share them.
        to.slotClusterRefs = nullptr;
        to.slotsContinue = nullptr;
        to.privateData = nullptr;
        to.inputToClusterSlot = nullptr;
        to.initializationData = nullptr;
        to.initializationDataSize = 0;
        if (from.initializationData) {
            to.initializationData = RwMalloc(from.initializationDataSize, rxOBJECTHINT);
            if (!to.initializationData) {
                rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, from.initializationDataSize));
                // Nodes are copied from last to first, so just those after i are complete. Node i
                // has not taken its definition yet and is merely wiped by the memset.
                for (RwUInt32 j = i + 1; j < count; ++j) {
                    FreeInitData(&destination->nodes[j]);
                    rxNodeDefinitionRelease(destination->nodes[j].nodeDef);
                }
                std::memset(static_cast<void *>(&destination->nodes[i]), 0, (count - i) * sizeof(RxPipelineNode));
                return false;
            }
            std::memcpy(to.initializationData, from.initializationData, from.initializationDataSize);
            to.initializationDataSize = from.initializationDataSize;
        }
        rxNodeDefinitionTake(to.nodeDef);
    }
    // Set after the copies have succeeded, so destroying a failed clone does not visit its nodes.
    destination->numNodes = count;
    for (RwUInt32 i = count; i-- > 0;) {
        RxPipelineNode &node = destination->nodes[i];
        const RwInt32 *const from = source->nodes[i].outputs;
        // Until here the copied pointer still refers to the source's outputs. The clone gets its
        // own row, filled with -1 past numOutputs.
        node.outputs = rxEditingOutputs(destination, i);
        for (RwUInt32 k = 0; k < rxNODEMAXOUTPUTS; ++k) {
            node.outputs[k] = from && k < node.numOutputs ? from[k] : -1;
        }
        node.topSortData = rxEditingSortRecord(destination, i);
        std::memset(node.topSortData, 0, sizeof(RxPipelineNodeTopSortData));
    }
    return true;
}

RxPipeline *RxPipelineCreate()
{
    RxPipelineGlobals *const globals = RxPipelineGetGlobals();
    auto *const pipeline =
        moduleOpened ? static_cast<RxPipeline *>(RwEngineFreeListAlloc(globals->pipesFreeList, rxOBJECTHINT)) : nullptr;
    if (!pipeline) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, sizeof(RxPipeline)));
        return nullptr;
    }
    // The caller receives an empty, unlocked pipeline without a node block; the other functions
    // rely on the zeroed counts and pointers.
    std::memset(static_cast<void *>(pipeline), 0, sizeof(RxPipeline));
    return pipeline;
}

void RxPipelineDestroy(RxPipeline *pipeline)
{
    if (!pipeline) {
        return;
    }
    if (pipeline->locked) {
        while (pipeline->numNodes > 0) {
            // Each removal shifts the rest down, so the next node to remove is at position 0
            // again.
            rxPipelineNodeRemoveLocked(pipeline, 0);
        }
    } else {
        // The count is saved because each removal lowers numNodes; testing the live value would
        // stop halfway.
        const RwUInt32 count = pipeline->numNodes;
        for (RwUInt32 i = 0; i < count; ++i) {
            rxPipelineNodeRemoveUnlocked(pipeline, i);
        }
    }
    if (pipeline->superBlock) {
        // The nodes live in this block, so it is freed after they have been torn down.
        RwFree(pipeline->superBlock);
    }
    pipeline->superBlock = nullptr;
    pipeline->superBlockSize = 0;
    RwEngineFreeListFree(RxPipelineGetGlobals()->pipesFreeList, pipeline);
}

// Builds an unlocked copy by locking an empty pipeline, copying the nodes in and unlocking it. The
// source must be unlocked itself.
RxPipeline *RxPipelineClone(RxPipeline *pipeline)
{
    if (!pipeline || pipeline->locked) {
        return nullptr;
    }
    RxPipeline *const clone = RxPipelineCreate();
    if (!clone) {
        return nullptr;
    }
    clone->pluginId = pipeline->pluginId;
    clone->pluginData = pipeline->pluginData;
    if (pipeline->numNodes == 0) {
        return clone;
    }
    // The steps run left to right and stop at the first failure. RxPipelineDestroy handles the
    // clone in either state, locked or unlocked.
    if (!RxPipelineLock(clone) || !rxPipelineCopyNodes(clone, pipeline) || !RxPipelineUnlock(clone)) {
        RxPipelineDestroy(clone);
        return nullptr;
    }
    return clone;
}

// Runs the body of node 0 and reports failure as null; further nodes run just as far as that body
// leads to them. The context is filled for the duration of the call and its pointers are cleared
// afterwards.
RxPipeline *RxPipelineExecute(RxPipeline *pipeline, void *data, RwBool heapReset)
{
    // Only unlocked pipelines with an entry node run.
    if (!pipeline || pipeline->locked || pipeline->numNodes == 0 || !pipeline->nodes[0].nodeDef ||
        !pipeline->nodes[0].nodeDef->body) {
        return nullptr;
    }
    if (heapReset && globalHeap && globalHeap->dirty) {
        RxHeapReset(globalHeap);
    }
    RxExecutionContext &context = executionContext;
    // Success is assumed first, so code reached from the body can clear it through
    // rxExecutionContext even if the body returns nonzero.
    context.success = 1;
    context.pipeline = pipeline;
    context.params.dataParam = data;
    context.params.heap = globalHeap;
    pipeline->packetState = rxPKST_PACKETLESS;
    RxPipelineNode *const entry = &pipeline->nodes[0];
    if (!entry->nodeDef->body(entry, &context.params)) {
        context.success = 0;
    }
    // Destroys a packet that the nodes left behind. It is marked as in use first, whichever state
    // above rxPKST_UNUSED it was in.
    if (pipeline->packetState > rxPKST_UNUSED && pipeline->embeddedPacket) {
        pipeline->packetState = rxPKST_INUSE;
        RxPacketDestroy(pipeline->embeddedPacket);
    }
    const RwBool success = context.success;
    context.pipeline = nullptr;
    context.params.dataParam = nullptr;
    context.params.heap = nullptr;
    return success ? pipeline : nullptr;
}

// The search begins after start, so passing the previous hit back in finds the next node of the
// same name: from node 2 it goes on at 3. A start that is not in the pipeline gives null, with
// *outIndex at -1.
RxPipelineNode *RxPipelineFindNodeByName(RxPipeline *pipeline, const RwChar *name, RxPipelineNode *start,
                                         RwInt32 *outIndex)
{
    if (outIndex) {
        *outIndex = -1;
    }
    if (!pipeline || !name || pipeline->numNodes == 0) {
        return nullptr;
    }
    RwUInt32 first = 0;
    if (start) {
        RwUInt32 startIndex = 0;
        if (!rxPipelineNodeIndex(pipeline, start, &startIndex)) {
            return nullptr;
        }
        first = startIndex + 1;
    }
    for (RwUInt32 i = first; i < pipeline->numNodes; ++i) {
        const RxNodeDefinition *const nodeDef = pipeline->nodes[i].nodeDef;
        if (nodeDef && nodeDef->name && std::strcmp(nodeDef->name, name) == 0) {
            if (outIndex) {
                *outIndex = static_cast<RwInt32>(i);
            }
            return &pipeline->nodes[i];
        }
    }
    return nullptr;
}

RxPipelineNode *RxPipelineFindNodeByIndex(RxPipeline *pipeline, RwUInt32 index)
{
    return pipeline && index < pipeline->numNodes ? &pipeline->nodes[index] : nullptr;
}

// Finds the name in the definition and returns the matching slot of the node, so the caller can
// read or change the connection. The pointer leads into the node's output array and is stale once
// the block is resized.
RwInt32 *RxPipelineNodeFindOutputByName(RxPipelineNode *node, const RwChar *outputName)
{
    if (!node || !node->nodeDef || !outputName || !node->outputs) {
        return nullptr;
    }
    const RxNodeDefinition *const nodeDef = node->nodeDef;
    for (RwUInt32 k = 0; k < nodeDef->numOutputs && k < node->numOutputs; ++k) {
        const RwChar *const name = nodeDef->outputs[k].name;
        if (name && std::strcmp(name, outputName) == 0) {
            return &node->outputs[k];
        }
    }
    return nullptr;
}

RwInt32 *RxPipelineNodeFindOutputByIndex(RxPipelineNode *node, RwUInt32 index)
{
    if (!node || !node->nodeDef || !node->outputs || index >= node->numOutputs) {
        return nullptr;
    }
    return &node->outputs[index];
}

// A node's input is represented by the node itself.
RxPipelineNode *RxPipelineNodeFindInput(RxPipelineNode *node) { return node && node->nodeDef ? node : nullptr; }

void *RxPipelineNodeCreateInitData(RxPipelineNode *node, RwUInt32 size)
{
    if (!node) {
        return nullptr;
    }
    // The old data is freed before the new block is requested, so after a failed allocation the
    // node has none.
    FreeInitData(node);
    void *const data = RwMalloc(size, rxOBJECTHINT);
    if (!data) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, size));
        return nullptr;
    }
    node->initializationData = data;
    node->initializationDataSize = size;
    return data;
}

void *RxPipelineNodeGetInitData(RxPipelineNode *node) { return node ? node->initializationData : nullptr; }

// A null node gives 0xFFFFFFFF, while a node without a handler gives 0, so the two cases can be
// told apart.
RwUInt32 RxPipelineNodeSendConfigMessage(RxPipelineNode *node, RwUInt32 msg, RwUInt32 intParam, void *ptrParam)
{
    if (!node) {
        return 0xFFFFFFFFu;
    }
    if (!node->nodeDef || !node->nodeDef->configMsgHandler) {
        return 0;
    }
    return node->nodeDef->configMsgHandler(node, msg, intParam, ptrParam);
}

// Calls back for each connected output in slot order. A null result from the callback ends the
// walk early, but the node is still returned.
RxPipelineNode *RxPipelineNodeForAllConnectedOutputs(RxPipelineNode *node, RxPipeline *pipeline,
                                                     RxPipelineNodeOutputCallBack callBack, void *data)
{
    if (!node || !pipeline || !callBack || !rxPipelineNodeIndex(pipeline, node, nullptr)) {
        return nullptr;
    }
    for (RwUInt32 k = 0; node->outputs && k < node->numOutputs; ++k) {
        // As an unsigned value, -1 becomes 0xFFFFFFFF, so the one comparison below skips
        // unconnected outputs and positions past the last node alike.
        const RwUInt32 target = static_cast<RwUInt32>(node->outputs[k]);
        if (target < pipeline->numNodes && !callBack(node, &pipeline->nodes[target], data)) {
            break;
        }
    }
    return node;
}

// Maps a cluster of interest to a packet slot and the slot to its cluster. Both arrays are null in
// the editing layout, so the result is null there; a negative slot gives null too.
RxPipelineCluster *RxPipelineNodeGetPipelineCluster(RxPipelineNode *node, RwUInt32 clusterOfInterest)
{
    if (!node || !node->nodeDef || clusterOfInterest >= node->nodeDef->numClustersOfInterest ||
        !node->inputToClusterSlot || !node->slotClusterRefs) {
        return nullptr;
    }
    const RwInt32 slot = node->inputToClusterSlot[clusterOfInterest];
    return slot < 0 ? nullptr : node->slotClusterRefs[slot];
}

RwUInt32 RxPipelineClusterGetCreationAttributes(RxPipelineCluster *cluster)
{
    return cluster ? cluster->creationAttributes : 0xFFFFFFFFu;
}

RxPipelineCluster *RxPipelineClusterSetCreationAttributes(RxPipelineCluster *cluster, RwUInt32 attributes)
{
    if (!cluster) {
        return nullptr;
    }
    cluster->creationAttributes = attributes;
    return cluster;
}
