// The extension chunk (type 3): the sub-chunks of every plug-in that streams its data.
#include <cstdint>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/plugin.h"
#include "engine/core/stream.h"

namespace {

// Body size of the plug-in's sub-chunk. A plug-in lacking either the size or the write callback
// counts as 0, so the total and the writer leave it out alike.
RwInt32 SubChunkSize(const RwPluginRegEntry *entry, const void *object)
{
    if (!entry->getSizeCB || !entry->writeCB) {
        return 0;
    }
    return entry->getSizeCB(object, entry->offset, entry->size);
}

// A sub-chunk's type is the plug-in's ID, so this maps a chunk read from the stream to its entry;
// null for a plug-in not attached.
const RwPluginRegEntry *FindEntry(const RwPluginRegistry *registry, RwUInt32 pluginID)
{
    for (const RwPluginRegEntry *entry = registry->firstRegEntry; entry; entry = entry->nextRegEntry) {
        if (entry->pluginID == pluginID) {
            return entry;
        }
    }
    return nullptr;
}

// Finds the extension chunk; its body length goes to the output.
bool FindExtension(RwStream *stream, RwUInt32 *length)
{
    RwUInt32 version;
    // The version is read but not examined; chunks of any version are treated alike.
    if (!RwStreamFindChunk(stream, rwID_EXTENSION, length, &version)) {
        return false;
    }
    return true;
}

}  // namespace

// Size of the extension chunk's body, without its own header. Blocks of 8 and 0 bytes give 8 plus
// one sub-chunk header, as an empty one is not written. The sum is held in 64 bits and capped at
// INT32_MAX.
RwInt32 RwPluginRegistryGetSize(const RwPluginRegistry *registry, const void *object)
{
    RwInt64 total = 0;
    for (const RwPluginRegEntry *entry = registry->firstRegEntry; entry; entry = entry->nextRegEntry) {
        const RwInt32 size = SubChunkSize(entry, object);
        if (size > 0) {
            total += size + static_cast<RwInt64>(rwCHUNKHEADERSIZE);
        }
    }
    return total > INT32_MAX ? INT32_MAX : static_cast<RwInt32>(total);
}

// Each size callback runs twice, once for the total and once for its sub-chunk. It must give the
// same answer both times, and the write callback must write exactly that many bytes, or the
// lengths in the headers no longer match the data.
const RwPluginRegistry *RwPluginRegistryWriteDataChunks(const RwPluginRegistry *registry, RwStream *stream,
                                                        const void *object)
{
    const RwInt32 total = RwPluginRegistryGetSize(registry, object);
    // Written even when the total is 0, because the reader fails if it finds no extension chunk.
    if (!RwStreamWriteChunkHeader(stream, rwID_EXTENSION, static_cast<RwUInt32>(total), rwLIBRARYVERSION,
                                  rwLIBRARYBUILD)) {
        return nullptr;
    }
    for (const RwPluginRegEntry *entry = registry->firstRegEntry; entry; entry = entry->nextRegEntry) {
        const RwInt32 size = SubChunkSize(entry, object);
        if (size <= 0) {
            continue;
        }
        if (!RwStreamWriteChunkHeader(stream, entry->pluginID, static_cast<RwUInt32>(size), rwLIBRARYVERSION,
                                      rwLIBRARYBUILD) ||
            !entry->writeCB(stream, size, object, entry->offset, entry->size)) {
            return nullptr;
        }
    }
    return registry;
}

// Null means failure; data that callbacks have already stored in the object stays there for the
// caller to dispose of.
const RwPluginRegistry *RwPluginRegistryReadDataChunks(const RwPluginRegistry *registry, RwStream *stream, void *object)
{
    RwUInt32 remaining;
    if (!FindExtension(stream, &remaining)) {
        return nullptr;
    }
    // Counts down the body: one sub-chunk of 8 bytes starts at header size + 8, drops to 8 after
    // the header and to 0 after the data.
    while (remaining > 0) {
        RwUInt32 type, length;
        if (remaining < rwCHUNKHEADERSIZE) {
            // Bytes that cannot hold a sub-chunk header: the chunk is inconsistent.
            rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, remaining));
            return nullptr;
        }
        if (!RwStreamReadChunkHeader(stream, &type, &length, nullptr, nullptr)) {
            return nullptr;
        }
        remaining -= rwCHUNKHEADERSIZE;
        // Checked before the subtraction below, since the unsigned count would wrap round. The
        // INT32_MAX bound is there because the read callback takes a signed length.
        if (length > remaining || length > INT32_MAX) {
            rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, length));
            return nullptr;
        }
        const RwPluginRegEntry *const entry = FindEntry(registry, type);
        if (entry && entry->readCB) {
            // The callback must consume exactly length bytes; the next header is read from
            // wherever it leaves the stream.
            if (!entry->readCB(stream, static_cast<RwInt32>(length), object, entry->offset, entry->size)) {
                return nullptr;
            }
        } else if (!RwStreamSkip(stream, length)) {
            return nullptr;
        }
        remaining -= length;
    }
    // Runs once all sub-chunks are in, also for an empty extension chunk, so a callback can count
    // on the data of every plug-in that was read.
    for (const RwPluginRegEntry *entry = registry->firstRegEntry; entry; entry = entry->nextRegEntry) {
        if (entry->alwaysCB && !entry->alwaysCB(object, entry->offset, entry->size)) {
            return nullptr;
        }
    }
    return registry;
}

// Passes over an extension chunk without an object: no callback runs, and the registry serves only
// as the success value.
const RwPluginRegistry *RwPluginRegistrySkipDataChunks(const RwPluginRegistry *registry, RwStream *stream)
{
    RwUInt32 remaining;
    if (!FindExtension(stream, &remaining)) {
        return nullptr;
    }
    // Goes sub-chunk by sub-chunk rather than in one skip, so inconsistent lengths are reported
    // here as they are when reading.
    while (remaining > 0) {
        RwUInt32 length;
        if (remaining < rwCHUNKHEADERSIZE) {
            rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, remaining));
            return nullptr;
        }
        if (!RwStreamReadChunkHeader(stream, nullptr, &length, nullptr, nullptr)) {
            return nullptr;
        }
        remaining -= rwCHUNKHEADERSIZE;
        if (length > remaining) {
            rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, length));
            return nullptr;
        }
        if (!RwStreamSkip(stream, length)) {
            return nullptr;
        }
        remaining -= length;
    }
    return registry;
}
