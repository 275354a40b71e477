// The pipeline heap, packets moving clusters between nodes, and render-state vectors.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/memory.h"
#include "engine/core/pipeline.h"
#include "engine/core/pipeline_heap.h"
#include "tests/support/engine_fixture.h"

namespace {

using engine_test::EngineTest;

// Holds the one heap a test works on and reads its bookkeeping directly: the list of free blocks
// and the header in front of each allocated block.
class HeapTest : public EngineTest {
protected:
    void TearDown() override
    {
        // The heap goes before the engine is torn down. A test that never sets the member reaches
        // this call with null.
        RxHeapDestroy(heap);
        EngineTest::TearDown();
    }
    // Lists the free block sizes in entry order, without sorting, so comparisons also check where
    // a block stands in the list. The heap must already have been created.
    std::vector<RwUInt32> FreeSizes() const
    {
        std::vector<RwUInt32> sizes;
        for (RwUInt32 i = 0; i < heap->entriesUsed; ++i) {
            sizes.push_back(heap->freeBlocks[i].size);
        }
        return sizes;
    }
    // The header lies directly before the memory handed out, so stepping back by one header finds
    // it. The size it gives is the usable size, without the header.
    static RwUInt32 BlockSize(void *block) { return (reinterpret_cast<RxHeapBlockHeader *>(block) - 1)->size; }
    RxHeap *heap = nullptr;
};

TEST_F(HeapTest, SizeIsAtLeast1024AndAMultipleOf32)
{
    // Each pair is a requested size and the resulting size. 100 is raised to the minimum, while
    // 1025 goes up to the next multiple of 32, which is 33 * 32 = 1056.
    const RwUInt32 cases[][2] = {{100, 1024}, {1024, 1024}, {1025, 1056}, {4096, 4096}};
    for (const auto &c : cases) {
        RxHeap *const created = RxHeapCreate(c[0]);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->superBlockSize, c[1]) << c[0];
        EXPECT_EQ(created->dirty, 0);
        RxHeapDestroy(created);
    }
}

TEST_F(HeapTest, AFreshHeapOffersOneBlockOfItsSizeLess96)
{
    heap = RxHeapCreate(4096);
    EXPECT_EQ(FreeSizes(), std::vector<RwUInt32>{4096 - 96});
}

TEST_F(HeapTest, ABlockIsSplitOnlyWhen256BytesOrMoreRemain)
{
    heap = RxHeapCreate(4096);
    // The request is 3745 bytes, which rounds up to 3776 and leaves 224 of the 4000 free bytes.
    // That is too little to split off, so the caller gets the whole block and the free list
    // becomes empty.
    void *const whole = RxHeapAlloc(heap, 4096 - 96 - 255);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(BlockSize(whole), 4096u - 96);
    EXPECT_TRUE(FreeSizes().empty());
    EXPECT_EQ(heap->dirty, 1);
    ASSERT_TRUE(RxHeapReset(heap));
    EXPECT_EQ(heap->dirty, 0);
    // One byte less changes the outcome: 3744 is already a multiple of 32 and leaves exactly 256.
    // The remainder gives up 32 bytes to its own header, so 224 are free.
    void *const split = RxHeapAlloc(heap, 4096 - 96 - 256);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(BlockSize(split), 4096u - 96 - 256);
    EXPECT_EQ(FreeSizes(), std::vector<RwUInt32>{256 - 32});
    EXPECT_EQ(whole, split);  // a reset makes every earlier block free
}

TEST_F(HeapTest, AllocatingBeyondTheFreeSpaceAddsASuperblockTriedFirstAfterReset)
{
    heap = RxHeapCreate(1024);
    // The heap starts with 1024 - 96 = 928 free bytes. Taking 800 would leave only 128, so this
    // block takes everything and the next request finds nothing free.
    void *const first = RxHeapAlloc(heap, 800);
    ASSERT_NE(first, nullptr);
    // 3000 rounds up to 3008, and the new superblock is made just large enough for that plus its
    // 96 bytes of overhead. It becomes the head of the list, with the first superblock behind it.
    void *const second = RxHeapAlloc(heap, 3000);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(BlockSize(second), 3008u);
    ASSERT_NE(heap->head->next, nullptr);
    EXPECT_EQ(heap->head->size, 3008u + 96);
    ASSERT_TRUE(RxHeapReset(heap));
    // A reset keeps both superblocks and offers each as one free block, the older one first.
    EXPECT_EQ(FreeSizes(), (std::vector<RwUInt32>{1024 - 96, 3008}));
    // The newest superblock, last in the entries, is tried first.
    EXPECT_EQ(RxHeapAlloc(heap, 64), second);
    void *const small = RxHeapAlloc(heap, 64);
    // The second small block follows the first one's 64 bytes and a 32-byte header, so both came
    // out of the newest superblock.
    EXPECT_EQ(small, static_cast<RwUInt8 *>(second) + 64 + 32);
}

TEST_F(HeapTest, FreeingThreeAdjacentBlocksFirstThirdSecondLeavesOneFreeBlock)
{
    heap = RxHeapCreate(4096);
    // Three blocks of 256 with their headers leave a free tail of 4000 - 3 * 288 = 3136 bytes.
    void *const a = RxHeapAlloc(heap, 256);
    void *const b = RxHeapAlloc(heap, 256);
    void *const c = RxHeapAlloc(heap, 256);
    ASSERT_TRUE(a && b && c);
    // Block a has an allocated neighbour, so it becomes an entry of its own beside the free tail.
    RxHeapFree(heap, a);
    EXPECT_EQ(heap->entriesUsed, 2u);
    RxHeapFree(heap, c);
    EXPECT_EQ(heap->entriesUsed, 2u);  // c joined the free tail
    // Block b now has free memory on both sides. All three parts and the two headers between them
    // join: 256 + 32 + 256 + 32 + 3424 = 4000.
    RxHeapFree(heap, b);
    EXPECT_EQ(FreeSizes(), std::vector<RwUInt32>{4096 - 96});
    RxHeapFree(heap, nullptr);
}

TEST_F(HeapTest, ShrinkingSplitsOffATailOnlyFrom256Bytes)
{
    heap = RxHeapCreate(4096);
    void *const block = RxHeapAlloc(heap, 1024);
    ASSERT_NE(block, nullptr);
    const RwUInt32 entries = heap->entriesUsed;
    // 769 rounds up to 800, which leaves 224 of the 1024 bytes. The block therefore stays where it
    // is and keeps its full size.
    EXPECT_EQ(RxHeapRealloc(heap, block, 1024 - 255, 0), block);
    EXPECT_EQ(BlockSize(block), 1024u);
    EXPECT_EQ(heap->entriesUsed, entries);
    EXPECT_EQ(RxHeapRealloc(heap, block, 1024 - 256, 0), block);
    EXPECT_EQ(BlockSize(block), 768u);
    // The split-off tail gets an entry of its own, although free space already follows it:
    // shrinking does not join the two.
    EXPECT_EQ(heap->entriesUsed, entries + 1);
}

// First the block grows in place into the free memory behind it. Then a second block is placed
// directly after it, so the next growth has to allocate elsewhere and copy the contents.
TEST_F(HeapTest, GrowingTakesTheFreeNeighbourOrMovesTheBytes)
{
    heap = RxHeapCreate(4096);
    auto *const block = static_cast<RwUInt8 *>(RxHeapAlloc(heap, 256));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, 256);
    EXPECT_EQ(RxHeapRealloc(heap, block, 512, 0), block);
    EXPECT_EQ(BlockSize(block), 512u);
    auto *const fence = static_cast<RwUInt8 *>(RxHeapAlloc(heap, 256));
    // The fence must start right behind the grown block and its header; otherwise the next call
    // could still grow in place and the move would go untested.
    ASSERT_EQ(fence, block + 512 + 32);
    auto *const moved = static_cast<RwUInt8 *>(RxHeapRealloc(heap, block, 1024, 0));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, block);
    // Only the first 256 bytes were written, so the check covers the first and the last of those.
    EXPECT_EQ(moved[0], 0xAB);
    EXPECT_EQ(moved[255], 0xAB);
}

// A node that makes cluster 0 valid on its output and a node that requires it: the first writes
// three numbers into the packet, the second reads them back after the dispatch.
RxClusterDefinition numbers = {"numbers", 4, 0x55, nullptr};

// Filled by ConsumerBody and read by the test once the pipeline has run, as a node body has no
// other way here to hand back what it saw.
RwUInt32 received[3];

// Asks for a packet in the same way as the producer and expects to find the producer's data in it.
// A missing cluster or a count other than three fails the run; so does a cluster that has lost the
// creation attributes of its definition.
RwBool ConsumerBody(RxPipelineNode *node, const RxPipelineNodeParam *)
{
    RxPacket *const packet = RxPacketCreate(node);
    RxCluster *const cluster = RxClusterLockWrite(packet, 0);
    if (!cluster || cluster->numUsed != 3) {
        return 0;
    }
    std::memcpy(received, cluster->data, sizeof received);
    return RxClusterGetAttributes(cluster) == 0x55;
}

// Expects the pipeline's data parameter to point to three numbers. It reserves room in the
// cluster, copies them in, and then calls the next node's body itself, so the consumer's result
// becomes its own.
RwBool ProducerBody(RxPipelineNode *node, const RxPipelineNodeParam *params)
{
    RxPacket *const packet = RxPacketCreate(node);
    RxCluster *const cluster = RxClusterLockWrite(packet, 0);
    if (!cluster || !RxClusterInitializeData(cluster, 3, sizeof(RwUInt32))) {
        return 0;
    }
    const auto *const source = static_cast<const RwUInt32 *>(params->dataParam);
    std::memcpy(cluster->data, source, 3 * sizeof(RwUInt32));
    // Reserving room does not set the used count. The consumer checks for three, so the count must
    // be set before the dispatch.
    cluster->numUsed = 3;
    RxPipeline *const pipeline = packet->pipeline;
    RxPipelineNode *const next = RxPacketDispatchToOutput(pipeline, node, 0);
    // A failed dispatch gives null and fails this node too, without calling any body.
    return next && next->nodeDef->body(next, params);
}

TEST_F(EngineTest, ClustersFlowFromTheNodeThatMakesThemToTheNodeThatRequiresThem)
{
    RxClusterRef refs[] = {{&numbers, 0, 0}};
    RxClusterValidityReq makes[] = {rxCLREQ_DONTWANT};
    RxClusterValidityReq needs[] = {rxCLREQ_REQUIRED};
    RxClusterValid valid[] = {rxCLVALID_VALID};
    RxOutputSpec producerOutputs[] = {{"out", valid, rxCLVALID_NOCHANGE}};
    RxNodeDefinition producer = {};
    producer.name = "producer";
    producer.body = ProducerBody;
    producer.numClustersOfInterest = 1;
    producer.clustersOfInterest = refs;
    producer.inputRequirements = makes;
    producer.numOutputs = 1;
    producer.outputs = producerOutputs;
    // The copy shares the producer's cluster references and count; only the fields that differ are
    // replaced. These definitions are locals that the pipelines point to, so both pipelines are
    // destroyed before the test returns.
    RxNodeDefinition consumer = producer;
    consumer.name = "consumer";
    consumer.body = ConsumerBody;
    consumer.inputRequirements = needs;
    consumer.numOutputs = 0;
    consumer.outputs = nullptr;

    RxPipeline *const pipeline = RxPipelineCreate();
    ASSERT_TRUE(RxPipelineLock(pipeline));
    ASSERT_TRUE(RxLockedPipeAddFragment(pipeline, nullptr, &producer, &consumer, nullptr));
    ASSERT_EQ(RxPipelineUnlock(pipeline), pipeline);
    EXPECT_EQ(pipeline->packetNumClusterSlots, 1u);
    EXPECT_EQ(pipeline->numInputRequirements, 0u);  // the entry node makes it
    // Each node has its own numbering of clusters. Both map their cluster 0 to slot 0 of the
    // packet, which is how the consumer reaches what the producer wrote.
    EXPECT_EQ(pipeline->nodes[0].inputToClusterSlot[0], 0);
    EXPECT_EQ(pipeline->nodes[1].inputToClusterSlot[0], 0);
    RxPipelineCluster *const flowing = RxPipelineNodeGetPipelineCluster(&pipeline->nodes[1], 0);
    ASSERT_NE(flowing, nullptr);
    EXPECT_EQ(flowing->clusterRef, &numbers);
    EXPECT_EQ(RxPipelineClusterGetCreationAttributes(flowing), 0x55u);
    EXPECT_EQ(pipeline->nodes[0].slotsContinue[1], 1u);  // leaves the producer through output 0

    const RwUInt32 sent[3] = {7, 8, 9};
    EXPECT_EQ(RxPipelineExecute(pipeline, const_cast<RwUInt32 *>(sent), 1), pipeline);
    EXPECT_EQ(received[0], 7u);
    EXPECT_EQ(received[2], 9u);
    // After the run the embedded packet counts as unused again and its cluster no longer holds
    // data, so nothing is carried into a later run.
    EXPECT_EQ(pipeline->packetState, rxPKST_UNUSED);
    EXPECT_EQ(RxPacketGetCluster(pipeline->embeddedPacket, 0)->data, nullptr);

    // A clone resolves the same way.
    RxPipeline *const clone = RxPipelineClone(pipeline);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(RxPipelineExecute(clone, const_cast<RwUInt32 *>(sent), 1), clone);
    RxPipelineDestroy(clone);
    RxPipelineDestroy(pipeline);
}

// The first node wants neither cluster and passes both through, so what the last node asks for
// must come from outside the pipeline. When the first node invalidates a required cluster instead,
// nothing can supply it and the unlock fails.
TEST_F(EngineTest, ARequirementNobodyMakesBecomesAPipelineInputAndAnInvalidatedOneFails)
{
    RxClusterDefinition other = {"other", 4, 0, nullptr};
    RxClusterRef refs[] = {{&numbers, 0, 0}, {&other, 0, 0}};
    RxClusterValidityReq needs[] = {rxCLREQ_REQUIRED, rxCLREQ_OPTIONAL};
    RxClusterValidityReq none[] = {rxCLREQ_DONTWANT, rxCLREQ_DONTWANT};
    RxClusterValid pass[] = {rxCLVALID_NOCHANGE, rxCLVALID_NOCHANGE};
    RxClusterValid kill[] = {rxCLVALID_INVALID, rxCLVALID_NOCHANGE};
    RxOutputSpec passing[] = {{"out", pass, rxCLVALID_NOCHANGE}};
    RxOutputSpec killing[] = {{"out", kill, rxCLVALID_NOCHANGE}};
    RxNodeDefinition first = {};
    first.name = "first";
    first.body = ConsumerBody;
    first.numClustersOfInterest = 2;
    first.clustersOfInterest = refs;
    first.inputRequirements = none;
    first.numOutputs = 1;
    first.outputs = passing;
    RxNodeDefinition last = first;
    last.name = "last";
    last.inputRequirements = needs;
    last.numOutputs = 0;
    last.outputs = nullptr;

    RxPipeline *const pipeline = RxPipelineCreate();
    ASSERT_TRUE(RxPipelineLock(pipeline));
    ASSERT_TRUE(RxLockedPipeAddFragment(pipeline, nullptr, &first, &last, nullptr));
    ASSERT_EQ(RxPipelineUnlock(pipeline), pipeline);
    ASSERT_EQ(pipeline->numInputRequirements, 2u);
    EXPECT_EQ(pipeline->packetNumClusterSlots, 2u);
    // The inputs are ordered by the address of their definition, not by their place in the node's
    // list. Which of the two comes first is therefore not fixed.
    EXPECT_LT(reinterpret_cast<uintptr_t>(pipeline->inputRequirements[0].clusterDef),
              reinterpret_cast<uintptr_t>(pipeline->inputRequirements[1].clusterDef));
    EXPECT_NE(pipeline->inputRequirements[0].slotIndex, pipeline->inputRequirements[1].slotIndex);

    // The pipeline points to the definition rather than holding a copy, so changing it here
    // affects the next unlock without rebuilding any nodes.
    first.outputs = killing;
    ASSERT_TRUE(RxPipelineLock(pipeline));
    EXPECT_EQ(RxPipelineUnlock(pipeline), nullptr);
    EXPECT_ENGINE_ERROR(1, rwERRORPIPELINEINVALIDATED);
    // An optional cluster that is invalidated is only withdrawn.
    needs[0] = rxCLREQ_OPTIONAL;
    // No new lock is needed, because the failed unlock left the pipeline locked.
    ASSERT_EQ(RxPipelineUnlock(pipeline), pipeline);
    EXPECT_EQ(pipeline->numInputRequirements, 1u);
    EXPECT_EQ(pipeline->inputRequirements[0].clusterDef, &other);
    RxPipelineDestroy(pipeline);
}

// A consumer of the given clusters with the given requirements, in a locked pipeline of its own.
RxPipeline *LockedConsumer(RxNodeDefinition &def, const char *name, RxClusterRef *refs, RxClusterValidityReq *needs,
                           RwUInt32 count)
{
    // Only pointers are stored, so the caller's definition, references and requirements must
    // outlive the pipeline. They can also be changed between two unlocks, and a test below does
    // that.
    def = {};
    def.name = name;
    def.body = ConsumerBody;
    def.numClustersOfInterest = count;
    def.clustersOfInterest = refs;
    def.inputRequirements = needs;
    RxPipeline *const pipeline = RxPipelineCreate();
    // The conditions run in order: a pipeline that could not be created skips the rest and is
    // returned as null, while one that cannot be locked or filled is destroyed first. Callers need
    // to check for null only.
    if (pipeline && (!RxPipelineLock(pipeline) || !RxLockedPipeAddFragment(pipeline, nullptr, &def, nullptr))) {
        RxPipelineDestroy(pipeline);
        return nullptr;
    }
    return pipeline;
}

// Stands in for the engine's allocation function and refuses every request.
void *NoMemory(size_t, RwUInt32) { return nullptr; }

TEST_F(EngineTest, AClusterKeepsItsDataWhenTheHeapCannotSupplyANewBlock)
{
    RxCluster cluster = {};
    ASSERT_NE(RxClusterInitializeData(&cluster, 4, sizeof(RwUInt32)), nullptr);
    const RwUInt32 values[4] = {11, 22, 33, 44};
    std::memcpy(cluster.data, values, sizeof values);
    cluster.numUsed = 4;
    // Remembered so that the test can tell that the cluster still has the same block, not just
    // equal bytes in a new one.
    void *const data = cluster.data;
    RwMemoryFunctions *const functions = RwEngineGetMemoryFunctions();
    const RwMemoryFunctions saved = *functions;
    functions->rwmalloc = NoMemory;  // the heap cannot grow
    // The request is for 0x10000000 * 8 bytes, which is 2 GB. The heap has no such free block and
    // must ask the engine for more memory, where NoMemory refuses. The failure must leave the
    // cluster's block, counts and stride as they were.
    EXPECT_EQ(RxClusterInitializeData(&cluster, 0x10000000, 8), nullptr);
    *functions = saved;
    // Takes the error the failed request recorded; its code is not checked.
    engine_test::TakeError();
    EXPECT_EQ(cluster.data, data);
    EXPECT_EQ(cluster.numAlloced, 4u);
    EXPECT_EQ(cluster.numUsed, 4u);
    EXPECT_EQ(cluster.stride, sizeof(RwUInt32));
    EXPECT_EQ(std::memcmp(cluster.data, values, sizeof values), 0);
    // The block is still the cluster's: the heap gives out another one.
    void *const other = RxHeapAlloc(RxHeapGetGlobalHeap(), sizeof values);
    EXPECT_NE(other, data);
    RxHeapFree(RxHeapGetGlobalHeap(), other);
    RxClusterDestroyData(&cluster);
}

// Two pages at fixed addresses a little over 4 GB apart: the first page's definition lies below
// the second's, while its low 32 bits are the larger.
class DefinitionsFarApart {
public:
    // Tries bases 64 GB apart until a page can be mapped both there and exactly 4 GB higher. If no
    // base works, both pointers stay null and Ready returns false.
    DefinitionsFarApart()
    {
        for (uintptr_t base = uintptr_t(0x3000) << 32; base < (uintptr_t(0x6000) << 32) && !low;
             base += uintptr_t(0x10) << 32) {
            low = Map(base);
            high = low ? Map(base + (uintptr_t(1) << 32)) : nullptr;
            // The first page is given back when its partner cannot be mapped. This keeps the rule
            // that the low pointer is set only when both pages are, which Ready and the destructor
            // rely on.
            if (low && !high) {
                munmap(low, pageSize);
                low = nullptr;
            }
        }
    }
    ~DefinitionsFarApart()
    {
        if (low) {
            munmap(low, pageSize);
            munmap(high, pageSize);
        }
    }
    // A copy would unmap the same two pages a second time.
    DefinitionsFarApart(const DefinitionsFarApart &) = delete;
    DefinitionsFarApart &operator=(const DefinitionsFarApart &) = delete;
    bool Ready() const { return low != nullptr; }
    // Low 32 bits 0x800 and 0x100.
    RxClusterDefinition *Lower() const
    {
        // Built inside the mapped page, so it needs no delete and disappears when the page is
        // unmapped. Its address must not be used after this object is destroyed.
        return new (static_cast<char *>(low) + 0x800) RxClusterDefinition{"lower", 4, 0, nullptr};
    }
    RxClusterDefinition *Higher() const
    {
        // The base is 4 GB higher but the offset in the page is smaller. Comparing whole addresses
        // puts this one second; comparing only the low 32 bits would put it first.
        return new (static_cast<char *>(high) + 0x100) RxClusterDefinition{"higher", 4, 0, nullptr};
    }

private:
    static constexpr size_t pageSize = 4096;
    static void *Map(uintptr_t at)
    {
        // The flag makes the call fail when something is already mapped at the address, where a
        // plain fixed mapping would replace it.
        void *const page = mmap(reinterpret_cast<void *>(at), pageSize, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (page == MAP_FAILED) {
            return nullptr;
        }
        if (page != reinterpret_cast<void *>(at)) {  // a kernel that only takes it as a hint
            munmap(page, pageSize);
            return nullptr;
        }
        return page;
    }
    void *low = nullptr;
    void *high = nullptr;
};

TEST_F(EngineTest, PipelineInputsAreSortedByTheDefinitionsWholeAddresses)
{
    // Declared before the pipeline that points into these pages and alive until after it is
    // destroyed.
    const DefinitionsFarApart pages;
    if (!pages.Ready()) {
        GTEST_SKIP() << "no room for two pages 4 GB apart";
    }
    RxClusterDefinition *const lower = pages.Lower();
    RxClusterDefinition *const higher = pages.Higher();
    // These two checks confirm the layout the test depends on: the whole addresses and their low
    // halves must sort in opposite ways.
    ASSERT_LT(reinterpret_cast<uintptr_t>(lower), reinterpret_cast<uintptr_t>(higher));
    ASSERT_GT(static_cast<RwUInt32>(reinterpret_cast<uintptr_t>(lower)),
              static_cast<RwUInt32>(reinterpret_cast<uintptr_t>(higher)));
    // Listed higher first, so that only the sort puts the lower one first.
    RxClusterRef refs[] = {{higher, 0, 0}, {lower, 0, 0}};
    RxClusterValidityReq needs[] = {rxCLREQ_REQUIRED, rxCLREQ_OPTIONAL};
    RxNodeDefinition only;
    RxPipeline *const pipeline = LockedConsumer(only, "only", refs, needs, 2);
    ASSERT_NE(pipeline, nullptr);
    ASSERT_EQ(RxPipelineUnlock(pipeline), pipeline);
    ASSERT_EQ(pipeline->numInputRequirements, 2u);
    EXPECT_EQ(pipeline->inputRequirements[0].clusterDef, lower);
    // The two requirements differ on purpose, to show that each one moves together with its
    // definition when the inputs are sorted.
    EXPECT_EQ(pipeline->inputRequirements[0].requirement, rxCLREQ_OPTIONAL);
    EXPECT_EQ(pipeline->inputRequirements[1].clusterDef, higher);
    EXPECT_EQ(pipeline->inputRequirements[1].requirement, rxCLREQ_REQUIRED);
    RxPipelineDestroy(pipeline);
}

TEST_F(EngineTest, AClusterListedTwiceOrNullFailsTheUnlock)
{
    RxClusterRef twice[] = {{&numbers, 0, 0}, {&numbers, 0, 0}};
    RxClusterRef null[] = {{nullptr, 0, 0}};
    RxClusterValidityReq none[] = {rxCLREQ_DONTWANT, rxCLREQ_DONTWANT};
    RxNodeDefinition def;
    RxPipeline *const pipeline = LockedConsumer(def, "bad", twice, none, 2);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(RxPipelineUnlock(pipeline), nullptr);
    EXPECT_ENGINE_ERROR(1, rwERRORPIPELINEDUPLICATECLUSTER);
    // The pipeline is still locked after the failed unlock and still points to this definition, so
    // the second fault can be set up in place. Only the first entry of the requirements counts
    // now.
    def.numClustersOfInterest = 1;
    def.clustersOfInterest = null;
    EXPECT_EQ(RxPipelineUnlock(pipeline), nullptr);
    EXPECT_ENGINE_ERROR(1, rwERRORPIPELINENULLCLUSTER);
    RxPipelineDestroy(pipeline);
}

TEST_F(EngineTest, RenderStateVectorsCopyTheDefaultsOnceStarted)
{
    RxRenderStateVector *const vector = RxRenderStateVectorCreate(0);
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(vector->flags, 7u);
    EXPECT_EQ(vector->shadeMode, 2u);
    EXPECT_EQ(vector->srcBlend, 5u);
    EXPECT_EQ(vector->destBlend, 6u);
    EXPECT_EQ(vector->textureRaster, nullptr);
    EXPECT_EQ(vector->addressModeU, 1u);
    EXPECT_EQ(vector->addressModeV, 1u);
    EXPECT_EQ(vector->filterMode, 2u);
    EXPECT_EQ(vector->borderColor.alpha, 0xFF);
    EXPECT_EQ(vector->fogType, 0u);
    EXPECT_EQ(vector->fogColor.red, 0xFF);
    RxRenderStateVector copy = {};
    EXPECT_EQ(RxRenderStateVectorSetDefault(&copy), &copy);
    // Compares every byte of the two vectors, so a field that one of the two calls left out would
    // show even if it is not listed above.
    EXPECT_EQ(std::memcmp(&copy, vector, sizeof copy), 0);
    EXPECT_EQ(RxRenderStateVectorGetDefault(), &RxPipelineGetGlobals()->defaultRenderStateVector);
    RxRenderStateVectorDestroy(vector);
    // Destroying null is harmless but recorded as an error, unlike freeing null on the heap in the
    // test above, which expects none.
    RxRenderStateVectorDestroy(nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
    EXPECT_EQ(RxRenderStateVectorLoadDriverState(nullptr), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
}

TEST_F(EngineTest, RenderStateVectorsNeedAStartedEngine)
{
    ASSERT_TRUE(RwEngineStop());  // errors are still recorded until the engine closes
    EXPECT_EQ(RxRenderStateVectorCreate(0), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORENGINENOTSTARTED);
    RxRenderStateVector other = {};
    EXPECT_EQ(RxRenderStateVectorSetDefault(&other), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORENGINENOTSTARTED);
    EXPECT_EQ(RxRenderStateVectorGetDefault(), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORENGINENOTSTARTED);
}

}  // namespace
