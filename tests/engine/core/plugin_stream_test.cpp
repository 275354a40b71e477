#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/plugin.h"
#include "engine/core/stream.h"
#include "tests/support/engine_fixture.h"

using namespace engine_test;

namespace {

// An object type of 16 bytes with two plug-ins: 0x120 streams 4 bytes, 0x121 streams none
// unless told to, and counts its always-callback runs.
struct Object {
    char base[16];
    RwInt32 a;
    RwInt32 pad;
    RwInt32 b;
    RwInt32 alwaysRuns;
};

RwPluginRegistry objectRegistry = RwPluginRegistryInitializer(16);
RwInt32 sizeOfB = 0;

RwStream *ReadInt(RwStream *stream, RwInt32 length, void *object, RwInt32 offset, RwInt32)
{
    if (length != 4) {
        return nullptr;
    }
    return RwStreamReadInt32(stream, reinterpret_cast<RwInt32 *>(static_cast<char *>(object) + offset), 4);
}

RwStream *WriteInt(RwStream *stream, RwInt32, const void *object, RwInt32 offset, RwInt32)
{
    return RwStreamWriteInt32(stream, reinterpret_cast<const RwInt32 *>(static_cast<const char *>(object) + offset), 4);
}

RwInt32 SizeA(const void *, RwInt32, RwInt32) { return 4; }
RwInt32 SizeB(const void *, RwInt32, RwInt32) { return sizeOfB; }

RwBool Always(void *object, RwInt32, RwInt32)
{
    ++static_cast<Object *>(object)->alwaysRuns;
    return 1;
}

class ExtensionChunks : public EngineTest {
protected:
    void RegisterPlugins() override
    {
        ASSERT_EQ(RwPluginRegistryAddPlugin(&objectRegistry, 4, 0x120, nullptr, nullptr, nullptr), 16);
        ASSERT_EQ(RwPluginRegistryAddPlugin(&objectRegistry, 4, 0x121, nullptr, nullptr, nullptr), 24);
        RwPluginRegistryRegisterStream(&objectRegistry, 0x120, ReadInt, WriteInt, SizeA);
        RwPluginRegistryRegisterStream(&objectRegistry, 0x121, ReadInt, WriteInt, SizeB);
        RwPluginRegistryRegisterStreamAlways(&objectRegistry, 0x121, Always);
        sizeOfB = 0;
    }
    void TearDown() override
    {
        RwFree(bytes.start);
        EngineTest::TearDown();
    }
    std::vector<RwUInt8> Write(const Object &object)
    {
        RwStream *const w = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
        EXPECT_EQ(RwPluginRegistryWriteDataChunks(&objectRegistry, w, &object), &objectRegistry);
        RwStreamClose(w, &bytes);
        return std::vector<RwUInt8>(bytes.start, bytes.start + bytes.length);
    }
    RwMemory bytes = {nullptr, 0};
};

void PutWord(std::vector<RwUInt8> &out, RwUInt32 v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<RwUInt8>(v >> (8 * i)));
    }
}

std::vector<RwUInt8> PluginChunk(RwUInt32 type, const std::vector<RwUInt8> &body)
{
    std::vector<RwUInt8> out;
    PutWord(out, type);
    PutWord(out, static_cast<RwUInt32>(body.size()));
    PutWord(out, 0x1C020037);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

const RwPluginRegistry *ReadFrom(std::vector<RwUInt8> data, Object *object)
{
    RwMemory memory = {data.data(), static_cast<RwUInt32>(data.size())};
    RwStream *const r = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    const RwPluginRegistry *const result = RwPluginRegistryReadDataChunks(&objectRegistry, r, object);
    RwStreamClose(r, nullptr);
    return result;
}

TEST_F(ExtensionChunks, WritesOnlyPluginsWithData)
{
    Object object = {};
    object.a = 0x01020304;
    EXPECT_EQ(RwPluginRegistryGetSize(&objectRegistry, &object), 16);
    const auto expected = PluginChunk(3, PluginChunk(0x120, {4, 3, 2, 1}));
    EXPECT_EQ(Write(object), expected);
}

TEST_F(ExtensionChunks, NoDataWritesEmptyChunk)
{
    RwPluginRegistry empty = RwPluginRegistryInitializer(8);
    RwStream *const w = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    Object object = {};
    EXPECT_EQ(RwPluginRegistryGetSize(&empty, &object), 0);
    RwPluginRegistryWriteDataChunks(&empty, w, &object);
    RwStreamClose(w, &bytes);
    EXPECT_EQ(std::vector<RwUInt8>(bytes.start, bytes.start + bytes.length), PluginChunk(3, {}));
}

TEST_F(ExtensionChunks, RoundTripRunsAlwaysCallback)
{
    Object object = {};
    object.a = 77;
    object.b = 88;
    sizeOfB = 4;
    const auto data = Write(object);
    Object read = {};
    ASSERT_EQ(ReadFrom(data, &read), &objectRegistry);
    EXPECT_EQ(read.a, 77);
    EXPECT_EQ(read.b, 88);
    EXPECT_EQ(read.alwaysRuns, 1);
}

TEST_F(ExtensionChunks, UnknownSubChunkIsSkippedAndAlwaysStillRuns)
{
    auto body = PluginChunk(0x999, {9, 9, 9, 9, 9});
    const auto known = PluginChunk(0x120, {5, 0, 0, 0});
    body.insert(body.end(), known.begin(), known.end());
    Object read = {};
    ASSERT_EQ(ReadFrom(PluginChunk(3, body), &read), &objectRegistry);
    EXPECT_EQ(read.a, 5);
    EXPECT_EQ(read.alwaysRuns, 1);
}

TEST_F(ExtensionChunks, FindsExtensionAfterOtherChunks)
{
    auto data = PluginChunk(rwID_STRUCT, {1, 2, 3});
    const auto ext = PluginChunk(3, PluginChunk(0x120, {6, 0, 0, 0}));
    data.insert(data.end(), ext.begin(), ext.end());
    Object read = {};
    ASSERT_EQ(ReadFrom(data, &read), &objectRegistry);
    EXPECT_EQ(read.a, 6);
}

struct CorruptCase {
    const char *what;
    std::vector<RwUInt8> data;
};

TEST_F(ExtensionChunks, InconsistentLengthsAreRefused)
{
    auto subTooLong = PluginChunk(0x120, {1, 0, 0, 0});
    subTooLong[4] = 40;  // claims more than the extension holds
    auto ragged = PluginChunk(0x120, {1, 0, 0, 0});
    ragged.push_back(0);  // a byte too few for another sub-chunk header
    auto outerTooLong = PluginChunk(3, PluginChunk(0x120, {1, 0, 0, 0}));
    outerTooLong[4] = 200;
    const CorruptCase cases[] = {
        {"sub-chunk longer than extension", PluginChunk(3, subTooLong)},
        {"stray bytes", PluginChunk(3, ragged)},
        {"extension longer than stream", outerTooLong},
        {"no extension", PluginChunk(rwID_STRUCT, {})},
    };
    for (const CorruptCase &c : cases) {
        SCOPED_TRACE(c.what);
        Object read = {};
        EXPECT_EQ(ReadFrom(c.data, &read), nullptr);
        EXPECT_FALSE(IsNoError(TakeError()));
        EXPECT_EQ(read.alwaysRuns, 0);
    }
}

TEST_F(ExtensionChunks, OldVersionIsRefused)
{
    auto data = PluginChunk(3, {});
    data[8] = 0x10;
    data[9] = 0x03;
    data[10] = 0;
    data[11] = 0;
    Object read = {};
    EXPECT_EQ(ReadFrom(data, &read), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADVERSION);
}

TEST_F(ExtensionChunks, SkipPassesOverEverySubChunk)
{
    auto data = PluginChunk(3, PluginChunk(0x999, {1, 2, 3}));
    const auto after = PluginChunk(rwID_STRUCT, {});
    data.insert(data.end(), after.begin(), after.end());
    RwMemory memory = {data.data(), static_cast<RwUInt32>(data.size())};
    RwStream *const r = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    EXPECT_EQ(RwPluginRegistrySkipDataChunks(&objectRegistry, r), &objectRegistry);
    RwUInt32 type = 0;
    EXPECT_TRUE(RwStreamReadChunkHeader(r, &type, nullptr, nullptr, nullptr));
    EXPECT_EQ(type, rwID_STRUCT);
    RwStreamClose(r, nullptr);
}

}  // namespace
