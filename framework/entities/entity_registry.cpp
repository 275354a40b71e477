/*
 * Files handler pointers in two global maps: a multimap by GUID, where one id may hold several
 * handlers, and a map by instance name, where each name holds the head of a chain linked through
 * the handlers' own m_nextWithSameName. Both maps are made on first use and deleted by Destroy.
 * The bulk deletions take an entry out before they call DeleteEntity on its handler, since that
 * call may change the registry in turn. Names come from a borrowed record list searched by GUID,
 * and a unique name is built from the count of handlers already indexed under the name.
 */
#include "framework/entities/entity_registry.h"

#include "framework/entities/attribute_handler.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Registry = std::multimap<RwsGuid, RWS::CAttributeHandler *, RwsGuidLess>;
using NameIndex = std::map<std::string, RWS::CAttributeHandler *, std::less<>>;

// Null until first use and again after Destroy; Count, ForEach and Remove take null for an empty
// registry and create nothing.
Registry *g_registry = nullptr;
NameIndex *g_nameIndex = nullptr;
const EntityNameRecord *g_names = nullptr;
size_t g_nameCount = 0;

Registry &GetRegistry()
{
    if (!g_registry)
        g_registry = new Registry();
    return *g_registry;
}

NameIndex &GetNameIndex()
{
    if (!g_nameIndex)
        g_nameIndex = new NameIndex();
    return *g_nameIndex;
}

// The registry entry filing exactly this handler under the id, if it is still there.
Registry::iterator FindEntry(const RwsGuid &id, const RWS::CAttributeHandler *handler)
{
    Registry &registry = GetRegistry();
    auto [first, last] = registry.equal_range(id);
    for (; first != last; ++first)
        if (first->second == handler)
            return first;
    return registry.end();
}

}  // namespace

void EntityRegistry::Add(RWS::CAttributeHandler *handler, const RwsGuid &id)
{
    // Remove searches under this stored id, so filing a handler again under a second id would put
    // its first entry out of Remove's reach.
    handler->m_instanceId = id;
    GetRegistry().emplace(id, handler);
}

RWS::CAttributeHandler *EntityRegistry::FindById(const RwsGuid &id)
{
    // Equal ids are kept in filing order, so the first filed is the lower bound.
    Registry &registry = GetRegistry();
    const auto it = registry.lower_bound(id);
    // The lower bound may be a greater id: with 3 and 5 filed, a search for 4 lands on 5, and 4 <
    // 5 then gives null.
    if (it == registry.end() || RwsGuidLess()(id, it->first))
        return nullptr;
    return it->second;
}

void EntityRegistry::RemoveById(const RwsGuid &id) { GetRegistry().erase(id); }

void EntityRegistry::Remove(const RWS::CAttributeHandler *handler)
{
    if (!g_registry)
        return;
    Registry &registry = *g_registry;
    // Reads the id through the handler, so the handler must still be alive here.
    auto [first, last] = registry.equal_range(handler->m_instanceId);
    while (first != last) {
        if (first->second == handler)
            first = registry.erase(first);
        else
            ++first;
    }
}

size_t EntityRegistry::Count() { return g_registry ? g_registry->size() : 0; }

bool EntityRegistry::IsRegistered(const RwsGuid &id, const RWS::CAttributeHandler *handler)
{
    // The null test comes first because FindEntry would otherwise create a registry just to answer
    // no.
    return g_registry && FindEntry(id, handler) != g_registry->end();
}

void EntityRegistry::ForEach(const std::function<void(const RwsGuid &, RWS::CAttributeHandler *)> &visit)
{
    if (!g_registry)
        return;
    for (const auto &[id, handler] : *g_registry)
        visit(id, handler);
}

void EntityRegistry::DeleteNonPersistent()
{
    std::vector<std::pair<RwsGuid, RWS::CAttributeHandler *>> victims;
    for (const auto &[id, handler] : GetRegistry())
        if (!handler->IsPersistent())
            victims.emplace_back(id, handler);
    for (const auto &[id, handler] : victims) {
        // The search compares the stored pointer and never reads through it, so a victim already
        // destroyed by an earlier deletion can still be looked up.
        const auto entry = FindEntry(id, handler);
        if (entry == GetRegistry().end())
            continue;  // an earlier deletion took it
        // Erased while the iterator is still valid; DeleteEntity may erase this or other entries.
        GetRegistry().erase(entry);
        handler->DeleteEntity();
    }
}

void EntityRegistry::DeleteAll()
{
    DeleteNonPersistent();
    Registry &registry = GetRegistry();
    // Each round takes a fresh begin(), as a deletion may have removed further entries.
    while (!registry.empty()) {
        // The entry goes before the entity: a class whose deletion keeps its entry (a
        // behaviour singleton, say) cannot hold this loop.
        RWS::CAttributeHandler *const handler = registry.begin()->second;
        registry.erase(registry.begin());
        handler->DeleteEntity();
    }
}

RWS::CAttributeHandler *EntityRegistry::FindByName(const char *name)
{
    if (!g_nameIndex || !name)
        return nullptr;
    const auto it = g_nameIndex->find(name);
    return it == g_nameIndex->end() ? nullptr : it->second;
}

size_t EntityRegistry::CountNamed(const char *name)
{
    size_t count = 0;
    for (const RWS::CAttributeHandler *h = FindByName(name); h; h = h->GetNextWithSameName())
        ++count;
    return count;
}

void EntityRegistry::SetEntityNameList(const EntityNameRecord *records, size_t count)
{
    // Just the pointer is kept, so the records must stay in place until another list or null is
    // set. A null list forces the count to 0, which keeps FindEntityName from reading it.
    g_names = records;
    g_nameCount = records ? count : 0;
}

const EntityNameRecord *EntityRegistry::FindEntityName(const RwsGuid &id)
{
    for (size_t i = 0; i < g_nameCount; ++i)
        if (g_names[i].guid == id)
            return &g_names[i];
    return nullptr;
}

void EntityRegistry::Destroy()
{
    delete g_registry;
    g_registry = nullptr;
    // Handlers still alive no longer count as indexed: their destructors must not look.
    if (g_nameIndex) {
        for (auto &[name, head] : *g_nameIndex)
            for (RWS::CAttributeHandler *h = head; h;) {
                // Read before the link is cleared, or the rest of the chain would be lost.
                RWS::CAttributeHandler *const next = h->m_nextWithSameName;
                h->m_inNameIndex = false;
                h->m_nextWithSameName = nullptr;
                h = next;
            }
    }
    delete g_nameIndex;
    g_nameIndex = nullptr;
}

void EntityRegistry::AddToNameIndex(RWS::CAttributeHandler *handler)
{
    if (handler->m_inNameIndex)
        return;
    auto [it, inserted] = GetNameIndex().try_emplace(std::string(handler->GetInstanceName()), handler);
    if (!inserted) {
        // The newcomer becomes the head: after A and then B of one name, the chain is B, A and
        // FindByName gives B.
        handler->m_nextWithSameName = it->second;
        it->second = handler;
    }
    handler->m_inNameIndex = true;
}

void EntityRegistry::RemoveFromNameIndex(RWS::CAttributeHandler *handler)
{
    if (!handler->m_inNameIndex || !g_nameIndex)
        return;
    handler->m_inNameIndex = false;
    // Looks under the current name, so a handler must keep its name for as long as it is indexed.
    const auto it = g_nameIndex->find(handler->GetInstanceName());
    if (it == g_nameIndex->end())
        return;
    // Walks the links rather than the handlers, so that taking out the head, which the map holds,
    // works like taking out one further down the chain.
    RWS::CAttributeHandler **link = &it->second;
    while (*link && *link != handler)
        link = &(*link)->m_nextWithSameName;
    if (*link)
        *link = handler->m_nextWithSameName;
    handler->m_nextWithSameName = nullptr;
    // The last handler takes the name's entry with it, so no name stays listed with an empty
    // chain.
    if (!it->second)
        g_nameIndex->erase(it);
}

namespace RWS {

void CAttributeHandler::SetInstanceNameFromGuid(const AttributePacket &packet)
{
    const EntityNameRecord *const record = EntityRegistry::FindEntityName(packet.GetInstanceId());
    if (!record)
        return;
    // The length is bounded by the field, so a name that fills all 128 bytes is not read past its
    // end.
    m_instanceName.assign(record->name, strnlen(record->name, sizeof(record->name)));
    MakeUniqueName();
}

void CAttributeHandler::MakeUniqueName()
{
    char number[16];
    // Counts the handlers indexed at this moment, this one included only if it is already listed.
    // With two others indexed as "Door", the result is "DoorNameSharer0002".
    std::snprintf(number, sizeof(number), "%04d", int(EntityRegistry::CountNamed(GetInstanceName())));
    m_uniqueName = m_instanceName;
    m_uniqueName += "NameSharer";
    m_uniqueName += number;
}

void CAttributeHandler::AddToNameIndex() { EntityRegistry::AddToNameIndex(this); }

void CAttributeHandler::RemoveFromNameIndex() { EntityRegistry::RemoveFromNameIndex(this); }

}  // namespace RWS
