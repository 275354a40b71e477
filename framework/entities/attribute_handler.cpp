#include "framework/entities/attribute_handler.h"

#include "framework/entities/entity_registry.h"

#include <vector>

namespace RWS {

CAttributeHandler::CAttributeHandler(const AttributePacket &packet) { SetInstanceNameFromGuid(packet); }

CAttributeHandler::~CAttributeHandler()
{
    EntityRegistry::Remove(this);
    RemoveFromNameIndex();
    m_nextInstance = nullptr;
}

void CAttributeHandler::DeleteEntity()
{
    // The copies go last first, as a recursion down the chain would take them, but without
    // one stack frame per copy: a packet's instance count sets the chain's length.
    std::vector<CAttributeHandler *> copies;
    for (CAttributeHandler *copy = m_nextInstance; copy && copy != this; copy = copy->m_nextInstance)
        copies.push_back(copy);
    m_nextInstance = nullptr;
    for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
        (*it)->m_nextInstance = nullptr;
        (*it)->DeleteEntity();
    }
    OnDelete();
    delete this;
}

void CAttributeHandler::HandleAttributes(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        if (it.GetCommandId() != kCmdSetFlag)
            continue;
        uint32_t value = 0;
        it.GetCommand().ReadUInt32(value);  // the packet check guarantees the word
        if (value)
            m_flags |= FLAG_Attribute;
        else
            m_flags &= ~uint32_t(FLAG_Attribute);
    }
}

}  // namespace RWS
