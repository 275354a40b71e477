// The board-follow camera: its eye filter (unity gain at rest), the follow offsets at rest and
// at speed, the field-of-view steps, the spline bend of the aim, and a pull-back transition.
#include "framework/runtime/game_clocks.h"
#include "render/camera.h"
#include "render/camera_behavior_boat.h"
#include "render/render_services.h"
#include "render_fixture_ext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace render_test {
namespace {

TEST(FourthOrderLowPass, UnityGainAtRestAndLagWhileMoving)
{
    CFourthOrderLowPass filter;
    filter.SetCutoff(1.0f);
    filter.Reset();  // the reset puts the cut-off back to 10 Hz
    EXPECT_FLOAT_EQ(filter.GetCutoff(), 10.0f);
    RwV3d out = {0, 0, 0};
    for (int i = 0; i < 200; ++i)
        out = filter.Filter({3.0f, -2.0f, 7.5f});
    EXPECT_NEAR(out.x, 3.0f, 1e-4f);
    EXPECT_NEAR(out.y, -2.0f, 1e-4f);
    EXPECT_NEAR(out.z, 7.5f, 1e-4f);
    // A ramp comes out behind the input.
    for (int i = 0; i < 100; ++i)
        out = filter.Filter({3.0f + float(i), -2.0f, 7.5f});
    EXPECT_LT(out.x, 3.0f + 99.0f);
    EXPECT_GT(out.x, 3.0f + 80.0f);
}

RwMatrix g_vehicle;
RwV3d g_velocity = {0, 0, 0};
std::vector<RwV3d> g_samples;

class BoardCameraTest : public WbRenderTest {
protected:
    void SetUp() override
    {
        WbRenderTest::SetUp();
        CameraWorldHooks hooks;
        hooks.followedObject = [](RwMatrix &m) {
            m = g_vehicle;
            return true;
        };
        hooks.followedVelocity = [](RwV3d &v) {
            v = g_velocity;
            return true;
        };
        hooks.nearbySplineSamples = [](const RwV3d &, float, void (*visit)(void *, const RwV3d &), void *context) {
            for (const RwV3d &s : g_samples)
                visit(context, s);
            return !g_samples.empty();
        };
        hooks.createBoatBehavior = []() -> ICameraBehavior * { return new CCameraBehaviorBoat(); };
        GetRenderServices().camera = hooks;
        RwMatrixSetIdentity(&g_vehicle);
        g_velocity = {0, 0, 0};
        g_samples.clear();
        game = CCamera::Create();
        game->Activate();
        game->SetMode(CAMERA_MODE_BOAT);
        boat = CCameraBehaviorBoat::GetCurrent();
        ASSERT_NE(boat, nullptr);
    }
    void TearDown() override
    {
        CCamera::DestroyInstance();
        GetRenderServices().camera = CameraWorldHooks();
        WbRenderTest::TearDown();
    }
    CCamera *game = nullptr;
    CCameraBehaviorBoat *boat = nullptr;
};

TEST_F(BoardCameraTest, AtRestTheEyeIsFiveBehindAndThreeUpAndStaysThere)
{
    g_vehicle.pos = {10, 0, 20};
    boat->Reset();
    boat->Update(game);
    const RwV3d eye = boat->GetEyePosition();
    EXPECT_NEAR(eye.x, 10.0f, 1e-4f);
    EXPECT_NEAR(eye.y, 3.0f, 1e-4f);
    EXPECT_NEAR(eye.z, 15.0f, 1e-4f);
    EXPECT_NEAR(boat->GetAimPoint().z, 30.0f, 1e-4f);
    for (int i = 0; i < 50; ++i)
        boat->Update(game);
    EXPECT_NEAR(boat->GetEyePosition().z, 15.0f, 1e-3f);
    EXPECT_NEAR(game->GetMatrix()->pos.z, 15.0f, 1e-3f);
}

// The board camera taking over again from a cut-scene (Enter), or told of a new eye waypoint,
// restarts its eye filter: its first update puts the eye behind the board, where a filter left
// at zero brought it in from the world's origin over the next ticks.
TEST_F(BoardCameraTest, ARestartedFilterPutsTheEyeBehindTheBoardOnTheFirstUpdate)
{
    const struct {
        const char *how;
        void (*restart)(CCamera *game, CCameraBehaviorBoat *boat);
    } cases[] = {
        {"back from the cut-scene camera",
         [](CCamera *game, CCameraBehaviorBoat *) {
             game->SetMode(CAMERA_MODE_CUTSCENE);
             game->SetMode(CAMERA_MODE_BOAT);
         }},
        {"a new eye waypoint", [](CCamera *, CCameraBehaviorBoat *boat) { boat->SetEyeWaypoint(nullptr); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        g_vehicle.pos = {10, 0, 20};
        boat->Reset();
        for (int i = 0; i < 10; ++i)
            boat->Update(game);
        g_vehicle.pos = {30, 0, 40};
        c.restart(game, boat);
        boat->Update(game);
        EXPECT_NEAR(boat->GetEyePosition().x, 30.0f, 1e-4f);
        EXPECT_NEAR(boat->GetEyePosition().y, 3.0f, 1e-4f);
        EXPECT_NEAR(boat->GetEyePosition().z, 35.0f, 1e-4f);
        // And it stays there, no overshoot on the following ticks: within a twentieth of a unit
        // (the twenty priming samples leave the filter some thousandths of a unit from rest).
        for (int i = 0; i < 10; ++i) {
            boat->Update(game);
            EXPECT_NEAR(boat->GetEyePosition().z, 35.0f, 0.05f);
        }
    }
}

TEST_F(BoardCameraTest, AtSixtyUnitsPerSecondTheHorizontalOffsetIsGone)
{
    // Facing +x: the offsets turn with the heading.
    g_vehicle.at = {1, 0, 0};
    g_vehicle.right = {0, 0, -1};
    g_velocity = {60, 0, 0};
    boat->Reset();
    boat->Update(game);
    const RwV3d desired = boat->GetDesiredEye();
    EXPECT_NEAR(desired.x, 0.0f, 1e-4f);
    EXPECT_NEAR(desired.y, 3.0f, 1e-4f);
    EXPECT_NEAR(desired.z, 0.0f, 1e-4f);
    EXPECT_NEAR(boat->GetAimPoint().x, 10.0f, 1e-4f);
}

TEST_F(BoardCameraTest, FieldOfViewStepsTowardsTheScaledTarget)
{
    boat->SetFovScale(0.5f);
    EXPECT_FLOAT_EQ(boat->GetTargetFov(), 67.5f);
    EXPECT_NEAR(boat->GetFovStep(), 0.9f, 1e-5f);
    float last = boat->GetCurrentFov();
    int steps = 0;
    for (int i = 0; i < 100; ++i) {
        boat->StepFov();
        if (boat->GetCurrentFov() != last)
            ++steps;
        last = boat->GetCurrentFov();
    }
    // It stops within one step of the target, in float arithmetic.
    EXPECT_LE(std::fabs(boat->GetTargetFov() - boat->GetCurrentFov()), 0.9f);
    EXPECT_GE(steps, 24);
    EXPECT_LE(steps, 25);
    EXPECT_NEAR(boat->GetTangent(), std::tan(boat->GetCurrentFov() * 3.14159265f / 180.0f), 1e-5f);
    boat->ResetFov();
    EXPECT_FLOAT_EQ(boat->GetCurrentFov(), 45.0f);
}

TEST_F(BoardCameraTest, NearSplineSamplesDoNotBendTheAimFarOnesDo)
{
    boat->Reset();
    boat->Update(game);  // the eye at (0, 3, -5)
    g_samples = {{0, 3, 15}};  // squared distance 400: too near to count
    boat->Update(game);
    EXPECT_NEAR(boat->GetAimPoint().x, 0.0f, 1e-5f);
    g_samples = {{30, 3, -5}};  // 900 away (squared): adds D / q = (30, 0, 0) / 900
    boat->Update(game);
    EXPECT_NEAR(boat->GetAimPoint().x, 30.0f / 900.0f, 1e-4f);
}

TEST_F(BoardCameraTest, APullBackWaitsForItsDelayThenMovesTheEyeBackAndUp)
{
    boat->Reset();
    boat->Update(game);
    const RwV3d eye = boat->GetEyePosition();
    const RwV3d aim = boat->GetAimPoint();
    boat->StartTransition(3, nullptr, false);
    for (int i = 0; i < 50; ++i) {
        CGameClocks::AdvanceGameClock();
        boat->Update(game);
    }
    // Delay of 1000 ms: the eye has not moved.
    EXPECT_NEAR(boat->GetEyePosition().z, eye.z, 1e-4f);
    for (int i = 0; i < 60; ++i) {
        CGameClocks::AdvanceGameClock();
        boat->Update(game);
    }
    const RwV3d end = boat->GetEyePosition();
    EXPECT_NEAR(end.z, aim.z + 2.5f * (eye.z - aim.z), 1e-3f);
    EXPECT_NEAR(end.y, aim.y + 2.5f * (eye.y - aim.y) + 4.0f, 1e-3f);
    boat->StopTransition();
    EXPECT_EQ(boat->GetTransitionKind(), 7);
}

}  // namespace
}  // namespace render_test
