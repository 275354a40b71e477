// The actor: made by the class factory from its packet, its smoothed walking velocity, the view
// cone and line of sight to the player, placement by position and angle, and the hand-over to
// the board and back.
#include "../flow/flow_fixture.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "actor_packet.h"
#include "engine/core/frame.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "framework/entities/attribute_packet.h"
#include "engine/core/random.h"
#include "framework/runtime/game_clocks.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "game/actors/actor.h"
#include "game/actors/actor_classes.h"
#include "game/flow/script_manager.h"
#include "game/objects/gameplay_services.h"
#include "host/input/device_source.h"
#include "host/input/input_system.h"
#include "host/input/scan_codes.h"
#include "host/os/host_services.h"
#include "host/os/registry.h"
#include "host/physics/kit_shapes.h"
#include "physics/collision_filter.h"
#include "physics/physics_world.h"
#include "platform/input_manager_win32.h"
#include "render/camera.h"
#include "tests/support/test_paths.h"

namespace {

RwsGuid ActorGuid(uint32_t n) { return RwsGuid{{n, 0xAC70u, 0x0001u, 0x0002u}}; }

RwV3d g_player;
bool g_hasPlayer = false;
bool PlayerPosition(RwV3d &out)
{
    out = g_player;
    return g_hasPlayer;
}

std::vector<int32_t> g_hooklines;
void Hookline(int32_t event, bool) { g_hooklines.push_back(event); }

struct Controller : IVehicleController {
    bool player;
    explicit Controller(bool isPlayer) : player(isPlayer) {}
    void TakeControlOfVehicle(IVehicle *) override {}
    bool IsPlayer() override { return player; }
};

class ActorTest : public flow_test::FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        LinkGameActorClasses();
        CScriptManager::Create();
        world = CPhysicsWorld::Create();
        g_hasPlayer = false;
        GetGameplayServices().playerPosition = PlayerPosition;
        EntityNameRecord record = {};
        record.guid = ActorGuid(1);
        std::strcpy(record.name, "Walker");
        names.push_back(record);
        EntityRegistry::SetEntityNameList(names.data(), names.size());
    }
    void TearDown() override
    {
        if (actor)
            actor->DeleteEntity();
        GetGameplayServices().playerPosition = nullptr;
        EntityRegistry::SetEntityNameList(nullptr, 0);
        CPhysicsWorld::DestroyInstance();
        CScriptManager::DestroyInstance();
        FlowTest::TearDown();
    }
    CActor *Make(float x = 0.0f, float y = 0.0f, float z = 0.0f)
    {
        bytes = actors_test::ActorPacketBytes(ActorGuid(1), RwV3d{x, y, z});
        AttributePacket packet;
        EXPECT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
        actor = dynamic_cast<CActor *>(ClassFactory::CreateByName("CActor", packet));
        EXPECT_NE(actor, nullptr);
        if (actor) {
            EntityRegistry::Add(actor, ActorGuid(1));
            actor->OnFirstStreamProcessed();
        }
        return actor;
    }

    CPhysicsWorld *world = nullptr;
    std::vector<EntityNameRecord> names;
    std::vector<uint8_t> bytes;
    CActor *actor = nullptr;
};

TEST_F(ActorTest, TheFactoryMakesAnActorOnItsPlacementWithTheDefaults)
{
    CActor *const a = Make(1, 2, 3);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->GetClassName(), "CActor");
    EXPECT_EQ(a->GetCollisionLayer(), 16u);
    EXPECT_FLOAT_EQ(a->GetViewDistance(), 20.0f);
    EXPECT_FLOAT_EQ(a->GetViewCosine(), 0.7071f);
    EXPECT_FLOAT_EQ(a->GetSpeedMultiplier(), 2.0f);
    RwV3d p;
    a->GetPosition3d(p);
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.y, 2.0f, 1e-5f);
    EXPECT_NEAR(p.z, 3.0f, 1e-5f);
    EXPECT_EQ(a->GetAppearance()->GetClumpCount(), 0);
    EXPECT_FALSE(a->IsPlayer());
}

TEST_F(ActorTest, SteadyInputHalvesTheGapToTheDesiredVelocityEveryFiveTicks)
{
    CActor *const a = Make();
    a->SetPlayerControlled(true);
    a->SetMoveDirection(RwV3d{0.0f, 0.0f, 1.0f});
    EXPECT_NEAR(a->GetDesiredVelocity().z, 2.0f, 1e-6f);
    for (int i = 0; i < 5; ++i)
        a->Update();
    EXPECT_NEAR(a->GetSmoothedVelocity().z, 1.0f, 1e-4f);
    for (int i = 0; i < 200; ++i)
        a->Update();
    EXPECT_EQ(a->GetSmoothedVelocity().z, 2.0f);  // snapped once within 0.01
}

TEST_F(ActorTest, PositionAndAngleOfNinetyDegreesFacesAlongX)
{
    CActor *const a = Make();
    a->SetPositionAndAngle(4.0f, 5.0f, 6.0f, 90.0f);
    const RwMatrix *const m = a->GetMatrix();
    EXPECT_NEAR(m->at.x, 1.0f, 1e-5f);
    EXPECT_NEAR(m->at.y, 0.0f, 1e-5f);
    EXPECT_NEAR(m->at.z, 0.0f, 1e-5f);
    EXPECT_NEAR(m->right.z, -1.0f, 1e-5f);
    EXPECT_NEAR(m->pos.x, 4.0f, 1e-5f);
    EXPECT_NEAR(m->pos.z, 6.0f, 1e-5f);
}

TEST_F(ActorTest, TheViewConeEndsAtItsDistanceAndItsAngle)
{
    CActor *const a = Make();  // at the origin facing +z
    EXPECT_FALSE(a->CanSeePlayer());  // no player
    g_hasPlayer = true;
    for (int i = 0; i < 30; ++i)  // past the staggered first line-of-sight test
        Tick();
    const float c = 0.7071f, s = std::sqrt(1.0f - c * c);
    const struct {
        RwV3d player;
        bool seen;
    } cases[] = {
        {{0.0f, 0.0f, 20.0f}, true},
        {{0.0f, 0.0f, 20.01f}, false},
        {{0.0f, 0.0f, -5.0f}, false},
        {{s * 10.0f, 0.0f, c * 10.0f}, false},  // exactly on the cone's edge
        {{0.5f * 10.0f, 0.0f, 0.9f * 10.0f}, true},
        {{0.0f, 0.0f, 0.0f}, false},  // standing on the actor: no direction, so not in front
    };
    for (const auto &k : cases) {
        g_player = k.player;
        EXPECT_EQ(a->CanSeePlayer(), k.seen) << k.player.x << " " << k.player.z;
    }
}

TEST_F(ActorTest, ALineOfSightAnswerHoldsForHalfASecond)
{
    CActor *const a = Make();
    g_hasPlayer = true;
    g_player = RwV3d{0.0f, 0.0f, 10.0f};
    // Past the staggered first test.
    for (int i = 0; i < 30; ++i)
        Tick();
    EXPECT_TRUE(a->LineOfSightToPlayer());
    auto *const box = new pkBoxShape(pkVector4(3, 3, 0.2f));
    pkRigidBodyCinfo info;
    info.shape = box;
    info.position = pkVector4(0, 0, 5);
    info.motionType = PK_MOTION_FIXED;
    info.collisionFilterInfo = kLayerStaticWorld;
    auto *const wall = new pkRigidBody(info);
    box->RemoveReference();
    world->AddEntity(wall);
    EXPECT_TRUE(a->LineOfSightToPlayer());  // the answer of the last test
    for (int i = 0; i < 30; ++i)
        Tick();
    EXPECT_FALSE(a->LineOfSightToPlayer());
    world->RemoveEntity(wall);
    wall->RemoveReference();
}

// The first line-of-sight test falls within the first half second, at the moment the engine's
// random number drawn as the actor is made puts it: half a second times that number over 2^32.
TEST_F(ActorTest, TheFirstLineOfSightTestFallsWhereTheEnginesRandomNumberPutsIt)
{
    g_hasPlayer = true;
    g_player = RwV3d{0.0f, 0.0f, 10.0f};  // in plain sight
    for (const int draws : {0, 1, 5}) {
        SCOPED_TRACE(draws);
        rwRandomNextRestart();
        for (int i = 0; i < draws; ++i)
            RwRandomNext();
        const uint32_t drawn = RwRandomNext();
        rwRandomNextRestart();
        for (int i = 0; i < draws; ++i)
            RwRandomNext();
        const uint32_t made = GetGameClockMs();
        CActor *const a = Make();
        ASSERT_NE(a, nullptr);
        // Until then the answer is the one the actor starts with.
        int ticks = 0;
        while (!a->LineOfSightToPlayer() && ticks < 40) {
            Tick();
            ++ticks;
        }
        const double expected = 500.0 * double(drawn) / 4294967296.0;
        const double tested = double(GetGameClockMs() - made);
        EXPECT_GE(tested, expected - 1.0);
        EXPECT_LT(tested, expected + 20.0 + 1.0);  // the first tick past that moment
        a->DeleteEntity();
        actor = nullptr;
        CLogicManager::Poll();  // the deletion is done at the tick's end
    }
}

TEST_F(ActorTest, TheBoardTakesTheBodyOutOfTheWorldAndThePlayerPutsItBack)
{
    CActor *const a = Make();
    Controller board(false), player(true);
    a->SetController(&board);
    EXPECT_EQ(a->GetAppearance()->GetPlayMode(), CActorAppearance::MODE_OnBoard);
    EXPECT_FALSE(a->IsBodyInWorld());
    EXPECT_FALSE(a->GetPhysics()->IsInWorld());
    a->SetController(&player);
    EXPECT_EQ(a->GetAppearance()->GetPlayMode(), CActorAppearance::MODE_OnFoot);
    EXPECT_TRUE(a->IsBodyInWorld());
    EXPECT_TRUE(a->GetPhysics()->IsInWorld());
    EXPECT_TRUE(a->IsPlayer());
    a->SetController(nullptr);
}

bool g_inView = true;
bool SphereVisible(const RwSphere &) { return g_inView; }

// Only the actor the player walks escapes the view test: out of the camera's view an actor on
// its own or one riding a board is suspended like any scripted object.
TEST_F(ActorTest, OnlyThePlayersOwnActorIsNeverSuspendedByTheViewTest)
{
    CActor *const a = Make();
    GetGameplayServices().sphereVisible = SphereVisible;
    Controller board(false), player(true);
    const struct {
        const char *who;
        IVehicleController *controller;
        bool inView;
        bool suspended;
    } cases[] = {
        {"alone", nullptr, true, false},  {"alone", nullptr, false, true},   {"walked", &player, true, false},
        {"walked", &player, false, false}, {"riding", &board, true, false}, {"riding", &board, false, true},
    };
    for (const auto &c : cases) {
        a->SetController(c.controller);
        g_inView = c.inView;
        EXPECT_EQ(a->IsSuspended(), c.suspended) << c.who << (c.inView ? " in view" : " out of view");
    }
    a->SetController(nullptr);
    GetGameplayServices().sphereVisible = nullptr;
    g_inView = true;
}

TEST_F(ActorTest, TheModelOffsetRunsFromTheClumpsFrameToTheCentreOfItsFirstAtomicsSphere)
{
    CActorPhysics physics(nullptr, 0);
    physics.CreateBody(nullptr, CActor::kCollisionLayer, 0, 0.0f, nullptr);
    // The clump's frame at (2, 3, 4); the model on a child frame half a unit along x, its
    // sphere one unit above that frame's origin.
    RpClump *const clump = RpClumpCreate();
    RwFrame *const root = RwFrameCreate();
    const RwV3d rootAt{2.0f, 3.0f, 4.0f}, childAt{0.5f, 0.0f, 0.0f};
    RwFrameTranslate(root, &rootAt, rwCOMBINEREPLACE);
    RpClumpSetFrame(clump, root);
    RwFrame *const child = RwFrameCreate();
    RwFrameTranslate(child, &childAt, rwCOMBINEREPLACE);
    RwFrameAddChild(root, child);
    RpClump *const empty = RpClumpCreate();
    RwFrame *const emptyFrame = RwFrameCreate();
    RwFrameTranslate(emptyFrame, &rootAt, rwCOMBINEREPLACE);
    RpClumpSetFrame(empty, emptyFrame);

    RpGeometry *const geometry = RpGeometryCreate(3, 1, rpGEOMETRYPOSITIONS);
    RpGeometryGetMorphTarget(geometry, 0)->boundingSphere = RwSphere{{0.0f, 1.0f, 0.0f}, 1.0f};
    RpAtomic *const atomic = RpAtomicCreate();
    RpAtomicSetGeometry(atomic, geometry, 0);
    RpGeometryDestroy(geometry);
    RpAtomicSetFrame(atomic, child);
    RpClumpAddAtomic(clump, atomic);

    const struct {
        RpClump *clump;
        RwV3d offset;
    } cases[] = {
        {clump, {0.5f, 1.0f, 0.0f}},
        {nullptr, {0.5f, 1.0f, 0.0f}},  // no clump: the last offset stays
        {empty, {0.0f, 0.0f, 0.0f}},    // no model: the body stands on the model's origin
    };
    for (const auto &c : cases) {
        physics.ComputeModelOffset(c.clump);
        const RwV3d offset = physics.GetModelOffset();
        EXPECT_NEAR(offset.x, c.offset.x, 1e-5f) << (c.clump == clump) << (c.clump == empty);
        EXPECT_NEAR(offset.y, c.offset.y, 1e-5f) << (c.clump == clump) << (c.clump == empty);
        EXPECT_NEAR(offset.z, c.offset.z, 1e-5f) << (c.clump == clump) << (c.clump == empty);
    }
    RpClumpDestroy(clump);
    RpClumpDestroy(empty);
}

// The game's own input manager reading a keyboard, and the game camera the moves follow.
class ActorInputTest : public ActorTest {
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        OsRegistrySetFolder(scratch.path());
        GetHostServices().inputFocus = [](const void *) { return true; };
        keyboard = std::make_shared<input::DeviceSource>(input::SourceKind::Keyboard, input::kDevTypeKeyboard,
                                                         "Keyboard", input::DeviceSource::KeyboardObjects());
        input::InputAttachSource(keyboard);
        manager = CInputManagerWin32::Create();
        focus = manager->AcquireFocus();
        camera = CCamera::Create();
        g_hooklines.clear();
        GetGameplayServices().playerHookline = Hookline;
    }
    void TearDown() override
    {
        GetGameplayServices().playerHookline = nullptr;
        CCamera::DestroyInstance();
        CInputManagerWin32::DestroyInstance();
        input::InputDetachSource(keyboard.get());
        GetHostServices().inputFocus = nullptr;
        OsRegistrySetFolder({});
        ActorTest::TearDown();
    }
    // The camera at the origin's side looking along the direction.
    void Look(float x, float z) { camera->LookAt(RwV3d{x, 0.0f, z}, RwV3d{0.0f, 0.0f, 0.0f}); }
    // The actor takes the input of one logic tick and moves on it; the physics step moves its
    // body, which the actor follows after the step.
    void Step(CActor *a)
    {
        Tick();
        a->OnPostPhysicsStep();
        a->ProcessInput(focus);
        a->Update();
    }

    testing_support::ScratchDir scratch;
    std::shared_ptr<input::DeviceSource> keyboard;
    CInputManagerWin32 *manager = nullptr;
    int32_t focus = -1;
    CCamera *camera = nullptr;
};

TEST_F(ActorInputTest, KeysWalkTheActorWhereTheCameraLooks)
{
    CActor *const a = Make();
    Controller player(true);
    a->SetController(&player);
    const struct {
        float lookX, lookZ;
        std::vector<uint32_t> keys;
        RwV3d desired;
    } cases[] = {
        {0.0f, 1.0f, {INPUT_KEY_UP}, {0.0f, 0.0f, 2.0f}},
        {1.0f, 0.0f, {INPUT_KEY_UP}, {2.0f, 0.0f, 0.0f}},
        {1.0f, 0.0f, {INPUT_KEY_DOWN}, {-2.0f, 0.0f, 0.0f}},
        {0.0f, 1.0f, {INPUT_KEY_LEFT}, {2.0f, 0.0f, 0.0f}},  // along the camera's right vector
        {1.0f, 0.0f, {INPUT_KEY_RIGHT}, {0.0f, 0.0f, 2.0f}},
        // Forward and sideways at once are held to the speed of one.
        {0.0f, 1.0f, {INPUT_KEY_UP, INPUT_KEY_LEFT}, {1.41421f, 0.0f, 1.41421f}},
        {0.0f, 1.0f, {INPUT_KEY_UP, INPUT_KEY_DOWN}, {0.0f, 0.0f, 0.0f}},
        // A camera looking straight down gives no ground direction.
        {0.0f, 0.0f, {INPUT_KEY_UP}, {0.0f, 0.0f, 0.0f}},
    };
    for (const auto &c : cases) {
        if (c.lookX == 0.0f && c.lookZ == 0.0f)
            camera->LookAt(RwV3d{0.0f, -1.0f, 0.0f}, RwV3d{0.0f, 0.0f, 0.0f}, RwV3d{0.0f, 0.0f, 1.0f});
        else
            Look(c.lookX, c.lookZ);
        for (const uint32_t key : c.keys)
            keyboard->SetKey(key, true);
        Tick();
        a->ProcessInput(focus);
        for (const uint32_t key : c.keys)
            keyboard->SetKey(key, false);
        const RwV3d d = a->GetDesiredVelocity();
        EXPECT_NEAR(d.x, c.desired.x, 1e-4f) << c.lookX << " " << c.lookZ << " " << c.keys[0];
        EXPECT_NEAR(d.y, c.desired.y, 1e-4f);
        EXPECT_NEAR(d.z, c.desired.z, 1e-4f) << c.lookX << " " << c.lookZ << " " << c.keys[0];
    }
    a->SetController(nullptr);
}

TEST_F(ActorInputTest, AnIdFocusThatDoesNotOwnTheInputLeavesTheActorStanding)
{
    CActor *const a = Make();
    Look(0.0f, 1.0f);
    const int32_t menu = manager->AcquireFocus();  // on top now
    keyboard->SetKey(INPUT_KEY_UP, true);
    Tick();
    a->ProcessInput(focus);
    EXPECT_EQ(a->GetDesiredVelocity().z, 0.0f);
    manager->UnAcquireFocus(menu);
    Tick();
    a->ProcessInput(focus);
    EXPECT_NEAR(a->GetDesiredVelocity().z, 2.0f, 1e-5f);
}

TEST_F(ActorInputTest, HeldForwardWalksThePlayersActorAlongTheView)
{
    CActor *const a = Make();
    Controller player(true);
    a->SetController(&player);
    Look(1.0f, 0.0f);
    keyboard->SetKey(INPUT_KEY_UP, true);
    for (int i = 0; i < 50; ++i)  // one second
        Step(a);
    RwV3d p;
    a->GetPosition3d(p);
    // The smoothed speed climbs towards 2 units a second: well over one unit in the second.
    EXPECT_GT(p.x, 1.0f);
    EXPECT_LT(p.x, 2.0f);
    EXPECT_NEAR(p.z, 0.0f, 1e-3f);
    // The figure faces where it walks.
    EXPECT_NEAR(a->GetFacing().x, 1.0f, 1e-4f);
    a->SetController(nullptr);
}

TEST_F(ActorInputTest, StandingStillAMinuteSpeaksTheIdleLineOnceAMinute)
{
    CActor *const a = Make();
    Look(0.0f, 1.0f);
    // A push at the start counts as the last move.
    keyboard->SetKey(INPUT_KEY_UP, true);
    Step(a);
    keyboard->SetKey(INPUT_KEY_UP, false);
    const int ticksPerMinute = 60000 / 20;
    for (int i = 0; i < ticksPerMinute - 1; ++i)
        Step(a);
    EXPECT_TRUE(g_hooklines.empty());
    for (int i = 0; i < 2; ++i)
        Step(a);
    ASSERT_EQ(g_hooklines.size(), 1u);
    EXPECT_EQ(g_hooklines[0], CActor::kIdleSpeechEvent);
    for (int i = 0; i < ticksPerMinute - 2; ++i)
        Step(a);
    EXPECT_EQ(g_hooklines.size(), 1u);
    for (int i = 0; i < 3; ++i)
        Step(a);
    EXPECT_EQ(g_hooklines.size(), 2u);
    // A light touch of the stick is still standing still; a push resets the minute.
    manager->SetAnalogValue(CActor::AXIS_Forward, 0.2f);
    a->ProcessInput(focus);
    EXPECT_NEAR(a->GetDesiredVelocity().z, 0.4f, 1e-5f);
}

}  // namespace
