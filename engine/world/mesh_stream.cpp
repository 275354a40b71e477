// The bin-mesh extension entry (plug-in 0x50E): a mesh header stored with its owner, every value
// a 32-bit word, indices in batches of up to 256.
#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/stream.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/mesh_internal.h"

namespace {

// Indices pass through a stack buffer of this many words, so a mesh of 600 indices moves in
// batches of 256, 256 and 88.
constexpr RwUInt32 batch = 256;

// The whole flags word is compared, not single bits, so two kinds combined or a kind with an extra
// bit set falls to the default and is refused.
bool KnownKind(RwUInt32 flags)
{
    switch (flags) {
    case rpMESHHEADERTRILIST:
    case rpMESHHEADERTRISTRIP:
    case rpMESHHEADERTRIFAN:
    case rpMESHHEADERLINELIST:
    case rpMESHHEADERPOLYLINE:
    case rpMESHHEADERPOINTLIST:
        return true;
    default:
        return false;
    }
}

// Returning the null result from here lets a caller refuse and clean up in one statement. The
// header is null when the refusal comes before the allocation.
RpMeshHeader *Refuse(RpMeshHeader *header, RwInt32 detail)
{
    rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, detail));
    RpMeshHeaderDestroy(header);
    return nullptr;
}

}  // namespace

// The sum is made in 64 bits, so large counts cannot wrap before the limit check, and a size
// beyond INT32_MAX is reported as -1. Two meshes with 300 indices give 12 + 16 + 1200 = 1228
// bytes; a native owner with the same meshes gives 28.
RwInt32 RpMeshSize(const RpMeshHeader *header, RwUInt32 ownerFlags)
{
    RwInt64 size = 12 + 8 * static_cast<RwInt64>(header->numMeshes);
    if (!(ownerFlags & rpMESHOWNERNATIVE)) {
        size += 4 * static_cast<RwInt64>(header->totalIndicesInMesh);
    }
    return size > INT32_MAX ? -1 : static_cast<RwInt32>(size);
}

// The bytes written match RpMeshSize only while the meshes' numIndices add up to
// totalIndicesInMesh. The first failed write ends the function with null, and what went out before
// it stays in the stream.
RwStream *RpMeshWrite(const RpMeshHeader *header, RwUInt32 ownerFlags, RwStream *stream, const RpMaterialList *matList)
{
    const RwInt32 words[3] = {static_cast<RwInt32>(header->flags), header->numMeshes,
                              static_cast<RwInt32>(header->totalIndicesInMesh)};
    if (!RwStreamWriteInt32(stream, words, sizeof words)) {
        return nullptr;
    }
    const RpMesh *const meshes = rpMeshHeaderGetMeshes(const_cast<RpMeshHeader *>(header));
    for (RwUInt32 m = 0; m < header->numMeshes; ++m) {
        const RpMesh &mesh = meshes[m];
        const RwInt32 found = RpMaterialListFindMaterialIndex(matList, mesh.material);
        // A material that is not found is stored as index 0, because RpMeshRead refuses a negative
        // index.
        const RwInt32 meshWords[2] = {static_cast<RwInt32>(mesh.numIndices), found < 0 ? 0 : found};
        if (!RwStreamWriteInt32(stream, meshWords, sizeof meshWords)) {
            return nullptr;
        }
        // A native owner's entry keeps the index count of each mesh but not the indices.
        if (ownerFlags & rpMESHOWNERNATIVE) {
            continue;
        }
        RwInt32 buffer[batch];
        for (RwUInt32 i = 0; i < mesh.numIndices; i += batch) {
            const RwUInt32 n = mesh.numIndices - i < batch ? mesh.numIndices - i : batch;
            // The indices are 16 bits wide in memory and have to be widened to the 32-bit words
            // that the stream call takes.
            for (RwUInt32 k = 0; k < n; ++k) {
                buffer[k] = mesh.indices[i + k];
            }
            if (!RwStreamWriteInt32(stream, buffer, 4 * n)) {
                return nullptr;
            }
        }
    }
    return stream;
}

// A negative numVertices switches off the check against the vertex count; indices must then only
// fit 16 bits. On every failure the partly filled header is destroyed and null returned.
RpMeshHeader *RpMeshRead(RwStream *stream, RwInt32 binaryLength, RwUInt32 ownerFlags, RwInt32 numVertices,
                         const RpMaterialList *matList)
{
    const bool native = (ownerFlags & rpMESHOWNERNATIVE) != 0;
    RwInt32 words[3];
    if (binaryLength < 12 || !RwStreamReadInt32(stream, words, sizeof words)) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, binaryLength));
        return nullptr;
    }
    const RwUInt32 flags = static_cast<RwUInt32>(words[0]);
    const RwInt32 numMeshes = words[1];
    const RwInt32 total = words[2];
    if (!KnownKind(flags) || numMeshes < 0 || numMeshes > rpMESHMAXMESHES || total < 0) {
        return Refuse(nullptr, numMeshes);
    }
    // Every mesh needs a material of the list; the entry must hold what the counts announce.
    const RwInt64 needed = 12 + 8 * static_cast<RwInt64>(numMeshes) + (native ? 0 : 4 * static_cast<RwInt64>(total));
    if ((numMeshes > 0 && matList->numMaterials == 0) || needed > binaryLength) {
        return Refuse(nullptr, binaryLength);
    }
    // The entry's length has been compared with the counts by now, so the allocation is never
    // larger than the entry's own bytes call for.
    RpMeshHeader *const header = rpMeshHeaderAllocate(flags, numMeshes, native ? 0 : static_cast<RwUInt32>(total));
    if (!header) {
        return nullptr;
    }
    // Set by hand because a native header is allocated for 0 indices but still has to report its
    // total.
    header->totalIndicesInMesh = static_cast<RwUInt32>(total);
    RpMesh *const meshes = rpMeshHeaderGetMeshes(header);
    // The indices of all meshes lie in one run directly behind the mesh array, and next marks
    // where the current mesh's part begins.
    RwUInt16 *next = reinterpret_cast<RwUInt16 *>(meshes + numMeshes);
    RwInt64 sum = 0;
    for (RwInt32 m = 0; m < numMeshes; ++m) {
        RwInt32 meshWords[2];
        if (!RwStreamReadInt32(stream, meshWords, sizeof meshWords)) {
            RpMeshHeaderDestroy(header);
            return nullptr;
        }
        const RwInt32 count = meshWords[0];
        const RwInt32 matIndex = meshWords[1];
        // The running sum is checked before any index is copied, which keeps the writes inside the
        // storage allocated for total indices. With a total of 10 and 6 already taken, a count of
        // 5 is refused.
        if (count < 0 || sum + count > total || matIndex < 0 || matIndex >= matList->numMaterials) {
            return Refuse(header, count);
        }
        sum += count;
        RpMesh &mesh = meshes[m];
        mesh.indices = next;
        mesh.numIndices = static_cast<RwUInt32>(count);
        mesh.material = matList->materials[matIndex];
        if (native) {
            continue;
        }
        RwInt32 buffer[batch];
        for (RwInt32 i = 0; i < count; i += batch) {
            const RwInt32 n = count - i < static_cast<RwInt32>(batch) ? count - i : static_cast<RwInt32>(batch);
            if (!RwStreamReadInt32(stream, buffer, 4 * static_cast<RwUInt32>(n))) {
                RpMeshHeaderDestroy(header);
                return nullptr;
            }
            for (RwInt32 k = 0; k < n; ++k) {
                if (buffer[k] < 0 || buffer[k] > 0xFFFF || (numVertices >= 0 && buffer[k] >= numVertices)) {
                    return Refuse(header, buffer[k]);
                }
                next[i + k] = static_cast<RwUInt16>(buffer[k]);
            }
        }
        next += count;
    }
    // The counts must add up to the total, or the entry would not write back as it was read.
    if (sum != total) {
        return Refuse(header, total);
    }
    // Trailing bytes are skipped so that the stream stands at the end of the entry for the next
    // reader.
    if (binaryLength > needed && !RwStreamSkip(stream, static_cast<RwUInt32>(binaryLength - needed))) {
        RpMeshHeaderDestroy(header);
        return nullptr;
    }
    return header;
}
