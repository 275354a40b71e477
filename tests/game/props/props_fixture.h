// What the level-prop tests share: the engine with the world and animation plug-ins, the
// game's script state, a running logic manager with a physics world, entities created by class
// name as a level stream creates them, clump resources of box atomics loaded into the registry,
// and the player's vehicle as a collision receiver with a body.
#pragma once

#include "engine/core/frame.h"
#include "engine/core/stream.h"
#include "engine/world/anim.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/hanim.h"
#include "engine/world/material.h"
#include "engine/world/skin.h"
#include "engine/world/world_attach.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/engine_resource.h"
#include "framework/levels/resource_registry.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/logic_manager.h"
#include "game/flow/game_play_manager.h"
#include "game/objects/damage.h"
#include "game/props/fatality_object.h"
#include "game/props/props_classes.h"
#include "physics/physics_world.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/packet_entities.h"
#include "tests/support/script_chunks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace props_test {

inline RwsGuid Guid(uint32_t n) { return RwsGuid{{n, 0x9A09u, 0x0036u, 0x0119u}}; }

inline RwMatrix Placed(const RwV3d &at)
{
    RwMatrix m;
    RwMatrixSetIdentity(&m);
    m.pos = at;
    return m;
}

// The player's vehicle: a receiver on the board's layer that can be protected.
class Player : public ICollisionEventReceiver, public IObstacleCollider {
public:
    uint32_t GetCollisionLayer() override { return 17; }
    void OnCollision(ICollisionEventReceiver *) override { ++collisions; }
    void OnSeparate(ICollisionEventReceiver *) override { ++separations; }
    bool IsPlayer() override { return player; }
    void RespawnAtCurrentPoint() override {}
    bool IsShielded() override { return isProtected; }
    bool player = true;
    bool isProtected = false;
    int collisions = 0;
    int separations = 0;
};

// The player as the damage rules reach it: records the death causes set. It lies dead only
// when the test says so.
class DeathRecorder : public IPlayerDamageLink {
public:
    DeathRecorder() { IPlayerDamageLink::Install(this); }
    ~DeathRecorder() override { IPlayerDamageLink::Remove(this); }
    IVehicle *GetPlayerVehicle() override { return nullptr; }
    void SetDeathCause(int cause) override { causes.push_back(cause); }
    bool HasDied() const override { return dead; }
    std::vector<int> causes;
    bool dead = false;
};

// The clump's first atomic, or null.
inline RpAtomic *FirstAtomic(RpClump *clump)
{
    RpAtomic *atomic = nullptr;
    RpClumpForAllAtomics(
        clump,
        [](RpAtomic *a, void *out) {
            *static_cast<RpAtomic **>(out) = a;
            return a;
        },
        &atomic);
    return atomic;
}

// A clump of one box atomic, `half` units from its origin on every side, at the offset.
inline RpClump *MakeBoxClump(float half = 1.0f, const RwV3d &offset = {0, 0, 0})
{
    RpGeometry *const geometry = RpGeometryCreate(8, 0, rpGEOMETRYPOSITIONS);
    RwV3d *const v = RpGeometryGetMorphTarget(geometry, 0)->verts;
    for (int i = 0; i < 8; ++i)
        v[i] = RwV3d{offset.x + (i & 1 ? half : -half), offset.y + (i & 2 ? half : -half),
                     offset.z + (i & 4 ? half : -half)};
    RpMorphTargetCalcBoundingSphere(RpGeometryGetMorphTarget(geometry, 0),
                                    &RpGeometryGetMorphTarget(geometry, 0)->boundingSphere);
    RpClump *const clump = RpClumpCreate();
    RwFrame *const frame = RwFrameCreate();
    RpClumpSetFrame(clump, frame);
    RpAtomic *const atomic = RpAtomicCreate();
    RpAtomicSetGeometry(atomic, geometry, 0);
    RpGeometryDestroy(geometry);
    RpAtomicSetFrame(atomic, frame);
    RpClumpAddAtomic(clump, atomic);
    return clump;
}
// A box clump (MakeBoxClump) whose atomic has one white material.
inline RpClump *MakeMaterialClump()
{
    RpClump *const clump = MakeBoxClump();
    RpAtomic *const atomic = FirstAtomic(clump);
    RpMaterial *const material = RpMaterialCreate();
    RpMaterialListAppendMaterial(&RpAtomicGetGeometry(atomic)->matList, material);
    RpMaterialDestroy(material);
    return clump;
}

class PropsTest : public engine_test::EngineTest {
protected:
    void RegisterPlugins() override
    {
        ASSERT_TRUE(RtAnimInitialize());
        ASSERT_TRUE(RpWorldPluginAttach());
        ASSERT_TRUE(RpHAnimPluginAttach());
        ASSERT_TRUE(RpSkinPluginAttach());
    }
    void SetUp() override
    {
        EngineTest::SetUp();
        LinkGamePropsClasses();
        CLogicManager::Reset();
        CLogicManager::RegisterMessages();
        CLogicManager::Resume();
        manager = CGamePlayManager::Create();
        L = manager->GetState();
        ASSERT_NE(L, nullptr);
        CPhysicsWorld::Create();
    }
    void TearDown() override
    {
        EntityRegistry::DeleteAll();
        for (pkRigidBody *body : bodies) {
            CPhysicsWorld::GetExisting()->RemoveEntity(body);
            body->RemoveReference();
        }
        CPhysicsWorld::DestroyInstance();
        ResourceRegistry::UnloadAll();
        level.ForgetNames();
        CGamePlayManager::DestroyInstance();
        CLogicManager::UnRegisterMessages();
        CLogicManager::Reset();
        EngineTest::TearDown();
    }

    // Gives the GUID its instance name in the entity-name list.
    void Name(uint32_t id, const char *name) { level.Name(Guid(id), name); }
    AttributePacket Open(const AttributePacketWriter &writer) { return level.Open(writer); }
    // Created, registered and indexed by name as a level stream's creation chunk does; the
    // first stream processed follows.
    RWS::CAttributeHandler *Create(const AttributePacketWriter &writer) { return level.CreateInLevel(writer); }
    template <class T>
    T *CreateAs(const AttributePacketWriter &writer)
    {
        return dynamic_cast<T *>(Create(writer));
    }
    // A packet of the class for the entity id with the transform.
    static AttributePacketWriter Packet(const char *className, uint32_t id, const RwMatrix &transform,
                                        const std::vector<uint32_t> &models = {})
    {
        AttributePacketWriter writer(className);
        writer.InstanceId(Guid(id));
        writer.Section("CSystemCommands").CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, transform);
        for (const uint32_t model : models)
            writer.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(0x7000 + model));
        return writer;
    }
    void *LoadResource(const char *name, uint32_t id, const char *type, const std::vector<uint8_t> &bytes)
    {
        resourceBytes.push_back(bytes);
        std::vector<uint8_t> &data = resourceBytes.back();
        data.reserve(data.size() + 1);
        RwMemory memory = {data.data(), RwUInt32(data.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        if (!stream)
            return nullptr;
        void *const resource =
            ResourceRegistry::LoadEmbedded(name, Guid(0x7000 + id), type, stream, RwUInt32(data.size()));
        RwStreamClose(stream, nullptr);
        return resource;
    }
    void LoadBoxModel(const char *name, uint32_t id, float half = 1.0f)
    {
        RpClump *const clump = MakeBoxClump(half);
        const std::vector<uint8_t> bytes =
            engine_test::WrittenBytes([clump](RwStream *s) { RpClumpStreamWrite(clump, s); });
        RpClumpDestroy(clump);
        ASSERT_NE(LoadResource(name, id, "rwID_CLUMP", bytes), nullptr) << name;
    }
    // A keyframed sphere body of the player at the position.
    pkRigidBody *AddPlayerBody(Player &player, const pkVector4 &position, float radius = 0.5f)
    {
        auto *const sphere = new pkSphereShape(radius);
        pkRigidBodyCinfo info;
        info.shape = sphere;
        info.position = position;
        info.motionType = PK_MOTION_KEYFRAMED;
        info.collisionFilterInfo = 17;
        auto *const body = new pkRigidBody(info);
        sphere->RemoveReference();
        body->AddProperty(0, static_cast<ICollisionEventReceiver *>(&player));
        CPhysicsWorld::GetExisting()->AddEntity(body);
        bodies.push_back(body);
        return body;
    }
    std::string Eval(const std::string &expression) { return test_support::EvalScriptExpression(L, expression); }
    static void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            CLogicManager::Poll();
    }
    static uint32_t Now() { return GetGameClockMs(); }

    RWS::CEngineResource engineResources;
    CGamePlayManager *manager = nullptr;
    scr_State *L = nullptr;
    test_support::PacketEntities level;
    std::deque<std::vector<uint8_t>> resourceBytes;
    std::vector<pkRigidBody *> bodies;
};

}  // namespace props_test
