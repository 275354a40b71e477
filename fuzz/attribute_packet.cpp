// Arbitrary bytes as attribute packets for a registered entity class. The packet check refuses
// what is not a packet; a packet that passes is created by name (whatever class it names),
// configured, filed and indexed, merged with the second half of the input when that is a
// packet too and with itself, configured again with the merged packet, and deleted.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/entities/attribute_handler.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/runtime/debug_stream.h"

namespace {

// An input that opens as a packet drives the whole life of an entity. Create makes a handler
// through the class factory and files it in the registry, once as CFuzzProbe and once under the
// packet's own class name; the packet is then merged into a stored copy, and the handler found by
// the instance identifier is configured from the result. CFuzzProbe reads values from both its own
// commands and the system ones, so the attribute readers run on the input's bytes. DeleteAll ends
// each such run, because the registry outlives the call.
class CFuzzProbe : public RWS::CAttributeHandler, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CFuzzProbe"; }
    explicit CFuzzProbe(const AttributePacket &packet) : CAttributeHandler(packet) {}
    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }

    void HandleAttributes(const AttributePacket &packet) override
    {
        CAttributeHandler::HandleAttributes(packet);
        for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
            const CAttributeCommand command = it.GetCommand();
            const char *text = nullptr;
            float value = 0.0f;
            switch (it.GetCommandId()) {
            case 0:
                command.ReadUInt32(m_number);
                break;
            case 1:
                // The text is copied into m_name, so the probe keeps no pointer into the packet.
                if (command.ReadString(text))
                    m_name = text;
                break;
            case 2:
                // Reads floats by index until one is missing: three values are summed for i of 0,
                // 1 and 2, and the read at 3 ends the loop.
                for (uint32_t i = 0; command.ReadFloat(value, i); ++i)
                    m_sum += value;
                break;
            case 3:
                command.ReadGuid(m_resource);
                break;
            default:
                break;
            }
        }
        // The packet check guarantees the framework commands their values.
        for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); it.Next()) {
            const CAttributeCommand command = it.GetCommand();
            uint32_t hidden = 0;
            switch (it.GetCommandId()) {
            case RWS::CSystemCommands::kCmdAttachResource:
                if (!command.ReadGuid(m_resource))
                    __builtin_trap();
                break;
            case RWS::CSystemCommands::kCmdSetTransform:
                if (!command.ReadMatrix(m_transform))
                    __builtin_trap();
                break;
            case RWS::CSystemCommands::kCmdSetHidden:
                if (!command.ReadUInt32(hidden))
                    __builtin_trap();
                break;
            default:
                break;
            }
        }
    }

private:
    uint32_t m_number = 0;
    std::string m_name;
    float m_sum = 0.0f;
    RwsGuid m_resource;
    RwMatrix m_transform = {};
};

// The name must match the one the entry point passes to CreateByName, or no probe is made.
const ClassFactoryRegistrar g_registrar("CFuzzProbe", CreateEntityOf<CFuzzProbe>, sizeof(CFuzzProbe), true);

EntityNameRecord g_names[2] = {
    {{{1, 2, 3, 4}}, "Probe", 1},
    {{{0, 0, 0, 0}}, "Nobody", 1},
};

void CheckPacket(const AttributePacket &packet)
{
    // A null result means the packet is accepted, so a merge that yields something malformed
    // traps.
    if (AttributePacket::Check(packet.GetData(), packet.GetSize()) != nullptr)
        __builtin_trap();
}

void Create(const AttributePacket &packet, const char *className)
{
    RWS::CAttributeHandler *const handler = ClassFactory::CreateByName(className, packet);
    // An unregistered class name is ordinary input, so getting no handler is no error.
    if (!handler)
        return;
    EntityRegistry::Add(handler, packet.GetInstanceId());
    handler->AddToNameIndex();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        GetDebugStream().GetBuffer()->RemoveOutput(OutputToDebugger);
        EntityRegistry::SetEntityNameList(g_names, 2);
        return true;
    }();
    (void)quiet;

    AttributePacket packet;
    if (!AttributePacket::Open(data, size, packet))
        return 0;
    // The packet may be shorter than the input but not longer, and its class name must end inside
    // it.
    if (packet.GetSize() > size || std::strlen(packet.GetClassName()) >= packet.GetSize())
        __builtin_trap();
    (void)packet.GetInstanceCount();

    Create(packet, "CFuzzProbe");
    Create(packet, packet.GetClassName());

    // Merging works on this copy, so packet still holds the original commands for the later merge.
    StoredAttributePacket stored = packet.Copy();
    AttributePacket update;
    // An odd size gives the second half the extra byte: 7 bytes split at offset 3 and leave 4.
    if (size >= 2 && AttributePacket::Open(data + size / 2, size - size / 2, update)) {
        stored.Merge(update);
        CheckPacket(stored.Get());
    }
    stored.Merge(packet);
    CheckPacket(stored.Get());
    if (RWS::CAttributeHandler *const handler = EntityRegistry::FindById(packet.GetInstanceId()))
        handler->HandleAttributes(stored.Get());

    EntityRegistry::DeleteAll();
    return 0;
}
