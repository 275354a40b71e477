// The game camera: modes, the per-tick update in running and paused ticks, the frame's drawing
// on its own frame, LookAt, the cut-scene and on-foot behaviours and the shaker.
#include "framework/shell/main_loop.h"
#include "render/camera.h"
#include "render/camera_shaker.h"
#include "render/render_services.h"
#include "render_fixture_ext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

// The packet the writer has put together, read back from its bytes, which are kept in bytes.
AttributePacket Finished(AttributePacketWriter &writer, std::vector<uint8_t> &bytes)
{
    bytes = writer.Finish();
    AttributePacket packet;
    EXPECT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    return packet;
}

AttributePacket ShakerPacket(std::vector<uint8_t> &bytes)
{
    AttributePacketWriter writer("CCameraShaker");
    writer.InstanceId(RwsGuid{{9, 9, 9, 9}});
    return Finished(writer, bytes);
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

// A shaker whose section sets the decay, the duration and both amplitudes.
AttributePacket ShakerPacket(std::vector<uint8_t> &bytes, float decay, float duration, float amplitude)
{
    AttributePacketWriter writer("CCameraShaker");
    writer.InstanceId(RwsGuid{{9, 9, 9, 10}});
    writer.Section("CCameraShaker")
        .CommandFloats(0, &decay, 1)
        .CommandFloats(1, &duration, 1)
        .CommandFloats(4, &amplitude, 1)
        .CommandFloats(5, &amplitude, 1);
    return Finished(writer, bytes);
}

// The decay is taken off the remaining value after each update, and the shake ends once nothing
// remains: a decay of 0 shakes on, as strongly, until another shake replaces it; a decay below 0,
// which would make the shake grow for ever, shakes once and ends.
TEST_F(CameraTest, AShakeEndsOnceItsDecayHasTakenAllThatRemains)
{
    game->SetMode(CAMERA_MODE_BOAT);  // a behaviour that leaves the pose alone
    const struct {
        const char *what;
        float decay;
        int ticks;         // updates it shakes for (0: still shaking after 200)
        float remaining;   // after them
    } cases[] = {
        {"a decay of 0.25", 0.25f, 4, 0.0f},
        {"a decay of 0", 0.0f, 0, 1.0f},
        {"a decay of -0.05", -0.05f, 1, 0.0f},
        {"a decay of -1000", -1000.0f, 1, 0.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes;
        const AttributePacket packet = ShakerPacket(bytes, c.decay, 1.0f, 4.0f);
        CCameraShaker shaker(packet);
        shaker.HandleAttributes(packet);
        shaker.Shake();
        int ticks = 0;
        float turnedAtTheLast = 0.0f;
        while (game->GetShaker() == &shaker && ticks < 200) {
            const RwV3d at = game->GetMatrix()->at;
            CLogicManager::Poll();
            const RwV3d now = game->GetMatrix()->at;
            turnedAtTheLast = std::fabs(now.x - at.x) + std::fabs(now.y - at.y) + std::fabs(now.z - at.z);
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticks == 0 ? 200 : c.ticks);
        EXPECT_FLOAT_EQ(shaker.GetRemaining(), c.remaining);
        // Every update it shook for turned the view (the last one too).
        EXPECT_GT(turnedAtTheLast, 1e-3f);
        if (c.ticks == 0) {
            std::vector<uint8_t> otherBytes;
            const AttributePacket other = ShakerPacket(otherBytes, 0.5f, 1.0f, 4.0f);
            CCameraShaker next(other);
            next.HandleAttributes(other);
            next.Shake();
            EXPECT_EQ(game->GetShaker(), &next);
            CLogicManager::Poll();
            CLogicManager::Poll();
            EXPECT_EQ(game->GetShaker(), nullptr);
        }
        EXPECT_EQ(game->GetShaker(), nullptr);
    }
}

// A turn whose angle is no number (the remaining value times the amplitude past the float range)
// is left out: the camera keeps a matrix of numbers and its place, and a turn that is a number
// still turns it.
TEST_F(CameraTest, AShakeWhoseAnglesAreNoNumbersLeavesTheCameraAsItWas)
{
    game->SetMode(CAMERA_MODE_BOAT);
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char *what;
        float duration, amplitude;
    } cases[] = {
        {"an endless duration", inf, 4.0f},
        {"a duration and amplitude whose product is past the float range", 1e20f, 1e20f},
        {"an endless amplitude", 1.0f, inf},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RwMatrixSetIdentity(game->GetMatrix());
        game->GetMatrix()->pos = {3.0f, 4.0f, 5.0f};
        std::vector<uint8_t> bytes;
        const AttributePacket packet = ShakerPacket(bytes, 0.05f, c.duration, c.amplitude);
        CCameraShaker shaker(packet);
        shaker.HandleAttributes(packet);
        shaker.Shake();
        for (int tick = 0; tick < 3; ++tick)
            CLogicManager::Poll();
        const RwMatrix *const m = game->GetMatrix();
        for (const RwV3d *v : {&m->right, &m->up, &m->at, &m->pos}) {
            EXPECT_TRUE(std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z));
        }
        EXPECT_NEAR(m->pos.x, 3.0f, 1e-5f);
        EXPECT_NEAR(m->pos.y, 4.0f, 1e-5f);
        EXPECT_NEAR(m->pos.z, 5.0f, 1e-5f);
        EXPECT_NEAR(m->at.z, 1.0f, 1e-5f);
        game->SetShaker(nullptr);
    }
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
