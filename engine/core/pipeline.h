// Pipelines: ordered graphs of nodes through which everything the engine renders is drawn.
// A node is an instance of a node definition (its code and the clusters of data it reads and
// writes). A pipeline is edited while locked (nodes added, outputs connected) and executed
// while unlocked; unlocking sorts the nodes, resolves which clusters flow along which edges and
// packs every per-node array into the pipeline's one node block. The heap, packets, clusters
// and render-state vectors the nodes work with: pipeline_heap.h.
#pragma once

#include "engine/core/types.h"

struct RwFreeList;
struct RxHeap;
struct RxPacket;
struct RxPipeline;
struct RxPipelineNode;
struct RxNodeDefinition;

// Render-state snapshot (values of eleven engine render states); see pipeline_heap.h.
struct RxRenderStateVector {
    RwUInt32 flags;  // bit 0 perspective, bit 1 z-test, bit 2 z-write, bit 3 vertex alpha
    RwUInt32 shadeMode;
    RwUInt32 srcBlend;
    RwUInt32 destBlend;
    struct RwRaster *textureRaster;
    RwUInt32 addressModeU;
    RwUInt32 addressModeV;
    RwUInt32 filterMode;
    RwRGBA borderColor;
    RwUInt32 fogType;
    RwRGBA fogColor;
};

// Identified by its address; the pipeline code reads the name and the default attributes.
struct RxClusterDefinition {
    const RwChar *name;
    RwUInt32 defaultStride;
    RwUInt32 defaultAttributes;
    const RwChar *attributeSet;
};

struct RxClusterRef {
    RxClusterDefinition *clusterDef;
    RwUInt32 forcePresent;  // nonzero: the node makes the cluster present on its outputs
    RwUInt32 reserved;
};

// Input requirement of a cluster of interest.
enum RxClusterValidityReq : RwUInt32 {
    rxCLREQ_DONTWANT = 0,
    rxCLREQ_REQUIRED = 1,
    rxCLREQ_OPTIONAL = 2,
};

// Validity of a cluster on a node output.
enum RxClusterValid : RwUInt32 {
    rxCLVALID_NOCHANGE = 0,  // passed through unchanged
    rxCLVALID_VALID = 1,     // made valid by the node
    rxCLVALID_INVALID = 2,   // invalidated by the node
};

struct RxOutputSpec {
    const RwChar *name;
    RxClusterValid *outputClusters;  // one per cluster of interest
    RxClusterValid allOtherClusters;
};

typedef RwBool (*RxNodeBodyFn)(RxPipelineNode *self, const struct RxPipelineNodeParam *params);
typedef RwBool (*RxNodeInitFn)(RxNodeDefinition *self);
typedef void (*RxNodeTermFn)(RxNodeDefinition *self);
typedef RwBool (*RxPipelineNodeInitFn)(RxPipelineNode *self);
typedef void (*RxPipelineNodeTermFn)(RxPipelineNode *self);
typedef RwBool (*RxPipelineNodeConfigFn)(RxPipelineNode *self, RxPipeline *pipeline);
typedef RwUInt32 (*RxConfigMsgHandlerFn)(RxPipelineNode *self, RwUInt32 msg, RwUInt32 intParam, void *ptrParam);

// Static records of the module providing the node, or editable copies made by the pipeline
// code (freed when no node record refers to them any more).
struct RxNodeDefinition {
    const RwChar *name;
    RxNodeBodyFn body;
    RxNodeInitFn nodeInit;                      // use count 0 -> 1
    RxNodeTermFn nodeTerm;                      // use count back to 0
    RxPipelineNodeInitFn pipelineNodeInit;      // each node at unlock
    RxPipelineNodeTermFn pipelineNodeTerm;      // each node at lock and destruction
    RxPipelineNodeConfigFn pipelineNodeConfig;  // each node at unlock, after every init
    RxConfigMsgHandlerFn configMsgHandler;
    RwUInt32 numClustersOfInterest;  // at most 32
    RxClusterRef *clustersOfInterest;
    RxClusterValidityReq *inputRequirements;
    RwUInt32 numOutputs;  // at most 32
    RxOutputSpec *outputs;
    RwUInt32 pipelineNodePrivateDataSize;
    RwUInt32 editable;
    RwInt32 useCount;  // unlocked pipeline nodes using the definition
    // Editable copies only: node records (locked or not, in any pipeline) referring to it.
    RwInt32 nodeRefCount;
};

// One per distinct cluster definition flowing in an unlocked pipeline, in its node block.
struct RxPipelineCluster {
    RxClusterDefinition *clusterRef;
    RwUInt32 creationAttributes;
};

struct RxPipelineRequirement {
    RxClusterDefinition *clusterDef;
    RxClusterValidityReq requirement;
    RwUInt32 slotIndex;
};

// Used only during unlock.
struct RxPipelineNodeTopSortData {
    RwUInt32 numIns;
    RwUInt32 numInsVisited;
    struct rxReqList *req;
};

struct RxPipelineNode {
    RxNodeDefinition *nodeDef;  // null only in a vacated record
    RwUInt32 numOutputs;
    RwInt32 *outputs;  // per output: the index of the node it feeds, or -1
    RxPipelineCluster **slotClusterRefs;
    RwUInt32 *slotsContinue;  // slot count + 1 output masks; element 0 the AND of the others
    void *privateData;
    RwInt32 *inputToClusterSlot;  // per cluster of interest: its packet slot here, or -1
    RxPipelineNodeTopSortData *topSortData;
    void *initializationData;
    RwUInt32 initializationDataSize;
};

// The packet state of a pipeline during execution.
enum RxPacketState : RwUInt32 {
    rxPKST_PACKETLESS = 0,
    rxPKST_UNUSED = 1,
    rxPKST_INUSE = 2,
    rxPKST_PENDING = 3,
};

struct RxPipeline {
    RwUInt32 locked;
    RwUInt32 numNodes;
    RxPipelineNode *nodes;  // the start of the node block
    RwUInt32 packetNumClusterSlots;
    RxPacketState packetState;
    RxPacket *embeddedPacket;
    RwUInt32 numInputRequirements;
    RxPipelineRequirement *inputRequirements;  // sorted by cluster-definition address
    void *superBlock;                          // the node block
    RwUInt32 superBlockSize;
    RwUInt32 entryPoint;  // entry node index while editing; 0 after every unlock
    RwUInt32 pluginId;
    RwUInt32 pluginData;
};

struct RxPipelineNodeParam {
    void *dataParam;  // the object being processed
    RxHeap *heap;
};

// Module data in the engine record (core module 0x409).
struct RxPipelineGlobals {
    RwFreeList *pipesFreeList;
    RxRenderStateVector defaultRenderStateVector;
    RwUInt32 reserved[2];
    RwUInt32 maxNodesPerPipeline;
    RxPipeline *currentAtomicPipeline;
    RxPipeline *currentWorldSectorPipeline;
    RxPipeline *currentMaterialPipeline;
    RxPipeline *reservedPipelines[3];
    RxPipeline *platformAtomicPipeline;
    RxPipeline *platformWorldSectorPipeline;
    RxPipeline *platformMaterialPipeline;
};

constexpr RwUInt32 rxPIPELINEMODULEID = 0x409;
constexpr RwUInt32 rxPIPELINEMAXNODES = 64;
constexpr RwUInt32 rxNODEMAXOUTPUTS = 32;
constexpr RwUInt32 rxNODEMAXCLUSTERSOFINTEREST = 32;

// Core error codes of pipeline editing and execution (plug-in id 1).
constexpr RwInt32 rwERRORPIPELINEUNREACHABLE = 28;  // cycle, or a node the entry cannot reach
constexpr RwInt32 rwERRORPIPELINEINVALIDATED = 29;  // an output invalidates a required cluster
constexpr RwInt32 rwERRORPIPELINEDUPLICATECLUSTER = 30;
constexpr RwInt32 rwERRORPIPELINENULLCLUSTER = 31;
constexpr RwInt32 rwERRORPIPELINESCRATCH = 32;     // scratch area or packet slots exhausted
constexpr RwInt32 rwERRORPIPELINESECONDROOT = 34;  // a node other than the entry has no input
constexpr RwInt32 rwERRORPIPELINEBADENTRY = 36;
constexpr RwInt32 rwERRORNODETOOMANYCLUSTERS = 40;
constexpr RwInt32 rwERRORNODETOOMANYOUTPUTS = 41;
constexpr RwInt32 rwERRORPIPELINETOOMANYNODES = 42;
constexpr RwInt32 rwERRORPIPELINENOTLOCKED = 52;

// Module. The open and close are the engine's module callbacks (instance, data offset, size):
// the open fails when the module is open already or the heap or freelist cannot be made.
void *RxPipelineModuleOpen(void *instance, RwInt32 offset, RwInt32 size);
void *RxPipelineModuleClose(void *instance, RwInt32 offset, RwInt32 size);
RxPipelineGlobals *RxPipelineGetGlobals();
void RxPipelineSetFreeListParams(RwInt32 recordsPerBlock, RwInt32 blocksToPreallocate);

// Pipelines.
RxPipeline *RxPipelineCreate();
void RxPipelineDestroy(RxPipeline *pipeline);
RxPipeline *RxPipelineClone(RxPipeline *pipeline);
RxPipeline *RxPipelineExecute(RxPipeline *pipeline, void *data, RwBool heapReset);
RxPipelineNode *RxPipelineFindNodeByName(RxPipeline *pipeline, const RwChar *name, RxPipelineNode *start,
                                         RwInt32 *outIndex);
RxPipelineNode *RxPipelineFindNodeByIndex(RxPipeline *pipeline, RwUInt32 index);

// Nodes. An output handle points at a node's output entry; an input handle is the node.
RwInt32 *RxPipelineNodeFindOutputByName(RxPipelineNode *node, const RwChar *outputName);
RwInt32 *RxPipelineNodeFindOutputByIndex(RxPipelineNode *node, RwUInt32 index);
RxPipelineNode *RxPipelineNodeFindInput(RxPipelineNode *node);
void *RxPipelineNodeCreateInitData(RxPipelineNode *node, RwUInt32 size);
void *RxPipelineNodeGetInitData(RxPipelineNode *node);
RwUInt32 RxPipelineNodeSendConfigMessage(RxPipelineNode *node, RwUInt32 msg, RwUInt32 intParam, void *ptrParam);
typedef RwBool (*RxPipelineNodeOutputCallBack)(RxPipelineNode *node, RxPipelineNode *outputNode, void *data);
RxPipelineNode *RxPipelineNodeForAllConnectedOutputs(RxPipelineNode *node, RxPipeline *pipeline,
                                                     RxPipelineNodeOutputCallBack callBack, void *data);
RxPipelineCluster *RxPipelineNodeGetPipelineCluster(RxPipelineNode *node, RwUInt32 clusterOfInterest);
RwUInt32 RxPipelineClusterGetCreationAttributes(RxPipelineCluster *cluster);
RxPipelineCluster *RxPipelineClusterSetCreationAttributes(RxPipelineCluster *cluster, RwUInt32 attributes);

// Editing (pipeline_edit.cpp, pipeline_unlock.cpp).
RxPipeline *RxPipelineLock(RxPipeline *pipeline);
RxPipeline *RxPipelineUnlock(RxPipeline *pipeline);
// Definitions up to a null one; output 0 of each added node feeds the next.
RxPipeline *RxLockedPipeAddFragment(RxPipeline *pipeline, RwUInt32 *firstIndex, RxNodeDefinition *nodeDef0, ...);
RxPipeline *RxLockedPipeAddFragmentArray(RxPipeline *pipeline, RwUInt32 *firstIndex, RxNodeDefinition *const *nodeDefs,
                                         RwUInt32 count);
RxPipeline *RxLockedPipeReplaceNode(RxPipeline *pipeline, RxPipelineNode *node, RxNodeDefinition *nodeDef);
RxPipeline *RxLockedPipeDeleteNode(RxPipeline *pipeline, RxPipelineNode *node);
RxPipeline *RxLockedPipeSetEntryPoint(RxPipeline *pipeline, RxPipelineNode *node);
RxPipelineNode *RxLockedPipeGetEntryPoint(RxPipeline *pipeline);
RxPipeline *RxLockedPipeAddPath(RxPipeline *pipeline, RwInt32 *output, RxPipelineNode *input);
RxPipeline *RxLockedPipeDeletePath(RxPipeline *pipeline, RwInt32 *output, RxPipelineNode *input);
RxNodeDefinition *RxPipelineNodeCloneDefinition(RxPipelineNode *node, RxClusterDefinition *cluster);
RxPipeline *RxPipelineNodeRequestCluster(RxPipeline *pipeline, RxPipelineNode *node, RxClusterDefinition *cluster);
RxPipeline *RxPipelineNodeReplaceCluster(RxPipeline *pipeline, RxPipelineNode *node, RxClusterDefinition *oldCluster,
                                         RxClusterDefinition *newCluster);
RxPipeline *RxPipelineInsertNode(RxPipeline *pipeline, RxPipelineNode *before, RxPipelineNode *after,
                                 RxNodeDefinition *nodeDef);

// Sorts fixed-size records in place by the unsigned 32-bit key at keyOffset of each.
void RwSortRecordsByKey(void *base, RwUInt32 count, RwUInt32 stride, RwUInt32 keyOffset, RwUInt32 minKey,
                        RwUInt32 maxKey);

// Engine-internal: the module's registration (core module 0x409).
RwInt32 rwPipelineModuleRegister();
