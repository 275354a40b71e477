// Editing a pipeline: locking it back into the editing layout, adding, replacing and deleting
// nodes, connecting outputs, editable definition copies with clusters added, inserting a node
// on an edge, and the record sort used for a pipeline's input requirements.
#include <cassert>
#include <cstdarg>
#include <cstring>
#include <initializer_list>

#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/pipeline.h"
#include "engine/core/pipeline_internal.h"

namespace {

void PostError(RwInt32 code) { rwErrorPost(RwErrorMakeCode(code)); }

// A null pipeline counts as not locked, so callers get one refusal for both cases and may
// dereference the pipeline after it.
bool IsLockedPipeline(const RxPipeline *pipeline) { return pipeline && pipeline->locked; }

// A node of the pipeline that has a definition; its index through *index.
bool IsLiveNode(const RxPipeline *pipeline, const RxPipelineNode *node, RwUInt32 *index)
{
    // A vacated record keeps its place but has a null definition, so a handle to one is refused
    // here even when its address is inside the node array. Callers that do not need the index pass
    // null for it.
    return rxPipelineNodeIndex(pipeline, node, index) && node->nodeDef;
}

// The definition's arrays must be there for every count it states.
bool DefinitionArraysPresent(const RxNodeDefinition *nodeDef)
{
    // A count of zero excuses a null array. Unlocking and cloning index these arrays by the counts
    // alone, so a definition that fails here must not reach a node.
    if (nodeDef->numClustersOfInterest > 0 && (!nodeDef->clustersOfInterest || !nodeDef->inputRequirements)) {
        return false;
    }
    if (nodeDef->numOutputs > 0 && !nodeDef->outputs) {
        return false;
    }
    // The bound of 32 keeps the scan within the output limit whatever count is stated. The
    // per-output arrays matter only when the definition has clusters of interest, since they hold
    // one entry for each.
    for (RwUInt32 k = 0; nodeDef->outputs && k < nodeDef->numOutputs && k < rxNODEMAXOUTPUTS; ++k) {
        if (nodeDef->numClustersOfInterest > 0 && !nodeDef->outputs[k].outputClusters) {
            return false;
        }
    }
    return true;
}

// Adds a node of the definition at the end of a locked pipeline.
bool InitNode(RxPipeline *pipeline, RxNodeDefinition *nodeDef)
{
    if (!nodeDef) {
        return false;
    }
    if (pipeline->numNodes >= rxPIPELINEMAXNODES) {
        PostError(rwERRORPIPELINETOOMANYNODES);
        return false;
    }
    // The record just past the last node is filled in first and becomes part of the pipeline only
    // when numNodes is raised at the end. Each failure return before that leaves the node count
    // and the definition's reference count unchanged.
    const RwUInt32 index = pipeline->numNodes;
    RxPipelineNode *const node = &pipeline->nodes[index];
    std::memset(static_cast<void *>(node), 0, sizeof(RxPipelineNode));
    bool ok = true;
    // Both limits are tested before returning, so a definition that breaks both posts both codes.
    if (nodeDef->numOutputs > rxNODEMAXOUTPUTS) {
        PostError(rwERRORNODETOOMANYOUTPUTS);
        ok = false;
    }
    if (nodeDef->numClustersOfInterest > rxNODEMAXCLUSTERSOFINTEREST) {
        PostError(rwERRORNODETOOMANYCLUSTERS);
        ok = false;
    }
    if (nodeDef->numOutputs >= rxPIPELINEMAXNODES) {
        PostError(rwERRORPIPELINETOOMANYNODES);
        return false;
    }
    if (!ok) {
        return false;
    }
    if (!DefinitionArraysPresent(nodeDef)) {
        PostError(rwERRORNULLPOINTER);
        return false;
    }
    node->outputs = rxEditingOutputs(pipeline, index);
    // All 32 entries are set, not only those the definition uses. Zero is a valid node index, so
    // an entry left at zero would read as an edge to node 0.
    for (RwUInt32 k = 0; k < rxNODEMAXOUTPUTS; ++k) {
        node->outputs[k] = -1;
    }
    node->topSortData = rxEditingSortRecord(pipeline, index);
    std::memset(node->topSortData, 0, sizeof(RxPipelineNodeTopSortData));
    node->nodeDef = nodeDef;
    node->numOutputs = nodeDef->numOutputs;
    // The reference is taken only once nothing can fail any more. It counts this record among
    // those that keep an editable copy alive.
    rxNodeDefinitionTake(nodeDef);
    ++pipeline->numNodes;
    return true;
}

// Finds the node and output a pointer into the editing output arrays designates.
bool OutputEntryIndex(RxPipeline *pipeline, const RwInt32 *output, RwUInt32 *nodeIndex)
{
    if (!output || !pipeline->nodes) {
        return false;
    }
    // The addresses are compared as integers because the caller's pointer may lie outside the
    // array. A pointer below the first entry, or not on an entry boundary, is refused before any
    // division.
    const uintptr_t first = reinterpret_cast<uintptr_t>(rxEditingOutputs(pipeline, 0));
    const uintptr_t at = reinterpret_cast<uintptr_t>(output);
    if (at < first || (at - first) % sizeof(RwInt32) != 0) {
        return false;
    }
    // The editing output arrays lie end to end, 32 entries per node, so division recovers the
    // owner: entry 70 is output 6 of node 2. The checks that follow refuse nodes past the end and
    // entries beyond the node's own output count.
    const uintptr_t entry = (at - first) / sizeof(RwInt32);
    const uintptr_t position = entry / rxNODEMAXOUTPUTS;
    const uintptr_t k = entry % rxNODEMAXOUTPUTS;
    if (position >= pipeline->numNodes || k >= pipeline->nodes[position].numOutputs) {
        return false;
    }
    *nodeIndex = static_cast<RwUInt32>(position);
    return true;
}

// Clusters are compared by definition address, so two definitions with the same name are still
// different clusters.
bool ListsCluster(const RxNodeDefinition *nodeDef, const RxClusterDefinition *cluster)
{
    for (RwUInt32 i = 0; i < nodeDef->numClustersOfInterest; ++i) {
        if (nodeDef->clustersOfInterest[i].clusterDef == cluster) {
            return true;
        }
    }
    return false;
}

// Both round up to the next multiple and leave exact multiples alone: Round4 turns 5 into 8 and
// keeps 8, Round8 turns 9 into 16.
size_t Round4(size_t size) { return (size + 3) & ~size_t(3); }
size_t Round8(size_t size) { return (size + 7) & ~size_t(7); }

// This must give exactly the distance CopyText moves its cursor, or the clone's block would be too
// small. The terminator is counted, so "abc" takes 4 bytes and "abcd" takes 8; a null text takes
// none.
size_t TextSize(const RwChar *text) { return text ? Round4(std::strlen(text) + 1) : 0; }

// Copies the text at the cursor and moves the cursor past it, rounded to four bytes so the next
// item starts aligned. A null text stays null and leaves the cursor where it is.
RwChar *CopyText(const RwChar *text, RwUInt8 *&cursor)
{
    if (!text) {
        return nullptr;
    }
    auto *const copy = reinterpret_cast<RwChar *>(cursor);
    const size_t length = std::strlen(text) + 1;
    std::memcpy(copy, text, length);
    cursor += Round4(length);
    return copy;
}

// An editable copy of the node's definition, with the cluster appended when one is given, in
// one allocation; the node takes it and lets the old one go.
RxNodeDefinition *CloneDefinition(RxPipelineNode *node, RxClusterDefinition *cluster)
{
    const RxNodeDefinition *const old = node->nodeDef;
    const RwUInt32 oldCount = old->numClustersOfInterest;
    const RwUInt32 count = oldCount + (cluster ? 1 : 0);
    const RwUInt32 outputs = old->numOutputs;
    // The size is added up in the same order and with the same rounding as the cursor moves below.
    // Parts containing pointers come first, on 8-byte steps, then the 4-byte enum arrays, then the
    // texts. A part added to one pass must be added to the other.
    size_t size = Round8(sizeof(RxNodeDefinition));
    size += Round8(count * sizeof(RxClusterRef));
    size += Round8(outputs * sizeof(RxOutputSpec));
    size += Round4(count * sizeof(RxClusterValidityReq));
    // Each output has its own validity array with one entry per cluster: 2 outputs and 3 clusters
    // take two arrays of 12 bytes.
    size += size_t(outputs) * Round4(count * sizeof(RxClusterValid));
    size += TextSize(old->name);
    for (RwUInt32 k = 0; k < outputs; ++k) {
        size += TextSize(old->outputs[k].name);
    }
    auto *const block = static_cast<RwUInt8 *>(RwMalloc(size, rxOBJECTHINT));
    if (!block) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, size));
        return nullptr;
    }
    std::memset(block, 0, size);
    RwUInt8 *cursor = block;
    auto *const copy = reinterpret_cast<RxNodeDefinition *>(cursor);
    // The whole record is copied first, which carries over the callbacks and the private data
    // size. The array and name pointers are then redirected into the new block, so the copy does
    // not depend on the old definition's storage.
    cursor += Round8(sizeof(RxNodeDefinition));
    *copy = *old;
    copy->clustersOfInterest = reinterpret_cast<RxClusterRef *>(cursor);
    cursor += Round8(count * sizeof(RxClusterRef));
    copy->outputs = outputs ? reinterpret_cast<RxOutputSpec *>(cursor) : nullptr;
    cursor += Round8(outputs * sizeof(RxOutputSpec));
    copy->inputRequirements = reinterpret_cast<RxClusterValidityReq *>(cursor);
    cursor += Round4(count * sizeof(RxClusterValidityReq));
    for (RwUInt32 i = 0; i < oldCount; ++i) {
        copy->clustersOfInterest[i] = old->clustersOfInterest[i];
        copy->inputRequirements[i] = old->inputRequirements[i];
    }
    if (cluster) {
        copy->clustersOfInterest[oldCount] = {cluster, 0, 0};
        // The added cluster starts as not wanted, so adding it does not by itself demand it from
        // earlier nodes. RxPipelineNodeRequestCluster raises this entry to optional afterwards.
        copy->inputRequirements[oldCount] = rxCLREQ_DONTWANT;
    }
    for (RwUInt32 k = 0; k < outputs; ++k) {
        const RxOutputSpec &from = old->outputs[k];
        RxOutputSpec &to = copy->outputs[k];
        to.allOtherClusters = from.allOtherClusters;
        to.outputClusters = reinterpret_cast<RxClusterValid *>(cursor);
        cursor += Round4(count * sizeof(RxClusterValid));
        for (RwUInt32 i = 0; i < oldCount; ++i) {
            to.outputClusters[i] = from.outputClusters[i];
        }
        if (cluster) {
            // While unlisted, the cluster was governed by the output's rule for all other
            // clusters. Writing that rule into its new entry keeps what the node does to the
            // cluster the same.
            to.outputClusters[oldCount] = from.allOtherClusters;
        }
    }
    copy->name = CopyText(old->name, cursor);
    for (RwUInt32 k = 0; k < outputs; ++k) {
        copy->outputs[k].name = CopyText(old->outputs[k].name, cursor);
    }
    assert(static_cast<size_t>(cursor - block) <= size);
    copy->numClustersOfInterest = count;
    copy->editable = 1;
    // The record copy brought the old definition's counts with it. The clone starts at zero and
    // gains its single reference from the take below.
    copy->useCount = 0;
    copy->nodeRefCount = 0;
    rxNodeDefinitionTake(copy);
    // Releasing may free the old definition when it is itself an editable copy, so this comes
    // after the last read from it. The node is then pointed at the clone.
    rxNodeDefinitionRelease(node->nodeDef);
    node->nodeDef = copy;
    return copy;
}

RwUInt32 KeyAt(const RwUInt8 *record, RwUInt32 keyOffset)
{
    // Copying the bytes out lets the key sit at an offset that is not aligned for a 32-bit read.
    RwUInt32 key;
    std::memcpy(&key, record + keyOffset, sizeof key);
    return key;
}

void SwapRecords(RwUInt8 *a, RwUInt8 *b, RwUInt32 stride)
{
    // The sort may ask for a record to be swapped with itself, for instance when the smallest one
    // is already in front.
    if (a == b) {
        return;
    }
    for (RwUInt32 i = 0; i < stride; ++i) {
        const RwUInt8 t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

}  // namespace

RxPipeline *RxPipelineLock(RxPipeline *pipeline)
{
    if (!pipeline) {
        PostError(rwERRORNULLPOINTER);
        return nullptr;
    }
    // Locking twice is harmless: the pipeline comes back as it is, and no node terms run a second
    // time.
    if (pipeline->locked) {
        return pipeline;
    }
    const size_t editSize = rxEditingLayoutSize();
    // A pipeline without a node block has never held nodes. It gets a zeroed block of the full
    // editing size and is locked at once, with nothing to terminate or expand.
    if (!pipeline->superBlock) {
        void *const block = RwMalloc(editSize, rxNODEBLOCKHINT);
        if (!block) {
            rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, editSize));
            return nullptr;
        }
        std::memset(block, 0, editSize);
        pipeline->superBlock = block;
        pipeline->superBlockSize = static_cast<RwUInt32>(editSize);
        pipeline->nodes = static_cast<RxPipelineNode *>(block);
        pipeline->numNodes = 0;
        pipeline->locked = 1;
        return pipeline;
    }
    // A packed block may be smaller than the editing layout, which has to hold the maximum number
    // of nodes. Growing it comes before any node term, so running out of memory here returns with
    // the pipeline still unlocked. Node pointers obtained before the lock must not be relied on
    // afterwards.
    if (pipeline->superBlockSize < editSize && !rxPipelineResizeNodeBlock(pipeline, editSize)) {
        return nullptr;
    }
    // Node terms run while the nodes' private data is still in place.
    for (RwUInt32 i = 0; i < pipeline->numNodes; ++i) {
        RxPipelineNode *const node = &pipeline->nodes[i];
        if (RxNodeDefinition *const nodeDef = node->nodeDef) {
            if (nodeDef->pipelineNodeTerm) {
                nodeDef->pipelineNodeTerm(node);
            }
            // Gives back the use counted for this node while the pipeline was unlocked. It follows
            // the node term, so the definition is still in use while that callback runs.
            rxNodeDefinitionUnuse(nodeDef);
        }
        // Cluster slots belong to the unlocked layout only. RxPipelineInsertNode therefore
        // collects the flowing clusters before it locks.
        node->slotClusterRefs = nullptr;
    }
    const bool expanded = rxPipelineExpandToEditingLayout(pipeline);
    assert(expanded);  // the block is already large enough
    (void)expanded;
    pipeline->locked = 1;
    return pipeline;
}

RxPipeline *RxLockedPipeAddFragmentArray(RxPipeline *pipeline, RwUInt32 *firstIndex, RxNodeDefinition *const *nodeDefs,
                                         RwUInt32 count)
{
    if (!pipeline) {
        PostError(rwERRORNULLPOINTER);
        return nullptr;
    }
    if (!pipeline->locked) {
        PostError(rwERRORPIPELINENOTLOCKED);
        return nullptr;
    }
    // An empty list is refused without posting an error. Testing the count first also means the
    // array is not read when it holds nothing, as when RxLockedPipeAddFragment is given a null
    // first definition.
    if (count == 0 || !nodeDefs || !nodeDefs[0]) {
        return nullptr;
    }
    // The count is tested alone first so that the sum cannot wrap: 2 nodes plus a count of
    // 0xFFFFFFFF would come to 1 and pass the second test.
    if (count > rxPIPELINEMAXNODES || pipeline->numNodes + count > rxPIPELINEMAXNODES) {
        PostError(rwERRORPIPELINETOOMANYNODES);
        return nullptr;
    }
    const RwUInt32 start = pipeline->numNodes;
    RwUInt32 added = 0;
    for (; added < count; ++added) {
        if (!InitNode(pipeline, nodeDefs[added])) {
            break;
        }
        if (added > 0) {
            // InitNode has just appended the new node, so the one before it in the fragment is at
            // numNodes - 2. It must have an output 0 to be chained; a definition without outputs
            // can therefore only come last in a fragment.
            RxPipelineNode &previous = pipeline->nodes[pipeline->numNodes - 2];
            if (previous.numOutputs == 0 || previous.outputs[0] != -1) {
                rxPipelineNodeRemoveLocked(pipeline, pipeline->numNodes - 1);
                break;
            }
            previous.outputs[0] = static_cast<RwInt32>(pipeline->numNodes - 1);
        }
    }
    if (added == count) {
        if (firstIndex) {
            *firstIndex = start;
        }
        return pipeline;
    }
    // All or nothing: the nodes added so far are taken off from the end until the count is back at
    // its starting value. The loop depends on each removal of the last node lowering numNodes.
    while (pipeline->numNodes > start) {
        rxPipelineNodeRemoveLocked(pipeline, pipeline->numNodes - 1);
    }
    return nullptr;
}

RxPipeline *RxLockedPipeAddFragment(RxPipeline *pipeline, RwUInt32 *firstIndex, RxNodeDefinition *nodeDef0, ...)
{
    RxNodeDefinition *defs[rxPIPELINEMAXNODES];
    RwUInt32 count = 0;
    if (nodeDef0) {
        defs[count++] = nodeDef0;
        va_list args;
        va_start(args, nodeDef0);
        // The list must end in a null pointer, since nothing else stops the reading of arguments.
        for (RxNodeDefinition *def = va_arg(args, RxNodeDefinition *); def; def = va_arg(args, RxNodeDefinition *)) {
            // Past the maximum the list is only counted: the fragment is refused below.
            if (count < rxPIPELINEMAXNODES) {
                defs[count] = def;
            }
            ++count;
        }
        va_end(args);
    }
    // The array holds only the first 64 definitions, so a larger count must not be passed on for a
    // locked pipeline. A null or unlocked pipeline goes on to the array version, which posts the
    // matching error before reading any definition.
    if (pipeline && pipeline->locked && count > rxPIPELINEMAXNODES) {
        PostError(rwERRORPIPELINETOOMANYNODES);
        return nullptr;
    }
    return RxLockedPipeAddFragmentArray(pipeline, firstIndex, defs, count);
}

RxPipeline *RxLockedPipeReplaceNode(RxPipeline *pipeline, RxPipelineNode *node, RxNodeDefinition *nodeDef)
{
    RwUInt32 oldIndex = 0;
    if (!IsLockedPipeline(pipeline) || !IsLiveNode(pipeline, node, &oldIndex) || !nodeDef) {
        return nullptr;
    }
    // The replacement is appended while the old node still exists, so a pipeline already holding
    // 64 nodes cannot have one replaced. It also gives the definition a new reference before the
    // old record goes, which matters if both use the same editable copy.
    if (!InitNode(pipeline, nodeDef)) {
        return nullptr;
    }
    const RwUInt32 newIndex = pipeline->numNodes - 1;
    RxPipelineNode &fresh = pipeline->nodes[newIndex];
    const RxPipelineNode &old = pipeline->nodes[oldIndex];
    // Connections are carried over by output position, not by name. If the old node has 3 outputs
    // and the new one 2, the third connection is dropped; extra outputs on the new node stay at
    // -1.
    for (RwUInt32 k = 0; k < old.numOutputs && k < fresh.numOutputs; ++k) {
        fresh.outputs[k] = old.outputs[k];
    }
    // The scan includes the new node, so an edge from the old node to itself, copied just above,
    // ends up as an edge from the new node to itself.
    for (RwUInt32 i = 0; i < pipeline->numNodes; ++i) {
        RxPipelineNode &each = pipeline->nodes[i];
        for (RwUInt32 k = 0; k < each.numOutputs; ++k) {
            if (each.outputs[k] == static_cast<RwInt32>(oldIndex)) {
                each.outputs[k] = static_cast<RwInt32>(newIndex);
            }
        }
    }
    if (pipeline->entryPoint == oldIndex) {
        pipeline->entryPoint = newIndex;
    }
    // Removal comes last, when neither an edge nor the entry point names the old index any longer.
    rxPipelineNodeRemoveLocked(pipeline, oldIndex);
    return pipeline;
}

RxPipeline *RxLockedPipeDeleteNode(RxPipeline *pipeline, RxPipelineNode *node)
{
    RwUInt32 index = 0;
    if (!IsLockedPipeline(pipeline) || !IsLiveNode(pipeline, node, &index)) {
        return nullptr;
    }
    rxPipelineNodeRemoveLocked(pipeline, index);
    return pipeline;
}

RxPipeline *RxLockedPipeSetEntryPoint(RxPipeline *pipeline, RxPipelineNode *node)
{
    RwUInt32 index = 0;
    if (!IsLockedPipeline(pipeline) || !IsLiveNode(pipeline, node, &index)) {
        return nullptr;
    }
    // The entry is kept as an index, so it has to be corrected whenever the node it names is
    // replaced, as RxLockedPipeReplaceNode does.
    pipeline->entryPoint = index;
    return pipeline;
}

RxPipelineNode *RxLockedPipeGetEntryPoint(RxPipeline *pipeline)
{
    // In a pipeline without nodes the default entry 0 is out of range, so the result is null.
    if (!IsLockedPipeline(pipeline) || pipeline->entryPoint >= pipeline->numNodes) {
        return nullptr;
    }
    return &pipeline->nodes[pipeline->entryPoint];
}

RxPipeline *RxLockedPipeAddPath(RxPipeline *pipeline, RwInt32 *output, RxPipelineNode *input)
{
    RwUInt32 outputNode = 0;
    RwUInt32 inputIndex = 0;
    // An output that already feeds a node is refused, not redirected; delete its path first. Only
    // the two ends are checked here, and whether the graph as a whole can be sorted is settled at
    // unlock.
    if (!IsLockedPipeline(pipeline) || !OutputEntryIndex(pipeline, output, &outputNode) || *output != -1 ||
        !IsLiveNode(pipeline, input, &inputIndex)) {
        return nullptr;
    }
    *output = static_cast<RwInt32>(inputIndex);
    return pipeline;
}

RxPipeline *RxLockedPipeDeletePath(RxPipeline *pipeline, RwInt32 *output, RxPipelineNode *input)
{
    RwUInt32 outputNode = 0;
    RwUInt32 inputIndex = 0;
    // The caller must name the node the output feeds at present. A mismatch leaves the connection
    // untouched.
    if (!IsLockedPipeline(pipeline) || !OutputEntryIndex(pipeline, output, &outputNode) ||
        !rxPipelineNodeIndex(pipeline, input, &inputIndex) || *output != static_cast<RwInt32>(inputIndex)) {
        return nullptr;
    }
    *output = -1;
    return pipeline;
}

RxNodeDefinition *RxPipelineNodeCloneDefinition(RxPipelineNode *node, RxClusterDefinition *cluster)
{
    // Only nodes of locked pipelines (they have a sort record) take a new definition: a node of
    // an unlocked one holds a use count of the definition it has.
    if (!node || !node->nodeDef || !node->topSortData) {
        return nullptr;
    }
    // Refusing a cluster that is already listed keeps the clone from holding it twice. Callers
    // that may meet this case, such as RxPipelineInsertNode, test for it beforehand.
    if (cluster && ListsCluster(node->nodeDef, cluster)) {
        return nullptr;
    }
    // A definition with 32 clusters can still be cloned as it is, but not with another one added.
    if (node->nodeDef->numClustersOfInterest + (cluster ? 1 : 0) > rxNODEMAXCLUSTERSOFINTEREST) {
        PostError(rwERRORNODETOOMANYCLUSTERS);
        return nullptr;
    }
    return CloneDefinition(node, cluster);
}

RxPipeline *RxPipelineNodeRequestCluster(RxPipeline *pipeline, RxPipelineNode *node, RxClusterDefinition *cluster)
{
    if (!IsLockedPipeline(pipeline) || !IsLiveNode(pipeline, node, nullptr) || !cluster) {
        return nullptr;
    }
    RxNodeDefinition *const copy = RxPipelineNodeCloneDefinition(node, cluster);
    if (!copy) {
        return nullptr;
    }
    // The clone appends the requested cluster, so its entry is the last. Writing to it affects
    // this node alone, because other nodes sharing the old definition keep that one.
    copy->inputRequirements[copy->numClustersOfInterest - 1] = rxCLREQ_OPTIONAL;
    return pipeline;
}

RxPipeline *RxPipelineNodeReplaceCluster(RxPipeline *pipeline, RxPipelineNode *node, RxClusterDefinition *oldCluster,
                                         RxClusterDefinition *newCluster)
{
    if (!IsLockedPipeline(pipeline) || !IsLiveNode(pipeline, node, nullptr) || !oldCluster || !newCluster ||
        !ListsCluster(node->nodeDef, oldCluster)) {
        return nullptr;
    }
    // Cloning without an extra cluster gives the node a private definition of the same shape. Only
    // the cluster address changes below, so the new cluster inherits the old one's requirement,
    // forced presence and output validities.
    RxNodeDefinition *const copy = RxPipelineNodeCloneDefinition(node, nullptr);
    if (!copy) {
        return nullptr;
    }
    for (RwUInt32 i = 0; i < copy->numClustersOfInterest; ++i) {
        if (copy->clustersOfInterest[i].clusterDef == oldCluster) {
            copy->clustersOfInterest[i].clusterDef = newCluster;
            break;
        }
    }
    return pipeline;
}

RxPipeline *RxPipelineInsertNode(RxPipeline *pipeline, RxPipelineNode *before, RxPipelineNode *after,
                                 RxNodeDefinition *nodeDef)
{
    if (!pipeline || !nodeDef || (!before && !after)) {
        return nullptr;
    }
    RwUInt32 beforeIndex = 0;
    RwUInt32 afterIndex = 0;
    if (before && !rxPipelineNodeIndex(pipeline, before, &beforeIndex)) {
        return nullptr;
    }
    if (after && !rxPipelineNodeIndex(pipeline, after, &afterIndex)) {
        return nullptr;
    }
    // With no node before it, the new node can only be placed ahead of node 0, the entry position
    // after an unlock. With no node after it, it can only follow a node that has no outputs.
    if (!before && afterIndex != 0) {
        return nullptr;
    }
    if (!after && before->numOutputs != 0) {
        return nullptr;
    }
    RwUInt32 chosenOutput = 0;
    if (before && after) {
        bool found = false;
        for (RwUInt32 k = 0; before->outputs && k < before->numOutputs && !found; ++k) {
            // When several outputs feed the same node, the first one is taken and the others keep
            // their direct edge.
            if (before->outputs[k] == static_cast<RwInt32>(afterIndex)) {
                chosenOutput = k;
                found = true;
            }
        }
        if (!found) {
            return nullptr;
        }
    }
    // The clusters flowing at both ends; the new node asks for each.
    const RwUInt32 slots = pipeline->locked ? 0 : pipeline->packetNumClusterSlots;
    RxClusterDefinition **clusters = nullptr;
    RwUInt32 numClusters = 0;
    if (slots > 0) {
        // Each end can contribute at most one cluster per slot: with 3 slots there is room for 6
        // addresses, enough even if no cluster is shared.
        const size_t bytes = size_t(2) * slots * sizeof(RxClusterDefinition *);
        clusters = static_cast<RxClusterDefinition **>(RwMalloc(bytes, rxFUNCTIONHINT));
        if (!clusters) {
            rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
            return nullptr;
        }
        for (const RxPipelineNode *end : {before, after}) {
            for (RwUInt32 s = 0; end && end->slotClusterRefs && s < slots; ++s) {
                const RxPipelineCluster *const flowing = end->slotClusterRefs[s];
                if (!flowing || !flowing->clusterRef) {
                    continue;
                }
                // A cluster that flows through both ends is found twice but must be requested
                // once, since a second request for it would be refused.
                bool seen = false;
                for (RwUInt32 i = 0; i < numClusters && !seen; ++i) {
                    seen = clusters[i] == flowing->clusterRef;
                }
                if (!seen) {
                    clusters[numClusters++] = flowing->clusterRef;
                }
            }
        }
    }
    RwUInt32 newIndex = 0;
    const bool locked = RxPipelineLock(pipeline) != nullptr;
    const bool added = locked && RxLockedPipeAddFragment(pipeline, &newIndex, nodeDef, nullptr) != nullptr;
    bool edited = added;
    for (RwUInt32 i = 0; edited && i < numClusters; ++i) {
        // The node is looked up again by index, and its definition is read afresh, because each
        // accepted request replaces the definition with a new clone.
        RxPipelineNode *const node = &pipeline->nodes[newIndex];
        if (!ListsCluster(node->nodeDef, clusters[i])) {
            edited = RxPipelineNodeRequestCluster(pipeline, node, clusters[i]) != nullptr;
        }
    }
    if (clusters) {
        RwFree(clusters);
    }
    if (!edited) {
        // The pipeline is left as it was, unlocked again.
        if (added) {
            rxPipelineNodeRemoveLocked(pipeline, newIndex);
        }
        if (locked) {
            RxPipelineUnlock(pipeline);
        }
        return nullptr;
    }
    RxPipelineNode *const fresh = &pipeline->nodes[newIndex];
    if (before && after) {
        // The indices taken before locking are used here, not the before and after pointers, since
        // locking may have moved the node block.
        pipeline->nodes[beforeIndex].outputs[chosenOutput] = static_cast<RwInt32>(newIndex);
    }
    if (after && fresh->numOutputs > 0 && fresh->outputs[0] == -1) {
        fresh->outputs[0] = static_cast<RwInt32>(afterIndex);
    }
    if (!RxPipelineUnlock(pipeline)) {
        // Here a null result means the pipeline has been destroyed, so the caller must drop its
        // pointer. The refusals further up do not destroy it.
        RxPipelineDestroy(pipeline);
        return nullptr;
    }
    return pipeline;
}

void RwSortRecordsByKey(void *base, RwUInt32 count, RwUInt32 stride, RwUInt32 keyOffset, RwUInt32 minKey,
                        RwUInt32 maxKey)
{
    // The stride is tested before the offset so that stride - 4 cannot wrap; a 12-byte record
    // allows offsets up to 8. Equal bounds mean equal keys, which need no sorting.
    if (!base || stride < 4 || keyOffset > stride - 4 || minKey >= maxKey) {
        return;
    }
    auto *const records = static_cast<RwUInt8 *>(base);
    auto at = [records, stride](RwUInt32 i) { return records + size_t(i) * stride; };
    auto key = [&](RwUInt32 i) { return KeyAt(at(i), keyOffset); };
    if (count > 5) {
        // Radix-exchange partitioning from the top bit of maxKey down, ranges below six
        // records left to the insertion sort.
        struct Range {
            // The range covers records from low up to but not including high, and bit is the key
            // bit that will split it.
            RwUInt32 low, high;
            RwInt32 bit;
        };
        // Entries on the stack carry strictly falling bit numbers and are pushed only while the
        // bit is above 0, so at most 31 wait at a time.
        Range stack[33];
        RwUInt32 depth = 0;
        RwInt32 topBit = 31;
        // Bits above the highest one set in maxKey would not separate any key within the bounds,
        // so partitioning starts at that bit: for 0x50 it is bit 6. A key above maxKey is still
        // put in place by the insertion sort.
        while (topBit >= 0 && !(maxKey & (1u << topBit))) {
            --topBit;
        }
        Range range = {0, count, topBit};
        bool more = topBit >= 0;
        while (more) {
            const RwUInt32 mask = 1u << range.bit;
            // Records with the bit clear gather at the front and those with it set at the back.
            // With mask 4, keys 5 2 7 1 6 3 become 3 2 7 1 6 5, then 3 2 1 7 6 5, and both indices
            // meet at 3, the split.
            RwUInt32 i = range.low;
            RwUInt32 j = range.high;
            while (true) {
                while (i < j && !(key(i) & mask)) {
                    ++i;
                }
                while (i < j && (key(j - 1) & mask)) {
                    --j;
                }
                if (i >= j) {
                    break;
                }
                SwapRecords(at(i), at(j - 1), stride);
                ++i;
                --j;
            }
            const RwUInt32 split = i;
            const bool lowerMore = range.bit > 0 && split - range.low >= 6;
            const bool upperMore = range.bit > 0 && range.high - split >= 6;
            // The upper part waits on the stack while the lower one is split further by the next
            // bit down. Parts of fewer than six records, and those already split by bit 0, are not
            // pursued.
            if (upperMore && depth < 33) {
                stack[depth++] = {split, range.high, range.bit - 1};
            }
            if (lowerMore) {
                range = {range.low, split, range.bit - 1};
            } else if (depth > 0) {
                range = stack[--depth];
            } else {
                more = false;
            }
        }
    }
    if (count > 1) {
        // The smallest of the first five stands guard at the front.
        RwUInt32 smallest = 0;
        const RwUInt32 scan = count < 5 ? count : 5;
        for (RwUInt32 i = 1; i < scan; ++i) {
            // Among equal keys the last one is chosen, and the partitioning swaps distant records,
            // so records with equal keys do not keep their original order.
            if (key(i) <= key(smallest)) {
                smallest = i;
            }
        }
        SwapRecords(at(0), at(smallest), stride);
        for (RwUInt32 i = 1; i < count; ++i) {
            // After partitioning, the pieces are in order relative to each other, so a record with
            // a key within the bounds moves only inside its own small piece. With five records or
            // fewer, this pass does all the remaining sorting.
            for (RwUInt32 j = i; j > 0 && key(j) < key(j - 1); --j) {
                SwapRecords(at(j), at(j - 1), stride);
            }
        }
    }
}
