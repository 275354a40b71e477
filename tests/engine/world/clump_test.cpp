// Clumps: membership and walks, rendering, cloning, the clump chunk read back (in reverse
// order, a shared geometry written once, an empty clump) and the refusal of chunks whose
// indices do not fit the clump's lists.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/framelist.h"
#include "engine/core/record_bytes.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/world_error.h"
#include "world_fixture.h"

namespace {

using engine_test::WrittenBytes;
using world_test::ReadBody;

struct ChunkAt {
    RwUInt32 type;
    RwUInt32 length;
    size_t body;  // offset of the body in the bytes
};

// The chunks filling [begin, end) of the bytes.
std::vector<ChunkAt> Chunks(const std::vector<RwUInt8> &bytes, size_t begin, size_t end)
{
    std::vector<ChunkAt> chunks;
    for (size_t at = begin; at + 12 <= end;) {
        const ChunkAt c = {rwRecordGetUInt32(&bytes[at]), rwRecordGetUInt32(&bytes[at + 4]), at + 12};
        chunks.push_back(c);
        at = c.body + c.length;
    }
    return chunks;
}

std::vector<ChunkAt> ClumpParts(const std::vector<RwUInt8> &bytes) { return Chunks(bytes, 12, bytes.size()); }

class ClumpTest : public world_test::WorldTest {
protected:
    RpGeometry *Geometry(RwReal radius)
    {
        RpGeometry *const geometry = RpGeometryCreateSpace(radius);
        geometries.push_back(geometry);
        return geometry;
    }
    RpAtomic *Atomic(RpClump *clump, RwFrame *frame, RpGeometry *geometry)
    {
        RpAtomic *const atomic = RpAtomicCreate();
        RpAtomicSetGeometry(atomic, geometry, 0);
        RpAtomicSetFrame(atomic, frame);
        RpClumpAddAtomic(clump, atomic);
        return atomic;
    }
    // A clump on a root frame with one child frame.
    RpClump *Clump()
    {
        RpClump *const clump = RpClumpCreate();
        root = RwFrameCreate();
        child = RwFrameCreate();
        RwFrameAddChild(root, child);
        RpClumpSetFrame(clump, root);
        return clump;
    }
    void TearDown() override
    {
        for (RpGeometry *g : geometries) {
            RpGeometryDestroy(g);
        }
        WorldTest::TearDown();
    }

    std::vector<RpGeometry *> geometries;
    RwFrame *root = nullptr;
    RwFrame *child = nullptr;
};

std::vector<RpAtomic *> AtomicsOf(RpClump *clump)
{
    std::vector<RpAtomic *> atomics;
    RpClumpForAllAtomics(
        clump,
        [](RpAtomic *a, void *data) {
            static_cast<std::vector<RpAtomic *> *>(data)->push_back(a);
            return a;
        },
        &atomics);
    return atomics;
}

TEST_F(ClumpTest, RoundTripListsEverythingInReverseOrder)
{
    RpClump *const clump = Clump();
    Atomic(clump, root, Geometry(1.0f));
    Atomic(clump, child, Geometry(2.0f));  // the head of the list
    RpLight *const first = RpLightCreate(rpLIGHTPOINT);
    RpLightSetFrame(first, child);
    RpClumpAddLight(clump, first);
    RpLight *const second = RpLightCreate(rpLIGHTAMBIENT);
    RpLightSetFrame(second, root);
    RpClumpAddLight(clump, second);
    RwCamera *const camera = RwCameraCreate();
    RwCameraSetFrame(camera, child);
    RpClumpAddCamera(clump, camera);
    EXPECT_EQ(RpLightGetClump(first), clump);
    EXPECT_EQ(RwCameraGetClump(camera), clump);

    const auto bytes = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpClumpStreamWrite(clump, s), nullptr); });
    EXPECT_EQ(RpClumpStreamGetSize(clump) + rwCHUNKHEADERSIZE, bytes.size());
    RpClump *const again = ReadBody(bytes, RpClumpStreamRead);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(RpClumpGetNumAtomics(again), 2);
    EXPECT_EQ(RpClumpGetNumLights(again), 2);
    EXPECT_EQ(RpClumpGetNumCameras(again), 1);
    RwFrame *const readRoot = RpClumpGetFrame(again);
    ASSERT_NE(readRoot, nullptr);
    EXPECT_EQ(RwFrameCount(readRoot), 2);
    // Reverse order: the source's last atomic (radius 1, on the root) is the copy's first.
    const auto atomics = AtomicsOf(again);
    EXPECT_NEAR(atomics[0]->boundingSphere.radius, 1.0f, 1e-6f);
    EXPECT_EQ(RpAtomicGetFrame(atomics[0]), readRoot);
    EXPECT_EQ(RpAtomicGetFrame(atomics[1]), readRoot->child);
    EXPECT_EQ(atomics[0]->clump, again);
    RpClumpForAllLights(
        again,
        [](RpLight *light, void *data) {
            // The head is the source's first light (the point light), read last.
            EXPECT_EQ(RpLightGetType(light), rpLIGHTPOINT);
            EXPECT_EQ(RpLightGetFrame(light), static_cast<RwFrame *>(data));
            return static_cast<RpLight *>(nullptr);
        },
        readRoot->child);
    RpClumpDestroy(again);
    RpClumpDestroy(clump);
}

TEST_F(ClumpTest, SharedGeometryIsWrittenOnce)
{
    RpClump *const clump = Clump();
    RpGeometry *const shared = Geometry(1.0f);
    Atomic(clump, root, shared);
    Atomic(clump, child, shared);
    EXPECT_EQ(shared->refCount, 3);
    const auto bytes = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpClumpStreamWrite(clump, s), nullptr); });
    EXPECT_EQ(shared->refCount, 3);  // the list's references are released
    const auto parts = ClumpParts(bytes);
    // struct, frame list, geometry list, two atomics, extension.
    ASSERT_EQ(parts.size(), 6u);
    EXPECT_EQ(parts[0].type, rwID_STRUCT);
    EXPECT_EQ(rwRecordGetUInt32(&bytes[parts[0].body]), 2u);
    EXPECT_EQ(parts[2].type, rwID_GEOMETRYLIST);
    const auto list = Chunks(bytes, parts[2].body, parts[2].body + parts[2].length);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(rwRecordGetUInt32(&bytes[list[0].body]), 1u);  // one geometry
    for (int i : {3, 4}) {
        ASSERT_EQ(parts[i].type, rwID_ATOMIC);
        const auto atomic = Chunks(bytes, parts[i].body, parts[i].body + parts[i].length);
        EXPECT_EQ(rwRecordGetUInt32(&bytes[atomic[0].body + 4]), 0u);  // geometry index
    }
    RpClump *const again = ReadBody(bytes, RpClumpStreamRead);
    ASSERT_NE(again, nullptr);
    const auto atomics = AtomicsOf(again);
    ASSERT_EQ(atomics.size(), 2u);
    EXPECT_EQ(atomics[0]->geometry, atomics[1]->geometry);
    EXPECT_EQ(atomics[0]->geometry->refCount, 2);
    RpClumpDestroy(again);
    RpClumpDestroy(clump);
}

TEST_F(ClumpTest, EmptyClumpWritesAnEmptyGeometryList)
{
    RpClump *const clump = Clump();
    const auto bytes = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpClumpStreamWrite(clump, s), nullptr); });
    const auto parts = ClumpParts(bytes);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].length, 12u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rwRecordGetUInt32(&bytes[parts[0].body + 4 * i]), 0u);
    }
    EXPECT_EQ(parts[1].type, rwID_FRAMELIST);
    EXPECT_EQ(parts[2].type, rwID_GEOMETRYLIST);
    EXPECT_EQ(parts[2].length, 16u);  // a struct holding the count 0
    EXPECT_EQ(rwRecordGetUInt32(&bytes[parts[2].body + 12]), 0u);
    EXPECT_EQ(parts[3].type, rwID_EXTENSION);
    RpClump *const again = ReadBody(bytes, RpClumpStreamRead);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(RpClumpGetNumAtomics(again), 0);
    RpClumpDestroy(again);
    RpClumpDestroy(clump);
}

TEST_F(ClumpTest, WalkThatDestroysEachAtomicVisitsAll)
{
    RpClump *const clump = Clump();
    for (int i = 0; i < 3; ++i) {
        Atomic(clump, root, Geometry(1.0f));
    }
    int visited = 0;
    RpClumpForAllAtomics(
        clump,
        [](RpAtomic *atomic, void *data) {
            ++*static_cast<int *>(data);
            RpAtomicDestroy(atomic);  // leaves the clump's list
            return atomic;
        },
        &visited);
    EXPECT_EQ(visited, 3);
    EXPECT_EQ(RpClumpGetNumAtomics(clump), 0);
    RpClumpDestroy(clump);
}

// A light or camera destroyed while still in a clump leaves its list.
TEST_F(ClumpTest, DestroyedLightLeavesItsClump)
{
    RpClump *const clump = Clump();
    RpLight *const light = RpLightCreate(rpLIGHTPOINT);
    RpClumpAddLight(clump, light);
    RpLightDestroy(light);
    EXPECT_EQ(RpClumpGetNumLights(clump), 0);
    RpClumpDestroy(clump);
}

TEST_F(ClumpTest, RenderCallsTheRenderedAtomics)
{
    RpClump *const clump = Clump();
    static int calls = 0;
    calls = 0;
    auto counted = [](RpAtomic *a) {
        ++calls;
        return a;
    };
    Atomic(clump, root, Geometry(1.0f))->renderCallBack = counted;
    RpAtomic *const hidden = Atomic(clump, child, Geometry(1.0f));
    hidden->renderCallBack = counted;
    RpAtomicSetFlags(hidden, rpATOMICCOLLISIONTEST);
    EXPECT_EQ(RpClumpRender(clump), clump);
    EXPECT_EQ(calls, 1);
    RpAtomicSetFlags(hidden, rpATOMICRENDER);
    hidden->renderCallBack = [](RpAtomic *) { return static_cast<RpAtomic *>(nullptr); };
    EXPECT_EQ(RpClumpRender(clump), nullptr);
    EXPECT_EQ(calls, 2);  // the others are still called
    RpClumpDestroy(clump);
}

TEST_F(ClumpTest, CloneHasCopiedFramesAndReversedAtomics)
{
    RpClump *const clump = Clump();
    Atomic(clump, root, Geometry(1.0f));
    Atomic(clump, child, Geometry(2.0f));
    RpClump *const copy = RpClumpClone(clump);
    ASSERT_NE(copy, nullptr);
    RwFrame *const copyRoot = RpClumpGetFrame(copy);
    ASSERT_NE(copyRoot, nullptr);
    EXPECT_NE(copyRoot, root);
    EXPECT_EQ(root->root, root);  // the source hierarchy's links are restored
    const auto atomics = AtomicsOf(copy);
    ASSERT_EQ(atomics.size(), 2u);
    EXPECT_EQ(RpAtomicGetFrame(atomics[0]), copyRoot);
    EXPECT_EQ(RpAtomicGetFrame(atomics[1]), copyRoot->child);
    EXPECT_EQ(atomics[0]->geometry->refCount, 3);  // geometry, source atomic, copy
    RpClumpDestroy(copy);
    RpClumpDestroy(clump);
}

// The clone of an atomic goes on the copy of its frame: an atomic without a frame, or on a frame
// outside the clump's hierarchy (which has no copy), is refused and no clone is made.
TEST_F(ClumpTest, CloneOfAnAtomicWithoutAFrameOfTheClumpIsRefused)
{
    RwFrame *const foreign = RwFrameCreate();
    RwFrame *const foreignChild = RwFrameCreate();
    RwFrameAddChild(foreign, foreignChild);
    const struct {
        const char *what;
        RwFrame *frame;
    } cases[] = {{"no frame", nullptr}, {"another hierarchy's root", foreign}, {"another hierarchy's child", foreignChild}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RpClump *const clump = Clump();
        Atomic(clump, root, Geometry(1.0f));
        Atomic(clump, c.frame, Geometry(1.0f));
        EXPECT_EQ(RpClumpClone(clump), nullptr);
        EXPECT_ENGINE_ERROR(rpWORLDERRORPLUGINID, rpERRORATOMICNOFRAME);
        EXPECT_EQ(root->root, root);
        EXPECT_EQ(foreign->root, foreign);
        EXPECT_EQ(foreignChild->root, foreign);
        RpClumpDestroy(clump);  // its atomics leave their frames; only its own hierarchy goes
    }
    RwFrameDestroyHierarchy(foreign);
}

TEST_F(ClumpTest, SpaceClumpHasOneHiddenAtomic)
{
    const RwV3d position = {1.0f, 2.0f, 3.0f};
    RpClump *const clump = RpClumpCreateSpace(&position, 7.0f);
    ASSERT_NE(clump, nullptr);
    const auto atomics = AtomicsOf(clump);
    ASSERT_EQ(atomics.size(), 1u);
    EXPECT_EQ(RpAtomicGetFlags(atomics[0]) & rpATOMICRENDER, 0u);
    EXPECT_EQ(atomics[0]->boundingSphere.radius, 7.0f);
    EXPECT_EQ(RwFrameGetMatrix(RpClumpGetFrame(clump))->pos.z, 3.0f);
    RpClumpDestroy(clump);
}

// A clump whose atomic or light names a frame or geometry outside the clump's lists is refused
// with the short-read error, and nothing of it is left (the sanitizer build sees no leak).
TEST_F(ClumpTest, IndicesOutsideTheListsAreRefused)
{
    RpClump *const clump = Clump();
    Atomic(clump, child, Geometry(1.0f));
    RpLight *const light = RpLightCreate(rpLIGHTPOINT);
    RpLightSetFrame(light, child);
    RpClumpAddLight(clump, light);
    const auto bytes = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpClumpStreamWrite(clump, s), nullptr); });
    RpClumpDestroy(clump);
    const auto parts = ClumpParts(bytes);
    ASSERT_EQ(parts[3].type, rwID_ATOMIC);
    const size_t atomicStruct = Chunks(bytes, parts[3].body, parts[3].body + parts[3].length)[0].body;
    ASSERT_EQ(parts[4].type, rwID_STRUCT);  // the light's frame index
    const struct {
        const char *what;
        size_t offset;
        RwUInt32 value;
    } cases[] = {
        {"atomic frame index", atomicStruct, 2},
        {"negative atomic frame index", atomicStruct, 0xFFFFFFFF},
        {"atomic geometry index", atomicStruct + 4, 1},
        {"light frame index", parts[4].body, 5},
        {"atomic count past the atomics", parts[0].body, 3},
        {"negative light count", parts[0].body + 4, 0xFFFFFFFE},
    };
    for (const auto &c : cases) {
        auto broken = bytes;
        rwRecordPutUInt32(&broken[c.offset], c.value);
        EXPECT_EQ(ReadBody(broken, RpClumpStreamRead), nullptr) << c.what;
        EXPECT_FALSE(engine_test::IsNoError(engine_test::TakeError())) << c.what;
    }
    RpClump *const again = ReadBody(bytes, RpClumpStreamRead);  // the original still reads
    ASSERT_NE(again, nullptr);
    RpClumpDestroy(again);
}

// The frame list of a clump has one root: a second one would belong to nothing.
TEST_F(ClumpTest, FrameListWithTwoRootsIsRefused)
{
    RpClump *const clump = Clump();
    const auto bytes = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpClumpStreamWrite(clump, s), nullptr); });
    RpClumpDestroy(clump);
    const auto parts = ClumpParts(bytes);
    const auto frameList = Chunks(bytes, parts[1].body, parts[1].body + parts[1].length);
    // The second frame record's parent index (records of 56 bytes after the count).
    auto broken = bytes;
    rwRecordPutUInt32(&broken[frameList[0].body + 4 + 56 + 48], 0xFFFFFFFF);
    EXPECT_EQ(ReadBody(broken, RpClumpStreamRead), nullptr);
    engine_test::TakeError();
}

}  // namespace
