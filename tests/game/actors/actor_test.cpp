// The actor: made by the class factory from its packet, its smoothed walking velocity, the view
// cone and line of sight to the player, placement by position and angle, and the hand-over to
// the board and back.
#include "../flow/flow_fixture.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "game/actors/actor.h"
#include "game/actors/actor_classes.h"
#include "game/flow/script_manager.h"
#include "host/physics/kit_shapes.h"
#include "physics/collision_layers.h"
#include "physics/physics_world.h"

namespace {

RwsGuid Guid(uint32_t n) { return RwsGuid{{n, 0xAC70u, 0x0001u, 0x0002u}}; }

RwV3d g_player;
bool g_hasPlayer = false;
bool PlayerPosition(RwV3d &out)
{
    out = g_player;
    return g_hasPlayer;
}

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
        CActor::SetPlayerPositionSource(PlayerPosition);
        EntityNameRecord record = {};
        record.guid = Guid(1);
        std::strcpy(record.name, "Walker");
        names.push_back(record);
        EntityRegistry::SetEntityNameList(names.data(), names.size());
    }
    void TearDown() override
    {
        if (actor)
            actor->DeleteEntity();
        CActor::SetPlayerPositionSource(nullptr);
        EntityRegistry::SetEntityNameList(nullptr, 0);
        CPhysicsWorld::DestroyInstance();
        CScriptManager::DestroyInstance();
        FlowTest::TearDown();
    }
    CActor *Make(float x = 0.0f, float y = 0.0f, float z = 0.0f)
    {
        AttributePacketWriter writer("CActor");
        writer.InstanceId(Guid(1));
        RwMatrix m = {};
        m.right = {1, 0, 0};
        m.up = {0, 1, 0};
        m.at = {0, 0, 1};
        m.pos = {x, y, z};
        writer.Section("CSystemCommands").CommandMatrix(1, m);
        bytes = writer.Finish();
        AttributePacket packet;
        EXPECT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
        actor = dynamic_cast<CActor *>(ClassFactory::CreateByName("CActor", packet));
        EXPECT_NE(actor, nullptr);
        if (actor) {
            EntityRegistry::Add(actor, Guid(1));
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

}  // namespace
