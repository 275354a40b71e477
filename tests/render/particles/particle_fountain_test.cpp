// The particle fountain, tick by tick: the launch turns after the start delay, the five
// slots, EmitEnded once at the emit end time with the flights in the air still landing, and
// a spread below 1 and the widest spread.
#include "framework/entities/attribute_handler.h"
#include "particle_fixture.h"

#include "framework/entities/attribute_packet.h"
#include "framework/runtime/game_clocks.h"
#include "framework/binder/script_binder.h"
#include "game/flow/game_play_manager.h"
#include "render/camera.h"
#include "render/render_services.h"
#include "tests/support/script_chunks.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_fountain.h"
#include "tests/support/level_sounds.h"
#include "tests/support/packet_entities.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace particles_test {
namespace {

class FountainTest : public ParticleEngineTest {
protected:
    void SetUp() override
    {
        ParticleEngineTest::SetUp();
        ParticleScriptRecord fly{"Fly", 0.0f, 0, {{0.0f, "Trail"}}};
        ParticleScriptRecord hit{"Hit", 0.5f, 0, {{0.0f, "Trail"}}};
        LoadResource(Bytes(Bank({Emitter("Trail")}, {fly, hit})));
    }
    void TearDown() override
    {
        fountain.reset();
        UnloadResource();
        ParticleEngineTest::TearDown();
    }

    // The sound, when named, is its launch, flight and impact sound.
    void Make(float delay, float spread = 8.0f, bool fixedTarget = true, const char *sound = nullptr)
    {
        AttributePacketWriter writer("CParticleFountain");
        writer.InstanceId(RwsGuid{{0xF0F0u, 0xE4E4u, 0x0012u, 0x0116u}});
        RwMatrix m;
        RwMatrixSetIdentity(&m);
        m.pos = {1, 2, 3};
        writer.Section("CSystemCommands").CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, m);
        const float target[3] = {30, 0, 0};
        writer.Section("CParticleFountain")
            .CommandFloats(CParticleFountain::kCmdStartDelay, &delay, 1)
            .CommandString(CParticleFountain::kCmdFlyer, "Fly")
            .CommandString(CParticleFountain::kCmdImpact, "Hit")
            .CommandFloats(CParticleFountain::kCmdSpread, &spread, 1)
            .CommandUInt32(CParticleFountain::kCmdFixedTarget, fixedTarget)
            .CommandFloats(CParticleFountain::kCmdTargetPoint, target, 3);
        if (sound)
            writer.Section("CParticleFountain")
                .CommandString(CParticleFountain::kCmdLaunchSound, sound)
                .CommandString(CParticleFountain::kCmdFlightSound, sound)
                .CommandString(CParticleFountain::kCmdImpactSound, sound);
        packet = writer.Finish();
        AttributePacket opened;
        ASSERT_TRUE(AttributePacket::Open(packet.data(), packet.size(), opened));
        fountain = std::make_unique<CParticleFountain>(opened);
        fountain->HandleAttributes(opened);
        fountain->EmitEnded.AddDelegate(this, &FountainTest::OnEmitEnded, 0);
        fountain->LifeEnded.AddDelegate(this, &FountainTest::OnLifeEnded, 0);
    }
    void Tick()
    {
        CGameClocks::AdvanceGameClock();
        fountain->Tick();
    }
    int Active() const
    {
        int n = 0;
        for (int i = 0; i < CParticleFountain::kSlots; ++i)
            n += fountain->GetSlot(i).active;
        return n;
    }
    void OnEmitEnded(const char *) { ++emitEnded; }
    void OnLifeEnded(const char *) { ++lifeEnded; }

    std::vector<uint8_t> packet;
    std::unique_ptr<CParticleFountain> fountain;
    int emitEnded = 0, lifeEnded = 0;
};

TEST_F(FountainTest, FirstLaunchAfterTheDelayThenEvery26thTick)
{
    Make(2.0f);
    fountain->Start();
    for (int tick = 1; tick <= 60; ++tick)
        Tick();
    EXPECT_EQ(Active(), 0);
    Tick();  // the 61st
    EXPECT_EQ(Active(), 1);
    EXPECT_TRUE(fountain->GetSlot(0).flyer->IsRunning());
    const RwV3d start = fountain->GetSlot(0).start;
    EXPECT_EQ(start.x, 1.0f);
    EXPECT_EQ(start.z, 3.0f);
    for (int tick = 62; tick <= 86; ++tick)
        Tick();
    EXPECT_EQ(Active(), 1);
    Tick();  // the 87th: 26 ticks later
    EXPECT_EQ(Active(), 2);
}

TEST_F(FountainTest, FullSlotsPassTheTurnAndLandingsStartImpacts)
{
    Make(0.0f);
    fountain->Start();
    int most = 0;
    bool landed = false;
    for (int tick = 1; tick <= 400; ++tick) {
        const bool wasActive = fountain->GetSlot(0).active;
        Tick();
        most = std::max(most, Active());
        if (wasActive && !fountain->GetSlot(0).active) {
            landed = true;
            EXPECT_TRUE(fountain->GetSlot(0).impact->IsRunning());
            EXPECT_FALSE(fountain->GetSlot(0).flyer->IsRunning());
            EXPECT_EQ(fountain->GetSlot(0).end.x, 30.0f);
        }
    }
    EXPECT_LE(most, CParticleFountain::kSlots);
    EXPECT_TRUE(landed);
}

TEST_F(FountainTest, EmitEndedOnceAt20SecondsAndNoLaunchAfter)
{
    Make(0.0f);
    fountain->Start();
    for (int tick = 1; tick < 1000; ++tick)
        Tick();
    EXPECT_EQ(emitEnded, 0);
    Tick();  // 20 s of game time after Start
    EXPECT_EQ(emitEnded, 1);
    for (int tick = 0; tick < 400; ++tick)
        Tick();
    EXPECT_EQ(emitEnded, 1);
    // Every flight in the air has landed, and nothing took off again.
    EXPECT_EQ(Active(), 0);
}

TEST_F(FountainTest, LifeEndedOnceAt40SecondsStopsTheFlyersInTheAir)
{
    Make(0.0f);
    fountain->Start();
    for (int tick = 1; tick < 2000; ++tick)
        Tick();
    EXPECT_EQ(lifeEnded, 0);
    Tick();  // 40 s of game time after Start
    EXPECT_EQ(lifeEnded, 1);
    for (int i = 0; i < CParticleFountain::kSlots; ++i)
        EXPECT_FALSE(fountain->GetSlot(i).flyer->IsRunning()) << i;
    for (int tick = 0; tick < 100; ++tick)
        Tick();
    EXPECT_EQ(lifeEnded, 1);
}

RwMatrix g_fountainPlayer;
bool g_hasPlayer = false;

// Without a fixed target the flights go to two units above the player, and follow the player
// while in the air; without a player the target stays where it was.
TEST_F(FountainTest, FlightsGoToAboveThePlayerAndFollowWhereTheyGo)
{
    CameraWorldHooks hooks;
    hooks.followedObject = [](RwMatrix &m) {
        m = g_fountainPlayer;
        return g_hasPlayer;
    };
    GetRenderServices().camera = hooks;
    RwMatrixSetIdentity(&g_fountainPlayer);
    g_fountainPlayer.pos = {10, 1, -4};
    g_hasPlayer = true;
    Make(0.0f, 8.0f, false);
    fountain->Start();
    Tick();
    ASSERT_EQ(Active(), 1);
    EXPECT_EQ(fountain->GetTarget().x, 10.0f);
    EXPECT_EQ(fountain->GetTarget().y, 3.0f);
    EXPECT_EQ(fountain->GetTarget().z, -4.0f);
    EXPECT_EQ(fountain->GetSlot(0).end.x, 10.0f);
    g_fountainPlayer.pos = {-20, 0, 0};
    Tick();
    EXPECT_EQ(fountain->GetSlot(0).end.x, -20.0f);
    g_hasPlayer = false;
    Tick();
    EXPECT_EQ(fountain->GetTarget().x, -20.0f);
    GetRenderServices().camera = CameraWorldHooks();
}

// A level script's event handler hears EmitEnded and LifeEnded while its state is current; a
// plain call raises the event.
TEST_F(FountainTest, ScriptEventHandlersHearEmitEndedAndLifeEnded)
{
    CGamePlayManager *const manager = CGamePlayManager::Create();
    scr_State *const L = manager->GetState();
    ASSERT_NE(L, nullptr);
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    if (!binder->IsRegistered(CParticleFountain::GetScriptTypeName()))
        binder->RegisterType(CParticleFountain::GetScriptTypeName(), CParticleFountain::BindScript);
    Make(0.0f);
    binder->SetGlobal(fountain.get(), CParticleFountain::GetScriptTypeName(), "Fountain");
    ASSERT_EQ(test_support::RunScriptChunk(
                  L, "Emits, Lives = 0, 0"
                     "S = { ParseEventHandler{ function() Fountain:EmitEnded() end,"
                     "                         function() Emits = Emits + 1 end },"
                     "      ParseEventHandler{ function() Fountain:LifeEnded() end,"
                     "                         function() Lives = Lives + 1 end } }"
                     "S._State = ParseState(S) SetState(S)"),
              "");
    fountain->Start();
    for (int tick = 1; tick <= 1000; ++tick)
        Tick();
    EXPECT_EQ(test_support::EvalScriptExpression(L, "Emits"), "1");
    EXPECT_EQ(test_support::EvalScriptExpression(L, "Lives"), "0");
    for (int tick = 1; tick <= 1000; ++tick)
        Tick();
    EXPECT_EQ(test_support::EvalScriptExpression(L, "Emits"), "1");
    EXPECT_EQ(test_support::EvalScriptExpression(L, "Lives"), "1");
    EXPECT_EQ(emitEnded, 1);
    EXPECT_EQ(lifeEnded, 1);
    // Called plainly, the event is raised: the handler and the fixture both hear it.
    ASSERT_EQ(test_support::RunScriptChunk(L, "Fountain:EmitEnded()"), "");
    EXPECT_EQ(test_support::EvalScriptExpression(L, "Emits"), "2");
    EXPECT_EQ(emitEnded, 2);
    ASSERT_EQ(test_support::RunScriptChunk(L, "SetState{ _State = ParseState{} }"), "");
    binder->RemoveGlobal("Fountain");
    fountain.reset();
    CGamePlayManager::DestroyInstance();
}

TEST_F(FountainTest, SpreadBelowOneIsTakenAsOne)
{
    Make(0.0f, 0.25f);
    fountain->Start();
    Tick();
    ASSERT_EQ(Active(), 1);
    const RwV3d arc = fountain->GetSlot(0).arc;
    EXPECT_GE(arc.x, -1.0f);
    EXPECT_LT(arc.x, 1.0f);
    EXPECT_GE(arc.y, 0.0f);
    EXPECT_LT(arc.y, 1.5f);
}

// The launch, flight and impact sounds are the audio objects the level had when the fountain read
// their names, played (two at each launch, one at each landing) only while the level still has
// them: one the level makes later is no sound of the fountain, and one its stream deleted is not
// touched, by the flights or by the fountain's end.
TEST_F(FountainTest, ItsSoundsAreTheAudioObjectsTheLevelHadWhenItReadTheirNames)
{
    test_support::LevelSounds sounds;
    sounds.Start();
    ASSERT_FALSE(HasFatalFailure());
    test_support::LevelSounds::AddWave("Whoosh");
    test_support::PacketEntities level;
    uint32_t n = 0;
    for (const test_support::LevelSounds::HeldCase &c : test_support::LevelSounds::kHeldCases) {
        SCOPED_TRACE(c.what);
        int launches = 0, landings = 0;
        const auto make = [&] { Make(0.0f, 8.0f, true, "Whoosh"); };
        const auto play = [&] {
            fountain->Start();
            bool was[CParticleFountain::kSlots] = {};
            for (int tick = 0; tick < 400 && landings == 0; ++tick) {
                Tick();
                for (int i = 0; i < CParticleFountain::kSlots; ++i) {
                    const bool active = fountain->GetSlot(i).active;
                    launches += active && !was[i];
                    landings += !active && was[i];
                    was[i] = active;
                }
            }
        };
        const size_t plays = sounds.HeldPlays(c, level, "Whoosh", RwsGuid{{0x7B00u + n++, 0, 0, 1}}, make, play);
        ASSERT_GT(landings, 0);
        EXPECT_EQ(plays, c.plays * size_t(2 * launches + landings));
        fountain->Stop();
        fountain.reset();
    }
    sounds.Stop();
}

// The arc's random ranges are the spread's whole part times 2000 (x and z) and 1500 (y) in 32 bits:
// a spread up to 2147483 spans them whole, and a wider one, or one that is no number, is taken as
// 2147483 instead of a range that wraps (to nothing at multiples of 2^28).
TEST_F(FountainTest, TheArcSpansTheSpreadUpToTheWidestThirtyTwoBitsHold)
{
    const float widest = 2147483.0f;
    const struct {
        const char *what;
        float spread;
        float taken;
    } cases[] = {
        {"a spread of a million", 1.0e6f, 1.0e6f},
        {"the widest", widest, widest},
        {"2^28", 268435456.0f, widest},
        {"4e9", 4.0e9f, widest},
        {"an endless spread", std::numeric_limits<float>::infinity(), widest},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Make(0.0f, c.spread);
        fountain->Start();
        // The first five flights, each as it leaves.
        std::vector<RwV3d> arcs;
        bool was[CParticleFountain::kSlots] = {};
        for (int tick = 0; tick < 200 && arcs.size() < 5; ++tick) {
            Tick();
            for (int i = 0; i < CParticleFountain::kSlots; ++i) {
                const bool active = fountain->GetSlot(i).active;
                if (active && !was[i])
                    arcs.push_back(fountain->GetSlot(i).arc);
                was[i] = active;
            }
        }
        ASSERT_EQ(arcs.size(), 5u);
        const float whole = std::floor(c.taken);
        // Float steps at these sizes: a part in 2^23 of the spread.
        const float step = c.taken / 8388608.0f;
        float highest = -std::numeric_limits<float>::infinity();
        for (const RwV3d &arc : arcs) {
            EXPECT_GE(arc.x, -c.taken - step);
            EXPECT_LT(arc.x, -c.taken + 2.0f * whole + step);
            EXPECT_GE(arc.y, 0.0f);
            EXPECT_LT(arc.y, 1.5f * whole + step);
            EXPECT_GE(arc.z, -c.taken - step);
            EXPECT_LT(arc.z, -c.taken + 2.0f * whole + step);
            highest = std::max({highest, arc.x, arc.z});
        }
        // Ten draws across the whole range: not all of them in its lowest tenth.
        EXPECT_GT(highest, -c.taken + 0.2f * whole);
        fountain.reset();
    }
}

}  // namespace
}  // namespace particles_test
