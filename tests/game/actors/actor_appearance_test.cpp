// Actor appearances: the player and enemy mapping tables, the automatic on-foot mode with its
// walk and run cycles and footsteps, clips played once, and costume changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actors_fixture.h"
#include "audio/audio_object.h"
#include "audio/audio_startup.h"
#include "audio/audio_system.h"
#include "audio/duv_audio.h"
#include "framework/entities/entity_registry.h"
#include "game/actors/actor_appearance.h"
#include "game/actors/appearance_template.h"
#include "host/sound/sound_encoder.h"
#include "host/sound/sound_system.h"
#include "tests/support/packet_entities.h"

namespace {

using actors_test::Guid;

class FakeActor : public IActorAppearanceOwner {
public:
    explicit FakeActor(const char *name) : name(name) { RwMatrixSetIdentity(&matrix); }
    const char *GetActorName() override { return name.c_str(); }
    RwV3d GetActorVelocity() override { return velocity; }
    const RwMatrix *GetActorMatrix() override { return &matrix; }
    IVehicleController *GetActorController() override { return nullptr; }
    std::string name;
    RwV3d velocity = {0, 0, 0};
    RwMatrix matrix;
};

class ActorAppearanceTest : public actors_test::RegistryFixture {
protected:
    // A costume with the player's idle, walk and run clips (and the others it is given).
    CAnimatedClump *Costume(const std::vector<const char *> &clips = {"NormalIdle.anm", "NormalWalk.anm", "Run.anm"})
    {
        auto *const clump = new CAnimatedClump(MakeClump());
        for (const char *clip : clips)
            EXPECT_TRUE(clump->GetAnimController()->AddClipAnimation(RampNodes(1.0f), clip));
        return clump;
    }
};

TEST_F(ActorAppearanceTest, ThePlayerTableMapsTheFiguresClipsAndStartsTheWalk)
{
    CAnimatedClump *const clump = Costume({"NormalIdle.anm", "NormalWalk.anm", "Run.anm", "Board_Idle.anm"});
    CActorAppearance::MapPlayerAnimations(clump);
    EXPECT_EQ(clump->ClipOf(ANIM_IDLE), 0);
    EXPECT_EQ(clump->ClipOf(ANIM_WALK), 1);
    EXPECT_EQ(clump->ClipOf(ANIM_RUN), 2);
    EXPECT_EQ(clump->ClipOf(ANIM_BOARD_IDLE), 3);
    EXPECT_EQ(clump->ClipOf(ANIM_BOARD_TAIL), -1);
    const CAnimController *const controller = clump->GetAnimController();
    EXPECT_FLOAT_EQ(controller->GetClipRate(0), 1.0f);
    EXPECT_FLOAT_EQ(controller->GetClipRate(1), 0.0f);
    EXPECT_FLOAT_EQ(controller->GetClipRate(2), 0.0f);
    EXPECT_EQ(clump->GetCurrentAnimation(), ANIM_WALK);
    EXPECT_TRUE(clump->IsCurrentAnimation(ANIM_WALK));
    delete clump;
}

// The player table goes to every actor whose name compares at or after "PlayerActor", byte by
// byte as unsigned values, the terminating zero included.
TEST_F(ActorAppearanceTest, ActorsNamedFromPlayerActorOnGetThePlayerTable)
{
    LoadClump("hero", 1);
    LoadAnimation(RampNodes(1.0f), "NormalWalk.anm", 2);
    CActorAppearanceTemplate costume(Packet({1, 2}));
    const struct {
        const char *name;
        bool mapped;
    } cases[] = {{"PlayerActor", true}, {"PlayerActorTwo", true}, {"PlayerActos", true}, {"Rider", true},
                 {"Walker", true},      {"Zed", true},            {"\xC4rger", true},    {"PlayerActoq", false},
                 {"PlayerActo", false}, {"Player", false},        {"Actor", false},       {"", false}};
    for (const auto &c : cases) {
        FakeActor actor(c.name);
        CActorAppearance appearance(&actor, nullptr);
        appearance.SetupAnimations(&costume, &actor, nullptr);
        ASSERT_EQ(appearance.GetClumpCount(), 1) << c.name;
        EXPECT_EQ(appearance.GetCurrentClump()->HasAnimation(ANIM_WALK), c.mapped) << c.name;
    }
}

TEST_F(ActorAppearanceTest, EnemyNamesPickTheirRowInTableOrder)
{
    const struct {
        const char *name;
        int kind;
        std::vector<int32_t> deltas;
    } cases[] = {{"Barrel_WaterBarrel_03", 3, {}},
                 {"Cone_SpaceTurret", 0, {26, 29}},
                 {"Scorpid_2", 1, {32}},
                 {"Wall", -1, {}}};
    for (const auto &c : cases) {
        CAnimatedClump *const clump = Costume({"WaterBarrel.anm", "Idle.anm", "Walk_Left.anm", "Walk_Forward.anm",
                                               "Aim_UpDown.anm", "RotateTurret.anm"});
        std::vector<int32_t> deltas;
        EXPECT_EQ(CActorAppearance::MapEnemyAnimations(clump, c.name, &deltas), c.kind) << c.name;
        EXPECT_EQ(deltas, c.deltas) << c.name;
        delete clump;
    }
    CAnimatedClump *const barrel = Costume({"WaterBarrel.anm"});
    CActorAppearance::MapEnemyAnimations(barrel, "Barrel_WaterBarrel_03", nullptr);
    EXPECT_EQ(barrel->ClipOf(0), 0);
    delete barrel;
}

TEST_F(ActorAppearanceTest, OnFootTheSpeedChoosesWalkOrRunAndAdvancesTheCycle)
{
    FakeActor actor("PlayerActor");
    CActorAppearance appearance(&actor, nullptr);
    CAnimatedClump *const clump = Costume();
    CActorAppearance::MapPlayerAnimations(clump);
    appearance.AddCostume(nullptr, clump);
    appearance.SetWalkRunThreshold(3.2f);
    const struct {
        float speed;
        int32_t anim;
        float step;
    } cases[] = {{1.5f, ANIM_WALK, 1.5f * 0.02f}, {4.0f, ANIM_RUN, 0.53f * 4.0f * 0.02f}, {0.1f, ANIM_IDLE, -1}};
    for (const auto &c : cases) {
        actor.velocity = {0, 0, c.speed};
        appearance.Update();
        ASSERT_EQ(clump->GetCurrentAnimation(), c.anim) << c.speed;
        if (c.step < 0)
            continue;
        const float before = clump->GetCurrentAnimProgress();
        appearance.Update();
        EXPECT_NEAR(clump->GetCurrentAnimProgress() - before, c.step, 1e-5) << c.speed;
    }
}

// Footsteps on the loopback output: the "Walk" and "Run" audio objects are entities a level's
// stream makes (and the design workspace's delete chunk may delete while the actor lives).
class ActorAppearanceSoundTest : public ActorAppearanceTest {
protected:
    void SetUp() override
    {
        ActorAppearanceTest::SetUp();
        snd::CreateOptions options;
        options.output = snd::Output::Loopback;
        options.callLog = true;
        snd::SetCreateOptions(options);
        AudioStartup();
        const std::vector<uint8_t> wave = snd::EncodeWave(snd::MakeTone(600, 2205, 1, 22050), 1, 22050);
        for (const char *name : {CActorAppearance::kWalkSound, CActorAppearance::kRunSound})
            ASSERT_GE(DUVAudio::GetExisting()->AddWave(name, wave.data(), uint32_t(wave.size()), false), 0);
    }
    void TearDown() override
    {
        level.Clear();
        AudioShutdown();
        snd::SetCreateOptions(snd::CreateOptions{});
        ActorAppearanceTest::TearDown();
    }
    // The level's audio object of the name (its wave the one of that name).
    CAudioObject *MakeSound(const char *name)
    {
        AttributePacketWriter writer(CAudioObject::TypeName());
        writer.InstanceId(Guid(++nextId));
        writer.Section(CAudioObject::TypeName()).CommandString(RWS::CSystemCommands::kCmdAttachResource, name);
        level.Name(Guid(nextId), name);
        RWS::CAttributeHandler *const sound = level.Create(writer);
        sound->HandleAttributes(level.Open(writer));
        return static_cast<CAudioObject *>(sound);
    }
    void DeleteSound(CAudioObject *sound)
    {
        level.Forget(sound);
        sound->DeleteEntity();
    }
    static size_t Plays() { return DUVAudio::GetExisting()->GetSystem()->GetCallLog().Count("System::playSound"); }

    test_support::PacketEntities level;
    uint32_t nextId = 500;
};

TEST_F(ActorAppearanceSoundTest, AFootstepSoundsAsTheCycleEntersAndLeavesItsWindow)
{
    MakeSound(CActorAppearance::kWalkSound);
    FakeActor actor("PlayerActor");
    CActorAppearance appearance(&actor, nullptr);
    // Without a run clip the walk stays the cycle at any speed; 5 units a second move it 0.1 a tick.
    CAnimatedClump *const clump = Costume({"NormalIdle.anm", "NormalWalk.anm"});
    CActorAppearance::MapPlayerAnimations(clump);
    appearance.AddCostume(nullptr, clump);
    actor.velocity = {5.0f, 0, 0};
    const struct {
        float from;
        size_t steps;
        int32_t phase;
    } cases[] = {{0.35f, 1, 1}, {0.75f, 0, 1}, {0.85f, 1, 0}, {0.95f, 0, 0}};
    for (const auto &c : cases) {
        clump->SetCurrentAnimTime(c.from);
        const size_t before = Plays();
        appearance.Update();
        EXPECT_EQ(Plays() - before, c.steps) << c.from;
        EXPECT_EQ(appearance.GetFootstepPhase(), c.phase) << c.from;
    }
}

// The footsteps are the "Walk" and "Run" sounds the audio system had when the appearance was
// made. A sound the level makes after the actor (its sounds follow its actors in the stream) is
// none of its sounds: that cycle is silent and leaves the phase alone. A sound deleted while the
// actor lives is never played again, though its steps still move the phase.
TEST_F(ActorAppearanceSoundTest, TheFootstepsAreTheSoundsThereWereWhenTheActorWasMade)
{
    const struct Case {
        const char *what;
        bool walkBefore, runBefore, walkAfter, deleteWalk, running;
        size_t plays;
        int32_t phase;
    } cases[] = {
        {"walking, the walk made before the actor", true, false, false, false, false, 1, 1},
        {"walking, the walk made after the actor", false, false, true, false, false, 0, 0},
        {"walking, the walk made before and deleted since", true, false, false, true, false, 0, 1},
        {"running with only a walk sound", true, false, false, false, true, 0, 0},
        {"running, the run made before the actor", false, true, false, false, true, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CAudioObject *const walk = c.walkBefore ? MakeSound(CActorAppearance::kWalkSound) : nullptr;
        if (c.runBefore)
            MakeSound(CActorAppearance::kRunSound);
        FakeActor actor("PlayerActor");
        CActorAppearance appearance(&actor, nullptr);
        CAnimatedClump *const clump = Costume();
        CActorAppearance::MapPlayerAnimations(clump);
        appearance.AddCostume(nullptr, clump);
        if (c.walkAfter)
            MakeSound(CActorAppearance::kWalkSound);
        if (c.deleteWalk)
            DeleteSound(walk);
        // 1.5 units a second walk 0.03 of the cycle a tick, 5 run 0.053: either enters the window.
        actor.velocity = {c.running ? 5.0f : 1.5f, 0, 0};
        clump->SetCurrentAnimTime(0.39f);
        const size_t before = Plays();
        appearance.Update();
        ASSERT_EQ(clump->GetCurrentAnimation(), c.running ? ANIM_RUN : ANIM_WALK);
        EXPECT_EQ(Plays() - before, c.plays);
        EXPECT_EQ(appearance.GetFootstepPhase(), c.phase);
        level.Clear();
    }
}

TEST_F(ActorAppearanceTest, ClipsPlayedOnceRememberTheModeTheyInterrupted)
{
    FakeActor actor("PlayerActor");
    CActorAppearance appearance(&actor, nullptr);
    CAnimatedClump *const clump = Costume();
    CActorAppearance::MapPlayerAnimations(clump);
    appearance.AddCostume(nullptr, clump);
    appearance.PlayAnim(0);
    EXPECT_EQ(appearance.GetPlayMode(), CActorAppearance::MODE_PlayOnce);
    EXPECT_TRUE(appearance.IsAnimPlaying(0));
    appearance.PlayAnim(2);
    EXPECT_EQ(appearance.GetPreviousPlayMode(), CActorAppearance::MODE_PlayOnce);
    // The clip (1 s) ends; the appearance falls back to the mode before it: playing once.
    for (int i = 0; i < 60; ++i)
        appearance.Update();
    EXPECT_FALSE(appearance.IsAnimPlaying(2));
    EXPECT_EQ(appearance.GetPlayMode(), CActorAppearance::MODE_PlayOnce);
    appearance.PlayAnimHold(7);  // no such clip: nothing starts, but the mode and the index change
    EXPECT_EQ(appearance.GetPlayMode(), CActorAppearance::MODE_PlayHold);
    EXPECT_EQ(appearance.GetCurrentAnim(), 7);
    appearance.ReleaseAnim();
    EXPECT_EQ(appearance.GetPlayMode(), CActorAppearance::MODE_PlayOnce);
}

TEST_F(ActorAppearanceTest, TheNextCostumeAfterTheLastIsTheFirstAtTheSameAnimationAndPhase)
{
    FakeActor actor("PlayerActor");
    CActorAppearance appearance(&actor, nullptr);
    for (int i = 0; i < 3; ++i) {
        CAnimatedClump *const clump = Costume();
        CActorAppearance::MapPlayerAnimations(clump);
        appearance.AddCostume(nullptr, clump);
    }
    appearance.SelectClump(2);
    IAnimatedClump *const last = appearance.GetCurrentClump();
    last->PlayAnimation(ANIM_RUN, 0.0f);
    last->SetCurrentAnimTime(0.3f);
    appearance.SelectNextClump();
    EXPECT_EQ(appearance.GetCurrentClumpIndex(), 0);
    IAnimatedClump *const first = appearance.GetCurrentClump();
    EXPECT_EQ(first->GetCurrentAnimation(), ANIM_RUN);
    EXPECT_NEAR(first->GetCurrentAnimProgress(), 0.3f, 1e-5);
    EXPECT_TRUE(first->IsCurrentAnimation(ANIM_RUN));
}

TEST_F(ActorAppearanceTest, DeltaAnimationsLayerOnTheShownCostumeUntilRemoved)
{
    FakeActor actor("PlayerActor");
    CActorAppearance appearance(&actor, nullptr);
    appearance.AddDeltaAnim(3);  // no costume: nothing
    EXPECT_TRUE(appearance.GetDeltaAnims().empty());
    CAnimatedClump *const clump = Costume({"NormalIdle.anm", "NormalWalk.anm", "Board_Turn_Talk.anm"});
    CActorAppearance::MapPlayerAnimations(clump);
    appearance.AddCostume(nullptr, clump);
    appearance.AddDeltaAnim(ANIM_BOARD_TALKING);
    EXPECT_FALSE(appearance.IsDeltaAnimPlaying(ANIM_BOARD_TALKING));
    appearance.Update();
    EXPECT_TRUE(appearance.IsDeltaAnimPlaying(ANIM_BOARD_TALKING));
    appearance.RemoveDeltaAnim(ANIM_BOARD_TALKING);
    EXPECT_FALSE(appearance.IsDeltaAnimPlaying(ANIM_BOARD_TALKING));
    EXPECT_TRUE(appearance.GetDeltaAnims().empty());
}

// Clearing only forgets the list: the clip stays layered on the costume as it is, and removing
// it by its id stops it.
TEST_F(ActorAppearanceTest, ClearingTheDeltaAnimationsForgetsThemAndRemovingOneStillStopsIt)
{
    FakeActor actor("PlayerActor");
    CActorAppearance appearance(&actor, nullptr);
    CAnimatedClump *const clump = Costume({"NormalIdle.anm", "NormalWalk.anm", "Board_Turn_Talk.anm"});
    CActorAppearance::MapPlayerAnimations(clump);
    appearance.AddCostume(nullptr, clump);
    appearance.AddDeltaAnim(ANIM_BOARD_TALKING);
    appearance.Update();
    ASSERT_TRUE(appearance.IsDeltaAnimPlaying(ANIM_BOARD_TALKING));
    const std::vector<int32_t> layered = clump->GetAnimController()->GetActiveClips();
    ASSERT_EQ(layered.size(), 2u);
    appearance.ClearDeltaAnims();
    EXPECT_TRUE(appearance.GetDeltaAnims().empty());
    EXPECT_TRUE(appearance.IsDeltaAnimPlaying(ANIM_BOARD_TALKING));
    EXPECT_EQ(clump->GetAnimController()->GetActiveClips(), layered);
    appearance.RemoveDeltaAnim(ANIM_BOARD_TALKING);
    EXPECT_FALSE(appearance.IsDeltaAnimPlaying(ANIM_BOARD_TALKING));
    EXPECT_EQ(clump->GetAnimController()->GetActiveClips().size(), 1u);
}

}  // namespace
