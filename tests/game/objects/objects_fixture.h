// What the game-object tests share: running logic ticks with a physics world, the renderer's
// events installed, packets built in memory, and a game object that records its calls.
#pragma once

#include "framework/entities/attribute_packet.h"
#include "framework/entities/entity_registry.h"
#include "framework/shell/logic_manager.h"
#include "game/objects/game_classes.h"
#include "game/objects/game_object.h"
#include "physics/physics_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace objects_test {

inline RwsGuid Guid(uint32_t n) { return RwsGuid{{n, 0x0B1E0000u, 0x0000C7C7u, n * 13}}; }

// Packet bytes that stay alive with the test, and the checked view of them.
class PacketStore {
public:
    AttributePacket Add(const AttributePacketWriter &writer)
    {
        m_bytes.push_back(writer.Finish());
        AttributePacket packet;
        EXPECT_TRUE(AttributePacket::Open(m_bytes.back().data(), m_bytes.back().size(), packet));
        return packet;
    }

private:
    std::vector<std::vector<uint8_t>> m_bytes;
};

// How many subscriptions of the object an event holds.
template <class Event>
int SubscriptionsOf(const Event &event, const void *object)
{
    int count = 0;
    for (auto *node = event.GetHead(); node; node = node->next)
        if (node->delegate->GetObject() == object)
            ++count;
    return count;
}

// A game object whose suspension answer the test sets, and which logs its callbacks.
class RecordingObject : public CGameObject {
public:
    static const char *TypeName() { return "CRecordingObject"; }

    RecordingObject(const AttributePacket &packet, std::vector<std::string> *log_, const char *name_ = "object")
        : CGameObject(packet), log(log_), name(name_)
    {}

    const char *GetClassName() const override { return TypeName(); }
    void GetPosition2d(RwV2d &out) override { out = RwV2d{0.0f, 0.0f}; }
    bool IsSuspended() override { return suspended; }
    void Update() override { Log("update"); }
    void OnPrePhysicsStep() override { Log("pre-step"); }
    void OnPostPhysicsStep() override { Log("post-step"); }
    void OnPreRender() override { Log("pre-render"); }
    void OnPostRender() override { Log("post-render"); }
    void Resume() override
    {
        Log("resume");
        CGameObject::Resume();
    }
    void Suspend() override
    {
        Log("suspend");
        CGameObject::Suspend();
    }

    void Log(const char *what)
    {
        if (log)
            log->push_back(name + " " + what);
    }

    std::vector<std::string> *log;
    std::string name;
    bool suspended = false;
};

// Running logic ticks that step a physics world, with the renderer's events lent to the game
// objects as the renderer lends them.
class GameObjectFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As the game does first thing: the game classes are registered.
        LinkGameObjectClasses();
        CLogicManager::Reset();
        CLogicManager::RegisterMessages();
        CLogicManager::Resume();
        world = CPhysicsWorld::Create();
        CGameRenderEvents::Install(&preRender, &postRender, &renderWorld);
    }
    void TearDown() override
    {
        CGameRenderEvents::Remove();
        CPhysicsWorld::DestroyInstance();
        EntityRegistry::SetEntityNameList(nullptr, 0);
        EntityRegistry::Destroy();
        CLogicManager::UnRegisterMessages();
        CLogicManager::Reset();
    }

    static void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            CLogicManager::Poll();
    }
    void Render()
    {
        preRender.Raise();
        postRender.Raise();
    }

    // A packet of the class with an instance id and, when asked, a "CGameObject" section.
    AttributePacket Packet(const char *className, uint32_t id, int autoActivate = -1)
    {
        AttributePacketWriter writer(className);
        writer.InstanceId(Guid(id));
        if (autoActivate >= 0)
            writer.Section(CGameObject::TypeName())
                .CommandUInt32(CGameObject::kCmdAutoActivate, uint32_t(autoActivate));
        return packets.Add(writer);
    }

public:
    // The five callbacks and the suspension check of one object, as subscription counts.
    struct Subscriptions {
        int tick;  // the update and the suspension check share the running tick event
        int preStep, postStep, preRender, postRender;
        bool operator==(const Subscriptions &) const = default;
        friend std::ostream &operator<<(std::ostream &os, const Subscriptions &s)
        {
            return os << "tick " << s.tick << ", pre-step " << s.preStep << ", post-step " << s.postStep
                      << ", pre-render " << s.preRender << ", post-render " << s.postRender;
        }
    };
    Subscriptions Count(const CGameObject *object) const
    {
        const void *const owner = object;
        return {SubscriptionsOf(RunningTickEvent, owner), SubscriptionsOf(world->m_EventPrePhysicsStep, owner),
                SubscriptionsOf(world->m_EventPostPhysicsStep, owner), SubscriptionsOf(preRender, owner),
                SubscriptionsOf(postRender, owner)};
    }

protected:
    CPhysicsWorld *world = nullptr;
    CEvent<CVoid> preRender;
    CEvent<CVoid> postRender;
    CEvent<RwCamera *> renderWorld;
    PacketStore packets;
};

}  // namespace objects_test
