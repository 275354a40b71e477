/*
 * Keeps fixed-size entries in one contiguous heap block, beside a small record of how many are
 * used and how many fit. Adding hands out raw space at the end and enlarges the block through Grow
 * when needed; removing shifts or drops entries and lowers the count, so capacity never shrinks.
 * Growing can move the block, so entry pointers taken earlier hold only until the next add. Record
 * and block are separate allocations, which lets the block outlive the record and be released on
 * its own.
 */
#include "engine/core/growable_array.h"

#include <cstring>

#include "engine/core/error.h"
#include "engine/core/memory.h"

namespace {

constexpr RwInt32 initialCapacity = 20;

char *Bytes(const RwGrowableArray *array) { return static_cast<char *>(array->entries); }

// The product is taken in 64 bits so that an oversized request is refused here instead of
// wrapping. The record changes only after the reallocation succeeds, so a failure leaves entries
// and capacity as they were.
bool Grow(RwGrowableArray *array, RwInt64 newCapacity, RwUInt32 hint)
{
    const RwInt64 bytes = newCapacity * array->entrySize;
    if (newCapacity > INT32_MAX || bytes <= 0) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return false;
    }
    void *const grown = RwRealloc(array->entries, static_cast<size_t>(bytes), hint | rwMEMHINTFLAG_RESIZABLE);
    if (!grown) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return false;
    }
    array->entries = grown;
    array->capacity = static_cast<RwInt32>(newCapacity);
    return true;
}

}  // namespace

RwGrowableArray *RwGrowableArrayCreate(RwInt32 entrySize, RwUInt32 hint)
{
    if (entrySize <= 0) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT));
        return nullptr;
    }
    auto *const array = static_cast<RwGrowableArray *>(RwMalloc(sizeof(RwGrowableArray), rwMEMHINTDUR_EVENT));
    if (!array) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, sizeof(RwGrowableArray)));
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(initialCapacity) * static_cast<size_t>(entrySize);
    array->entries = RwMalloc(bytes, hint | rwMEMHINTFLAG_RESIZABLE);
    if (!array->entries) {
        RwFree(array);
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return nullptr;
    }
    array->count = 0;
    array->capacity = initialCapacity;
    array->entrySize = entrySize;
    return array;
}

RwBool RwGrowableArrayDestroy(RwGrowableArray *array)
{
    RwFree(array->entries);
    RwFree(array);
    return 1;
}

void *RwGrowableArrayDestroyKeepEntries(RwGrowableArray *array)
{
    void *entries = array->entries;
    if (array->count == 0) {
        RwFree(entries);
        entries = nullptr;
    }
    RwFree(array);
    return entries;
}

RwBool RwGrowableArrayFreeEntries(void *entries)
{
    RwFree(entries);
    return 1;
}

void *RwGrowableArrayGetNewEntry(RwGrowableArray *array, RwUInt32 hint)
{
    // Growth is by a quarter: 20 becomes 25, then 31, then 38. Starting from 20 keeps the quarter
    // from rounding down to nothing.
    if (array->count == array->capacity &&
        !Grow(array, static_cast<RwInt64>(array->capacity) + array->capacity / 4, hint)) {
        return nullptr;
    }
    return Bytes(array) + static_cast<size_t>(array->count++) * array->entrySize;
}

void *RwGrowableArrayGetNewEntries(RwGrowableArray *array, RwInt32 n, RwUInt32 hint)
{
    if (n < 0) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT));
        return nullptr;
    }
    // An exact fit grows too: 18 used plus 2 asked reaches the capacity of 20, and the block
    // becomes 20 + 5 + 2 = 27 entries. Adding n to the quarter makes one grow enough for any
    // request.
    if (static_cast<RwInt64>(array->count) + n >= array->capacity &&
        !Grow(array, static_cast<RwInt64>(array->capacity) + array->capacity / 4 + n, hint)) {
        return nullptr;
    }
    void *const first = Bytes(array) + static_cast<size_t>(array->count) * array->entrySize;
    array->count += n;
    return first;
}

RwBool RwGrowableArrayRemoveEntry(RwGrowableArray *array, RwInt32 index)
{
    if (index < 0 || index >= array->count) {
        return 0;
    }
    char *const entry = Bytes(array) + static_cast<size_t>(index) * array->entrySize;
    const size_t following = static_cast<size_t>(array->count - index - 1) * array->entrySize;
    // The regions can overlap, hence memmove, and the order is kept. Removing index 1 of 5 moves 3
    // entries down.
    std::memmove(entry, entry + array->entrySize, following);
    --array->count;
    return 1;
}

RwGrowableArray *RwGrowableArrayRemoveLastEntries(RwGrowableArray *array, RwInt32 n)
{
    // A negative n removes nothing, and an n above the count empties the array.
    array->count = n >= array->count ? 0 : array->count - (n > 0 ? n : 0);
    return array;
}

RwGrowableArray *RwGrowableArrayEmpty(RwGrowableArray *array)
{
    array->count = 0;
    return array;
}

RwInt32 RwGrowableArrayGetNumEntries(const RwGrowableArray *array) { return array->count; }

void *RwGrowableArrayGetEntry(const RwGrowableArray *array, RwInt32 index)
{
    return Bytes(array) + static_cast<size_t>(index) * array->entrySize;
}

void *RwGrowableArrayGetArray(const RwGrowableArray *array) { return array->count > 0 ? array->entries : nullptr; }

void *RwGrowableArrayGetFirstEntry(const RwGrowableArray *array) { return array->entries; }

void *RwGrowableArrayGetEndEntry(const RwGrowableArray *array)
{
    return Bytes(array) + static_cast<size_t>(array->count) * array->entrySize;
}
