// Pipelines: creation, editing with fragments and nodes, unlocking with dependency resolution,
// cloning, execution and the error codes of each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "engine/core/pipeline.h"
#include "engine/core/pipeline_heap.h"
#include "tests/support/engine_fixture.h"

namespace {

using engine_test::EngineTest;

// What the node callbacks saw, in order.
std::vector<std::string> callLog;

// Logs the node and, if the run was given an object, adds one to it as an int. It never dispatches
// to an output, so in these tests only the entry node's body runs, however long the chain is.
RwBool RecordingBody(RxPipelineNode *node, const RxPipelineNodeParam *params)
{
    callLog.push_back(std::string("body ") + node->nodeDef->name);
    if (params->dataParam) {
        ++*static_cast<int *>(params->dataParam);
    }
    return 1;
}
// Returning 0 is what makes the whole execution report failure.
RwBool FailingBody(RxPipelineNode *, const RxPipelineNodeParam *) { return 0; }
// Logged separately from NodeInit to show the two levels: this callback belongs to a definition as
// a whole, the other to each node that uses it.
RwBool DefinitionInit(RxNodeDefinition *def)
{
    callLog.push_back(std::string("definit ") + def->name);
    return 1;
}
void DefinitionTerm(RxNodeDefinition *def) { callLog.push_back(std::string("defterm ") + def->name); }
RwBool NodeInit(RxPipelineNode *node)
{
    callLog.push_back(std::string("init ") + node->nodeDef->name);
    return 1;
}
// Refuses the node, to test how an unlock undoes the work it has already done.
RwBool FailingNodeInit(RxPipelineNode *) { return 0; }
void NodeTerm(RxPipelineNode *node) { callLog.push_back(std::string("term ") + node->nodeDef->name); }
RwBool NodeConfig(RxPipelineNode *node, RxPipeline *)
{
    callLog.push_back(std::string("config ") + node->nodeDef->name);
    return 1;
}
// Returns the sum of both numbers, so a single result shows that each of them arrived.
RwUInt32 ConfigMessage(RxPipelineNode *, RwUInt32 msg, RwUInt32 intParam, void *) { return msg + intParam; }

// A definition with the given outputs (each passing every cluster through) and no clusters.
struct Definition {
    std::string name;
    std::vector<RxOutputSpec> outputs;
    RxNodeDefinition def = {};

    // The definition points into this object's own string and vector. Copying or moving the object
    // would leave those pointers aimed at the old one, so it has to stay where it was built.
    explicit Definition(const char *nodeName, RwUInt32 numOutputs = 1, RxNodeBodyFn body = RecordingBody)
        : name(nodeName), outputs(numOutputs)
    {
        for (RxOutputSpec &spec : outputs) {
            // A null validity array is accepted only because these definitions list no clusters;
            // with clusters, each output must supply one.
            spec = {"out", nullptr, rxCLVALID_NOCHANGE};
        }
        def.name = name.c_str();
        def.body = body;
        def.numOutputs = numOutputs;
        def.outputs = outputs.empty() ? nullptr : outputs.data();
    }
};

// Keeps every pipeline and definition a test makes until the test is over. Tests build pipelines
// with Locked or Chain and usually leave the destruction to TearDown.
class PipelineTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The log is shared by all tests of the file, so entries from an earlier test would break
        // the exact comparisons.
        callLog.clear();
    }
    void TearDown() override
    {
        // Destroying a pipeline can call its definitions' callbacks and change their use counts.
        // The definitions are members and still exist at this point.
        for (RxPipeline *pipeline : pipelines) {
            RxPipelineDestroy(pipeline);
        }
        EngineTest::TearDown();
    }
    // Definitions live as long as the test's pipelines.
    RxNodeDefinition &Def(const char *name, RwUInt32 numOutputs = 1, RxNodeBodyFn body = RecordingBody)
    {
        definitions.emplace_back(name, numOutputs, body);
        // The reference stays valid as more definitions are added, because a deque does not move
        // its elements when it grows at the end. A vector would move them and break the pointers
        // inside each one.
        return definitions.back().def;
    }
    RxPipeline *Locked()
    {
        RxPipeline *const pipeline = RxPipelineCreate();
        // Registered here, so the test must not destroy it as well unless it first takes it out of
        // the list.
        pipelines.push_back(pipeline);
        EXPECT_EQ(RxPipelineLock(pipeline), pipeline);
        return pipeline;
    }
    // A locked pipeline holding a chain of the given definitions.
    RxPipeline *Chain(std::vector<RxNodeDefinition *> defs)
    {
        // The fragment call links output 0 of each definition to the next one, so every definition
        // except the last needs at least one output. The same definition may appear several times
        // and gives a separate node each time.
        RxPipeline *const pipeline = Locked();
        EXPECT_EQ(RxLockedPipeAddFragmentArray(pipeline, nullptr, defs.data(), static_cast<RwUInt32>(defs.size())),
                  pipeline);
        return pipeline;
    }
    std::vector<RxPipeline *> pipelines;
    std::deque<Definition> definitions;
};

TEST_F(PipelineTest, CreatedPipelineIsEmptyAndUnlocked)
{
    RxPipeline *const pipeline = RxPipelineCreate();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->locked, 0u);
    EXPECT_EQ(pipeline->numNodes, 0u);
    // No block is allocated for nodes until the pipeline is first locked.
    EXPECT_EQ(pipeline->superBlock, nullptr);
    EXPECT_EQ(pipeline->pluginId, 0u);
    RxPipelineDestroy(pipeline);
    EXPECT_EQ(RxPipelineGetGlobals()->maxNodesPerPipeline, 64u);
}

// The module's open is the engine's callback for it: the start opened it, so a second open is
// refused and leaves the module as it was.
TEST_F(PipelineTest, TheModuleOpensOnce)
{
    const RwInt32 offset = RwEngineGetPluginOffset(rxPIPELINEMODULEID);
    ASSERT_GE(offset, 0);
    RwFreeList *const freeList = RxPipelineGetGlobals()->pipesFreeList;
    ASSERT_NE(freeList, nullptr);
    // The refused open must not have replaced the free list the pipelines come from; the creation
    // below shows that it still works.
    EXPECT_EQ(RxPipelineModuleOpen(rwEngineInstance, offset, sizeof(RxPipelineGlobals)), nullptr);
    EXPECT_EQ(RxPipelineGetGlobals()->pipesFreeList, freeList);
    RxPipeline *const pipeline = RxPipelineCreate();
    ASSERT_NE(pipeline, nullptr);
    RxPipelineDestroy(pipeline);
}

TEST_F(PipelineTest, FragmentOfThreeConnectsOutputZeroOfEachToTheNext)
{
    RxNodeDefinition &a = Def("a");
    RxNodeDefinition &b = Def("b");
    RxNodeDefinition &c = Def("c");
    RxPipeline *const pipeline = Locked();
    // Starts at a value no node can have here, so the 0 expected below must have been written by
    // the call.
    RwUInt32 first = 99;
    ASSERT_EQ(RxLockedPipeAddFragment(pipeline, &first, &a, &b, &c, nullptr), pipeline);
    EXPECT_EQ(first, 0u);
    ASSERT_EQ(pipeline->numNodes, 3u);
    EXPECT_EQ(pipeline->nodes[0].outputs[0], 1);
    EXPECT_EQ(pipeline->nodes[1].outputs[0], 2);
    // An output of -1 leads nowhere. The last node of a fragment keeps its output free, so a path
    // can be added later.
    EXPECT_EQ(pipeline->nodes[2].outputs[0], -1);
    RwUInt32 second = 0;
    RxNodeDefinition &d = Def("d");
    ASSERT_EQ(RxLockedPipeAddFragment(pipeline, &second, &d, nullptr), pipeline);
    // The index returned is that of the fragment's first node in the whole pipeline: three nodes
    // exist already, so this one is number 3.
    EXPECT_EQ(second, 3u);
}

TEST_F(PipelineTest, FragmentWithANodeWithoutOutputsInTheMiddleLeavesThePipelineAsItWas)
{
    RxNodeDefinition &a = Def("a");
    RxNodeDefinition &sink = Def("sink", 0);
    RxNodeDefinition &c = Def("c");
    RxPipeline *const pipeline = Chain({&a});
    // The sink has no output that could lead to the next node. The fragment is refused as a whole,
    // so the node before the sink is not added either.
    EXPECT_EQ(RxLockedPipeAddFragment(pipeline, nullptr, &a, &sink, &c, nullptr), nullptr);
    EXPECT_EQ(pipeline->numNodes, 1u);
    EXPECT_EQ(pipeline->nodes[0].outputs[0], -1);
}

TEST_F(PipelineTest, AFragmentThatWouldMakeSixtyFiveNodesAddsNothing)
{
    RxNodeDefinition &a = Def("a", 1);
    std::vector<RxNodeDefinition *> sixtyThree(63, &a);
    RxPipeline *const pipeline = Chain(sixtyThree);
    ASSERT_EQ(pipeline->numNodes, 63u);
    // One of the two nodes would still fit, but a fragment is added completely or not at all.
    EXPECT_EQ(RxLockedPipeAddFragment(pipeline, nullptr, &a, &a, nullptr), nullptr);
    EXPECT_ENGINE_ERROR(1, rwERRORPIPELINETOOMANYNODES);
    EXPECT_EQ(pipeline->numNodes, 63u);
    // The sixty-fourth fits; a sixty-fifth, added alone, is refused the same way.
    ASSERT_EQ(RxLockedPipeAddFragment(pipeline, nullptr, &a, nullptr), pipeline);
    EXPECT_EQ(RxLockedPipeAddFragment(pipeline, nullptr, &a, nullptr), nullptr);
    EXPECT_ENGINE_ERROR(1, rwERRORPIPELINETOOMANYNODES);
    EXPECT_EQ(pipeline->numNodes, 64u);
}

struct DefinitionLimitCase {
    const char *what;
    RwUInt32 outputs;
    RwUInt32 clusters;
    RwInt32 error;
};

// Joins the pipeline fixture with the table of cases below, so each case runs with a fresh engine
// and log.
class DefinitionLimitTest : public PipelineTest, public ::testing::WithParamInterface<DefinitionLimitCase> {};

TEST_P(DefinitionLimitTest, IsRefusedWithItsError)
{
    const DefinitionLimitCase &c = GetParam();
    std::vector<RxOutputSpec> outputs(c.outputs, RxOutputSpec{"out", nullptr, rxCLVALID_NOCHANGE});
    std::vector<RxClusterDefinition> clusterDefs(c.clusters, RxClusterDefinition{"cluster", 4, 0, nullptr});
    std::vector<RxClusterRef> refs(c.clusters);
    std::vector<RxClusterValidityReq> requirements(c.clusters, rxCLREQ_DONTWANT);
    std::vector<RxClusterValid> validity(c.clusters, rxCLVALID_NOCHANGE);
    for (RwUInt32 i = 0; i < c.clusters; ++i) {
        refs[i] = {&clusterDefs[i], 0, 0};
    }
    for (RxOutputSpec &spec : outputs) {
        // Each output gets its validity array, and the references and requirements are filled in
        // as well. With every array present, only the counts can be the reason for the refusal.
        spec.outputClusters = validity.data();
    }
    RxNodeDefinition def = {};
    def.name = c.what;
    def.body = RecordingBody;
    def.numOutputs = c.outputs;
    def.outputs = outputs.data();
    def.numClustersOfInterest = c.clusters;
    def.clustersOfInterest = refs.data();
    def.inputRequirements = requirements.data();
    RxPipeline *const pipeline = Locked();
    EXPECT_EQ(RxLockedPipeAddFragment(pipeline, nullptr, &def, nullptr), nullptr);
    EXPECT_ENGINE_ERROR(1, c.error);
    EXPECT_EQ(pipeline->numNodes, 0u);
}

// Each case exceeds just one limit: the cluster case has a single output, and the output cases
// have no clusters.
INSTANTIATE_TEST_SUITE_P(Limits, DefinitionLimitTest,
                         ::testing::Values(DefinitionLimitCase{"33 outputs", 33, 0, rwERRORNODETOOMANYOUTPUTS},
                                           DefinitionLimitCase{"33 clusters", 1, 33, rwERRORNODETOOMANYCLUSTERS},
                                           DefinitionLimitCase{"64 outputs", 64, 0, rwERRORNODETOOMANYOUTPUTS}));

TEST_F(PipelineTest, EditingNeedsALockedPipeline)
{
    RxNodeDefinition &a = Def("a");
    RxPipeline *const pipeline = RxPipelineCreate();
    pipelines.push_back(pipeline);
    EXPECT_EQ(RxLockedPipeAddFragment(pipeline, nullptr, &a, nullptr), nullptr);
    EXPECT_ENGINE_ERROR(1, rwERRORPIPELINENOTLOCKED);
    // Unlocking counts as an edit here: a pipeline that was never locked is refused with the same
    // error.
    EXPECT_EQ(RxPipelineUnlock(pipeline), nullptr);
    EXPECT_ENGINE_ERROR(1, rwERRORPIPELINENOTLOCKED);
    EXPECT_EQ(RxLockedPipeAddFragment(nullptr, nullptr, &a, nullptr), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
    EXPECT_EQ(RxLockedPipeGetEntryPoint(pipeline), nullptr);
}

TEST_F(PipelineTest, LockingALockedPipelineChangesNothing)
{
    RxNodeDefinition &a = Def("a");
    RxNodeDefinition &b = Def("b");
    RxPipeline *const pipeline = Chain({&a, &b});
    void *const block = pipeline->superBlock;
    EXPECT_EQ(RxPipelineLock(pipeline), pipeline);
    EXPECT_EQ(pipeline->locked, 1u);
    // A second lock must not allocate a new editing block, as that would lose the nodes and paths
    // edited so far.
    EXPECT_EQ(pipeline->superBlock, block);
    EXPECT_EQ(pipeline->numNodes, 2u);
    EXPECT_EQ(pipeline->nodes[0].outputs[0], 1);
}

TEST_F(PipelineTest, UnlockingAnEmptyLockedPipelineOnlyClearsTheLock)
{
    RxPipeline *const pipeline = Locked();
    void *const block = pipeline->superBlock;
    EXPECT_EQ(RxPipelineUnlock(pipeline), pipeline);
    EXPECT_EQ(pipeline->locked, 0u);
    // With no nodes there is nothing to resolve, so the editing block is kept as it is.
    EXPECT_EQ(pipeline->superBlock, block);
    EXPECT_EQ(pipeline->numNodes, 0u);
}

TEST_F(PipelineTest, SingleNodeUnlocksWithNoSlotsAndAnAllOnesMask)
{
    RxNodeDefinition &a = Def("a", 0);
    a.nodeInit = DefinitionInit;
    a.nodeTerm = DefinitionTerm;
    a.pipelineNodeInit = NodeInit;
    a.pipelineNodeTerm = NodeTerm;
    a.pipelineNodeConfig = NodeConfig;
    // A size that is not a multiple of four. The checks below read eight zero bytes and expect the
    // block to reach at least that far.
    a.pipelineNodePrivateDataSize = 6;
    RxPipeline *const pipeline = Chain({&a});
    ASSERT_EQ(RxPipelineUnlock(pipeline), pipeline);
    EXPECT_EQ(pipeline->locked, 0u);
    EXPECT_EQ(pipeline->entryPoint, 0u);
    EXPECT_EQ(pipeline->packetNumClusterSlots, 0u);
    EXPECT_EQ(pipeline->numInputRequirements, 0u);
    EXPECT_EQ(pipeline->inputRequirements, nullptr);
    const RxPipelineNode &node = pipeline->nodes[0];
    ASSERT_NE(node.slotsContinue, nullptr);
    // There are no cluster slots to withhold, so every bit of the mask stays set.
    EXPECT_EQ(node.slotsContinue[0], 0xFFFFFFFFu);
    EXPECT_EQ(node.slotClusterRefs, nullptr);
    EXPECT_EQ(node.topSortData, nullptr);
    ASSERT_NE(node.privateData, nullptr);
    EXPECT_EQ(std::memcmp(node.privateData, "\0\0\0\0\0\0\0\0", 8), 0);
    ASSERT_NE(pipeline->embeddedPacket, nullptr);
    EXPECT_EQ(pipeline->embeddedPacket->numClusters, 0u);
    EXPECT_EQ(a.useCount, 1);
    // The definition is set up before the first node that uses it, and the node is configured only
    // after its own init.
    EXPECT_EQ(callLog, (std::vector<std::string>{"definit a", "init a", "config a"}));
    // The block ends just after the permanent records.
    const auto end = reinterpret_cast<uintptr_t>(pipeline->superBlock) + pipeline->superBlockSize;
    EXPECT_GE(end, reinterpret_cast<uintptr_t>(node.privateData) + 8);
    // The editing block has room for the maximum number of nodes; after the unlock only what this
    // one node needs is left.
    EXPECT_LE(pipeline->superBlockSize, 1024u);

    callLog.clear();
    ASSERT_EQ(RxPipelineLock(pipeline), pipeline);
    EXPECT_EQ(a.useCount, 0);
    // Locking again undoes the unlock in reverse: the node is ended first, and then its
    // definition, whose use count has dropped to 0.
    EXPECT_EQ(callLog, (std::vector<std::string>{"term a", "defterm a"}));
}

TEST_F(PipelineTest, UnlockPutsTheEntryNodeFirstAndEveryNodeAfterItsInputs)
{
    // d -> b -> c, d -> a -> c, added in the order a, b, c, d with d the entry.
    RxNodeDefinition &a = Def("a");
    RxNodeDefinition &b = Def("b");
    RxNodeDefinition &c = Def("c", 0);
    RxNodeDefinition &d = Def("d", 2);
    RxPipeline *const pipeline = Locked();
    // This fragment already links a to c; the other three paths are added one by one below.
    ASSERT_EQ(RxLockedPipeAddFragment(pipeline, nullptr, &a, &c, nullptr), pipeline);
    ASSERT_EQ(RxLockedPipeAddFragment(pipeline, nullptr, &b, nullptr), pipeline);
    ASSERT_EQ(RxLockedPipeAddFragment(pipeline, nullptr, &d, nullptr), pipeline);
    // Looked up after all nodes have been added. Adding paths changes only outputs, so the
    // pointers stay usable until the unlock, which moves the nodes.
    RxPipelineNode *const nodeB = RxPipelineFindNodeByName(pipeline, "b", nullptr, nullptr);
    RxPipelineNode *const nodeC = RxPipelineFindNodeByName(pipeline, "c", nullptr, nullptr);
    RxPipelineNode *const nodeD = RxPipelineFindNodeByName(pipeline, "d", nullptr, nullptr);
    ASSERT_EQ(RxLockedPipeAddPath(pipeline, RxPipelineNodeFindOutputByIndex(nodeB, 0), nodeC), pipeline);
    ASSERT_EQ(RxLockedPipeAddPath(pipeline, RxPipelineNodeFindOutputByIndex(nodeD, 0), nodeB), pipeline);
    ASSERT_EQ(RxLockedPipeAddPath(pipeline, RxPipelineNodeFindOutputByIndex(nodeD, 1), &pipeline->nodes[0]), pipeline);
    ASSERT_EQ(RxLockedPipeSetEntryPoint(pipeline, nodeD), pipeline);
    ASSERT_EQ(RxPipelineUnlock(pipeline), pipeline);
    EXPECT_EQ(pipeline->entryPoint, 0u);
    std::vector<std::string> order;
    for (RwUInt32 i = 0; i < pipeline->numNodes; ++i) {
        order.push_back(pipeline->nodes[i].nodeDef->name);
    }
    // Node b comes before a although a was added first; d's output 0 leads to b and its output 1
    // to a. Node c is last because both of them feed it.
    EXPECT_EQ(order, (std::vector<std::string>{"d", "b", "a", "c"}));
    // Outputs follow the nodes to their new places.
    EXPECT_EQ(pipeline->nodes[0].outputs[0], 1);
    EXPECT_EQ(pipeline->nodes[0].outputs[1], 2);
    EXPECT_EQ(pipeline->nodes[1].outputs[0], 3);
    EXPECT_EQ(pipeline->nodes[2].outputs[0], 3);
    // A node without outputs has a null array after the unlock, so its definition's count must be
    // checked before reading any.
    EXPECT_EQ(pipeline->nodes[3].outputs, nullptr);
}

struct GraphErrorCase {
    const char *what;
    RwInt32 error;
};

class GraphErrorTest : public PipelineTest, public ::testing::WithParamInterface<GraphErrorCase> {};

// Every case starts with a feeding b, then adds paths that break one rule. No entry is set, so
// node 0, which is a, is the entry. Each failure must leave the nodes and the lock in place, ready
// for further editing.
TEST_P(GraphErrorTest, FailsUnlockAndKeepsThePipelineLocked)
{
    // Matched against the names in the table below. A name that fits no branch adds no path and so
    // builds the same graph as the two roots case.
    const std::string what = GetParam().what;
    RxNodeDefinition &a = Def("a", 2);
    RxNodeDefinition &b = Def("b", 1);
    RxNodeDefinition &c = Def("c", 1);
    RxPipeline *const pipeline = Locked();
    ASSERT_EQ(RxLockedPipeAddFragment(pipeline, nullptr, &a, nullptr), pipeline);
    ASSERT_EQ(RxLockedPipeAddFragment(pipeline, nullptr, &b, nullptr), pipeline);
    ASSERT_EQ(RxLockedPipeAddFragment(pipeline, nullptr, &c, nullptr), pipeline);
    RxPipelineNode *const nodes = pipeline->nodes;
    ASSERT_EQ(RxLockedPipeAddPath(pipeline, &nodes[0].outputs[0], &nodes[1]), pipeline);
    if (what == "two roots") {
        // c has no input.
    } else if (what == "cycle") {
        // a feeds b and c, which feed each other.
        ASSERT_EQ(RxLockedPipeAddPath(pipeline, &nodes[0].outputs[1], &nodes[2]), pipeline);
        ASSERT_EQ(RxLockedPipeAddPath(pipeline, &nodes[2].outputs[0], &nodes[1]), pipeline);
        // Both b and c have an input, so neither counts as a second root. But each waits for the
        // other, so the sort can never place them.
        ASSERT_EQ(RxLockedPipeAddPath(pipeline, &nodes[1].outputs[0], &nodes[2]), pipeline);
    } else if (what == "entry with an input") {
        ASSERT_EQ(RxLockedPipeAddPath(pipeline, &nodes[0].outputs[1], &nodes[2]), pipeline);
        // Node a is still the entry, and this path gives it an input from c.
        ASSERT_EQ(RxLockedPipeAddPath(pipeline, &nodes[2].outputs[0], &nodes[0]), pipeline);
    } else if (what == "entry out of range") {
        ASSERT_EQ(RxLockedPipeAddPath(pipeline, &nodes[0].outputs[1], &nodes[2]), pipeline);
        // Written directly, because the call that sets the entry takes a node and so could not
        // name one that does not exist. The graph itself is sound, with a feeding both others.
        pipeline->entryPoint = 3;
    }
    EXPECT_EQ(RxPipelineUnlock(pipeline), nullptr);
    EXPECT_ENGINE_ERROR(1, GetParam().error);
    EXPECT_EQ(pipeline->locked, 1u);
    EXPECT_EQ(pipeline->numNodes, 3u);
    // The graph is checked before any node is set up, so no definition has been counted as used.
    EXPECT_EQ(a.useCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Graphs, GraphErrorTest,
                         ::testing::Values(GraphErrorCase{"two roots", rwERRORPIPELINESECONDROOT},
                                           GraphErrorCase{"cycle", rwERRORPIPELINEUNREACHABLE},
                                           GraphErrorCase{"entry with an input", rwERRORPIPELINEBADENTRY},
                                           GraphErrorCase{"entry out of range", rwERRORPIPELINEBADENTRY}));

TEST_F(PipelineTest, NodeReferencesFromElsewhereAreRefused)
{
    RxNodeDefinition &a = Def("a", 2);
    RxNodeDefinition &b = Def("b");
    RxPipeline *const pipeline = Chain({&a, &b});
    // Has the same shape as the first pipeline, so only the address tells that its nodes belong
    // elsewhere.
    RxPipeline *const other = Chain({&a, &b});
    RxPipelineNode *const foreign = &other->nodes[1];
    RwInt32 stray = -1;
    EXPECT_EQ(RxLockedPipeAddPath(pipeline, &pipeline->nodes[0].outputs[1], foreign), nullptr);
    // The value of the stray output looks like a free one; it is refused because it does not lie
    // in a node of this pipeline.
    EXPECT_EQ(RxLockedPipeAddPath(pipeline, &stray, &pipeline->nodes[1]), nullptr);
    // Entry 2 of node 0 exists in the editing array but not in the definition's outputs.
    EXPECT_EQ(RxLockedPipeAddPath(pipeline, &pipeline->nodes[0].outputs[2], &pipeline->nodes[1]), nullptr);
    EXPECT_EQ(RxLockedPipeDeleteNode(pipeline, foreign), nullptr);
    EXPECT_EQ(RxLockedPipeSetEntryPoint(pipeline, foreign), nullptr);
    EXPECT_EQ(RxLockedPipeReplaceNode(pipeline, foreign, &b), nullptr);
    // Lies inside the node array but not at the start of a node, so a check of the array's bounds
    // alone would accept it.
    auto *const misaligned = reinterpret_cast<RxPipelineNode *>(reinterpret_cast<char *>(pipeline->nodes) + 4);
    EXPECT_EQ(RxLockedPipeDeleteNode(pipeline, misaligned), nullptr);
    // Output 0 leads to node 1, not to node 0. A path is deleted only when the given target is the
    // real one.
    EXPECT_EQ(RxLockedPipeDeletePath(pipeline, &pipeline->nodes[0].outputs[0], &pipeline->nodes[0]), nullptr);
    EXPECT_EQ(RxPipelineFindNodeByIndex(pipeline, 2), nullptr);
    EXPECT_EQ(RxPipelineNodeFindOutputByIndex(&pipeline->nodes[0], 2), nullptr);
    EXPECT_EQ(pipeline->numNodes, 2u);
    EXPECT_EQ(pipeline->nodes[0].outputs[0], 1);
    EXPECT_EQ(pipeline->nodes[0].outputs[1], -1);
}

TEST_F(PipelineTest, DeletingAndReplacingNodesRenumbersTheOutputs)
{
    RxNodeDefinition &a = Def("a");
    RxNodeDefinition &b = Def("b");
    RxNodeDefinition &c = Def("c");
    RxNodeDefinition &d = Def("d");
    RxPipeline *const pipeline = Chain({&a, &b, &c});
    // The replacement is added at the end and the old node is then removed. So d starts at 3 and
    // moves to 2, while c moves from 2 to 1, and the outputs are renumbered to match.
    ASSERT_EQ(RxLockedPipeReplaceNode(pipeline, &pipeline->nodes[1], &d), pipeline);
    ASSERT_EQ(pipeline->numNodes, 3u);
    EXPECT_STREQ(pipeline->nodes[2].nodeDef->name, "d");
    EXPECT_EQ(pipeline->nodes[0].outputs[0], 2);  // a -> d
    EXPECT_EQ(pipeline->nodes[2].outputs[0], 1);  // d -> c, now at 1
    // Removes c. Node d moves from 2 to 1 and a's output follows it, while d's output loses its
    // target and becomes -1.
    ASSERT_EQ(RxLockedPipeDeleteNode(pipeline, &pipeline->nodes[1]), pipeline);
    EXPECT_EQ(pipeline->numNodes, 2u);
    EXPECT_EQ(pipeline->nodes[0].outputs[0], 1);
    EXPECT_EQ(pipeline->nodes[1].outputs[0], -1);  // c is gone
    ASSERT_EQ(RxLockedPipeDeletePath(pipeline, &pipeline->nodes[0].outputs[0], &pipeline->nodes[1]), pipeline);
    EXPECT_EQ(pipeline->nodes[0].outputs[0], -1);
}

// The entry point names a node, not a position: it stays with that node when an earlier one is
// removed and passes to the node that replaces it.
TEST_F(PipelineTest, TheEntryPointStaysWithItsNodeThroughDeleteAndReplace)
{
    RxNodeDefinition &z = Def("z");
    RxNodeDefinition &c = Def("c");
    RxNodeDefinition &a = Def("a");
    RxNodeDefinition &b = Def("b", 0);
    RxNodeDefinition &d = Def("d");
    RxPipeline *const pipeline = Chain({&z, &c, &a, &b});
    // Node c is the entry here although z comes before it and feeds it.
    ASSERT_EQ(RxLockedPipeSetEntryPoint(pipeline, &pipeline->nodes[1]), pipeline);
    // With z gone, c moves from 1 to 0 and loses its only input, so it can serve as the entry when
    // the pipeline is unlocked.
    ASSERT_EQ(RxLockedPipeDeleteNode(pipeline, &pipeline->nodes[0]), pipeline);
    ASSERT_NE(RxLockedPipeGetEntryPoint(pipeline), nullptr);
    EXPECT_STREQ(RxLockedPipeGetEntryPoint(pipeline)->nodeDef->name, "c");
    ASSERT_EQ(RxLockedPipeReplaceNode(pipeline, RxLockedPipeGetEntryPoint(pipeline), &d), pipeline);
    ASSERT_NE(RxLockedPipeGetEntryPoint(pipeline), nullptr);
    EXPECT_STREQ(RxLockedPipeGetEntryPoint(pipeline)->nodeDef->name, "d");
    // The replacement has taken over c's path to a, so the chain is d, a, b. An entry at any other
    // node would have an input and fail this unlock.
    ASSERT_EQ(RxPipelineUnlock(pipeline), pipeline);
    callLog.clear();
    EXPECT_EQ(RxPipelineExecute(pipeline, nullptr, 0), pipeline);
    EXPECT_EQ(callLog, std::vector<std::string>{"body d"});
}

// A node is not set up past the last place of the editing block, even by a replacement.
TEST_F(PipelineTest, ReplacingANodeOfAFullPipelineIsRefused)
{
    RxNodeDefinition &a = Def("a");
    RxNodeDefinition &d = Def("d");
    RxPipeline *const pipeline = Chain(std::vector<RxNodeDefinition *>(rxPIPELINEMAXNODES, &a));
    ASSERT_EQ(pipeline->numNodes, rxPIPELINEMAXNODES);
    // A replacement needs a free place for the new node before the old one goes, and a full
    // pipeline has none.
    EXPECT_EQ(RxLockedPipeReplaceNode(pipeline, &pipeline->nodes[5], &d), nullptr);
    EXPECT_ENGINE_ERROR(1, rwERRORPIPELINETOOMANYNODES);
    EXPECT_EQ(pipeline->numNodes, rxPIPELINEMAXNODES);
    EXPECT_STREQ(pipeline->nodes[5].nodeDef->name, "a");
    // The paths are intact as well: node 4 still leads to the node that was to be replaced.
    EXPECT_EQ(pipeline->nodes[4].outputs[0], 5);
    EXPECT_EQ(RxPipelineUnlock(pipeline), pipeline);
}

// A definition must carry every array its counts promise.
TEST_F(PipelineTest, ADefinitionWithoutTheArraysItCountsIsRefused)
{
    RxClusterDefinition cluster = {"cluster", 4, 0, nullptr};
    RxClusterRef refs[] = {{&cluster, 0, 0}};
    RxClusterValidityReq requirements[] = {rxCLREQ_DONTWANT};
    RxClusterValid validity[] = {rxCLVALID_NOCHANGE};
    RxOutputSpec outputs[] = {{"out", validity, rxCLVALID_NOCHANGE}};
    // Has an output but no validity array for the one cluster the definition counts. The same
    // output would be accepted if there were no clusters.
    RxOutputSpec blind[] = {{"out", nullptr, rxCLVALID_NOCHANGE}};
    struct Case {
        const char *what;
        RxClusterRef *refs;
        RxClusterValidityReq *requirements;
        RxOutputSpec *outputs;
    };
    // Each case leaves out exactly one array, so the refusal can be traced to it.
    const Case cases[] = {
        {"no clusters", nullptr, requirements, outputs},
        {"no requirements", refs, nullptr, outputs},
        {"no outputs", refs, requirements, nullptr},
        {"no validity for the clusters", refs, requirements, blind},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RxNodeDefinition def = {};
        def.name = c.what;
        def.body = RecordingBody;
        def.numClustersOfInterest = 1;
        def.clustersOfInterest = c.refs;
        def.inputRequirements = c.requirements;
        def.numOutputs = 1;
        def.outputs = c.outputs;
        RxPipeline *const pipeline = Locked();
        EXPECT_EQ(RxLockedPipeAddFragment(pipeline, nullptr, &def, nullptr), nullptr);
        EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
        EXPECT_EQ(pipeline->numNodes, 0u);
    }
}

// An insert that cannot add its node leaves the caller's pipeline as it was, unlocked.
TEST_F(PipelineTest, AnInsertThatFailsAfterLockingLeavesThePipelineWhole)
{
    RxNodeDefinition &a = Def("a");
    RxNodeDefinition &x = Def("x");
    RxPipeline *const pipeline = Chain(std::vector<RxNodeDefinition *>(rxPIPELINEMAXNODES, &a));
    ASSERT_EQ(RxPipelineUnlock(pipeline), pipeline);
    // The pipeline is unlocked, so the insert has to lock it before it can add a node. When it
    // finds no room, it must also resolve and unlock the pipeline again, which the checks below
    // confirm.
    EXPECT_EQ(RxPipelineInsertNode(pipeline, &pipeline->nodes[0], &pipeline->nodes[1], &x), nullptr);
    EXPECT_ENGINE_ERROR(1, rwERRORPIPELINETOOMANYNODES);
    EXPECT_EQ(pipeline->locked, 0u);
    ASSERT_EQ(pipeline->numNodes, rxPIPELINEMAXNODES);
    EXPECT_EQ(pipeline->nodes[0].outputs[0], 1);
    for (RwUInt32 i = 0; i < rxPIPELINEMAXNODES; ++i) {
        EXPECT_STREQ(pipeline->nodes[i].nodeDef->name, "a") << i;
    }
    // Clears the log, so that it shows only the run below.
    callLog.clear();
    EXPECT_EQ(RxPipelineExecute(pipeline, nullptr, 0), pipeline);
    EXPECT_EQ(callLog, std::vector<std::string>{"body a"});
}

TEST_F(PipelineTest, InsertNodeOnAnEdgeGivesAnUnlockedChain)
{
    RxNodeDefinition &a = Def("a");
    RxNodeDefinition &b = Def("b", 0);
    RxNodeDefinition &x = Def("x");
    RxPipeline *const pipeline = Chain({&a, &b});
    ASSERT_EQ(RxPipelineUnlock(pipeline), pipeline);
    // The path from a to b is replaced by one from a to x and one from x to b. The unlock at the
    // end sorts the nodes, which is why x stands between them.
    ASSERT_EQ(RxPipelineInsertNode(pipeline, &pipeline->nodes[0], &pipeline->nodes[1], &x), pipeline);
    EXPECT_EQ(pipeline->locked, 0u);
    ASSERT_EQ(pipeline->numNodes, 3u);
    EXPECT_STREQ(pipeline->nodes[0].nodeDef->name, "a");
    EXPECT_STREQ(pipeline->nodes[1].nodeDef->name, "x");
    EXPECT_STREQ(pipeline->nodes[2].nodeDef->name, "b");
    // No edge from b to a: nothing is inserted.
    EXPECT_EQ(RxPipelineInsertNode(pipeline, &pipeline->nodes[2], &pipeline->nodes[0], &x), nullptr);
    EXPECT_EQ(pipeline->numNodes, 3u);
}

TEST_F(PipelineTest, FindNodeByName)
{
    RxNodeDefinition &a = Def("a");
    RxNodeDefinition &b = Def("b");
    RxNodeDefinition &a2 = Def("a");
    RxPipeline *const pipeline = Chain({&a, &b, &a2});
    RwInt32 index = 99;
    EXPECT_EQ(RxPipelineFindNodeByName(pipeline, "a", nullptr, &index), &pipeline->nodes[0]);
    EXPECT_EQ(index, 0);
    // The search starts after the given node, so passing the last match finds the next one. When
    // no match is left, the index is set to -1.
    EXPECT_EQ(RxPipelineFindNodeByName(pipeline, "a", &pipeline->nodes[0], &index), &pipeline->nodes[2]);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(RxPipelineFindNodeByName(pipeline, "a", &pipeline->nodes[2], &index), nullptr);
    EXPECT_EQ(index, -1);
    // Names are compared with regard to case.
    EXPECT_EQ(RxPipelineFindNodeByName(pipeline, "A", nullptr, &index), nullptr);
    RxPipeline *const empty = Locked();
    index = 99;
    EXPECT_EQ(RxPipelineFindNodeByName(empty, "a", nullptr, &index), nullptr);
    EXPECT_EQ(index, -1);
}

TEST_F(PipelineTest, ConfigMessagesAndInitData)
{
    RxNodeDefinition &a = Def("a");
    a.configMsgHandler = ConfigMessage;
    RxNodeDefinition &b = Def("b");
    RxPipeline *const pipeline = Chain({&a, &b});
    // A null node gives all ones, while a node without a handler gives 0 below.
    EXPECT_EQ(RxPipelineNodeSendConfigMessage(nullptr, 1, 2, nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(RxPipelineNodeSendConfigMessage(&pipeline->nodes[0], 40, 2, nullptr), 42u);
    EXPECT_EQ(RxPipelineNodeSendConfigMessage(&pipeline->nodes[1], 40, 2, nullptr), 0u);
    auto *const data = static_cast<RwUInt32 *>(RxPipelineNodeCreateInitData(&pipeline->nodes[1], 8));
    ASSERT_NE(data, nullptr);
    data[0] = 7;
    // The init data is attached while the pipeline is locked. It must survive the unlock, as the
    // clone below gets its copy from the unlocked pipeline.
    EXPECT_EQ(RxPipelineNodeGetInitData(&pipeline->nodes[1]), data);
    ASSERT_EQ(RxPipelineUnlock(pipeline), pipeline);
    RxPipeline *const clone = RxPipelineClone(pipeline);
    ASSERT_NE(clone, nullptr);
    pipelines.push_back(clone);
    auto *const copied = static_cast<RwUInt32 *>(RxPipelineNodeGetInitData(&clone->nodes[1]));
    ASSERT_NE(copied, nullptr);
    // The clone has its own block with the same contents, so changing or releasing one node's data
    // does not affect the other's.
    EXPECT_NE(copied, data);
    EXPECT_EQ(copied[0], 7u);
}

TEST_F(PipelineTest, CloneOfALockedPipelineIsRefused)
{
    RxNodeDefinition &a = Def("a");
    RxPipeline *const pipeline = Chain({&a});
    EXPECT_EQ(RxPipelineClone(pipeline), nullptr);
    EXPECT_EQ(RxPipelineClone(nullptr), nullptr);
}

TEST_F(PipelineTest, CloneKeepsPluginIdDataAndNodes)
{
    RxPipeline *const empty = RxPipelineCreate();
    pipelines.push_back(empty);
    // Even a pipeline without nodes passes on its plugin fields when cloned.
    empty->pluginId = 0x120;
    empty->pluginData = 77;
    RxPipeline *const emptyClone = RxPipelineClone(empty);
    ASSERT_NE(emptyClone, nullptr);
    pipelines.push_back(emptyClone);
    EXPECT_EQ(emptyClone->pluginId, 0x120u);
    EXPECT_EQ(emptyClone->pluginData, 77u);
    EXPECT_EQ(emptyClone->numNodes, 0u);

    RxNodeDefinition &a = Def("a");

    RxNodeDefinition &b = Def("b", 0);
    RxPipeline *const pipeline = Chain({&a, &b});
    pipeline->pluginId = 2;
    ASSERT_EQ(RxPipelineUnlock(pipeline), pipeline);
    RxPipeline *const clone = RxPipelineClone(pipeline);
    ASSERT_NE(clone, nullptr);
    pipelines.push_back(clone);
    EXPECT_EQ(clone->pluginId, 2u);
    EXPECT_EQ(clone->locked, 0u);
    ASSERT_EQ(clone->numNodes, 2u);
    // The clone has its own block but shares the definitions, so a's use count rises to 2.
    EXPECT_NE(clone->superBlock, pipeline->superBlock);
    EXPECT_EQ(clone->nodes[0].nodeDef, &a);
    EXPECT_EQ(clone->nodes[0].outputs[0], 1);
    EXPECT_EQ(a.useCount, 2);
    int runs = 0;
    EXPECT_EQ(RxPipelineExecute(clone, &runs, 1), clone);
    EXPECT_EQ(runs, 1);  // the entry node's body; it passes nothing on
}

TEST_F(PipelineTest, ExecutionRunsTheEntryNodeWithTheObject)
{
    RxNodeDefinition &a = Def("a", 0);
    RxNodeDefinition &failing = Def("failing", 0, FailingBody);
    RxPipeline *const pipeline = Chain({&a});
    ASSERT_EQ(RxPipelineUnlock(pipeline), pipeline);
    int runs = 0;
    EXPECT_EQ(RxPipelineExecute(pipeline, &runs, 1), pipeline);
    EXPECT_EQ(runs, 1);
    RxPipeline *const broken = Chain({&failing});
    // A failing body does not show at unlock; only the execution reports it.
    ASSERT_EQ(RxPipelineUnlock(broken), broken);
    EXPECT_EQ(RxPipelineExecute(broken, nullptr, 0), nullptr);
    EXPECT_LE(broken->packetState, rxPKST_UNUSED);
    // A locked pipeline is not run.
    ASSERT_EQ(RxPipelineLock(pipeline), pipeline);
    // The counter stays at 1, so the entry body was not called either.
    EXPECT_EQ(RxPipelineExecute(pipeline, &runs, 1), nullptr);
    EXPECT_EQ(runs, 1);
}

// Every free the engine makes, for following what destruction releases.
std::set<void *> freed;
void (*innerFree)(void *) = nullptr;
// Notes the address and passes the block on to the real function. The recorded addresses are only
// compared later, never read through. The inner function must be set before this one is installed.
void RecordingFree(void *block)
{
    freed.insert(block);
    innerFree(block);
}

TEST_F(PipelineTest, AnEditableDefinitionGoesWithItsLastNode)
{
    RxClusterDefinition cluster = {"cluster", 4, 0, nullptr};
    RxNodeDefinition &a = Def("a", 0);
    RxPipeline *const pipeline = Chain({&a});
    // The copy takes the original's place in the node and adds one cluster to it. Its name is a
    // separate string, so it does not depend on the original.
    RxNodeDefinition *const copy = RxPipelineNodeCloneDefinition(&pipeline->nodes[0], &cluster);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->editable, 1u);
    EXPECT_EQ(copy->numClustersOfInterest, 1u);
    EXPECT_STREQ(copy->name, "a");
    EXPECT_NE(copy->name, a.name);
    ASSERT_EQ(RxPipelineUnlock(pipeline), pipeline);
    RxPipeline *const clone = RxPipelineClone(pipeline);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->nodes[0].nodeDef, copy);

    RwMemoryFunctions *const functions = RwEngineGetMemoryFunctions();
    // The real free function is kept so it can be called by the recorder and put back before the
    // test ends.
    innerFree = functions->rwfree;
    functions->rwfree = RecordingFree;
    freed.clear();
    RxPipelineDestroy(pipeline);
    // The pipeline was the first one registered. It has been destroyed above, so it is removed
    // from the list to keep TearDown from destroying it again.
    pipelines.erase(pipelines.begin());
    EXPECT_EQ(freed.count(copy), 0u);  // the clone still uses it
    EXPECT_EQ(RxPipelineExecute(clone, nullptr, 0), clone);
    // The clone was never registered, so it is destroyed here. It holds the last node that uses
    // the copy, and the copy is freed with it, exactly once.
    RxPipelineDestroy(clone);
    functions->rwfree = innerFree;
    EXPECT_EQ(freed.count(copy), 1u);
}

TEST_F(PipelineTest, DefinitionsOfUnlockedNodesAreNotSwapped)
{
    RxClusterDefinition cluster = {"cluster", 4, 0, nullptr};
    RxNodeDefinition &a = Def("a", 0);
    RxPipeline *const pipeline = Chain({&a});
    ASSERT_EQ(RxPipelineUnlock(pipeline), pipeline);
    // An unlocked node's definition is already in use and counted, so both calls refuse and leave
    // it alone.
    EXPECT_EQ(RxPipelineNodeCloneDefinition(&pipeline->nodes[0], &cluster), nullptr);
    EXPECT_EQ(pipeline->nodes[0].nodeDef, &a);
    EXPECT_EQ(RxPipelineNodeRequestCluster(pipeline, &pipeline->nodes[0], &cluster), nullptr);
}

TEST_F(PipelineTest, FailedNodeInitUndoesTheUnlock)
{
    RxNodeDefinition &a = Def("a");
    RxNodeDefinition &b = Def("b", 0);
    a.pipelineNodeInit = FailingNodeInit;
    b.nodeInit = DefinitionInit;
    b.nodeTerm = DefinitionTerm;
    b.pipelineNodeInit = NodeInit;
    b.pipelineNodeTerm = NodeTerm;
    RxPipeline *const pipeline = Chain({&a, &b});
    EXPECT_EQ(RxPipelineUnlock(pipeline), nullptr);
    EXPECT_EQ(pipeline->locked, 1u);
    EXPECT_EQ(a.useCount, 0);
    EXPECT_EQ(b.useCount, 0);
    // The log shows that b was set up before a, the node that refuses. The unlock then ends b and
    // its definition, so both use counts return to 0.
    EXPECT_EQ(callLog, (std::vector<std::string>{"definit b", "init b", "term b", "defterm b"}));
    // Still editable: the block is back in the editing layout.
    EXPECT_EQ(pipeline->nodes[0].outputs[0], 1);
    RxNodeDefinition &c = Def("c", 0);
    a.pipelineNodeInit = nullptr;
    // Replacing a node needs the editing layout, so this would fail if the block had stayed half
    // converted. With the failing callback removed, the next unlock succeeds.
    ASSERT_EQ(RxLockedPipeReplaceNode(pipeline, &pipeline->nodes[1], &c), pipeline);
    EXPECT_EQ(RxPipelineUnlock(pipeline), pipeline);
}

TEST_F(PipelineTest, SortRecordsByKey)
{
    struct Record {
        RwUInt32 payload;
        RwUInt32 key;
    };
    std::vector<Record> records;
    // A fixed seed gives the same keys on every run of the same library.
    std::srand(7);
    for (RwUInt32 i = 0; i < 100; ++i) {
        records.push_back({i, static_cast<RwUInt32>(std::rand()) & 0xFFFF});
    }
    std::vector<Record> sorted = records;
    // The key is the second field, at byte 4 of each 8-byte record. The last two arguments are the
    // range of the keys, which the mask above keeps within 0xFFFF.
    RwSortRecordsByKey(sorted.data(), 100, sizeof(Record), 4, 0, 0xFFFF);
    // Comparing the pairs as sets shows that each payload stayed with its key and that none was
    // lost. Records with equal keys may come out in any order.
    std::multiset<std::pair<RwUInt32, RwUInt32>> before, after;
    for (RwUInt32 i = 0; i < 100; ++i) {
        before.insert({records[i].key, records[i].payload});
        after.insert({sorted[i].key, sorted[i].payload});
        if (i > 0) {
            EXPECT_LE(sorted[i - 1].key, sorted[i].key);
        }
    }
    EXPECT_EQ(before, after);

    // Left alone: one record, an empty key range, a key beyond the record.
    std::vector<Record> untouched = {{1, 9}, {2, 3}, {3, 5}};
    RwSortRecordsByKey(untouched.data(), 1, sizeof(Record), 4, 0, 0xFFFF);
    RwSortRecordsByKey(untouched.data(), 3, sizeof(Record), 4, 5, 5);
    // A 4-byte key at offset 6 would end at byte 10 of an 8-byte record, so nothing is sorted.
    RwSortRecordsByKey(untouched.data(), 3, sizeof(Record), 6, 0, 0xFFFF);
    RwSortRecordsByKey(nullptr, 3, sizeof(Record), 4, 0, 0xFFFF);
    EXPECT_EQ(untouched[0].key, 9u);
    EXPECT_EQ(untouched[1].key, 3u);
    // With valid arguments the same records are sorted: the keys 9, 3, 5 become 3, 5, 9, and so
    // the payloads 1, 2, 3 become 2, 3, 1.
    RwSortRecordsByKey(untouched.data(), 3, sizeof(Record), 4, 0, 0xFFFF);
    EXPECT_EQ(untouched[0].payload, 2u);
    EXPECT_EQ(untouched[1].payload, 3u);
    EXPECT_EQ(untouched[2].payload, 1u);
}

}  // namespace
