// The board-follow camera: its eye filter (unity gain at rest), the follow offsets at rest and
// at speed, the field-of-view steps, the spline bend of the aim, the transitions (pull-back,
// swing, freeze), and the follow's view framed past what stands between the eye and the board.
#include "framework/entities/attribute_packet.h"
#include "framework/maths/shared_maths.h"
#include "framework/runtime/game_clocks.h"
#include "render/camera.h"
#include "render/camera_behavior_boat.h"
#include "render/camera_sight.h"
#include "render/render_services.h"
#include "render_fixture_ext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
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

// The follow at rest with the default offsets, the board at (10, 0, 20) facing +z: the eye five
// behind and three up, the aim ten ahead.
void ExpectTheFollowAtRest(const CCameraBehaviorBoat *boat, float within)
{
    const RwV3d eye = boat->GetEyePosition();
    EXPECT_NEAR(eye.x, 10.0f, within);
    EXPECT_NEAR(eye.y, 3.0f, within);
    EXPECT_NEAR(eye.z, 15.0f, within);
    EXPECT_NEAR(boat->GetAimPoint().z, 30.0f, 1e-4f);
}

TEST_F(BoardCameraTest, AtRestTheEyeIsFiveBehindAndThreeUpAndStaysThere)
{
    g_vehicle.pos = {10, 0, 20};
    boat->Reset();
    boat->Update(game);
    ExpectTheFollowAtRest(boat, 1e-4f);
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
    boat->Update(game);        // the eye at (0, 3, -5)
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

// The board camera's attributes as a stream sends them, each float command of its section.
void SendAttributes(CCameraBehaviorBoat *boat, const std::vector<std::pair<uint32_t, std::vector<float>>> &commands)
{
    AttributePacketWriter writer("CCamera");
    writer.InstanceId(RwsGuid{{0xCA, 0xB0, 0xA7, 0x01}});
    writer.Section("CCameraBehaviorBoat");
    for (const auto &[id, values] : commands)
        writer.CommandFloats(id, values.data(), values.size());
    const std::vector<uint8_t> bytes = writer.Finish();
    AttributePacket packet;
    ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    boat->HandleAttributes(packet);
}

// Attributes that are no numbers (NaN, infinities) leave the camera as it was: at rest the eye
// stands five behind and three up, the view is finite and the pull-back is the default one.
TEST_F(BoardCameraTest, AttributesThatAreNoNumbersAreIgnored)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    SendAttributes(boat, {{0, {0.0f, nan, -5.0f}},
                          {1, {inf, 1.0f, 10.0f}},
                          {2, {nan}},
                          {3, {-inf}},
                          {4, {inf}},
                          {7, {nan}},
                          {8, {inf}},
                          {9, {nan}},
                          {10, {-inf}},
                          {11, {nan}}});
    g_vehicle.pos = {10, 0, 20};
    boat->Reset();
    for (int i = 0; i < 10; ++i)
        boat->Update(game);
    ExpectTheFollowAtRest(boat, 1e-3f);
    const RwV3d eye = boat->GetEyePosition();
    EXPECT_FLOAT_EQ(boat->GetCurrentFov(), 45.0f);
    const RwMatrix *const view = game->GetMatrix();
    for (const RwV3d &v : {view->right, view->up, view->at, view->pos})
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    // The default pull-back: a second's wait, then back to 2.5 times the offset and 4 up.
    const RwV3d aim = boat->GetAimPoint();
    boat->StartTransition(3, nullptr, false);
    for (int i = 0; i < 110; ++i) {
        CGameClocks::AdvanceGameClock();
        boat->Update(game);
        if (i == 49)
            EXPECT_NEAR(boat->GetEyePosition().z, eye.z, 1e-3f);
    }
    EXPECT_NEAR(boat->GetEyePosition().z, aim.z + 2.5f * (eye.z - aim.z), 1e-2f);
    EXPECT_NEAR(boat->GetEyePosition().y, aim.y + 2.5f * (eye.y - aim.y) + 4.0f, 1e-2f);
}

// An up half-life (attribute 3) of nought or below has the view's up follow the board's at once:
// on a board rolled a third of a right angle the view's right lies across the board's up from the
// first update on, and stays finite.
TEST_F(BoardCameraTest, AnUpHalfLifeOfNoughtOrBelowFollowsTheBoardsUpAtOnce)
{
    const float c = std::cos(30.0f * kPi / 180.0f), s = std::sin(30.0f * kPi / 180.0f);
    for (const float halfLife : {-0.5f, -0.01f, -0.0f, 0.0f}) {
        SCOPED_TRACE(halfLife);
        SendAttributes(boat, {{3, {halfLife}}});
        g_vehicle.right = {c, s, 0};
        g_vehicle.up = {-s, c, 0};
        g_vehicle.at = {0, 0, 1};
        g_vehicle.pos = {10, 0, 20};
        boat->Reset();
        for (int i = 1; i <= 200; ++i) {
            boat->Update(game);
            const RwMatrix *const view = game->GetMatrix();
            for (const RwV3d &v : {view->right, view->up, view->at, view->pos})
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << "update " << i;
            ASSERT_NEAR(view->right.x * g_vehicle.up.x + view->right.y * g_vehicle.up.y, 0.0f, 1e-4f) << "update " << i;
        }
    }
}

// A transition's delay and duration (attributes 7 and 8, seconds) count in game-clock
// milliseconds: below nought they are 0, and longer than the clock's 32 bits hold they are the
// longest it counts, never a short time their milliseconds would wrap to.
TEST_F(BoardCameraTest, ATransitionsDelayAndDurationStayWithinTheClocksMilliseconds)
{
    const float pastTheClock = 4294967.5f;  // 2^32 ms and a little more
    const struct {
        const char *what;
        float delay, duration;
        bool movedAfterTwoSeconds, endedAfterTwoSeconds;
    } cases[] = {
        {"a delay below nought: at once", -2.0f, 1.0f, true, true},
        {"a duration below nought: at once to the end", 0.0f, -1.0f, true, true},
        {"a delay past the clock: waits on", pastTheClock, 1.0f, false, false},
        {"a duration past the clock: hardly moves", 0.0f, pastTheClock, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SendAttributes(boat, {{7, {c.delay}}, {8, {c.duration}}});
        boat->StopTransition();
        boat->Reset();
        boat->Update(game);
        const RwV3d eye = boat->GetEyePosition(), aim = boat->GetAimPoint();
        boat->StartTransition(3, nullptr, false);
        for (int i = 0; i < 100; ++i) {
            CGameClocks::AdvanceGameClock();
            boat->Update(game);
        }
        const float end = aim.z + 2.5f * (eye.z - aim.z);
        EXPECT_EQ(std::fabs(boat->GetEyePosition().z - eye.z) > 0.01f, c.movedAfterTwoSeconds);
        EXPECT_EQ(std::fabs(boat->GetEyePosition().z - end) < 1e-3f, c.endedAfterTwoSeconds);
    }
}

// The camera's sight, as the game answers it here: the segment from the eye to the board's
// origin against the boxes standing in the field.
struct FieldBox {
    RwV3d low, high;
};
std::vector<FieldBox> g_field;

bool SegmentMeetsBox(const RwV3d &a, const RwV3d &b, const FieldBox &box)
{
    const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
    const float low[3] = {box.low.x, box.low.y, box.low.z}, high[3] = {box.high.x, box.high.y, box.high.z};
    float enter = 0.0f, leave = 1.0f;
    for (int i = 0; i < 3; ++i) {
        const float d = to[i] - from[i];
        if (std::fabs(d) < 1e-9f) {
            if (from[i] < low[i] || from[i] > high[i])
                return false;
            continue;
        }
        const float t0 = (low[i] - from[i]) / d, t1 = (high[i] - from[i]) / d;
        enter = std::fmax(enter, std::fmin(t0, t1));
        leave = std::fmin(leave, std::fmax(t0, t1));
    }
    return enter <= leave;
}

bool FieldHidesTheBoard(const RwV3d &eye)
{
    for (const FieldBox &box : g_field)
        if (SegmentMeetsBox(eye, g_vehicle.pos, box))
            return true;
    return false;
}

// The board's origin lies in front of the game camera within its view window.
bool BoardInView(CCamera *game, float tangent)
{
    const RwMatrix *const m = game->GetMatrix();
    const RwV3d d = {g_vehicle.pos.x - m->pos.x, g_vehicle.pos.y - m->pos.y, g_vehicle.pos.z - m->pos.z};
    const float depth = d.x * m->at.x + d.y * m->at.y + d.z * m->at.z;
    const float across = d.x * m->right.x + d.y * m->right.y + d.z * m->right.z;
    const float high = d.x * m->up.x + d.y * m->up.y + d.z * m->up.z;
    return depth > 0.0f && std::fabs(across / depth) <= tangent && std::fabs(high / depth) <= 0.75f * tangent;
}

class BoardCameraSightTest : public BoardCameraTest {
protected:
    void SetUp() override
    {
        BoardCameraTest::SetUp();
        g_field.clear();
        GetRenderServices().camera.sightBlocked = FieldHidesTheBoard;
    }
    // A tick the game runs: its clock moves on and the camera updates.
    void Tick()
    {
        CGameClocks::AdvanceGameClock();
        boat->Update(game);
    }
};

// What stands between the follow's eye (5 behind the board and 3 up, at rest) and the board: the
// view eye goes over it or, under something overhead, in under it, so that the line from the
// eye to the board is clear, and the board stays in the view window; with nothing in the way the
// view is the follow's own.
TEST_F(BoardCameraSightTest, TheViewShowsTheBoardPastWhatStandsBetween)
{
    const struct {
        const char *what;
        std::vector<FieldBox> field;
        bool over;  // the view goes higher than the follow's eye; else no higher and nearer
    } cases[] = {
        {"a crate behind the board", {{{-1, 0, -3}, {1, 2, -2}}}, true},
        {"a wall across the field behind it", {{{-20, 0, -4}, {20, 2.5f, -3.5f}}}, true},
        {"a bar across the way just behind it", {{{-2, 1.0f, -2.2f}, {2, 1.4f, -1.8f}}}, true},
        {"a roof over the board and the eye", {{{-6, 2.2f, -9}, {6, 2.6f, 0.5f}}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        g_field.clear();
        g_vehicle.pos = {0, 0, 0};
        boat->Reset();
        boat->Update(game);
        const RwV3d follow = game->GetMatrix()->pos;
        EXPECT_NEAR(follow.y, 3.0f, 1e-4f);
        EXPECT_NEAR(follow.z, -5.0f, 1e-4f);
        EXPECT_EQ(boat->GetFraming(), 0.0f);
        g_field = c.field;
        ASSERT_TRUE(FieldHidesTheBoard(follow));
        for (int tick = 0; tick < 5; ++tick) {
            boat->Update(game);
            const RwV3d eye = game->GetMatrix()->pos;
            EXPECT_FALSE(FieldHidesTheBoard(eye)) << "tick " << tick;
            EXPECT_TRUE(BoardInView(game, boat->GetTangent())) << "tick " << tick;
            EXPECT_GT(boat->GetFraming(), 0.0f);
            if (c.over) {
                EXPECT_GT(eye.y, follow.y + 0.1f) << "tick " << tick;
            } else {
                EXPECT_LE(eye.y, follow.y) << "tick " << tick;
                EXPECT_GT(eye.z, follow.z + 1.0f) << "tick " << tick;
            }
        }
        // The follow's own eye is left as it was.
        EXPECT_NEAR(boat->GetEyePosition().y, 3.0f, 1e-3f);
        EXPECT_NEAR(boat->GetEyePosition().z, -5.0f, 1e-3f);
    }
}

// The view is framed up only as far as this tick needs to show the board: once nothing stands
// between any more, the next tick's view is the follow's own (its eye 5 behind the board and 3
// up, looking at the aim point), and where something lower stands between, the view comes down
// at once to the framing that shows the board past that.
TEST_F(BoardCameraSightTest, OnceTheWayIsClearTheNextViewIsTheFollowsOwn)
{
    const FieldBox high = {{-20, 0, -4}, {20, 3.5f, -3.5f}}, low = {{-20, 0, -4}, {20, 2.3f, -3.5f}};
    // The framing a low wall alone asks for.
    boat->Reset();
    Tick();
    g_field = {low};
    Tick();
    const float lowFraming = boat->GetFraming();
    ASSERT_GT(lowFraming, 0.0f);
    // Raised over the high wall, and held there while it stands.
    g_field = {high};
    Tick();
    const float raised = boat->GetFraming();
    ASSERT_GT(raised, lowFraming);
    for (int tick = 0; tick < 20; ++tick)
        Tick();
    EXPECT_FLOAT_EQ(boat->GetFraming(), raised);
    EXPECT_FALSE(FieldHidesTheBoard(game->GetMatrix()->pos));
    // The high wall gives way to the low one.
    g_field = {low};
    Tick();
    EXPECT_FLOAT_EQ(boat->GetFraming(), lowFraming);
    EXPECT_FALSE(FieldHidesTheBoard(game->GetMatrix()->pos));
    // Nothing stands between.
    g_field = {high};
    Tick();
    g_field.clear();
    Tick();
    EXPECT_EQ(boat->GetFraming(), 0.0f);
    const RwMatrix *const view = game->GetMatrix();
    EXPECT_NEAR(view->pos.x, 0.0f, 1e-4f);
    EXPECT_NEAR(view->pos.y, 3.0f, 1e-4f);
    EXPECT_NEAR(view->pos.z, -5.0f, 1e-4f);
    // Looking at the aim point, 10 ahead of the board and 1 up.
    const RwV3d aim = boat->GetAimPoint();
    EXPECT_NEAR(aim.z, 10.0f, 1e-4f);
    RwV3d at = {aim.x - view->pos.x, aim.y - view->pos.y, aim.z - view->pos.z};
    const float length = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
    EXPECT_NEAR(view->at.x, at.x / length, 1e-3f);
    EXPECT_NEAR(view->at.y, at.y / length, 1e-3f);
    EXPECT_NEAR(view->at.z, at.z / length, 1e-3f);
    // Where no framing shows the board (it stands inside a shed), the view is the follow's own
    // too, however high it stood the tick before.
    g_field = {high};
    Tick();
    ASSERT_GT(boat->GetFraming(), 0.0f);
    g_field = {{{-1, -1, -1}, {1, 1, 1}}};
    Tick();
    EXPECT_EQ(boat->GetFraming(), 0.0f);
    EXPECT_NEAR(game->GetMatrix()->pos.y, 3.0f, 1e-4f);
    EXPECT_NEAR(game->GetMatrix()->pos.z, -5.0f, 1e-4f);
}

// The camera's view of this tick: where its eye stands and which way it looks.
struct View {
    RwV3d eye, at;
};

View CurrentView(CCamera *game) { return {game->GetMatrix()->pos, game->GetMatrix()->at}; }

// Whether two views are the same up to the rounding of the camera's matrix (its directions are
// normalised with a fast square root).
bool SameView(const View &a, const View &b)
{
    auto near = [](const RwV3d &u, const RwV3d &v, float within) {
        return std::fabs(u.x - v.x) <= within && std::fabs(u.y - v.y) <= within && std::fabs(u.z - v.z) <= within;
    };
    return near(a.eye, b.eye, 1e-4f) && near(a.at, b.at, 1e-3f);
}

std::string Text(const View &view)
{
    return "eye (" + std::to_string(view.eye.x) + ", " + std::to_string(view.eye.y) + ", " +
           std::to_string(view.eye.z) + ") looking (" + std::to_string(view.at.x) + ", " +
           std::to_string(view.at.y) + ", " + std::to_string(view.at.z) + ")";
}

// A freeze (as a board's death starts one) holds the view where it stood on every tick, with a
// wall come between the eye and the board as much as without: nothing moves until the freeze is
// stopped, started at once or after its delay alike. Then the follow takes over again and shows
// the board past the wall.
TEST_F(BoardCameraSightTest, AFreezeHoldsTheViewWhateverStandsBetween)
{
    const struct {
        int32_t kind;
        bool immediate;
    } cases[] = {{2, true}, {4, true}, {2, false}, {4, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + (c.immediate ? ", at once" : ", after its delay"));
        g_field.clear();
        g_vehicle.pos = {0, 0, 0};
        boat->Reset();
        Tick();
        const View before = CurrentView(game);
        ASSERT_NEAR(before.eye.y, 3.0f, 1e-4f);
        ASSERT_NEAR(before.eye.z, -5.0f, 1e-4f);
        boat->StartTransition(c.kind, nullptr, c.immediate);
        g_field = {{{-20, 0, -4}, {20, 2.5f, -3.5f}}};
        ASSERT_TRUE(FieldHidesTheBoard(before.eye));
        // Past the delay of a second and well into the freeze that follows it.
        int moved = 0;
        for (int tick = 0; tick < 80; ++tick) {
            Tick();
            const View view = CurrentView(game);
            if (!SameView(view, before) && moved++ == 0)
                ADD_FAILURE() << "tick " << tick << ": the view moved from " << Text(before) << " to " << Text(view);
        }
        EXPECT_EQ(moved, 0) << "ticks whose view moved";
        boat->StopTransition();
        Tick();
        EXPECT_FALSE(FieldHidesTheBoard(game->GetMatrix()->pos)) << "the follow shows the board again";
        EXPECT_GT(boat->GetFraming(), 0.0f);
    }
}

// A scripted move of the camera (the boss's fight pulls the view back towards a point, a board's
// death swings it round the board) follows its own course on every tick with a post standing
// between the eye and the board as it does without one: the view eye is the move's eye point,
// looking at its aim point, and a pull-back's eye is at each tick where its formula puts it: the
// look-at point plus the start's offset grown by the eased share of the scale, raised by the
// eased share of the height.
TEST_F(BoardCameraSightTest, AScriptedMoveFollowsItsCourseWhateverStandsBetween)
{
    const struct {
        const char *what;
        int32_t kind;
        std::optional<RwV3d> lookAt;
    } moves[] = {
        {"a pull-back towards the point ahead the follow looks at", 3, RwV3d{0, 1, 10}},
        {"a pull-back towards a point aside", 5, RwV3d{6, 1, 12}},
        {"a swing round the board", 1, std::nullopt},
    };
    constexpr int kTicks = 80;  // the move's second and more at its end pose
    for (const auto &move : moves) {
        SCOPED_TRACE(move.what);
        int strayed = 0;  // ticks whose view was not the move's own
        auto ride = [&](std::vector<View> &views) {
            boat->StopTransition();
            boat->Reset();
            Tick();
            const RwV3d eye = boat->GetEyePosition(), aim = boat->GetAimPoint();
            const RwV3d offset = {eye.x - aim.x, eye.y - aim.y, eye.z - aim.z};
            boat->StartTransition(move.kind, move.lookAt ? &*move.lookAt : nullptr, true);
            const RwV3d base = move.lookAt.value_or(aim);
            const uint32_t start = GetGameClockMs();
            for (int tick = 0; tick < kTicks; ++tick) {
                Tick();
                const std::string where = "tick " + std::to_string(tick);
                const View view = CurrentView(game);
                views.push_back(view);
                // The view is the move's own: its eye point, looking at its aim point.
                const RwV3d point = boat->GetEyePosition(), target = boat->GetAimPoint();
                RwV3d at = {target.x - point.x, target.y - point.y, target.z - point.z};
                const float length = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
                at = {at.x / length, at.y / length, at.z / length};
                if (!SameView(view, {point, at}) && strayed++ == 0)
                    ADD_FAILURE() << where << ": the view " << Text(view) << " is not the move's " << Text({point, at});
                if (move.kind == 1)
                    continue;
                const float t = std::fmin(float(GetGameClockMs() - start) / 1000.0f, 1.0f);
                const float s = t == 1.0f ? 1.0f : (std::sin((t - 0.5f) * 3.14159265f) + 1.0f) * 0.5f;
                EXPECT_NEAR(point.x, base.x + (s * 1.5f + 1.0f) * offset.x, 1e-4f) << where;
                EXPECT_NEAR(point.y, base.y + (s * 1.5f + 1.0f) * offset.y + s * 4.0f, 1e-4f) << where;
                EXPECT_NEAR(point.z, base.z + (s * 1.5f + 1.0f) * offset.z, 1e-4f) << where;
            }
        };
        g_field.clear();
        std::vector<View> plain;
        ride(plain);
        const RwV3d end = plain.back().eye;
        ASSERT_GT(std::fabs(end.z + 5.0f) + std::fabs(end.y - 3.0f), 1.0f) << "the move took the eye away";
        // A post, as high as an arch's, on the line from where the move ends to the board.
        const RwV3d mid = {0.5f * end.x, 0.5f * end.y, 0.5f * end.z};
        g_field = {{{mid.x - 0.3f, 0.0f, mid.z - 0.3f}, {mid.x + 0.3f, 8.0f, mid.z + 0.3f}}};
        ASSERT_TRUE(FieldHidesTheBoard(end));
        std::vector<View> past;
        ride(past);
        ASSERT_EQ(past.size(), plain.size());
        for (size_t tick = 0; tick < past.size(); ++tick)
            if (!SameView(past[tick], plain[tick]) && strayed++ == 0)
                ADD_FAILURE() << "tick " << tick << ": with the post the view is " << Text(past[tick])
                              << ", without it " << Text(plain[tick]);
        EXPECT_EQ(strayed, 0) << "ticks whose view strayed from the move's";
        boat->StopTransition();
    }
}

TEST(SegmentCrossesTriangle, FromEitherSideWithinTheSegmentAndTheTriangle)
{
    const RwV3d a = {0, 0, 0}, b = {2, 0, 0}, corner = {0, 2, 0};
    const struct {
        const char *what;
        RwV3d from, to;
        float fraction;  // negative: no crossing
    } cases[] = {
        {"through the face from the front", {0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, 0.5f},
        {"through the face from the back", {0.5f, 0.5f, -3}, {0.5f, 0.5f, 1}, 0.75f},
        {"beside the triangle", {1.5f, 1.5f, 1}, {1.5f, 1.5f, -1}, -1.0f},
        {"ending short of it", {0.5f, 0.5f, 2}, {0.5f, 0.5f, 0.5f}, -1.0f},
        {"starting past it", {0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -2}, -1.0f},
        {"along its plane", {-1, 0.5f, 0}, {3, 0.5f, 0}, -1.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(SegmentCrossesTriangle(c.from, c.to, a, b, corner), c.fraction, 1e-5f);
    }
}

}  // namespace
}  // namespace render_test
