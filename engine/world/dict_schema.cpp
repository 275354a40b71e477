// Dictionaries and their schemas: growable arrays of entry pointers, each entry holding one
// reference for the dictionary, and the dictionary chunk (a struct with the entry count, then
// one chunk per entry).
#include "engine/world/dict_schema.h"

#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/world/world_stream.h"

namespace {

// Dictionaries are created, searched, changed, streamed and destroyed here, with entries handled
// only through the callbacks of their schema. The schema must be initialised first, because
// creating a dictionary registers it in the schema's array and destroying it takes it out again.
// Adding an entry takes a reference through addRefCB, and removing it or destroying the dictionary
// gives that reference back through destroyCB. Reading builds a dictionary entry by entry and
// destroys it whole at the first failure. Removal does not keep the order of the array.
constexpr RwUInt32 structBody = 4;

// Only the low 16 bits of the chunk type go into the hint, so 0x12345 would contribute 0x2345 and
// its upper bits cannot alter the duration.
RwUInt32 Hint(const RtDictType *type, RwUInt32 duration) { return duration | (type->dictChunkType & 0xFFFF); }

void **Entries(const RtDict *dictionary) { return static_cast<void **>(dictionary->entries->entries); }

// Moves the last element into the slot and shortens the array by one.
void RemoveByMovingLast(RwGrowableArray *array, RwInt32 index)
{
    // The array must not be empty. Removing index 1 from A, B, C, D gives A, D, C.
    const RwInt32 last = array->count - 1;
    // Copying the last element onto itself would give memcpy overlapping ranges, which it does not
    // allow.
    if (index != last) {
        std::memcpy(static_cast<char *>(array->entries) + static_cast<size_t>(index) * array->entrySize,
                    static_cast<char *>(array->entries) + static_cast<size_t>(last) * array->entrySize,
                    static_cast<size_t>(array->entrySize));
    }
    RwGrowableArrayRemoveLastEntries(array, 1);
}

}  // namespace

// Only the array and the current dictionary are set here. The caller fills in the chunk types and
// callbacks, and dictChunkType must be set before this call because the memory hint reads it.
RtDictType *RtDictTypeInit(RtDictType *type)
{
    type->dictionaries = RwGrowableArrayCreate(sizeof(RtDict *), Hint(type, rwMEMHINTDUR_GLOBAL));
    type->current = nullptr;
    return type->dictionaries ? type : nullptr;
}

// Frees the array of pointers but not the dictionaries in it. One destroyed later finds the array
// null and skips its removal.
RwBool RtDictTypeDestruct(RtDictType *type)
{
    if (type->dictionaries) {
        RwGrowableArrayDestroy(type->dictionaries);
        type->dictionaries = nullptr;
    }
    type->current = nullptr;
    return 1;
}

RtDict *RtDictTypeCreateDict(RtDictType *type)
{
    auto *const dictionary = static_cast<RtDict *>(RwMalloc(sizeof(RtDict), Hint(type, rwMEMHINTDUR_EVENT)));
    if (!dictionary) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, sizeof(RtDict)));
        return nullptr;
    }
    dictionary->type = type;
    dictionary->entries = RwGrowableArrayCreate(sizeof(void *), Hint(type, rwMEMHINTDUR_EVENT));
    // The schema's slot is requested last and only if the entry array exists, so one test covers
    // both failures and no failure leaves an unfilled slot in the schema.
    void *const slot =
        dictionary->entries ? RwGrowableArrayGetNewEntry(type->dictionaries, Hint(type, rwMEMHINTDUR_GLOBAL)) : nullptr;
    if (!slot) {
        if (dictionary->entries) {
            RwGrowableArrayDestroy(dictionary->entries);
        }
        RwFree(dictionary);
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, sizeof(RtDict)));
        return nullptr;
    }
    *static_cast<RtDict **>(slot) = dictionary;
    return dictionary;
}

// Stores the bare pointer; null clears it. RtDictDestroy resets it when the current dictionary
// goes away.
RtDictType *RtDictTypeSetCurrentDict(RtDictType *type, RtDict *dictionary)
{
    type->current = dictionary;
    return type;
}

// Returns 1 even when the callback stops the walk. A callback should not destroy the dictionary it
// is given: the last one would move into its slot and be passed over.
RwBool RtDictTypeForAllDicts(RtDictType *type, RtDictCallBack callBack, void *data)
{
    for (RwInt32 i = 0; i < type->dictionaries->count; ++i) {
        if (!callBack(static_cast<RtDict **>(type->dictionaries->entries)[i], data)) {
            break;
        }
    }
    return 1;
}

RtDict *RtDictAddEntry(RtDict *dictionary, void *entry)
{
    // The slot comes before the reference, so a failed add leaves the entry's count alone.
    // Duplicates are not checked: an entry added twice has two slots and two references.
    void *const slot = RwGrowableArrayGetNewEntry(dictionary->entries, Hint(dictionary->type, rwMEMHINTDUR_EVENT));
    if (!slot) {
        return nullptr;
    }
    *static_cast<void **>(slot) = entry;
    dictionary->type->addRefCB(entry);
    return dictionary;
}

RtDict *RtDictRemoveEntry(RtDict *dictionary, void *entry)
{
    for (RwInt32 i = 0; i < dictionary->entries->count; ++i) {
        if (Entries(dictionary)[i] == entry) {
            // The pointer leaves the array before its reference is dropped, because destroyCB may
            // free the entry. Only the first match is removed.
            RemoveByMovingLast(dictionary->entries, i);
            dictionary->type->destroyCB(entry);
            return dictionary;
        }
    }
    return nullptr;
}

void *RtDictFindNamedEntry(RtDict *dictionary, const RwChar *name)
{
    for (RwInt32 i = 0; i < dictionary->entries->count; ++i) {
        void *const entry = Entries(dictionary)[i];
        const RwChar *const entryName = dictionary->type->getNameCB(entry);
        // Entries without a name are passed over. The comparison is case-sensitive, the first
        // match wins, and the caller gets no reference of its own.
        if (entryName && std::strcmp(entryName, name) == 0) {
            return entry;
        }
    }
    return nullptr;
}

RtDict *RtDictForAllEntries(RtDict *dictionary, RtDictEntryCallBack callBack, void *data)
{
    for (RwInt32 i = 0; i < dictionary->entries->count; ++i) {
        if (!callBack(Entries(dictionary)[i], data)) {
            break;
        }
    }
    return dictionary;
}

RwInt32 RtDictGetNumEntries(const RtDict *dictionary) { return dictionary->entries->count; }

RwUInt32 RtDictStreamGetSize(const RtDict *dictionary)
{
    // The dictionary's own header is not counted. Entries of 100 and 50 bytes give 4 + 100 + 50 =
    // 154 bytes plus three chunk headers: the struct's and one per entry.
    RwUInt32 size = rwCHUNKHEADERSIZE + structBody;
    for (RwInt32 i = 0; i < dictionary->entries->count; ++i) {
        size += dictionary->type->streamGetSizeCB(Entries(dictionary)[i]) + rwCHUNKHEADERSIZE;
    }
    return size;
}

const RtDict *RtDictStreamWrite(const RtDict *dictionary, RwStream *stream)
{
    const RwInt32 count = dictionary->entries->count;
    if (!RwStreamWriteChunkHeader(stream, dictionary->type->dictChunkType, RtDictStreamGetSize(dictionary),
                                  rwLIBRARYVERSION, rwLIBRARYBUILD) ||
        !RwStreamWriteChunkHeader(stream, rwID_STRUCT, structBody, rwLIBRARYVERSION, rwLIBRARYBUILD) ||
        !RwStreamWriteInt32(stream, &count, sizeof(count))) {
        return nullptr;
    }
    for (RwInt32 i = 0; i < count; ++i) {
        // No entry header is written here although the size counts one, so streamWriteCB must
        // write the header as well as the body. A failure leaves the part already written in the
        // stream.
        if (!dictionary->type->streamWriteCB(Entries(dictionary)[i], stream)) {
            return nullptr;
        }
    }
    return dictionary;
}

RtDict *RtDictTypeStreamReadDict(RtDictType *type, RwStream *stream)
{
    RwUInt32 length;
    RwUInt32 version;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, &version)) {
        return nullptr;
    }
    if (version < type->compatibilityVersion) {
        if (!type->streamReadCompatibilityCB) {
            return nullptr;
        }
        // The legacy reader starts just after the struct header, with the struct's body still
        // unread.
        return type->streamReadCompatibilityCB(stream);
    }
    RwUInt32 count;
    // A struct longer than the count is accepted and its remainder skipped: with a length of 12, 4
    // bytes are read and 8 skipped.
    if (length < structBody || !RwStreamReadInt32(stream, reinterpret_cast<RwInt32 *>(&count), sizeof(count)) ||
        (length > structBody && !RwStreamSkip(stream, length - structBody))) {
        return nullptr;
    }
    RtDict *const dictionary = RtDictTypeCreateDict(type);
    if (!dictionary) {
        return nullptr;
    }
    for (RwUInt32 i = 0; i < count; ++i) {
        void *entry = nullptr;
        RwUInt32 entryLength;
        if (RwStreamFindChunk(stream, type->entryChunkType, &entryLength, nullptr)) {
            // Taken after the entry's header, so the difference later measures only what the
            // reader consumed of the body.
            const RwUInt64 before = RwStreamBytesRemaining(stream);
            entry = type->streamReadCB(stream);
            // The entry reader must stay inside its chunk; what it leaves unread is skipped.
            if (entry && !rpStreamFinishChunk(stream, before, entryLength)) {
                type->destroyCB(entry);
                entry = nullptr;
            }
        }
        if (!entry) {
            RtDictDestroy(dictionary);
            return nullptr;
        }
        // A new entry's count goes from 1 to 2 when added and back to 1 below. If adding fails,
        // the release below drops its only reference.
        const bool added = RtDictAddEntry(dictionary, entry) != nullptr;
        type->destroyCB(entry);  // the reader's reference; the dictionary holds its own
        if (!added) {
            RtDictDestroy(dictionary);
            return nullptr;
        }
    }
    return dictionary;
}

RwBool RtDictDestroy(RtDict *dictionary)
{
    RtDictType *const type = dictionary->type;
    if (type->current == dictionary) {
        type->current = nullptr;
    }
    if (type->dictionaries) {
        for (RwInt32 i = 0; i < type->dictionaries->count; ++i) {
            if (static_cast<RtDict **>(type->dictionaries->entries)[i] == dictionary) {
                RemoveByMovingLast(type->dictionaries, i);
                break;
            }
        }
    }
    // Drops only the dictionary's references, so an entry referenced elsewhere survives.
    for (RwInt32 i = 0; i < dictionary->entries->count; ++i) {
        type->destroyCB(Entries(dictionary)[i]);
    }
    RwGrowableArrayDestroy(dictionary->entries);
    RwFree(dictionary);
    return 1;
}
