// What the pipeline module's source files share: process-wide state, the node block's
// editing layout and the node operations editing and destruction have in common.
#pragma once

#include "engine/core/pipeline.h"
#include "engine/core/pipeline_heap.h"

constexpr RwUInt32 rxNODEBLOCKHINT = 0x1030409;    // a new node block
constexpr RwUInt32 rxNODEBLOCKRESIZE = 0x1040409;  // a node block grown or shrunk
constexpr RwUInt32 rxOBJECTHINT = 0x30409;         // init data, editable definitions
constexpr RwUInt32 rxFUNCTIONHINT = 0x10409;       // temporary arrays
constexpr RwUInt32 rxMODULEHINT = 0x40409;         // heap records, freelist

// The execution context of RxPipelineExecute (not re-entrant).
struct RxExecutionContext {
    RxPipeline *pipeline;
    RwBool success;
    RxPipelineNodeParam params;
};
RxExecutionContext &rxExecutionContext();
RxHeap *rxPipelineGlobalHeap();

// Editing layout: node records for the maximum node count, then one 32-entry output array per
// node position, then one sort record per node position.
constexpr size_t rxEditingLayoutSize()
{
    return rxPIPELINEMAXNODES *
           (sizeof(RxPipelineNode) + rxNODEMAXOUTPUTS * sizeof(RwInt32) + sizeof(RxPipelineNodeTopSortData));
}
RwInt32 *rxEditingOutputs(RxPipeline *pipeline, RwUInt32 position);
RxPipelineNodeTopSortData *rxEditingSortRecord(RxPipeline *pipeline, RwUInt32 position);

// Whether a pointer names one of the pipeline's node records; its index through *index.
bool rxPipelineNodeIndex(const RxPipeline *pipeline, const RxPipelineNode *node, RwUInt32 *index);

// Grows or shrinks the node block, moving every pointer into it along; false when out of memory
// (error posted, block unchanged).
bool rxPipelineResizeNodeBlock(RxPipeline *pipeline, size_t size);

// Lays the pipeline's nodes out in the editing layout again, inside its own block (grown first
// when smaller). Per-node arrays of the unlocked layout are dropped.
bool rxPipelineExpandToEditingLayout(RxPipeline *pipeline);

// Node removal: from an unlocked pipeline being destroyed (record zeroed, not moved), or from
// a locked one (later records move down, output entries renumbered).
void rxPipelineNodeRemoveUnlocked(RxPipeline *pipeline, RwUInt32 index);
void rxPipelineNodeRemoveLocked(RxPipeline *pipeline, RwUInt32 index);

// A node record refers to a definition (counted for editable copies), or lets it go: an
// editable copy no record refers to any more is freed.
void rxNodeDefinitionTake(RxNodeDefinition *nodeDef);
void rxNodeDefinitionRelease(RxNodeDefinition *nodeDef);

// Use counts around unlock, lock and destruction: the first user runs the definition init.
bool rxNodeDefinitionUse(RxNodeDefinition *nodeDef);
void rxNodeDefinitionUnuse(RxNodeDefinition *nodeDef);

// Node copy into the editing layout (clone: from another pipeline).
bool rxPipelineCopyNodes(RxPipeline *destination, const RxPipeline *source);
