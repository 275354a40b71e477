/*
 * Keeps the process-wide list of loaded resources and fills it from files, streams and level
 * chunks. The load paths meet in LoadResource, which picks a handler by type text, lets it build
 * the object, has it checked and puts a record at the front of the list. Chunk handlers first look
 * for the GUID, so a resource that is still loaded is not loaded again, and they tell a failed
 * load from one that rightly gave nothing. Unloading goes back through a handler for the type, and
 * a record leaves the list only once that handler has released the object.
 */
#include "framework/levels/resource_registry.h"

#include "engine/core/stream.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/resource_handler.h"
#include "framework/levels/stream_handler.h"
#include "framework/levels/texture_resource.h"
#include "framework/runtime/debug_stream.h"
#include "framework/workspace/workspace_link.h"

#include <cstring>
#include <iterator>
#include <list>
#include <string>
#include <vector>

namespace {

// One loaded resource. The object is never null, because LoadResource records nothing when a
// handler returns null; lookups can therefore use null for not found.
struct ResourceRecord {
    std::string name;  // empty: none
    std::string type;  // empty: none
    void *object;
    uint32_t extra;
    // Unloading is refused while this is above zero. It starts at 0, also for a resource whose
    // chunk asks for a lock, which is added after the load.
    uint32_t lockCount;
    RwsGuid guid;
};

// Newest first; lookups walk from the front.
std::list<ResourceRecord> &Records()
{
    // Built on the first call, so the list is ready whenever another part of the program first
    // asks for it.
    static std::list<ResourceRecord> records;
    return records;
}

// The pointer leads into the record's own string, so it is good only while that record stays in
// the list.
const char *TextOrNull(const std::string &text) { return text.empty() ? nullptr : text.c_str(); }

// A linear search by address. If two records hold the same object, the newer one is found.
std::list<ResourceRecord>::iterator FindObject(void *resource)
{
    std::list<ResourceRecord> &records = Records();
    for (auto it = records.begin(); it != records.end(); ++it)
        if (it->object == resource)
            return it;
    return records.end();
}

// Unloads one record; false when it stays.
bool UnloadRecord(std::list<ResourceRecord>::iterator record)
{
    if (record->lockCount != 0)
        return false;
    // The handler is looked up again by type rather than remembered in the record, so without a
    // handler listed for the type the record stays and the unload fails.
    RWS::CResourceHandler *const handler = FindResourceHandler(record->type.c_str());
    if (!handler || !handler->UnLoad(record->type.c_str(), record->object))
        return false;
    Records().erase(record);
    return true;
}

// Returns true only when every record went. With clearLocks a record's count is zeroed before the
// attempt, so one whose handler refuses stays in the list unlocked.
bool UnloadEach(bool clearLocks)
{
    bool all = true;
    std::list<ResourceRecord> &records = Records();
    for (auto it = records.begin(); it != records.end();) {
        // Taken before the unload, which may erase the record that it points to.
        const auto next = std::next(it);
        if (clearLocks)
            it->lockCount = 0;
        // The unload stands before the && so that it still runs after an earlier record has
        // failed; the other way round, the first failure would stop the rest from being tried.
        all = UnloadRecord(it) && all;
        it = next;
    }
    return all;
}

// What a load made: the object, or whether its absence counts against the stream. A resource of
// a kind its handler keeps nothing of, or whose sound data names what nobody has (a texture), is
// passed over; one whose type no handler takes, or whose data (or file) its handler refused or
// could not make anything of, did not load.
struct Loaded {
    void *object = nullptr;
    bool failed = false;
};

// A type no handler takes: nothing can load the resource, whatever its data.
Loaded NoHandler(const char *name, const char *type)
{
    GetDebugStream() << "resource '" << (name ? name : "") << "' (" << (type ? type : "")
                     << ") cannot be loaded: no resource handler takes its type" << std::endl;
    return {nullptr, true};
}

// A resource whose data its handler never saw. The size of one whose file cannot be read is not
// known: an empty text file counts as one that did not load.
Loaded Unread(const char *name, const char *type, uint32_t size = 1)
{
    RWS::CResourceHandler *const handler = FindResourceHandler(type);
    if (!handler)
        return NoHandler(name, type);
    return {nullptr, !handler->LoadsNothing(type, size)};
}

// Does not look for an existing record with the GUID; a second load under the same GUID adds a
// newer record that hides the older one from lookups.
Loaded LoadResource(const char *name, const RwsGuid &guid, const char *type, const char *arguments, RwStream *stream,
                    uint32_t size, UnusableResource unusable)
{
    RWS::CResourceHandler *const handler = FindResourceHandler(type);
    if (!handler)
        return NoHandler(name, type);
    uint32_t extra = 0;
    void *object = nullptr;
    {
        const CTextureMissesTold texturesTold;
        object = handler->Load(name, type, arguments, stream, size, extra);
    }
    // A refusal counts as a failure even for a type that loads nothing by its nature. Without a
    // refusal, either of the other two answers makes the null acceptable: an empty text whose
    // handler says it loads nothing gives failed = false.
    if (!object)
        return {nullptr,
                handler->RefusedData() || (!handler->LoadsNothing(type, size) && !handler->NamedWhatNobodyHas())};
    std::string reason;
    if (!handler->CheckUsable(name, type, object, extra, reason)) {
        // When kept, the resource goes on to be recorded like a usable one; otherwise the object
        // is handed back to its handler and the load counts as failed.
        const bool kept = unusable == UnusableResource::Kept;
        GetDebugStream() << "resource '" << (name ? name : "") << "' (" << (type ? type : "")
                         << ") cannot be used: " << (reason.empty() ? "its handler refused it" : reason.c_str())
                         << (kept ? "; it is kept as it was sent" : "") << std::endl;
        if (!kept) {
            // Nothing of it is recorded: a lookup finds no resource rather than one that fails.
            handler->UnLoad(type, object);
            return {nullptr, true};
        }
    }
    // Null texts are stored as empty strings, which lookups hand out as null again.
    Records().push_front(ResourceRecord{name ? name : "", type ? type : "", object, extra, 0, guid});
    return {object, false};
}

Loaded LoadResourceFile(const char *name, const RwsGuid &guid, const char *type, const char *path,
                        const char *arguments, UnusableResource unusable)
{
    if (!path || !*path)
        return Unread(name, type);
    RwStream *const stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, path);
    if (!stream)
        return Unread(name, type);
    const uint64_t size = RwStreamBytesRemaining(stream);
    // Handlers take a 32-bit size. A larger file is turned away rather than cut down: 0x100000010
    // bytes would otherwise be passed on as 16.
    const Loaded loaded = size <= UINT32_MAX
                              ? LoadResource(name, guid, type, arguments, stream, uint32_t(size), unusable)
                              : Unread(name, type);
    RwStreamClose(stream, nullptr);
    return loaded;
}

// A level's resource that cannot be used did not load; the workspace's is kept as it was sent.
UnusableResource UnusableFrom(const LoadProgressStream &stream)
{
    return stream.IsFromWorkspace() ? UnusableResource::Kept : UnusableResource::NotLoaded;
}

// The header of chunks 1813 and 1814.
struct ResourceHeader {
    std::string name, type, path, arguments;
    RwsGuid guid;
    uint32_t lock = 0;
};

// Reads a 32-bit byte count and then that many bytes. A count of 0 is an empty text without a
// terminator; any other count must end in a zero byte.
bool ReadText(LoadProgressStream &stream, std::string &text)
{
    uint32_t count = 0;
    // The count is held to the buffer's size before anything is read into it; a count equal to the
    // capacity still fits.
    if (!stream.ReadUInt32(count) || count > kResourceTextCapacity || count > stream.BytesAvailable())
        return false;
    char buffer[kResourceTextCapacity];
    if (stream.Read(buffer, count) != count)
        return false;
    if (count == 0) {
        text.clear();
        return true;
    }
    // The count includes the terminator, which must end the text.
    if (buffer[count - 1] != '\0')
        return false;
    // An earlier zero ends the text too: a count of 4 with the bytes a, b, 0, 0 gives "ab".
    text.assign(buffer, strnlen(buffer, count));
    return true;
}

// Reads the fields in their stored order: name, GUID, type, path, arguments, lock flag. Returns
// null on success, otherwise the words that complete the bad-chunk report; the header may then be
// partly filled and must not be used.
const char *ReadHeader(LoadProgressStream &stream, ResourceHeader &header)
{
    if (!ReadText(stream, header.name))
        return "has a resource name that is too long or unterminated";
    for (uint32_t &word : header.guid.words)
        if (!stream.ReadUInt32(word))
            return "ends inside its GUID";
    if (!ReadText(stream, header.type))
        return "has a resource type that is too long or unterminated";
    if (!ReadText(stream, header.path))
        return "has a file path that is too long or unterminated";
    if (!ReadText(stream, header.arguments))
        return "has an argument text that is too long or unterminated";
    if (!stream.ReadUInt32(header.lock))
        return "has no lock flag";
    return nullptr;
}

void UnloadByGuidChunk(const RwChunkHeaderInfo &chunk, LoadProgressStream &stream)
{
    RwsGuid guid;
    for (uint32_t &word : guid.words) {
        if (!stream.ReadUInt32(word)) {
            ReportBadChunk(chunk, "ends inside its GUID");
            return;
        }
    }
    // An unknown GUID is passed over without a report. A resource that is locked, or that its
    // handler does not release, stays loaded.
    if (void *const resource = ResourceRegistry::FindByGuid(guid))
        ResourceRegistry::Unload(resource);
}

void LoadFromFileChunk(const RwChunkHeaderInfo &chunk, LoadProgressStream &stream)
{
    ResourceHeader header;
    if (const char *const problem = ReadHeader(stream, header)) {
        ReportBadChunk(chunk, problem);
        return;
    }
    // The workspace is another program on the other end of a socket: it names files under the
    // data root and nowhere else.
    if (stream.IsFromWorkspace() && !IsRelativeDataPath(header.path.c_str())) {
        ReportBadChunk(
            chunk, ("names the file '" + header.path + "', which is not a relative path under the data root").c_str());
        return;
    }
    // This comes before the load and the lock, so a resource found here does not gain another lock
    // from the chunk's flag.
    if (ResourceRegistry::FindByGuid(header.guid))
        return;  // an earlier level left it loaded
    const Loaded loaded = LoadResourceFile(header.name.c_str(), header.guid, header.type.c_str(), header.path.c_str(),
                                           header.arguments.c_str(), UnusableFrom(stream));
    if (!loaded.object) {
        GetDebugStream() << "level stream: resource '" << header.name << "' (" << header.type << ") from '"
                         << header.path << "' was not loaded" << std::endl;
        // Both cases leave no record. Only a failure is noted as not loaded; for the other the
        // GUID is noted, as a resource that rightly came to nothing.
        if (loaded.failed)
            NoteResourceNotLoaded();
        else
            NoteResourceLoadedAsNothing(header.guid);
        return;
    }
    // Any non-zero flag adds one lock, which keeps the resource through UnloadUnlocked.
    if (header.lock)
        ResourceRegistry::Lock(loaded.object);
}

// The chunk holds a header length, the header, a data size and the data. Each length is checked
// against the bytes left in the chunk before it is used.
void EmbeddedChunk(const RwChunkHeaderInfo &chunk, LoadProgressStream &stream)
{
    uint32_t headerLength = 0;
    if (!stream.ReadUInt32(headerLength) || headerLength > stream.BytesAvailable()) {
        ReportBadChunk(chunk, "has a resource header longer than the chunk");
        return;
    }
    // The length counts from behind its own word, which has been read by now.
    const uint64_t headerEnd = stream.OffsetAfter(headerLength);
    ResourceHeader header;
    // The limit keeps a bad text count in the header from running into the data. It is popped
    // before the problem is looked at, so the early return leaves no limit behind.
    stream.PushLimit(headerEnd);
    const char *const problem = ReadHeader(stream, header);
    stream.PopLimit();
    if (problem) {
        ReportBadChunk(chunk, problem);
        return;
    }
    // A header may be longer than the fields read from it: with a length of 64 and 52 bytes used,
    // the other 12 are passed over here.
    stream.SkipTo(headerEnd);
    uint32_t size = 0;
    // Checked before the buffer is made, so a huge size in a small chunk is reported instead of
    // being allocated.
    if (!stream.ReadUInt32(size) || size > stream.BytesAvailable()) {
        ReportBadChunk(chunk, "has resource data longer than the chunk");
        return;
    }
    if (ResourceRegistry::FindByGuid(header.guid))
        return;  // an earlier level left it loaded; the dispatcher skips the data
    // The handler reads a stream of exactly the resource's bytes: it cannot run into the next
    // chunk, and the engine's readers know how many bytes they may trust.
    std::vector<uint8_t> data(size);
    if (stream.Read(data.data(), size) != size) {
        ReportBadChunk(chunk, "ends inside its resource data");
        return;
    }
    // A vector of no bytes may have a null data pointer; reserving one byte gives even an empty
    // resource a real address for the memory stream.
    data.reserve(1);
    // The memory stream reads from the vector's own bytes, so the vector must outlive it; the
    // stream is closed before this function returns. The header's path and arguments are not
    // passed on for embedded data.
    RwMemory memory = {data.data(), size};
    RwStream *const dataStream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    const Loaded loaded = dataStream ? LoadResource(header.name.c_str(), header.guid, header.type.c_str(), "",
                                                    dataStream, size, UnusableFrom(stream))
                                     : Unread(header.name.c_str(), header.type.c_str(), size);
    if (dataStream)
        RwStreamClose(dataStream, nullptr);
    if (!loaded.object) {
        GetDebugStream() << "level stream: embedded resource '" << header.name << "' (" << header.type
                         << ") was not loaded" << std::endl;
        if (loaded.failed)
            NoteResourceNotLoaded();
        else
            NoteResourceLoadedAsNothing(header.guid);
        return;
    }
    if (header.lock)
        ResourceRegistry::Lock(loaded.object);
}

}  // namespace

// Returns null both for a failure and for a resource that rightly loads as nothing; only the chunk
// handlers see the difference. The caller still owns the stream and closes it.
void *ResourceRegistry::Load(const char *name, const RwsGuid &guid, const char *type, const char *arguments,
                             RwStream *stream, uint32_t size, UnusableResource unusable)
{
    return LoadResource(name, guid, type, arguments, stream, size, unusable).object;
}

void *ResourceRegistry::LoadFromFile(const char *name, const RwsGuid &guid, const char *type, const char *path,
                                     const char *arguments, UnusableResource unusable)
{
    return LoadResourceFile(name, guid, type, path, arguments, unusable).object;
}

void *ResourceRegistry::LoadEmbedded(const char *name, const RwsGuid &guid, const char *type, RwStream *stream,
                                     uint32_t size, UnusableResource unusable)
{
    return LoadResource(name, guid, type, "", stream, size, unusable).object;
}

// The first match from the front wins, which is the newest load. The outputs are written only when
// a record is found, and the texts stay valid only until that record is unloaded.
void *ResourceRegistry::FindByGuid(const RwsGuid &guid, const char **type, uint32_t *extra, const char **name)
{
    for (const ResourceRecord &record : Records()) {
        if (record.guid != guid)
            continue;
        if (type)
            *type = TextOrNull(record.type);
        if (extra)
            *extra = record.extra;
        if (name)
            *name = TextOrNull(record.name);
        return record.object;
    }
    return nullptr;
}

// Names need not be unique: the newest record with exactly this name is returned. A null or empty
// name finds nothing, so unnamed resources cannot be reached this way.
void *ResourceRegistry::FindByName(const char *name, RwsGuid *guid, const char **type, uint32_t *extra)
{
    if (!name || !*name)
        return nullptr;
    for (const ResourceRecord &record : Records()) {
        if (record.name != name)
            continue;
        if (guid)
            *guid = record.guid;
        if (type)
            *type = TextOrNull(record.type);
        if (extra)
            *extra = record.extra;
        return record.object;
    }
    return nullptr;
}

// Locks are counted, so each one needs its own Unlock before the resource can be unloaded. An
// object the registry does not hold is ignored.
void ResourceRegistry::Lock(void *resource)
{
    const auto it = FindObject(resource);
    if (it != Records().end())
        ++it->lockCount;
}

// The count stops at 0; a surplus Unlock changes nothing instead of wrapping to a huge count.
void ResourceRegistry::Unlock(void *resource)
{
    const auto it = FindObject(resource);
    if (it != Records().end() && it->lockCount > 0)
        --it->lockCount;
}

// A result of 0 stands for an unlocked resource as well as for one the registry does not know.
uint32_t ResourceRegistry::GetLockCount(void *resource)
{
    const auto it = FindObject(resource);
    return it == Records().end() ? 0 : it->lockCount;
}

// The pointer returned only signals success: the handler has released the object by then, so it
// must not be used. Null means that the resource was unknown, locked or not released.
void *ResourceRegistry::Unload(void *resource)
{
    const auto it = FindObject(resource);
    if (it == Records().end() || !UnloadRecord(it))
        return nullptr;
    return resource;
}

// False when any record stayed, which a single locked resource is enough to cause.
bool ResourceRegistry::UnloadUnlocked() { return UnloadEach(false); }
bool ResourceRegistry::UnloadAll() { return UnloadEach(true); }
size_t ResourceRegistry::Count() { return Records().size(); }

// Goes from newest to oldest. The visitor must not unload the resource it is being shown, since
// the loop still needs that record to move on. Missing names and types arrive as empty texts here,
// not as null.
void ResourceRegistry::ForEach(const std::function<void(const char *name, const char *type, void *object,
                                                        uint32_t extra, const RwsGuid &guid)> &visit)
{
    for (const ResourceRecord &record : Records())
        visit(record.name.c_str(), record.type.c_str(), record.object, record.extra, record.guid);
}

void RegisterResourceChunks()
{
    CStreamHandler *const handler = CStreamHandler::GetInstance();
    handler->RegisterChunkHandler(kChunkUnloadResource, UnloadByGuidChunk);
    handler->RegisterChunkHandler(kChunkLoadResourceFile, LoadFromFileChunk);
    handler->RegisterChunkHandler(kChunkLoadResourceEmbedded, EmbeddedChunk);
}

void UnregisterResourceChunks()
{
    // The stream handler may be absent here, and then there is nothing to unregister.
    if (CStreamHandler *const handler = CStreamHandler::GetExisting()) {
        handler->UnregisterChunkHandler(kChunkUnloadResource);
        handler->UnregisterChunkHandler(kChunkLoadResourceFile);
        handler->UnregisterChunkHandler(kChunkLoadResourceEmbedded);
    }
}
