// The particle system: effects by name, the tick on the running-tick event, Flush, and the
// resource handler that brings the system up and down with its bank.
#include "particle_fixture.h"

#include "framework/shell/logic_manager.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_script.h"

namespace particles_test {
namespace {

class SystemTest : public ParticleEngineTest {
protected:
    void SetUp() override
    {
        ParticleEngineTest::SetUp();
        // An emitter and a script both named "Both", an emitter "OnlyEmitter", a script
        // "OnlyScript", and "s:" as an emitter name.
        ParticleScriptRecord both{"Both", 1.0f, 0, {{0.0f, "OnlyEmitter"}}};
        ParticleScriptRecord only{"OnlyScript", 1.0f, 0, {{0.0f, "Both"}}};
        LoadResource(Bytes(Bank({Emitter("Both"), Emitter("OnlyEmitter"), Emitter("s:")}, {both, only})));
    }
    void TearDown() override
    {
        UnloadResource();
        ParticleEngineTest::TearDown();
    }

};

enum class Made { Nothing, Emitter, Script };

Made KindOf(IParticleEmitter *effect)
{
    if (!effect)
        return Made::Nothing;
    const Made kind = dynamic_cast<CParticleScript *>(effect) ? Made::Script : Made::Emitter;
    effect->Release();
    return kind;
}

TEST_F(SystemTest, CreateEffectFollowsThePrefix)
{
    struct Case {
        const char *name;
        Made made;
    };
    const Case cases[] = {
        {"s:Both", Made::Script},          {"S:Both", Made::Script},      {"e:Both", Made::Emitter},
        {"E:Both", Made::Emitter},         {"Both", Made::Script},        {"OnlyEmitter", Made::Emitter},
        {"s:OnlyEmitter", Made::Nothing},  {"e:OnlyScript", Made::Nothing}, {"OnlyScript", Made::Script},
        {"s:", Made::Emitter},             {"both", Made::Nothing},       {"", Made::Nothing},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KindOf(CParticleSystem::CreateEffect(c.name)), c.made) << c.name;
    EXPECT_EQ(CParticleSystem::CreateEffect(nullptr), nullptr);
    EXPECT_EQ(ParticleEmitterRuntime::GetEmitterCount(), 0u);
}

TEST_F(SystemTest, RunningTickDrivesTheEffectsAndFlushEmptiesThePools)
{
    CParticleScript *const script = CParticleSystem::CreateScript("Both");
    CParticleEmitter *const emitter = CParticleSystem::CreateEmitter("Both");
    ASSERT_NE(script, nullptr);
    ASSERT_NE(emitter, nullptr);
    script->Start();
    emitter->Start();
    RunningTickEvent.Raise();
    RunningTickEvent.Raise();
    // Scripts tick before emitters: the emitter the script starts on the first tick emits on
    // that tick already, as the emitter started before it does.
    EXPECT_EQ(ParticleEmitterRuntime::GetLiveCount(false), 4u);
    CParticleSystem::GetExisting()->Flush();
    EXPECT_EQ(ParticleEmitterRuntime::GetLiveCount(false), 0u);
    PausedTickEvent.Raise();
    EXPECT_EQ(ParticleEmitterRuntime::GetLiveCount(false), 0u);
    script->Release();
    emitter->Release();
}

TEST_F(SystemTest, SecondBankIsRefusedAndTheFirstStays)
{
    CParticleEmitter *const live = CParticleSystem::CreateEmitter("Both");
    ASSERT_NE(live, nullptr);
    std::vector<uint8_t> other = Bytes(Bank({Emitter("Other")}));
    RwMemory memory = {other.data(), RwUInt32(other.size())};
    RwStream stream{};
    RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    uint32_t extra = 0;
    EXPECT_EQ(GetParticleResourceHandler().Load("other", "qelID_PARTICLEBANK", "", &stream, RwUInt32(other.size()), extra),
              nullptr);
    EXPECT_EQ(live->GetDefinition(), CParticleBank::GetExisting()->FindEmitterDefinition("Both"));
    EXPECT_EQ(CParticleSystem::CreateEmitter("Other"), nullptr);
    live->Release();
}

TEST_F(SystemTest, NoBankNoEffects)
{
    ASSERT_TRUE(GetParticleResourceHandler().UnLoad("qelID_PARTICLEBANK", resource));
    resource = nullptr;
    EXPECT_EQ(CParticleSystem::CreateEffect("Both"), nullptr);
    EXPECT_EQ(CParticleSystem::CreateEmitter("Both"), nullptr);
    EXPECT_EQ(CParticleSystem::CreateScript("Both"), nullptr);
}

}  // namespace
}  // namespace particles_test
