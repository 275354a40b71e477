/*
 * Reads a stream as a run of chunks, hands each payload to the function registered for its type,
 * and sums up the outcome. Handlers get only the header and the stream, so they report back
 * through the Note and Report functions, which write to file-level variables that ProcessStream
 * empties before its loop and gathers after it. Handlers must therefore be registered before a
 * stream is processed, and notes count for whichever dispatch is innermost at the time. Once the
 * chunks are done, the registered entities get their stream-processed calls.
 */
#include "framework/levels/stream_handler.h"

#include "framework/entities/attribute_handler.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/runtime/debug_stream.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The chunk being dispatched, for the reports of its handler.
uint32_t g_chunkOffset = 0;
// Cleared before each handler runs and set by ReportBadChunk; this is how a handler, which returns
// nothing, tells the dispatcher that it refused its payload.
bool g_chunkRefused = false;
// The resources of the stream being dispatched that did not load, the names its lists gave and
// the ids of the entities it made.
uint32_t g_resourcesNotLoaded = 0;
std::vector<ListedEntityName> g_namesListed;
std::vector<RwsGuid> g_entitiesMade;
// The resource references of the stream that reached nothing, and the resources it declares that
// load as nothing.
std::vector<ResourceReferenceOfNothing> g_referencesOfNothing;
// Subtracted from the references above when the dispatch ends, so the order in which a stream
// declares a resource and refers to it does not matter.
std::vector<RwsGuid> g_loadedAsNothing;

// A payload shorter than four bytes is refused; anything after the first word is left unread.
void SkipChunk(const RwChunkHeaderInfo &header, LoadProgressStream &stream)
{
    uint32_t word = 0;
    if (!stream.ReadUInt32(word))
        ReportBadChunk(header, "has no word");
    // The dispatcher skips the rest of the chunk.
}

struct ChunkName {
    uint32_t type;
    const char *name;
};

// Used for report text only: a type missing here can still have a handler and is then reported as
// "unnamed".
constexpr ChunkName kChunkNames[] = {
    {kChunkClearLevel, "clear level"},
    {kChunkSetCamera, "set camera"},
    {kChunkCreateEntity, "create entity"},
    {kChunkUpdateEntity, "update entity"},
    {kChunkFreeze, "freeze"},
    {kChunkUnfreeze, "unfreeze"},
    {kChunkEnableDirectorsCamera, "enable directors camera"},
    {kChunkDisableDirectorsCamera, "disable directors camera"},
    {kChunkStartSystem, "start system"},
    {kChunkStopSystem, "stop system"},
    {kChunkDeleteEntity, "delete entity"},
    {kChunkDeleteLevelEntities, "delete level entities"},
    {kChunkUnloadResource, "unload resource"},
    {kChunkResetWorkspace, "reset workspace"},
    {kChunkSendMessage, "send message"},
    {kChunkLoadResourceFile, "load resource from file"},
    {kChunkLoadResourceEmbedded, "embedded resource"},
    {kChunkRequestCameraMatrix, "request camera matrix"},
    {kChunkIgnoredWords, "ignored words"},
    {kChunkCreateEntityAlso, "create entity"},
    {kChunkClassList, "class list"},
    {kChunkClearAll, "clear all"},
    {kChunkSkipped, "skipped"},
};

}  // namespace

const char *FrameworkChunkName(uint32_t type)
{
    for (const ChunkName &entry : kChunkNames)
        if (entry.type == type)
            return entry.name;
    return nullptr;
}

// A create entity chunk at byte 24 gives "level stream: chunk 0x704 (create entity) at byte 24 "
// followed by what. The offset is the one stored before the handler was called, so this is meant
// to be called while a chunk is being handled.
void ReportChunk(const RwChunkHeaderInfo &header, const char *what)
{
    const char *const name = FrameworkChunkName(header.type);
    GetDebugStream() << "level stream: chunk 0x" << std::hex << header.type << std::dec << " ("
                     << (name ? name : "unnamed") << ") at byte " << g_chunkOffset << " " << what << std::endl;
}

void ReportBadChunk(const RwChunkHeaderInfo &header, const char *what)
{
    ReportChunk(header, what);
    g_chunkRefused = true;
}

void NoteResourceNotLoaded() { ++g_resourcesNotLoaded; }

void NoteEntityNameListed(const char *list, const RwsGuid &guid, const char *name)
{
    // Null texts become empty ones, since a std::string must not be built from a null pointer.
    g_namesListed.push_back(ListedEntityName{list ? list : "", guid, name ? name : ""});
}

void NoteEntityMade(const RwsGuid &guid) { g_entitiesMade.push_back(guid); }

void NoteResourceReferenceOfNothing(const ResourceReferenceOfNothing &reference)
{
    g_referencesOfNothing.push_back(reference);
}

void NoteResourceLoadedAsNothing(const RwsGuid &guid) { g_loadedAsNothing.push_back(guid); }

void CStreamHandler::RegisterChunkHandler(uint32_t type, ChunkHandlerFunction handler)
{
    // try_emplace leaves an existing entry alone, so replacing a handler takes an unregister
    // first. A null function is not stored, so a null from GetChunkHandler means the type has no
    // entry.
    if (handler)
        m_handlers.try_emplace(type, handler);
}

void CStreamHandler::UnregisterChunkHandler(uint32_t type) { m_handlers.erase(type); }

ChunkHandlerFunction CStreamHandler::GetChunkHandler(uint32_t type) const
{
    const auto it = m_handlers.find(type);
    return it == m_handlers.end() ? nullptr : it->second;
}

void CStreamHandler::RegisterSkipChunk() { RegisterChunkHandler(kChunkSkipped, SkipChunk); }

void CStreamHandler::UnregisterSkipChunk()
{
    // Another function may have claimed the type first, in which case RegisterSkipChunk changed
    // nothing and that function must stay.
    if (GetChunkHandler(kChunkSkipped) == SkipChunk)
        UnregisterChunkHandler(kChunkSkipped);
}

bool CStreamHandler::ProcessStream(LoadProgressStream &stream, StreamDispatch *dispatch)
{
    StreamDispatch result;
    bool sound = true;
    // A handler may read a stream of its own (a resource's): the outer stream's count goes on
    // after it.
    const uint32_t outerNotLoaded = g_resourcesNotLoaded;
    g_resourcesNotLoaded = 0;
    std::vector<ListedEntityName> outerNames;
    std::vector<RwsGuid> outerMade;
    std::vector<ResourceReferenceOfNothing> outerReferences;
    std::vector<RwsGuid> outerAsNothing;
    outerNames.swap(g_namesListed);
    outerMade.swap(g_entitiesMade);
    outerReferences.swap(g_referencesOfNothing);
    outerAsNothing.swap(g_loadedAsNothing);
    while (!stream.IsAtEnd()) {
        const uint32_t start = stream.GetOffset();
        if (stream.BytesRemaining() < rwCHUNKHEADERSIZE) {
            GetDebugStream() << "level stream: " << stream.BytesRemaining() << " bytes at byte " << start
                             << " are too few for a chunk header; they are not read" << std::endl;
            sound = false;
            break;
        }
        // The header is three 32-bit words: type, payload length, library stamp. The check above
        // ensures that they are there.
        uint32_t type = 0, length = 0, stamp = 0;
        stream.ReadUInt32(type);
        stream.ReadUInt32(length);
        stream.ReadUInt32(stamp);
        RwChunkHeaderInfo header = {};
        header.type = type;
        header.length = length;
        RwChunkDecodeLibraryStamp(stamp, &header.version, &header.buildNum);
        header.isComplex = RwChunkTypeIsComplex(type);

        const ChunkHandlerFunction handler = GetChunkHandler(type);
        if (!handler) {
            // Only the first such type is kept, and it does not make the stream unsound.
            if (!result.unhandled) {
                result.unhandled = true;
                result.unhandledType = type;
                result.unhandledOffset = start;
            }
            // Only the header has been consumed: for a container at byte 100, the next header is
            // read at byte 112. Its length is not checked, as nothing here relies on it.
            continue;  // entered: its chunks follow as if at the top level
        }
        // A length equal to the remaining bytes passes; 100 claimed with 60 left ends the loop,
        // because no later chunk start could be found.
        if (length > stream.BytesRemaining()) {
            const char *const name = FrameworkChunkName(type);
            GetDebugStream() << "level stream: chunk 0x" << std::hex << type << std::dec << " ("
                             << (name ? name : "unnamed") << ") at byte " << start << " claims " << length
                             << " bytes but " << stream.BytesRemaining()
                             << " remain; the rest of the stream is not read" << std::endl;
            sound = false;
            break;
        }
        // Taken before the handler moves the stream, so the next chunk is found however much the
        // handler reads.
        const uint64_t end = stream.OffsetAfter(length);
        g_chunkOffset = start;
        g_chunkRefused = false;
        stream.ClearFailed();
        stream.PushLimit(end);
        handler(header, stream);
        stream.PopLimit();
        // Catches a handler that ran past its limit without saying so; one that already reported
        // is not reported twice.
        if (stream.HasFailed() && !g_chunkRefused)
            ReportBadChunk(header, "ends inside its payload");
        const bool taken = !g_chunkRefused && !stream.HasFailed();
        if (taken && type != kChunkSkipped && type != kChunkIgnoredWords)
            ++result.worked;
        sound = sound && taken;
        stream.ClearFailed();
        if (!stream.SkipTo(end)) {
            sound = false;
            break;
        }
    }
    result.resourcesNotLoaded = g_resourcesNotLoaded;
    g_resourcesNotLoaded = outerNotLoaded;
    // The binary searches below need this order.
    std::sort(g_entitiesMade.begin(), g_entitiesMade.end(), RwsGuidLess());
    // Copied before the loop below, which moves the texts out of the unmatched lines.
    result.namesListed = g_namesListed;
    result.entitiesMade = g_entitiesMade;
    for (ListedEntityName &listed : g_namesListed)
        if (!std::binary_search(g_entitiesMade.begin(), g_entitiesMade.end(), listed.guid, RwsGuidLess()))
            result.namesOfNoEntity.push_back(std::move(listed));
    // Hands the outer dispatch its own notes back; this stream's go away with the locals.
    g_namesListed.swap(outerNames);
    g_entitiesMade.swap(outerMade);
    std::sort(g_loadedAsNothing.begin(), g_loadedAsNothing.end(), RwsGuidLess());
    for (ResourceReferenceOfNothing &reference : g_referencesOfNothing)
        if (!std::binary_search(g_loadedAsNothing.begin(), g_loadedAsNothing.end(), reference.resource, RwsGuidLess()))
            result.referencesOfNothing.push_back(std::move(reference));
    g_referencesOfNothing.swap(outerReferences);
    g_loadedAsNothing.swap(outerAsNothing);
    // Reached after a broken stream too. The outer notes are already back, so anything noted
    // during these calls is not counted in this result.
    CallStreamProcessed();
    if (dispatch)
        *dispatch = result;
    return sound;
}

void CallStreamProcessed()
{
    // Handlers of these calls may create or delete entities: the list is taken first and each
    // entity is looked up again before its call.
    std::vector<std::pair<RwsGuid, RWS::CAttributeHandler *>> entities;
    EntityRegistry::ForEach(
        [&](const RwsGuid &id, RWS::CAttributeHandler *handler) { entities.emplace_back(id, handler); });
    for (const auto &[id, handler] : entities) {
        // The registry is asked first, so a handler whose entity an earlier call deleted is not
        // dereferenced.
        if (!EntityRegistry::IsRegistered(id, handler) || handler->IsFirstStreamProcessed())
            continue;
        // Marked before the call, so that a stream processed inside it does not give this entity
        // its first call again.
        handler->SetFirstStreamProcessed();
        handler->OnFirstStreamProcessed();
    }
    // A second pass, so every first call comes before the general ones made here. Entities created
    // during either pass are not in the list and wait for a later stream.
    for (const auto &[id, handler] : entities) {
        if (EntityRegistry::IsRegistered(id, handler))
            handler->OnStreamProcessed();
    }
}
