// The hierarchical animation plug-in (0x11E): its registration, the schemes it registers, and
// animation hierarchies: records from a freelist with their node and matrix arrays, sub-
// hierarchies that share a parent's arrays, and the binding of nodes to frames by id.
#include "engine/world/hanim.h"

#include <cstdint>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/memory.h"
#include "engine/core/plugin_offsets.h"

namespace {

// Builds hierarchy records and ties them to frame trees. Opening the engine creates the freelist
// the records come from, so no hierarchy can be made before that. A full hierarchy owns its node
// and matrix arrays, while a sub-hierarchy points into its parent's and must not outlive it. Nodes
// start unbound: a hierarchy is first hung on a top frame, then attaching walks that frame's tree
// and binds the nodes whose ids match. Frame ids and the link from frame to hierarchy live in
// extension data found through one shared offset, which stays negative until the plug-in is
// attached.
constexpr RwUInt32 freeListHint = 0x4011E;
constexpr RwUInt32 hierarchyHint = 0x3011E;

RwInt32 entriesPerBlock = 128;
RwInt32 blocksToPreallocate = 1;
RwFreeList freeListSpace;
RwFreeList *freeList = nullptr;

const RtAnimInterpolatorInfo standardScheme = {
    rpHANIMSTDKEYFRAMETYPEID,   rpHANIMSTDKEYFRAMESIZE,       static_cast<RwInt32>(sizeof(RpHAnimKeyFrame)),
    RpHAnimKeyFrameApply,       RpHAnimKeyFrameBlend,         RpHAnimKeyFrameInterpolate,
    RpHAnimKeyFrameAdd,         RpHAnimKeyFrameMulRecip,      RpHAnimKeyFrameStreamRead,
    RpHAnimKeyFrameStreamWrite, RpHAnimKeyFrameStreamGetSize, 0,
};

// Apply, blend and add are the standard callbacks, because both schemes interpolate into the same
// float RpHAnimInterpFrame; only the code that touches stored keyframes differs.
const RtAnimInterpolatorInfo compressedScheme = {
    rpHANIMCOMPRESSEDKEYFRAMETYPEID,
    rpHANIMSTDKEYFRAMESIZE,
    static_cast<RwInt32>(sizeof(RpHAnimCompressedKeyFrame)),
    RpHAnimKeyFrameApply,
    RpHAnimKeyFrameBlend,
    RpHAnimCompressedKeyFrameInterpolate,
    RpHAnimKeyFrameAdd,
    RpHAnimCompressedKeyFrameMulRecip,
    RpHAnimCompressedKeyFrameStreamRead,
    RpHAnimCompressedKeyFrameStreamWrite,
    RpHAnimCompressedKeyFrameStreamGetSize,
    static_cast<RwInt32>(sizeof(RpHAnimCompressedAnimData)),
};

void *PluginOpen(void *instance, RwInt32, RwInt32)
{
    freeList = RwFreeListCreateAndPreallocateSpace(sizeof(RpHAnimHierarchy), entriesPerBlock, alignof(RpHAnimHierarchy),
                                                   blocksToPreallocate, &freeListSpace, freeListHint);
    if (!freeList) {
        return nullptr;
    }
    RtAnimRegisterInterpolationScheme(&standardScheme);
    return instance;
}

void *PluginClose(void *instance, RwInt32, RwInt32)
{
    if (freeList) {
        RwFreeListDestroy(freeList);
        freeList = nullptr;
    }
    return instance;
}

// Whether the node flags' pushes ever nest deeper than the matrix stack.
bool NestsTooDeep(RwInt32 numNodes, const RwUInt32 *nodeFlags)
{
    // A node with both flags pushes and pops at once and leaves the depth alone, and a pop at
    // depth 0 is ignored. With a limit of 31, 31 open pushes pass and the 32nd returns true.
    RwInt32 depth = 0;
    for (RwInt32 i = 0; i < numNodes; ++i) {
        const RwUInt32 f = nodeFlags[i] & (rpHANIMPUSHPARENTMATRIX | rpHANIMPOPPARENTMATRIX);
        if (f == rpHANIMPUSHPARENTMATRIX) {
            if (++depth > rpHANIMMAXSTACKDEPTH) {
                return true;
            }
        } else if (f == rpHANIMPOPPARENTMATRIX && depth > 0) {
            --depth;
        }
    }
    return false;
}

RwInt32 *ExtensionOffset()
{
    // A negative offset means the frame extension is not registered, and the frame accessors test
    // for it before they compute an address.
    static RwInt32 offset = -1;
    return &offset;
}

// Visits the frame and its descendants depth first.
template <typename Visit>
void ForFrameAndDescendants(RwFrame *top, Visit visit)
{
    // Follows child, next and parent links, so deep trees cost no recursion. From a leaf it climbs
    // to the nearest ancestor with a sibling: for top A with children B and C, where B has child
    // D, the order is A, B, D, C. Stopping at top keeps the walk out of top's own siblings.
    RwFrame *f = top;
    while (f) {
        visit(f);
        if (f->child) {
            f = f->child;
            continue;
        }
        while (f != top && !f->next) {
            f = RwFrameGetParent(f);
        }
        if (f == top) {
            return;
        }
        f = f->next;
    }
}

// With everyID set, onlyID is ignored. Nodes that share an id all get the frame, and when several
// frames share an id the last one visited wins. The frame is updated even if no node matched.
void AttachFrameToNodes(RpHAnimHierarchy *hierarchy, RwFrame *frame, RwInt32 onlyID, bool everyID)
{
    const RwInt32 id = RpHAnimFrameGetID(frame);
    for (RwInt32 i = 0; i < hierarchy->numNodes; ++i) {
        if (hierarchy->pNodeInfo[i].nodeID == id && (everyID || id == onlyID)) {
            hierarchy->pNodeInfo[i].pFrame = frame;
        }
    }
    RwFrameUpdateObjects(frame);
}

}  // namespace

RpHAnimFrameExtension *rpHAnimFrameExtension(RwFrame *frame)
{
    return reinterpret_cast<RpHAnimFrameExtension *>(reinterpret_cast<char *>(frame) + *ExtensionOffset());
}

void rpHAnimSetExtensionOffset(RwInt32 offset)
{
    *ExtensionOffset() = offset;
    rwPluginOffsetClearOnClose(ExtensionOffset());
}

RwBool RpHAnimPluginAttach()
{
    if (RwEngineRegisterPlugin(0, rwID_HANIMPLUGIN, PluginOpen, PluginClose) < 0) {
        return 0;
    }
    return rpHAnimFrameExtensionRegister();
}

// Opening the engine registers only the standard scheme, so a program that plays type 2 animations
// has to call this itself.
RwBool RpHAnimRegisterCompressedKeyFrameScheme() { return RtAnimRegisterInterpolationScheme(&compressedScheme); }

// The values are read only when the plug-in opens, so a call made later does not resize a freelist
// that already exists.
void RpHAnimHierarchySetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    entriesPerBlock = blockSize;
    blocksToPreallocate = numBlocksToPrealloc;
}

RpHAnimHierarchy *RpHAnimHierarchyCreate(RwInt32 numNodes, const RwUInt32 *nodeFlags, const RwInt32 *nodeIDs,
                                         RwInt32 flags, RwInt32 maxInterpKeyFrameSize)
{
    if (!freeList || numNodes < 0 || (nodeFlags && NestsTooDeep(numNodes, nodeFlags))) {
        return nullptr;
    }
    auto *const hierarchy = static_cast<RpHAnimHierarchy *>(RwEngineFreeListAlloc(freeList, hierarchyHint));
    if (!hierarchy) {
        return nullptr;
    }
    // Zeroing lets RpHAnimHierarchyDestroy clean up a half-built record, since it skips null
    // pointers.
    std::memset(hierarchy, 0, sizeof(*hierarchy));
    // The sub-hierarchy bit is stripped because this record owns its arrays; with the bit set,
    // destruction would leave them allocated.
    hierarchy->flags = flags & ~rpHANIMHIERARCHYSUBHIERARCHY;
    hierarchy->numNodes = numNodes;
    hierarchy->parentHierarchy = hierarchy;
    // The matrix update reads every node as a standard interpolated keyframe until an animation
    // of another scheme is set: each node gets at least that much room.
    hierarchy->currentAnim = RtAnimInterpolatorCreate(
        numNodes, maxInterpKeyFrameSize > rpHANIMSTDKEYFRAMESIZE ? maxInterpKeyFrameSize : rpHANIMSTDKEYFRAMESIZE);
    // An empty hierarchy still asks for one node record, so a null pointer here can only mean that
    // the allocation failed.
    const size_t nodeBytes = static_cast<size_t>(numNodes > 0 ? numNodes : 1) * sizeof(RpHAnimNodeInfo);
    hierarchy->pNodeInfo = static_cast<RpHAnimNodeInfo *>(RwMalloc(nodeBytes, hierarchyHint));
    bool ok = hierarchy->currentAnim && hierarchy->pNodeInfo;
    if (ok && !(flags & rpHANIMHIERARCHYNOMATRICES)) {
        // The 15 spare bytes leave room to round the start up to a multiple of 16. A block at
        // 0x1008 gives 0x1017 after the addition and 0x1010 after the mask. The unaligned pointer
        // is kept because that is the one to free.
        const size_t matrixBytes = static_cast<size_t>(numNodes) * sizeof(RwMatrix) + 15;
        hierarchy->pMatrixArrayUnaligned = RwMalloc(matrixBytes, hierarchyHint);
        ok = hierarchy->pMatrixArrayUnaligned != nullptr;
        if (ok) {
            const auto address = (reinterpret_cast<std::uintptr_t>(hierarchy->pMatrixArrayUnaligned) + 15) &
                                 ~static_cast<std::uintptr_t>(15);
            hierarchy->pMatrixArray = reinterpret_cast<RwMatrix *>(address);
            for (RwInt32 i = 0; i < numNodes; ++i) {
                RwMatrixSetIdentity(&hierarchy->pMatrixArray[i]);
            }
        }
    }
    if (!ok) {
        RpHAnimHierarchyDestroy(hierarchy);
        return nullptr;
    }
    for (RwInt32 i = 0; i < numNodes; ++i) {
        hierarchy->pNodeInfo[i].nodeID = nodeIDs ? nodeIDs[i] : 0;
        hierarchy->pNodeInfo[i].nodeIndex = i;
        hierarchy->pNodeInfo[i].flags = nodeFlags ? static_cast<RwInt32>(nodeFlags[i]) : 0;
        hierarchy->pNodeInfo[i].pFrame = nullptr;
    }
    return hierarchy;
}

RpHAnimHierarchy *RpHAnimHierarchyCreateFromHierarchy(RpHAnimHierarchy *hierarchy, RwInt32 flags,
                                                      RwInt32 maxInterpKeyFrameSize)
{
    // The flags are passed as null and copied afterwards, so the nesting check is not repeated for
    // them. The copy has its own arrays and interpolator, but no parent frame, no bound nodes and
    // not the source's animation.
    RpHAnimHierarchy *const copy =
        RpHAnimHierarchyCreate(hierarchy->numNodes, nullptr, nullptr, flags, maxInterpKeyFrameSize);
    if (!copy) {
        return nullptr;
    }
    for (RwInt32 i = 0; i < hierarchy->numNodes; ++i) {
        copy->pNodeInfo[i].nodeID = hierarchy->pNodeInfo[i].nodeID;
        copy->pNodeInfo[i].nodeIndex = hierarchy->pNodeInfo[i].nodeIndex;
        copy->pNodeInfo[i].flags = hierarchy->pNodeInfo[i].flags;
    }
    return copy;
}

RpHAnimHierarchy *RpHAnimHierarchyDestroy(RpHAnimHierarchy *hierarchy)
{
    // A sub-hierarchy's node and matrix pointers lead into its parent's allocations, so only its
    // interpolator and its record are released.
    if (!(hierarchy->flags & rpHANIMHIERARCHYSUBHIERARCHY)) {
        if (hierarchy->pMatrixArrayUnaligned) {
            RwFree(hierarchy->pMatrixArrayUnaligned);
        }
        if (hierarchy->pNodeInfo) {
            RwFree(hierarchy->pNodeInfo);
        }
    }
    if (hierarchy->currentAnim) {
        RtAnimInterpolatorDestroy(hierarchy->currentAnim);
    }
    if (hierarchy->parentFrame) {
        RpHAnimFrameExtension *const extension = rpHAnimFrameExtension(hierarchy->parentFrame);
        // The frame may carry another hierarchy: a sub-hierarchy takes its parentFrame from a node
        // without entering itself in the frame's extension. Only a link to this very record is
        // cleared.
        if (extension->hierarchy == hierarchy) {
            extension->hierarchy = nullptr;
        }
    }
    RwEngineFreeListFree(freeList, hierarchy);
    return nullptr;
}

RpHAnimHierarchy *RpHAnimHierarchyCreateSubHierarchy(RpHAnimHierarchy *parentHierarchy, RwInt32 startNode,
                                                     RwInt32 flags, RwInt32 maxInterpKeyFrameSize)
{
    const RwInt32 total = parentHierarchy->numNodes;
    if (startNode < 0 || startNode >= total) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, startNode));
        return nullptr;
    }
    const RpHAnimNodeInfo *const nodes = parentHierarchy->pNodeInfo;
    // The first node's subtree: up to the node that closes it, or to the end of the list.
    RwInt32 count = 1;
    // A node with the pop flag has no children, so its subtree is itself. The first node's own
    // push is not counted, as it belongs to a sibling outside the subtree. With flags 0, push,
    // pop, pop on nodes 0 to 3, starting at node 1 sets depth 1, node 2 closes it, and count is 2.
    if (!(nodes[startNode].flags & rpHANIMPOPPARENTMATRIX)) {
        RwInt32 depth = 1;
        for (RwInt32 i = startNode + 1; i < total && depth > 0; ++i) {
            if (nodes[i].flags & rpHANIMPUSHPARENTMATRIX) {
                ++depth;
            }
            if (nodes[i].flags & rpHANIMPOPPARENTMATRIX) {
                --depth;
            }
            ++count;
        }
    }
    // The node whose matrix stands above the first node, by replaying the pushes and pops.
    RwInt32 parent = -1;
    // In the same four-node list with startNode 3, node 0 becomes parent, node 1 pushes 0 and
    // becomes parent, and node 2 pops, which leaves 0 as the parent of node 3. A node with both
    // flags changes nothing. Start node 0 keeps -1.
    RwInt32 stack[rpHANIMMAXSTACKDEPTH];
    RwInt32 top = 0;
    for (RwInt32 i = 0; i < startNode; ++i) {
        const RwInt32 f = nodes[i].flags & (rpHANIMPUSHPARENTMATRIX | rpHANIMPOPPARENTMATRIX);
        if (f == 0) {
            parent = i;
        } else if (f == rpHANIMPOPPARENTMATRIX) {
            parent = top > 0 ? stack[--top] : -1;
        } else if (f == rpHANIMPUSHPARENTMATRIX) {
            if (top < rpHANIMMAXSTACKDEPTH) {
                stack[top++] = parent;
            }
            parent = i;
        }
    }
    auto *const sub = static_cast<RpHAnimHierarchy *>(RwEngineFreeListAlloc(freeList, hierarchyHint));
    if (!sub) {
        return nullptr;
    }
    std::memset(sub, 0, sizeof(*sub));
    // A size of -1 means the parent interpolator's own maximum.
    sub->currentAnim = RtAnimInterpolatorCreateSubInterpolator(
        parentHierarchy->currentAnim, startNode, count,
        maxInterpKeyFrameSize == -1 ? parentHierarchy->currentAnim->maxInterpKeyFrameSize : maxInterpKeyFrameSize);
    if (!sub->currentAnim) {
        RwEngineFreeListFree(freeList, sub);
        return nullptr;
    }
    // This flag is what stops RpHAnimHierarchyDestroy from freeing the parent's arrays.
    sub->flags = flags | rpHANIMHIERARCHYSUBHIERARCHY;
    sub->numNodes = count;
    // Both arrays are windows into the parent's, so a matrix or binding written through one
    // hierarchy shows in the other. Index 0 here is startNode there.
    sub->pMatrixArray = parentHierarchy->pMatrixArray ? parentHierarchy->pMatrixArray + startNode : nullptr;
    sub->pNodeInfo = parentHierarchy->pNodeInfo + startNode;
    // Taken once, and null if the first node is unbound at this point; attaching the parent later
    // does not fill it in.
    sub->parentFrame = nodes[startNode].pFrame;
    sub->parentHierarchy = parentHierarchy;
    sub->rootParentOffset = parent;
    return sub;
}

RpHAnimHierarchy *RpHAnimHierarchyAttach(RpHAnimHierarchy *hierarchy)
{
    // Without a parent frame there is no tree to search, so nothing is bound, yet the hierarchy is
    // still returned.
    if (hierarchy->parentFrame) {
        ForFrameAndDescendants(hierarchy->parentFrame,
                               [hierarchy](RwFrame *f) { AttachFrameToNodes(hierarchy, f, 0, true); });
    }
    return hierarchy;
}

RpHAnimHierarchy *RpHAnimHierarchyAttachFrameIndex(RpHAnimHierarchy *hierarchy, RwInt32 nodeIndex)
{
    if (nodeIndex < 0 || nodeIndex >= hierarchy->numNodes) {
        return nullptr;
    }
    // The index only selects an id. Other nodes with the same id are bound too, and the walk goes
    // through the whole tree, updating the frames that do not match as well.
    const RwInt32 id = hierarchy->pNodeInfo[nodeIndex].nodeID;
    if (hierarchy->parentFrame) {
        ForFrameAndDescendants(hierarchy->parentFrame, [hierarchy, id](RwFrame *f) {
            if (RpHAnimFrameGetID(f) == id) {
                AttachFrameToNodes(hierarchy, f, id, false);
            } else {
                RwFrameUpdateObjects(f);
            }
        });
    }
    return hierarchy;
}

RpHAnimHierarchy *RpHAnimHierarchyDetach(RpHAnimHierarchy *hierarchy)
{
    // On a sub-hierarchy this also unbinds the parent's nodes, as they are the same records.
    // parentFrame stays, so RpHAnimHierarchyAttach can bind them again.
    for (RwInt32 i = 0; i < hierarchy->numNodes; ++i) {
        hierarchy->pNodeInfo[i].pFrame = nullptr;
    }
    return hierarchy;
}

RpHAnimHierarchy *RpHAnimHierarchyDetachFrameIndex(RpHAnimHierarchy *hierarchy, RwInt32 nodeIndex)
{
    if (nodeIndex < 0 || nodeIndex >= hierarchy->numNodes) {
        return nullptr;
    }
    hierarchy->pNodeInfo[nodeIndex].pFrame = nullptr;
    return hierarchy;
}

RwInt32 RpHAnimIDGetIndex(const RpHAnimHierarchy *hierarchy, RwInt32 id)
{
    // The lowest index wins when ids repeat. For a sub-hierarchy the result counts from its own
    // first node, not from the parent's.
    for (RwInt32 i = 0; i < hierarchy->numNodes; ++i) {
        if (hierarchy->pNodeInfo[i].nodeID == id) {
            return i;
        }
    }
    return -1;
}

RwBool RpHAnimHierarchySetCurrentAnim(RpHAnimHierarchy *hierarchy, RtAnimAnimation *animation)
{
    return RtAnimInterpolatorSetCurrentAnim(hierarchy->currentAnim, animation);
}

// Frames carry no hierarchy or id until the plugin is attached: asking then finds none.
RpHAnimHierarchy *RpHAnimFrameGetHierarchy(RwFrame *frame)
{
    return *ExtensionOffset() < 0 ? nullptr : rpHAnimFrameExtension(frame)->hierarchy;
}

RwFrame *RpHAnimFrameSetHierarchy(RwFrame *frame, RpHAnimHierarchy *hierarchy)
{
    if (*ExtensionOffset() < 0) {
        return nullptr;
    }
    RpHAnimFrameExtension *const extension = rpHAnimFrameExtension(frame);
    // The hierarchy being replaced only loses its link to the frame; it is not destroyed, so the
    // caller still has to release it. A null hierarchy just clears the link.
    if (extension->hierarchy) {
        extension->hierarchy->parentFrame = nullptr;
    }
    extension->hierarchy = hierarchy;
    if (hierarchy) {
        hierarchy->parentFrame = frame;
    }
    return frame;
}

RwInt32 RpHAnimFrameGetID(RwFrame *frame)
{
    // The result is -1 both before the plug-in is attached and for a frame that was given no id.
    return *ExtensionOffset() < 0 ? -1 : rpHAnimFrameExtension(frame)->id;
}

RwBool RpHAnimFrameSetID(RwFrame *frame, RwInt32 id)
{
    if (*ExtensionOffset() < 0) {
        return 0;
    }
    rpHAnimFrameExtension(frame)->id = id;
    return 1;
}
