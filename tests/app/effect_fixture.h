// The game's particle effects on its own drawing device: the demo level's engine with the
// game's managers (logic, game play, scripts, physics), a particle bank loaded as the game loads
// one, and an entity made by the class factory from its attribute packet. The fixture deletes
// the entity, then unloads the bank, then stops the managers and the engine.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/stream.h"
#include "engine/world/world_attach.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/levels/level_loader.h"
#include "framework/shell/logic_manager.h"
#include "game/flow/game_play_manager.h"
#include "game/flow/script_manager.h"
#include "physics/physics_world.h"
#include "render/particles/particle_bank_format.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_system.h"
#include "tests/support/demo_level_engine.h"

namespace app_test {

// An emitter of the bank: thirty particles a second, each living a fifth of a second.
inline ParticleEmitterRecord EffectEmitter(const char *name)
{
    ParticleEmitterRecord emitter;
    emitter.name = name;
    emitter.rate = 30.0f;
    emitter.life = 0.2f;
    emitter.keyframes.resize(21);
    return emitter;
}

class GameEffectTest : public ::testing::Test {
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
        if (entity)
            entity->DeleteEntity();
        if (bank)
            EXPECT_TRUE(GetParticleResourceHandler().UnLoad(particle_format::kResourceType, bank));
        CPhysicsWorld::DestroyInstance();
        CScriptManager::DestroyInstance();
        CGamePlayManager::DestroyInstance();
        delete loader;
        CLogicManager::UnRegisterMessages();
        CLogicManager::Reset();
        engine.reset();
    }
    // The bank of these emitters and scripts (a small grey atlas), loaded as the game's particle
    // bank.
    void LoadParticleBank(ParticleBankRecord record)
    {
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
    // The entity of the class made by the class factory from the packet; deleted by the fixture.
    RWS::CAttributeHandler *Create(const char *className, std::vector<uint8_t> packet)
    {
        packetBytes = std::move(packet);
        AttributePacket opened;
        EXPECT_TRUE(AttributePacket::Open(packetBytes.data(), packetBytes.size(), opened));
        entity = ClassFactory::CreateByName(className, opened);
        return entity;
    }
    static bool Running(IParticleEmitter *effect) { return effect && effect->IsRunning(); }

    std::unique_ptr<test_support::DemoLevelEngine> engine;
    CLevelLoader *loader = nullptr;
    std::vector<uint8_t> bankBytes, packetBytes;
    void *bank = nullptr;
    RWS::CAttributeHandler *entity = nullptr;
};

}  // namespace app_test
