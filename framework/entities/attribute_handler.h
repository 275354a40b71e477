// Attribute handlers: the base of every entity behaviour. The class factory creates one by
// class name from its creation packet; HandleAttributes then walks the packet, each class of
// the hierarchy reading its own section after its base class has read its own. The framework
// sections are "CAttributeHandler" (a flag and the instance count) and "CSystemCommands"
// (resources, transform and visibility).
#pragma once

#include "framework/entities/attribute_packet.h"
#include "framework/shared/string_object.h"

#include <cstdint>

class EntityRegistry;

namespace RWS {

class CAttributeHandler {
public:
    // The class name, which is also the name of the class's attribute section.
    static const char *TypeName() { return "CAttributeHandler"; }

    enum Command : uint32_t {
        kCmdSetFlag = 0,        // u32: flag bit 0 set when non-zero, cleared when zero
        kCmdInstanceCount = 1,  // u32: instances to create from the packet (read at creation)
    };
    enum Flag : uint32_t {
        FLAG_Attribute = 1u << 0,   // from kCmdSetFlag; read by derived classes
        FLAG_Persistent = 1u << 1,  // survives level changes
    };

    // Names the handler from the entity-name list by the packet's instance id.
    explicit CAttributeHandler(const AttributePacket &packet);
    CAttributeHandler(const CAttributeHandler &) = delete;
    CAttributeHandler &operator=(const CAttributeHandler &) = delete;

    virtual const char *GetTypeName() const { return TypeName(); }
    // Deletes the chain of copies from this handler on: the last copy first, each getting
    // OnDelete before its destructor.
    virtual void DeleteEntity();
    // Leaves the entity registry and the name index.
    virtual ~CAttributeHandler();
    virtual void HandleAttributes(const AttributePacket &packet);
    virtual const char *GetClassName() const = 0;
    virtual void OnStreamProcessed() {}
    virtual void OnFirstStreamProcessed() {}
    virtual void OnDelete() {}

    // Naming (the entity-name list and the name index live with the entity registry).
    void SetInstanceNameFromGuid(const AttributePacket &packet);
    void MakeUniqueName();
    void AddToNameIndex();
    // Unlinks this handler alone from the index; others of the same name stay findable.
    void RemoveFromNameIndex();
    const char *GetInstanceName() const { return m_instanceName.c_str(); }
    const char *GetUniqueName() const { return m_uniqueName.c_str(); }

    uint32_t GetFlags() const { return m_flags; }
    void SetPersistent() { m_flags |= FLAG_Persistent; }
    bool IsPersistent() const { return (m_flags & FLAG_Persistent) != 0; }
    const RwsGuid &GetInstanceId() const { return m_instanceId; }

    // The copies made from one packet form a chain from the first (the registered one).
    CAttributeHandler *GetNextInstance() const { return m_nextInstance; }
    void SetNextInstance(CAttributeHandler *next) { m_nextInstance = next; }
    CAttributeHandler *GetNextWithSameName() const { return m_nextWithSameName; }

    bool IsFirstStreamProcessed() const { return m_firstStreamProcessed; }
    void SetFirstStreamProcessed() { m_firstStreamProcessed = true; }
    // An entity that outlives its level (a behaviour singleton) meets the next level's stream
    // afresh.
    void ClearFirstStreamProcessed() { m_firstStreamProcessed = false; }

private:
    friend class ::EntityRegistry;

    CAttributeHandler *m_nextInstance = nullptr;
    CAttributeHandler *m_nextWithSameName = nullptr;
    uint32_t m_flags = 0;
    bool m_firstStreamProcessed = false;
    bool m_inNameIndex = false;
    RwsGuid m_instanceId;  // zero until the entity registry files the handler
    CString m_instanceName;
    CString m_uniqueName;
};

// Base of entities that take the "CSystemCommands" section; each applies the commands to its
// own frame and geometry.
class CSystemCommands {
public:
    static const char *TypeName() { return "CSystemCommands"; }

    enum Command : uint32_t {
        kCmdAttachResource = 0,  // 16 bytes: GUID of one of the entity's resources
        kCmdSetTransform = 1,    // 64 bytes: right, up, at and position rows, each padded to a word
        kCmdSetHidden = 4,       // u32: non-zero hides the entity's geometry
    };

    virtual ~CSystemCommands() = default;
    virtual const char *GetSystemCommandsName() const { return TypeName(); }
};

}  // namespace RWS
