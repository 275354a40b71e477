/*
 * Tests the frame hierarchy: linking, world matrices, the queue of dirty roots, objects attached
 * to frames, cloning and plug-in data. A change to a frame queues the root of its hierarchy once,
 * and RwFrameSyncDirty then brings world matrices up to date, calls the sync callbacks of attached
 * objects and empties the queue. The fixture supplies objects that log those callbacks and a
 * reader for the queue, so tests often sync once to clear the work left by building the tree and
 * then make the one change they examine. Changes to a tree matter to the queue too, because
 * attaching, detaching or destroying a frame can change which root stands for it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "tests/support/engine_fixture.h"

using namespace engine_test;

namespace {

// An object placed on a frame that logs its synchronisation callbacks by name.
struct LoggedObject {
    // Has to stay the first member: callbacks receive a pointer to the link and cast it back to
    // the whole object.
    RwObjectFrameLink link;
    const char *name;
    std::vector<std::string> *log;
};

// Sync callback of the logged objects; it recovers the object from its link and records the name,
// so the log shows the order of calls.
RwObjectFrameLink *LogSync(RwObjectFrameLink *object)
{
    auto *const logged = reinterpret_cast<LoggedObject *>(object);
    logged->log->push_back(logged->name);
    return object;
}

// Base of the frame tests: makes frames, places logging objects on them and reads the queue of
// dirty roots.
class FrameTest : public EngineTest {
protected:
    std::vector<std::string> log;
    // Held through pointers because frames link to the objects by address, and those addresses
    // must stay the same when the vector grows.
    std::vector<std::unique_ptr<LoggedObject>> objects;

    RwFrame *Frame()
    {
        RwFrame *const frame = RwFrameCreate();
        EXPECT_NE(frame, nullptr);
        return frame;
    }

    // Attaches a new logging object to the frame. Doing so also queues the frame's root, so a test
    // that wants only later callbacks must sync and clear the log first.
    LoggedObject *Place(RwFrame *frame, const char *name)
    {
        objects.push_back(std::make_unique<LoggedObject>());
        LoggedObject *const object = objects.back().get();
        static_assert(offsetof(LoggedObject, link) == 0);
        rwObjectFrameLinkInitialize(&object->link, 1, LogSync);
        // The callback reads name and log, so both are set before the object is linked to a frame.
        object->name = name;
        object->log = &log;
        RwObjectSetFrame(&object->link, frame);
        return object;
    }

    // Lists the queued roots from the head of the list without removing them. The list is
    // circular, so the walk ends when it comes back to the list's own link, and an empty list
    // gives an empty vector.
    std::vector<RwFrame *> DirtyRoots()
    {
        std::vector<RwFrame *> roots;
        RwLinkList *const list = &RWSRCGLOBAL(dirtyFrameList);
        for (RwLLLink *l = list->link.next; l != &list->link; l = l->next) {
            roots.push_back(rwLLLinkGetData(l, RwFrame, inDirtyListLink));
        }
        return roots;
    }
};

const RwV3d xAxis = {1, 0, 0}, yAxis = {0, 1, 0}, zAxis = {0, 0, 1};

TEST_F(FrameTest, CreateGivesACleanIdentityRoot)
{
    RwFrame *const f = Frame();
    EXPECT_EQ(f->object.type, 0);
    EXPECT_EQ(f->object.privateFlags, 0);
    EXPECT_EQ(RwFrameGetParent(f), nullptr);
    EXPECT_EQ(RwFrameGetRoot(f), f);
    EXPECT_EQ(f->child, nullptr);
    EXPECT_EQ(RwFrameGetMatrix(f)->flags, rwMATRIXTYPEORTHONORMAL | rwMATRIXINTERNALIDENTITY);
    EXPECT_EQ(RwFrameGetWorldMatrix(f)->flags, rwMATRIXTYPEORTHONORMAL | rwMATRIXINTERNALIDENTITY);
    EXPECT_FALSE(RwFrameIsDirty(f));
    EXPECT_TRUE(DirtyRoots().empty());
    RwFrameDestroy(f);
}

TEST_F(FrameTest, TwoChangesInOneHierarchyQueueTheRootOnce)
{
    RwFrame *const root = Frame();
    RwFrame *const child = Frame();
    RwFrameAddChild(root, child);
    // Adding the child has queued the root already; this empties the queue so that only the two
    // changes below are seen.
    RwFrameSyncDirty();
    RwFrameRotate(child, &zAxis, 10.0f, rwCOMBINEPOSTCONCAT);
    RwFrameTranslate(root, &xAxis, rwCOMBINEPOSTCONCAT);
    EXPECT_EQ(DirtyRoots(), std::vector<RwFrame *>{root});
    // Both frames have the 0x0C bits; the root has the two lowest bits as well, which make up the
    // 0x0F.
    EXPECT_EQ(root->object.privateFlags, 0x0F);
    EXPECT_EQ(child->object.privateFlags, 0x0C);
    EXPECT_TRUE(RwFrameIsDirty(child));
    RwFrameDestroyHierarchy(root);
    // Destroying the tree must also take its root out of the queue, or the next sync would reach
    // freed memory.
    EXPECT_TRUE(DirtyRoots().empty());
}

int multiplies = 0;
// Stands in for the engine's matrix multiply to count calls. It passes the work to the default
// routine, so results do not change. Tests set the counter to 0 just before installing it.
void CountingMultiply(RwMatrix *out, const RwMatrix *a, const RwMatrix *b)
{
    ++multiplies;
    rwMatrixMultiplyDefault(out, a, b);
}

TEST_F(FrameTest, WorldMatrixOnDemandThenSyncCallsObjectsWithoutRecomputing)
{
    RwFrame *const root = Frame();
    RwFrame *const child = Frame();
    RwFrameAddChild(root, child);
    Place(child, "child object");
    const RwV3d up5 = {0, 5, 0};
    // The root moves up by 5. The child turns 90 degrees about z and then moves by 1 along x, so
    // its modelling position is (1, 0, 0) and its world position (1, 5, 0), with its right axis
    // pointing along y.
    RwFrameTranslate(root, &up5, rwCOMBINEREPLACE);
    RwFrameRotate(child, &zAxis, 90.0f, rwCOMBINEREPLACE);
    RwFrameTranslate(child, &xAxis, rwCOMBINEPOSTCONCAT);

    multiplies = 0;
    RwMatrixSetMultiplyFunction(CountingMultiply);
    const RwMatrix *const world = RwFrameGetWorldMatrix(child);
    EXPECT_NEAR(world->pos.x, 1.0f, 1e-6f);
    EXPECT_NEAR(world->pos.y, 5.0f, 1e-6f);
    EXPECT_NEAR(world->right.y, 1.0f, 1e-6f);
    // One multiply, for the child; the root has no parent to combine with.
    EXPECT_EQ(multiplies, 1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(DirtyRoots(), std::vector<RwFrame *>{root});
    // Asking for the matrix settles the matrix part only. The root stays queued with its object
    // flags set, since no callback has run yet.
    EXPECT_EQ(root->object.privateFlags, rwFRAMEPRIVATEHIERARCHYSYNCOBJ | rwFRAMEPRIVATESUBTREESYNCOBJ);

    EXPECT_TRUE(RwFrameSyncDirty());
    // The sync finds the matrices current, so the count stays at 1 while the object is called.
    EXPECT_EQ(multiplies, 1);
    EXPECT_EQ(log, std::vector<std::string>{"child object"});
    EXPECT_TRUE(DirtyRoots().empty());
    EXPECT_EQ(root->object.privateFlags, 0);
    EXPECT_EQ(child->object.privateFlags, 0);
    RwFrameDestroyHierarchy(root);
}

// A change anywhere calls every object of the hierarchy: depth first, the root's objects
// first, each frame's objects most recently placed first, children in list order.
TEST_F(FrameTest, SyncCallsEveryObjectOfTheHierarchyInOrder)
{
    RwFrame *const r = Frame();
    RwFrame *const a = Frame();
    RwFrame *const b = Frame();
    RwFrame *const a1 = Frame();
    RwFrameAddChild(r, a);
    RwFrameAddChild(r, b);  // children: b, a
    RwFrameAddChild(a, a1);
    Place(r, "r1");
    Place(r, "r2");
    Place(a, "a");
    Place(b, "b");
    Place(a1, "a1");
    RwFrameSyncDirty();
    // The first sync has called all five objects because of their placement; only the calls caused
    // by the leaf are of interest.
    log.clear();

    RwFrameRotate(a1, &xAxis, 30.0f, rwCOMBINEREPLACE);  // a leaf changes
    RwFrameSyncDirty();
    EXPECT_EQ(log, (std::vector<std::string>{"r2", "r1", "b", "a", "a1"}));
    RwFrameDestroyHierarchy(r);
}

TEST_F(FrameTest, SyncWorldMatricesFollowTheChangedSubtreeOnly)
{
    RwFrame *const r = Frame();
    RwFrame *const a = Frame();
    RwFrame *const b = Frame();
    RwFrame *const a1 = Frame();
    RwFrameAddChild(r, a);
    RwFrameAddChild(r, b);
    RwFrameAddChild(a, a1);
    // World positions add up along the chain: a1 is at 1 in x from a, 2 in y of its own and 10 in
    // z from the root, while b is at 3 + 10 = 13 in z. Moving a by one more takes a1 to 2 in x and
    // leaves b alone.
    const RwV3d one = {1, 0, 0}, two = {0, 2, 0}, three = {0, 0, 3}, ten = {0, 0, 10};
    RwFrameTranslate(r, &ten, rwCOMBINEREPLACE);
    RwFrameTranslate(a, &one, rwCOMBINEREPLACE);
    RwFrameTranslate(a1, &two, rwCOMBINEREPLACE);
    RwFrameTranslate(b, &three, rwCOMBINEREPLACE);
    RwFrameSyncDirty();
    EXPECT_EQ(a1->ltm.pos.x, 1.0f);
    EXPECT_EQ(a1->ltm.pos.y, 2.0f);
    EXPECT_EQ(b->ltm.pos.z, 13.0f);

    multiplies = 0;
    RwMatrixSetMultiplyFunction(CountingMultiply);
    RwFrameTranslate(a, &one, rwCOMBINEPOSTCONCAT);
    RwFrameSyncDirty();
    EXPECT_EQ(a1->ltm.pos.x, 2.0f);
    EXPECT_EQ(b->ltm.pos.z, 13.0f);
    EXPECT_EQ(multiplies, 2);  // a and a1; b and the unchanged root are not recomputed
    RwFrameDestroyHierarchy(r);
}

TEST_F(FrameTest, SyncOfAnEmptyListDoesNothing)
{
    EXPECT_TRUE(RwFrameSyncDirty());
    EXPECT_TRUE(DirtyRoots().empty());
}

TEST_F(FrameTest, RootsSyncMostRecentlyQueuedFirst)
{
    RwFrame *const first = Frame();
    RwFrame *const second = Frame();
    Place(first, "first");
    Place(second, "second");
    // No frame was changed here; placing an object is enough to queue its root. New roots go to
    // the head of the queue, and the sync starts there.
    EXPECT_EQ(DirtyRoots(), (std::vector<RwFrame *>{second, first}));
    RwFrameSyncDirty();
    EXPECT_EQ(log, (std::vector<std::string>{"second", "first"}));
    RwFrameDestroy(first);
    RwFrameDestroy(second);
}

TEST_F(FrameTest, AddChildMovesPendingWorkToTheNewRoot)
{
    RwFrame *const oldRoot = Frame();
    RwFrame *const newRoot = Frame();
    RwFrameRotate(oldRoot, &yAxis, 45.0f, rwCOMBINEREPLACE);
    RwFrameSyncDirty();
    // Queues the new root before the old one is queued, so the attachment below has to merge two
    // pending entries into one.
    RwFrameUpdateObjects(newRoot);
    RwFrameRotate(oldRoot, &yAxis, 45.0f, rwCOMBINEPOSTCONCAT);
    EXPECT_EQ(DirtyRoots(), (std::vector<RwFrame *>{oldRoot, newRoot}));
    RwFrameAddChild(newRoot, oldRoot);
    EXPECT_EQ(DirtyRoots(), std::vector<RwFrame *>{newRoot});
    // A frame that is no longer a root must lose the flags that mark a queued hierarchy, as its
    // work is now reached through the new root.
    EXPECT_EQ(oldRoot->object.privateFlags & rwFRAMEPRIVATEHIERARCHYSYNC, 0);
    EXPECT_EQ(RwFrameGetRoot(oldRoot), newRoot);
    RwFrameSyncDirty();
    // The second 45 degrees were still pending when the frame was attached. Had they been lost,
    // right.x would be the cosine of 45 degrees, about 0.707, and not 0.
    EXPECT_NEAR(oldRoot->ltm.right.x, 0.0f, 1e-6f);  // 90 degrees in all
    RwFrameDestroyHierarchy(newRoot);
}

RwFrame *Collect(RwFrame *frame, void *data)
{
    static_cast<std::vector<RwFrame *> *>(data)->push_back(frame);
    return frame;
}

// Returning null ends the walk, so just one child is recorded.
RwFrame *StopAfterFirst(RwFrame *frame, void *data)
{
    static_cast<std::vector<RwFrame *> *>(data)->push_back(frame);
    return nullptr;
}

TEST_F(FrameTest, ChildrenArePrependedAndVisitedInListOrder)
{
    RwFrame *const parent = Frame();
    RwFrame *const a = Frame();
    RwFrame *const b = Frame();
    RwFrameAddChild(parent, a);
    RwFrameAddChild(parent, b);
    std::vector<RwFrame *> seen;
    EXPECT_EQ(RwFrameForAllChildren(parent, Collect, &seen), parent);
    EXPECT_EQ(seen, (std::vector<RwFrame *>{b, a}));
    seen.clear();
    RwFrameForAllChildren(parent, StopAfterFirst, &seen);
    EXPECT_EQ(seen, std::vector<RwFrame *>{b});
    // The count includes the frame it starts from: the parent and two children make 3.
    EXPECT_EQ(RwFrameCount(parent), 3);
    RwFrameDestroyHierarchy(parent);
}

TEST_F(FrameTest, RemoveChildQueuesItAsARootWithItsModellingAsWorld)
{
    RwFrame *const parent = Frame();
    RwFrame *const child = Frame();
    RwFrame *const grandchild = Frame();
    RwFrameAddChild(parent, child);
    RwFrameAddChild(child, grandchild);
    const RwV3d move = {5, 0, 0}, local = {0, 1, 0};
    RwFrameTranslate(parent, &move, rwCOMBINEREPLACE);
    RwFrameTranslate(child, &local, rwCOMBINEREPLACE);
    RwFrameSyncDirty();
    // While attached, the child takes 5 in x from its parent. Once removed it keeps only its own
    // move of 1 in y, which the grandchild then inherits.
    EXPECT_EQ(child->ltm.pos.x, 5.0f);

    EXPECT_EQ(RwFrameRemoveChild(child), child);
    EXPECT_EQ(RwFrameGetParent(child), nullptr);
    EXPECT_EQ(parent->child, nullptr);
    EXPECT_EQ(RwFrameGetRoot(grandchild), child);
    EXPECT_EQ(DirtyRoots(), std::vector<RwFrame *>{child});
    RwFrameSyncDirty();
    // Compares whole matrices byte for byte, so the flags have to match as well as the numbers.
    EXPECT_EQ(std::memcmp(&child->ltm, &child->modelling, sizeof(RwMatrix)), 0);
    EXPECT_EQ(grandchild->ltm.pos.y, 1.0f);
    RwFrameDestroy(parent);
    RwFrameDestroyHierarchy(child);
}

TEST_F(FrameTest, AddChildRefusesToMakeAFrameItsOwnAncestor)
{
    RwFrame *const root = Frame();
    RwFrame *const child = Frame();
    RwFrameAddChild(root, child);
    // Takes any error still pending. The record keeps the first one, so a leftover would hide the
    // error expected from the refused call.
    TakeError();
    EXPECT_EQ(RwFrameAddChild(child, root), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
    EXPECT_EQ(RwFrameAddChild(child, child), nullptr);
    EXPECT_EQ(RwFrameGetParent(root), nullptr);
    // The refusal must come before any link is changed: the tree still has its two frames, and
    // root still has no parent.
    EXPECT_EQ(RwFrameCount(root), 2);
    RwFrameDestroyHierarchy(root);
}

TEST_F(FrameTest, ReparentingUpdatesTheRootsOfTheWholeSubtree)
{
    RwFrame *const first = Frame();
    RwFrame *const second = Frame();
    RwFrame *const moved = Frame();
    RwFrame *const below = Frame();
    RwFrameAddChild(first, moved);
    RwFrameAddChild(moved, below);
    // The frame still has a parent here, so adding it has to unlink it from first before it joins
    // second, and has to change the root of below as well.
    RwFrameAddChild(second, moved);
    EXPECT_EQ(first->child, nullptr);
    EXPECT_EQ(RwFrameGetRoot(below), second);
    EXPECT_EQ(RwFrameCount(second), 3);
    RwFrameDestroy(first);
    RwFrameDestroyHierarchy(second);
}

TEST_F(FrameTest, DestroyLeavesNoDanglingDirtyRootAndOrphansChildren)
{
    RwFrame *const root = Frame();
    RwFrame *const child = Frame();
    RwFrame *const other = Frame();
    RwFrameAddChild(root, child);
    RwFrameUpdateObjects(other);
    // Neither frame was moved: adding the child queued root, and the request to update objects
    // queued other.
    EXPECT_EQ(DirtyRoots().size(), 2u);
    RwFrameDestroy(root);
    // The destroyed root is gone from the queue, and its child, now a root itself, is not queued
    // in its place.
    EXPECT_EQ(DirtyRoots(), std::vector<RwFrame *>{other});
    EXPECT_EQ(RwFrameGetParent(child), nullptr);
    RwFrameSyncDirty();
    RwFrameDestroy(child);
    RwFrameDestroy(other);
}

TEST_F(FrameTest, DestroyOfAChildDetachesItFromItsParent)
{
    RwFrame *const root = Frame();
    RwFrame *const a = Frame();
    RwFrame *const b = Frame();
    RwFrameAddChild(root, a);
    RwFrameAddChild(root, b);
    // Children are prepended, so b is the head of the list and its removal has to move the
    // parent's child pointer on to a.
    RwFrameDestroy(b);
    EXPECT_EQ(root->child, a);
    EXPECT_EQ(RwFrameCount(root), 2);
    RwFrameSyncDirty();
    RwFrameDestroyHierarchy(root);
}

TEST_F(FrameTest, ObjectsMoveBetweenFramesAndAreVisitedMostRecentFirst)
{
    RwFrame *const f = Frame();
    RwFrame *const g = Frame();
    LoggedObject *const first = Place(f, "first");
    LoggedObject *const second = Place(f, "second");
    std::vector<std::string> names;
    // The cast to LoggedObject works because the header passed in is the start of the link, which
    // is the start of the object.
    RwFrameForAllObjects(
        f,
        [](RwObjectHeader *object, void *data) -> RwObjectHeader * {
            static_cast<std::vector<std::string> *>(data)->push_back(reinterpret_cast<LoggedObject *>(object)->name);
            return object;
        },
        &names);
    EXPECT_EQ(names, (std::vector<std::string>{"second", "first"}));

    RwObjectSetFrame(&first->link, g);
    EXPECT_EQ(RwObjectGetFrame(&first->link), g);
    RwObjectReleaseFrame(&second->link);
    EXPECT_EQ(RwObjectGetFrame(&second->link), f);  // the parent pointer stays
    EXPECT_TRUE(rwLinkListEmpty(&f->objectList));
    // The object is already off the frame's list although it still names f. Setting it to null
    // must therefore not unlink it a second time.
    RwObjectSetFrame(&second->link, nullptr);  // released objects may be set again
    RwFrameSyncDirty();
    // Only first is called, through g. Frame f was queued too but has no objects left, and second
    // belongs to no frame.
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    RwFrameDestroy(f);
    RwFrameDestroy(g);
}

// A callback that moves a frame of another hierarchy queues it for the next
// synchronisation; the lists stay whole.
RwFrame *frameToMove = nullptr;
RwObjectFrameLink *MoveAnotherFrame(RwObjectFrameLink *object)
{
    if (frameToMove) {
        RwFrameTranslate(frameToMove, &xAxis, rwCOMBINEPOSTCONCAT);
        frameToMove = nullptr;
    }
    return object;
}

TEST_F(FrameTest, ACallbackThatQueuesARootDefersItToTheNextSync)
{
    RwFrame *const mover = Frame();
    RwFrame *const moved = Frame();
    RwObjectFrameLink link;
    rwObjectFrameLinkInitialize(&link, 1, MoveAnotherFrame);
    // Attaching the link queues mover, so the next sync runs the callback, which queues moved
    // while that sync is still under way.
    RwObjectSetFrame(&link, mover);
    frameToMove = moved;
    RwFrameSyncDirty();
    EXPECT_EQ(DirtyRoots(), std::vector<RwFrame *>{moved});
    RwFrameSyncDirty();
    EXPECT_TRUE(DirtyRoots().empty());
    EXPECT_EQ(moved->ltm.pos.x, 1.0f);
    // The link is a local variable, so it has to leave the frame before the frame is destroyed and
    // before the link goes out of scope.
    RwObjectSetFrame(&link, nullptr);
    RwFrameDestroy(mover);
    RwFrameDestroy(moved);
}

TEST_F(FrameTest, DeepChainsNeedNoStack)
{
    RwFrame *const root = Frame();
    RwFrame *tail = root;
    const RwV3d step = {0, 0, 1};
    // Builds a single chain of 100001 frames. Code that called itself once per level would risk
    // running out of stack here, in counting, syncing, cloning or destroying.
    for (int i = 0; i < 100000; ++i) {
        RwFrame *const f = Frame();
        RwFrameTranslate(f, &step, rwCOMBINEREPLACE);
        RwFrameAddChild(tail, f);
        tail = f;
    }
    EXPECT_EQ(RwFrameCount(root), 100001);
    // Exact comparison is fine, since a float holds every whole number up to 16777216.
    EXPECT_EQ(RwFrameGetWorldMatrix(tail)->pos.z, 100000.0f);
    RwFrameSyncDirty();
    RwFrame *const clone = RwFrameCloneHierarchy(root);
    ASSERT_NE(clone, nullptr);
    // Cloning leaves the roots of the source frames pointing at their clones; this sets them back
    // before the clone is destroyed.
    RwFrameUpdateHierarchyRoot(root);
    EXPECT_EQ(RwFrameCount(clone), 100001);
    RwFrameDestroyHierarchy(clone);
    RwFrameDestroyHierarchy(root);
    // Both trees are gone, so this checks that neither left a root behind in the queue.
    RwFrameSyncDirty();
}

// A frame plug-in that records its constructions, destructions and copies.
struct PluginLog {
    std::vector<std::string> events;
    RwInt32 offset = -1;
};
// Global because the plug-in callbacks are plain functions without a data pointer of their own.
PluginLog pluginLog;

// The plug-in's integer inside a frame, found at the byte offset that registration returned.
int &Tag(void *frame, RwInt32 offset) { return *reinterpret_cast<int *>(static_cast<char *>(frame) + offset); }

class FramePluginTest : public FrameTest {
protected:
    void RegisterPlugins() override
    {
        // The global log outlives a single test, so it starts afresh with each registration.
        pluginLog = PluginLog();
        pluginLog.offset = RwFrameRegisterPlugin(
            sizeof(int), 0xF0F0,
            [](void *f, RwInt32 offset, RwInt32) -> void * {
                // Every frame starts with a defined tag. The tag goes into the destroy and copy
                // events, so their order tells which frame was handled.
                Tag(f, offset) = 0;
                pluginLog.events.push_back("construct");
                return f;
            },
            [](void *f, RwInt32 offset, RwInt32) -> void * {
                pluginLog.events.push_back("destroy " + std::to_string(Tag(f, offset)));
                return f;
            },
            [](void *dst, const void *src, RwInt32 offset, RwInt32) -> void * {
                Tag(dst, offset) = Tag(const_cast<void *>(src), offset);
                pluginLog.events.push_back("copy " + std::to_string(Tag(dst, offset)));
                return dst;
            });
        ASSERT_GE(pluginLog.offset, 0);
    }
    // A frame whose tag identifies it in the event log.
    RwFrame *Tagged(int tag)
    {
        RwFrame *const f = Frame();
        Tag(f, pluginLog.offset) = tag;
        return f;
    }
};

TEST_F(FramePluginTest, CloneCopiesStructureAndPluginDataChildrenFirst)
{
    RwFrame *const r = Tagged(1);
    RwFrame *const a = Tagged(2);
    RwFrame *const b = Tagged(3);
    RwFrame *const a1 = Tagged(4);
    RwFrameAddChild(r, a);
    RwFrameAddChild(r, b);  // r: b, a
    RwFrameAddChild(a, a1);
    RwFrameTranslate(a1, &xAxis, rwCOMBINEREPLACE);
    RwFrameSyncDirty();
    // Drops the four constructions of the source frames, leaving only what cloning causes.
    pluginLog.events.clear();

    RwFrame *const clone = RwFrameCloneHierarchy(r);
    ASSERT_NE(clone, nullptr);
    // each source frame's root now leads to its clone
    RwFrame *const ca = RwFrameGetRoot(a), *const cb = RwFrameGetRoot(b), *const ca1 = RwFrameGetRoot(a1);
    EXPECT_EQ(RwFrameGetRoot(r), clone);
    // The source list b, a is walked in order and each clone is prepended, which turns it round.
    EXPECT_EQ(clone->child, ca);  // children come out reversed: a, b
    EXPECT_EQ(ca->next, cb);
    EXPECT_EQ(ca->child, ca1);
    EXPECT_EQ(RwFrameGetParent(ca1), ca);
    EXPECT_EQ(RwFrameGetRoot(ca1), clone);
    EXPECT_EQ(std::memcmp(&ca1->modelling, &a1->modelling, sizeof(RwMatrix)), 0);
    EXPECT_EQ(Tag(ca1, pluginLog.offset), 4);
    // A frame is cloned after its children: b (3), then a1 (4) ahead of its parent a (2), and the
    // root (1) last. Each clone is constructed before the tag is copied into it.
    EXPECT_EQ(pluginLog.events, (std::vector<std::string>{"construct", "copy 3", "construct", "copy 4", "construct",
                                                          "copy 2", "construct", "copy 1"}));
    EXPECT_EQ(DirtyRoots(), std::vector<RwFrame *>{clone});

    // The source needs its own roots back before it is used again, since a later change to one of
    // its frames has to queue r and not a clone.
    RwFrameUpdateHierarchyRoot(r);
    EXPECT_EQ(RwFrameGetRoot(a1), r);
    RwFrameSyncDirty();
    EXPECT_EQ(ca1->ltm.pos.x, 1.0f);

    pluginLog.events.clear();
    RwFrameDestroyHierarchy(clone);
    // Children go before their parent here too, now in the clone's own order: a1 (4) and a (2),
    // then b (3), then the root (1).
    EXPECT_EQ(pluginLog.events, (std::vector<std::string>{"destroy 4", "destroy 2", "destroy 3", "destroy 1"}));
    RwFrameDestroyHierarchy(r);
}

// Frames one per freelist block, so a budget of blocks is a budget of frames.
int frameBlockBudget = -1;
// Counts only requests whose hint has 0x0E in its low 16 bits together with the event duration.
// Other requests go straight to malloc, so running out hits frames and nothing else.
void *BudgetedMalloc(size_t size, RwUInt32 hint)
{
    if ((hint & 0xFFFF) == 0x0E && (hint & rwMEMHINTDUR_MASK) == rwMEMHINTDUR_EVENT && frameBlockBudget >= 0) {
        if (frameBlockBudget == 0) {
            return nullptr;
        }
        --frameBlockBudget;
    }
    return std::malloc(size);
}
void BudgetFree(void *block) { std::free(block); }
void *BudgetRealloc(void *block, size_t size, RwUInt32) { return std::realloc(block, size); }
void *BudgetCalloc(size_t count, size_t size, RwUInt32) { return std::calloc(count, size); }

TEST(FrameClone, ACloneOutOfMemoryGivesBackItsFramesAndRestoresTheSourceRoots)
{
    FakeDevice device;
    device.Install();
    const RwMemoryFunctions functions = {BudgetedMalloc, BudgetFree, BudgetRealloc, BudgetCalloc};
    ASSERT_TRUE(RwEngineInit(&functions, 0, 0));
    // One frame to a block, so that each new frame costs one counted allocation. With larger
    // blocks, a budget of 2 would not stop a clone of three frames.
    RwFrameSetFreeListCreateParams(1, 0);
    static int window = 0;
    const RwEngineOpenParams params = {&window};
    ASSERT_TRUE(RwEngineOpen(&params));
    ASSERT_TRUE(RwEngineStart());
    {
        RwFrame *const r = RwFrameCreate();
        RwFrame *const a = RwFrameCreate();
        RwFrame *const b = RwFrameCreate();
        ASSERT_TRUE(r && a && b);
        RwFrameAddChild(r, a);
        RwFrameAddChild(a, b);
        // The tree has three frames, so two clones succeed and the third allocation fails with the
        // clone half built.
        frameBlockBudget = 2;
        EXPECT_EQ(RwFrameCloneHierarchy(r), nullptr);
        // The limit is lifted at once, so that only the failed clone is affected.
        frameBlockBudget = -1;
        // The clones made before the failure had already redirected the roots of their source
        // frames, so all three must be led back to r.
        EXPECT_EQ(RwFrameGetRoot(r), r);
        EXPECT_EQ(RwFrameGetRoot(a), r);
        EXPECT_EQ(RwFrameGetRoot(b), r);
        RwFrame *const clone = RwFrameCloneHierarchy(r);  // the blocks given back serve again
        ASSERT_NE(clone, nullptr);
        RwFrameDestroyHierarchy(clone);
        RwFrameDestroyHierarchy(r);
    }
    RwFrameSetFreeListCreateParams(50, 1);
    EXPECT_TRUE(RwEngineStop());
    EXPECT_TRUE(RwEngineClose());
    EXPECT_TRUE(RwEngineTerm());
}

}  // namespace
