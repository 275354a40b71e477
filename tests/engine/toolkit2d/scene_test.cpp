// 2-D objects and scenes: depth order, visibility, colour transforms down the tree, matrices,
// locking, and the scene chunk with its shared node lists.
#include <cstring>
#include <vector>

#include "engine/core/record_bytes.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_object.h"
#include "engine/toolkit2d/rt2d_pick_region.h"
#include "engine/toolkit2d/rt2d_shape.h"
#include "tests/engine/toolkit2d/object_fixture.h"

using namespace toolkit_test;
using engine_test::WrittenBytes;

namespace {

// Fixture for tests that build object trees. Only root objects go into owned. A child added to a
// scene is left to that scene, so a test that wraps both the scene and its child in Own would have
// two owners for one object.
class SceneTest : public ObjectTest {
protected:
    // The objects go first and the base teardown last, so they are destroyed in the environment
    // that ObjectTest set up for them.
    void TearDown() override
    {
        for (Rt2dObject *object : owned) {
            Rt2dObjectDestroy(object);
        }
        ObjectTest::TearDown();
    }
    // Returns its argument so that a create, copy or read call can be wrapped in place. The object
    // must then stay alive until TearDown, so a test that destroys an object itself, as some do
    // with what they read, must not pass it here.
    Rt2dObject *Own(Rt2dObject *object)
    {
        owned.push_back(object);
        return object;
    }
    std::vector<Rt2dObject *> owned;
};

TEST_F(SceneTest, NewObjectsHaveTheDefaultRecord)
{
    Rt2dObject *const scene = Own(Rt2dSceneCreate());
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(Rt2dObjectGetObjectType(scene), rt2DOBJECTTYPESCENE);
    EXPECT_EQ(Rt2dObjectGetDepth(scene), 666);
    // The matrix-changed flag is set from the start, so a new scene counts as one whose matrix has
    // still to be carried down.
    EXPECT_EQ(scene->flags, rt2dOBJECTFORM | rt2dOBJECTMATRIXCHANGED | rt2dOBJECTVISIBLE);
    EXPECT_TRUE(Rt2dSceneIsLocked(scene));
    EXPECT_FLOAT_EQ(scene->colourMultiplier.alpha, 1.0f);
    EXPECT_FLOAT_EQ(scene->colourOffset.red, 0.0f);
    // The setter scales by 255 and the getter scales back: red 0.5 is stored as 127.5, and green
    // 0.25 comes back as 0.25. Code that reads colourOffset directly sees the larger range, while
    // colourMultiplier stays at 1.0 for no change.
    const Rt2dColour half = {0.5f, 0.25f, 0.0f, 1.0f};
    Rt2dObjectSetColourOffset(scene, &half);
    EXPECT_FLOAT_EQ(scene->colourOffset.red, 127.5f);  // stored in 0..255
    EXPECT_FLOAT_EQ(Rt2dObjectGetColourOffset(scene)->green, 0.25f);
    // The scene was visible from creation, so the false answer shows that the value 2 cleared the
    // flag and did not just leave it alone.
    Rt2dObjectSetVisible(scene, 2);  // only 1 shows
    EXPECT_FALSE(Rt2dObjectIsVisible(scene));
}

// Lower depths are drawn first, but equal depths do not keep the order they were added in. The
// sort swaps the depth 1 child at the end with the depth 2 child at the front, which turns reds
// 10, 20, 30 into 30, 20, 10. A stable sort would give 30, 10, 20 and fail here.
TEST_F(SceneTest, EqualDepthsDrawAfterTheShallowerOneInExchangeOrder)
{
    Rt2dObject *const scene = Own(Rt2dSceneCreate());
    // Children of depths 2, 2, 1 (reds 10, 20, 30), in that order.
    const RwInt32 depths[] = {2, 2, 1};
    for (RwInt32 i = 0; i < 3; ++i) {
        // The red value serves as the child's label: BatchReds then tells which child each batch
        // came from.
        Rt2dObject *const child = FilledShape(0, 0, 1, 1, static_cast<RwUInt8>(10 * (i + 1)));
        Rt2dObjectSetDepth(child, depths[i]);
        Rt2dSceneAddChild(scene, child);
    }
    Rt2dSceneUnlock(scene);
    Rt2dSceneRenderIdentity(scene);
    EXPECT_EQ(BatchReds(), (std::vector<RwUInt32>{30, 20, 10}));

    // A new depth takes effect once the scene is marked for re-sorting.
    Batches().clear();
    // Index 1 is still the child with red 20, because sorting for drawing does not renumber the
    // children. The depths are now 2, 0, 1 for reds 10, 20, 30, yet the next render repeats the
    // old order until the scene is marked dirty; then it gives 20, 30, 10.
    Rt2dObjectSetDepth(Rt2dSceneGetChildByIndex(scene, 1), 0);
    Rt2dSceneRenderIdentity(scene);
    EXPECT_EQ(BatchReds(), (std::vector<RwUInt32>{30, 20, 10}));
    Batches().clear();
    Rt2dSceneSetDepthDirty(scene);
    Rt2dSceneRenderIdentity(scene);
    EXPECT_EQ(BatchReds(), (std::vector<RwUInt32>{20, 30, 10}));
}

// The lock and the visible flag each stop drawing on their own. The last render, with both out of
// the way, draws one batch, which proves that the empty results before it did not come from a
// scene with nothing to draw.
TEST_F(SceneTest, InvisibleOrLockedScenesDrawNothing)
{
    Rt2dObject *const scene = Own(Rt2dSceneCreate());
    Rt2dSceneAddChild(scene, FilledShape(0, 0, 1, 1, 100));
    Rt2dSceneRenderIdentity(scene);
    EXPECT_TRUE(Batches().empty());  // still locked
    Rt2dSceneUnlock(scene);
    Rt2dObjectSetVisible(scene, 0);
    Rt2dSceneRenderIdentity(scene);
    EXPECT_TRUE(Batches().empty());
    Rt2dObjectSetVisible(scene, 1);
    Rt2dSceneRenderIdentity(scene);
    EXPECT_EQ(Batches().size(), 1u);
}

// The multipliers combine down the tree as 0.5 x 0.5 = 0.25, for alpha as well as for the colours.
// In the packed vertex colour alpha is the top byte and red the next, so 63 in both gives
// 0x3F3F0000, with green and blue at zero.
TEST_F(SceneTest, MultipliersOfParentAndChildMultiply)
{
    Rt2dObject *const scene = Own(Rt2dSceneCreate());
    Rt2dObject *const child = FilledShape(0, 0, 1, 1, 255);
    const Rt2dColour half = {0.5f, 0.5f, 0.5f, 0.5f};
    Rt2dObjectSetColourMultiplier(scene, &half);
    Rt2dObjectSetColourMultiplier(child, &half);
    Rt2dSceneAddChild(scene, child);
    Rt2dSceneUnlock(scene);
    Rt2dSceneRenderIdentity(scene);
    ASSERT_EQ(Batches().size(), 1u);
    // Red 255 and alpha 255 at a quarter: 63.75, truncated.
    for (const RwImmediate3DVertex &v : Batches()[0].vertices) {
        EXPECT_EQ(v.color, 0x3F3F0000u);
    }
}

// The child's own red is 0, so whatever red reaches the vertices comes from the scene's offset
// alone. The multiplier passed to the render call scales that offset too, and 25.5 is truncated to
// 25. The offset passed in is zero, so it adds nothing to the sum.
TEST_F(SceneTest, ParentOffsetIsScaledByTheMultiplierBelowIt)
{
    Rt2dObject *const scene = Own(Rt2dSceneCreate());
    Rt2dObject *const child = FilledShape(0, 0, 1, 1, 0);
    const Rt2dColour offset = {0.2f, 0.0f, 0.0f, 0.0f};
    Rt2dObjectSetColourOffset(scene, &offset);
    Rt2dSceneAddChild(scene, child);
    Rt2dSceneUnlock(scene);
    const Rt2dColour half = {0.5f, 1.0f, 1.0f, 1.0f};
    const Rt2dColour none = {0, 0, 0, 0};
    Rt2dSceneRender(scene, &half, &none);
    ASSERT_EQ(Batches().size(), 1u);
    // 0.2 x 255 x 0.5 = 25.5 added to red 0.
    EXPECT_EQ((Batches()[0].vertices[0].color >> 16) & 0xFF, 25u);
}

TEST_F(SceneTest, ChildMatricesFollowTheirParentsAndAChangedParentMarksItsChildren)
{
    Rt2dObject *const scene = Own(Rt2dSceneCreate());
    Rt2dObject *const region = Rt2dPickRegionCreate();
    Rt2dSceneAddChild(scene, region);
    Rt2dObjectMTMTranslate(scene, 3, 0);
    Rt2dSceneUnlock(scene);
    // The child is fetched again by index once the scene is unlocked, and the pointer from before
    // the unlock is not used any more.
    Rt2dObject *const child = Rt2dSceneGetChildByIndex(scene, 0);
    Rt2dObjectMTMTranslate(child, 0, 2);
    Rt2dSceneUpdateLTM(scene);
    EXPECT_FLOAT_EQ(Rt2dObjectGetLTM(child)->pos.x, 3.0f);
    EXPECT_FLOAT_EQ(Rt2dObjectGetLTM(child)->pos.y, 2.0f);
    EXPECT_EQ(child->flags & rt2dOBJECTMATRIXCHANGED, 0u);
    // Only the scene moves here. The child's own changed flag was just seen to be clear, so its x
    // can go from 3 to 4 only if the update passes the parent's change down to it.
    Rt2dObjectMTMTranslate(scene, 1, 0);
    Rt2dSceneUpdateLTM(scene);
    EXPECT_FLOAT_EQ(Rt2dObjectGetLTM(child)->pos.x, 4.0f);
    // A depth of zero shows that each matrix level pushed during the updates was popped again.
    EXPECT_EQ(Rt2dCTMGetDepth(), 0);
}

// The depths 10, 11 and 12 act as labels, so any reordering by unlock, lock and unlock would show
// up. The path check makes sure that each pick region still has its own data after those steps,
// not just its header.
TEST_F(SceneTest, LockingAndUnlockingKeepTheChildrenInOrder)
{
    Rt2dObject *const scene = Own(Rt2dSceneCreate());
    for (RwInt32 i = 0; i < 3; ++i) {
        Rt2dObject *const child = Rt2dSceneAddNewPickRegion(scene);
        ASSERT_NE(child, nullptr);
        Rt2dObjectSetDepth(child, 10 + i);
    }
    EXPECT_EQ(Rt2dSceneGetChildCount(scene), 3);
    ASSERT_NE(Rt2dSceneUnlock(scene), nullptr);
    EXPECT_EQ(Rt2dSceneAddNewScene(scene), nullptr);  // adding needs a locked scene
    ASSERT_NE(Rt2dSceneLock(scene), nullptr);
    ASSERT_NE(Rt2dSceneUnlock(scene), nullptr);
    for (RwInt32 i = 0; i < 3; ++i) {
        EXPECT_EQ(Rt2dObjectGetDepth(Rt2dSceneGetChildByIndex(scene, i)), 10 + i);
        EXPECT_NE(Rt2dPickRegionGetPath(Rt2dSceneGetChildByIndex(scene, i)), nullptr);
    }
    // The valid indices run from 0 to the count less one. The count itself and -1 both give null.
    EXPECT_EQ(Rt2dSceneGetChildByIndex(scene, 3), nullptr);
    EXPECT_EQ(Rt2dSceneGetChildByIndex(scene, -1), nullptr);
}

// The walk visits every child in order, locked or unlocked, whatever the function returns.
TEST_F(SceneTest, ForAllChildrenCallsTheFunctionForEveryChildInOrder)
{
    struct Visit {
        Rt2dObject *child;
        Rt2dObject *parent;
    };
    struct Walk {
        std::vector<Visit> visits;
    };
    // Returns null for every child: the walk goes on regardless.
    const Rt2dObjectCallBack record = [](Rt2dObject *child, Rt2dObject *parent, void *data) -> Rt2dObject * {
        static_cast<Walk *>(data)->visits.push_back({child, parent});
        return nullptr;
    };
    Rt2dObject *const scene = Own(Rt2dSceneCreate());
    for (RwInt32 i = 0; i < 3; ++i) {
        // Depths 20, 19, 18 fall as the index rises, so a walk in depth order would come out
        // reversed and be caught.
        Rt2dObjectSetDepth(Rt2dSceneAddNewPickRegion(scene), 20 - i);
    }
    // The locked pass has to come first, since the scene starts locked and is unlocked only for
    // the second pass. Each pass gets a fresh Walk, so the visits do not add up across passes.
    for (const bool locked : {true, false}) {
        if (!locked) {
            ASSERT_NE(Rt2dSceneUnlock(scene), nullptr);
        }
        Walk walk;
        EXPECT_EQ(Rt2dSceneForAllChildren(scene, record, &walk), scene) << locked;
        ASSERT_EQ(walk.visits.size(), 3u) << locked;
        for (RwInt32 i = 0; i < 3; ++i) {
            EXPECT_EQ(walk.visits[i].child, Rt2dSceneGetChildByIndex(scene, i)) << locked << i;
            EXPECT_EQ(Rt2dObjectGetDepth(walk.visits[i].child), 20 - i) << locked << i;  // children's order, not depth's
            EXPECT_EQ(walk.visits[i].parent, scene) << locked << i;
        }
    }
}

// A copy is deep for the children and for a pick region's path, but shapes keep pointing at the
// same node list. Editing that list through one shape therefore affects the other. The copy of an
// unlocked scene can be drawn at once, with no unlock call of its own.
TEST_F(SceneTest, CopiedSceneOwnsItsOwnChildren)
{
    Rt2dObject *const scene = Own(Rt2dSceneCreate());
    Rt2dSceneAddChild(scene, FilledShape(0, 0, 1, 1, 7));
    Rt2dSceneAddNewPickRegion(scene);
    Rt2dSceneUnlock(scene);
    Rt2dObject *const copy = Own(Rt2dObjectAssign(nullptr, scene));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(Rt2dSceneGetChildCount(copy), 2);
    EXPECT_NE(Rt2dSceneGetChildByIndex(copy, 1), Rt2dSceneGetChildByIndex(scene, 1));
    EXPECT_NE(Rt2dPickRegionGetPath(Rt2dSceneGetChildByIndex(copy, 1)),
              Rt2dPickRegionGetPath(Rt2dSceneGetChildByIndex(scene, 1)));
    // Shapes share their node list.
    EXPECT_EQ(Rt2dShapeGetNodeList(Rt2dSceneGetChildByIndex(copy, 0)),
              Rt2dShapeGetNodeList(Rt2dSceneGetChildByIndex(scene, 0)));
    Rt2dSceneRenderIdentity(copy);
    EXPECT_EQ(BatchReds(), (std::vector<RwUInt32>{7}));
}

// Two shapes use one node list, and a nested scene holds a pick region. The chunk should carry the
// list once in a table ahead of the children, with each shape naming it by index, and reading
// should restore the sharing.
TEST_F(SceneTest, SharedNodeListIsWrittenOnceAndSharedAfterReading)
{
    Rt2dObject *const scene = Own(Rt2dSceneCreate());
    Rt2dObject *const first = FilledShape(0, 0, 2, 1, 40);
    Rt2dObject *const second = Rt2dShapeCreate();
    Rt2dShapeSetNodeList(second, 0, Rt2dShapeGetNodeList(first));
    Rt2dObjectMTMTranslate(second, 5, 0);
    Rt2dSceneAddChild(scene, first);
    Rt2dSceneAddChild(scene, second);
    Rt2dObject *const inner = Rt2dSceneAddNewScene(scene);
    Rt2dSceneAddNewPickRegion(inner);

    const std::vector<RwUInt8> bytes = WrittenBytes([&](RwStream *s) { EXPECT_NE(Rt2dSceneStreamWrite(scene, s), nullptr); });
    EXPECT_EQ(bytes.size(), Rt2dSceneStreamGetSize(scene));
    EXPECT_EQ(rwRecordGetUInt32(bytes.data()), rt2dID_SCENE);
    // The length word leaves out the 12-byte chunk header itself.
    EXPECT_EQ(rwRecordGetUInt32(bytes.data() + 4), bytes.size() - 12);
    // The body starts with the object header and a 4-byte child count, and the node-list count
    // comes right after them.
    const size_t table = 12 + Rt2dObjectHeaderStreamGetSize() + 4;
    EXPECT_EQ(rwRecordGetUInt32(bytes.data() + table - 4), 3u);  // children
    EXPECT_EQ(rwRecordGetUInt32(bytes.data() + table), 1u);      // one node list
    // Had the list been written once for each shape, the rectangle's path would appear twice and
    // the count would be 3.
    EXPECT_EQ(CountWord(bytes, rt2dID_PATH), 2u);                // the rectangle and the pick outline

    Rt2dObject *const read = Own(ReadChunk(bytes, rt2dID_SCENE, Rt2dSceneStreamRead));
    ASSERT_NE(read, nullptr);
    // A scene that has been read comes back unlocked, unlike a newly created one, so it must be
    // locked before children can be added.
    EXPECT_FALSE(Rt2dSceneIsLocked(read));
    ASSERT_EQ(Rt2dSceneGetChildCount(read), 3);
    Rt2dObject *const a = Rt2dSceneGetChildByIndex(read, 0);
    Rt2dObject *const b = Rt2dSceneGetChildByIndex(read, 1);
    ASSERT_TRUE(Rt2dObjectIsShape(a));
    ASSERT_TRUE(Rt2dObjectIsShape(b));
    Rt2dNodeList *const list = Rt2dShapeGetNodeList(a);
    EXPECT_EQ(Rt2dShapeGetNodeList(b), list);
    // One reference for each shape: the reader keeps none for itself once the scene is built. A
    // higher count would mean that the list outlives both shapes.
    EXPECT_EQ(list->refCount, 2);
    EXPECT_TRUE(Rt2dShapeIsCompiled(a));
    EXPECT_NE(list->geometry, nullptr);
    // The matrix belongs to the shape and not to the shared list, so only the second one is moved
    // by 5.
    EXPECT_FLOAT_EQ(Rt2dObjectGetMatrix(b)->pos.x, 5.0f);
    Rt2dObject *const readInner = Rt2dSceneGetChildByIndex(read, 2);
    ASSERT_TRUE(Rt2dObjectIsScene(readInner));
    ASSERT_EQ(Rt2dSceneGetChildCount(readInner), 1);
    EXPECT_TRUE(Rt2dObjectIsPickRegion(Rt2dSceneGetChildByIndex(readInner, 0)));
}

// A scene chunk whose body is the object header, then the given words.
std::vector<RwUInt8> SceneWith(Rt2dObject *scene, const std::vector<RwUInt32> &words)
{
    // Only the scene's header record is used; its children are not written. The words follow with
    // their lowest byte first, and the length is filled in when the body is complete.
    std::vector<RwUInt8> bytes = WrittenBytes([&](RwStream *s) { Rt2dObjectHeaderStreamWrite(scene, s); });
    for (RwUInt32 w : words) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<RwUInt8>(w >> (8 * i)));
        }
    }
    std::vector<RwUInt8> chunk(12);
    rwRecordPutUInt32(chunk.data(), rt2dID_SCENE);
    rwRecordPutUInt32(chunk.data() + 4, static_cast<RwUInt32>(bytes.size()));
    rwRecordPutUInt32(chunk.data() + 8, 0x1C020037);
    chunk.insert(chunk.end(), bytes.begin(), bytes.end());
    return chunk;
}

TEST_F(SceneTest, CountsBeyondTheBytesLeftAreRefused)
{
    Rt2dObject *const scene = Own(Rt2dSceneCreate());
    // The words are the child count and then the node-list count. The counts are refused by
    // comparing them with the bytes left, and 0xFFFFFFFF is treated as a negative count. An empty
    // list marks the row whose chunk is built by hand in the loop.
    struct Case {
        const char *what;
        std::vector<RwUInt32> words;
        const char *reason;
    } cases[] = {
        {"a huge child count", {0x10000000, 0}, "children do not fit"},
        {"a negative child count", {0xFFFFFFFF, 0}, "children do not fit"},
        {"a huge node-list count", {0, 0x40000000}, "node lists do not fit"},
        {"a shape naming a missing node list", {}, "names node list 3 of 0"},
    };
    // The cases are taken by non-const reference because the last one has its words filled in
    // here.
    for (Case &c : cases) {
        if (c.words.empty()) {
            // One child: a shape header and the index 3 into an empty table.
            Rt2dObject *const shape = Own(Rt2dShapeCreate());
            std::vector<RwUInt8> child = WrittenBytes([&](RwStream *s) { Rt2dObjectHeaderStreamWrite(shape, s); });
            c.words = {1, 0};
            std::vector<RwUInt8> bytes = SceneWith(scene, c.words);
            bytes.insert(bytes.end(), child.begin(), child.end());
            for (RwUInt8 b : {3, 0, 0, 0}) {
                bytes.push_back(b);
            }
            // SceneWith set the length for the two counts only. The child's header and index were
            // added after that, so the length must be raised to cover them, or the reader would
            // not see the index as part of the chunk.
            rwRecordPutUInt32(bytes.data() + 4, static_cast<RwUInt32>(bytes.size() - 12));
            EXPECT_EQ(ReadChunk(bytes, rt2dID_SCENE, Rt2dSceneStreamRead), nullptr) << c.what;
        } else {
            EXPECT_EQ(ReadChunk(SceneWith(scene, c.words), rt2dID_SCENE, Rt2dSceneStreamRead), nullptr) << c.what;
        }
        EXPECT_NE(std::strstr(Rt2dGetLastError(), c.reason), nullptr) << c.what << ": " << Rt2dGetLastError();
    }
}

// The root counts as a level: 31 scenes below it make 32 levels, which can be read, and 32 below
// it make 33, which are refused. Building and writing the deeper tree still work; the limit is
// applied on reading.
TEST_F(SceneTest, NestingDeeperThanTheStackIsRefused)
{
    // depth nested scenes, each the only child of the one above.
    auto nested = [&](RwInt32 depth) {
        Rt2dObject *const root = Rt2dSceneCreate();
        Rt2dObject *scene = root;
        for (RwInt32 i = 0; i < depth; ++i) {
            scene = Rt2dSceneAddNewScene(scene);
        }
        return root;
    };
    Rt2dObject *const fits = Own(nested(31));
    Rt2dObject *const deep = Own(nested(32));
    auto bytes = [](Rt2dObject *scene) { return WrittenBytes([&](RwStream *s) { Rt2dSceneStreamWrite(scene, s); }); };
    Rt2dObject *const read = ReadChunk(bytes(fits), rt2dID_SCENE, Rt2dSceneStreamRead);
    EXPECT_NE(read, nullptr);
    Rt2dObjectDestroy(read);
    EXPECT_EQ(ReadChunk(bytes(deep), rt2dID_SCENE, Rt2dSceneStreamRead), nullptr);
    EXPECT_NE(std::strstr(Rt2dGetLastError(), "nest deeper"), nullptr) << Rt2dGetLastError();
}

// The header's version word is read past; its type and the node-list index a shape gives are
// checked against what the reader can build or has read.
TEST_F(SceneTest, HeaderVersionsAreReadPastAndTypesAndIndicesOutOfReachRefused)
{
    Rt2dObject *const scene = Own(Rt2dSceneCreate());
    Rt2dSceneAddChild(scene, FilledShape(0, 0, 1, 1, 7));
    const std::vector<RwUInt8> good = WrittenBytes([&](RwStream *s) { Rt2dSceneStreamWrite(scene, s); });
    // Each row overwrites one word of a good chunk. Offset 12 is the object header's version and
    // 16 its type. The node list's version lies 8 bytes past the header, after the child count and
    // the node-list count.
    struct Case {
        const char *what;
        size_t offset;  // from the chunk's start; the last word of this scene is the shape's index
        RwUInt32 value;
        const char *reason;  // null: read
    } cases[] = {
        {"header version 2", 12, 2, nullptr},
        {"header version 0", 12, 0, nullptr},
        {"node-list version 7", 12 + Rt2dObjectHeaderStreamGetSize() + 8, 7, nullptr},
        {"object type 7", 16, 7, "type 7 is not an object type"},
        {"object type -1", 16, 0xFFFFFFFF, "type -1 is not an object type"},
        {"node list 5 of 1", good.size() - 4, 5, "names node list 5 of 1"},
        {"node list -1 of 1", good.size() - 4, 0xFFFFFFFF, "names node list -1 of 1"},
    };
    // These checks confirm that the offsets still land on the intended words. If the layout
    // changed, the rows would otherwise patch something else and could pass or fail for the wrong
    // reason.
    ASSERT_EQ(rwRecordGetUInt32(good.data() + 12 + Rt2dObjectHeaderStreamGetSize() + 8), 1u);  // the node list's version
    ASSERT_EQ(rwRecordGetUInt32(good.data() + good.size() - 4), 0u);
    for (const Case &c : cases) {
        // Every case starts from the unpatched bytes. One word replaces another, so the chunk's
        // length stays right.
        std::vector<RwUInt8> bytes = good;
        rwRecordPutUInt32(bytes.data() + c.offset, c.value);
        Rt2dObject *const read = ReadChunk(bytes, rt2dID_SCENE, Rt2dSceneStreamRead);
        if (!c.reason) {
            ASSERT_NE(read, nullptr) << c.what << ": " << Rt2dGetLastError();
            ASSERT_EQ(Rt2dSceneGetChildCount(read), 1) << c.what;
            EXPECT_TRUE(Rt2dObjectIsShape(Rt2dSceneGetChildByIndex(read, 0))) << c.what;
            Rt2dObjectDestroy(read);
            continue;
        }
        EXPECT_EQ(read, nullptr) << c.what;
        Rt2dObjectDestroy(read);
        EXPECT_NE(std::strstr(Rt2dGetLastError(), c.reason), nullptr) << c.what << ": " << Rt2dGetLastError();
    }

    // A chunk of one kind whose header names another kind is not read as either.
    Rt2dObject *const shape = Own(FilledShape(0, 0, 1, 1, 7));
    std::vector<RwUInt8> bytes = WrittenBytes([&](RwStream *s) { Rt2dShapeStreamWrite(shape, s); });
    // All three are valid object types, so the range check lets them through, and the refusal must
    // come from comparing the header's type with the kind of chunk being read.
    for (const RwUInt32 type : {rt2DOBJECTTYPESCENE, rt2DOBJECTTYPEPICKREGION, rt2DOBJECTTYPEOBJECTSTRING}) {
        rwRecordPutUInt32(bytes.data() + 16, type);
        EXPECT_EQ(ReadChunk(bytes, rt2dID_SHAPE, Rt2dShapeStreamRead), nullptr) << type;
        EXPECT_NE(std::strstr(Rt2dGetLastError(), "its header is of object type"), nullptr) << Rt2dGetLastError();
    }
}

// A built tree may nest deeper than the 32 levels of the matrix stack: what lies below the stack's
// reach is not drawn, and the caller's matrix levels are left as they were.
TEST_F(SceneTest, ATreeDeeperThanTheMatrixStackLeavesTheCallersMatrixAsItWas)
{
    // chain[k] lies k levels below the root. The shape with red 30 hangs at level 3, well within
    // reach, and the one with red 99 at level 40, beyond it.
    Rt2dObject *const root = Own(Rt2dSceneCreate());
    std::vector<Rt2dObject *> chain = {root};
    for (int i = 0; i < 40; ++i) {
        Rt2dObject *const inner = Rt2dSceneAddNewScene(chain.back());
        Rt2dObjectMTMTranslate(inner, 1, 0);
        chain.push_back(inner);
    }
    Rt2dSceneAddChild(chain[3], FilledShape(0, 0, 1, 1, 30));
    Rt2dSceneAddChild(chain.back(), FilledShape(0, 0, 1, 1, 99));
    // Unlocking starts with the innermost scene and ends with the root, so each pointer in the
    // chain is used before its parent is unlocked. It also has to wait until both shapes are in,
    // since adding needs a locked scene.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        ASSERT_NE(Rt2dSceneUnlock(*it), nullptr);
    }
    // The caller's matrix is given its own level and an offset of 5, 7, so that a pop too many or
    // a level left behind would change either the depth or the position.
    ASSERT_TRUE(Rt2dCTMPush());
    Rt2dCTMTranslate(5, 7);
    const RwInt32 depth = Rt2dCTMGetDepth();
    const RwMatrix before = *Rt2dCTMRead();
    Rt2dSceneRenderIdentity(root);
    EXPECT_EQ(Rt2dCTMGetDepth(), depth);
    const RwMatrix after = *Rt2dCTMRead();
    // Only the right and pos vectors are compared, byte for byte, so even a tiny drift from
    // undoing a transform would fail.
    EXPECT_EQ(std::memcmp(&after.right, &before.right, sizeof(RwV3d)), 0);
    EXPECT_EQ(std::memcmp(&after.pos, &before.pos, sizeof(RwV3d)), 0);
    // The shape within reach is drawn, the one below it is not.
    EXPECT_EQ(BatchReds(), (std::vector<RwUInt32>{30}));
    Rt2dCTMPop();
}

TEST_F(SceneTest, ObjectRecordsAreSixteenByteAlignedWhateverTheBlockSize)
{
    // The new parameters are set before the toolkit is closed and reopened, so that the object
    // freelist is created with them. With blocks of 4 records and 2 made in advance, the ninth
    // scene needs a third block, so alignment is checked across block boundaries and in a block
    // added later.
    Rt2dObjectSetFreeListCreateParams(4, 2);
    Rt2dClose();
    Rt2dOpen(camera);
    std::vector<Rt2dObject *> scenes;
    for (int i = 0; i < 9; ++i) {
        scenes.push_back(Rt2dSceneCreate());
        ASSERT_NE(scenes.back(), nullptr);
        // Records from the object freelist are 16-byte aligned.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(scenes.back()) % 16, 0u);
    }
    // These scenes are kept out of owned and destroyed here, while the toolkit opened by this test
    // is still running.
    for (Rt2dObject *scene : scenes) {
        Rt2dSceneDestroy(scene);
    }
    // The setting survives a close, as this test relies on above, so it is set again for whatever
    // opens the toolkit next.
    Rt2dObjectSetFreeListCreateParams(32, 1);
}

}  // namespace
