// The sky dome: layers from clump resources, the last one added unveiled, the veil of the fog
// colour, the far clip doubled while the sky draws, and turning layers; the picture it leaves.
#include "framework/entities/attribute_handler.h"
#include "tests/render/render_fixture_ext.h"

#include "engine/core/stream.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/world/clump.h"
#include "engine/world/light.h"
#include "framework/entities/attribute_packet.h"
#include "framework/levels/engine_resource.h"
#include "framework/levels/resource_registry.h"
#include "render/render_draw.h"
#include "render/sky/sky_dome.h"
#include "tests/support/engine_fixture.h"

#include <memory>

namespace {

RwsGuid LayerGuid(uint32_t n) { return RwsGuid{{n, 0x5C7D0000u, 0x0000D0D0u, n * 3}}; }

class SkyDomeTest : public render_test::WbRenderTest {
protected:
    void SetUp() override
    {
        WbRenderTest::SetUp();
        Rt2dOpen(camera);
    }
    void TearDown() override
    {
        sky.reset();
        for (RpLight *light : lights) {
            if (RpLightGetWorld(light))
                RpWorldRemoveLight(RpLightGetWorld(light), light);
            RpLightDestroy(light);
        }
        ResourceRegistry::UnloadAll();
        Rt2dClose();
        WbRenderTest::TearDown();
    }

    // Which way a layer's square faces: towards the sky's centre (the inside, where the camera
    // is), away from it, or both ways (each triangle once in either winding).
    enum class Faces { Inside, Outside, Both };

    // A sky layer: a prelit square one unit behind the layer's origin (the layer frame turns it
    // half round to stand before a camera looking along +z); with `lit` a square that the
    // world's lights light instead, of a white material.
    void LoadLayer(uint32_t n, RwRGBA colour, bool lit = false, Faces faces = Faces::Inside)
    {
        const std::vector<world_test::BuildVertex> v = {{{-2, -2, -1}, {0, 0, 1}, colour, {0, 0}},
                                                        {{-2, 2, -1}, {0, 0, 1}, colour, {0, 0}},
                                                        {{2, 2, -1}, {0, 0, 1}, colour, {0, 0}},
                                                        {{2, -2, -1}, {0, 0, 1}, colour, {0, 0}}};
        std::vector<world_test::BuildTriangle> triangles;
        if (faces != Faces::Outside)
            triangles.insert(triangles.end(), {{0, 2, 1, 0}, {0, 3, 2, 0}});
        if (faces != Faces::Inside)
            triangles.insert(triangles.end(), {{0, 1, 2, 0}, {0, 2, 3, 0}});
        RpMaterial *const m = RpMaterialCreate();
        RpGeometry *const g =
            MakeGeometry(v, triangles, {m}, lit ? rpGEOMETRYLIGHT | rpGEOMETRYNORMALS : rpGEOMETRYPRELIT);
        RpMaterialDestroy(m);
        RpClump *const clump = MakeClump(g, {0, 0, 0});
        RpGeometryDestroy(g);
        const std::vector<RwUInt8> bytes =
            engine_test::WrittenBytes([clump](RwStream *s) { RpClumpStreamWrite(clump, s); });
        RpClumpDestroy(clump);
        RwMemory memory = {const_cast<RwUInt8 *>(bytes.data()), RwUInt32(bytes.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        ASSERT_NE(ResourceRegistry::LoadEmbedded("sky", LayerGuid(n), "rwID_CLUMP", stream, RwUInt32(bytes.size())),
                  nullptr);
        RwStreamClose(stream, nullptr);
    }

    // A sky of the loaded layers 1..layers, with optional layer count and per-layer veils.
    void Make(uint32_t layers, const int32_t *layerCount = nullptr, std::vector<float> veils = {})
    {
        AttributePacketWriter writer("CSkyDome");
        writer.InstanceId(RwsGuid{{0x5EED0001u, 0x00410041u, 0x00000001u, 0x00000002u}});
        for (uint32_t n = 1; n <= layers; ++n)
            writer.Section("CSystemCommands").CommandGuid(RWS::CSystemCommands::kCmdAttachResource, LayerGuid(n));
        writer.Section("CSkyDome");
        if (layerCount)
            writer.CommandUInt32(CSkyDome::kCmdLayerCount, uint32_t(*layerCount));
        for (size_t j = 0; j < veils.size(); ++j)
            writer.CommandFloats(CSkyDome::LayerCommand(int(j), CSkyDome::kLayerVeil), &veils[j], 1);
        packet = writer.Finish();
        AttributePacket opened;
        ASSERT_TRUE(AttributePacket::Open(packet.data(), packet.size(), opened));
        sky = std::make_unique<CSkyDome>(opened);
        sky->HandleAttributes(opened);
    }

    // An ambient light of the given grey in the opaque world, where the sky is drawn.
    void AmbientLight(float grey)
    {
        RpLight *const light = RpLightCreate(rpLIGHTAMBIENT);
        const RwRGBAReal colour = {grey, grey, grey, 1.0f};
        RpLightSetColor(light, &colour);
        RpWorldAddLight(opaque, light);
        lights.push_back(light);
    }

    RWS::CEngineResource clumps;
    std::vector<RpLight *> lights;
    std::vector<uint8_t> packet;
    std::unique_ptr<CSkyDome> sky;
};

TEST_F(SkyDomeTest, ThreeLayersTheLastAddedWithoutVeil)
{
    for (uint32_t n = 1; n <= 3; ++n)
        LoadLayer(n, {60, 60, 60, 255});
    Make(3);
    ASSERT_EQ(sky->GetLayerResources(), 3);
    render->DoRender(camera);
    const auto &passes = sky->GetLastPasses();
    ASSERT_EQ(passes.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(passes[size_t(i)].layer, i);
        EXPECT_EQ(passes[size_t(i)].additive, i == 2) << i;
        EXPECT_EQ(passes[size_t(i)].veilAlpha, i == 2 ? 0 : 127) << i;
        // Drawn at twice the far clip, fog at the veil's share of it.
        EXPECT_FLOAT_EQ(passes[size_t(i)].farClip, 2.0f * render->GetSettings().farClip);
        EXPECT_FLOAT_EQ(passes[size_t(i)].fogDistance, 0.5f * 2.0f * render->GetSettings().farClip);
    }
    // The camera gets its own clip distances back.
    EXPECT_FLOAT_EQ(camera->farPlane, render->GetSettings().farClip);
    EXPECT_FLOAT_EQ(camera->fogPlane, render->GetSettings().fogDistance);
}

TEST_F(SkyDomeTest, TheVeilIsTheFogColourAtTheLayersAmount)
{
    LoadLayer(1, {200, 0, 0, 255});
    render->GetSettings().fogColour[2] = 255.0f;  // a blue fog (and clear colour)
    const int32_t two = 2;
    Make(1, &two, {0.5f});
    render->DoRender(camera);
    ASSERT_EQ(sky->GetLastPasses().size(), 1u);
    EXPECT_FALSE(sky->GetLastPasses()[0].additive);
    // Half of the red layer under half of the blue veil.
    const uint32_t pixel = Device()->ReadBackBuffer().At(width / 2, height / 2);
    EXPECT_NEAR(int((pixel >> 16) & 0xFF), 100, 2);
    EXPECT_NEAR(int(pixel & 0xFF), 127, 2);
}

TEST_F(SkyDomeTest, TheLastLayerIsAddedOverTheClearedFrame)
{
    // Blending applies to geometry that carries alpha (as sky layers do).
    LoadLayer(1, {200, 0, 0, 254});
    render->GetSettings().fogColour[2] = 40.0f;
    const int32_t one = 1;
    Make(1, &one);
    render->DoRender(camera);
    const uint32_t pixel = Device()->ReadBackBuffer().At(width / 2, height / 2);
    EXPECT_EQ((pixel >> 16) & 0xFF, 200u);
    EXPECT_EQ(pixel & 0xFF, 40u);
}

// The veil lies inside the clip planes whatever the level's near clip distance: at the 2-D
// toolkit's own layer depth (1) a near plane at 2 would clip it away.
TEST_F(SkyDomeTest, TheVeilShowsWithANearClipBeyondTheToolkitsLayer)
{
    LoadLayer(1, {200, 0, 0, 255});
    render->GetSettings().fogColour[2] = 255.0f;
    render->GetSettings().nearClip = 2.0f;
    const int32_t two = 2;
    Make(1, &two, {0.5f});
    render->DoRender(camera);
    const uint32_t pixel = Device()->ReadBackBuffer().At(width / 2, height / 2);
    EXPECT_NEAR(int((pixel >> 16) & 0xFF), 100, 2);
    EXPECT_NEAR(int(pixel & 0xFF), 127, 2);
}

// The sky is seen from the inside with the states it sets itself, whatever cull mode the passes
// drawn before it left: a layer made two-sided is added once, a layer facing outwards is not
// seen, and the veil shows over the inward layer.
TEST_F(SkyDomeTest, ThePictureDoesNotHangOnTheCullModeLeftBefore)
{
    LoadLayer(1, {200, 0, 0, 255});
    LoadLayer(2, {0, 0, 90, 255}, false, Faces::Outside);
    LoadLayer(3, {0, 60, 0, 254}, false, Faces::Both);
    render->GetSettings().fogColour[2] = 255.0f;
    const int32_t three = 3;
    Make(3, &three, {0.5f, 0.0f});
    constexpr uintptr_t kCullModes[] = {1, 2, 3};  // none, back, front
    std::vector<gfx::Image> frames;
    for (const uintptr_t cull : kCullModes) {
        RwRenderStateSet(rwRENDERSTATECULLMODE, reinterpret_cast<void *>(cull));
        render->DoRender(camera);
        frames.push_back(Device()->ReadBackBuffer());
        const uint32_t pixel = frames.back().At(width / 2, height / 2);
        // Half of the red layer under half of the blue veil, the outward layer nowhere, the
        // two-sided green added once.
        EXPECT_NEAR(int((pixel >> 16) & 0xFF), 100, 2) << cull;
        EXPECT_EQ((pixel >> 8) & 0xFF, 60u) << cull;
        EXPECT_NEAR(int(pixel & 0xFF), 127, 2) << cull;
    }
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_TRUE(frames[i].pixels == frames[0].pixels) << "cull mode " << kCullModes[i];
}

// What the sky sets for its layers and the objects drawn against it comes back as it was for the
// passes after it.
TEST_F(SkyDomeTest, ThePassesAfterTheSkyGetTheirStatesBack)
{
    LoadLayer(1, {200, 0, 0, 255});
    LoadLayer(2, {0, 60, 0, 254});
    render->GetSettings().fogColour[0] = 30.0f;
    const int32_t two = 2;
    Make(2, &two);
    int objectsCull = 0;
    uintptr_t objectsFogColour = 0;
    struct Watcher {
        int *cull;
        uintptr_t *fogColour;
        void Objects(RwCamera *)
        {
            *cull = int(GetRenderStateValue(rwRENDERSTATECULLMODE));
            *fogColour = GetRenderStateValue(rwRENDERSTATEFOGCOLOR);
        }
    } watcher = {&objectsCull, &objectsFogColour};
    render->m_EventRenderSkyObjects.AddDelegate(&watcher, &Watcher::Objects, 0, "SkyStateWatcher");
    const std::pair<RwRenderState, uintptr_t> before[] = {
        {rwRENDERSTATECULLMODE, 3},  {rwRENDERSTATEZWRITEENABLE, 1},      {rwRENDERSTATEZTESTENABLE, 0},
        {rwRENDERSTATEFOGENABLE, 1}, {rwRENDERSTATEFOGCOLOR, 0x123456},   {rwRENDERSTATESRCBLEND, 2},
        {rwRENDERSTATEDESTBLEND, 1}, {rwRENDERSTATEALPHATESTFUNCTION, 5},
    };
    for (const auto &[state, value] : before)
        RwRenderStateSet(state, reinterpret_cast<void *>(value));
    if (!RwCameraGetWorld(camera))
        RpWorldAddCamera(opaque, camera);
    sky->Render(camera);
    render->m_EventRenderSkyObjects.RemoveDelegate(&watcher, &Watcher::Objects);
    ASSERT_EQ(sky->GetLastPasses().size(), 2u);
    for (const auto &[state, value] : before)
        EXPECT_EQ(GetRenderStateValue(state), value) << "state " << int(state);
    // Against the sky: inward faces, and the level's fog colour.
    EXPECT_EQ(objectsCull, 2);
    EXPECT_EQ(objectsFogColour, uintptr_t(30) << 16);
}

TEST(SkyFillDepth, WellInsideTheClipPlanes)
{
    struct Case {
        float nearClip, farClip, layerDepth, depth;
    };
    const Case cases[] = {
        {1.0f, 2000.0f, 1.0f, 2.0f},  // twice the near distance
        {0.5f, 100.0f, 1.0f, 1.0f},
        {1.0f, 3.0f, 1.0f, 2.0f},     // half-way: twice would reach it
        {5.0f, 6.0f, 1.0f, 5.5f},
        {0.0f, 100.0f, 1.0f, 1.0f},   // no room: the toolkit's own depth
        {10.0f, 10.0f, 3.0f, 3.0f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(FillDepth(c.nearClip, c.farClip, c.layerDepth), c.depth) << c.nearClip << " " << c.farClip;
}

// A lit layer keeps the ambient light from frame to frame although an object that no light
// reaches (in the transparent world, which has no lights) is drawn between two skies with the
// same surface.
TEST_F(SkyDomeTest, ALitLayerKeepsItsAmbientLightAfterAnObjectNoLightReaches)
{
    AmbientLight(0.5f);
    LoadLayer(1, {255, 255, 255, 255}, true);
    const int32_t one = 1;
    Make(1, &one);
    // A lit square of white material in a corner of the transparent world.
    const std::vector<world_test::BuildVertex> v = {{{-0.1f, -0.1f, 0}, {0, 0, -1}, {255, 255, 255, 255}, {0, 0}},
                                                    {{-0.1f, 0.1f, 0}, {0, 0, -1}, {255, 255, 255, 255}, {0, 0}},
                                                    {{0.1f, 0.1f, 0}, {0, 0, -1}, {255, 255, 255, 255}, {0, 0}},
                                                    {{0.1f, -0.1f, 0}, {0, 0, -1}, {255, 255, 255, 255}, {0, 0}}};
    RpMaterial *const m = RpMaterialCreate();
    RpGeometry *const g =
        MakeGeometry(v, {{0, 1, 2, 0}, {0, 2, 3, 0}}, {m}, rpGEOMETRYLIGHT | rpGEOMETRYNORMALS);
    RpMaterialDestroy(m);
    RpClump *const corner = MakeClump(g, {0.8f, 0.5f, 5.0f});
    RpGeometryDestroy(g);
    RpWorldAddClump(transparent, corner);
    WbRenderTest::clumps.push_back(corner);

    std::vector<uint32_t> centre;
    for (int frame = 0; frame < 3; ++frame) {
        render->DoRender(camera);
        centre.push_back(Device()->ReadBackBuffer().At(width / 2, height / 2) & 0xFFFFFFu);
    }
    EXPECT_NEAR(int((centre[0] >> 8) & 0xFF), 127, 2) << std::hex << centre[0];
    EXPECT_EQ(centre[1], centre[0]) << std::hex << centre[1];
    EXPECT_EQ(centre[2], centre[0]) << std::hex << centre[2];
}

TEST_F(SkyDomeTest, ZeroVeilDrawsNoVeilAndFogStartsAtTwiceTheFarClip)
{
    LoadLayer(1, {60, 60, 60, 255});
    LoadLayer(2, {60, 60, 60, 255});
    Make(2, nullptr, {0.0f});
    render->DoRender(camera);
    ASSERT_EQ(sky->GetLastPasses().size(), 2u);
    EXPECT_EQ(sky->GetLastPasses()[0].veilAlpha, 0);
    EXPECT_FLOAT_EQ(sky->GetLastPasses()[0].fogDistance, 2.0f * render->GetSettings().farClip);
}

TEST_F(SkyDomeTest, LayerCountZeroVeilsEveryLayer)
{
    for (uint32_t n = 1; n <= 3; ++n)
        LoadLayer(n, {60, 60, 60, 255});
    const int32_t zero = 0;
    Make(3, &zero);
    render->DoRender(camera);
    ASSERT_EQ(sky->GetLastPasses().size(), 3u);
    for (const CSkyDome::Pass &pass : sky->GetLastPasses()) {
        EXPECT_FALSE(pass.additive);
        EXPECT_EQ(pass.veilAlpha, 127);
    }
}

TEST_F(SkyDomeTest, MoreThanFourSkyResourcesKeepTheFirstFour)
{
    for (uint32_t n = 1; n <= 5; ++n)
        LoadLayer(n, {60, 60, 60, 255});
    const int32_t four = 4;
    Make(5, &four);
    EXPECT_EQ(sky->GetLayerResources(), 4);
    render->DoRender(camera);
    ASSERT_EQ(sky->GetLastPasses().size(), 4u);
    EXPECT_TRUE(sky->GetLastPasses()[3].additive);
}

TEST_F(SkyDomeTest, AttributesAndTurningPerRunningTick)
{
    Make(0);
    EXPECT_EQ(sky->GetLayerCount(), 3);
    EXPECT_FLOAT_EQ(sky->GetVeil(3), 0.5f);
    EXPECT_FLOAT_EQ(sky->GetColour(1)[1], 189.0f);
    AttributePacketWriter writer("CSkyDome");
        writer.InstanceId(RwsGuid{{0x5EED0001u, 0x00410041u, 0x00000001u, 0x00000002u}});
    const float speed = 1.5f, tilt = 10.0f, colour[3] = {1, 2, 3};
    writer.Section("CSkyDome")
        .CommandFloats(CSkyDome::kCmdColours + 2, colour, 3)
        .CommandFloats(CSkyDome::LayerCommand(1, CSkyDome::kLayerHeadingSpeed), &speed, 1)
        .CommandFloats(CSkyDome::LayerCommand(1, CSkyDome::kLayerTilt), &tilt, 1);
    const std::vector<uint8_t> bytes = writer.Finish();
    AttributePacket opened;
    ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), opened));
    sky->HandleAttributes(opened);
    EXPECT_FLOAT_EQ(sky->GetTilt(1), 10.0f);
    EXPECT_FLOAT_EQ(sky->GetColour(2)[2], 3.0f);
    RunningTickEvent.Raise();
    RunningTickEvent.Raise();
    EXPECT_FLOAT_EQ(sky->GetHeading(1), 3.0f);
    EXPECT_FLOAT_EQ(sky->GetHeading(0), 0.0f);
}

}  // namespace
