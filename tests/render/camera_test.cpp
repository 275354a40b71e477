// The game camera: modes, the per-tick update in running and paused ticks, the frame's drawing
// on its own frame, LookAt, the cut-scene and on-foot behaviours and the shaker.
#include "framework/shell/main_loop.h"
#include "render/camera.h"
#include "render/camera_shaker.h"
#include "render/render_services.h"
#include "render_fixture_ext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace render_test {
namespace {

// A behaviour that counts its calls (it stands in for the boat camera).
struct CountingBehavior : ICameraBehavior {
    static inline int enters = 0, updates = 0, applies = 0, renders = 0;
    void HandleAttributes(const AttributePacket &) override {}
    void Enter(CCamera *) override { ++enters; }
    void Update(CCamera *) override { ++updates; }
    void Apply(RwCamera *) override { ++applies; }
    void Render(RwCamera *) override { ++renders; }
    void SetEyeWaypoint(IObject *) override {}
};

// Waypoints: test objects with a position.
struct TestWaypoint : IObject {
    RwV3d position;
    explicit TestWaypoint(RwV3d p) : position(p) { MarkScriptReachable(); }
};
bool TestWaypointPosition(IObject *object, RwV3d &position)
{
    auto *const waypoint = dynamic_cast<TestWaypoint *>(object);
    if (!waypoint)
        return false;
    position = waypoint->position;
    return true;
}

RwMatrix g_followed;
bool g_hasFollowed = false;

class CameraTest : public WbRenderTest {
protected:
    void SetUp() override
    {
        WbRenderTest::SetUp();
        CountingBehavior::enters = CountingBehavior::updates = CountingBehavior::applies = CountingBehavior::renders = 0;
        CameraWorldHooks hooks;
        hooks.waypointPosition = TestWaypointPosition;
        hooks.followedObject = [](RwMatrix &m) {
            m = g_followed;
            return g_hasFollowed;
        };
        hooks.createBoatBehavior = []() -> ICameraBehavior * { return new CountingBehavior(); };
        GetRenderServices().camera = hooks;
        RwMatrixSetIdentity(&g_followed);
        g_hasFollowed = false;
        game = CCamera::Create();
        game->Activate();
    }
    void TearDown() override
    {
        CCamera::DestroyInstance();
        GetRenderServices().camera = CameraWorldHooks();
        WbRenderTest::TearDown();
    }
    CCamera *game = nullptr;
};

TEST_F(CameraTest, SetModeEntersTheNewBehaviourOnceAndIgnoresTheSameModeOrOneOutOfRange)
{
    EXPECT_EQ(game->GetMode(), CAMERA_MODE_ONLAND);
    game->SetMode(CAMERA_MODE_BOAT);
    EXPECT_EQ(CountingBehavior::enters, 1);
    game->SetMode(CAMERA_MODE_BOAT);
    game->SetMode(3);
    game->SetMode(-1);
    EXPECT_EQ(CountingBehavior::enters, 1);
    EXPECT_EQ(game->GetMode(), CAMERA_MODE_BOAT);
}

TEST_F(CameraTest, TheBehaviourUpdatesOnRunningAndPausedTicksAndTheMatrixStaysOrthonormal)
{
    game->SetMode(CAMERA_MODE_BOAT);
    CLogicManager::Poll();  // running
    EXPECT_EQ(CountingBehavior::updates, 1);
    CLogicManager::Pause();
    CLogicManager::Poll();
    CLogicManager::Poll();
    EXPECT_EQ(CountingBehavior::updates, 3);
    // A skewed pose comes out of the next tick orthonormal.
    RwMatrix *const m = game->GetMatrix();
    m->up = {0.3f, 1.2f, 0.1f};
    CLogicManager::Poll();
    const float dot = m->up.x * m->at.x + m->up.y * m->at.y + m->up.z * m->at.z;
    const float length = std::sqrt(m->up.x * m->up.x + m->up.y * m->up.y + m->up.z * m->up.z);
    EXPECT_NEAR(dot, 0.0f, 1e-5f);
    EXPECT_NEAR(length, 1.0f, 1e-5f);
}


TEST_F(CameraTest, AFrameIsDrawnFromTheCameraPoseAndTheEngineCameraGetsItsFrameBack)
{
    game->SetMode(CAMERA_MODE_BOAT);
    game->LookAt(RwV3d{0, 0, 10}, RwV3d{0, 0, -10});
    game->SetViewWindowTangent(1.0f);
    struct Probe {
        RwV3d seen = {};
        RwFrame *frame = nullptr;
        float viewWindow = 0.0f;
        void World(RwCamera *camera)
        {
            frame = RwCameraGetFrame(camera);
            seen = RwFrameGetWorldMatrix(frame)->pos;
            viewWindow = camera->viewWindow.x;
        }
    } probe;
    render->m_EventRenderWorld.AddDelegate(&probe, &Probe::World, 0);
    CameraRenderEvent.Raise(camera);
    render->m_EventRenderWorld.RemoveDelegate(&probe, &Probe::World);
    EXPECT_EQ(probe.frame, game->GetFrame());
    EXPECT_EQ(probe.seen.z, -10.0f);
    EXPECT_EQ(probe.viewWindow, 1.0f);
    EXPECT_EQ(RwCameraGetFrame(camera), cameraFrame);
    EXPECT_EQ(CountingBehavior::applies, 1);
    EXPECT_EQ(CountingBehavior::renders, 2);  // transparent and additive passes
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "DoRender"), 1);
    // A released camera draws nothing.
    game->Deactivate();
    steps.clear();
    CameraRenderEvent.Raise(camera);
    EXPECT_TRUE(steps.empty());
}

TEST_F(CameraTest, LookAtWithUpAlongTheViewPicksTheUnitRight)
{
    game->LookAt(RwV3d{0, 10, 0}, RwV3d{0, 0, 0});
    const RwMatrix *const m = game->GetMatrix();
    EXPECT_EQ(m->right.x, 1.0f);
    EXPECT_EQ(m->right.y, 0.0f);
    EXPECT_EQ(m->right.z, 0.0f);
    EXPECT_EQ(m->at.y, 1.0f);
    EXPECT_EQ(m->up.z, -1.0f);
    // The ordinary case: right = up x at.
    game->LookAt(RwV3d{0, 0, 5}, RwV3d{0, 0, 0});
    EXPECT_EQ(m->right.x, 1.0f);
    EXPECT_EQ(m->up.y, 1.0f);
    EXPECT_EQ(m->at.z, 1.0f);
}

TEST_F(CameraTest, TheCutsceneCameraLooksFromItsEyeWaypointAtItsAimEvenStraightUp)
{
    game->SetMode(CAMERA_MODE_CUTSCENE);
    auto *const cutscene = static_cast<CCameraBehaviorCutscene *>(game->GetCurrentBehavior());
    TestWaypoint eye({1, 2, 3}), aim({1, 12, 3});
    game->SetEyeWaypoint(&eye);
    cutscene->SetAimWaypoint(&aim);
    cutscene->SetFOV(45.0f);
    EXPECT_NEAR(cutscene->GetTangent(), 1.0f, 1e-6f);
    CLogicManager::Poll();
    const RwMatrix *const m = game->GetMatrix();
    EXPECT_EQ(m->pos.y, 2.0f);
    EXPECT_NEAR(m->at.y, 1.0f, 1e-6f);
    EXPECT_NEAR(m->right.x, 1.0f, 1e-6f);
    EXPECT_NEAR(game->GetViewWindowTangent(), 1.0f, 1e-6f);
    // A waypoint that is gone leaves the camera where it was.
    auto *const moving = new TestWaypoint({5, 5, 5});
    game->SetEyeWaypoint(moving);
    delete moving;
    CLogicManager::Poll();
    EXPECT_EQ(m->pos.y, 2.0f);
}

// Horizontal angle of the eye around the target.
float Bearing(const RwV3d &eye, const RwV3d &target) { return std::atan2(eye.x - target.x, eye.z - target.z); }

TEST_F(CameraTest, TheOnFootCameraOrbitsTwoUnitsBehindAndTurnsSixDegreesPerTickOfInput)
{
    g_hasFollowed = true;
    g_followed.pos = {4, 0, 4};
    game->LookAt(RwV3d{4, 1, 4}, RwV3d{4, 3, -2});
    game->SetMode(CAMERA_MODE_BOAT);
    game->SetMode(CAMERA_MODE_ONLAND);
    auto *const onLand = static_cast<CCameraBehaviorOnLand *>(game->GetCurrentBehavior());
    for (int i = 0; i < 3; ++i)
        CLogicManager::Poll();
    const RwV3d target = {4, 1, 4};
    const RwV3d before = onLand->GetEye();
    const float distance = std::sqrt((before.x - target.x) * (before.x - target.x) +
                                     (before.y - target.y) * (before.y - target.y) +
                                     (before.z - target.z) * (before.z - target.z));
    EXPECT_LE(distance, 2.0f + 1e-4f);
    EXPECT_NEAR(before.y, 1.5f, 1e-5f);  // the start height above the target
    game->SetLookInput(1.0f, 0.0f);
    CLogicManager::Poll();
    float turned = (Bearing(onLand->GetEye(), target) - Bearing(before, target)) * 180.0f / 3.14159265f;
    turned = std::fmod(turned + 540.0f, 360.0f) - 180.0f;
    EXPECT_NEAR(std::fabs(turned), 6.0f, 1e-3f);
    float h = 1.0f, v = 1.0f;
    game->GetLookInput(h, v);
    EXPECT_EQ(h, 0.0f);  // read and cleared
    EXPECT_EQ(v, 0.0f);
    // The followed object is gone: the view turns to orbit the point above the origin, as it
    // does when there was nothing to follow from the start.
    g_hasFollowed = false;
    CLogicManager::Poll();
    EXPECT_EQ(onLand->GetTarget().x, 0.0f);
    EXPECT_EQ(onLand->GetTarget().y, 1.0f);
    EXPECT_EQ(onLand->GetTarget().z, 0.0f);
    const RwV3d eye = onLand->GetEye();
    EXPECT_GT(std::sqrt(eye.x * eye.x + eye.z * eye.z), 1.9f);  // about two units from it, ground-wise
    EXPECT_LE(std::sqrt(eye.x * eye.x + eye.z * eye.z), 2.0f);
    for (int i = 0; i < 3; ++i)
        CLogicManager::Poll();
    EXPECT_TRUE(std::isfinite(game->GetMatrix()->pos.x));
}

// Without an object to follow from the start, the on-foot view orbits the point above the origin.
TEST_F(CameraTest, TheOnFootCameraWithNothingToFollowOrbitsAboveTheOrigin)
{
    game->LookAt(RwV3d{0, 1, 0}, RwV3d{0, 3, -6});
    game->SetMode(CAMERA_MODE_BOAT);
    game->SetMode(CAMERA_MODE_ONLAND);
    auto *const onLand = static_cast<CCameraBehaviorOnLand *>(game->GetCurrentBehavior());
    CLogicManager::Poll();
    EXPECT_EQ(onLand->GetTarget().x, 0.0f);
    EXPECT_EQ(onLand->GetTarget().y, 1.0f);
    EXPECT_EQ(onLand->GetTarget().z, 0.0f);
}

AttributePacket ShakerPacket(std::vector<uint8_t> &bytes)
{
    AttributePacketWriter writer("CCameraShaker");
    writer.InstanceId(RwsGuid{{9, 9, 9, 9}});
    bytes = writer.Finish();
    AttributePacket packet;
    EXPECT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    return packet;
}

TEST_F(CameraTest, AShakeLastsTwentyTicksAndASecondShakerReplacesTheFirst)
{
    game->SetMode(CAMERA_MODE_BOAT);  // a behaviour that leaves the pose alone
    std::vector<uint8_t> bytes;
    const AttributePacket packet = ShakerPacket(bytes);
    CCameraShaker first(packet), second(packet);
    first.HandleAttributes(packet);
    first.Shake();
    EXPECT_EQ(game->GetShaker(), &first);
    const RwMatrix before = *game->GetMatrix();
    CLogicManager::Poll();
    EXPECT_NE(game->GetMatrix()->at.x, before.at.x);  // wobbled
    int ticks = 1;
    while (game->GetShaker() && ticks < 100) {
        CLogicManager::Poll();
        ++ticks;
    }
    EXPECT_EQ(ticks, 20);
    // The position never moves.
    EXPECT_NEAR(game->GetMatrix()->pos.x, before.pos.x, 1e-5f);
    first.Shake();
    second.Shake();
    EXPECT_EQ(game->GetShaker(), &second);
}

TEST_F(CameraTest, AShakerDeletedWhileItShakesIsClearedFromTheCamera)
{
    std::vector<uint8_t> bytes;
    const AttributePacket packet = ShakerPacket(bytes);
    {
        CCameraShaker shaker(packet);
        shaker.Shake();
        EXPECT_EQ(game->GetShaker(), &shaker);
    }
    EXPECT_EQ(game->GetShaker(), nullptr);
    CLogicManager::Poll();  // nothing to touch
}

}  // namespace
}  // namespace render_test
