// User-data arrays on objects: slots, removal and reuse, deep copies, and the extension data
// with its null names and strings, empty arrays and refused input.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/plugin.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"
#include "tests/engine/world/anim_fixture.h"

namespace {

using anim_test::AnimTest;
using world_test::Bytes;

class UserDataTest : public AnimTest {
protected:
    // The frame's extension chunk holding only user data.
    static Bytes Extension(const Bytes &data)
    {
        return world_test::Chunk(rwID_EXTENSION, world_test::Chunk(rwID_USERDATAPLUGIN, data));
    }
    static std::vector<RwUInt8> Written(RwFrame *frame)
    {
        return engine_test::WrittenBytes(
            [&](RwStream *s) { EXPECT_NE(RwPluginRegistryWriteDataChunks(rwFrameRegistry(), s, frame), nullptr); });
    }
    static bool Read(const Bytes &bytes, RwFrame *frame)
    {
        RwMemory memory = {const_cast<RwUInt8 *>(bytes.v.data()), static_cast<RwUInt32>(bytes.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        const bool read = RwPluginRegistryReadDataChunks(rwFrameRegistry(), stream, frame) != nullptr;
        RwStreamClose(stream, nullptr);
        return read;
    }
};

TEST_F(UserDataTest, AnIntegerArrayWithAnEmptyNameWritesTwentyFiveBytes)
{
    RwFrame *const frame = RwFrameCreate();
    const RwInt32 slot = RwFrameAddUserDataArray(frame, "", rpINTUSERDATA, 2);
    ASSERT_EQ(slot, 0);
    RpUserDataArraySetInt(RwFrameGetUserDataArray(frame, slot), 0, 7);
    RpUserDataArraySetInt(RwFrameGetUserDataArray(frame, slot), 1, -1);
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
    EXPECT_NE(RpUserDataArrayGetString(RwFrameGetUserDataArray(copy, 0), 0),
              RpUserDataArrayGetString(RwFrameGetUserDataArray(frame, 0), 0));
    RwFrameDestroyHierarchy(copy);
    EXPECT_STREQ(RpUserDataArrayGetString(RwFrameGetUserDataArray(frame, 0), 0), "kept");
    RwFrameDestroy(frame);
}

TEST_F(UserDataTest, MalformedDataIsRefused)
{
    struct Case {
        const char *what;
        Bytes body;
    };
    const Case cases[] = {
        {"name without its terminator", Bytes().u32(1).u32(2).u8('a').u8('b').u32(1).u32(0)},
        {"name longer than the data", Bytes().u32(1).u32(100).u8('a').u8(0)},
        {"string without its terminator", Bytes().u32(1).u32(0).u32(3).u32(1).u32(1).u8('x')},
        {"unknown format", Bytes().u32(1).u32(0).u32(4).u32(0)},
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

RpWorldSector *FirstSector(RpWorld *world)
{
    RpWorldSector *found = nullptr;
    RpWorldForAllWorldSectors(
        world,
        [](RpWorldSector *sector, void *data) -> RpWorldSector * {
            *static_cast<RpWorldSector **>(data) = sector;
            return nullptr;
        },
        &found);
    return found;
}

TEST_F(UserDataTest, AWorldSectorsArraysTravelWithTheWorldChunk)
{
    RwBBox box = {{10, 10, 10}, {-10, -10, -10}};
    RpWorld *const world = RpWorldCreate(&box);
    ASSERT_NE(world, nullptr);
    RpWorldSector *const sector = FirstSector(world);
    ASSERT_NE(sector, nullptr);
    const RwInt32 slot = RpWorldSectorAddUserDataArray(sector, "heights", rpREALUSERDATA, 2);
    ASSERT_EQ(slot, 0);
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
