// The actor's costume change on the game's own drawing device: toggling shows the particle
// bank's costume effect, setting a costume does not, and an actor without the bank's effect
// still changes its costume. The game's whole drawing device comes up as the game starts it.
#include <gtest/gtest.h>

#include "framework/shell/logic_manager.h"
#include "game/actors/actor.h"
#include "render/particles/particle_bank_format.h"
#include "render/particles/particle_emitter.h"
#include "tests/app/effect_fixture.h"
#include "tests/game/actors/actor_packet.h"

namespace {

RwsGuid Guid(uint32_t n) { return RwsGuid{{n, 0xAC70u, 0x0003u, 0x0004u}}; }

class ActorEffectTest : public app_test::GameEffectTest {
protected:
    // The game's particle bank with one effect of the name.
    void LoadBank(const char *effectName)
    {
        ParticleBankRecord record;
        record.emitters.push_back(app_test::EffectEmitter(effectName));
        LoadParticleBank(record);
    }
    CActor *Make()
    {
        return dynamic_cast<CActor *>(Create("CActor", actors_test::ActorPacketBytes(Guid(1), RwV3d{1, 0, 2})));
    }
};

TEST_F(ActorEffectTest, TogglingTheCostumeStartsTheCostumeEffectWhereSettingItDoesNot)
{
    LoadBank("CostumeChange");
    CActor *const a = Make();
    ASSERT_NE(a, nullptr);
    IParticleEmitter *const puff = a->GetCostumeEffect();
    ASSERT_NE(puff, nullptr);
    EXPECT_FALSE(puff->IsRunning());
    a->ScriptSetCostume(0);
    EXPECT_FALSE(puff->IsRunning());
    a->ToggleCostume();
    EXPECT_TRUE(puff->IsRunning());
    // Thirty a second: some are out within a fifth of a second.
    for (int i = 0; i < 10; ++i)
        CLogicManager::Poll();
    EXPECT_GT(ParticleEmitterRuntime::GetLiveCount(false), 0u);
}

TEST_F(ActorEffectTest, WithoutTheBanksCostumeEffectTheCostumeStillChanges)
{
    LoadBank("SomethingElse");
    CActor *const a = Make();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetCostumeEffect(), nullptr);
    a->ToggleCostume();
    EXPECT_EQ(a->ScriptGetCostume(), a->GetAppearance()->GetCurrentClumpIndex());
}

}  // namespace
