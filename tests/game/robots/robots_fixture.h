// The robot tests' ground: the player tests' world (the game flow, a physics world, boards and
// players made from packets), the robot classes, the level's goal that counts robots and
// points, a particle bank of the effects robots look for, and receivers that stand for the
// player's board in a contact.
#pragma once

#include "../../render/particles/particle_fixture.h"
#include "../player/player_fixture.h"
#include "framework/entities/attribute_handler.h"

#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/world/anim.h"
#include "engine/world/hanim.h"
#include "engine/world/skin.h"
#include "framework/runtime/game_clocks.h"
#include "game/actors/actor_appearance.h"
#include "game/actors/actor_classes.h"
#include "game/actors/appearance_template.h"
#include "game/enemies/enemy_classes.h"
#include "game/robots/enemy.h"
#include "game/robots/enemy_physics.h"
#include "game/flow/gameplay_flow.h"
#include "game/props/fatality_object.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_system.h"

#include <functional>

namespace robots_test {

// What touches a robot: the player's board (or another player object) with its shield up or
// down.
class FakeBoard : public ICollisionEventReceiver, public IObstacleCollider {
public:
    explicit FakeBoard(bool shielded) : shielded(shielded) {}
    uint32_t GetCollisionLayer() override { return 17; }
    void OnCollision(ICollisionEventReceiver *) override {}
    void OnSeparate(ICollisionEventReceiver *) override {}
    bool IsPlayer() override { return true; }
    void RespawnAtCurrentPoint() override {}
    bool IsShielded() override { return shielded; }
    bool shielded;
};

// One float for CommandFloats (the temporary lives to the end of the writer's statement).
inline const float *One(const float &value) { return &value; }

class RobotTest : public player_test::PlayerTest {
protected:
    // Costumes are animated clumps: the animation plug-ins are attached as in the game.
    void RegisterPlugins() override
    {
        PlayerTest::RegisterPlugins();
        ASSERT_TRUE(RtAnimInitialize());
        ASSERT_TRUE(RpHAnimPluginAttach());
        ASSERT_TRUE(RpSkinPluginAttach());
    }
    void SetUp() override
    {
        PlayerTest::SetUp();
        LinkGameActorClasses();
        LinkGameEnemyClasses();
        LinkGameRobotClasses();
        goal = CGameplayFlow::Create();
    }
    void TearDown() override
    {
        // The robots let go of their effects before the bank goes.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            (*it)->DeleteEntity();
        made.clear();
        if (particles) {
            EXPECT_TRUE(GetParticleResourceHandler().UnLoad("qelID_PARTICLEBANK", particles));
        }
        particles = nullptr;
        CGameplayFlow::DestroyInstance();
        PlayerTest::TearDown();
    }
    // The bank of the effects the robots use: the emitters "Spark" and "Boom" and the script
    // "Spawn", which runs the spark for two seconds (and the boss's "Geekdorfhands", the same).
    void LoadEffects()
    {
        using namespace particles_test;
        // The fake device keeps no pixels; the bank's atlas is written into a scratch buffer.
        RWSRCGLOBAL(stdFunc).fn[rwSTANDARDRASTERLOCK] = [](void *out, void *, RwInt32) -> RwBool {
            static RwUInt8 scratch[1 << 16];
            *static_cast<RwUInt8 **>(out) = scratch;
            return 1;
        };
        ParticleScriptRecord spawn{"Spawn", 2.0f, 0, {{0.0f, "Spark"}}};
        ParticleScriptRecord hands{"Geekdorfhands", 2.0f, 0, {{0.0f, "Spark"}}};
        bankBytes = Bytes(Bank({Emitter("Spark"), Emitter("Boom", 50.0f, 1.0f)}, {spawn, hands}));
        RwMemory memory = {bankBytes.data(), RwUInt32(bankBytes.size())};
        RwStream stream{};
        RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        uint32_t extra = 0;
        particles = GetParticleResourceHandler().Load("fx", "qelID_PARTICLEBANK", "", &stream,
                                                      RwUInt32(bankBytes.size()), extra);
        ASSERT_NE(particles, nullptr);
    }
    // A robot of the name at the position with the "CEnemy" (and other) commands `fill` writes.
    CEnemy *Robot(const char *name, RwV3d position = {0, 0, 0},
                  const std::function<void(AttributePacketWriter &)> &fill = nullptr)
    {
        return Named(Make<CEnemy>("CEnemy", name, position, fill));
    }
    // A costume template of the name dressed in a box clump, as a level's template entity.
    CActorAppearanceTemplate *Costume(const char *name)
    {
        const RwsGuid clump = player_test::Guid(500 + uint32_t(made.size()));
        LoadBoxClump((std::string(name) + "_box").c_str(), clump, 0.5f);
        if (HasFatalFailure())
            return nullptr;
        const uint32_t n = uint32_t(made.size() + 1);
        AttributePacketWriter writer("CActorAppearanceTemplate");
        writer.InstanceId(player_test::Guid(n));
        writer.Section("CSystemCommands").CommandGuid(RWS::CSystemCommands::kCmdAttachResource, clump);
        const AttributePacket packet = level.Open(writer);
        level.Name(player_test::Guid(n), name);
        auto *const costume =
            dynamic_cast<CActorAppearanceTemplate *>(ClassFactory::CreateByName("CActorAppearanceTemplate", packet));
        EXPECT_NE(costume, nullptr);
        if (costume) {
            EntityRegistry::Add(costume, player_test::Guid(n));
            made.push_back(costume);
        }
        return Named(costume);
    }
    CBoostBoard *Board(RwV3d position) { return Named(Make<CBoostBoard>("CBoostBoard", "BoostBoard", position)); }
    // Found by its instance name from now on, as a level stream's entities are.
    template <class T>
    static T *Named(T *entity)
    {
        if (entity)
            entity->AddToNameIndex();
        return entity;
    }

    CGameplayFlow *goal = nullptr;
    void *particles = nullptr;
    std::vector<uint8_t> bankBytes;
};

}  // namespace robots_test
