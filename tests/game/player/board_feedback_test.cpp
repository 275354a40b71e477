// What the board shows, plays and shakes, on the scene's three worlds, the audio stack on the
// loopback output and an input manager that records the rumbles asked of it: its colour,
// shield and shadow clumps found by name, the drop shadow on the ground, the crash sound and
// rumble by the layer touched, the death causes that turn it upright, the pads' sounds, rumbles
// and colours, the shield bubble and the hover points' lift (which no physics step asks for);
// its skeleton: the rider on the mount bone, the effects' bone, light-volume drawing. (Its
// particle effects need the drawing device: tests/app/board_effect_test.cpp.)
#include "player_fixture.h"

#include "../props/props_fixture.h"
#include "engine/world/hanim.h"
#include "framework/maths/clump_helpers.h"
#include "game/actors/anim_controller.h"
#include "game/player/shield_effect_clump.h"
#include "game/props/color_modulating_clump.h"
#include "physics/collision_filter.h"
#include "physics/physics_entity.h"
#include "platform/input_manager_base.h"

#include <cmath>
#include <iterator>
#include <memory>

namespace {

using player_test::Guid;
using player_test::PlayerTest;

struct RumbleCall {
    float seconds;
    int32_t strength;
    bool flag;
};

class RecordingInput : public CInputManagerBase {
public:
    void Reserved() override {}
    bool IsRumbleEnabled() override { return true; }
    void SetRumbleEnabled(bool) override {}
    void Rumble(float seconds, int32_t strength, bool flag) override { calls.push_back({seconds, strength, flag}); }
    std::vector<RumbleCall> calls;
};

// Something the board touches, on a layer.
class Touched : public ICollisionEventReceiver {
public:
    explicit Touched(uint32_t layer) : m_layer(layer) {}
    uint32_t GetCollisionLayer() override { return m_layer; }
    void OnCollision(ICollisionEventReceiver *) override {}
    void OnSeparate(ICollisionEventReceiver *) override {}

private:
    uint32_t m_layer;
};

constexpr uint32_t kClumpBase = 0x600;
const char *const kSounds[] = {"CollideMetal", "UseSpeedPad", "UseShieldPad", "UseJumpPad", "BoardEngine"};

class BoardFeedbackTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        MakeSceneWorlds();
        StartSounds({std::begin(kSounds), std::end(kSounds)},
                    snd::EncodeWave(snd::MakeTone(1250, 22050, 1, 22050), 1, 22050), 0x500);
        if (HasFatalFailure())
            return;
        input = std::make_unique<RecordingInput>();
    }
    void TearDown() override
    {
        DeleteMade();
        input.reset();
        StopSounds();
        if (ground) {
            world->RemoveEntity(ground);
            ground->RemoveReference();
        }
        ResourceRegistry::UnloadAll();
        DropSceneWorlds();
        PlayerTest::TearDown();
    }

    void LoadClump(const char *name, uint32_t id, float half) { LoadBoxClump(name, Guid(kClumpBase + id), half); }
    // A board at the position with its five clumps (names in mixed case) and the commands.
    CBoostBoard *Board(RwV3d at, const std::function<void(AttributePacketWriter &)> &more = nullptr)
    {
        const char *const parts[] = {"Board", "Board_CollHull", "board_Color", "Board_SHIELD", "board_shadow"};
        for (uint32_t i = 0; i < 5; ++i)
            LoadClump(parts[i], i, i == 1 ? 0.5f : 0.6f);
        return Make<CBoostBoard>("CBoostBoard", "BoostBoard", at, [&](AttributePacketWriter &w) {
            for (uint32_t i = 0; i < 5; ++i)
                w.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(kClumpBase + i));
            if (more)
                more(w);
        });
    }
    // A fixed slab of static world whose top is at y = 0, 200 units across.
    void AddGround()
    {
        auto *const box = new pkBoxShape(pkVector4(100, 1, 100));
        pkRigidBodyCinfo info;
        info.shape = box;
        info.position = pkVector4(0, -1, 0);
        info.motionType = PK_MOTION_FIXED;
        info.collisionFilterInfo = kLayerStaticWorld;
        ground = new pkRigidBody(info);
        box->RemoveReference();
        world->AddEntity(ground);
    }
    // Whether the board's own play of the sound has started.
    bool Playing(CBoostBoard *b, const char *name)
    {
        const CAudioObjectInstance *const instance = Sound(name)->GetInstance(b->GetSoundOwner());
        return instance && instance->m_currentWave == name;
    }

    std::unique_ptr<RecordingInput> input;
    pkRigidBody *ground = nullptr;
};

TEST_F(BoardFeedbackTest, ColourShieldAndShadowClumpsAreFoundByNameSuffix)
{
    CBoostBoard *const b = Board({0, 5, 0});
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->GetBoardClump(), nullptr);
    ASSERT_NE(b->GetColourClump(), nullptr);
    ASSERT_NE(b->GetColourClump()->GetClump(), nullptr);
    ASSERT_NE(b->GetShieldClump(), nullptr);
    ASSERT_NE(b->GetShieldClump()->GetClump(), nullptr);
    ASSERT_NE(b->GetShadowClump(), nullptr);
    // Copies, each its own.
    EXPECT_NE(b->GetShadowClump(), ResourceRegistry::FindByGuid(Guid(kClumpBase + 4)));
    EXPECT_NE(b->GetBoardClump(), b->GetShadowClump());
    // Showing the board puts the board and its colour stripe into the scene's world.
    b->Resume();
    EXPECT_EQ(RpClumpGetWorld(b->GetBoardClump()), worlds[0]);
    EXPECT_EQ(RpClumpGetWorld(b->GetColourClump()->GetClump()), worlds[0]);
    b->Suspend();
    EXPECT_EQ(RpClumpGetWorld(b->GetColourClump()->GetClump()), nullptr);
}

TEST_F(BoardFeedbackTest, TheShadowLiesOnTheGroundAheadOfTheBoardAndLeavesWithoutGround)
{
    AddGround();
    CBoostBoard *const b = Board({0, 2, 0});
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->GetShadowScale(), 4.0f);
    EXPECT_FLOAT_EQ(b->GetShadowLift(), 0.3f);
    EXPECT_FLOAT_EQ(b->GetShadowProbeAhead(), 3.0f);
    b->UpdateShadow();
    ASSERT_TRUE(b->IsShadowInWorld());
    EXPECT_EQ(RpClumpGetWorld(b->GetShadowClump()), worlds[1]);
    const RwMatrix *m = RwFrameGetMatrix(RpClumpGetFrame(b->GetShadowClump()));
    // Three units ahead (the board faces +z), lifted off the ground; its z axis turned up and
    // four times as long.
    EXPECT_NEAR(m->pos.x, 0.0f, 1e-4f);
    // (the ground's face as the physics kit's margin of 0.05 round the slab has it)
    EXPECT_NEAR(m->pos.y, 0.3f, 0.06f);
    EXPECT_NEAR(m->pos.z, 3.0f, 1e-4f);
    EXPECT_NEAR(m->at.y, 4.0f, 1e-3f);
    EXPECT_NEAR(m->at.z, 0.0f, 1e-3f);
    // Off the ground: the shadow goes.
    b->SetPositionAndAngle(150, 2, 0, 0);
    b->UpdateShadow();
    EXPECT_FALSE(b->IsShadowInWorld());
    EXPECT_EQ(RpClumpGetWorld(b->GetShadowClump()), nullptr);
}

TEST_F(BoardFeedbackTest, TheShadowSettingsScaleLiftAndShiftIt)
{
    AddGround();
    CBoostBoard *const b = Board({0, 2, 0}, [](AttributePacketWriter &w) {
        const float scale = 2.0f, lift = 0.5f, ahead = 1.0f, shift = 0.5f;
        w.Section("CBoostBoard")
            .CommandFloats(CBoostBoard::kCmdShadowScale, &scale, 1)
            .CommandFloats(CBoostBoard::kCmdShadowLift, &lift, 1)
            .CommandFloats(CBoostBoard::kCmdShadowProbeAhead, &ahead, 1)
            .CommandFloats(CBoostBoard::kCmdShadowVelocityShift, &shift, 1);
    });
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->GetShadowVelocityShift(), 0.5f);
    b->GetPhysicsEntity()->SetLinearVelocity(pkVector4(3, 0, 0));
    b->UpdateShadow();
    ASSERT_TRUE(b->IsShadowInWorld());
    const RwMatrix *const m = RwFrameGetMatrix(RpClumpGetFrame(b->GetShadowClump()));
    // Across = forward x normal = (-1, 0, 0): the sideways speed of 3 moves it 0.5 x 3 along +x.
    EXPECT_NEAR(m->pos.x, 1.5f, 1e-3f);
    EXPECT_NEAR(m->pos.y, 0.5f, 0.06f);
    EXPECT_NEAR(m->pos.z, 1.0f, 1e-3f);
    EXPECT_NEAR(m->at.y, 2.0f, 1e-3f);
}

TEST_F(BoardFeedbackTest, TouchingTheWorldPlaysTheCrashAndRumblesByLayer)
{
    struct Case {
        uint32_t layer;
        bool sound;
        bool rumble;
    };
    const Case cases[] = {
        {kLayerNone, false, false},           {kLayerCasterDefault, false, false}, {kLayerStaticWorld, true, true},
        {kLayerAnimatedGeometry, true, true}, {kLayerBossHull, true, false},       {kLayerTrigger, false, false},
        {kLayerEnemy, false, false},
    };
    CBoostBoard *const b = Board({0, 5, 0});
    ASSERT_NE(b, nullptr);
    for (const Case &c : cases) {
        Sound("CollideMetal")->Stop(b->GetSoundOwner());
        input->calls.clear();
        const size_t before = Plays();
        Touched other(c.layer);
        b->OnCollision(&other);
        EXPECT_EQ(Playing(b, "CollideMetal"), c.sound) << c.layer;
        EXPECT_EQ(Plays() - before, c.sound ? 1u : 0u) << c.layer;
        ASSERT_EQ(input->calls.size(), c.rumble ? 1u : 0u) << c.layer;
        if (c.rumble) {
            EXPECT_FLOAT_EQ(input->calls[0].seconds, 0.2f);
            EXPECT_EQ(input->calls[0].strength, 192);
            EXPECT_FALSE(input->calls[0].flag);
        }
    }
    // A second wall while the crash still sounds starts it again.
    Touched wall(kLayerStaticWorld);
    b->OnCollision(&wall);
    const size_t before = Plays();
    b->OnCollision(&wall);
    EXPECT_EQ(Plays() - before, 1u);
    EXPECT_TRUE(Playing(b, "CollideMetal"));
}

TEST_F(BoardFeedbackTest, DeathsThatLeaveTheBoardLyingTurnItUprightInPlace)
{
    struct Case {
        int cause;
        bool upright;
    };
    const Case cases[] = {{0, true}, {1, false}, {2, false}, {3, true}, {4, false}, {5, true}, {6, true}, {7, false}};
    AddGround();
    CBoostBoard *const b = Board({0, 2, 0});
    ASSERT_NE(b, nullptr);
    for (const Case &c : cases) {
        // Tilted, somewhere over the ground.
        RwMatrix tilted;
        RwMatrixSetIdentity(&tilted);
        const RwV3d axis = {0, 0, 1};
        RwMatrixRotate(&tilted, &axis, 30.0f, rwCOMBINEREPLACE);
        tilted.pos = {2, 2, 1};
        b->SetMatrix(&tilted);
        // Without the particle bank the effects are skipped.
        b->SetDeathEffect(c.cause);
        EXPECT_NEAR(b->GetMatrix()->up.y, c.upright ? 1.0f : std::cos(30.0f * 3.14159265f / 180.0f), 1e-4f) << c.cause;
        // Not moved.
        EXPECT_NEAR(b->GetMatrix()->pos.x, 2.0f, 1e-4f) << c.cause;
        EXPECT_NEAR(b->GetMatrix()->pos.y, 2.0f, 1e-4f) << c.cause;
    }
}

TEST_F(BoardFeedbackTest, PadsPlayTheirSoundsRumbleAndShowTheirColours)
{
    CBoostBoard *const b = Board({0, 5, 0});
    ASSERT_NE(b, nullptr);
    CColorModulatingClump *const colour = b->GetColourClump();
    ASSERT_NE(colour, nullptr);

    b->SelectSensorState(CBoostBoard::SENSOR_SPEED);
    EXPECT_EQ(colour->GetTargetPreset(), 4u);
    b->ReceivePadEffect(CBoostBoard::PAD_SPEED);
    EXPECT_TRUE(Playing(b, "UseSpeedPad"));
    EXPECT_EQ(colour->GetTargetPreset(), 5u);
    ASSERT_EQ(input->calls.size(), 1u);
    EXPECT_FLOAT_EQ(input->calls[0].seconds, 0.1f);
    EXPECT_EQ(input->calls[0].strength, 128);
    EXPECT_TRUE(input->calls[0].flag);
    // The boost runs out: the speed state's colour again, the trail stopped.
    AdvanceMs(b->GetSpeedBoostDuration());
    b->Update();
    EXPECT_FALSE(b->IsSpeedBoostActive());
    EXPECT_EQ(colour->GetTargetPreset(), 4u);

    b->SelectSensorState(CBoostBoard::SENSOR_SHIELD);
    EXPECT_EQ(colour->GetTargetPreset(), 0u);
    b->ReceivePadEffect(CBoostBoard::PAD_SHIELD);
    EXPECT_TRUE(Playing(b, "UseShieldPad"));
    EXPECT_EQ(colour->GetTargetPreset(), 1u);
    ASSERT_NE(b->GetShieldClump(), nullptr);
    EXPECT_TRUE(b->GetShieldClump()->IsActive());
    EXPECT_EQ(RpClumpGetWorld(b->GetShieldClump()->GetClump()), worlds[2]);
    ASSERT_EQ(input->calls.size(), 2u);
    EXPECT_EQ(input->calls[1].strength, 129);
    AdvanceMs(b->GetShieldDuration() + 20);
    b->Update();
    EXPECT_FALSE(b->IsShieldActive());
    EXPECT_TRUE(b->GetShieldClump()->IsShrinking());

    b->SelectSensorState(CBoostBoard::SENSOR_JUMP);
    b->ReceivePadEffect(CBoostBoard::PAD_JUMP);
    EXPECT_TRUE(Playing(b, "UseJumpPad"));
    EXPECT_EQ(colour->GetTargetPreset(), 3u);
    ASSERT_EQ(input->calls.size(), 3u);
    EXPECT_EQ(input->calls[2].strength, 128);
    EXPECT_TRUE(input->calls[2].flag);

    // A pad of the wrong state: no sound, no rumble.
    Sound("UseSpeedPad")->Stop(b->GetSoundOwner());
    b->ReceivePadEffect(CBoostBoard::PAD_SPEED);
    EXPECT_FALSE(Playing(b, "UseSpeedPad"));
    EXPECT_EQ(input->calls.size(), 3u);
}

TEST_F(BoardFeedbackTest, HoverPointsLiftTheBoardNearTheGround)
{
    AddGround();
    // Half a unit above the ground: every hover ray (1 unit) is half compressed.
    CBoostBoard *const near = Board({0, 0.5f, 0});
    ASSERT_NE(near, nullptr);
    near->GetPhysicsEntity()->AddToWorld();
    near->ApplyHoverPoints();
    world->Update();
    pkVector4 v;
    near->GetPhysicsEntity()->GetLinearVelocity(v);
    // Four points of mass x 30 x 0.5 x 0.25 each lift it against gravity for one 20 ms step.
    const float lift = 4 * 30.0f * 0.5f * 0.25f;
    EXPECT_NEAR(v.y, (lift - 9.82f) * 0.02f, 0.05f);
    EXPECT_GT(v.y, 0.0f);
}

TEST_F(BoardFeedbackTest, APhysicsStepAsksForNoHoverPointLift)
{
    AddGround();
    // The board without springs, its hull 0.3 above the ground and its hover points' rays (one
    // unit long) reaching it: nothing but gravity acts on it.
    CBoostBoard *const b = Board({0, 0.8f, 0});
    ASSERT_NE(b, nullptr);
    b->Activate();
    ASSERT_TRUE(b->IsRunning());
    ASSERT_TRUE(b->GetPhysicsEntity()->IsInWorld());
    b->OnPrePhysicsStep();
    world->Update();
    pkVector4 v;
    b->GetPhysicsEntity()->GetLinearVelocity(v);
    EXPECT_NEAR(v.y, -9.82f * 0.02f, 1e-3f);
}

// The board clump with its skeleton: the root node, the rider's mount above the deck a little
// forward, and the effects' node at the tail.
class BoardSkeletonTest : public BoardFeedbackTest {
protected:
    void RegisterPlugins() override
    {
        ASSERT_TRUE(RtAnimInitialize());
        ASSERT_TRUE(RpWorldPluginAttach());
        ASSERT_TRUE(RpHAnimPluginAttach());
    }
    void LoadBonedBoard()
    {
        RpClump *const clump = props_test::MakeBoxClump(0.5f);
        RwFrame *const root = RpClumpGetFrame(clump);
        const RwInt32 ids[] = {1, 1000, 2000};
        const RwV3d joints[] = {{0, 0, 0}, {0, 0.1f, 0.3f}, {0, 0, -1.2f}};
        const RwUInt32 flags[] = {0, rpHANIMPUSHPARENTMATRIX | rpHANIMPOPPARENTMATRIX, rpHANIMPOPPARENTMATRIX};
        RpHAnimHierarchy *const hierarchy = RpHAnimHierarchyCreate(3, flags, ids, 0, rpHANIMSTDKEYFRAMESIZE);
        RwFrame *frames[3];
        for (int i = 0; i < 3; ++i) {
            frames[i] = RwFrameCreate();
            RwFrameTranslate(frames[i], &joints[i], rwCOMBINEREPLACE);
            RpHAnimFrameSetID(frames[i], ids[i]);
            RwFrameAddChild(i == 0 ? root : frames[0], frames[i]);
        }
        RpHAnimFrameSetHierarchy(frames[0], hierarchy);
        clumpBytes.push_back(engine_test::WrittenBytes([clump](RwStream *s) { RpClumpStreamWrite(clump, s); }));
        RpClumpDestroy(clump);
        std::vector<uint8_t> &data = clumpBytes.back();
        RwMemory memory = {data.data(), RwUInt32(data.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        ASSERT_NE(stream, nullptr);
        EXPECT_NE(ResourceRegistry::LoadEmbedded("Board", Guid(kClumpBase), "rwID_CLUMP", stream,
                                                 RwUInt32(data.size())),
                  nullptr);
        RwStreamClose(stream, nullptr);
    }
};

// Records what the board asks of the light volumes.
class RecordingLightVolumes : public ILightVolumeManager {
public:
    void SetUpClump(RpClump *clump, bool lit) override { calls.push_back({clump, lit}); }
    std::vector<std::pair<RpClump *, bool>> calls;
};

// A figure the board carries.
struct Rider : IVehicle {
    RwMatrix matrix = {};
    RwMatrix *GetMatrix() override { return &matrix; }
    void SetMatrix(const RwMatrix *m) override { matrix = *m; }
    void GetVelocity(RwV3d *out) override { *out = {0, 0, 0}; }
    float GetSpeed() override { return 0.0f; }
    void SetController(IVehicleController *) override {}
    void ProcessInput(int) override {}
    uint32_t GetVehicleState() override { return 0; }
};

TEST_F(BoardSkeletonTest, TheRiderStandsOnTheMountBoneAndTheEffectsSitOnTheirsAndTheBoardIsLitByTheVolumes)
{
    RecordingLightVolumes volumes;
    SetLightVolumeManager(&volumes);
    LoadBonedBoard();
    CBoostBoard *const b = Make<CBoostBoard>("CBoostBoard", "BoostBoard", {0, 5, 0}, [](AttributePacketWriter &w) {
        w.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(kClumpBase));
    });
    SetLightVolumeManager(nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->GetBoardClump(), nullptr);
    ASSERT_NE(b->GetAnimController(), nullptr);
    EXPECT_TRUE(b->GetAnimController()->HasHierarchy());
    ASSERT_EQ(volumes.calls.size(), 1u);
    EXPECT_EQ(volumes.calls[0].first, b->GetBoardClump());
    EXPECT_TRUE(volumes.calls[0].second);
    EXPECT_NEAR(b->GetMountMatrix().pos.y, 0.1f, 1e-6f);
    EXPECT_NEAR(b->GetMountMatrix().pos.z, 0.3f, 1e-6f);
    Rider rider;
    b->TakeControlOfVehicle(&rider);
    // Turned a quarter about y, the board's forward is x: the mount is 0.3 ahead and 0.1 up.
    b->SetPositionAndAngle(3.0f, 2.0f, 1.0f, 90.0f);
    EXPECT_NEAR(rider.matrix.pos.x, 3.3f, 1e-5f);
    EXPECT_NEAR(rider.matrix.pos.y, 2.1f, 1e-5f);
    EXPECT_NEAR(rider.matrix.pos.z, 1.0f, 1e-5f);
    EXPECT_NEAR(rider.matrix.at.x, b->GetMatrix()->at.x, 1e-5f);
    // The effects' bone at the tail, 1.2 behind.
    const RwMatrix tail = b->GetBoneMatrix(CBoostBoard::kEffectBone);
    EXPECT_NEAR(tail.pos.x, 1.8f, 1e-5f);
    EXPECT_NEAR(tail.pos.z, 1.0f, 1e-5f);
    b->TakeControlOfVehicle(nullptr);
}

TEST_F(BoardFeedbackTest, ABoardWithoutTheMountBoneCarriesItsRiderAtItsCentre)
{
    CBoostBoard *const b = Board({0, 5, 0});
    ASSERT_NE(b, nullptr);
    Rider rider;
    b->TakeControlOfVehicle(&rider);
    b->SetPositionAndAngle(3.0f, 2.0f, 1.0f, 90.0f);
    EXPECT_NEAR(rider.matrix.pos.x, 3.0f, 1e-5f);
    EXPECT_NEAR(rider.matrix.pos.y, 2.0f, 1e-5f);
    const RwMatrix centre = b->GetBoneMatrix(CBoostBoard::kEffectBone);
    EXPECT_NEAR(centre.pos.x, 3.0f, 1e-5f);
    b->TakeControlOfVehicle(nullptr);
}

TEST_F(BoardFeedbackTest, TheShieldGrowsWithAnOvershootFollowsTheBodyAndShrinksAway)
{
    CBoostBoard *const b = Board({1, 2, 3});
    ASSERT_NE(b, nullptr);
    RpClump *const model = props_test::MakeBoxClump(1.0f);
    CShieldEffectClump shield(model);
    RpClumpDestroy(model);
    ASSERT_NE(shield.GetClump(), nullptr);
    const CPhysicsEntity *const body = b->GetPhysicsEntity();
    shield.Start();
    EXPECT_EQ(RpClumpGetWorld(shield.GetClump()), worlds[2]);
    AdvanceMs(100);
    shield.Update(body);
    // Straight growth over the first 200 ms, then the overshoot, back at 1 at the end.
    EXPECT_NEAR(shield.GetScale(), 0.5f, 1e-5f);
    EXPECT_NEAR(shield.GetAlpha(), 36.0f, 1e-3f);
    AdvanceMs(100);
    shield.Update(body);
    EXPECT_NEAR(shield.GetScale(), 1.0f, 1e-5f);
    AdvanceMs(60);
    shield.Update(body);
    // Overshooting: a fifth into the wobble, 1 + sin(0.2 x 3 pi) x 0.8 x 0.5.
    EXPECT_NEAR(shield.GetScale(), 1.0f + std::sin(0.2f * 9.424778f) * 0.8f * 0.5f, 1e-4f);
    AdvanceMs(240);
    shield.Update(body);
    EXPECT_NEAR(shield.GetScale(), 1.0f, 1e-5f);
    AdvanceMs(20);
    shield.Update(body);
    EXPECT_FALSE(shield.IsGrowing());
    EXPECT_FLOAT_EQ(shield.GetAlpha(), 180.0f);
    // A unit above the body.
    const RwMatrix *const m = RwFrameGetMatrix(RpClumpGetFrame(shield.GetClump()));
    EXPECT_NEAR(m->pos.x, 1.0f, 1e-4f);
    EXPECT_NEAR(m->pos.y, 3.0f, 1e-4f);
    EXPECT_NEAR(m->pos.z, 3.0f, 1e-4f);
    shield.Stop();
    AdvanceMs(160);
    shield.Update(body);
    EXPECT_TRUE(shield.IsShrinking());
    EXPECT_NEAR(shield.GetAlpha(), 180.0f * (1.0f - 160.0f / 300.0f), 1e-3f);
    AdvanceMs(160);
    shield.Update(body);
    EXPECT_FALSE(shield.IsActive());
    EXPECT_EQ(RpClumpGetWorld(shield.GetClump()), nullptr);

    // Stopped long before it has grown: it grows on, and goes on the first tick after.
    shield.Start();
    AdvanceMs(20);
    shield.Stop();
    AdvanceMs(500);
    shield.Update(body);
    EXPECT_FALSE(shield.IsGrowing());
    EXPECT_TRUE(shield.IsActive());
    AdvanceMs(20);
    shield.Update(body);
    EXPECT_FALSE(shield.IsActive());
}

TEST_F(BoardFeedbackTest, TheShieldReadsItsSection)
{
    CShieldEffectClump shield(nullptr);
    EXPECT_EQ(shield.GetGrowTime(), 500u);
    EXPECT_EQ(shield.GetShrinkTime(), 300u);
    EXPECT_FLOAT_EQ(shield.GetSpin1(), 2.0f);
    AttributePacketWriter writer("CBoostBoard");
    writer.InstanceId(Guid(1));
    const float height = 0.25f, grow = 0.4f, spin = 150.0f, wobble = 0.2509f;
    writer.Section("CShieldEffectClump")
        .CommandFloats(CShieldEffectClump::kCmdHeight, &height, 1)
        .CommandFloats(CShieldEffectClump::kCmdGrowTime, &grow, 1)
        .CommandFloats(CShieldEffectClump::kCmdSpin1, &spin, 1)
        .CommandFloats(CShieldEffectClump::kCmdWobbleTime, &wobble, 1);
    const std::vector<uint8_t> bytes = writer.Finish();
    AttributePacket packet;
    ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    shield.HandleAttributes(packet);
    EXPECT_FLOAT_EQ(shield.GetHeight(), 0.25f);
    EXPECT_EQ(shield.GetGrowTime(), 400u);
    EXPECT_FLOAT_EQ(shield.GetSpin1(), 3.0f);  // degrees a second to degrees a tick
    EXPECT_EQ(shield.GetWobbleTime(), 250u);   // truncated
    EXPECT_EQ(shield.GetShrinkTime(), 300u);
}

// A board without its sensor state's effect (none here: no particle bank) never starts its engine.
TEST_F(BoardFeedbackTest, WithoutTheSensorStatesEffectTheEngineStaysQuiet)
{
    CBoostBoard *const b = Board({0, 50, 0});
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->GetStateEffect(b->GetBoardSensorState()), nullptr);
    b->Activate();
    EXPECT_FALSE(b->IsEngineSoundPlaying());
    EXPECT_EQ(Sound("BoardEngine")->GetInstance(b->GetSoundOwner()), nullptr);
    b->GetPhysicsEntity()->SetLinearVelocity(pkVector4(30, 0, 0));
    b->Update();
    EXPECT_EQ(Sound("BoardEngine")->GetInstance(b->GetSoundOwner()), nullptr);
}

}  // namespace
