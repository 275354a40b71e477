// The demo level's actor through the game's real start-up: the class factory makes it from the
// level stream dressed in the hero's costume, and its script walks it along its path and says
// when it sees the player's board; and the character drawn skinned and animated from a fixed
// camera.
#include "framework/shell/main_camera.h"
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;

// Right held from the second tick for a little over half a second: the board, standing at its
// start facing east, turns on the spot to face north.
const char *const kTurnNorth = "2 key RIGHT down\n28 key RIGHT up\n";

TEST(ActorRun, TheDemoActorWalksItsPathUnderItsScript)
{
    ScratchDir dir;
    // The board turned on the spot to face north, up the field: the camera behind it sees the
    // walker, which waits, suspended, while the camera does not.
    std::ofstream(dir / "turn.txt") << kTurnNorth;
    const auto r = app_test::RunGameHeadless(
        dir, app_test::DemoData(), "--frames 100000 --frames-in-level 230 --input " + (dir / "turn.txt").string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Walker: walks from (-1.5, 0, -2)"), std::string::npos) << r.output;
    // 150 ticks of 0.02 units along x: the actor's own position has followed its body there.
    EXPECT_NE(r.output.find("Walker: turns at x 1.5"), std::string::npos) << r.output;
    // Without the Down arrow it keeps its costume.
    EXPECT_EQ(r.output.find("Walker: changes costume"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
}

TEST(ActorRun, TheDownArrowChangesTheDemoActorsCostumeInAPuff)
{
    ScratchDir dir;
    // (the board turned first to face the walker, as above)
    std::ofstream(dir / "input.txt") << kTurnNorth << "40 key DOWN down\n44 key DOWN up\n70 quit\n";
    const auto r =
        app_test::RunGameHeadless(dir, app_test::DemoData(), "--frames 100000 --input " + (dir / "input.txt").string());
    ASSERT_EQ(r.status, 0) << r.output;
    // One press, one change: the global particle bank's costume effect puffs, and the figure's
    // one costume stays.
    const size_t first = r.output.find("Walker: changes costume, wearing 0");
    EXPECT_NE(first, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Walker: changes costume", first + 1), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
}

TEST(ActorRun, TheDemoActorSeesThePlayersBoardComingTowardsIt)
{
    ScratchDir dir;
    // A push of a second, with the Right arrow held for its first three fifths, curves the board
    // round to the east of the pacing walker, turned far enough towards it that the board camera
    // keeps the walker in view: an actor the camera cannot see is suspended, its script waiting.
    std::ofstream(dir / "input.txt")
        << "250 key UP down\n250 key RIGHT down\n266 key RIGHT up\n300 key UP up\n800 quit\n";
    const auto r =
        app_test::RunGameHeadless(dir, app_test::DemoData(), "--frames 100000 --input " + (dir / "input.txt").string());
    ASSERT_EQ(r.status, 0) << r.output;
    // Ahead of it, within 20 units and with nothing in between: where the player's board is.
    const size_t seen = r.output.find("Walker: sees the board at (");
    ASSERT_NE(seen, std::string::npos) << r.output;
    float x = 0.0f, z = 0.0f;
    ASSERT_EQ(std::sscanf(r.output.c_str() + seen, "Walker: sees the board at (%f, %f)", &x, &z), 2);
    EXPECT_GT(x, 1.5f);
    EXPECT_LT(std::hypot(x - 1.5f, z + 2.0f), 20.0f);
    EXPECT_EQ(r.output.find("Walker: sees the board", seen + 1), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
}

// A level of the demo's ground and the hero's costume worn by one actor, which stands still
// where its script holds it and plays its walk cycle. Nothing else moves: the camera holds the
// opening view between two waypoints, and the level has no greeting, props or effects.
constexpr const char *kPoseLevel = R"level(level DEMO
textures  demo       {6C0DE001-0000-4000-8000-00000000D001}
world     demo       {6C0DE001-0000-4000-8000-00000000D002}
clump     hero       {6C0DE001-0000-4000-8000-00000000D00A}
animation hero walk  {6C0DE001-0000-4000-8000-00000000D00C}
script    Pose.scr Pose.scr {6C0DE001-0000-4000-8000-0000000E0021}
names     DEMO.names {6C0DE001-0000-4000-8000-00000000D004}
entity CSceneBehavior {6C0DE001-0000-4000-8000-0000000E0002}
  string CSceneBehavior 0 DEMO
end
entity CActorAppearanceTemplate {6C0DE001-0000-4000-8000-0000000E0010} HeroCostume
  model  {6C0DE001-0000-4000-8000-00000000D00A}
  model  {6C0DE001-0000-4000-8000-00000000D00C}
end
entity CActor {6C0DE001-0000-4000-8000-0000000E0020} Walker
  model    {6C0DE001-0000-4000-8000-0000000E0021}
  string   CScriptedGameObject 0 PoseScript.Main
  string   CActor 4 HeroCostume
  u32      CGameObject 0 1
end
entity CCamera {6C0DE001-0000-4000-8000-0000000E0012} Camera
  u32 CCamera 0 1
end
entity CWaypoint {6C0DE001-0000-4000-8000-0000000E0040} CameraEye
  position 0 7 -20
  u32   CWaypoint 0 0
end
entity CWaypoint {6C0DE001-0000-4000-8000-0000000E0041} CameraTarget
  position 0 1 2
  u32   CWaypoint 0 0
end
entity CWbRenderBehavior {6C0DE001-0000-4000-8000-0000000E0013}
  float CWbRenderBehavior 1 1000
  u32   CWbRenderBehavior 12 0x6C9CD0
end
)level";

// The camera's cut-scene view holds the opening view between its eye and target, drawn afresh
// every tick. The body stands one unit up, so the figure's feet touch the ground.
constexpr const char *kPoseScript = R"lua(PoseScript = {
    Main = function()
        CCameraCutscene:SetFOV(30)
        CCameraCutscene:SetEyeWaypoint(CameraEye)
        CCameraCutscene:SetAimWaypoint(CameraTarget)
        this:PlayAnimHold(Walker.hero_walk)
        while true do
            this:SetPositionAndAngle({x = 0, y = 1, z = -6}, 180)
            local p = this:GetPosition3d()
            print(string.format("Walker: drawn at (%.3f, %.3f, %.3f)", p.x, p.y, p.z))
            Sleep()
        end
    end,
}
)lua";

struct Rect {
    int left = 1 << 30, top = 1 << 30, right = -(1 << 30), bottom = -(1 << 30);
    bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// Where a box around the figure standing at the point falls in a picture of the size seen from
// the opening view, with a few pixels' margin for the rasteriser's rounding.
Rect ProjectedFigure(float px, float py, float pz, int width, int height)
{
    // The level's waypoints CameraEye and CameraTarget.
    const float eye[3] = {0.0f, 7.0f, -20.0f};
    float at[3] = {0.0f - eye[0], 1.0f - eye[1], 2.0f - eye[2]};
    const float atLength = std::sqrt(at[0] * at[0] + at[1] * at[1] + at[2] * at[2]);
    for (float &v : at)
        v /= atLength;
    // Screen right is at x world up; screen up is right x at.
    float right[3] = {-at[2], 0.0f, at[0]};
    const float rightLength = std::sqrt(right[0] * right[0] + right[2] * right[2]);
    right[0] /= rightLength;
    right[2] /= rightLength;
    const float up[3] = {right[1] * at[2] - right[2] * at[1], right[2] * at[0] - right[0] * at[2],
                         right[0] * at[1] - right[1] * at[0]};
    const float halfWidth = kMainCameraViewWindow, halfHeight = kMainCameraViewWindow * height / width;
    Rect r;
    // The figure's boxes reach 0.44 sideways and 2.0 up; its swinging limbs stay within 0.7.
    for (const float dx : {-0.7f, 0.7f})
        for (const float dy : {-0.2f, 2.3f})
            for (const float dz : {-0.7f, 0.7f}) {
                const float d[3] = {px + dx - eye[0], py + dy - eye[1], pz + dz - eye[2]};
                const float z = d[0] * at[0] + d[1] * at[1] + d[2] * at[2];
                const float x = (d[0] * right[0] + d[1] * right[1] + d[2] * right[2]) / (z * halfWidth);
                const float y = (d[0] * up[0] + d[1] * up[1] + d[2] * up[2]) / (z * halfHeight);
                const int sx = int(std::floor(0.5f * width * (1.0f + x)));
                const int sy = int(std::floor(0.5f * height * (1.0f - y)));
                r.left = std::min(r.left, sx - 3);
                r.right = std::max(r.right, sx + 3);
                r.top = std::min(r.top, sy - 3);
                r.bottom = std::max(r.bottom, sy + 3);
            }
    return r;
}

TEST(ActorRun, TheCharacterIsDrawnSkinnedAndAnimatedAndNothingElseChanges)
{
    ScratchDir dir;
    for (const char *sub : {"content"})
        std::filesystem::create_directories(dir / sub);
    // The built demo data with the pose level in place of the demo level.
    std::filesystem::copy(std::string(BRONTAVAX_BINARY_DIR) + "/data", dir / "data",
                          std::filesystem::copy_options::recursive);
    for (const char *name : {"demo.tex", "demo.world", "hero.character"})
        std::filesystem::copy_file(testing_support::SourcePath(std::string("content/demo/") + name),
                                   dir / "content" / name);
    std::ofstream(dir / "content/pose.level") << kPoseLevel;
    std::ofstream(dir / "content/Pose.scr") << kPoseScript;
    const auto built =
        RunCommand(testing_support::BinaryPath("content-build").string() + " --source " + (dir / "content").string() +
                   " --out " + (dir / "data/demo").string() + " --data " + (dir / "data").string() + " 2>&1");
    ASSERT_EQ(built.status, 0) << built.output;

    // Two frames half a walk cycle (25 ticks of its second) apart: the legs have swapped.
    gfx::Image shots[2];
    float position[2][3] = {};
    const int frames[2] = {40, 65};
    for (int i = 0; i < 2; ++i) {
        const auto shot = dir / ("shot" + std::to_string(i) + ".png");
        const auto r = app_test::RunGameHeadless(dir, (dir / "data").string(),
                                                 "--frames 100000 --frames-in-level " + std::to_string(frames[i]) +
                                                     " --screenshot " + shot.string());
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
        const size_t line = r.output.rfind("Walker: drawn at (");
        ASSERT_NE(line, std::string::npos) << r.output;
        ASSERT_EQ(std::sscanf(r.output.c_str() + line, "Walker: drawn at (%f, %f, %f)", &position[i][0],
                              &position[i][1], &position[i][2]),
                  3)
            << r.output;
        ASSERT_TRUE(gfx::ReadPng(shot.string(), &shots[i])) << r.output;
    }
    ASSERT_EQ(shots[0].width, shots[1].width);
    ASSERT_EQ(shots[0].height, shots[1].height);
    const int width = int(shots[0].width), height = int(shots[0].height);

    // The figure stands in the middle of the view, a fair size, in both frames.
    Rect figure[2];
    for (int i = 0; i < 2; ++i) {
        figure[i] = ProjectedFigure(position[i][0], position[i][1], position[i][2], width, height);
        EXPECT_GT(figure[i].left, 0);
        EXPECT_LT(figure[i].right, width);
        EXPECT_GT(figure[i].top, 0);
        EXPECT_LT(figure[i].bottom, height);
        EXPECT_GT(figure[i].bottom - figure[i].top, 40);
        EXPECT_LT(figure[i].right - figure[i].left, width / 5);
    }
    int inside = 0, outside = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (shots[0].At(x, y) == shots[1].At(x, y))
                continue;
            if (figure[0].Contains(x, y) || figure[1].Contains(x, y))
                ++inside;
            else
                ++outside;
        }
    EXPECT_EQ(outside, 0);
    // The swung limbs moved a good part of the figure's pixels.
    EXPECT_GT(inside, 100);
}

}  // namespace
