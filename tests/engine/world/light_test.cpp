// Lights: the chunk byte for byte and back, the no-chroma flag, cone angles and the struct
// reader's limits.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/world/light.h"
#include "world_fixture.h"

namespace {

using engine_test::WrittenBytes;
using world_test::Bytes;
using world_test::Chunk;
using world_test::NoExtension;
using world_test::ReadBody;

class LightTest : public world_test::WorldTest {};

Bytes LightChunk(float radius, float r, float g, float b, float minusCos, uint16_t flags, uint16_t type,
                 uint32_t structExtra = 0)
{
    Bytes record;
    record.f32(radius).f32(r).f32(g).f32(b).f32(minusCos).u16(flags).u16(type);
    for (uint32_t i = 0; i < structExtra; ++i) {
        record.u8(0xEE);
    }
    return Chunk(rwID_LIGHT, Chunk(rwID_STRUCT, record).add(NoExtension()));
}

TEST_F(LightTest, NewLightWrittenAndReadBack)
{
    RpLight *const light = RpLightCreate(rpLIGHTSPOT);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(RpLightGetType(light), rpLIGHTSPOT);
    EXPECT_EQ(RpLightGetFlags(light), 3u);
    EXPECT_EQ(light->object.object.privateFlags, 1);
    EXPECT_EQ(light->lightFrame, static_cast<RwUInt16>(RWSRCGLOBAL(lightFrame) - 1));
    const auto bytes = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpLightStreamWrite(light, s), nullptr); });
    EXPECT_EQ(bytes, LightChunk(0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 3, 0x81).v);
    EXPECT_EQ(RpLightStreamGetSize(light) + rwCHUNKHEADERSIZE, bytes.size());
    RpLight *const again = ReadBody(bytes, RpLightStreamRead);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(RpLightGetType(again), rpLIGHTSPOT);
    EXPECT_EQ(again->radius, 0.0f);
    EXPECT_EQ(again->color.green, 1.0f);
    EXPECT_EQ(again->minusCosAngle, 0.0f);
    EXPECT_EQ(RpLightGetFlags(again), 3u);
    EXPECT_EQ(again->object.object.privateFlags, 1);
    RpLightDestroy(again);
    RpLightDestroy(light);
}

TEST_F(LightTest, ColouredLightHasChroma)
{
    const Bytes chunk = LightChunk(5.0f, 1.0f, 0.5f, 0.5f, -0.5f, 0x101, 0x80);
    RpLight *const light = ReadBody(chunk.v, RpLightStreamRead);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->object.object.privateFlags, 0);
    EXPECT_EQ(RpLightGetFlags(light), 1u);  // the low byte of the stored word
    EXPECT_EQ(light->radius, 5.0f);
    const RwRGBAReal grey = {0.25f, 0.25f, 0.25f, 1.0f};
    RpLightSetColor(light, &grey);
    EXPECT_EQ(light->object.object.privateFlags, 1);
    RpLightDestroy(light);
}

TEST_F(LightTest, ConeAngles)
{
    RpLight *const light = RpLightCreate(rpLIGHTSPOT);
    const struct {
        float minusCos;
        float angle;
    } cases[] = {{-1.0f, 0.0f},       {-2.0f, 0.0f},        {1.0f, 3.14159265f}, {1.5f, 3.14159265f},
                 {0.0f, 1.57079633f}, {-0.5f, 1.04719755f}, {0.5f, 2.09439510f}, {-0.70710677f, 0.78539816f}};
    for (const auto &c : cases) {
        light->minusCosAngle = c.minusCos;
        EXPECT_NEAR(RpLightGetConeAngle(light), c.angle, 1e-6f) << c.minusCos;
    }
    ASSERT_EQ(RpLightSetConeAngle(light, 0.5f), light);
    EXPECT_NEAR(light->minusCosAngle, -std::cos(0.5f), 1e-7f);
    EXPECT_NEAR(RpLightGetConeAngle(light), 0.5f, 1e-6f);
    for (const float refused : {-0.1f, 1.6f}) {
        EXPECT_EQ(RpLightSetConeAngle(light, refused), nullptr) << refused;
        EXPECT_NEAR(light->minusCosAngle, -std::cos(0.5f), 1e-7f);  // unchanged
        EXPECT_NO_ENGINE_ERROR();  // the null says it all
    }
    RpLightDestroy(light);
}

TEST_F(LightTest, StructReaderTakesTwentyFourBytes)
{
    const Bytes longer = LightChunk(2.0f, 1.0f, 1.0f, 1.0f, 0.0f, 3, 1, 4);
    RpLightChunkInfo info;
    RwInt32 size = 0;
    ASSERT_NE(ReadBody(longer.v, [&](RwStream *s) { return RpLightReadStruct(s, &info, &size); }), nullptr);
    EXPECT_EQ(size, 28 + 12);
    EXPECT_EQ(info.radius, 2.0f);
    EXPECT_EQ(info.type, 1);
    // The reader skips the surplus too: the extension chunk is found.
    RpLight *const light = ReadBody(longer.v, RpLightStreamRead);
    ASSERT_NE(light, nullptr);
    RpLightDestroy(light);

    Bytes shorter;
    shorter.f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f);
    const Bytes chunk = Chunk(rwID_LIGHT, Chunk(rwID_STRUCT, shorter).add(NoExtension()));
    EXPECT_EQ(ReadBody(chunk.v, [&](RwStream *s) { return RpLightReadStruct(s, &info, &size); }), nullptr);
}

// The light reader reads as many bytes as the struct chunk holds into a zeroed record: a shorter
// struct gives zeros for the fields it lacks. A struct the stream ends inside is refused.
TEST_F(LightTest, LightReaderZeroesWhatAShortStructLacksAndRefusesACutOne)
{
    Bytes sixteen;
    sixteen.f32(2.0f).f32(1.0f).f32(0.5f).f32(0.5f);
    const Bytes shorter = Chunk(rwID_LIGHT, Chunk(rwID_STRUCT, sixteen).add(NoExtension()));
    RpLight *const light = ReadBody(shorter.v, RpLightStreamRead);
    ASSERT_NE(light, nullptr);
    EXPECT_NO_ENGINE_ERROR();
    EXPECT_EQ(light->radius, 2.0f);
    EXPECT_EQ(light->color.green, 0.5f);
    EXPECT_EQ(light->minusCosAngle, 0.0f);
    EXPECT_EQ(RpLightGetFlags(light), 0u);
    EXPECT_EQ(RpLightGetType(light), 0);
    EXPECT_EQ(light->object.object.privateFlags, 0);  // chroma
    RpLightDestroy(light);

    // The struct's header promises 24 bytes; the stream holds 16 of them.
    const Bytes cut = Chunk(rwID_LIGHT, Bytes().u32(rwID_STRUCT).u32(24).u32(world_test::kStamp).add(sixteen));
    EXPECT_EQ(ReadBody(cut.v, RpLightStreamRead), nullptr);
    EXPECT_FALSE(engine_test::IsNoError(engine_test::TakeError()));
}

TEST_F(LightTest, OldLightsAreRefused)
{
    // Chunks older than 0x35000 (those that stored the cone's tangent) are refused outright.
    Bytes old;
    old.f32(0.0f).f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f).u16(3).u16(0x81);
    const Bytes oldChunk = Chunk(rwID_LIGHT, Chunk(rwID_STRUCT, old, 0x0402FFFF).add(NoExtension()));
    EXPECT_EQ(ReadBody(oldChunk.v, RpLightStreamRead), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADVERSION);
}

// A light of a type the renderers do not know is read as stored (the low byte of the type
// word) and written back the same; the renderers pass it over.
TEST_F(LightTest, LightsOfOtherTypesAreReadAsStored)
{
    for (const uint16_t stored : {uint16_t(0x42), uint16_t(0x190), uint16_t(0x00)}) {
        RpLight *const light = ReadBody(LightChunk(2.0f, 1.0f, 1.0f, 1.0f, 0.0f, 3, stored).v, RpLightStreamRead);
        ASSERT_NE(light, nullptr) << stored;
        EXPECT_NO_ENGINE_ERROR();
        EXPECT_EQ(RpLightGetType(light), stored & 0xFF);
        const auto bytes = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpLightStreamWrite(light, s), nullptr); });
        EXPECT_EQ(bytes, LightChunk(2.0f, 1.0f, 1.0f, 1.0f, 0.0f, 3, stored & 0xFF).v) << stored;
        RpLightDestroy(light);
    }
}

TEST_F(LightTest, RadiusMarksTheFrameChanged)
{
    RpLight *const light = RpLightCreate(rpLIGHTPOINT);
    RwFrame *const frame = RwFrameCreate();
    RpLightSetFrame(light, frame);
    RwFrameSyncDirty();
    EXPECT_FALSE(RwFrameIsDirty(frame));
    RpLightSetRadius(light, 12.0f);
    EXPECT_EQ(RpLightGetRadius(light), 12.0f);
    EXPECT_TRUE(RwFrameIsDirty(frame));
    RpLightDestroy(light);
    RwFrameDestroy(frame);
}

}  // namespace
