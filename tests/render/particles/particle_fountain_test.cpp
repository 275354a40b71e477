// The particle fountain, tick by tick: the launch turns after the start delay, the five
// slots, EmitEnded once at the emit end time with the flights in the air still landing, and
// a spread below 1.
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

    void Make(float delay, float spread = 8.0f, bool fixedTarget = true)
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

}  // namespace
}  // namespace particles_test
