// The mesh module (engine plug-in 0x502): mesh headers, build meshes, the material order and the
// triangle-list builder.
#include "engine/world/mesh.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/memory.h"
#include "engine/core/plugin_offsets.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/world/material.h"
#include "engine/world/mesh_internal.h"
#include "engine/world/tristrip.h"

namespace {

constexpr RwUInt32 headerHint = 0x30502;
constexpr RwUInt32 buildMeshFreeListHint = 0x40502;
constexpr RwUInt32 buildMeshTrianglesHint = 0x1030502;
constexpr RwUInt32 scratchHint = 0x10502;

// Per-engine data found through the plug-in offset. The two tables are inverses for the six known
// kinds: one is indexed by the header's kind flag, the other by primitive type minus 1.
struct MeshModule {
    RwUInt16 nextSerialNum;
    RwUInt8 meshFlagsToPrimType[32];
    RwUInt8 primTypeToMeshFlags[8];
};

// Negative until ModuleOpen stores the real offset; RpMeshGetNextSerialNumber tests the sign to
// tell whether the module data can be reached.
RwInt32 moduleOffset = -1;
// Opens not yet matched by a close. The build mesh free list is shared by them all, so only the
// first open creates it and only the last close destroys it.
RwInt32 openCount = 0;
RwFreeList *buildMeshFreeList = nullptr;
RwFreeList buildMeshFreeListSpace;
RpTriStripMeshCallBack stripMethod = RpBuildMeshGenerateDefaultTriStrip;
void *stripMethodData = nullptr;
// One static object stands for all empty results, so building a mesh without triangles needs no
// memory for a header.
RpMeshHeader emptyHeader = {};

MeshModule *Module() { return rwEngineModuleData<MeshModule>(moduleOffset); }

void *ModuleOpen(void *instance, RwInt32 offset, RwInt32)
{
    moduleOffset = offset;
    rwPluginOffsetClearOnClose(&moduleOffset);
    MeshModule *const module = Module();
    // Numbering starts at 1, which sets a fresh header apart from the 0 of the empty header and of
    // a call made before the module is open.
    module->nextSerialNum = 1;
    std::memset(module->meshFlagsToPrimType, 0, sizeof module->meshFlagsToPrimType);
    std::memset(module->primTypeToMeshFlags, 0, sizeof module->primTypeToMeshFlags);
    // Pairs of kind flag and primitive type. The strip flag 1, for example, gives
    // meshFlagsToPrimType[1] = 4 and primTypeToMeshFlags[3] = 1. The largest flag is 16, inside
    // the 32 entries; flags and types not listed keep the 0 from the memset.
    const RwUInt8 kinds[][2] = {{rpMESHHEADERTRILIST, 3},  {rpMESHHEADERTRISTRIP, 4}, {rpMESHHEADERTRIFAN, 5},
                                {rpMESHHEADERLINELIST, 1}, {rpMESHHEADERPOLYLINE, 2}, {rpMESHHEADERPOINTLIST, 6}};
    for (const auto &kind : kinds) {
        module->meshFlagsToPrimType[kind[0]] = kind[1];
        module->primTypeToMeshFlags[kind[1] - 1] = kind[0];
    }
    if (openCount++ == 0) {
        buildMeshFreeList = RwFreeListCreateAndPreallocateSpace(sizeof(RpBuildMesh), 50, alignof(RpBuildMesh), 1,
                                                                &buildMeshFreeListSpace, buildMeshFreeListHint);
        if (!buildMeshFreeList) {
            // The count is taken back so that a later open again sees 0 and retries the creation.
            --openCount;
            return nullptr;
        }
    }
    return instance;
}

void *ModuleClose(void *instance, RwInt32, RwInt32)
{
    if (--openCount == 0 && buildMeshFreeList) {
        RwFreeListDestroy(buildMeshFreeList);
        buildMeshFreeList = nullptr;
    }
    return instance;
}

// Decides from the material colour and the raster's format alone, without looking at pixels: a
// format with alpha bits counts as translucent even if each texel is opaque. A null material, or
// an opaque colour with no raster, counts as opaque.
bool IsTranslucent(const RpMaterial *material)
{
    if (!material) {
        return false;
    }
    if (material->color.alpha != 255) {
        return true;
    }
    const RwRaster *const raster = material->texture ? material->texture->raster : nullptr;
    if (!raster) {
        return false;
    }
    // The mask drops the other bits of the format word, which would otherwise defeat the equality
    // tests.
    const RwInt32 format = RwRasterGetFormat(raster) & rwRASTERFORMATPIXELFORMATMASK;
    return format == rwRASTERFORMAT1555 || format == rwRASTERFORMAT4444 || format == rwRASTERFORMAT8888;
}

// The fields stand in order of precedence, and KeyLess compares them in that order. A translucent
// value of 1 sorts after 0, which puts translucent materials last.
struct SortKey {
    RwUInt16 translucent;
    RwUInt16 raster;
    RwUInt16 pipeline;
    RwUInt16 texture;
    RwUInt16 material;
};

struct SortEntry {
    SortKey key;
    RpBuildMeshTriangle *triangle;
};

// Equal keys compare as not less either way, as std::stable_sort requires; such triangles then
// keep their build order.
bool KeyLess(const SortEntry &a, const SortEntry &b)
{
    const SortKey &x = a.key;
    const SortKey &y = b.key;
    if (x.translucent != y.translucent) {
        return x.translucent < y.translucent;
    }
    if (x.raster != y.raster) {
        return x.raster < y.raster;
    }
    if (x.pipeline != y.pipeline) {
        return x.pipeline < y.pipeline;
    }
    if (x.texture != y.texture) {
        return x.texture < y.texture;
    }
    return x.material < y.material;
}

// Multiplicative hashing. Aligned pointers have zero low bits, so masking the address itself would
// crowd the table; bits 32 to 63 of the product mix in the lower address bits, and the caller
// masks them down to its table size.
RwUInt32 HashPointer(const void *p)
{
    const RwUInt64 v = reinterpret_cast<uintptr_t>(p);
    return static_cast<RwUInt32>((v * 0x9E3779B97F4A7C15ull) >> 32);
}

// Stable order of the indices' passes: each pass takes, in order, every remaining triangle
// sharing no vertex with a triangle already taken in that pass.
void ReorderMesh(RwUInt16 *indices, RwUInt32 numIndices)
{
    const RwUInt32 numTriangles = numIndices / 3;
    if (numTriangles < 2) {
        return;
    }
    RwUInt32 highest = 0;
    // An OR instead of a maximum: it is never below the largest index and stays under the next
    // power of two, so the bit set covers each vertex. Indices 33 and 64 give 97, hence 4 words
    // where 3 would do.
    for (RwUInt32 i = 0; i < numIndices; ++i) {
        highest |= indices[i];
    }
    const RwUInt32 bitWords = highest / 32 + 1;
    const size_t bytes = sizeof(RwUInt16) * (numIndices + 1) + sizeof(RwUInt32) * bitWords;
    auto *const scratch = static_cast<RwUInt16 *>(RwMalloc(bytes, scratchHint));
    if (!scratch) {
        return;  // the mesh stays as it is
    }
    // Rounding the index count up to even keeps the 32-bit words aligned; 9 indices put them 10
    // entries, or 20 bytes, into the block. The one extra entry in the size pays for this.
    auto *const bits = reinterpret_cast<RwUInt32 *>(scratch + numIndices + (numIndices & 1));
    // Triangles are read from this copy, because the output overwrites the caller's array from its
    // start.
    std::memcpy(scratch, indices, sizeof(RwUInt16) * numIndices);
    // The remaining triangles are kept packed at the front of the scratch list, in order.
    RwUInt32 remaining = numTriangles;
    RwUInt32 out = 0;
    auto isSet = [&](RwUInt16 v) { return (bits[v >> 5] >> (v & 31)) & 1; };
    auto set = [&](RwUInt16 v) { bits[v >> 5] |= 1u << (v & 31); };
    // Each pass starts with no vertex marked, so its first triangle is always taken and the loop
    // must end. With (0,1,2), (2,1,3), (4,5,6), the first pass takes the first and third, and the
    // second pass takes (2,1,3).
    while (remaining > 0) {
        std::memset(bits, 0, sizeof(RwUInt32) * bitWords);
        RwUInt32 kept = 0;
        for (RwUInt32 t = 0; t < remaining; ++t) {
            const RwUInt16 *const tri = scratch + 3 * t;
            if (!isSet(tri[0]) && !isSet(tri[1]) && !isSet(tri[2])) {
                set(tri[0]);
                set(tri[1]);
                set(tri[2]);
                std::memcpy(indices + out, tri, sizeof(RwUInt16) * 3);
                out += 3;
            } else {
                // A skipped triangle moves down to the next free place. That place lies before the
                // one being read, so no unread triangle is overwritten.
                std::memmove(scratch + 3 * kept, tri, sizeof(RwUInt16) * 3);
                ++kept;
            }
        }
        remaining = kept;
    }
    RwFree(scratch);
}

}  // namespace

RwInt32 rpMeshModuleRegister()
{
    return RwEngineRegisterPlugin(sizeof(MeshModule), rwID_MESHMODULE, ModuleOpen, ModuleClose);
}

RpMeshHeader *RpMeshHeaderCreate(RwUInt32 size) { return static_cast<RpMeshHeader *>(RwMalloc(size, headerHint)); }

RwBool RpMeshHeaderDestroy(RpMeshHeader *header)
{
    // The shared empty header is known by its address: a built header whose fields happen to
    // be zero (its serial number wrapped) is still freed.
    if (header && header != &emptyHeader) {
        RwFree(header);
    }
    return 1;
}

// A null return from the callback ends the walk early. The header is returned in either case, so a
// caller that must know about an early stop has to record it through data.
RpMeshHeader *RpMeshHeaderForAllMeshes(RpMeshHeader *header, RpMeshCallBack callBack, void *data)
{
    RpMesh *const meshes = rpMeshHeaderGetMeshes(header);
    for (RwUInt32 i = 0; i < header->numMeshes; ++i) {
        if (!callBack(&meshes[i], header, data)) {
            break;
        }
    }
    return header;
}

// The 16-bit counter wraps from 65535 to 0, so numbers repeat over a long run and 0 can also come
// from an open module.
RwUInt16 RpMeshGetNextSerialNumber()
{
    if (moduleOffset < 0) {
        return 0;
    }
    return Module()->nextSerialNum++;
}

RpMeshHeader *rpMeshGetEmptyHeader() { return &emptyHeader; }

RwUInt32 RpMeshHeaderGetPrimType(const RpMeshHeader *header)
{
    // Only the low byte names the kind; higher flag bits are ignored. Flags 0x01000001 give kind 1
    // and so type 4, while the unlisted kind 3 gives 0.
    const RwUInt32 kind = header->flags & 0xFF;
    return kind < 32 ? Module()->meshFlagsToPrimType[kind] : 0;
}

RwUInt32 RpMeshPrimTypeToMeshFlags(RwUInt32 primType)
{
    // Types count from 1 and the table from 0. A result of 0 is ambiguous, being also the triangle
    // list flag: types 3 and 7 both return it.
    return primType >= 1 && primType <= 8 ? Module()->primTypeToMeshFlags[primType - 1] : 0;
}

RpMeshHeader *rpMeshHeaderAllocate(RwUInt32 flags, RwInt32 numMeshes, RwUInt32 numIndices)
{
    if (numMeshes < 0 || numMeshes > rpMESHMAXMESHES) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, numMeshes));
        return nullptr;
    }
    // With 64-bit pointers, 2 meshes and 12 indices take 16 + 48 + 24 = 88 bytes.
    const size_t bytes = sizeof(RpMeshHeader) + sizeof(RpMesh) * static_cast<size_t>(numMeshes) +
                         sizeof(RwUInt16) * static_cast<size_t>(numIndices);
    // The header's size travels as 32 bits: a larger one cannot be made.
    if (bytes > UINT32_MAX) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return nullptr;
    }
    RpMeshHeader *const header = RpMeshHeaderCreate(static_cast<RwUInt32>(bytes));
    if (!header) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return nullptr;
    }
    // The mesh records stay zero after this: the caller must fill in their indices, counts and
    // materials, placing the indices behind the last record.
    std::memset(header, 0, bytes);
    header->flags = flags;
    header->numMeshes = static_cast<RwUInt16>(numMeshes);
    header->serialNum = RpMeshGetNextSerialNumber();
    header->totalIndicesInMesh = numIndices;
    header->firstMeshOffset = 0;
    return header;
}

RpBuildMesh *RpBuildMeshCreate(RwUInt32 bufferSize)
{
    auto *const buildMesh =
        static_cast<RpBuildMesh *>(buildMeshFreeList ? RwEngineFreeListAlloc(buildMeshFreeList, headerHint) : nullptr);
    if (!buildMesh) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, sizeof(RpBuildMesh)));
        return nullptr;
    }
    buildMesh->triangleBufferSize = 0;
    buildMesh->numTriangles = 0;
    buildMesh->meshTriangles = nullptr;
    // A size of 0 leaves the array null, and the first RpBuildMeshAddTriangle obtains it through
    // RwRealloc.
    if (bufferSize > 0) {
        const size_t bytes = sizeof(RpBuildMeshTriangle) * static_cast<size_t>(bufferSize);
        buildMesh->meshTriangles = static_cast<RpBuildMeshTriangle *>(RwMalloc(bytes, buildMeshTrianglesHint));
        if (!buildMesh->meshTriangles) {
            RwEngineFreeListFree(buildMeshFreeList, buildMesh);
            rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
            return nullptr;
        }
        buildMesh->triangleBufferSize = static_cast<RwInt32>(bufferSize);
    }
    return buildMesh;
}

RwBool RpBuildMeshDestroy(RpBuildMesh *buildMesh)
{
    RwFree(buildMesh->meshTriangles);
    RwEngineFreeListFree(buildMeshFreeList, buildMesh);
    return 1;
}

RpBuildMesh *RpBuildMeshAddTriangle(RpBuildMesh *buildMesh, RpMaterial *material, RwInt32 vert1, RwInt32 vert2,
                                    RwInt32 vert3, RwUInt16 matIndex, RwUInt16 textureIndex, RwUInt16 rasterIndex,
                                    RwUInt16 pipelineIndex)
{
    // The buffer grows by one triangle at a time, so a good bufferSize at creation avoids a
    // reallocation on each add. Growth may move the array, which ends the validity of pointers
    // into it, including those from rpBuildMeshSortByMaterial.
    if (buildMesh->numTriangles >= buildMesh->triangleBufferSize) {
        const size_t bytes = sizeof(RpBuildMeshTriangle) * static_cast<size_t>(buildMesh->triangleBufferSize + 1);
        auto *const grown =
            static_cast<RpBuildMeshTriangle *>(RwRealloc(buildMesh->meshTriangles, bytes, buildMeshTrianglesHint));
        // The old pointer is still in the build mesh here, so after a failure the triangles
        // already added remain usable and can be destroyed as usual.
        if (!grown) {
            rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
            return nullptr;
        }
        buildMesh->meshTriangles = grown;
        ++buildMesh->triangleBufferSize;
    }
    RpBuildMeshTriangle &triangle = buildMesh->meshTriangles[buildMesh->numTriangles++];
    // Indices are stored as 16 bits, so vertex numbers must lie in 0 to 65535.
    triangle.vertIndex[0] = static_cast<RwUInt16>(vert1);
    triangle.vertIndex[1] = static_cast<RwUInt16>(vert2);
    triangle.vertIndex[2] = static_cast<RwUInt16>(vert3);
    triangle.material = material;
    triangle.matIndex = matIndex;
    triangle.textureIndex = textureIndex;
    triangle.rasterIndex = rasterIndex;
    triangle.pipelineIndex = pipelineIndex;
    return buildMesh;
}

RpMeshHeader *RpBuildMeshCreateMeshHeader(RpBuildMesh *buildMesh, RwUInt32 flags)
{
    RpMeshHeader *header;
    if (buildMesh->numTriangles == 0) {
        header = &emptyHeader;
    } else if (flags & rpMESHHEADERTRISTRIP) {
        header = stripMethod(buildMesh, stripMethodData);
    } else {
        header = RpBuildMeshGenerateTriList(buildMesh, nullptr);
    }
    // Destruction happens here for all three paths, the empty one included, so a strip method must
    // leave the build mesh alone and report failure by returning null.
    if (header) {
        RpBuildMeshDestroy(buildMesh);
    }
    return header;
}

RwBool RpMeshSetTriStripMethod(RpTriStripMeshCallBack callBack, void *data)
{
    // The method and its data change together: passing a null callback also discards the data
    // given with it.
    stripMethod = callBack ? callBack : RpBuildMeshGenerateDefaultTriStrip;
    stripMethodData = callBack ? data : nullptr;
    return 1;
}

RwBool RpMeshGetTriStripMethod(RpTriStripMeshCallBack *callBack, void **data)
{
    if (callBack) {
        *callBack = stripMethod;
    }
    if (data) {
        *data = stripMethodData;
    }
    return 1;
}

RpBuildMeshTriangle **rpBuildMeshSortByMaterial(const RpBuildMesh *buildMesh)
{
    const RwUInt32 count = static_cast<RwUInt32>(buildMesh->numTriangles);
    // A power of two lets the mask act as the modulus, and at least twice the triangle count keeps
    // half the slots free, so each probe reaches an empty slot. For 20 triangles the capacity goes
    // 16, 32, 64.
    RwUInt32 capacity = 16;
    while (capacity < 2 * count) {
        capacity *= 2;
    }
    // Scratch: the sort entries, then a hash table from material to its first triangle's keys.
    struct Slot {
        const RpMaterial *material;
        SortKey key;
        bool used;
    };
    // SortEntry holds a pointer, so its size is a multiple of pointer alignment and the slots
    // placed behind the entries are aligned too.
    const size_t entryBytes = sizeof(SortEntry) * count;
    const size_t bytes = entryBytes + sizeof(Slot) * capacity;
    auto *const scratch = static_cast<RwUInt8 *>(RwMalloc(bytes, scratchHint));
    // At least one element is requested, so a null result means failure even for an empty build
    // mesh.
    auto **const sorted =
        static_cast<RpBuildMeshTriangle **>(RwMalloc(sizeof(RpBuildMeshTriangle *) * (count ? count : 1), scratchHint));
    if (!scratch || !sorted) {
        RwFree(scratch);
        RwFree(sorted);
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return nullptr;
    }
    auto *const entries = reinterpret_cast<SortEntry *>(scratch);
    auto *const slots = reinterpret_cast<Slot *>(scratch + entryBytes);
    // Only the flag needs clearing, since the other fields are read after it is set. A separate
    // flag is needed because a null material is a valid key.
    for (RwUInt32 i = 0; i < capacity; ++i) {
        slots[i].used = false;
    }
    for (RwUInt32 i = 0; i < count; ++i) {
        RpBuildMeshTriangle *const triangle = &buildMesh->meshTriangles[i];
        RwUInt32 h = HashPointer(triangle->material) & (capacity - 1);
        while (slots[h].used && slots[h].material != triangle->material) {
            h = (h + 1) & (capacity - 1);
        }
        // The first triangle of a material fixes the key for all of its triangles. If it has
        // raster index 2 and a later one has 5, both sort under 2; with their own keys the
        // material could split into several meshes.
        if (!slots[h].used) {
            slots[h].used = true;
            slots[h].material = triangle->material;
            slots[h].key =
                SortKey{static_cast<RwUInt16>(IsTranslucent(triangle->material) ? 1 : 0), triangle->rasterIndex,
                        triangle->pipelineIndex, triangle->textureIndex, triangle->matIndex};
        }
        entries[i] = SortEntry{slots[h].key, triangle};
    }
    std::stable_sort(entries, entries + count, KeyLess);
    for (RwUInt32 i = 0; i < count; ++i) {
        sorted[i] = entries[i].triangle;
    }
    RwFree(scratch);
    return sorted;
}

// The unused pointer gives this builder the same signature as a strip method. The build mesh is
// only read and still belongs to the caller on return.
RpMeshHeader *RpBuildMeshGenerateTriList(RpBuildMesh *buildMesh, void *)
{
    const RwInt32 count = buildMesh->numTriangles;
    RpBuildMeshTriangle **const sorted = rpBuildMeshSortByMaterial(buildMesh);
    if (!sorted) {
        return nullptr;
    }
    // Sorted triangles with materials A, A, B make two runs, so two meshes with 6 and 3 indices.
    RwInt32 runs = 0;
    for (RwInt32 i = 0; i < count; ++i) {
        if (i == 0 || sorted[i]->material != sorted[i - 1]->material) {
            ++runs;
        }
    }
    RpMeshHeader *const header = rpMeshHeaderAllocate(rpMESHHEADERTRILIST, runs, 3 * static_cast<RwUInt32>(count));
    if (!header) {
        RwFree(sorted);
        return nullptr;
    }
    RpMesh *const meshes = rpMeshHeaderGetMeshes(header);
    // The indices start right behind the last mesh record, which matches the room
    // rpMeshHeaderAllocate reserved.
    RwUInt16 *next = reinterpret_cast<RwUInt16 *>(meshes + runs);
    RpMesh *mesh = nullptr;
    for (RwInt32 i = 0; i < count; ++i) {
        // This must stay the same test as in the counting loop above; if it opened more meshes
        // than were counted, the records would run into the indices.
        if (i == 0 || sorted[i]->material != sorted[i - 1]->material) {
            mesh = mesh ? mesh + 1 : meshes;
            mesh->indices = next;
            mesh->numIndices = 0;
            mesh->material = sorted[i]->material;
        }
        for (RwInt32 k = 0; k < 3; ++k) {
            mesh->indices[mesh->numIndices++] = sorted[i]->vertIndex[k];
        }
        next += 3;
    }
    RwFree(sorted);
    // Each mesh is reordered on its own once its indices are complete, so triangles never cross a
    // material boundary and the counts stay as they are.
    for (RwInt32 m = 0; m < runs; ++m) {
        ReorderMesh(meshes[m].indices, meshes[m].numIndices);
    }
    return header;
}
