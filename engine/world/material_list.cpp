// Material lists: growable arrays of material references, and the material list chunk (type 8)
// in which a material standing in several slots is written once.
#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/world/material.h"
#include "engine/world/world_stream.h"

namespace {

// Each filled slot owns one material reference: appending and copying take references, and
// deinitialising gives them back. The field numMaterials counts the filled slots, while space
// counts the allocated ones. Writing puts out a table with one index per slot, then the materials
// that have no earlier slot, in slot order. Reading reserves the whole array first and walks that
// table, either loading the next material or sharing one from a slot already filled. A list must
// be initialised, copied into or read before the other functions use it.
constexpr RwUInt32 arrayHint = 0x1030008;
constexpr RwUInt32 scratchHint = 0x10501;
constexpr RwInt32 growBy = 20;

// The slot written for index i: the nearest earlier slot holding the same material, or -1
// where the material appears for the first time.
RwInt32 EarlierSlot(const RpMaterialList *list, RwInt32 i)
{
    // Slots holding A, A, B, A give -1, 0, -1, 1. Materials are compared by address, so two
    // separate materials with equal contents are both written.
    for (RwInt32 j = i - 1; j >= 0; --j) {
        if (list->materials[j] == list->materials[i]) {
            return j;
        }
    }
    return -1;
}

// The fields change only once the new array is in hand, so a failure leaves the list as it was.
// Slots beyond numMaterials are not cleared here.
bool Resize(RpMaterialList *list, RwInt32 space)
{
    const size_t bytes = sizeof(RpMaterial *) * static_cast<size_t>(space);
    auto *const grown = static_cast<RpMaterial **>(RwRealloc(list->materials, bytes, arrayHint));
    if (!grown) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return false;
    }
    list->materials = grown;
    list->space = space;
    return true;
}

}  // namespace

RpMaterialList *RpMaterialListInitialize(RpMaterialList *list)
{
    list->materials = nullptr;
    list->numMaterials = 0;
    list->space = 0;
    return list;
}

// Drops one reference per filled slot before the array goes. The list ends up empty and usable
// again, which lets the reader call this on a partly filled list.
RpMaterialList *RpMaterialListDeinitialize(RpMaterialList *list)
{
    for (RwInt32 i = 0; i < list->numMaterials; ++i) {
        RpMaterialDestroy(list->materials[i]);
    }
    RwFree(list->materials);
    return RpMaterialListInitialize(list);
}

// The destination's old fields are overwritten without being released, so it must hold nothing on
// entry.
RpMaterialList *RpMaterialListCopy(RpMaterialList *dst, const RpMaterialList *src)
{
    dst->numMaterials = src->numMaterials;
    dst->space = src->space;
    dst->materials = nullptr;
    if (!src->materials) {
        return dst;
    }
    // Sized by space rather than numMaterials, so the copy has the same room to grow. The unused
    // tail is zeroed below.
    const size_t bytes = sizeof(RpMaterial *) * static_cast<size_t>(src->space);
    dst->materials = static_cast<RpMaterial **>(RwMalloc(bytes, arrayHint));
    if (!dst->materials) {
        // Nothing is held: deinitialising the destination is all that is left to do.
        dst->numMaterials = 0;
        dst->space = 0;
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return nullptr;
    }
    std::memset(dst->materials, 0, bytes);
    for (RwInt32 i = 0; i < src->numMaterials; ++i) {
        dst->materials[i] = RpMaterialAddRef(src->materials[i]);
    }
    return dst;
}

// Only reserves room: numMaterials stays the same, and a smaller size never shrinks the array.
RpMaterialList *RpMaterialListSetSize(RpMaterialList *list, RwInt32 size)
{
    if (size > list->space && !Resize(list, size)) {
        return nullptr;
    }
    return list;
}

RwInt32 RpMaterialListAppendMaterial(RpMaterialList *list, RpMaterial *material)
{
    // An empty list grows to 20 slots at the first append and to 40 at the twenty-first.
    if (list->numMaterials >= list->space && !Resize(list, list->space + growBy)) {
        return -1;
    }
    list->materials[list->numMaterials] = RpMaterialAddRef(material);
    return list->numMaterials++;
}

// Searches from the end, so a material standing in several slots gives its last index.
RwInt32 RpMaterialListFindMaterialIndex(const RpMaterialList *list, const RpMaterial *material)
{
    for (RwInt32 i = list->numMaterials - 1; i >= 0; --i) {
        if (list->materials[i] == material) {
            return i;
        }
    }
    return -1;
}

RpMaterial **RpMaterialListAlloc(RwUInt32 count)
{
    return static_cast<RpMaterial **>(RwMalloc(sizeof(RpMaterial *) * count, arrayHint));
}

RwUInt32 RpMaterialListStreamGetSize(const RpMaterialList *list)
{
    // The list chunk's own header is not counted. For slots A, B, A this is the struct header, 16
    // bytes of count and indices, and two material chunks with their headers.
    RwUInt32 size = rwCHUNKHEADERSIZE + 4 + 4 * static_cast<RwUInt32>(list->numMaterials);
    for (RwInt32 i = 0; i < list->numMaterials; ++i) {
        if (EarlierSlot(list, i) < 0) {
            size += rwCHUNKHEADERSIZE + RpMaterialStreamGetSize(list->materials[i]);
        }
    }
    return size;
}

const RpMaterialList *RpMaterialListStreamWrite(const RpMaterialList *list, RwStream *stream)
{
    const RwInt32 count = list->numMaterials;
    if (!rpStreamWriteHeader(stream, rwID_MATLIST, RpMaterialListStreamGetSize(list)) ||
        !rpStreamWriteHeader(stream, rwID_STRUCT, 4 + 4 * static_cast<RwUInt32>(count)) ||
        !RwStreamWriteInt32(stream, &count, sizeof count)) {
        return nullptr;
    }
    for (RwInt32 i = 0; i < count; ++i) {
        const RwInt32 index = EarlierSlot(list, i);
        if (!RwStreamWriteInt32(stream, &index, sizeof index)) {
            return nullptr;
        }
    }
    // The materials must follow in slot order, because the reader takes the next material chunk
    // each time it meets a negative index.
    for (RwInt32 i = 0; i < count; ++i) {
        if (EarlierSlot(list, i) < 0 && !RpMaterialStreamWrite(list->materials[i], stream)) {
            return nullptr;
        }
    }
    return list;
}

RpMaterialList *RpMaterialListStreamRead(RwStream *stream, RpMaterialList *list)
{
    RpMaterialListInitialize(list);
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, nullptr)) {
        return nullptr;
    }
    RwInt32 count = 0;
    if (length < sizeof count || !RwStreamReadInt32(stream, &count, sizeof count)) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, length));
        return nullptr;
    }
    // The struct holds the count and one index per slot; anything after them is skipped.
    if (count < 0 || static_cast<RwUInt64>(count) * 4 > length - sizeof count) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, length));
        return nullptr;
    }
    if (count == 0) {
        // Even an empty list has to move past surplus bytes, so that the stream stands at the end
        // of the struct.
        return length > sizeof count && !RwStreamSkip(stream, length - sizeof count) ? nullptr : list;
    }
    // With room for all slots reserved here, the appends below never have to grow the array.
    if (!RpMaterialListSetSize(list, count)) {
        return nullptr;
    }
    auto *const indices = static_cast<RwInt32 *>(RwMalloc(sizeof(RwInt32) * static_cast<size_t>(count), scratchHint));
    const RwUInt32 surplus = length - sizeof count - 4 * static_cast<RwUInt32>(count);
    if (!indices || !RwStreamReadInt32(stream, indices, 4 * static_cast<RwUInt32>(count)) ||
        (surplus && !RwStreamSkip(stream, surplus))) {
        RwFree(indices);
        RpMaterialListDeinitialize(list);
        return nullptr;
    }
    for (RwInt32 i = 0; i < count; ++i) {
        RpMaterial *material = nullptr;
        if (indices[i] < 0) {
            if (RwStreamFindChunk(stream, rwID_MATERIAL, nullptr, nullptr)) {
                material = RpMaterialStreamRead(stream);
            }
        } else if (indices[i] < i) {
            material = RpMaterialAddRef(list->materials[indices[i]]);
        } else {
            // An index must name an earlier slot, whose material is already read.
            rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, indices[i]));
        }
        if (!material) {
            RwFree(indices);
            RpMaterialListDeinitialize(list);
            return nullptr;
        }
        // The append takes the list's own reference, so the one gained by reading or sharing is
        // dropped right after it.
        RpMaterialListAppendMaterial(list, material);
        RpMaterialDestroy(material);
    }
    RwFree(indices);
    return list;
}
