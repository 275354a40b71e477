// User-data lists: the slots of named arrays on an object, their elements and strings, and
// copying and freeing them with the object.
#include "engine/world/user_data.h"

#include <cstring>

#include "engine/core/memory.h"

namespace {

// Keeps a block of array slots per list, in which a slot with null data is free. Adding fills the
// first free slot or grows the block by one, removing moves the later slots down, and copying goes
// slot by slot so that indices stay the same. A list owns its block, and each slot owns its name,
// its data and, for strings, the elements too. A list must start out zeroed, because emptying and
// copying into it first read its count and free what its slots hold.
constexpr RwUInt32 stringHint = 0x30002;
constexpr RwUInt32 dataHint = 0x3011F;

size_t ElementSize(RwInt32 format)
{
    switch (format) {
    case rpINTUSERDATA:
        return sizeof(RwInt32);
    case rpREALUSERDATA:
        return sizeof(RwReal);
    case rpSTRINGUSERDATA:
        return sizeof(RwChar *);
    default:
        return 0;
    }
}

// Returns null both for a null string and when memory runs out; CopyArray tells the two apart by
// testing the source first.
RwChar *CopyString(const RwChar *string)
{
    if (!string) {
        return nullptr;
    }
    const size_t bytes = std::strlen(string) + 1;
    auto *const copy = static_cast<RwChar *>(RwMalloc(bytes, stringHint));
    if (copy) {
        std::memcpy(copy, string, bytes);
    }
    return copy;
}

void FreeArray(RpUserDataArray *array)
{
    RwFree(array->name);
    // A copy that ran out of memory can leave a string array with a count but no data, hence the
    // test of both.
    if (array->format == rpSTRINGUSERDATA && array->data) {
        for (RwInt32 i = 0; i < array->numElements; ++i) {
            RwFree(static_cast<RwChar **>(array->data)[i]);
        }
    }
    RwFree(array->data);
    *array = RpUserDataArray{nullptr, rpNAUSERDATAFORMAT, 0, nullptr};
}

bool CopyArray(RpUserDataArray *dst, const RpUserDataArray *src)
{
    *dst = RpUserDataArray{nullptr, src->format, src->numElements, nullptr};
    if (src->name && !(dst->name = CopyString(src->name))) {
        return false;
    }
    if (!src->data) {
        return true;
    }
    const size_t bytes = ElementSize(src->format) * static_cast<size_t>(src->numElements);
    dst->data = RwMalloc(bytes > 0 ? bytes : 1, dataHint);
    if (!dst->data) {
        return false;
    }
    // Zeroed so that FreeArray finds null, not garbage, in string elements that a failed copy
    // never reached.
    std::memset(dst->data, 0, bytes > 0 ? bytes : 1);
    if (src->format == rpSTRINGUSERDATA) {
        for (RwInt32 i = 0; i < src->numElements; ++i) {
            const RwChar *const s = static_cast<RwChar *const *>(src->data)[i];
            if (s && !(static_cast<RwChar **>(dst->data)[i] = CopyString(s))) {
                return false;
            }
        }
    } else {
        std::memcpy(dst->data, src->data, bytes);
    }
    return true;
}

}  // namespace

void RpUserDataArraySetString(RpUserDataArray *array, RwInt32 index, const RwChar *string)
{
    RwChar **const slot = &static_cast<RwChar **>(array->data)[index];
    RwFree(*slot);
    *slot = CopyString(string);
}

RwInt32 rpUserDataListAddArray(RpUserDataList *list, const RwChar *name, RwInt32 format, RwInt32 numElements)
{
    if (numElements < 0) {
        return -1;
    }
    RwInt32 slot = 0;
    while (slot < list->numElements && list->userData[slot].data) {
        ++slot;
    }
    if (slot == list->numElements) {
        const size_t bytes = sizeof(RpUserDataArray) * static_cast<size_t>(list->numElements + 1);
        auto *const grown = static_cast<RpUserDataArray *>(RwMalloc(bytes, dataHint));
        if (!grown) {
            return -1;
        }
        // The slots move as plain bytes and keep owning their names and data, so only the old
        // block is freed. Pointers got earlier from rpUserDataListGet point into that block and
        // are stale from here on.
        if (list->numElements > 0) {
            std::memcpy(grown, list->userData, sizeof(RpUserDataArray) * static_cast<size_t>(list->numElements));
        }
        grown[list->numElements] = RpUserDataArray{nullptr, rpNAUSERDATAFORMAT, 0, nullptr};
        RwFree(list->userData);
        list->userData = grown;
        ++list->numElements;
    }
    RpUserDataArray *const array = &list->userData[slot];
    // A free slot has no data but may still hold a name. Clearing it first also means that a
    // failed allocation below leaves the slot free.
    FreeArray(array);
    const size_t bytes = ElementSize(format) * static_cast<size_t>(numElements);
    // An empty array still gets a block, so that its slot counts as used.
    array->data = RwMalloc(bytes > 0 ? bytes : 1, dataHint);
    if (!array->data) {
        return -1;
    }
    std::memset(array->data, 0, bytes > 0 ? bytes : 1);
    array->name = CopyString(name);
    array->numElements = numElements;
    array->format = format;
    return slot;
}

// The slot count does not shrink. Removing index 0 of three used slots moves slots 1 and 2 to 0
// and 1 and frees slot 2; the next add then returns 2 without growing the block.
bool rpUserDataListRemoveArray(RpUserDataList *list, RwInt32 index)
{
    if (index < 0 || index >= list->numElements) {
        return false;
    }
    FreeArray(&list->userData[index]);
    for (RwInt32 i = index; i + 1 < list->numElements; ++i) {
        list->userData[i] = list->userData[i + 1];
    }
    // The slot below has taken over these pointers, or FreeArray has already released them, so the
    // slot is overwritten and not freed again.
    list->userData[list->numElements - 1] = RpUserDataArray{nullptr, rpNAUSERDATAFORMAT, 0, nullptr};
    return true;
}

RwInt32 rpUserDataListCount(const RpUserDataList *list)
{
    RwInt32 count = 0;
    for (RwInt32 i = 0; i < list->numElements; ++i) {
        count += list->userData[i].data ? 1 : 0;
    }
    return count;
}

RpUserDataArray *rpUserDataListGet(const RpUserDataList *list, RwInt32 index)
{
    return index >= 0 && index < list->numElements ? &list->userData[index] : nullptr;
}

void rpUserDataListEmpty(RpUserDataList *list)
{
    for (RwInt32 i = 0; i < list->numElements; ++i) {
        FreeArray(&list->userData[i]);
    }
    RwFree(list->userData);
    list->userData = nullptr;
    list->numElements = 0;
}

bool rpUserDataListCopy(RpUserDataList *dst, const RpUserDataList *src)
{
    rpUserDataListEmpty(dst);
    if (src->numElements <= 0) {
        return true;
    }
    const size_t bytes = sizeof(RpUserDataArray) * static_cast<size_t>(src->numElements);
    dst->userData = static_cast<RpUserDataArray *>(RwMalloc(bytes, dataHint));
    if (!dst->userData) {
        return false;
    }
    std::memset(dst->userData, 0, bytes);
    // Set before the elements are copied, so that emptying the list after a failure visits every
    // slot; those not reached are still zero.
    dst->numElements = src->numElements;
    for (RwInt32 i = 0; i < src->numElements; ++i) {
        if (!CopyArray(&dst->userData[i], &src->userData[i])) {
            return false;  // what was copied so far goes with the destination's destructor
        }
    }
    return true;
}
