// The weapons' and projectiles' ground: the player fixture with the scene's worlds, a level
// goal that counts shots and hits, the audio stack on the loopback output with the weapons'
// sounds as audio objects, an input manager with a focus id, pools of projectiles by instance
// name, and things to hit on a collision layer (a receiver, and a fixed body for it).
#pragma once

#include "player_fixture.h"

#include "framework/shell/logic_manager.h"
#include "game/flow/gameplay_flow.h"
#include "game/player/projectile.h"
#include "game/player/weapon.h"
#include "physics/physics_entity.h"
#include "platform/input_manager_base.h"

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace weapon_test {

class TestInput : public CInputManagerBase {
public:
    void Reserved() override {}
    bool IsRumbleEnabled() override { return false; }
    void SetRumbleEnabled(bool) override {}
    void Rumble(float, int32_t, bool) override {}
};

// Something a projectile hits, on a layer; it counts the projectile damage it receives.
class Target : public ICollisionEventReceiver, public IReceivesProjectileDamage {
public:
    explicit Target(uint32_t layer) : m_layer(layer) {}
    uint32_t GetCollisionLayer() override { return m_layer; }
    void OnCollision(ICollisionEventReceiver *) override {}
    void OnSeparate(ICollisionEventReceiver *) override {}
    void ReceiveProjectileDamage(uint32_t amount, bool fromPlayer, bool) override
    {
        damage += amount;
        ++hits;
        byPlayer = fromPlayer;
    }
    uint32_t damage = 0;
    uint32_t hits = 0;
    bool byPlayer = false;

private:
    uint32_t m_layer;
};

// An owner standing at a place, facing along +z unless turned.
class Owner : public IWeaponCollectionOwner {
public:
    Owner()
    {
        RwMatrixSetIdentity(&matrix);
        matrix.pos = {0, 1, 0};
    }
    const RwMatrix *GetMatrix() override { return &matrix; }
    RwMatrix GetBoneMatrix(int32_t) override { return matrix; }
    void GetVelocity(RwV3d *out) override { *out = velocity; }
    bool IsPlayer() override { return player; }
    RwMatrix matrix;
    RwV3d velocity = {0, 0, 0};
    bool player = true;
};

const char *const kWeaponSounds[] = {"FireMGun",       "FireMissile",  "FireSBomb",
                                     "WeaponRicochet", "RobotExplode", "WeaponMissileFly"};

class WeaponTest : public player_test::PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        MakeSceneWorlds();
        goal = CGameplayFlow::Create();
        StartSounds({std::begin(kWeaponSounds), std::end(kWeaponSounds)},
                    snd::EncodeWave(snd::MakeTone(880, 2205, 1, 22050), 1, 22050), 0x700);
        if (HasFatalFailure())
            return;
        input = std::make_unique<TestInput>();
        focus = input->AcquireFocus();
    }
    void TearDown() override
    {
        DeleteMade();
        for (pkRigidBody *body : bodies) {
            if (body->GetWorld())
                world->RemoveEntity(body);
            body->RemoveReference();
        }
        bodies.clear();
        input.reset();
        StopSounds();
        CGameplayFlow::DestroyInstance();
        DropSceneWorlds();
        PlayerTest::TearDown();
    }

    // An entity found by its name as the level loader files it.
    template <class T>
    T *Pooled(const char *className, const char *name, RwV3d at = {0, -50, 0})
    {
        T *const object = Make<T>(className, name, at);
        if (object)
            object->AddToNameIndex();
        return object;
    }
    // A fixed box on the layer whose receiver is the target (property key 0).
    pkRigidBody *Body(ICollisionEventReceiver *receiver, uint32_t layer, RwV3d centre, float half)
    {
        auto *const box = new pkBoxShape(pkVector4(half, half, half));
        pkRigidBodyCinfo info;
        info.shape = box;
        info.position = pkVector4(centre.x, centre.y, centre.z);
        info.motionType = PK_MOTION_FIXED;
        info.collisionFilterInfo = layer;
        auto *const body = new pkRigidBody(info);
        box->RemoveReference();
        body->AddProperty(0, receiver);
        world->AddEntity(body);
        bodies.push_back(body);
        return body;
    }
    // One logic tick: the game clock, the objects' updates and the physics step.
    void Tick()
    {
        CGameClocks::AdvanceGameClock();
        RunningTickEvent.Raise();
    }

    CGameplayFlow *goal = nullptr;
    std::unique_ptr<TestInput> input;
    int32_t focus = -1;
    std::vector<pkRigidBody *> bodies;
};

}  // namespace weapon_test
