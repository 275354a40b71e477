// An entity class for the framework tests: it logs its life to a shared list, reads its own
// section ("CTestEntity": a number and a name) and can be told to delete
// another entity when it is deleted itself.
#pragma once

#include "framework/entities/attribute_handler.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/linear_allocation_policy.h"

#include <string>
#include <vector>

namespace framework_test {

inline std::vector<std::string> &EntityLog()
{
    static std::vector<std::string> log;
    return log;
}

class TestEntity : public RWS::CAttributeHandler, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CTestEntity"; }
    enum Command : uint32_t {
        kCmdNumber = 0,  // u32
        kCmdLabel = 1,   // text
    };

    explicit TestEntity(const AttributePacket &packet) : CAttributeHandler(packet)
    {
        EntityLog().push_back("construct " + std::string(packet.GetClassName()));
    }
    ~TestEntity() override { EntityLog().push_back("destroy " + label); }

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }

    void HandleAttributes(const AttributePacket &packet) override
    {
        CAttributeHandler::HandleAttributes(packet);
        ++handled;
        for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
            const char *text = nullptr;
            switch (it.GetCommandId()) {
            case kCmdNumber:
                it.GetCommand().ReadUInt32(number);
                break;
            case kCmdLabel:
                if (it.GetCommand().ReadString(text))
                    label = text;
                break;
            default:
                break;
            }
        }
        EntityLog().push_back("handle " + label);
    }

    void OnDelete() override
    {
        EntityLog().push_back("delete " + label);
        if (RWS::CAttributeHandler *const other = alsoDelete) {
            alsoDelete = nullptr;
            other->DeleteEntity();
        }
    }

    int handled = 0;
    uint32_t number = 0;
    std::string label;
    RWS::CAttributeHandler *alsoDelete = nullptr;  // deleted (not through the registry) in OnDelete
};

// A creation packet for CTestEntity with the id, a label and a number.
inline std::vector<uint8_t> TestEntityPacket(const RwsGuid &id, const char *label, uint32_t number = 0,
                                             const char *className = "CTestEntity")
{
    return AttributePacketWriter(className)
        .InstanceId(id)
        .Section(TestEntity::TypeName())
        .CommandUInt32(TestEntity::kCmdNumber, number)
        .CommandString(TestEntity::kCmdLabel, label)
        .Finish();
}

}  // namespace framework_test
