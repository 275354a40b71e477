#include "framework/entities/class_factory.h"

#include "framework/entities/attribute_handler.h"
#include "framework/entities/attribute_packet.h"
#include "framework/runtime/debug_stream.h"

#include <cstring>
#include <map>

namespace {

struct ClassEntry {
    ClassCreateFunction create;
    uint32_t poolSize;
};

// Byte-wise order of unsigned bytes; a proper prefix comes first.
struct ClassNameLess {
    bool operator()(const char *a, const char *b) const { return std::strcmp(a, b) < 0; }
};

using ClassMap = std::map<const char *, ClassEntry, ClassNameLess>;

ClassMap *g_classes = nullptr;

// The entries an engine's stop set aside, until the next start.
ClassMap *g_setAside = nullptr;

ClassMap &GetClasses()
{
    if (!g_classes)
        g_classes = new ClassMap();
    return *g_classes;
}

const ClassEntry *FindEntry(const char *name)
{
    if (!name || !g_classes)
        return nullptr;
    const auto it = g_classes->find(name);
    return it == g_classes->end() ? nullptr : &it->second;
}

// Takes the name's entry out of the map when it has that create function; an emptied map is
// deleted.
void Forget(ClassMap *&map, const char *name, ClassCreateFunction create)
{
    if (!name || !map)
        return;
    const auto it = map->find(name);
    if (it != map->end() && it->second.create == create)
        map->erase(it);
    if (map->empty()) {
        delete map;
        map = nullptr;
    }
}

}  // namespace

uint32_t ClassFactory::RoundToPoolSize(uint32_t size) { return size % 64 ? size + (64 - size % 64) : size; }

void ClassFactory::Register(const char *name, ClassCreateFunction create, uint32_t size, bool pooled)
{
    if (!name)
        return;
    GetClasses().try_emplace(name, ClassEntry{create, pooled ? RoundToPoolSize(size) : 0});
}

void ClassFactory::Unregister(const char *name, ClassCreateFunction create)
{
    // Out of the factory and out of what is set aside alike: never listed again, since its
    // create function may go with its registrar.
    Forget(g_setAside, name, create);
    Forget(g_classes, name, create);
}

RWS::CAttributeHandler *ClassFactory::CreateByName(const char *name, const AttributePacket &packet)
{
    const ClassEntry *const entry = FindEntry(name);
    if (!entry || !entry->create || !packet.IsValid())
        return nullptr;
    RWS::CAttributeHandler *const handler = entry->create(packet);
    if (handler)
        handler->HandleAttributes(packet);
    return handler;
}

bool ClassFactory::IsRegistered(const char *name) { return FindEntry(name) != nullptr; }

uint32_t ClassFactory::GetPoolSize(const char *name)
{
    const ClassEntry *const entry = FindEntry(name);
    return entry ? entry->poolSize : 0;
}

void ClassFactory::Clear()
{
    delete g_classes;
    g_classes = nullptr;
}

void ClassFactory::SetAside()
{
    if (!g_classes)
        return;
    if (!g_setAside)
        g_setAside = new ClassMap();
    for (const auto &[name, entry] : *g_classes)
        g_setAside->try_emplace(name, entry);
}

void ClassFactory::Relist()
{
    if (!g_setAside)
        return;
    for (const auto &[name, entry] : *g_setAside)
        GetClasses().try_emplace(name, entry);
    delete g_setAside;
    g_setAside = nullptr;
}

void ReportFailedCreation(const char *className, const std::exception *error)
{
    GetDebugStream() << "creation of " << (className ? className : "?") << " failed" << (error ? ": " : "")
                     << (error ? error->what() : "") << std::endl;
}
