// Unlocking a pipeline: the graph is checked and put in topological order with the entry node
// first, the clusters each node needs are traced back along the edges, every flowing cluster
// gets a packet slot, and the node records with all their arrays are packed into one block of
// exact size. The analysis allocates nothing: its records come from a two-ended scratch area
// inside the node block (temporary ones from the top, permanent ones from the bottom).
#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/pipeline.h"
#include "engine/core/pipeline_internal.h"

// RxPipelineUnlock drives the work: SortNodes reorders the editing layout, PackOutputs frees room
// for the scratch area, and Resolver works out requirements and slots. Requirement lists hang off
// each node's sort record, and their entries are joined into slot sets that cross node borders, so
// one slot choice reaches each node a cluster passes through. Only after the temporary records are
// done with is the block trimmed, and only then do the node init and config hooks run. A failure
// after packing goes through FailBackToEditing, which leaves the pipeline locked.
struct rxReqEntry;
struct rxSlotSet;

// A node's requirement list: at most one entry per cluster definition.
struct rxReqList {
    // Entries 0 to count - 1 are live, in no fixed order, since Withdraw fills a gap with the last
    // one.
    RwUInt32 count;
    // The number of distinct clusters in the whole pipeline, which is enough because a list holds
    // a definition once.
    RwUInt32 capacity;
    RwUInt32 usedSlots;  // packet slots taken at this node
    // Fixed in place once BuildSets begins, because slot sets chain the entries by address.
    rxReqEntry *entries;
    RxPipelineNode *owner;
};

// One cluster at one node. Backward and Forward create the entries, BuildSets groups them and
// AssignSlots numbers them.
struct rxReqEntry {
    RxClusterDefinition *clusterDef;
    RwUInt32 kind;       // 0 present without being asked for, 1 required, 2 optional
    RwUInt32 pathCount;  // incoming edges that still carry the requirement
    // The set the entry first joined; it isn't updated when sets merge, so Root finds the current
    // one.
    rxSlotSet *set;
    // Chains the entries of that one set; entries of merged sets are reached through nextMerged.
    rxReqEntry *nextInSet;
    // Leads AssignSlots back to the usedSlots of the entry's node.
    rxReqList *list;
    RwUInt32 continueMask;  // bit k: the cluster leaves the node through output k
    // -1 until AssignSlots has run.
    RwInt32 slot;
    RxPipelineNode *requester;
};

// Entries that must share one packet slot; sets merged into a root hang off its chain.
struct rxSlotSet {
    rxReqEntry *head;
    // From a root, runs through the sets merged into it, in a single flat chain.
    rxSlotSet *nextMerged;
    // Links the roots only; Unlink takes a set out when it is merged.
    rxSlotSet *nextGlobal;
    // Null for a root.
    rxSlotSet *parent;
};

namespace {

// Slots are tracked as bits of a 32-bit mask, so this can't grow without widening usedSlots.
constexpr RwUInt32 maxSlots = 32;

// Rounds up to a multiple of 8: 13 gives 16, and 16 stays 16.
size_t Round8(size_t size) { return (size + 7) & ~size_t(7); }

// Two stacks growing towards each other in one region, with bottom never above top. Nothing is
// handed back singly, and a request that doesn't fit returns null and takes nothing.
struct Scratch {
    uintptr_t bottom;  // permanent records grow upwards from here
    uintptr_t top;     // temporary records grow downwards from here

    void *TakeBottom(size_t size)
    {
        size = Round8(size);
        // Compares with the remaining gap instead of adding to bottom, so the sum can't run past
        // the address range.
        if (top - bottom < size) {
            return nullptr;
        }
        void *const at = reinterpret_cast<void *>(bottom);
        bottom += size;
        return at;
    }
    void *TakeTop(size_t size)
    {
        size = Round8(size);
        if (top - bottom < size) {
            return nullptr;
        }
        top -= size;
        return reinterpret_cast<void *>(top);
    }
};

void PostError(RwInt32 code) { rwErrorPost(RwErrorMakeCode(code)); }

// Looks through earlier nodes in full and, in the node itself, just the clusters before this one,
// so the first occurrence of a definition is the one counted.
bool SameClusterSeenBefore(const RxPipeline *pipeline, RwUInt32 node, RwUInt32 cluster)
{
    const RxClusterDefinition *const def = pipeline->nodes[node].nodeDef->clustersOfInterest[cluster].clusterDef;
    for (RwUInt32 i = 0; i <= node; ++i) {
        const RxNodeDefinition *const nodeDef = pipeline->nodes[i].nodeDef;
        const RwUInt32 end = i == node ? cluster : nodeDef->numClustersOfInterest;
        for (RwUInt32 c = 0; c < end; ++c) {
            if (nodeDef->clustersOfInterest[c].clusterDef == def) {
                return true;
            }
        }
    }
    return false;
}

// The number of distinct (non-null) cluster definitions among every node's clusters.
RwUInt32 DistinctClusters(const RxPipeline *pipeline)
{
    RwUInt32 count = 0;
    for (RwUInt32 i = 0; i < pipeline->numNodes; ++i) {
        const RxNodeDefinition *const nodeDef = pipeline->nodes[i].nodeDef;
        for (RwUInt32 c = 0; c < nodeDef->numClustersOfInterest; ++c) {
            if (nodeDef->clustersOfInterest[c].clusterDef && !SameClusterSeenBefore(pipeline, i, c)) {
                ++count;
            }
        }
    }
    return count;
}

// What the scratch area must hold for the analysis and the permanent records, beyond the node
// records: every request is counted at its rounded size plus the rounding of its start.
size_t UnlockBlockSize(const RxPipeline *pipeline, RwUInt32 distinct)
{
    // Slot and set counts aren't known yet, so the sum takes the worst case: 32 slots, and an
    // entry and a set for each distinct cluster at each node.
    const size_t n = pipeline->numNodes;
    size_t outputs = 0;
    size_t perNode = 0;
    for (RwUInt32 i = 0; i < n; ++i) {
        const RxNodeDefinition *const nodeDef = pipeline->nodes[i].nodeDef;
        outputs += pipeline->nodes[i].numOutputs;
        // With 8-byte pointers, 32 cluster references take 256 bytes and the 33 continue masks
        // 132, rounded to 136.
        perNode += Round8(maxSlots * sizeof(RxPipelineCluster *)) + Round8((maxSlots + 1) * sizeof(RwUInt32)) +
                   Round8(nodeDef->numClustersOfInterest * sizeof(RwInt32)) +
                   Round8((size_t(nodeDef->pipelineNodePrivateDataSize) + 3) & ~size_t(3));
    }
    // Sort records, requirement lists with their entries, and slot sets; this part is cut off
    // again at the end of the unlock.
    const size_t temporary = n * Round8(sizeof(RxPipelineNodeTopSortData)) +
                             n * (Round8(sizeof(rxReqList)) + Round8(distinct * sizeof(rxReqEntry))) +
                             n * distinct * Round8(sizeof(rxSlotSet));
    const size_t permanent = Round8(sizeof(RxPacket) + maxSlots * sizeof(RxCluster)) +
                             Round8(distinct * sizeof(RxPipelineCluster)) + perNode +
                             Round8(distinct * sizeof(RxPipelineRequirement));
    return n * sizeof(RxPipelineNode) + Round8(outputs * sizeof(RwInt32)) + temporary + permanent + 64;
}

// Swaps two node positions of the editing layout, renumbering every output that names either.
void SwapNodes(RxPipeline *pipeline, RwUInt32 a, RwUInt32 b)
{
    if (a == b) {
        return;
    }
    RxPipelineNode *const nodes = pipeline->nodes;
    // This also swaps the records' pointers, while the arrays are swapped by content below. Each
    // position keeps its own array, so the pointers are set again afterwards.
    std::swap(nodes[a], nodes[b]);
    std::swap_ranges(rxEditingOutputs(pipeline, a), rxEditingOutputs(pipeline, a) + rxNODEMAXOUTPUTS,
                     rxEditingOutputs(pipeline, b));
    std::swap(*rxEditingSortRecord(pipeline, a), *rxEditingSortRecord(pipeline, b));
    for (RwUInt32 i : {a, b}) {
        nodes[i].outputs = rxEditingOutputs(pipeline, i);
        nodes[i].topSortData = rxEditingSortRecord(pipeline, i);
    }
    for (RwUInt32 i = 0; i < pipeline->numNodes; ++i) {
        for (RwUInt32 k = 0; k < nodes[i].numOutputs; ++k) {
            RwInt32 &target = nodes[i].outputs[k];
            // The else matters: swapping 1 and 3 turns an output of 1 into 3, and a second
            // independent test would turn it straight back.
            if (target == static_cast<RwInt32>(a)) {
                target = static_cast<RwInt32>(b);
            } else if (target == static_cast<RwInt32>(b)) {
                target = static_cast<RwInt32>(a);
            }
        }
    }
}

// Puts a node at the next free position, then follows its outputs depth first. A target is placed
// when its last incoming edge is counted: with 0 to 1, 0 to 2, 1 to 3 and 2 to 3, node 3 waits for
// node 2, giving 0, 1, 2, 3.
void Place(RxPipeline *pipeline, RwUInt32 index, RwUInt32 *next)
{
    const RwUInt32 position = (*next)++;
    SwapNodes(pipeline, index, position);
    // Safe to hold across the recursion: later swaps touch just the positions from *next on, which
    // lie behind this one.
    RxPipelineNode &node = pipeline->nodes[position];
    for (RwUInt32 k = 0; k < node.numOutputs; ++k) {
        // Read afresh on each turn, since the recursion may have swapped nodes and renumbered the
        // outputs still to come.
        const RwInt32 target = node.outputs[k];
        if (target < 0) {
            continue;
        }
        RxPipelineNodeTopSortData *const sort = pipeline->nodes[target].topSortData;
        if (++sort->numInsVisited == sort->numIns) {
            Place(pipeline, static_cast<RwUInt32>(target), next);
        }
    }
}

// Step 4: the entry node first, every node after all the nodes feeding it.
bool SortNodes(RxPipeline *pipeline)
{
    const RwUInt32 count = pipeline->numNodes;
    RxPipelineNode *const nodes = pipeline->nodes;
    // Clears the counts left by an earlier attempt.
    for (RwUInt32 i = 0; i < count; ++i) {
        std::memset(nodes[i].topSortData, 0, sizeof(RxPipelineNodeTopSortData));
    }
    for (RwUInt32 i = 0; i < count; ++i) {
        for (RwUInt32 k = 0; k < nodes[i].numOutputs; ++k) {
            const RwInt32 target = nodes[i].outputs[k];
            // -1 marks an unconnected output; other values must name an existing node.
            if (target == -1) {
                continue;
            }
            if (target < 0 || static_cast<RwUInt32>(target) >= count) {
                PostError(rwERRORPIPELINEUNREACHABLE);
                return false;
            }
            ++nodes[target].topSortData->numIns;
        }
    }
    const RwUInt32 entry = pipeline->entryPoint;
    // An entry with an incoming edge couldn't come before all its feeders.
    if (nodes[entry].topSortData->numIns != 0) {
        PostError(rwERRORPIPELINEBADENTRY);
        return false;
    }
    // Any other node without incoming edges would be a second start that the entry doesn't reach.
    for (RwUInt32 i = 0; i < count; ++i) {
        if (i != entry && nodes[i].topSortData->numIns == 0) {
            PostError(rwERRORPIPELINESECONDROOT);
            return false;
        }
    }
    RwUInt32 next = 0;
    Place(pipeline, entry, &next);
    // Set before the last check because the nodes have already moved; if that check fails, the
    // pipeline must still name its entry correctly.
    pipeline->entryPoint = 0;
    // Catches loops: with 0 to 1, 1 to 2 and 2 to 1, node 1 has two incoming edges but sees one
    // visit, so it is never placed.
    for (RwUInt32 i = 0; i < count; ++i) {
        if (nodes[i].topSortData->numInsVisited != nodes[i].topSortData->numIns) {
            PostError(rwERRORPIPELINEUNREACHABLE);
            return false;
        }
    }
    return true;
}

// Works on nodes already in topological order and runs once per unlock, as its set list and
// cluster records build up from empty. The node records, the entry lists and the scratch area must
// stay where they are until Run returns.
class Resolver {
public:
    Resolver(RxPipeline *pipeline, Scratch *scratch, RwUInt32 distinct)
        : pipeline_(pipeline), scratch_(scratch), distinct_(distinct)
    {}

    // Backward goes last to first, so a node's targets have their lists ready. Forward then adds
    // clusters that are created or forced present, BuildSets joins entries along the edges, and
    // AssignSlots must finish before the records are written.
    bool Run()
    {
        const RwUInt32 count = pipeline_->numNodes;
        for (RwUInt32 i = count; i-- > 0;) {
            if (!Backward(i)) {
                return false;
            }
        }
        for (RwUInt32 i = 0; i < count; ++i) {
            if (!Forward(i)) {
                return false;
            }
        }
        for (RwUInt32 i = 0; i < count; ++i) {
            if (!BuildSets(i)) {
                return false;
            }
        }
        return AssignSlots() && BuildPermanentRecords();
    }

private:
    RxPipelineNode &Node(RwUInt32 i) { return pipeline_->nodes[i]; }
    rxReqList *List(RwUInt32 i) { return Node(i).topSortData->req; }

    // What the node does to a cluster on one output: its own entry if it names the cluster,
    // otherwise the output's rule for all others.
    static RwUInt32 Validity(const RxNodeDefinition *nodeDef, RwUInt32 output, const RxClusterDefinition *cluster)
    {
        const RxOutputSpec &spec = nodeDef->outputs[output];
        for (RwUInt32 c = 0; c < nodeDef->numClustersOfInterest; ++c) {
            if (nodeDef->clustersOfInterest[c].clusterDef == cluster) {
                return spec.outputClusters[c];
            }
        }
        return spec.allOtherClusters;
    }

    // The pointer holds until Withdraw next removes something from this list.
    static rxReqEntry *Find(rxReqList *list, const RxClusterDefinition *cluster)
    {
        for (RwUInt32 e = 0; e < list->count; ++e) {
            if (list->entries[e].clusterDef == cluster) {
                return &list->entries[e];
            }
        }
        return nullptr;
    }

    // Asking again for a known cluster can raise it to required but never lowers it, and leaves
    // its path count alone. A new entry starts without a set, with no outputs in its mask and slot
    // -1.
    rxReqEntry *Add(rxReqList *list, RxClusterDefinition *cluster, RwUInt32 kind, RwUInt32 pathCount,
                    RxPipelineNode *requester)
    {
        if (rxReqEntry *const existing = Find(list, cluster)) {
            if (kind == rxCLREQ_REQUIRED) {
                existing->kind = rxCLREQ_REQUIRED;
                existing->requester = requester;
            }
            return existing;
        }
        if (list->count == list->capacity) {
            PostError(rwERRORPIPELINESCRATCH);
            return nullptr;
        }
        rxReqEntry *const entry = &list->entries[list->count++];
        *entry = {cluster, kind, pathCount, nullptr, nullptr, list, 0, -1, requester};
        return entry;
    }

    // An optional requirement no longer reaches the node along one edge.
    void Withdraw(RwUInt32 index, const RxClusterDefinition *cluster)
    {
        rxReqList *const list = List(index);
        rxReqEntry *const entry = Find(list, cluster);
        // While another incoming edge still carries the cluster, the entry stays. Fed by two nodes
        // that both invalidate it, it goes from 2 to 1 and is removed at 0.
        if (!entry || --entry->pathCount > 0) {
            return;
        }
        *entry = list->entries[--list->count];
        const RxPipelineNode &node = Node(index);
        // With the entry gone, the cluster no longer flows on from here either, so targets reached
        // unchanged lose one path too.
        for (RwUInt32 k = 0; k < node.numOutputs; ++k) {
            const RwInt32 target = node.outputs[k];
            if (target >= 0 && Validity(node.nodeDef, k, cluster) == rxCLVALID_NOCHANGE) {
                Withdraw(static_cast<RwUInt32>(target), cluster);
            }
        }
    }

    bool Backward(RwUInt32 index)
    {
        RxPipelineNode &node = Node(index);
        const RxNodeDefinition *const nodeDef = node.nodeDef;
        for (RwUInt32 c = 0; c < nodeDef->numClustersOfInterest; ++c) {
            const RxClusterDefinition *const cluster = nodeDef->clustersOfInterest[c].clusterDef;
            if (!cluster) {
                PostError(RwErrorMakeCode(rwERRORPIPELINENULLCLUSTER, nodeDef->name, index));
                return false;
            }
            // A cluster named twice would make Validity ambiguous, as it stops at the first match.
            for (RwUInt32 d = 0; d < c; ++d) {
                if (nodeDef->clustersOfInterest[d].clusterDef == cluster) {
                    PostError(RwErrorMakeCode(rwERRORPIPELINEDUPLICATECLUSTER, nodeDef->name, cluster->name));
                    return false;
                }
            }
        }
        // Taken from the top, since lists and entries are needed only during the analysis.
        auto *const list = static_cast<rxReqList *>(scratch_->TakeTop(sizeof(rxReqList)));
        auto *const entries = static_cast<rxReqEntry *>(scratch_->TakeTop(distinct_ * sizeof(rxReqEntry)));
        if (!list || (distinct_ > 0 && !entries)) {
            PostError(rwERRORPIPELINESCRATCH);
            return false;
        }
        *list = {0, distinct_, 0, entries, &node};
        node.topSortData->req = list;
        // One path per incoming edge; Withdraw counts down from here.
        const RwUInt32 paths = node.topSortData->numIns;
        for (RwUInt32 k = 0; k < node.numOutputs; ++k) {
            const RwInt32 target = node.outputs[k];
            if (target < 0) {
                continue;
            }
            rxReqList *const targetList = List(static_cast<RwUInt32>(target));
            RwUInt32 e = 0;
            while (e < targetList->count) {
                // A copy, because Withdraw may overwrite this place in the target's list.
                const rxReqEntry wanted = targetList->entries[e];
                const RwUInt32 validity = Validity(nodeDef, k, wanted.clusterDef);
                // An unchanged cluster must already arrive here, so the request moves up to this
                // node. A valid one is supplied by this node and the request ends; an invalid one
                // is an error if required and withdrawn if optional.
                if (validity == rxCLVALID_NOCHANGE) {
                    if (!Add(list, wanted.clusterDef, wanted.kind, paths, wanted.requester)) {
                        return false;
                    }
                } else if (validity == rxCLVALID_INVALID) {
                    if (wanted.kind == rxCLREQ_REQUIRED) {
                        PostError(RwErrorMakeCode(rwERRORPIPELINEINVALIDATED, nodeDef->name, wanted.clusterDef->name));
                        return false;
                    }
                    Withdraw(static_cast<RwUInt32>(target), wanted.clusterDef);
                }
                // A withdrawal may have moved the list's last entry into this place.
                if (e < targetList->count && targetList->entries[e].clusterDef == wanted.clusterDef) {
                    ++e;
                }
            }
        }
        // The node's own inputs come after those of its targets; Add merges the two and keeps the
        // stronger kind.
        for (RwUInt32 c = 0; c < nodeDef->numClustersOfInterest; ++c) {
            const RwUInt32 requirement = nodeDef->inputRequirements[c];
            if ((requirement == rxCLREQ_REQUIRED || requirement == rxCLREQ_OPTIONAL) &&
                !Add(list, nodeDef->clustersOfInterest[c].clusterDef, requirement, paths, &node)) {
                return false;
            }
        }
        return true;
    }

    // Marks, for each cluster, the outputs it leaves through, and adds kind 0 entries for clusters
    // that begin at this node, so that they get slots too.
    bool Forward(RwUInt32 index)
    {
        RxPipelineNode &node = Node(index);
        const RxNodeDefinition *const nodeDef = node.nodeDef;
        rxReqList *const list = List(index);
        for (RwUInt32 c = 0; c < nodeDef->numClustersOfInterest; ++c) {
            // A forced cluster is given an entry even if no later node asks for it.
            if (nodeDef->clustersOfInterest[c].forcePresent &&
                !Add(list, nodeDef->clustersOfInterest[c].clusterDef, 0, 1, &node)) {
                return false;
            }
        }
        for (RwUInt32 k = 0; k < node.numOutputs; ++k) {
            const RwInt32 target = node.outputs[k];
            if (target < 0) {
                continue;
            }
            rxReqList *const targetList = List(static_cast<RwUInt32>(target));
            for (RwUInt32 e = 0; e < targetList->count; ++e) {
                RxClusterDefinition *const cluster = targetList->entries[e].clusterDef;
                const RwUInt32 validity = Validity(nodeDef, k, cluster);
                rxReqEntry *mine = nullptr;
                if (validity == rxCLVALID_NOCHANGE) {
                    // May be null: the cluster can have been withdrawn at this node while the
                    // target still gets it along another edge.
                    mine = Find(list, cluster);
                } else if (validity == rxCLVALID_VALID) {
                    mine = Add(list, cluster, 0, 1, &node);
                    if (!mine) {
                        return false;
                    }
                }
                if (mine) {
                    // A cluster that goes on through outputs 0 and 2 ends up with mask 5.
                    mine->continueMask |= 1u << k;
                }
            }
        }
        return true;
    }

    // Sets merge step by step, so the parent may itself have a parent.
    static rxSlotSet *Root(rxSlotSet *set)
    {
        while (set->parent) {
            set = set->parent;
        }
        return set;
    }

    // Walks the links rather than the sets, so removing the first one needs no special case.
    void Unlink(rxSlotSet *set)
    {
        for (rxSlotSet **link = &sets_; *link; link = &(*link)->nextGlobal) {
            if (*link == set) {
                *link = set->nextGlobal;
                set->nextGlobal = nullptr;
                return;
            }
        }
    }

    // Nodes are visited in order, so a flowing entry may already have its set from a feeding node;
    // those still without one start a new set.
    bool BuildSets(RwUInt32 index)
    {
        RxPipelineNode &node = Node(index);
        rxReqList *const list = List(index);
        for (RwUInt32 e = 0; e < list->count; ++e) {
            rxReqEntry &entry = list->entries[e];
            if (entry.set) {
                continue;
            }
            auto *const set = static_cast<rxSlotSet *>(scratch_->TakeTop(sizeof(rxSlotSet)));
            if (!set) {
                PostError(rwERRORPIPELINESCRATCH);
                return false;
            }
            *set = {&entry, nullptr, sets_, nullptr};
            sets_ = set;
            entry.set = set;
        }
        for (RwUInt32 k = 0; k < node.numOutputs; ++k) {
            const RwInt32 target = node.outputs[k];
            if (target < 0) {
                continue;
            }
            rxReqList *const targetList = List(static_cast<RwUInt32>(target));
            for (RwUInt32 e = 0; e < targetList->count; ++e) {
                rxReqEntry &flowing = targetList->entries[e];
                rxReqEntry *const mine = Find(list, flowing.clusterDef);
                // Kind 0 entries begin at the target, and a clear mask bit means this node doesn't
                // pass the cluster on, so neither ties the two slots together.
                if (flowing.kind == 0 || !mine || !(mine->continueMask & (1u << k))) {
                    continue;
                }
                // First edge to bring the cluster here: the target's entry joins this node's set.
                if (!flowing.set) {
                    flowing.set = mine->set;
                    flowing.nextInSet = mine->set->head;
                    mine->set->head = &flowing;
                    continue;
                }
                // Another edge got here first with a different set. If nodes 1 and 2 both create a
                // cluster for node 3, node 3 joins the set of 1, and then the set of 2 is merged
                // into it so that all three use one slot.
                rxSlotSet *const from = Root(mine->set);
                rxSlotSet *const into = Root(flowing.set);
                if (from == into) {
                    continue;
                }
                // Appending at the end keeps sets already merged into either root on the chain.
                rxSlotSet *last = into;
                while (last->nextMerged) {
                    last = last->nextMerged;
                }
                last->nextMerged = from;
                from->parent = into;
                Unlink(from);
            }
        }
        return true;
    }

    // Takes the root sets one at a time and gives each the lowest slot free at all the nodes it
    // touches. Clusters that never meet at a node can share a slot, which keeps the packet small.
    bool AssignSlots()
    {
        numSlots_ = 0;
        for (rxSlotSet *root = sets_; root; root = root->nextGlobal) {
            RwUInt32 used = 0;
            for (rxSlotSet *set = root; set; set = set->nextMerged) {
                for (rxReqEntry *entry = set->head; entry; entry = entry->nextInSet) {
                    used |= entry->list->usedSlots;
                }
            }
            RwUInt32 slot = 0;
            // With slots 0, 1 and 3 taken (mask 11), the search stops at slot 2.
            while (slot < maxSlots && (used & (1u << slot))) {
                ++slot;
            }
            if (slot == maxSlots) {
                // More clusters in flight at once than a packet has slots.
                PostError(rwERRORPIPELINESCRATCH);
                return false;
            }
            for (rxSlotSet *set = root; set; set = set->nextMerged) {
                for (rxReqEntry *entry = set->head; entry; entry = entry->nextInSet) {
                    entry->slot = static_cast<RwInt32>(slot);
                    entry->list->usedSlots |= 1u << slot;
                }
            }
            // The packet needs the highest slot plus one, so numSlots_ stays 0 when no cluster
            // flows.
            numSlots_ = std::max(numSlots_, slot + 1);
        }
        return true;
    }

    // Null if the definition has no record yet, which is how the builder avoids making a second
    // one.
    RxPipelineCluster *PipelineCluster(const RxClusterDefinition *cluster)
    {
        for (RwUInt32 i = 0; i < numPipelineClusters_; ++i) {
            if (pipelineClusters_[i].clusterRef == cluster) {
                return &pipelineClusters_[i];
            }
        }
        return nullptr;
    }

    // A size of 0 isn't an error, so no message is posted for an empty array.
    void *Permanent(size_t size)
    {
        void *const at = scratch_->TakeBottom(size);
        if (!at && size > 0) {
            PostError(RwErrorMakeCode(rwERRORNOMEMORY, size));
        }
        return at;
    }

    bool BuildPermanentRecords()
    {
        // Clears just the gap between the two stacks. The permanent records taken below thus start
        // at zero, while the temporary ones above top are still read.
        std::memset(reinterpret_cast<void *>(scratch_->bottom), 0, scratch_->top - scratch_->bottom);
        const RwUInt32 slots = numSlots_;
        // Sorting put the entry node at index 0; what it still needs must come from outside the
        // pipeline.
        rxReqList *const entryList = List(0);
        RwUInt32 requirements = 0;
        for (RwUInt32 e = 0; e < entryList->count; ++e) {
            const RwUInt32 kind = entryList->entries[e].kind;
            requirements += kind == rxCLREQ_REQUIRED || kind == rxCLREQ_OPTIONAL;
        }

        // The cluster records follow the packet directly, where RxPacketGetCluster looks for them.
        auto *const packet = static_cast<RxPacket *>(Permanent(sizeof(RxPacket) + slots * sizeof(RxCluster)));
        if (!packet) {
            return false;
        }
        packet->numClusters = static_cast<RwUInt16>(slots);
        packet->pipeline = pipeline_;
        pipeline_->embeddedPacket = packet;
        pipeline_->packetState = rxPKST_PACKETLESS;
        pipeline_->packetNumClusterSlots = slots;

        // Room for one record per root is an upper bound, as separate roots can carry the same
        // definition and then share a record.
        RwUInt32 roots = 0;
        for (rxSlotSet *root = sets_; root; root = root->nextGlobal) {
            ++roots;
        }
        pipelineClusters_ = static_cast<RxPipelineCluster *>(Permanent(roots * sizeof(RxPipelineCluster)));
        if (roots > 0 && !pipelineClusters_) {
            return false;
        }
        numPipelineClusters_ = 0;
        for (rxSlotSet *root = sets_; root; root = root->nextGlobal) {
            RxClusterDefinition *const cluster = root->head->clusterDef;
            if (!PipelineCluster(cluster)) {
                pipelineClusters_[numPipelineClusters_++] = {cluster, cluster->defaultAttributes};
            }
        }

        for (RwUInt32 i = 0; i < pipeline_->numNodes; ++i) {
            RxPipelineNode &node = Node(i);
            const RxNodeDefinition *const nodeDef = node.nodeDef;
            rxReqList *const list = List(i);
            if (slots > 0) {
                node.slotClusterRefs = static_cast<RxPipelineCluster **>(Permanent(slots * sizeof(void *)));
                if (!node.slotClusterRefs) {
                    return false;
                }
            }
            // One mask per slot plus a summary at index 0, so slot s is found at s + 1.
            node.slotsContinue = static_cast<RwUInt32 *>(Permanent((slots + 1) * sizeof(RwUInt32)));
            if (!node.slotsContinue) {
                return false;
            }
            if (nodeDef->numClustersOfInterest > 0) {
                node.inputToClusterSlot =
                    static_cast<RwInt32 *>(Permanent(nodeDef->numClustersOfInterest * sizeof(RwInt32)));
                if (!node.inputToClusterSlot) {
                    return false;
                }
            }
            // Rounded to 4 bytes exactly as in UnlockBlockSize: 13 becomes 16.
            const size_t privateSize = (size_t(nodeDef->pipelineNodePrivateDataSize) + 3) & ~size_t(3);
            if (privateSize > 0) {
                node.privateData = Permanent(privateSize);
                if (!node.privateData) {
                    return false;
                }
            }
            // Starts with all bits set and loses those of outputs that drop something: masks 3 and
            // 1 leave 1. A node without entries keeps all bits, so RxPacketDispatchToOutput has
            // nothing to clear there.
            RwUInt32 all = 0xFFFFFFFFu;
            for (RwUInt32 e = 0; e < list->count; ++e) {
                const rxReqEntry &entry = list->entries[e];
                node.slotClusterRefs[entry.slot] = PipelineCluster(entry.clusterDef);
                node.slotsContinue[entry.slot + 1] = entry.continueMask;
                all &= entry.continueMask;
            }
            node.slotsContinue[0] = all;
            for (RwUInt32 c = 0; c < nodeDef->numClustersOfInterest; ++c) {
                // Stays -1 if the cluster has no slot at this node, and RxClusterLockWrite then
                // returns null.
                node.inputToClusterSlot[c] = -1;
                for (RwUInt32 s = 0; s < slots; ++s) {
                    const RxPipelineCluster *const flowing = node.slotClusterRefs[s];
                    if (flowing && flowing->clusterRef == nodeDef->clustersOfInterest[c].clusterDef) {
                        node.inputToClusterSlot[c] = static_cast<RwInt32>(s);
                        break;
                    }
                }
            }
        }

        pipeline_->numInputRequirements = requirements;
        pipeline_->inputRequirements = nullptr;
        if (requirements > 0) {
            auto *const records =
                static_cast<RxPipelineRequirement *>(Permanent(requirements * sizeof(RxPipelineRequirement)));
            if (!records) {
                return false;
            }
            RwUInt32 r = 0;
            for (RwUInt32 e = 0; e < entryList->count; ++e) {
                const rxReqEntry &entry = entryList->entries[e];
                // Kind 0 entries are left out because the entry node supplies them itself. The
                // slot is kept so RxPacketDispatchToPipeline can put an arriving cluster in place.
                if (entry.kind == rxCLREQ_REQUIRED || entry.kind == rxCLREQ_OPTIONAL) {
                    records[r++] = {entry.clusterDef, static_cast<RxClusterValidityReq>(entry.kind),
                                    static_cast<RwUInt32>(entry.slot)};
                }
            }
            // Sorted by the definitions' full addresses: a 32-bit key would cut 64-bit pointers.
            std::sort(records, records + requirements,
                      [](const RxPipelineRequirement &a, const RxPipelineRequirement &b) {
                          return reinterpret_cast<uintptr_t>(a.clusterDef) < reinterpret_cast<uintptr_t>(b.clusterDef);
                      });
            pipeline_->inputRequirements = records;
        }
        return true;
    }

    RxPipeline *pipeline_;
    Scratch *scratch_;
    RwUInt32 distinct_;
    // Head of the root list, newest first; merged sets are no longer on it.
    rxSlotSet *sets_ = nullptr;
    RwUInt32 numSlots_ = 0;
    RxPipelineCluster *pipelineClusters_ = nullptr;
    RwUInt32 numPipelineClusters_ = 0;
};

// Step 5: sort records to the top of the scratch area, outputs packed after the node records.
bool PackOutputs(RxPipeline *pipeline, Scratch *scratch)
{
    const RwUInt32 count = pipeline->numNodes;
    // The packed arrays and sort records are written over the area the editing layout occupies, so
    // both are copied out first.
    RwInt32 saved[rxPIPELINEMAXNODES][rxNODEMAXOUTPUTS];
    RxPipelineNodeTopSortData sorts[rxPIPELINEMAXNODES];
    for (RwUInt32 i = 0; i < count; ++i) {
        std::memcpy(saved[i], pipeline->nodes[i].outputs, sizeof saved[i]);
        sorts[i] = *pipeline->nodes[i].topSortData;
    }
    auto *const base = reinterpret_cast<RwUInt8 *>(pipeline->superBlock);
    uintptr_t cursor = reinterpret_cast<uintptr_t>(base + count * sizeof(RxPipelineNode));
    scratch->bottom = reinterpret_cast<uintptr_t>(base);
    scratch->top = reinterpret_cast<uintptr_t>(base) + pipeline->superBlockSize;
    for (RwUInt32 i = 0; i < count; ++i) {
        RxPipelineNode &node = pipeline->nodes[i];
        if (node.numOutputs == 0) {
            node.outputs = nullptr;
            continue;
        }
        // Arrays follow one another without gaps: a node with 2 outputs takes 8 bytes and the next
        // node's array starts right behind.
        node.outputs = reinterpret_cast<RwInt32 *>(cursor);
        std::memcpy(node.outputs, saved[i], node.numOutputs * sizeof(RwInt32));
        cursor += node.numOutputs * sizeof(RwInt32);
    }
    // Permanent records need 8-byte alignment; three outputs in total take 12 bytes, so bottom
    // starts 16 bytes after the node records.
    scratch->bottom = (cursor + 7) & ~uintptr_t(7);
    for (RwUInt32 i = 0; i < count; ++i) {
        auto *const sort =
            static_cast<RxPipelineNodeTopSortData *>(scratch->TakeTop(sizeof(RxPipelineNodeTopSortData)));
        if (!sort) {
            PostError(rwERRORPIPELINESCRATCH);
            return false;
        }
        *sort = sorts[i];
        // The list is attached later by Resolver::Backward.
        sort->req = nullptr;
        pipeline->nodes[i].topSortData = sort;
    }
    return true;
}

// Node terms and use counts given back for the nodes [from, count) initialised by this unlock.
void Uninitialise(RxPipeline *pipeline, RwUInt32 from)
{
    for (RwUInt32 i = from; i < pipeline->numNodes; ++i) {
        RxPipelineNode *const node = &pipeline->nodes[i];
        // The term hook runs while the definition is still counted as in use.
        if (node->nodeDef->pipelineNodeTerm) {
            node->nodeDef->pipelineNodeTerm(node);
        }
        rxNodeDefinitionUnuse(node->nodeDef);
    }
}

// The sort records lie in scratch space that the editing layout takes over, so their pointers are
// cleared first. Returns null so that callers can pass the result straight on.
RxPipeline *FailBackToEditing(RxPipeline *pipeline)
{
    for (RwUInt32 i = 0; i < pipeline->numNodes; ++i) {
        pipeline->nodes[i].topSortData = nullptr;
    }
    rxPipelineExpandToEditingLayout(pipeline);
    return nullptr;
}

}  // namespace

// Returns the pipeline once it is ready to run, or null with it still locked. Node addresses can
// change, so pointers to nodes taken while editing must be fetched again.
RxPipeline *RxPipelineUnlock(RxPipeline *pipeline)
{
    if (!pipeline) {
        PostError(rwERRORNULLPOINTER);
        return nullptr;
    }
    if (!pipeline->locked) {
        PostError(rwERRORPIPELINENOTLOCKED);
        return nullptr;
    }
    // An empty pipeline has nothing to analyse or pack and no hooks to run.
    if (pipeline->numNodes == 0) {
        pipeline->locked = 0;
        return pipeline;
    }
    if (pipeline->entryPoint >= pipeline->numNodes || !pipeline->nodes[pipeline->entryPoint].nodeDef) {
        PostError(rwERRORPIPELINEBADENTRY);
        return nullptr;
    }
    const RwUInt32 distinct = DistinctClusters(pipeline);
    // Kept at least as large as the editing layout so a later failure can go back to it without
    // first growing the block.
    const size_t size = std::max(rxEditingLayoutSize(), UnlockBlockSize(pipeline, distinct));
    if (pipeline->superBlockSize < size && !rxPipelineResizeNodeBlock(pipeline, size)) {
        return nullptr;
    }
    // Nodes may have been reordered, but the block is still in the editing layout, so nothing has
    // to be rebuilt.
    if (!SortNodes(pipeline)) {
        return nullptr;
    }
    Scratch scratch = {0, 0};
    if (!PackOutputs(pipeline, &scratch)) {
        return FailBackToEditing(pipeline);
    }
    Resolver resolver(pipeline, &scratch, distinct);
    if (!resolver.Run()) {
        return FailBackToEditing(pipeline);
    }
    const RwUInt32 count = pipeline->numNodes;
    // These records lie in the part of the block about to be cut off.
    for (RwUInt32 i = 0; i < count; ++i) {
        pipeline->nodes[i].topSortData = nullptr;
    }
    // Everything up to bottom is kept: nodes, outputs, packet and per-node arrays.
    const size_t permanent = scratch.bottom - reinterpret_cast<uintptr_t>(pipeline->superBlock);
    // Done before the hooks run, because the resize may move the block and the hooks are handed
    // node addresses.
    if (permanent < pipeline->superBlockSize && !rxPipelineResizeNodeBlock(pipeline, permanent)) {
        return FailBackToEditing(pipeline);
    }
    for (RwUInt32 i = count; i-- > 0;) {
        RxPipelineNode *const node = &pipeline->nodes[i];
        if (!rxNodeDefinitionUse(node->nodeDef)) {
            // Going last to first, the nodes after i are the ones already set up, so they alone
            // are undone.
            Uninitialise(pipeline, i + 1);
            return FailBackToEditing(pipeline);
        }
        if (node->nodeDef->pipelineNodeInit && !node->nodeDef->pipelineNodeInit(node)) {
            // The failed node's init didn't succeed, so its term hook is skipped and just its use
            // count is given back.
            rxNodeDefinitionUnuse(node->nodeDef);
            Uninitialise(pipeline, i + 1);
            return FailBackToEditing(pipeline);
        }
    }
    // A second loop, so that each config hook sees a pipeline whose nodes have all been
    // initialised; a failure here undoes every node.
    for (RwUInt32 i = count; i-- > 0;) {
        RxPipelineNode *const node = &pipeline->nodes[i];
        if (node->nodeDef->pipelineNodeConfig && !node->nodeDef->pipelineNodeConfig(node, pipeline)) {
            Uninitialise(pipeline, 0);
            return FailBackToEditing(pipeline);
        }
    }
    // Cleared last, so each failure above leaves the pipeline locked.
    pipeline->locked = 0;
    return pipeline;
}
