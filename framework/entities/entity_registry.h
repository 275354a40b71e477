// The entity registry: live entities by instance id (several may share one), by instance name
// through the name index (newest first among handlers of one name), and the bulk deletions of
// a level change and of shut-down. It lists handlers; it owns none of them.
#pragma once

#include "framework/entities/attribute_packet.h"

#include <cstddef>
#include <functional>

namespace RWS {
class CAttributeHandler;
}

// A record of the entity-name list, which maps the level's GUIDs to instance names.
struct EntityNameRecord {
    RwsGuid guid;
    char name[128];  // zero-terminated within the field; a longer name is cut
    uint32_t firstList;
};

class EntityRegistry {
public:
    // Stores the id into the handler and files it under the id (duplicates are kept).
    static void Add(RWS::CAttributeHandler *handler, const RwsGuid &id);
    // The first handler filed under the id, or null.
    static RWS::CAttributeHandler *FindById(const RwsGuid &id);
    // Erases every entry of the id.
    static void RemoveById(const RwsGuid &id);
    // Erases the entries that file this handler, leaving others of the same id.
    static void Remove(const RWS::CAttributeHandler *handler);
    static size_t Count();
    // Whether this handler is filed under the id.
    static bool IsRegistered(const RwsGuid &id, const RWS::CAttributeHandler *handler);
    // Calls visit for every entry in registry order; visit must not change the registry.
    static void ForEach(const std::function<void(const RwsGuid &, RWS::CAttributeHandler *)> &visit);

    // Deletes every registered entity without the persistent flag, with its copies. The
    // victims are collected first, so deletions that delete other entities do not disturb
    // the walk; one already gone when its turn comes is passed over.
    static void DeleteNonPersistent();
    // The non-persistent entities, then all that remain.
    static void DeleteAll();

    // The most recently indexed handler of the instance name, or null.
    static RWS::CAttributeHandler *FindByName(const char *name);
    // Handlers listed in the name index under the name.
    static size_t CountNamed(const char *name);

    // The entity-name list of the loaded level, owned by its resource; null or 0 for none.
    static void SetEntityNameList(const EntityNameRecord *records, size_t count);
    // The first record of the list with the GUID, or null.
    static const EntityNameRecord *FindEntityName(const RwsGuid &id);

    // Engine shut-down: the registry and the name index go; the entities are not touched.
    static void Destroy();

private:
    friend class RWS::CAttributeHandler;
    static void AddToNameIndex(RWS::CAttributeHandler *handler);
    static void RemoveFromNameIndex(RWS::CAttributeHandler *handler);
};
