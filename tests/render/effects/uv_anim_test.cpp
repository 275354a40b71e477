// UV animation: "UVA" resources make their dictionary current (and fail without one), and a
// controller advances the last animated material of its model's first atomic by speed x 0.02 s
// per running tick.
#include "framework/entities/attribute_handler.h"
#include "tests/engine/world/anim_fixture.h"

#include "engine/core/chunk.h"
#include "engine/core/stream.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/dict_schema.h"
#include "engine/world/material.h"
#include "framework/entities/attribute_packet.h"
#include "framework/levels/engine_resource.h"
#include "framework/levels/resource_registry.h"
#include "framework/shell/logic_manager.h"
#include "render/effects/uv_anim.h"
#include "tests/support/engine_fixture.h"

#include <cmath>
#include <memory>

namespace {

// Builds animation dictionaries and models in memory, writes them to bytes and loads those through
// the resource registry, so the tests meet them as streamed resources. A dictionary has to be
// loaded before an animated model, because LoadModel looks "Flow" up in the current one. Make then
// names the model by GUID in an attribute packet, and the controller built from it picks the
// material to animate. Raising the running tick event advances that material, which the tests read
// from its interpolator and texture matrix.
RwsGuid Guid(uint32_t n) { return RwsGuid{{n, 0x0BA10000u, 0x0000ABABu, n * 5}}; }

// Two key frames, at 0 and 10 s, keep the identity scale and move the first translation component
// from 0 to 10, so the texture scrolls one unit per second. The caller owns the animation
// returned.
RpUVAnim *Scroll(const char *name)
{
    const RwUInt32 channels[1] = {0};
    RpUVAnim *const animation = RpUVAnimCreate(name, 1, 2, 10.0f, channels, 0);
    for (RwInt32 i = 0; i < 2; ++i) {
        auto *const k = static_cast<RpUVAnimKeyFrame *>(rtANIMGETKEYFRAME(animation, i));
        k->time = 10.0f * float(i);
        k->data.linear = RpUVAnimLinearKeyFrameData{{1, 0, 0, 1, float(i) * 10.0f, 0}};
        // Each key links back to the one before it; the first has none.
        k->prevFrame = i ? static_cast<RpUVAnimKeyFrame *>(rtANIMGETKEYFRAME(animation, 0)) : nullptr;
    }
    return animation;
}

class UVAnimControllerTest : public anim_test::AnimTest {
protected:
    void TearDown() override
    {
        // The controller points at a material inside a loaded model, so it goes before the
        // registry unloads that model.
        controller.reset();
        ResourceRegistry::UnloadAll();
        CLogicManager::Reset();
        anim_test::AnimTest::TearDown();
    }
    void *Load(const std::vector<RwUInt8> &bytes, const char *type, uint32_t n)
    {
        // The stream reads straight from the caller's bytes, which must stay alive until it is
        // closed. The cast only satisfies RwMemory, as the stream is opened for reading.
        RwMemory memory = {const_cast<RwUInt8 *>(bytes.data()), RwUInt32(bytes.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        void *const resource = ResourceRegistry::LoadEmbedded("uv", Guid(n), type, stream, RwUInt32(bytes.size()));
        RwStreamClose(stream, nullptr);
        return resource;
    }
    // A "UVA" resource: a chunk to skip, then a dictionary holding "Flow".
    RtDict *LoadDictionary(uint32_t n) { return static_cast<RtDict *>(Load(DictionaryBytes(), "UVA", n)); }
    static std::vector<RwUInt8> DictionaryBytes()
    {
        RtDict *const dictionary = RtDictTypeCreateDict(RpUVAnimGetDictSchema());
        RpUVAnim *const flow = Scroll("Flow");
        RtDictAddEntry(dictionary, flow);
        // Drops the creator's reference only; the dictionary keeps the entry and still writes it
        // below.
        RpUVAnimDestroy(flow);
        std::vector<RwUInt8> bytes = engine_test::WrittenBytes([](RwStream *s) {
            const RwUInt8 padding[8] = {};
            // A 12-byte chunk header and 8 bytes of content put the dictionary at offset 20, which
            // the entry count test relies on.
            RwStreamWriteChunkHeader(s, rwID_STRUCT, 8, 0x36003, 0);
            RwStreamWrite(s, padding, 8);
        });
        const std::vector<RwUInt8> written =
            engine_test::WrittenBytes([dictionary](RwStream *s) { RtDictStreamWrite(dictionary, s); });
        bytes.insert(bytes.end(), written.begin(), written.end());
        RtDictDestroy(dictionary);
        return bytes;
    }
    // A model of two materials on its first atomic, the second animated by "Flow".
    RpMaterial *LoadModel(uint32_t n, bool animated)
    {
        RpGeometry *const geometry = RpGeometryCreate(3, 1, rpGEOMETRYPOSITIONS);
        RpMaterial *const plain = RpMaterialCreate();
        RpMaterial *const flowing = RpMaterialCreate();
        // Needs a current dictionary that holds "Flow", so LoadDictionary has to come first when
        // animated is true.
        if (animated)
            RpUVAnimMaterialSetAnim(flowing, static_cast<RpUVAnim *>(RtDictFindNamedEntry(
                                                 RtDictTypeGetCurrentDict(RpUVAnimGetDictSchema()), "Flow")),
                                    0);
        RpMaterialListAppendMaterial(&geometry->matList, plain);
        RpMaterialListAppendMaterial(&geometry->matList, flowing);
        // The material list holds its own references, so the local ones can go.
        RpMaterialDestroy(plain);
        RpMaterialDestroy(flowing);
        // The triangle uses material 1, the one that may be animated.
        geometry->triangles[0] = RpTriangle{{0, 1, 2}, 1};
        RpGeometryUnlock(geometry);
        RpClump *const clump = RpClumpCreate();
        RwFrame *const frame = RwFrameCreate();
        RpClumpSetFrame(clump, frame);
        RpAtomic *const atomic = RpAtomicCreate();
        RpAtomicSetFrame(atomic, frame);
        RpAtomicSetGeometry(atomic, geometry, 0);
        RpGeometryDestroy(geometry);
        RpClumpAddAtomic(clump, atomic);
        // The model is written out, destroyed and read back, so the material returned belongs to
        // the loaded clump and not to the one built here.
        const std::vector<RwUInt8> bytes = engine_test::WrittenBytes([clump](RwStream *s) { RpClumpStreamWrite(clump, s); });
        RpClumpDestroy(clump);
        RpClump *const loaded = static_cast<RpClump *>(Load(bytes, "rwID_CLUMP", n));
        if (!loaded)
            return nullptr;
        RpAtomic *first = nullptr;
        // Returning null from the callback stops the walk, which leaves the first atomic in the
        // result.
        RpClumpForAllAtomics(
            loaded, [](RpAtomic *a, void *d) { *static_cast<RpAtomic **>(d) = a; return static_cast<RpAtomic *>(nullptr); },
            &first);
        // The loaded clump owns this material, so the pointer lasts only until the resource is
        // unloaded.
        return RpGeometryGetMaterial(RpAtomicGetGeometry(first), 1);
    }
    void Make(uint32_t model, float speed)
    {
        AttributePacketWriter writer("CUVAnimController");
        writer.InstanceId(RwsGuid{{0x5EED0001u, 0x00410041u, 0x00000001u, 0x00000002u}});
        // The model is attached through the system commands section, while the speed goes in the
        // controller's own.
        writer.Section("CSystemCommands").CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(model));
        writer.Section("CUVAnimController").CommandFloats(CUVAnimController::kCmdSpeed, &speed, 1);
        packet = writer.Finish();
        AttributePacket opened;
        ASSERT_TRUE(AttributePacket::Open(packet.data(), packet.size(), opened));
        controller = std::make_unique<CUVAnimController>(opened);
        controller->HandleAttributes(opened);
    }

    RWS::CEngineResource clumps;
    std::vector<uint8_t> packet;
    std::unique_ptr<CUVAnimController> controller;
};

TEST_F(UVAnimControllerTest, AResourceMakesItsDictionaryCurrent)
{
    RtDict *const dictionary = LoadDictionary(1);
    ASSERT_NE(dictionary, nullptr);
    EXPECT_EQ(RtDictTypeGetCurrentDict(RpUVAnimGetDictSchema()), dictionary);
    EXPECT_NE(RtDictFindNamedEntry(dictionary, "Flow"), nullptr);
    // The resource pointer is the dictionary itself, so it also serves as the handle for
    // unloading.
    EXPECT_NE(ResourceRegistry::Unload(dictionary), nullptr);
    EXPECT_EQ(RtDictTypeGetCurrentDict(RpUVAnimGetDictSchema()), nullptr);
}

TEST_F(UVAnimControllerTest, AResourceWithoutADictionaryChunkFails)
{
    const std::vector<RwUInt8> bytes = engine_test::WrittenBytes([](RwStream *s) {
        const RwUInt8 padding[8] = {};
        RwStreamWriteChunkHeader(s, rwID_STRUCT, 8, 0x36003, 0);
        RwStreamWrite(s, padding, 8);
    });
    EXPECT_EQ(Load(bytes, "UVA", 1), nullptr);
    // A failed load must leave no record behind in the registry.
    EXPECT_EQ(ResourceRegistry::Count(), 0u);
}

// The dictionary's chunk ends the resource and its entry count accounts for all of it: a count
// short of its entries, or bytes after the chunk, are damage, and no dictionary is made current.
TEST_F(UVAnimControllerTest, ADictionaryWhoseEntryCountDisagreesWithItsChunkFails)
{
    const std::vector<RwUInt8> whole = DictionaryBytes();
    // After the chunk to skip (20 bytes), the dictionary's header and its struct's header.
    const size_t countAt = 20 + 12 + 12;
    // Guards the offset: 20 + 12 + 12 = 44 must be the low byte of the little-endian entry count,
    // which is 1 here. If the layout moved, the edit below would damage some other field.
    ASSERT_EQ(whole[countAt], 1);
    std::vector<RwUInt8> noEntries = whole, withMore = whole;
    // The count now says nothing follows, though the bytes of "Flow" are still inside the chunk.
    noEntries[countAt] = 0;
    // The chunk itself stays intact, but four bytes now lie between its end and the end of the
    // resource.
    withMore.insert(withMore.end(), {0, 0, 0, 0});
    uint32_t n = 1;
    for (const std::vector<RwUInt8> *bytes : {&noEntries, &withMore}) {
        EXPECT_EQ(Load(*bytes, "UVA", n++), nullptr);
        EXPECT_EQ(RtDictTypeGetCurrentDict(RpUVAnimGetDictSchema()), nullptr);
        EXPECT_EQ(ResourceRegistry::Count(), 0u);
    }
    // The unedited bytes load under a fresh GUID, so the two failures come from the edits and not
    // from the data they started from.
    EXPECT_NE(Load(whole, "UVA", n), nullptr);
}

TEST_F(UVAnimControllerTest, SpeedTwoAdvancesFourHundredthsOfASecondPerTick)
{
    ASSERT_NE(LoadDictionary(1), nullptr);
    RpMaterial *const material = LoadModel(2, true);
    ASSERT_NE(material, nullptr);
    ASSERT_TRUE(RpUVAnimMaterialHasAnims(material));
    Make(2, 2.0f);
    EXPECT_EQ(controller->GetMaterial(), material);
    RtAnimInterpolator *const interpolator = RpUVAnimMaterialGetInterpolator(material, 0);
    ASSERT_NE(interpolator, nullptr);
    // Taken as a baseline, so the check measures only what the ticks add.
    const float start = interpolator->currentTime;
    CLogicManager::Reset();
    CLogicManager::Resume();
    for (int i = 0; i < 5; ++i)
        RunningTickEvent.Raise();
    // Speed 2 x 0.02 s is 0.04 s a tick, and five ticks make 0.2 s.
    EXPECT_NEAR(interpolator->currentTime - start, 0.2f, 1e-5f);
    // The texture matrix moved with it: 0.2 s of a 10-unit scroll over 10 s.
    const RwMatrix *const m = RpUVAnimMaterialGetUVTransformMatrix(material, 0);
    ASSERT_NE(m, nullptr);
    // At one unit per second, 0.2 s moves the texture 0.2 units. Only the distance is checked, not
    // the sign.
    EXPECT_NEAR(std::fabs(m->pos.x), 0.2f, 1e-4f);
}

TEST_F(UVAnimControllerTest, AModelWithoutAnimatedMaterialsAnimatesNothing)
{
    // "Flow" is available here, so what the controller lacks is an animation on the material, not
    // a dictionary.
    ASSERT_NE(LoadDictionary(1), nullptr);
    ASSERT_NE(LoadModel(2, false), nullptr);
    Make(2, 1.0f);
    EXPECT_EQ(controller->GetMaterial(), nullptr);
    RunningTickEvent.Raise();  // nothing to advance
    // A GUID naming no model chooses nothing either.
    Make(99, 1.0f);
    // The model is still loaded under GUID 2, so a null material shows that the controller goes by
    // the GUID it was given and not by whichever model is present.
    EXPECT_EQ(controller->GetMaterial(), nullptr);
}

}  // namespace
