// The actor's costume change on the game's own drawing device: toggling shows the particle
// bank's costume effect, setting a costume does not, and an actor without the bank's effect
// still changes its costume. The game's whole drawing device comes up as the game starts it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/stream.h"
#include "engine/world/world_attach.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/level_loader.h"
#include "framework/shell/logic_manager.h"
#include "game/actors/actor.h"
#include "game/flow/game_play_manager.h"
#include "game/flow/script_manager.h"
#include "physics/physics_world.h"
#include "render/particles/particle_bank_format.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_system.h"
#include "tests/game/actors/actor_packet.h"
#include "tests/support/demo_level_engine.h"

namespace {

RwsGuid Guid(uint32_t n) { return RwsGuid{{n, 0xAC70u, 0x0003u, 0x0004u}}; }

class ActorEffectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = std::make_unique<test_support::DemoLevelEngine>(64, 48);
        ASSERT_NE(engine->Camera(), nullptr);
        loader = new CLevelLoader();
        CLogicManager::Reset();
        CLogicManager::RegisterMessages();
        CLogicManager::Resume();
        CGamePlayManager::Create();
        CScriptManager::Create();
        CPhysicsWorld::Create();
    }
    void TearDown() override
    {
        if (actor)
            actor->DeleteEntity();
        if (bank) {
            EXPECT_TRUE(GetParticleResourceHandler().UnLoad(particle_format::kResourceType, bank));
        }
        CPhysicsWorld::DestroyInstance();
        CScriptManager::DestroyInstance();
        CGamePlayManager::DestroyInstance();
        delete loader;
        CLogicManager::UnRegisterMessages();
        CLogicManager::Reset();
        engine.reset();
    }
    // The game's particle bank with one effect of the name.
    void LoadBank(const char *effectName)
    {
        ParticleBankRecord record;
        ParticleEmitterRecord effect;
        effect.name = effectName;
        effect.rate = 30.0f;
        effect.life = 0.2f;
        effect.keyframes.resize(21);
        record.emitters.push_back(effect);
        record.atlasWidth = record.atlasHeight = 4;
        record.atlas.assign(4 * 4 * 4, 0x80);
        std::string error;
        ASSERT_TRUE(WriteParticleBank(record, &bankBytes, &error)) << error;
        RwMemory memory = {bankBytes.data(), RwUInt32(bankBytes.size())};
        RwStream stream{};
        RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        uint32_t extra = 0;
        bank = GetParticleResourceHandler().Load("fx", particle_format::kResourceType, "", &stream,
                                                 RwUInt32(bankBytes.size()), extra);
        ASSERT_NE(bank, nullptr);
    }
    CActor *Make()
    {
        packetBytes = actors_test::ActorPacketBytes(Guid(1), RwV3d{1, 0, 2});
        AttributePacket packet;
        EXPECT_TRUE(AttributePacket::Open(packetBytes.data(), packetBytes.size(), packet));
        actor = dynamic_cast<CActor *>(ClassFactory::CreateByName("CActor", packet));
        return actor;
    }

    std::unique_ptr<test_support::DemoLevelEngine> engine;
    CLevelLoader *loader = nullptr;
    std::vector<uint8_t> bankBytes, packetBytes;
    void *bank = nullptr;
    CActor *actor = nullptr;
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
