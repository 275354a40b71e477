// The particle entity: spawn and despawn, riding with the camera, the roof check that stops
// the emitter while something lies 5 to 105 units above the player and lets it go on after,
// and updating while paused only once spawned.
#include "framework/entities/attribute_handler.h"
#include "particle_fixture.h"

#include "../../physics/physics_fixture.h"
#include "framework/entities/attribute_packet.h"
#include "physics/static_world_collision.h"
#include "render/camera.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_entity.h"
#include "render/particles/particle_script.h"
#include "render/render_services.h"

namespace particles_test {
namespace {

// The matrix that the camera hook reports as the followed object. It sits at namespace scope
// because the hook is a lambda without captures, and SetUp resets it since its value would
// otherwise carry over from test to test.
RwMatrix g_player;

class ParticleEntityTest : public ParticleEngineTest {
protected:
    // Brings up the logic manager, the physics world, the camera and then the bank. The hooks are
    // in place before the camera is created, and the bank must be loaded before Make, because the
    // entity names "Rain" and "Drops" from it.
    void SetUp() override
    {
        ParticleEngineTest::SetUp();
        CLogicManager::Reset();
        CLogicManager::RegisterMessages();
        CLogicManager::Resume();
        world = CPhysicsWorld::Create();
        RwMatrixSetIdentity(&g_player);
        CameraWorldHooks hooks;
        hooks.followedObject = [](RwMatrix &m) {
            m = g_player;
            return true;
        };
        GetRenderServices().camera = hooks;
        camera = CCamera::Create();
        // A script of duration 0 with one entry at once. The roof test expects it to be still
        // running after its ticks, so a zero duration does not end it on the first one.
        ParticleScriptRecord drops{"Drops", 0.0f, 0, {{0.0f, "Rain"}}};
        LoadResource(Bytes(Bank({Emitter("Rain")}, {drops})));
    }
    // The entity and the roof go first, while the bank, the camera and the physics world they work
    // with still exist. The rest follows in the reverse order of SetUp.
    void TearDown() override
    {
        entity.reset();
        roof.reset();
        UnloadResource();
        CCamera::DestroyInstance();
        GetRenderServices().camera = CameraWorldHooks();
        CPhysicsWorld::DestroyInstance();
        CLogicManager::UnRegisterMessages();
        CLogicManager::Reset();
        ParticleEngineTest::TearDown();
    }

    // Builds an attribute packet, opens it, and creates the entity from it. HandleAttributes must
    // follow the constructor, since that is where the commands are read and a spawn on load takes
    // effect. Tests vary the three flags; the emitter, the script, the start position and the
    // camera offset are the same throughout.
    void Make(bool spawnOnLoad, bool followCamera, bool roofCheck)
    {
        AttributePacketWriter writer("CParticleEntity");
        writer.InstanceId(RwsGuid{{0xF0F0u, 0xE4E4u, 0x0012u, 0x0117u}});
        RwMatrix m;
        RwMatrixSetIdentity(&m);
        m.pos = {4, 5, 6};
        writer.Section("CSystemCommands").CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, m);
        const float offset[3] = {0, 1, 2};
        writer.Section("CParticleEntity")
            .CommandString(CParticleEntity::kCmdEmitter, "Rain")
            .CommandString(CParticleEntity::kCmdScript, "Drops")
            .CommandUInt32(CParticleEntity::kCmdFollowCamera, followCamera)
            .CommandFloats(CParticleEntity::kCmdCameraOffset, offset, 3)
            .CommandUInt32(CParticleEntity::kCmdRoofCheck, roofCheck)
            .CommandUInt32(CParticleEntity::kCmdSpawnOnLoad, spawnOnLoad);
        // The bytes go into a member and not a local, so the opened packet has valid memory under
        // it for as long as the entity exists.
        packet = writer.Finish();
        AttributePacket opened;
        ASSERT_TRUE(AttributePacket::Open(packet.data(), packet.size(), opened));
        entity = std::make_unique<CParticleEntity>(opened);
        entity->HandleAttributes(opened);
    }
    // A square roof of 20 x 20 at the height, over the origin.
    void Roof(float height)
    {
        // The old roof is destroyed before its mesh is replaced, so there is at most one roof in
        // the world at a time.
        roof.reset();
        // The 10 is half of the side: the floor reaches from -10 to 10 on both axes, which the
        // roof test relies on when it moves the player to x = 100.
        mesh = StaticMeshBytes::Floor(height, 10.0f);
        ByteStream stream(mesh.bytes);
        roof = std::make_unique<CStaticWorldCollision>(&stream.stream, uint32_t(mesh.bytes.size()));
    }
    static void Tick(int count = 1) { PhysicsWorldFixture::Tick(count); }

    CPhysicsWorld *world = nullptr;
    CCamera *camera = nullptr;
    std::vector<uint8_t> packet;
    StaticMeshBytes mesh;
    std::unique_ptr<CStaticWorldCollision> roof;
    std::unique_ptr<CParticleEntity> entity;
};

TEST_F(ParticleEntityTest, DormantUntilSpawnedThenStopsOnDespawn)
{
    Make(false, false, false);
    ASSERT_NE(entity->GetEmitter(), nullptr);
    ASSERT_NE(entity->GetScript(), nullptr);
    // The start position comes from the CSystemCommands section, so an x of 4 shows that this
    // section was applied as well as the entity's own.
    EXPECT_EQ(entity->GetMatrix().pos.x, 4.0f);
    EXPECT_FALSE(entity->IsSpawned());
    EXPECT_FALSE(entity->GetEmitter()->IsRunning());
    entity->Spawn();
    EXPECT_TRUE(entity->IsSpawned());
    // Spawning counts the sky as clear even with the roof check off, and despawning takes that
    // back.
    EXPECT_TRUE(entity->IsSkyClear());
    EXPECT_TRUE(entity->GetEmitter()->IsRunning());
    EXPECT_TRUE(entity->GetScript()->IsRunning());
    entity->DeSpawn();
    EXPECT_FALSE(entity->IsSpawned());
    EXPECT_FALSE(entity->IsSkyClear());
    EXPECT_FALSE(entity->GetEmitter()->IsRunning());
    EXPECT_FALSE(entity->GetScript()->IsRunning());
}

TEST_F(ParticleEntityTest, SpawnOnLoadSpawnsOnceTheAttributesAreRead)
{
    Make(true, false, false);
    // No Spawn call and no tick are needed: the entity is already spawned when HandleAttributes
    // returns.
    EXPECT_TRUE(entity->IsSpawned());
    EXPECT_TRUE(entity->GetEmitter()->IsRunning());
}

TEST_F(ParticleEntityTest, FollowsTheCameraWithTheOffsetCarriedThroughItsMatrix)
{
    Make(true, true, false);
    RwMatrix *const m = camera->GetMatrix();
    RwMatrixSetIdentity(m);
    // Turned a quarter about y: the camera's at (z) points along +x.
    m->right = {0, 0, -1};
    m->at = {1, 0, 0};
    m->pos = {10, 0, 0};
    camera->MarkMatrixChanged();
    Tick();
    const RwMatrix &e = entity->GetMatrix();
    // The offset (0, 1, 2) is taken along the camera's right, up and at axes: (10, 0, 0) + 1 * (0,
    // 1, 0) + 2 * (1, 0, 0) = (12, 1, 0). Added without the rotation it would give (10, 1, 2).
    EXPECT_NEAR(e.pos.x, 12.0f, 1e-5f);
    EXPECT_NEAR(e.pos.y, 1.0f, 1e-5f);
    EXPECT_NEAR(e.pos.z, 0.0f, 1e-5f);
    // The entity takes over the camera's orientation as well as its place.
    EXPECT_NEAR(e.at.x, 1.0f, 1e-5f);
}

// Something between 5 and 105 units above the player halts the emitter on that tick; the
// first tick with nothing above lets it go on. The script is never halted.
TEST_F(ParticleEntityTest, RoofCheckHaltsTheEmitterUnderARoofAndResumesUnderTheSky)
{
    struct Case {
        float roof;
        // The player stands at height 0, so each roof height is also its distance above the
        // player. The values lie one unit on either side of the limits 5 and 105, with 50 well
        // between them; the limits themselves are not tried.
        bool covered;
    } const cases[] = {{4.0f, false}, {6.0f, true}, {50.0f, true}, {104.0f, true}, {106.0f, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.roof);
        Make(true, true, true);
        Roof(c.roof);
        Tick();
        EXPECT_EQ(entity->IsSkyClear(), !c.covered);
        EXPECT_EQ(entity->GetEmitter()->IsRunning(), !c.covered);
        EXPECT_TRUE(entity->GetScript()->IsRunning());
        // Walking out from under the roof.
        g_player.pos = {100, 0, 0};
        Tick();
        EXPECT_TRUE(entity->IsSkyClear());
        EXPECT_TRUE(entity->GetEmitter()->IsRunning());
        g_player.pos = {0, 0, 0};
        // Each case builds its own entity and roof, so both are dropped here and the player is put
        // back under the origin for the next one.
        entity.reset();
        roof.reset();
    }
}

TEST_F(ParticleEntityTest, HaltedEmitterKeepsItsCountAndGoesOnWhereItStopped)
{
    Make(true, true, true);
    Tick(5);
    EXPECT_GT(entity->GetEmitter()->GetEmitted(), 0);
    Roof(20.0f);
    // The emitters may run before the entity within the tick the roof appears on.
    Tick();
    // The count is read after the tick on which the roof appeared, as that tick may still have
    // emitted. From here on it must not change.
    const int32_t before = entity->GetEmitter()->GetEmitted();
    Tick(5);
    EXPECT_FALSE(entity->GetEmitter()->IsRunning());
    EXPECT_EQ(entity->GetEmitter()->GetEmitted(), before);
    roof.reset();
    Tick();
    EXPECT_TRUE(entity->GetEmitter()->IsRunning());
    Tick(3);
    // There were at least five emitting ticks before the halt and there are at most four after it.
    // A count restarted from zero could not pass the old one, so this tells resuming apart from
    // starting over.
    EXPECT_GT(entity->GetEmitter()->GetEmitted(), before);
}

TEST_F(ParticleEntityTest, UpdateWhenPausedBeforeSpawnIsStoredAndAppliedBySpawn)
{
    Make(false, true, false);
    // The entity is not yet spawned, so the wish is just remembered; the getter reports it at
    // once.
    entity->UpdateWhenPaused(true);
    EXPECT_TRUE(entity->GetUpdateWhenPaused());
    CLogicManager::Pause();
    camera->GetMatrix()->pos = {7, 0, 0};
    Tick();
    EXPECT_EQ(entity->GetMatrix().pos.x, 4.0f);  // not spawned: no tick at all
    entity->Spawn();
    Tick();
    // The camera is not turned and the offset has no x part, so the entity's x equals the
    // camera's. It moved during a pause, which shows that Spawn applied the stored setting.
    EXPECT_NEAR(entity->GetMatrix().pos.x, 7.0f, 1e-5f);
    // On a spawned entity the change takes effect right away: the next paused tick leaves it at 7,
    // and it catches up to 9 once the game resumes.
    entity->UpdateWhenPaused(false);
    camera->GetMatrix()->pos = {9, 0, 0};
    Tick();
    EXPECT_NEAR(entity->GetMatrix().pos.x, 7.0f, 1e-5f);
    CLogicManager::Resume();
    Tick();
    EXPECT_NEAR(entity->GetMatrix().pos.x, 9.0f, 1e-5f);
}

}  // namespace
}  // namespace particles_test
