// The chunk dispatcher of level streams and of the design workspace: a chunk type maps to the
// handler function that reads its payload. A chunk whose type has no handler is entered rather
// than skipped, so the chunks inside an unknown container are dispatched as if they stood at
// the top level. After a stream every entity gets its stream-processed calls.
//
// Each handler sees its own chunk only: the dispatcher limits the stream to the chunk's end
// while the handler runs and skips whatever it left unread. A chunk that claims more bytes than
// the stream holds, or a handler that met a broken payload, is reported on the debug stream;
// the sound chunks before it have had their effect.
#pragma once

#include "engine/core/chunk.h"
#include "framework/shared/singleton.h"

#include "framework/entities/attribute_packet.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ILevelScene;
class LoadProgressStream;

// The framework's chunk types.
enum FrameworkChunkType : uint32_t {
    kChunkClearLevel = 0x700,              // 1792: delete non-persistent entities, unload unlocked resources
    kChunkSetCamera = 0x703,               // 1795: design mode: camera matrix and field of view
    kChunkCreateEntity = 0x704,            // 1796: u32 persistent flag, creation packet
    kChunkUpdateEntity = 0x705,            // 1797: update packet
    kChunkFreeze = 0x706,                  // 1798
    kChunkUnfreeze = 0x707,                // 1799
    kChunkEnableDirectorsCamera = 0x708,   // 1800
    kChunkDisableDirectorsCamera = 0x709,  // 1801
    kChunkStartSystem = 0x70B,             // 1803
    kChunkStopSystem = 0x70C,              // 1804
    kChunkDeleteEntity = 0x70D,            // 1805: packet naming the instance id
    kChunkDeleteLevelEntities = 0x70E,     // 1806: empty
    kChunkUnloadResource = 0x70F,          // 1807: GUID
    kChunkResetWorkspace = 0x711,          // 1809
    kChunkSendMessage = 0x712,             // 1810: message name in 4-byte groups
    kChunkLoadResourceFile = 0x715,        // 1813: resource header (data in a file)
    kChunkLoadResourceEmbedded = 0x716,    // 1814: header length, header, data size, data
    kChunkRequestCameraMatrix = 0x718,     // 1816
    kChunkIgnoredWords = 0x71A,            // 1818: two u32 words
    kChunkCreateEntityAlso = 0x71B,        // 1819: as 1796
    kChunkClassList = 0x71C,               // 1820: u32 count, {class name, u32}
    kChunkClearAll = 0x71D,                // 1821: delete all entities, unload all resources
    kChunkSkipped = 0x7FF,                 // 2047: u32 word and padding
};

// A line of an entity-name list: the list (its resource's name), the line's GUID and name.
struct ListedEntityName {
    std::string list;
    RwsGuid guid;
    std::string name;
};

// An entity's reference to one of its resources (a resource command of its attribute packet)
// that reached no resource when the entity read it: the entity, its class and name, the GUID.
struct ResourceReferenceOfNothing {
    RwsGuid entity;
    std::string className, name;
    RwsGuid resource;
};

// What the dispatch of one stream came to.
struct StreamDispatch {
    // Chunks a handler read through without refusing them, other than those whose handling is
    // to pass over them (the skipped and ignored-words chunks): the work the stream asked for.
    uint32_t worked = 0;
    // The first chunk whose type has no handler (it was entered), when there was one.
    bool unhandled = false;
    uint32_t unhandledType = 0;
    uint32_t unhandledOffset = 0;
    // Resource chunks read whole whose resource did not load (each named on the debug stream):
    // a level stream with one is no whole level, though every chunk of it was read.
    uint32_t resourcesNotLoaded = 0;
    // The lines of the entity-name lists the stream loaded whose GUID is no entity the stream
    // made: a name that reaches nothing. A level's stream holds the entities its lists name; the
    // workspace's packets may bring a list before its entities.
    std::vector<ListedEntityName> namesOfNoEntity;
    // Every line of the entity-name lists the stream loaded, in the stream's order.
    std::vector<ListedEntityName> namesListed;
    // The ids of the entities the stream made, in id order.
    std::vector<RwsGuid> entitiesMade;
    // The references of the entities the stream made or updated that reached no resource: none
    // the registry held when the entity read them (the level's, GLOBAL's, an earlier level's left
    // loaded), and none the stream declares that loads nothing on purpose (a texture nobody has).
    // A level's stream holds the resources its entities use; the workspace may send them after.
    std::vector<ResourceReferenceOfNothing> referencesOfNothing;
};

// Reads the chunk's payload from the stream, which stands at its first byte.
using ChunkHandlerFunction = void (*)(const RwChunkHeaderInfo &header, LoadProgressStream &stream);

class CStreamHandler : public CSingleton<CStreamHandler, 20> {
public:
    ~CStreamHandler() override = default;

    // A type that has a handler keeps it.
    void RegisterChunkHandler(uint32_t type, ChunkHandlerFunction handler);
    void UnregisterChunkHandler(uint32_t type);
    ChunkHandlerFunction GetChunkHandler(uint32_t type) const;
    void RegisterSkipChunk();
    void UnregisterSkipChunk();

    // Dispatches every chunk of the stream, then gives the entities their stream-processed
    // calls. False when part of the stream was refused (reported on the debug stream). What the
    // dispatch came to goes to dispatch when it is given.
    bool ProcessStream(LoadProgressStream &stream, StreamDispatch *dispatch = nullptr);

    // The scene the level streams fill and the level's objects show in (ShowLevelScene); null
    // while none is shown.
    void SetLevelScene(const ILevelScene *scene) { m_levelScene = scene; }
    const ILevelScene *GetLevelScene() const { return m_levelScene; }

private:
    friend class CSingleton<CStreamHandler, 20>;
    CStreamHandler() = default;

    std::map<uint32_t, ChunkHandlerFunction> m_handlers;
    const ILevelScene *m_levelScene = nullptr;
};

// A handler that met a payload it cannot use reports it here (on the debug stream, with the
// chunk's type and offset); the dispatch goes on with the next chunk, and the stream is not
// whole.
void ReportBadChunk(const RwChunkHeaderInfo &header, const char *what);
// The same line for a sound chunk whose work came to nothing (an entity of a class the factory
// cannot make): the stream stays whole.
void ReportChunk(const RwChunkHeaderInfo &header, const char *what);

// A handler whose chunk was read but whose resource did not load (named on the debug stream by
// the handler) counts it here, for the stream's dispatch.
void NoteResourceNotLoaded();
// The entity-name list handler notes the lines of each list it loads, and the entity chunks
// the id of each entity they make, for the stream's dispatch.
void NoteEntityNameListed(const char *list, const RwsGuid &guid, const char *name);
void NoteEntityMade(const RwsGuid &guid);
// The entity chunks note each resource reference of a packet that reached no resource, and the
// resource chunks each resource whose handler made nothing of it without a fault (a texture
// nobody has, a kind that loads nothing): a reference to that one is no damage.
void NoteResourceReferenceOfNothing(const ResourceReferenceOfNothing &reference);
void NoteResourceLoadedAsNothing(const RwsGuid &guid);

// A short name of a framework chunk type ("create entity"), or null.
const char *FrameworkChunkName(uint32_t type);

// OnFirstStreamProcessed once per entity and OnStreamProcessed on every registered entity.
void CallStreamProcessed();
