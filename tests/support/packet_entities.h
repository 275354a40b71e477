// Entities made from attribute packets as a level makes them, for the programs whose libraries
// include the framework's entities: the packets stay alive with their entities, instance names
// come from an entity-name list of the test's own, and what was made is deleted again.
#pragma once

#include "framework/entities/attribute_handler.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

namespace test_support {

class PacketEntities {
public:
    PacketEntities() = default;
    PacketEntities(const PacketEntities &) = delete;
    PacketEntities &operator=(const PacketEntities &) = delete;
    ~PacketEntities() { Clear(); }

    // The writer's packet, kept as long as this lasts (entities may point into it).
    AttributePacket Open(const AttributePacketWriter &writer)
    {
        m_packets.push_back(writer.Finish());
        AttributePacket packet;
        EXPECT_TRUE(AttributePacket::Open(m_packets.back().data(), m_packets.back().size(), packet));
        return packet;
    }
    // An entity of a registered class, made by the class factory and deleted by Clear; null
    // when the factory makes none.
    RWS::CAttributeHandler *Create(const AttributePacketWriter &writer)
    {
        const AttributePacket packet = Open(writer);
        RWS::CAttributeHandler *const entity = ClassFactory::CreateByName(packet.GetClassName(), packet);
        if (entity)
            m_made.push_back(entity);
        return entity;
    }
    // As a level stream's creation chunk makes it: registered under its id and indexed by
    // name, then its first stream processed; the entity registry owns it (DeleteAll).
    RWS::CAttributeHandler *CreateInLevel(const AttributePacketWriter &writer)
    {
        const AttributePacket packet = Open(writer);
        RWS::CAttributeHandler *const entity = ClassFactory::CreateByName(packet.GetClassName(), packet);
        if (!entity)
            return nullptr;
        EntityRegistry::Add(entity, packet.GetInstanceId());
        entity->AddToNameIndex();
        entity->SetFirstStreamProcessed();
        entity->OnFirstStreamProcessed();
        entity->OnStreamProcessed();
        return entity;
    }
    // Gives the GUID its instance name in the entity-name list, which this installs.
    void Name(const RwsGuid &guid, const char *name)
    {
        EntityNameRecord record = {};
        record.guid = guid;
        std::strncpy(record.name, name, sizeof(record.name) - 1);
        m_names.push_back(record);
        EntityRegistry::SetEntityNameList(m_names.data(), m_names.size());
    }
    // Deletes what Create made.
    void DeleteMade()
    {
        for (RWS::CAttributeHandler *entity : m_made)
            entity->DeleteEntity();
        m_made.clear();
    }
    // Forgets an entity Create made, which the test deleted itself.
    void Forget(const RWS::CAttributeHandler *entity) { std::erase(m_made, entity); }
    // Forgets all of them.
    void Forget() { m_made.clear(); }
    // Takes the entity-name list away.
    void ForgetNames()
    {
        EntityRegistry::SetEntityNameList(nullptr, 0);
        m_names.clear();
    }
    // Deletes what Create made and takes the entity-name list away; the packets stay.
    void Clear()
    {
        DeleteMade();
        ForgetNames();
    }
    // What Create made and has not deleted or forgotten, oldest first.
    const std::vector<RWS::CAttributeHandler *> &Made() const { return m_made; }

private:
    std::deque<std::vector<uint8_t>> m_packets;
    std::vector<EntityNameRecord> m_names;
    std::vector<RWS::CAttributeHandler *> m_made;
};

}  // namespace test_support
