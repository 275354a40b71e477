// The hover board's particle effects on the game's own drawing device, with a particle bank
// holding the effects the board makes: each death cause starts its own effect (the explosion,
// the electric discharge) or none, and the respawn ends them; the sensor state's glow follows
// the state and the pads' trails run while their effects do. A bank without them leaves the
// board working without effects. The engine's hum starts with the sensor state's effect.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_object.h"
#include "audio/audio_startup.h"
#include "audio/audio_system.h"
#include "audio/duv_audio.h"
#include "engine/core/stream.h"
#include "engine/world/world_attach.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/level_loader.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/logic_manager.h"
#include "game/player/boost_board.h"
#include "host/sound/sound_encoder.h"
#include "host/sound/sound_system.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"
#include "render/particles/particle_bank_format.h"
#include "render/particles/particle_emitter.h"
#include "tests/app/effect_fixture.h"

namespace {

RwsGuid BoardGuid(uint32_t n) { return RwsGuid{{n, 0xB0A7u, 0x0003u, 0x0004u}}; }

const char *const kBoardEffects[] = {"SpeedState", "ShieldState", "JumpState", "SpeedActive", "JumpActive",
                                     "JorvExplode"};

class BoardEffectTest : public app_test::GameEffectTest {
protected:
    // The game's particle bank: the board's scripts (each running one emitter) and the electric
    // emitter, or only the named emitter.
    void LoadBank(bool boardEffects)
    {
        ParticleBankRecord record;
        for (const char *name : {"Glow", "ElectricDeath"}) {
            record.emitters.push_back(app_test::EffectEmitter(boardEffects ? name : "SomethingElse"));
            if (!boardEffects)
                break;
        }
        if (boardEffects)
            for (const char *name : kBoardEffects) {
                ParticleScriptRecord s;
                s.name = name;
                s.entries.push_back({0.0f, "Glow"});
                record.scripts.push_back(s);
            }
        LoadParticleBank(record);
    }
    CBoostBoard *Make()
    {
        AttributePacketWriter writer("CBoostBoard");
        writer.InstanceId(BoardGuid(1));
        RwMatrix m;
        RwMatrixSetIdentity(&m);
        m.pos = {0, 5, 0};
        writer.Section("CSystemCommands").CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, m);
        return dynamic_cast<CBoostBoard *>(Create("CBoostBoard", writer.Finish()));
    }
};

TEST_F(BoardEffectTest, EachDeathCauseStartsItsEffectAndTheRespawnEndsThem)
{
    struct Case {
        int cause;
        bool explosion;
        bool electric;
    };
    const Case cases[] = {{0, true, false},  {1, false, false}, {2, false, false}, {3, false, false},
                          {4, false, true},  {5, false, false}, {6, false, false}, {7, false, false}};
    LoadBank(true);
    CBoostBoard *const b = Make();
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->GetExplosionEffect(), nullptr);
    ASSERT_NE(b->GetElectricDeathEffect(), nullptr);
    for (const Case &c : cases) {
        b->SetDeathEffect(c.cause);
        EXPECT_EQ(Running(b->GetExplosionEffect()), c.explosion) << c.cause;
        EXPECT_EQ(Running(b->GetElectricDeathEffect()), c.electric) << c.cause;
        b->RespawnAtCurrentRespawnPoint();
        EXPECT_FALSE(Running(b->GetExplosionEffect())) << c.cause;
        EXPECT_FALSE(Running(b->GetElectricDeathEffect())) << c.cause;
    }
    // The explosion is a script of the bank that emits where the board died.
    b->SetDeathEffect(0);
    for (int i = 0; i < 10; ++i)
        CLogicManager::Poll();
    EXPECT_GT(ParticleEmitterRuntime::GetLiveCount(false), 0u);
}

TEST_F(BoardEffectTest, TheSensorStatesGlowAndThePadsTrailsRunWithTheirEffects)
{
    LoadBank(true);
    CBoostBoard *const b = Make();
    ASSERT_NE(b, nullptr);
    b->SelectSensorState(CBoostBoard::SENSOR_SPEED);
    EXPECT_TRUE(Running(b->GetStateEffect(CBoostBoard::SENSOR_SPEED)));
    EXPECT_FALSE(Running(b->GetStateEffect(CBoostBoard::SENSOR_JUMP)));
    b->ReceivePadEffect(CBoostBoard::PAD_SPEED);
    EXPECT_TRUE(Running(b->GetActiveEffect(CBoostBoard::PAD_SPEED)));
    // The boost runs out: its trail stops.
    const uint32_t end = GetGameClockMs() + b->GetSpeedBoostDuration();
    while (int32_t(end - GetGameClockMs()) > 0)
        CGameClocks::AdvanceGameClock();
    b->Update();
    EXPECT_FALSE(b->IsSpeedBoostActive());
    EXPECT_FALSE(Running(b->GetActiveEffect(CBoostBoard::PAD_SPEED)));
    // Another state: the old glow stops, the new one runs.
    b->CycleSensorState(+1);
    EXPECT_FALSE(Running(b->GetStateEffect(CBoostBoard::SENSOR_SPEED)));
    EXPECT_TRUE(Running(b->GetStateEffect(CBoostBoard::SENSOR_SHIELD)));
    b->SelectSensorState(CBoostBoard::SENSOR_JUMP);
    b->ReceivePadEffect(CBoostBoard::PAD_JUMP);
    EXPECT_TRUE(Running(b->GetActiveEffect(CBoostBoard::PAD_JUMP)));
    EXPECT_EQ(b->GetActiveEffect(CBoostBoard::PAD_SHIELD), nullptr);  // the shield shows as its bubble
}

TEST_F(BoardEffectTest, WithoutTheBanksEffectsTheBoardDiesAndRespawnsWithoutThem)
{
    LoadBank(false);
    CBoostBoard *const b = Make();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetExplosionEffect(), nullptr);
    EXPECT_EQ(b->GetElectricDeathEffect(), nullptr);
    EXPECT_EQ(b->GetStateEffect(CBoostBoard::SENSOR_JUMP), nullptr);
    for (int cause = 0; cause < 8; ++cause)
        b->SetDeathEffect(cause);
    b->SelectSensorState(CBoostBoard::SENSOR_SPEED);
    b->ReceivePadEffect(CBoostBoard::PAD_SPEED);
    EXPECT_TRUE(b->IsSpeedBoostActive());
    b->RespawnAtCurrentRespawnPoint();
    EXPECT_FLOAT_EQ(b->GetMatrix()->pos.y, 5.0f);
}

}  // namespace

namespace {

// The engine's hum, on the audio stack's loopback output: started silent when the board shows
// with its sensor state's effect, pitched 3 r and loud 0.25 + 0.75 r for the share r of the top
// speed at the third speed level that the board makes across the ground (its vertical speed
// left out), and stopped when the board hides.
class BoardEngineTest : public BoardEffectTest {
protected:
    void SetUp() override
    {
        BoardEffectTest::SetUp();
        snd::CreateOptions options;
        options.output = snd::Output::Loopback;
        snd::SetCreateOptions(options);
        AudioStartup();
        ASSERT_NE(DUVAudio::GetExisting(), nullptr);
        const std::vector<uint8_t> wave = snd::EncodeWave(snd::MakeTone(100, 22050, 1, 22050), 1, 22050);
        ASSERT_GE(DUVAudio::GetExisting()->AddWave("BoardEngine", wave.data(), uint32_t(wave.size()), true), 0);
        // The audio object goes by its instance name, from the level's name list.
        std::strncpy(name.name, "BoardEngine", sizeof name.name - 1);
        name.guid = BoardGuid(2);
        EntityRegistry::SetEntityNameList(&name, 1);
        AttributePacketWriter writer(CAudioObject::TypeName());
        writer.InstanceId(BoardGuid(2));
        writer.Section(CAudioObject::TypeName()).CommandString(CAudioObject::kCmdVariant0, "BoardEngine");
        soundBytes = writer.Finish();
        AttributePacket packet;
        ASSERT_TRUE(AttributePacket::Open(soundBytes.data(), soundBytes.size(), packet));
        hum = std::make_unique<CAudioObject>(packet);
        hum->HandleAttributes(packet);
    }
    void TearDown() override
    {
        if (entity)
            entity->DeleteEntity();
        entity = nullptr;
        hum.reset();
        EntityRegistry::SetEntityNameList(nullptr, 0);
        AudioShutdown();
        snd::SetCreateOptions(snd::CreateOptions{});
        BoardEffectTest::TearDown();
    }
    CAudioObject *Hum() { return CAudioSystem::GetExisting()->FindObject("BoardEngine"); }

    EntityNameRecord name = {};
    std::vector<uint8_t> soundBytes;
    std::unique_ptr<CAudioObject> hum;
};

TEST_F(BoardEngineTest, TheHumFollowsTheSpeedAcrossTheGround)
{
    struct Case {
        pkVector4 velocity;
        float ratio;
    };
    const Case cases[] = {
        {pkVector4(0, 0, 0), 0.0f},      {pkVector4(30, 0, 0), 0.5f},  {pkVector4(30, 25, 0), 0.5f},
        {pkVector4(0, -40, -15), 0.25f}, {pkVector4(36, 0, 48), 1.0f},
    };
    LoadBank(true);
    CBoostBoard *const b = Make();
    ASSERT_NE(b, nullptr);
    ASSERT_NE(Hum(), nullptr);
    ASSERT_NE(b->GetStateEffect(b->GetBoardSensorState()), nullptr);
    b->Activate();
    ASSERT_TRUE(b->IsEngineSoundPlaying());
    const CAudioObjectInstance *const instance = Hum()->GetInstance(b->GetSoundOwner());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->m_currentWave, "BoardEngine");
    EXPECT_FLOAT_EQ(instance->m_volume, 0.0f);
    EXPECT_FLOAT_EQ(b->GetSpeedMax(3), 60.0f);
    for (const Case &c : cases) {
        b->GetPhysicsEntity()->SetLinearVelocity(c.velocity);
        b->Update();
        EXPECT_NEAR(b->EngineSpeedRatio(), c.ratio, 1e-5f) << c.velocity.x << " " << c.velocity.z;
        EXPECT_NEAR(instance->m_frequency, 3.0f * c.ratio * 22050.0f, 0.05f) << c.ratio;
        EXPECT_NEAR(instance->m_volume, 0.25f + 0.75f * c.ratio, 1e-5f) << c.ratio;
    }
    b->Deactivate();
    EXPECT_FALSE(b->IsEngineSoundPlaying());
    EXPECT_EQ(Hum()->GetInstance(b->GetSoundOwner()), nullptr);
    // Shown again, it hums again.
    b->Activate();
    EXPECT_TRUE(b->IsEngineSoundPlaying());
    EXPECT_NE(Hum()->GetInstance(b->GetSoundOwner()), nullptr);
}

// A board whose top speed at the third level is nought or below (its maximum speed, or a speed
// bonus of -100 % or less) hums at idle however it moves: pitch 0, loudness 0.25.
TEST_F(BoardEngineTest, WithoutATopSpeedTheHumIdles)
{
    struct Case {
        float maximumSpeed, bonusPercent;
        pkVector4 velocity;
    };
    const Case cases[] = {
        {0.0f, 0.0f, pkVector4(30, 0, 0)},      {0.0f, 0.0f, pkVector4(0, 0, 0)},
        {-60.0f, 0.0f, pkVector4(30, 0, 0)},    {60.0f, -100.0f, pkVector4(0, 0, 48)},
        {60.0f, -150.0f, pkVector4(36, 0, 48)},
    };
    LoadBank(true);
    CBoostBoard *const b = Make();
    ASSERT_NE(b, nullptr);
    ASSERT_NE(Hum(), nullptr);
    b->Activate();
    ASSERT_TRUE(b->IsEngineSoundPlaying());
    const CAudioObjectInstance *const instance = Hum()->GetInstance(b->GetSoundOwner());
    ASSERT_NE(instance, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "maximum " << c.maximumSpeed << ", bonus " << c.bonusPercent << ", "
                                        << c.velocity.x << " " << c.velocity.z);
        AttributePacketWriter writer("CBoostBoard");
        writer.InstanceId(BoardGuid(1));
        writer.Section("CBoostBoard")
            .CommandFloats(CBoostBoard::kCmdMaximumSpeed, &c.maximumSpeed, 1)
            .CommandFloats(CBoostBoard::kCmdSpeedBonus + 2, &c.bonusPercent, 1);
        const std::vector<uint8_t> bytes = writer.Finish();
        AttributePacket packet;
        ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
        b->HandleAttributes(packet);
        b->GetPhysicsEntity()->SetLinearVelocity(c.velocity);
        b->Update();
        EXPECT_EQ(b->EngineSpeedRatio(), 0.0f);
        EXPECT_EQ(instance->m_frequency, 0.0f);
        EXPECT_FLOAT_EQ(instance->m_volume, 0.25f);
    }
}

}  // namespace
