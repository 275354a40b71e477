/*
 * Allocates named chunk groups from an engine free list and writes and reads the chunks that mark
 * where a group starts and ends. The list exists only between the module's open and close calls,
 * so groups can be created only in that span and must be destroyed before it ends. Writing a group
 * takes a begin call, the caller's own chunks and an end call; nothing here records or checks that
 * pairing.
 */
#include "engine/core/chunk_group.h"

#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/modules.h"
#include "engine/core/stream.h"

namespace {

constexpr RwInt32 chunkGroupModuleId = 0x412;

struct ChunkGroupModule {
    RwFreeList freeListSpace;
    RwFreeList *freeList = nullptr;
    // Read only when the module opens, so a change made while the list exists waits for the next
    // open.
    RwInt32 entriesPerBlock = 16;
    RwInt32 blocksToPreallocate = 1;
};

ChunkGroupModule chunkGroupModule;

void *ChunkGroupModuleOpen(void *instance, RwInt32, RwInt32)
{
    // The list's own header lives in the static module record; only the entries need separate
    // memory.
    chunkGroupModule.freeList = RwFreeListCreateAndPreallocateSpace(
        sizeof(RwChunkGroup), chunkGroupModule.entriesPerBlock, 4, chunkGroupModule.blocksToPreallocate,
        &chunkGroupModule.freeListSpace, rwMEMHINTDUR_GLOBAL | chunkGroupModuleId);
    if (!chunkGroupModule.freeList) {
        return nullptr;
    }
    return instance;
}

void *ChunkGroupModuleClose(void *instance, RwInt32, RwInt32)
{
    if (chunkGroupModule.freeList) {
        RwFreeListDestroy(chunkGroupModule.freeList);
        // Clearing the pointer makes a later RwChunkGroupCreate report a bad engine state instead
        // of using a destroyed list.
        chunkGroupModule.freeList = nullptr;
    }
    return instance;
}

}  // namespace

RwInt32 rwChunkGroupModuleRegister()
{
    return RwEngineRegisterPlugin(0, chunkGroupModuleId, ChunkGroupModuleOpen, ChunkGroupModuleClose);
}

void RwChunkGroupSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    chunkGroupModule.entriesPerBlock = blockSize;
    chunkGroupModule.blocksToPreallocate = numBlocksToPrealloc;
}

RwChunkGroup *RwChunkGroupCreate()
{
    if (!chunkGroupModule.freeList) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADENGINESTATE));
        return nullptr;
    }
    auto *const group = static_cast<RwChunkGroup *>(
        RwEngineFreeListAlloc(chunkGroupModule.freeList, rwMEMHINTDUR_EVENT | chunkGroupModuleId));
    if (!group) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, sizeof(RwChunkGroup)));
        return nullptr;
    }
    // Free-list entries can hold old contents; zeroing gives the new group an empty, terminated
    // name.
    std::memset(group, 0, sizeof(RwChunkGroup));
    return group;
}

RwBool RwChunkGroupDestroy(RwChunkGroup *group)
{
    // The list is used without a check, so the module must still be open.
    RwEngineFreeListFree(chunkGroupModule.freeList, group);
    return 1;
}

RwChunkGroup *RwChunkGroupSetName(RwChunkGroup *group, const RwChar *name)
{
    const RwChar *const text = name ? name : "";
    const size_t length = std::strlen(text);
    // The limit of 32 counts the terminator, so 31 characters pass and 32 are refused with the old
    // name left intact.
    if (length >= static_cast<size_t>(rwCHUNKGROUPMAXNAME)) {
        rwErrorPost(RwErrorMakeCode(rwERRORNAMETOOLONG, length));
        return nullptr;
    }
    std::memcpy(group->name, text, length + 1);
    return group;
}

const RwChar *RwChunkGroupGetName(const RwChunkGroup *group) { return group->name; }

RwUInt32 RwChunkGroupBeginStreamGetSize(const RwChunkGroup *group)
{
    // Counts the body only: the value, the string chunk's header and its padded text. The name
    // "abc" gives 4 + 12 + 4 = 20.
    return sizeof(RwInt32) + rwCHUNKHEADERSIZE + RwStringStreamGetSize(group->name);
}

RwChunkGroup *RwChunkGroupBeginStreamWrite(RwChunkGroup *group, RwStream *stream)
{
    const RwInt32 one = 1;
    // The order written here is the order RwChunkGroupBeginStreamRead expects; a failure leaves
    // whatever was already written in the stream.
    if (!RwStreamWriteChunkHeader(stream, rwID_CHUNKGROUPSTART, RwChunkGroupBeginStreamGetSize(group), rwLIBRARYVERSION,
                                  rwLIBRARYBUILD) ||
        !RwStreamWriteInt32(stream, &one, sizeof(one)) || !RwStringStreamWrite(group->name, stream)) {
        return nullptr;
    }
    return group;
}

RwChunkGroup *RwChunkGroupEndStreamWrite(RwChunkGroup *group, RwStream *stream)
{
    // The group is not consulted, only handed back as the sign of success.
    if (!RwStreamWriteChunkHeader(stream, rwID_CHUNKGROUPEND, 0, rwLIBRARYVERSION, rwLIBRARYBUILD)) {
        return nullptr;
    }
    return group;
}

RwChunkGroup *RwChunkGroupBeginStreamRead(RwStream *stream)
{
    RwChunkGroup *const group = RwChunkGroupCreate();
    if (!group) {
        return nullptr;
    }
    RwInt32 value;
    // The leading value is consumed to reach the string chunk, but its content is not checked.
    if (!RwStreamReadInt32(stream, &value, sizeof(value)) ||
        !RwStringStreamRead(group->name, stream, sizeof(group->name))) {
        RwChunkGroupDestroy(group);
        return nullptr;
    }
    // The body of a name chunk may hold more than 31 characters; the name never does.
    if (std::strlen(group->name) >= static_cast<size_t>(rwCHUNKGROUPMAXNAME)) {
        rwErrorPost(RwErrorMakeCode(rwERRORNAMETOOLONG));
        RwChunkGroupDestroy(group);
        return nullptr;
    }
    return group;
}
