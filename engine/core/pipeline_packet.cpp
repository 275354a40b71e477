// Packets and clusters (the data node bodies pass along a pipeline, kept in the global heap)
// and render-state vectors.
#include <cstring>

#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/pipeline_heap.h"
#include "engine/core/pipeline_internal.h"

namespace {

// Carries a pipeline's single embedded packet from node to node and looks after the clusters
// stored behind it. PointPacketAt lends the packet the current node's slot tables, which
// RxClusterLockWrite uses to turn a node's own cluster number into a packet slot and the dispatch
// functions use to see which clusters go on. Cluster data counts as owned by the global heap
// unless flagged external, and that flag decides whether replacing or clearing it frees the block.
// A node body creates the packet, locks and fills clusters, then dispatches. The render-state
// functions copy a shared default vector or read the driver's current states.
void PointPacketAt(RxPacket *packet, RxPipelineNode *node)
{
    packet->inputToClusterSlot = node->inputToClusterSlot;
    packet->slotsContinue = node->slotsContinue;
    packet->slotClusterRefs = node->slotClusterRefs;
    // A node without a slot table gets a count of 0, so the range test in RxClusterLockWrite turns
    // down any index.
    packet->numInputSlots = node->nodeDef && node->inputToClusterSlot ? node->nodeDef->numClustersOfInterest : 0;
}

// The pointer stays in the cluster after the free, so a caller has to overwrite cluster->data at
// once or the block could be freed twice.
void FreeOwnedData(RxCluster *cluster)
{
    if (cluster->data && !(cluster->flags & rxCLFLAGS_EXTERNAL)) {
        RxHeapFree(rxPipelineGlobalHeap(), cluster->data);
    }
}

// Leaves currentData and attributes alone. With clusterRef null, the next RxClusterLockWrite on
// this slot binds it again and reloads the attributes from the record it finds.
void ClearCluster(RxCluster *cluster)
{
    FreeOwnedData(cluster);
    cluster->flags = 0;
    cluster->stride = 0;
    cluster->data = nullptr;
    cluster->numAlloced = 0;
    cluster->numUsed = 0;
    cluster->clusterRef = nullptr;
}

// The value starts at 0, which is what callers see if the driver call writes nothing.
RwUInt32 StateValue(RwInt32 state)
{
    RwUInt32 value = 0;
    RwRenderStateGet(static_cast<RwRenderState>(state), &value);
    return value;
}

void FillDefaults(RxRenderStateVector *vector)
{
    // Same bit order as in RxRenderStateVectorLoadDriverState: 7 is 1 + 2 + 4, so texture
    // perspective, z test and z write are on and vertex alpha (8) is off.
    vector->flags = 7;
    vector->shadeMode = 2;
    vector->srcBlend = 5;
    vector->destBlend = 6;
    vector->textureRaster = nullptr;
    vector->addressModeU = 1;
    vector->addressModeV = 1;
    vector->filterMode = 2;
    vector->borderColor = {0xFF, 0xFF, 0xFF, 0xFF};
    vector->fogType = 0;
    vector->fogColor = {0xFF, 0xFF, 0xFF, 0xFF};
}

bool EngineStarted() { return RWSRCGLOBAL(engineStatus) == rwENGINESTATUSSTARTED; }

}  // namespace

// Allocates nothing: it hands out the packet embedded in the executing pipeline, marks it in use
// and points it at the node. Without a pipeline in the execution context the result is null.
RxPacket *RxPacketCreate(RxPipelineNode *node)
{
    RxPipeline *const pipeline = rxExecutionContext().pipeline;
    if (!pipeline || !pipeline->embeddedPacket || !node) {
        return nullptr;
    }
    RxPacket *const packet = pipeline->embeddedPacket;
    pipeline->packetState = rxPKST_INUSE;
    PointPacketAt(packet, node);
    return packet;
}

// Maps the node's cluster number to a packet slot and makes the data there writable. The result is
// null for an index out of range, for a cluster that has no slot at this node (entry -1), or when
// a private copy can't be allocated.
RxCluster *RxClusterLockWrite(RxPacket *packet, RwUInt32 clusterOfInterest)
{
    if (!packet || !packet->inputToClusterSlot || clusterOfInterest >= packet->numInputSlots) {
        return nullptr;
    }
    const RwInt32 slot = packet->inputToClusterSlot[clusterOfInterest];
    if (slot < 0 || static_cast<RwUInt32>(slot) >= packet->numClusters) {
        return nullptr;
    }
    RxCluster *const cluster = RxPacketGetCluster(packet, static_cast<RwUInt32>(slot));
    // First use of the slot since it was cleared: bind it to the node's cluster record and take
    // the attributes the cluster starts with.
    if (!cluster->clusterRef && packet->slotClusterRefs) {
        cluster->clusterRef = packet->slotClusterRefs[slot];
        cluster->attributes = cluster->clusterRef ? cluster->clusterRef->creationAttributes : 0;
    }
    cluster->flags |= rxCLFLAGS_MODIFIED;
    // External data that may not be modified is replaced by a heap copy. With 100 elements
    // allocated, 60 used and a stride of 12, the new block has 1200 bytes and 720 are copied.
    if ((cluster->flags & rxCLFLAGS_EXTERNAL) && !(cluster->flags & rxCLFLAGS_EXTERNALMODIFIABLE)) {
        void *const external = cluster->data;
        const RwUInt32 used = cluster->numUsed;
        // Flag and pointer are dropped before the allocation so that RxClusterInitializeData finds
        // no old block to free; both are put back if it fails.
        cluster->flags &= static_cast<RwUInt16>(~rxCLFLAGS_EXTERNAL);
        cluster->data = nullptr;
        if (!RxClusterInitializeData(cluster, cluster->numAlloced, cluster->stride)) {
            cluster->flags |= rxCLFLAGS_EXTERNAL;
            cluster->data = external;
            return nullptr;
        }
        // RxClusterInitializeData has set numUsed to 0, hence the saved count.
        cluster->numUsed = used;
        if (used > 0 && external) {
            std::memcpy(cluster->data, external, size_t(used) * cluster->stride);
        }
    }
    cluster->currentData = cluster->data;
    return cluster;
}

RxCluster *RxClusterSetStride(RxCluster *cluster, RwUInt32 stride)
{
    cluster->stride = static_cast<RwUInt16>(stride);
    return cluster;
}

RxCluster *RxClusterSetExternalData(RxCluster *cluster, void *data, RwUInt32 stride, RwUInt32 numElements)
{
    // Setting the pointer the cluster already holds must not free it first.
    if (cluster->data != data) {
        FreeOwnedData(cluster);
    }
    // EXTERNALMODIFIABLE is not set here, so unless the cluster already has it, a later
    // RxClusterLockWrite copies the data before handing it out.
    cluster->flags |= rxCLFLAGS_CLUSTERVALID | rxCLFLAGS_EXTERNAL;
    cluster->data = data;
    cluster->currentData = data;
    cluster->numAlloced = numElements;
    cluster->numUsed = numElements;
    cluster->stride = static_cast<RwUInt16>(stride);
    return cluster;
}

// Unlike RxClusterSetExternalData this doesn't mark the data external. A cluster without that flag
// later passes the block to RxHeapFree, so the block must then come from the global heap.
RxCluster *RxClusterSetData(RxCluster *cluster, void *data, RwUInt32 stride, RwUInt32 numElements)
{
    if (cluster->data != data) {
        FreeOwnedData(cluster);
    }
    cluster->flags |= rxCLFLAGS_CLUSTERVALID;
    cluster->data = data;
    cluster->currentData = data;
    cluster->numAlloced = numElements;
    cluster->numUsed = numElements;
    cluster->stride = static_cast<RwUInt16>(stride);
    return cluster;
}

RxCluster *RxClusterInitializeData(RxCluster *cluster, RwUInt32 numElements, RwUInt32 stride)
{
    // Multiplied in 64 bits because the heap takes a 32-bit size: 0x10000 elements of 0x10000
    // bytes would wrap to 0, but are refused here.
    const RwUInt64 bytes = RwUInt64(numElements) * stride;
    if (bytes > 0xFFFFFFFFu) {
        return nullptr;
    }
    void *const data = RxHeapAlloc(rxPipelineGlobalHeap(), static_cast<RwUInt32>(bytes));
    if (!data) {
        return nullptr;
    }
    // The old block goes only after the new one is in hand, so a failed allocation leaves the
    // cluster as it was.
    FreeOwnedData(cluster);
    cluster->flags |= rxCLFLAGS_CLUSTERVALID;
    cluster->data = data;
    cluster->currentData = data;
    cluster->numAlloced = numElements;
    cluster->numUsed = 0;
    cluster->stride = static_cast<RwUInt16>(stride);
    return cluster;
}

RxCluster *RxClusterResizeData(RxCluster *cluster, RwUInt32 numElements)
{
    // Only the heap's own data can be resized.
    if (!cluster->data || (cluster->flags & rxCLFLAGS_EXTERNAL)) {
        return nullptr;
    }
    const RwUInt64 bytes = RwUInt64(numElements) * cluster->stride;
    if (bytes > 0xFFFFFFFFu) {
        return nullptr;
    }
    // The block may move, so both data pointers are renewed below; on failure the cluster keeps
    // its old block and counts.
    void *const data = RxHeapRealloc(rxPipelineGlobalHeap(), cluster->data, static_cast<RwUInt32>(bytes), 0);
    if (!data) {
        return nullptr;
    }
    cluster->flags |= rxCLFLAGS_CLUSTERVALID;
    cluster->data = data;
    cluster->currentData = data;
    cluster->numAlloced = numElements;
    // Shrinking below the used count cuts it: 100 used elements resized to 40 leave 40.
    if (cluster->numUsed > numElements) {
        cluster->numUsed = numElements;
    }
    return cluster;
}

// Keeps clusterRef, unlike ClearCluster, so the slot stays bound to its cluster and can be filled
// again.
void RxClusterDestroyData(RxCluster *cluster)
{
    FreeOwnedData(cluster);
    cluster->data = nullptr;
    cluster->numAlloced = 0;
    cluster->numUsed = 0;
    cluster->flags = 0;
}

RwUInt32 RxClusterGetAttributes(RxCluster *cluster) { return cluster ? cluster->attributes : 0xFFFFFFFFu; }

RxCluster *RxClusterSetAttributes(RxCluster *cluster, RwUInt32 attributes)
{
    if (!cluster) {
        return nullptr;
    }
    cluster->attributes = attributes;
    return cluster;
}

// Returns the node behind an output, or null if the output is unconnected or out of range. A live
// packet is prepared for that node on the way; without one the target is still returned.
RxPipelineNode *RxPacketDispatchToOutput(RxPipeline *pipeline, RxPipelineNode *node, RwUInt32 output)
{
    if (!pipeline || !rxPipelineNodeIndex(pipeline, node, nullptr) || !node->outputs || output >= node->numOutputs) {
        return nullptr;
    }
    const RwInt32 target = node->outputs[output];
    if (target < 0 || static_cast<RwUInt32>(target) >= pipeline->numNodes) {
        return nullptr;
    }
    RxPipelineNode *const targetNode = &pipeline->nodes[target];
    RxPacket *const packet = pipeline->embeddedPacket;
    if (pipeline->packetState > rxPKST_UNUSED && packet) {
        const RwUInt32 bit = 1u << output;
        // Entry 0 is the AND of the node's cluster masks, so a set bit means nothing is dropped on
        // this output and the loop can be skipped.
        if (packet->slotsContinue && !(packet->slotsContinue[0] & bit)) {
            for (RwUInt32 slot = packet->numClusters; slot-- > 0;) {
                RxCluster *const cluster = RxPacketGetCluster(packet, slot);
                // The mask of slot s is at s + 1. With masks 3 and 1 for slots 0 and 1, output 1
                // (bit 2) keeps slot 0 and clears slot 1.
                if (!(packet->slotsContinue[slot + 1] & bit) && cluster->clusterRef) {
                    ClearCluster(cluster);
                }
            }
        }
        // Comes after the clearing, which still needs the old node's slotsContinue.
        PointPacketAt(packet, targetNode);
        pipeline->packetState = rxPKST_PENDING;
    }
    return targetNode;
}

// Moves the clusters the destination asks for into its own packet, ends the source packet and
// leaves the destination's packet waiting at its first node.
void RxPacketDispatchToPipeline(RxPipeline *source, RxPipeline *destination)
{
    if (!source || !destination || source->packetState <= rxPKST_UNUSED || !source->embeddedPacket ||
        !destination->embeddedPacket || destination->numNodes == 0) {
        return;
    }
    RxPacket *const from = source->embeddedPacket;
    RxPacket *const to = destination->embeddedPacket;
    RxPipelineNode *const entry = &destination->nodes[0];
    for (RwUInt32 r = 0; r < destination->numInputRequirements; ++r) {
        const RxPipelineRequirement &requirement = destination->inputRequirements[r];
        if (requirement.slotIndex >= to->numClusters) {
            continue;
        }
        for (RwUInt32 s = 0; s < from->numClusters; ++s) {
            RxCluster *const cluster = RxPacketGetCluster(from, s);
            // The outer clusterRef is the source pipeline's record and the inner one its cluster
            // definition. Records belong to one pipeline, so matching goes by definition.
            if (!cluster->clusterRef || cluster->clusterRef->clusterRef != requirement.clusterDef) {
                continue;
            }
            if (cluster->data) {
                RxCluster *const target = RxPacketGetCluster(to, requirement.slotIndex);
                *target = *cluster;
                // The copied record still points at the source pipeline's cluster record, so it is
                // bound to the destination's.
                target->clusterRef = entry->slotClusterRefs ? entry->slotClusterRefs[requirement.slotIndex] : nullptr;
                // Ownership has moved; without this, RxPacketDestroy below would free the block
                // the destination now holds.
                cluster->data = nullptr;
            }
            break;
        }
    }
    RxPacketDestroy(from);
    PointPacketAt(to, entry);
    destination->packetState = rxPKST_PENDING;
}

// Ends the packet's use without freeing the packet, which is embedded in the pipeline. Slots
// without a clusterRef are skipped.
void RxPacketDestroy(RxPacket *packet)
{
    if (!packet) {
        return;
    }
    if (packet->pipeline) {
        packet->pipeline->packetState = rxPKST_UNUSED;
    }
    for (RwUInt32 s = 0; s < packet->numClusters; ++s) {
        RxCluster *const cluster = RxPacketGetCluster(packet, s);
        if (cluster->clusterRef) {
            ClearCluster(cluster);
        }
    }
    packet->flags = 0;
}

// After engine start this copies the global default. Before that it accepts just the global vector
// itself and fills in the built-in values, which is how the default gets its contents.
RxRenderStateVector *RxRenderStateVectorSetDefault(RxRenderStateVector *vector)
{
    if (!vector) {
        rwErrorPost(RwErrorMakeCode(rwERRORNULLPOINTER));
        return nullptr;
    }
    RxRenderStateVector *const own = &RxPipelineGetGlobals()->defaultRenderStateVector;
    if (EngineStarted()) {
        if (vector != own) {
            *vector = *own;
        }
        return vector;
    }
    if (vector != own) {
        rwErrorPost(RwErrorMakeCode(rwERRORENGINENOTSTARTED));
        return nullptr;
    }
    FillDefaults(vector);
    return vector;
}

// The pointer leads to the shared global vector, so it must not be passed to
// RxRenderStateVectorDestroy.
const RxRenderStateVector *RxRenderStateVectorGetDefault()
{
    if (!EngineStarted()) {
        rwErrorPost(RwErrorMakeCode(rwERRORENGINENOTSTARTED));
        return nullptr;
    }
    return &RxPipelineGetGlobals()->defaultRenderStateVector;
}

RxRenderStateVector *RxRenderStateVectorCreate(RwBool fromDriver)
{
    if (!EngineStarted()) {
        rwErrorPost(RwErrorMakeCode(rwERRORENGINENOTSTARTED));
        return nullptr;
    }
    auto *const vector = static_cast<RxRenderStateVector *>(RwMalloc(sizeof(RxRenderStateVector), rxOBJECTHINT));
    if (!vector) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, sizeof(RxRenderStateVector)));
        return nullptr;
    }
    if (fromDriver) {
        RxRenderStateVectorLoadDriverState(vector);
    } else {
        *vector = RxPipelineGetGlobals()->defaultRenderStateVector;
    }
    return vector;
}

RxRenderStateVector *RxRenderStateVectorLoadDriverState(RxRenderStateVector *vector)
{
    if (!vector) {
        rwErrorPost(RwErrorMakeCode(rwERRORNULLPOINTER));
        return nullptr;
    }
    const RwInt32 flagStates[] = {rwRENDERSTATETEXTUREPERSPECTIVE, rwRENDERSTATEZTESTENABLE, rwRENDERSTATEZWRITEENABLE,
                                  rwRENDERSTATEVERTEXALPHAENABLE};
    vector->flags = 0;
    // Bit n of flags stands for entry n of flagStates, so the order of that array fixes the
    // meaning of the bits.
    for (RwUInt32 bit = 0; bit < 4; ++bit) {
        if (StateValue(flagStates[bit])) {
            vector->flags |= 1u << bit;
        }
    }
    vector->shadeMode = StateValue(rwRENDERSTATESHADEMODE);
    vector->srcBlend = StateValue(rwRENDERSTATESRCBLEND);
    vector->destBlend = StateValue(rwRENDERSTATEDESTBLEND);
    vector->textureRaster = nullptr;
    RwRenderStateGet(rwRENDERSTATETEXTURERASTER, &vector->textureRaster);
    RwUInt32 address = 0;
    // One combined address mode serves both axes; if it can't be read, U and V are queried
    // separately.
    if (RwRenderStateGet(rwRENDERSTATETEXTUREADDRESS, &address)) {
        vector->addressModeU = address;
        vector->addressModeV = address;
    } else {
        vector->addressModeU = StateValue(rwRENDERSTATETEXTUREADDRESSU);
        vector->addressModeV = StateValue(rwRENDERSTATETEXTUREADDRESSV);
    }
    vector->filterMode = StateValue(rwRENDERSTATETEXTUREFILTER);
    const RwUInt32 border = StateValue(rwRENDERSTATEBORDERCOLOR);
    // The colour's four bytes are copied in memory order, without rearranging channels.
    std::memcpy(&vector->borderColor, &border, sizeof border);
    vector->fogType = StateValue(rwRENDERSTATEFOGTYPE);
    const RwUInt32 fog = StateValue(rwRENDERSTATEFOGCOLOR);
    std::memcpy(&vector->fogColor, &fog, sizeof fog);
    return vector;
}

void RxRenderStateVectorDestroy(RxRenderStateVector *vector)
{
    if (!vector) {
        rwErrorPost(RwErrorMakeCode(rwERRORNULLPOINTER));
        return;
    }
    RwFree(vector);
}
