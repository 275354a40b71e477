/*
 * Hands out fixed-size entries from larger heap blocks and takes them back. A block carries a
 * bitmap of its used entries: allocation takes the first clear bit, and freeing finds the block by
 * address range and clears the bit, so entries need no header. Freelists join one global list when
 * created, which purging and closing walk. Their records come from a freelist too once
 * rwFreeListSystemOpen has run; before that, or while freelists are bypassed, they come from the
 * heap.
 */
#include "engine/core/freelist.h"

#include <cstring>

#include "engine/core/memory.h"

namespace {

// A block: its list link, the in-use bitmap, padding to the alignment, the entries.
// Bitmap bit 7 of byte 0 is entry 0 (most significant bit first); set means in use.
struct FreeListBlock {
    RwLLLink link;
};

// Linked to itself, which makes it a valid empty list before rwFreeListSystemOpen runs.
RwLinkList allFreeLists = {{&allFreeLists.link, &allFreeLists.link}};
RwFreeList freeListOfFreeLists;
bool freeListOfFreeListsExists = false;
bool preallocationAllowed = true;

RwUInt8 *BlockBitmap(FreeListBlock *block) { return reinterpret_cast<RwUInt8 *>(block) + sizeof(FreeListBlock); }

// Rounds the bitmap's end up to the alignment: with alignment 16, 0x1013 becomes (0x1013 + 0xF) &
// ~0xF = 0x1020. The padding depends on the block's address, so a block cannot be moved once
// entries are handed out.
RwUInt8 *BlockEntries(const RwFreeList *freeList, FreeListBlock *block)
{
    const uintptr_t bitmapEnd = reinterpret_cast<uintptr_t>(BlockBitmap(block)) + freeList->heapSize;
    const uintptr_t mask = static_cast<uintptr_t>(freeList->alignment) - 1;
    return reinterpret_cast<RwUInt8 *>((bitmapEnd + mask) & ~mask);
}

// The rounding in BlockEntries can cost up to alignment - 1 bytes, so that worst case is reserved.
size_t BlockBytes(const RwFreeList *freeList)
{
    return sizeof(FreeListBlock) + freeList->heapSize + (freeList->alignment - 1) +
           static_cast<size_t>(freeList->entriesPerBlock) * freeList->entrySize;
}

FreeListBlock *NewBlock(RwFreeList *freeList, RwUInt32 hint)
{
    auto *const block = static_cast<FreeListBlock *>(RwMalloc(BlockBytes(freeList), hint));
    if (!block) {
        return nullptr;
    }
    std::memset(BlockBitmap(block), 0, freeList->heapSize);
    rwLinkListAddLLLink(&freeList->blockList, &block->link);
    return block;
}

bool BitmapEmpty(const RwFreeList *freeList, FreeListBlock *block)
{
    const RwUInt8 *const bitmap = BlockBitmap(block);
    // Whole bytes can be tested because bits past entriesPerBlock in the last byte are never set.
    for (RwUInt32 i = 0; i < freeList->heapSize; ++i) {
        if (bitmap[i]) {
            return false;
        }
    }
    return true;
}

// Frees the blocks even if entries are in use, so pointers into them end here.
void FreeAllBlocks(RwFreeList *freeList)
{
    RwLLLink *cur = rwLinkListGetFirstLLLink(&freeList->blockList);
    while (cur != rwLinkListGetTerminator(&freeList->blockList)) {
        RwLLLink *const next = cur->next;
        RwFree(rwLLLinkGetData(cur, FreeListBlock, link));
        cur = next;
    }
    rwLinkListInitialize(&freeList->blockList);
}

void ReleaseRecord(RwFreeList *freeList)
{
    if (freeList->flags & rwFREELISTFLAG_STATIC) {
        return;
    }
    // A record taken before the freelist of records existed came from the heap; the
    // freelist refuses it, and it goes back to the heap.
    if (freeListOfFreeListsExists && freeList != &freeListOfFreeLists &&
        RwFreeListFree(&freeListOfFreeLists, freeList)) {
        return;
    }
    RwFree(freeList);
}

}  // namespace

RwFreeList *RwFreeListCreateAndPreallocateSpace(RwInt32 entrySize, RwInt32 entriesPerBlock, RwInt32 alignment,
                                                RwInt32 numBlocksToPreallocate, RwFreeList *inPlaceSpace, RwUInt32 hint)
{
    if (!preallocationAllowed) {
        numBlocksToPreallocate = 0;
    }
    if (alignment == 0) {
        alignment = 4;
    }
    // The masks used for rounding need a power of two: for 12, 12 & 11 is 8, not 0, so it is
    // refused.
    if (entrySize <= 0 || entriesPerBlock <= 0 || alignment < 0 || (alignment & (alignment - 1)) != 0 ||
        numBlocksToPreallocate < 0) {
        return nullptr;
    }

    RwFreeList *freeList = inPlaceSpace;
    RwUInt32 flags = rwFREELISTFLAG_STATIC | rwFREELISTFLAG_FREEBLOCKS;
    if (!freeList) {
        const RwUInt32 recordHint = hint & rwMEMHINTDUR_MASK;
        if (freeListOfFreeListsExists && !rwMemoryFreeListsBypassed()) {
            freeList = static_cast<RwFreeList *>(RwFreeListAlloc(&freeListOfFreeLists, recordHint));
        } else {
            freeList = static_cast<RwFreeList *>(RwMalloc(sizeof(RwFreeList), recordHint));
        }
        if (!freeList) {
            return nullptr;
        }
        flags = rwFREELISTFLAG_FREEBLOCKS;
    }

    const RwUInt32 align = static_cast<RwUInt32>(alignment);
    freeList->alignment = align;
    // Rounding the size keeps the entries after the first aligned as well: 10 bytes at alignment 4
    // become 13 & ~3 = 12.
    freeList->entrySize = (static_cast<RwUInt32>(entrySize) + align - 1) & ~(align - 1);
    freeList->entriesPerBlock = static_cast<RwUInt32>(entriesPerBlock);
    freeList->heapSize = (freeList->entriesPerBlock + 7) / 8;
    freeList->flags = flags;
    rwLinkListInitialize(&freeList->blockList);
    rwLLLinkInitialize(&freeList->link);

    // The freelist is not on the global list yet, so a failure has just the blocks and the record
    // to undo.
    for (RwInt32 i = 0; i < numBlocksToPreallocate; ++i) {
        if (!NewBlock(freeList, hint)) {
            FreeAllBlocks(freeList);
            ReleaseRecord(freeList);
            return nullptr;
        }
    }
    rwLinkListAddLLLink(&allFreeLists, &freeList->link);
    return freeList;
}

RwFreeList *RwFreeListCreate(RwInt32 entrySize, RwInt32 entriesPerBlock, RwInt32 alignment, RwUInt32 hint)
{
    return RwFreeListCreateAndPreallocateSpace(entrySize, entriesPerBlock, alignment, 1, nullptr, hint);
}

RwBool RwFreeListDestroy(RwFreeList *freeList)
{
    if (rwLLLinkAttached(&freeList->link)) {
        rwLLLinkRemove(&freeList->link);
    }
    FreeAllBlocks(freeList);
    ReleaseRecord(freeList);
    return 1;
}

// Searches blocks from the head of the list, newest first, and adds a block when none has room.
// The entry's bytes are not cleared.
void *RwFreeListAlloc(RwFreeList *freeList, RwUInt32 hint)
{
    const RwUInt32 entrySize = freeList->entrySize;
    RwLinkList *const blocks = &freeList->blockList;
    for (RwLLLink *cur = rwLinkListGetFirstLLLink(blocks); cur != rwLinkListGetTerminator(blocks); cur = cur->next) {
        FreeListBlock *const block = rwLLLinkGetData(cur, FreeListBlock, link);
        RwUInt8 *const bitmap = BlockBitmap(block);
        RwInt32 remaining = static_cast<RwInt32>(freeList->entriesPerBlock);
        // remaining stops the scan at the last real entry: with 10 entries per block the bitmap
        // has 2 bytes, and in the second just bits 7 and 6 are tried.
        for (RwUInt32 byte = 0; byte < freeList->heapSize && remaining > 0; ++byte) {
            if (bitmap[byte] == 0xFF) {
                remaining -= 8;
                continue;
            }
            for (RwInt32 bit = 7; bit >= 0 && remaining > 0; --bit, --remaining) {
                const RwUInt8 mask = static_cast<RwUInt8>(1u << bit);
                if (!(bitmap[byte] & mask)) {
                    bitmap[byte] |= mask;
                    // If byte 1 holds 0x80, bit 6 is the first clear one and the index is 8 + (7 -
                    // 6) = 9.
                    const size_t index = byte * 8 + static_cast<size_t>(7 - bit);
                    return BlockEntries(freeList, block) + index * entrySize;
                }
            }
        }
    }
    FreeListBlock *const block = NewBlock(freeList, hint);
    if (!block) {
        return nullptr;
    }
    BlockBitmap(block)[0] = 0x80;
    return BlockEntries(freeList, block);
}

// Returns null and changes nothing when the entry lies in none of the blocks. ReleaseRecord relies
// on this to tell heap records from its freelist's own.
RwFreeList *RwFreeListFree(RwFreeList *freeList, void *entry)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(entry);
    const size_t areaBytes = static_cast<size_t>(freeList->entriesPerBlock) * freeList->entrySize;
    RwLinkList *const blocks = &freeList->blockList;
    for (RwLLLink *cur = rwLinkListGetFirstLLLink(blocks); cur != rwLinkListGetTerminator(blocks); cur = cur->next) {
        FreeListBlock *const block = rwLLLinkGetData(cur, FreeListBlock, link);
        const uintptr_t start = reinterpret_cast<uintptr_t>(BlockEntries(freeList, block));
        if (address < start || address >= start + areaBytes) {
            continue;
        }
        // A pointer into the middle of an entry, or an entry that is not in use, is not
        // something this freelist handed out: refuse it rather than corrupt the bitmap.
        const size_t offset = address - start;
        if (offset % freeList->entrySize != 0) {
            return nullptr;
        }
        // With 12-byte entries an offset of 36 is entry 3, whose mask is 0x80 >> 3 = 0x10 in byte
        // 0, the same bit RwFreeListAlloc set.
        const size_t index = offset / freeList->entrySize;
        RwUInt8 *const bitmap = BlockBitmap(block);
        const RwUInt8 mask = static_cast<RwUInt8>(0x80u >> (index % 8));
        if (!(bitmap[index / 8] & mask)) {
            return nullptr;
        }
        bitmap[index / 8] &= static_cast<RwUInt8>(~mask);
        // The block goes back to the heap with its last entry, even if it was preallocated.
        if ((freeList->flags & rwFREELISTFLAG_FREEBLOCKS) && BitmapEmpty(freeList, block)) {
            rwLLLinkRemove(&block->link);
            RwFree(block);
        }
        return freeList;
    }
    return nullptr;
}

// A null result means there was no memory for a bitmap copy; callbacks for earlier blocks may
// already have run.
RwFreeList *RwFreeListForAllUsed(RwFreeList *freeList, RwFreeListCallBack callBack, void *data)
{
    RwLinkList *const blocks = &freeList->blockList;
    RwLLLink *cur = rwLinkListGetFirstLLLink(blocks);
    while (cur != rwLinkListGetTerminator(blocks)) {
        // The callback may free the block's last entry and with it the block.
        RwLLLink *const next = cur->next;
        FreeListBlock *const block = rwLLLinkGetData(cur, FreeListBlock, link);
        // Walking a copy lets the callback free the entry it is given, or the whole block with it,
        // while the loop goes on. Entries it allocates in this block are not visited. It must not
        // free other entries still to come, because their bits stay set in the copy.
        auto *const copy = static_cast<RwUInt8 *>(RwMalloc(freeList->heapSize, rwMEMHINTDUR_FUNCTION));
        if (!copy) {
            return nullptr;
        }
        std::memcpy(copy, BlockBitmap(block), freeList->heapSize);
        RwUInt8 *const entries = BlockEntries(freeList, block);
        for (RwUInt32 index = 0; index < freeList->entriesPerBlock; ++index) {
            if (copy[index / 8] & (0x80u >> (index % 8))) {
                callBack(entries + static_cast<size_t>(index) * freeList->entrySize, data);
            }
        }
        RwFree(copy);
        cur = next;
    }
    return freeList;
}

RwInt32 RwFreeListPurge(RwFreeList *freeList)
{
    // Each block in turn, newest first, is taken off the list and freed when it holds no entry,
    // or put back at the head: the blocks that stay end up in the reverse of their order.
    RwLinkList taken;
    rwLinkListInitialize(&taken);
    RwLinkList *const blocks = &freeList->blockList;
    // Moving the blocks to a second list first lets the next loop put kept ones back without
    // meeting them again. Blocks C, B, A with B empty end up as A, C, and 1 is returned.
    while (!rwLinkListEmpty(blocks)) {
        RwLLLink *const cur = rwLinkListGetFirstLLLink(blocks);
        rwLLLinkRemove(cur);
        rwLinkListAppendLLLink(&taken, cur);
    }
    RwInt32 freed = 0;
    while (!rwLinkListEmpty(&taken)) {
        RwLLLink *const cur = rwLinkListGetFirstLLLink(&taken);
        rwLLLinkRemove(cur);
        FreeListBlock *const block = rwLLLinkGetData(cur, FreeListBlock, link);
        if (BitmapEmpty(freeList, block)) {
            RwFree(block);
            ++freed;
        } else {
            rwLinkListAddLLLink(blocks, cur);
        }
    }
    return freed;
}

// The freelist of records is kept off the global list, so its blocks are not purged here.
RwInt32 RwFreeListPurgeAllFreeLists()
{
    RwInt32 freed = 0;
    for (RwLLLink *cur = rwLinkListGetFirstLLLink(&allFreeLists); cur != rwLinkListGetTerminator(&allFreeLists);
         cur = cur->next) {
        freed += RwFreeListPurge(rwLLLinkGetData(cur, RwFreeList, link));
    }
    return freed;
}

// Adds bits and clears none. The static flag is masked out because it tells ReleaseRecord to leave
// the record's memory alone.
void RwFreeListSetFlags(RwFreeList *freeList, RwUInt32 flags) { freeList->flags |= flags & ~rwFREELISTFLAG_STATIC; }

RwUInt32 RwFreeListGetFlags(const RwFreeList *freeList) { return freeList->flags; }

// Builds the freelist of records in static space, since it cannot supply its own record. Setting
// freeListOfFreeListsExists at the end is what makes later creations draw from it.
bool rwFreeListSystemOpen()
{
    rwLinkListInitialize(&allFreeLists);
    const bool savedPreallocation = preallocationAllowed;
    preallocationAllowed = false;
    // Records hold pointers: aligned to 8 on this 64-bit build.
    RwFreeList *const made = RwFreeListCreateAndPreallocateSpace(sizeof(RwFreeList), 16, alignof(RwFreeList), 0,
                                                                 &freeListOfFreeLists, rwMEMHINTDUR_GLOBAL);
    preallocationAllowed = savedPreallocation;
    if (!made) {
        return false;
    }
    // The freelist of records is not one of the engine's freelists.
    rwLLLinkRemove(&freeListOfFreeLists.link);
    freeListOfFreeListsExists = true;
    return true;
}

// The order matters: destroying a freelist returns its record to freeListOfFreeLists, which must
// therefore outlive the others. Each destroy also unlinks the head, which ends the loop.
void rwFreeListSystemClose()
{
    while (!rwLinkListEmpty(&allFreeLists)) {
        RwFreeListDestroy(rwLLLinkGetData(rwLinkListGetFirstLLLink(&allFreeLists), RwFreeList, link));
    }
    if (freeListOfFreeListsExists) {
        freeListOfFreeListsExists = false;
        FreeAllBlocks(&freeListOfFreeLists);
    }
}

// Affects freelists created from now on. While it is false, a freelist gets its first block from
// its first RwFreeListAlloc.
void rwFreeListSetPreallocation(bool allowed) { preallocationAllowed = allowed; }
