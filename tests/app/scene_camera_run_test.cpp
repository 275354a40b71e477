// The game's frame of the demo level, drawn through the level's camera and the render
// singleton, against a reference drawn here the plain way: the same level stream loaded into
// worlds of the test's own, each world drawn whole by the engine from the pose the game drew its
// frame from (the board camera's eye and axes and its view window, which --trace-camera reports,
// the level's clip planes and sky).
// The game's frame is taken once the level has faded in from black (its first 25 frames).
#include "audio/audio_startup.h"
#include "engine/core/camera.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/anim.h"
#include "engine/world/hanim.h"
#include "engine/world/skin.h"
#include "engine/world/spline.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "engine/world/world_objects.h"
#include "framework/levels/engine_resource.h"
#include "framework/levels/entity_chunks.h"
#include "framework/levels/entity_name_list_resource.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/stream_handler.h"
#include "framework/levels/world_geometry_resource.h"
#include "framework/shell/main_camera.h"
#include "game/actors/actor_classes.h"
#include "game/enemies/enemy_classes.h"
#include "game/flow/scene.h"
#include "game/flow/scripted_game_object.h"
#include "game/objects/demo_scene.h"
#include "host/gfx/adapter.h"
#include "host/gfx/image.h"
#include "host/gfx/profile.h"
#include "host/os/window.h"
#include "host/sound/sound_system.h"
#include "render/camera.h"
#include "render/particles/particle_system.h"
#include "render/render_classes.h"
#include "tests/app/game_data.h"
#include "tests/support/demo_level_engine.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using testing_support::ScratchDir;

constexpr int kWidth = 640, kHeight = 480;
// The level's far clip plane (its render settings).
constexpr float kLevelFarClip = 1000.0f;

// The pose the game's frame was drawn from, as --trace-camera reports it: the eye, the right, up
// and at vectors and the view window.
struct ViewPose {
    RwV3d eye{}, right{}, up{}, at{};
    RwV2d window{};
};

// The pose of the last frame traced in the output; false without one.
bool LastTracedPose(const std::string &output, ViewPose &pose)
{
    const size_t line = output.rfind("\ncamera ");
    return line != std::string::npos &&
           std::sscanf(output.c_str() + line + 1,
                       "camera %*d tick %*u eye %f %f %f right %f %f %f up %f %f %f at %f %f %f window %f %f",
                       &pose.eye.x, &pose.eye.y, &pose.eye.z, &pose.right.x, &pose.right.y, &pose.right.z, &pose.up.x,
                       &pose.up.y, &pose.up.z, &pose.at.x, &pose.at.y, &pose.at.z, &pose.window.x,
                       &pose.window.y) == 14;
}

// The reference picture: the built level drawn by the engine's own world rendering from the pose.
gfx::Image ReferenceFrame(const std::string &level, const ViewPose &pose)
{
    gfx::Image image;
    test_support::DemoLevelEngine engine(kWidth, kHeight);
    RwCamera *const camera = engine.Camera();
    EXPECT_NE(camera, nullptr);
    if (camera) {
        RwCameraSetFarClipPlane(camera, kLevelFarClip);
        {
            RWS::CEngineResource engineResources;
            CWorldGeometryResource worldGeometry;
            CEntityNameListResource names;
            CDemoScene scene;
            EXPECT_TRUE(scene.LoadFile(level));
            EXPECT_TRUE(scene.LoadedCleanly());
            // The game's pose: the camera placed in the level's world first keeps it (out of a
            // world the demo scene would put it at its own viewpoint).
            RpWorldAddCamera(scene.World(), camera);
            RwFrame *const frame = RwCameraGetFrame(camera);
            RwMatrix *const m = RwFrameGetMatrix(frame);
            m->right = pose.right;
            m->up = pose.up;
            m->at = pose.at;
            m->pos = pose.eye;
            RwMatrixUpdate(m);
            RwFrameUpdateObjects(frame);
            RwCameraSetViewWindow(camera, &pose.window);
            // The opaque world's states: back faces culled, no blending, texels of alpha up to
            // 127 left out, no fog.
            for (const auto &[state, value] : {std::pair{rwRENDERSTATECULLMODE, 2},
                                               {rwRENDERSTATESRCBLEND, 2},
                                               {rwRENDERSTATEDESTBLEND, 1},
                                               {rwRENDERSTATEALPHATESTFUNCTION, 5},
                                               {rwRENDERSTATEALPHATESTFUNCTIONREF, 127},
                                               {rwRENDERSTATEFOGENABLE, 0}})
                RwRenderStateSet(state, reinterpret_cast<void *>(uintptr_t(value)));
            EXPECT_TRUE(scene.Render(camera));
            image = rwD3D9Device.device->ReadBackBuffer();
            scene.Unload(camera);
        }
    }
    return image;
}

bool NearColour(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > 2 || d < -2)
            return false;
    }
    return true;
}

TEST(SceneCameraRun, TheDemoLevelIsDrawnThroughTheLevelsCameraAsTheEngineDrawsItsWorlds)
{
    ScratchDir dir;
    const auto shot = dir / "level.png";
    // The briefing ends at the key of the second tick; the level's script, which resumes before
    // the level's input manager polls, sees it in the third.
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             "--frames-in-level 30 --frames 20000 --trace-camera --screenshot " +
                                                 shot.string() + app_test::EndBriefingInput(dir),
                                             400);
    ASSERT_EQ(r.status, 0) << r.output;
    gfx::Image game;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &game));
    ASSERT_EQ(game.width, unsigned(kWidth));
    ASSERT_EQ(game.height, unsigned(kHeight));

    // The game's camera follows the board from the level's first frame.
    ViewPose pose;
    ASSERT_TRUE(LastTracedPose(r.output, pose)) << r.output;
    const gfx::Image reference = ReferenceFrame(app_test::DemoData() + "/bin/DirectX/DEMO.RWS", pose);
    ASSERT_EQ(reference.width, unsigned(kWidth));
    ASSERT_EQ(reference.height, unsigned(kHeight));
    // The level's script writes its greeting and the stopwatch along the top and shows the score
    // top right, the mini-map on the left (the briefing ended) and the speed gauge on the right;
    // the game draws the board, its rider and its shadow in the lower middle, the spinning tokens
    // beyond the pad on the left, and shows the lap's later gates (far off behind the first, and
    // right of it by the east wall) only from their turn on: all are left out; everything else is
    // the same picture.
    const auto skipped = [](uint32_t x, uint32_t y) {
        return y < 40 || (x >= 580 && y < 75) || (x >= 10 && x < 170 && y >= 140 && y < 300) ||
               (x >= 580 && y >= 255 && y < 385) || (x >= 280 && x < 360 && y >= 280 && y < 440) ||
               (x >= 160 && x < 250 && y >= 180 && y < 235) || (x >= 280 && x < 360 && y >= 150 && y < 205) ||
               (x >= 395 && x < 485 && y >= 150 && y < 200) ||
               // The first gate's subtitle, told as the briefing goes.
               (x >= 175 && x < 465 && y >= 396 && y < 422);
    };
    // The pose is the same up to the last bits of its rounding (the game's camera orthonormalises
    // it every tick), so faces seen edge-on (the top of the far wall, a few pixels high) and the
    // outlines of the boxes may fall a pixel either way: no more than one pixel in a hundred may
    // differ. The two tall arches left of the middle (the machine-gun gate's red one and the jump
    // pad's blue and green one) wear fine checks stretched up their posts, a texel a pixel or
    // less, which the same rounding draws a texel either way in places: there no more than one
    // pixel in ten may differ.
    // Where the engine's plain drawing shows only the clear colour (6C9CD0), the game draws the
    // level's sky dome: its far layer's blue checks veiled towards that colour.
    const auto isSky = [](uint32_t p) {
        const int red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
        return (p & 0xFFFFFFu) != 0x6C9CD0u && blue > green + 24 && green > red + 16;
    };
    const auto inArches = [](uint32_t x, uint32_t y) {
        return (x >= 30 && x < 200 && y >= 80 && y < 290) || (x >= 270 && x < 370 && y >= 80 && y < 280);
    };
    size_t compared = 0, different = 0, sky = 0, archCompared = 0, archDifferent = 0;
    for (uint32_t y = 0; y < game.height; ++y) {
        for (uint32_t x = 0; x < game.width; ++x) {
            if (skipped(x, y))
                continue;
            bool differs = false;
            if ((reference.At(x, y) & 0xFFFFFFu) == 0x6C9CD0u) {
                ++sky;
                differs = !isSky(game.At(x, y));
            } else {
                differs = !NearColour(game.At(x, y), reference.At(x, y));
            }
            if (inArches(x, y)) {
                ++archCompared;
                archDifferent += differs ? 1 : 0;
            } else {
                ++compared;
                different += differs ? 1 : 0;
            }
        }
    }
    EXPECT_GT(sky, size_t(kWidth * kHeight / 10));
    EXPECT_LT(different, compared / 100);
    EXPECT_GT(compared, size_t(kWidth * kHeight * 6 / 10));
    EXPECT_LT(archDifferent, archCompared / 10);
    EXPECT_GT(archCompared, size_t(25000));
    // The stone block east of the start is there in both: grey-brown stone on the right.
    for (const gfx::Image *image : {static_cast<const gfx::Image *>(&game), &reference}) {
        const uint32_t p = image->At(590, 215);
        EXPECT_GT((p >> 16) & 0xFF, (p >> 8) & 0xFF) << std::hex << p;
        EXPECT_GT((p >> 8) & 0xFF, p & 0xFF) << std::hex << p;
    }
}

}  // namespace
