// Behaviour singletons: entity behaviours of which there is exactly one instance. The scene
// code creates the instance before any level names its class; the class factory then hands
// that instance out (instead of a new object) to the level that names the class, and the
// level's deletion of the entity only releases it again. The instance is created and destroyed
// as a CSingleton's.
#pragma once

#include "framework/entities/attribute_handler.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "framework/shared/singleton.h"

template <class T, int N>
class CBehaviorSingleton : public RWS::CAttributeHandler, public CSingleton<T, N> {
public:
    using CSingleton<T, N>::Create;
    using CSingleton<T, N>::GetExisting;
    using CSingleton<T, N>::GetInstance;
    using CSingleton<T, N>::DestroyInstance;

    // The class factory's create function: the existing instance, marked in use, named from
    // the packet's GUID and told of the packet. Null when there is no instance, or when a level
    // holds it already: handing it out twice would chain the instance to itself as its own copy.
    static RWS::CAttributeHandler *CreateFromPacket(const AttributePacket &packet)
    {
        T *const instance = GetExisting();
        if (!instance || instance->m_inUse)
            return nullptr;
        instance->m_inUse = true;
        instance->SetInstanceNameFromGuid(packet);
        instance->OnBehaviorAcquired(packet);
        return instance;
    }
    // The factory entry of the class; behaviour singletons are never pooled.
    static void Register() { ClassFactory::Register(T::TypeName(), &CreateFromPacket, sizeof(T), false); }
    static void Unregister() { ClassFactory::Unregister(T::TypeName(), &CreateFromPacket); }

    // The level lets the behaviour go: it tidies up, leaves the entity registry and the name
    // index and is free to be handed out again; the object itself stays.
    void DeleteEntity() override
    {
        OnBehaviorReleased();
        EntityRegistry::Remove(this);
        RemoveFromNameIndex();
        SetNextInstance(nullptr);
        ClearFirstStreamProcessed();
        m_inUse = false;
    }
    // Whether a level holds the behaviour as one of its entities.
    bool IsInUse() const { return m_inUse; }

    // The level dropped the behaviour.
    virtual void OnBehaviorReleased() = 0;
    // A level took the behaviour with its creation packet (HandleAttributes follows).
    virtual void OnBehaviorAcquired(const AttributePacket &packet) = 0;

protected:
    CBehaviorSingleton() : RWS::CAttributeHandler(AttributePacket()) {}

private:
    bool m_inUse = false;
};
