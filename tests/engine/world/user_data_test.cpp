// User-data arrays on objects: slots, removal and reuse, deep copies, and the extension data
// with its null names and strings, empty arrays and refused input.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/plugin.h"
#include "engine/core/texture.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"
#include "tests/engine/world/anim_fixture.h"

namespace {

using anim_test::AnimTest;
using world_test::Bytes;

// Checks user data by adding arrays to frames, geometries and world sectors, then comparing slots,
// counts, values and exact bytes. The frame tests go through the fixture's three helpers:
// Extension builds the expected chunk by hand, Written serialises a frame through its plug-in
// registry, and Read feeds bytes back into a new frame. Expected bytes thus come from outside the
// writer, and one body can test both directions. The sector test sends a whole world through a
// stream instead. The last test runs on a fixture without the plug-in, where the same calls must
// fail quietly.
class UserDataTest : public AnimTest {
protected:
    // The frame's extension chunk holding only user data.
    static Bytes Extension(const Bytes &data)
    {
        // Two nested chunks: the user-data chunk is the sole content of the extension chunk.
        // Comparing this with Written for equality also requires that no other frame plug-in
        // writes a chunk of its own.
        return world_test::Chunk(rwID_EXTENSION, world_test::Chunk(rwID_USERDATAPLUGIN, data));
    }
    static std::vector<RwUInt8> Written(RwFrame *frame)
    {
        return engine_test::WrittenBytes(
            [&](RwStream *s) { EXPECT_NE(RwPluginRegistryWriteDataChunks(rwFrameRegistry(), s, frame), nullptr); });
    }
    static bool Read(const Bytes &bytes, RwFrame *frame)
    {
        // The memory block needs a non-const pointer, hence the cast; the stream is opened for
        // reading only. It points into the caller's bytes, which must outlive the stream.
        RwMemory memory = {const_cast<RwUInt8 *>(bytes.v.data()), static_cast<RwUInt32>(bytes.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        // A null result means the data was refused. It is kept in a bool so that the stream is
        // closed on success and failure alike.
        const bool read = RwPluginRegistryReadDataChunks(rwFrameRegistry(), stream, frame) != nullptr;
        RwStreamClose(stream, nullptr);
        return read;
    }
};

// An empty name is not a null one: it is written as length 1 followed by its zero byte.
TEST_F(UserDataTest, AnIntegerArrayWithAnEmptyNameWritesTwentyFiveBytes)
{
    RwFrame *const frame = RwFrameCreate();
    const RwInt32 slot = RwFrameAddUserDataArray(frame, "", rpINTUSERDATA, 2);
    ASSERT_EQ(slot, 0);
    RpUserDataArraySetInt(RwFrameGetUserDataArray(frame, slot), 0, 7);
    RpUserDataArraySetInt(RwFrameGetUserDataArray(frame, slot), 1, -1);
    // Array count, name length, terminator, format and element count, then the two values: 4 + 4 +
    // 1 + 4 + 4 + 4 + 4 = 25 bytes.
    const Bytes body = Bytes().u32(1).u32(1).u8(0).u32(rpINTUSERDATA).u32(2).i32(7).i32(-1);
    ASSERT_EQ(body.size(), 25u);
    EXPECT_EQ(Written(frame), Extension(body).v);
    RwFrameDestroy(frame);
}

TEST_F(UserDataTest, NullNamesAndNullStringsWriteLengthZeroAndReadBackNull)
{
    RwFrame *const frame = RwFrameCreate();
    const RwInt32 slot = RwFrameAddUserDataArray(frame, nullptr, rpSTRINGUSERDATA, 2);
    RpUserDataArraySetString(RwFrameGetUserDataArray(frame, slot), 0, "ab");
    // Lengths include the terminator, so "ab" is written as 3 and its three bytes. Length 0 stands
    // for null, for the name as for the second string, which was never set, and no bytes follow
    // it.
    const Bytes body = Bytes().u32(1).u32(0).u32(rpSTRINGUSERDATA).u32(2).u32(3).u8('a').u8('b').u8(0).u32(0);
    EXPECT_EQ(Written(frame), Extension(body).v);
    RwFrame *const again = RwFrameCreate();
    ASSERT_TRUE(Read(Extension(body), again));
    const RpUserDataArray *const array = RwFrameGetUserDataArray(again, 0);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(RpUserDataArrayGetName(array), nullptr);
    EXPECT_STREQ(RpUserDataArrayGetString(array, 0), "ab");
    EXPECT_EQ(RpUserDataArrayGetString(array, 1), nullptr);
    RwFrameDestroy(again);
    RwFrameDestroy(frame);
}

TEST_F(UserDataTest, EmptyIntegerAndRealArraysAsTheWriterWritesThemReadBack)
{
    RwFrame *const frame = RwFrameCreate();
    RwFrameAddUserDataArray(frame, "i", rpINTUSERDATA, 0);
    RwFrameAddUserDataArray(frame, "r", rpREALUSERDATA, 0);
    const auto written = Written(frame);
    Bytes bytes;
    // Read takes Bytes, so the writer's raw output is wrapped unchanged.
    bytes.v = written;
    RwFrame *const again = RwFrameCreate();
    ASSERT_TRUE(Read(bytes, again));
    EXPECT_EQ(RwFrameGetUserDataArrayCount(again), 2);
    EXPECT_EQ(RpUserDataArrayGetNumElements(RwFrameGetUserDataArray(again, 1)), 0);
    EXPECT_EQ(RpUserDataArrayGetFormat(RwFrameGetUserDataArray(again, 1)), rpREALUSERDATA);
    RwFrameDestroy(again);
    RwFrameDestroy(frame);
}

TEST_F(UserDataTest, RemovingTheFirstOfThreeMovesTheOthersDownAndFreesTheLastSlot)
{
    RpGeometry *const geometry = RpGeometryCreate(0, 0, 0);
    for (const char *name : {"a", "b", "c"}) {
        RpGeometryAddUserDataArray(geometry, name, rpREALUSERDATA, 1);
    }
    RpGeometryRemoveUserDataArray(geometry, 0);
    EXPECT_EQ(RpGeometryGetUserDataArrayCount(geometry), 2);
    EXPECT_STREQ(RpUserDataArrayGetName(RpGeometryGetUserDataArray(geometry, 0)), "b");
    EXPECT_STREQ(RpUserDataArrayGetName(RpGeometryGetUserDataArray(geometry, 1)), "c");
    // Removal lowers the count to 2 but keeps the third slot allocated, so index 2 still gives an
    // array while index 3 is out of range. The next add takes slot 2 instead of growing the list.
    EXPECT_NE(RpGeometryGetUserDataArray(geometry, 2), nullptr);  // a free slot
    EXPECT_EQ(RpGeometryGetUserDataArray(geometry, 3), nullptr);
    EXPECT_EQ(RpGeometryAddUserDataArray(geometry, "d", rpINTUSERDATA, 1), 2);
    RpGeometryDestroy(geometry);
}

TEST_F(UserDataTest, CopyingAFrameCopiesItsUserDataDeeply)
{
    RwFrame *const frame = RwFrameCreate();
    RwFrameAddUserDataArray(frame, "names", rpSTRINGUSERDATA, 1);
    RpUserDataArraySetString(RwFrameGetUserDataArray(frame, 0), 0, "kept");
    RwFrame *const copy = RwFrameCloneHierarchy(frame);
    ASSERT_NE(copy, nullptr);
    // Compares the pointers, not the text: the clone must own a separate string. Destroying the
    // clone first then shows that the original's string was not released with it.
    EXPECT_NE(RpUserDataArrayGetString(RwFrameGetUserDataArray(copy, 0), 0),
              RpUserDataArrayGetString(RwFrameGetUserDataArray(frame, 0), 0));
    RwFrameDestroyHierarchy(copy);
    EXPECT_STREQ(RpUserDataArrayGetString(RwFrameGetUserDataArray(frame, 0), 0), "kept");
    RwFrameDestroy(frame);
}

// An array of a format other than integers, reals and strings keeps its format and element
// count; its elements take no bytes, in memory or in the extension data.
TEST_F(UserDataTest, ArraysOfOtherFormatsHoldElementsOfNoBytes)
{
    for (const RwInt32 format : {4, 0x7F, -2}) {
        SCOPED_TRACE(format);
        RwFrame *const frame = RwFrameCreate();
        ASSERT_EQ(RwFrameAddUserDataArray(frame, "x", format, 1000), 0);
        const RpUserDataArray *const array = RwFrameGetUserDataArray(frame, 0);
        EXPECT_EQ(RpUserDataArrayGetFormat(array), format);
        EXPECT_EQ(RpUserDataArrayGetNumElements(array), 1000);
        EXPECT_EQ(RwFrameGetUserDataArrayCount(frame), 1);
        // The body ends at the element count: 1000 elements add nothing after it.
        const Bytes body = Bytes().u32(1).u32(2).u8('x').u8(0).i32(format).u32(1000);
        EXPECT_EQ(Written(frame), Extension(body).v);
        RwFrame *const again = RwFrameCreate();
        ASSERT_TRUE(Read(Extension(body), again));
        const RpUserDataArray *const read = RwFrameGetUserDataArray(again, 0);
        ASSERT_NE(read, nullptr);
        EXPECT_STREQ(RpUserDataArrayGetName(read), "x");
        EXPECT_EQ(RpUserDataArrayGetFormat(read), format);
        EXPECT_EQ(RpUserDataArrayGetNumElements(read), 1000);
        // The clone is made from the frame that was read, so format and count must survive
        // reading, cloning and writing in turn.
        RwFrame *const copy = RwFrameCloneHierarchy(again);
        EXPECT_EQ(RpUserDataArrayGetNumElements(RwFrameGetUserDataArray(copy, 0)), 1000);
        EXPECT_EQ(Written(copy), Extension(body).v);
        RwFrameDestroyHierarchy(copy);
        RwFrameDestroy(again);
        RwFrameDestroy(frame);
    }
}

TEST_F(UserDataTest, MalformedDataIsRefused)
{
    struct Case {
        const char *what;
        Bytes body;
    };
    // Each body breaks one rule. The negative count uses format 4, whose elements take no bytes,
    // so the count itself has to be refused and not a shortage of data. The string case declares
    // length 1, but its single byte is 'x' where the terminator belongs.
    const Case cases[] = {
        {"name without its terminator", Bytes().u32(1).u32(2).u8('a').u8('b').u32(1).u32(0)},
        {"name longer than the data", Bytes().u32(1).u32(100).u8('a').u8(0)},
        {"string without its terminator", Bytes().u32(1).u32(0).u32(3).u32(1).u32(1).u8('x')},
        {"a negative element count", Bytes().u32(1).u32(0).u32(4).i32(-1)},
        {"more elements than bytes", Bytes().u32(1).u32(0).u32(1).u32(1000)},
        {"more arrays than bytes", Bytes().u32(1000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RwFrame *const frame = RwFrameCreate();
        EXPECT_FALSE(Read(Extension(c.body), frame));
        RwFrameDestroy(frame);
    }
}

}  // namespace

namespace {

// Returns null if the world has no sector. The sector still belongs to the world and must not be
// used after the world is destroyed.
RpWorldSector *FirstSector(RpWorld *world)
{
    RpWorldSector *found = nullptr;
    RpWorldForAllWorldSectors(
        world,
        [](RpWorldSector *sector, void *data) -> RpWorldSector * {
            *static_cast<RpWorldSector **>(data) = sector;
            // A null return ends the iteration, so found keeps the first sector and is not
            // overwritten by later ones.
            return nullptr;
        },
        &found);
    return found;
}

TEST_F(UserDataTest, AWorldSectorsArraysTravelWithTheWorldChunk)
{
    // RwBBox lists its upper corner first, then the lower one.
    RwBBox box = {{10, 10, 10}, {-10, -10, -10}};
    RpWorld *const world = RpWorldCreate(&box);
    ASSERT_NE(world, nullptr);
    RpWorldSector *const sector = FirstSector(world);
    ASSERT_NE(sector, nullptr);
    const RwInt32 slot = RpWorldSectorAddUserDataArray(sector, "heights", rpREALUSERDATA, 2);
    ASSERT_EQ(slot, 0);
    // Both 1.5 and -2.0 are exact in binary floating point, so the values read back can be
    // compared for equality.
    RpUserDataArraySetReal(RpWorldSectorGetUserDataArray(sector, slot), 0, 1.5f);
    RpUserDataArraySetReal(RpWorldSectorGetUserDataArray(sector, slot), 1, -2.0f);

    const std::vector<RwUInt8> bytes =
        engine_test::WrittenBytes([world](RwStream *stream) { EXPECT_NE(RpWorldStreamWrite(world, stream), nullptr); });
    RpWorld *const read = world_test::ReadBody(bytes, [](RwStream *stream) { return RpWorldStreamRead(stream); });
    ASSERT_NE(read, nullptr);
    RpWorldSector *const readSector = FirstSector(read);
    ASSERT_NE(readSector, nullptr);
    ASSERT_EQ(RpWorldSectorGetUserDataArrayCount(readSector), 1);
    RpUserDataArray *const array = RpWorldSectorGetUserDataArray(readSector, 0);
    EXPECT_STREQ(RpUserDataArrayGetName(array), "heights");
    EXPECT_EQ(RpUserDataArrayGetReal(array, 0), 1.5f);
    EXPECT_EQ(RpUserDataArrayGetReal(array, 1), -2.0f);
    RpWorldDestroy(read);
    RpWorldDestroy(world);
}

}  // namespace

namespace {

// An engine started without the user-data plug-in: no object of any of the seven types has a
// list, and the families say so (the texture's too, whatever it holds where a list would be).
using UserDataDetachedTest = world_test::WorldTest;

// Without the plug-in an add gives -1, the count is 0, a get gives null, and a remove still
// returns the object itself. The texture's name is set before these calls and checked after them
// to show that none of them wrote over the texture's own data.
TEST_F(UserDataDetachedTest, ObjectsHaveNoUserDataWithoutThePlugin)
{
    RwTexture *const texture = RwTextureCreate(nullptr);
    ASSERT_NE(texture, nullptr);
    RwTextureSetName(texture, "someName");
    EXPECT_EQ(RwTextureAddUserDataArray(texture, "a", rpINTUSERDATA, 1), -1);
    EXPECT_EQ(RwTextureGetUserDataArrayCount(texture), 0);
    EXPECT_EQ(RwTextureGetUserDataArray(texture, 0), nullptr);
    EXPECT_EQ(RwTextureRemoveUserDataArray(texture, 0), texture);
    EXPECT_STREQ(RwTextureGetName(texture), "someName");
    RwFrame *const frame = RwFrameCreate();
    EXPECT_EQ(RwFrameAddUserDataArray(frame, "a", rpINTUSERDATA, 1), -1);
    EXPECT_EQ(RwFrameGetUserDataArrayCount(frame), 0);
    RwFrameDestroy(frame);
    RwTextureDestroy(texture);
}

}  // namespace
