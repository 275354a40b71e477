// The class factory: entity classes register by name before the program's entry (through a
// static ClassFactoryRegistrar) and are created by that name from their creation packet.
#pragma once

#include "framework/shared/memory_category.h"

#include <cstdint>
#include <exception>

class AttributePacket;

namespace RWS {
class CAttributeHandler;
}

// Makes the object from its creation packet and returns its CAttributeHandler part, or null.
using ClassCreateFunction = RWS::CAttributeHandler *(*)(const AttributePacket &packet);

class ClassFactory {
public:
    // A name already registered keeps its first entry. The name is not copied: it must be a
    // static text. A pooled class's pool size is its size rounded up to 64 bytes; else 0.
    static void Register(const char *name, ClassCreateFunction create, uint32_t size, bool pooled);
    // Removes the name's entry when it is the one made with this create function; the map
    // goes with its last entry (the last registrar at exit).
    static void Unregister(const char *name, ClassCreateFunction create);
    // Creates the object and gives it the packet through HandleAttributes; null for an unknown
    // name, an empty packet or a failed creation.
    static RWS::CAttributeHandler *CreateByName(const char *name, const AttributePacket &packet);
    static bool IsRegistered(const char *name);
    // 0 for an unknown name or a class registered as not pooled.
    static uint32_t GetPoolSize(const char *name);
    static uint32_t RoundToPoolSize(uint32_t size);
    // Forgets every entry and deletes the factory; the next registration makes a new one.
    static void Clear();
    // The engine's stop clears the factory; a later start in the same process (a test's, a
    // tool's) finds its entries again, since the registrars that made them ran once, before the
    // program's entry. SetAside keeps the entries out of the factory until Relist puts back
    // those whose names are not registered by then.
    static void SetAside();
    static void Relist();
};

class ClassFactoryRegistrar {
public:
    ClassFactoryRegistrar(const char *name, ClassCreateFunction create, uint32_t size, bool pooled)
        : m_name(name), m_create(create)
    {
        ClassFactory::Register(name, create, size, pooled);
    }
    // Takes its own entry out again, so a registrar that goes before exit leaves no entry
    // whose create function may be gone with it.
    ~ClassFactoryRegistrar() { ClassFactory::Unregister(m_name, m_create); }
    ClassFactoryRegistrar(const ClassFactoryRegistrar &) = delete;
    ClassFactoryRegistrar &operator=(const ClassFactoryRegistrar &) = delete;

private:
    const char *m_name;
    ClassCreateFunction m_create;
};

// Reports a creation that threw; the factory then answers null.
void ReportFailedCreation(const char *className, const std::exception *error);

// The create function of an entity class T constructed from the packet. T's own allocation
// functions (RWS::LinearAllocationPolicy for pooled classes) take the memory, under memory
// category 13, and take it back when the constructor throws.
template <class T>
RWS::CAttributeHandler *CreateEntityOf(const AttributePacket &packet)
{
    const MemoryCategoryScope scope(13);
    try {
        return new T(packet);
    } catch (const std::exception &error) {
        ReportFailedCreation(T::TypeName(), &error);
    }
    return nullptr;
}
