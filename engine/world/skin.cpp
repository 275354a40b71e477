// Skins: creation from weights, indices and skin-to-bone matrices, attachment to a geometry
// (weights sorted per vertex, used bones sorted), the split tables, the geometry extension chunk
// (and the native and older atomic layouts read for compatibility), the atomic's hierarchy and
// pipeline type, and the module's free list, matrix palette and pipelines.
#include "engine/world/skin.h"

#include <algorithm>
#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/memory.h"
#include "engine/core/pipeline.h"
#include "engine/core/plugin_offsets.h"
#include "engine/core/stream.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/hanim.h"
#include "engine/world/matfx.h"
#include "engine/world/world_stream.h"

namespace {

// Manages the lifetime, storage and streaming of skins and ties atomics to a bone hierarchy and a
// skin pipeline. Attaching reserves a pointer slot in geometries and atomics; opening the engine
// creates the free list, palette and pipelines that the rest relies on, so skins can be made only
// between open and close. A skin comes from RpSkinCreate or a stream reader, RpSkinGeometrySetSkin
// sorts it and stores it in the geometry's slot, and the geometry's destructor frees it. Skins
// read with vertex data pass rpSkinCheckBones before they are attached.
constexpr RwUInt32 kHint = 0x30116;
constexpr RwUInt32 kModuleHint = 0x40116;
constexpr RwUInt32 kNativePlatform = 9;

// Both offsets stay -1 until the plug-in is attached, which is how the public getters tell that
// there is no slot to read.
RwInt32 atomicOffset = -1;
RwInt32 geometryOffset = -1;
RwInt32 blockSize = 20;
RwInt32 preallocate = 1;
RwFreeList *freeList = nullptr;
// The address as allocated, kept for RwFree, because palette points at the first 16-byte boundary
// inside the block and may differ from it.
void *paletteBlock = nullptr;
RwMatrix *palette = nullptr;
RxPipeline *pipelines[2] = {nullptr, nullptr};
RwInt32 openCount = 0;

RpHAnimHierarchy *&AtomicHierarchy(const void *atomic)
{
    // Returns a reference to the slot inside the atomic, so the same accessor serves reading and
    // assignment. The offset must be valid, since a value of -1 would address memory before the
    // object.
    return *reinterpret_cast<RpHAnimHierarchy **>(const_cast<char *>(static_cast<const char *>(atomic)) + atomicOffset);
}

RpSkin *&GeometrySkin(const void *geometry)
{
    return *reinterpret_cast<RpSkin **>(const_cast<char *>(static_cast<const char *>(geometry)) + geometryOffset);
}

void FreeSplit(RpSkin *skin)
{
    // One buffer holds all three split tables and the remap pointer is its start, so this single
    // free releases them. Zeroing the record also sets numMeshes to 0, which means no split, and
    // makes a second call harmless.
    if (skin->split.matrixRemapIndices) {
        RwFree(skin->split.matrixRemapIndices);
    }
    std::memset(&skin->split, 0, sizeof(skin->split));
}

// Allocates the data block for V vertices, B bones and U used bones and points the arrays into
// it, zero-filled.
bool AllocateBlock(RpSkin *skin, RwUInt32 numVertices, RwUInt32 numBones, RwUInt32 numUsed)
{
    // Rounds the used-bone bytes up to a multiple of 16 so that the matrices behind them stay
    // aligned: 25 used bones take 32 bytes.
    const size_t matrices = (numUsed + 15) & ~size_t(15);
    const size_t size =
        matrices + sizeof(RwMatrix) * numBones + 4 * size_t(numVertices) + 16 * size_t(numVertices) + 15;
    void *const block = RwCalloc(1, size, kHint);
    if (!block) {
        return false;
    }
    auto *const bytes = static_cast<RwUInt8 *>(block);
    // The 15 spare bytes in the size leave room for this shift. The unshifted address goes into
    // dataBlock, since that is the one RwFree needs.
    auto *aligned = reinterpret_cast<RwUInt8 *>((reinterpret_cast<uintptr_t>(bytes) + 15) & ~uintptr_t(15));
    skin->dataBlock = block;
    skin->boneIds = aligned;
    skin->skinToBoneMatrices = reinterpret_cast<RwMatrix *>(aligned + matrices);
    skin->vertexBoneIndices = reinterpret_cast<RwUInt32 *>(skin->skinToBoneMatrices + numBones);
    skin->vertexBoneWeights = reinterpret_cast<RwReal *>(skin->vertexBoneIndices + numVertices);
    skin->numBones = numBones;
    skin->numBoneIds = numUsed;
    skin->numVertices = numVertices;
    return true;
}

RpSkin *NewRecord()
{
    // The free list exists only while the engine is open, so a null list here means that a skin
    // was requested too early or too late.
    if (!freeList) {
        rwErrorPost(rwERRORENGINENOTSTARTED);
        return nullptr;
    }
    auto *const skin = static_cast<RpSkin *>(RwFreeListAlloc(freeList, kHint));
    if (skin) {
        // Cleared so that RpSkinDestroy can take a half-built skin: null block and split pointers
        // are skipped there.
        std::memset(skin, 0, sizeof(*skin));
        skin->maxNumWeightsForVertex = 1;
    }
    return skin;
}

// The weight comparisons of the skin work on the 32-bit patterns, which order non-negative
// floats (and keep a NaN from stopping a sort).
RwUInt32 Bits(RwReal value)
{
    RwUInt32 bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// ---- Stream ------------------------------------------------------------------------------

RwInt32 GeometrySize(const void *object, RwInt32, RwInt32)
{
    const auto *const geometry = static_cast<const RpGeometry *>(object);
    const RpSkin *const skin = GeometrySkin(geometry);
    if (!skin || (geometry->flags & rpGEOMETRYNATIVE)) {
        return 0;
    }
    // Must match what GeometryWrite emits: a header word, the used bones, 4 + 16 bytes a vertex,
    // 64 a bone and three split words. For 100 vertices, 30 bones and 25 used that is 4 + 25 +
    // 2000 + 1920 + 12 = 3961. A split of 2 meshes and 5 runs adds 30 + 14 = 44.
    RwUInt32 size = 4 + skin->numBoneIds + 20 * static_cast<RwUInt32>(geometry->numVertices) + 64 * skin->numBones + 12;
    if (skin->split.numMeshes > 0) {
        size += skin->numBones + 2 * (skin->split.numMeshes + skin->split.numRLE);
    }
    return static_cast<RwInt32>(size);
}

RwStream *GeometryWrite(RwStream *stream, RwInt32, const void *object, RwInt32, RwInt32)
{
    const auto *const geometry = static_cast<const RpGeometry *>(object);
    // The skin is used without a null test, so this must not be called for a geometry without one;
    // GeometrySize reports 0 for that case.
    const RpSkin *const skin = GeometrySkin(geometry);
    const RwUInt32 v = static_cast<RwUInt32>(geometry->numVertices);
    // The chunk stores the bone and used-bone counts in a byte each: a skin of more would be
    // read back as another skin, so it is refused before any of its body is written.
    if (!rpSkinFitsChunk(skin)) {
        const RwError error = {static_cast<RwInt32>(rwID_SKINPLUGIN),
                               RwErrorMakeCode(rpSKINERRORTOOMANYBONES, skin->numBones, skin->numBoneIds)};
        RwErrorSet(&error);
        return nullptr;
    }
    // Three counts share one word, lowest byte first: 30 bones, 25 used and 4 weights give
    // 0x0004191E.
    const RwInt32 header = static_cast<RwInt32>((skin->numBones & 0xFF) | ((skin->numBoneIds & 0xFF) << 8) |
                                                ((skin->maxNumWeightsForVertex & 0xFF) << 16));
    if (!RwStreamWriteInt32(stream, &header, 4) ||
        (skin->numBoneIds && !RwStreamWrite(stream, skin->boneIds, skin->numBoneIds)) ||
        (v && !RwStreamWriteInt32(stream, reinterpret_cast<const RwInt32 *>(skin->vertexBoneIndices), 4 * v)) ||
        (v && !RwStreamWriteReal(stream, skin->vertexBoneWeights, 16 * v))) {
        return nullptr;
    }
    for (RwUInt32 b = 0; b < skin->numBones; ++b) {
        const RwMatrix &m = skin->skinToBoneMatrices[b];
        RwReal f[16] = {m.right.x, m.right.y, m.right.z, 0, m.up.x,  m.up.y,  m.up.z,  0,
                        m.at.x,    m.at.y,    m.at.z,    0, m.pos.x, m.pos.y, m.pos.z, 0};
        // The flags and pad words are integers riding in the unused fourth column. Copying their
        // bytes keeps the bit patterns, where a conversion to float would change them.
        std::memcpy(&f[3], &m.flags, 4);
        std::memcpy(&f[7], &m.pad1, 4);
        std::memcpy(&f[11], &m.pad2, 4);
        std::memcpy(&f[15], &m.pad3, 4);
        if (!RwStreamWriteReal(stream, f, 64)) {
            return nullptr;
        }
    }
    // An unsplit skin still writes the three words, as zeros, because the reader expects them and
    // takes a mesh count of 0 as no split.
    const bool split = skin->split.numMeshes > 0;
    const RwInt32 words[3] = {split ? static_cast<RwInt32>(skin->split.boneLimit) : 0,
                              static_cast<RwInt32>(skin->split.numMeshes),
                              split ? static_cast<RwInt32>(skin->split.numRLE) : 0};
    if (!RwStreamWriteInt32(stream, words, 12)) {
        return nullptr;
    }
    // A single write covers the remap, mesh and run tables because they lie back to back in one
    // buffer.
    if (split && !RwStreamWrite(stream, skin->split.matrixRemapIndices,
                                skin->numBones + 2 * (skin->split.numMeshes + skin->split.numRLE))) {
        return nullptr;
    }
    return stream;
}

// A stored skin-to-bone matrix: sixteen words in matrix order, the flags and pad words as they
// stand.
void MatrixFromWords(const RwReal f[16], RwMatrix *m)
{
    m->right = {f[0], f[1], f[2]};
    m->up = {f[4], f[5], f[6]};
    m->at = {f[8], f[9], f[10]};
    m->pos = {f[12], f[13], f[14]};
    std::memcpy(&m->flags, &f[3], 4);
    std::memcpy(&m->pad1, &f[7], 4);
    std::memcpy(&m->pad2, &f[11], 4);
    std::memcpy(&m->pad3, &f[15], 4);
}

RwStream *ReadNative(RwStream *stream, RpGeometry *geometry)
{
    RwUInt32 length = 0, version = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, &version)) {
        return nullptr;
    }
    // Versions outside the supported range are refused before anything is allocated, so there is
    // nothing to release.
    if (version < rwCHUNKVERSIONMIN || version > rwCHUNKVERSIONMAX) {
        const RwError error = {static_cast<RwInt32>(rwID_SKINPLUGIN), rwERRORBADVERSION};
        RwErrorSet(&error);
        return nullptr;
    }
    RwInt32 platform = 0, bones = 0;
    if (!RwStreamReadInt32(stream, &platform, 4) || platform != static_cast<RwInt32>(kNativePlatform)) {
        return nullptr;
    }
    if (!RwStreamReadInt32(stream, &bones, 4)) {
        return nullptr;
    }
    RpSkin *const skin = NewRecord();
    if (!skin) {
        return nullptr;
    }
    // A native skin carries only its bone count. Its vertex count and arrays stay zero, so the
    // sorting loops in RpSkinGeometrySetSkin have nothing to visit, and the vertex-count check
    // there exempts native geometries.
    skin->numBones = static_cast<RwUInt32>(bones);
    RpSkinGeometrySetSkin(geometry, skin);
    return stream;
}

RwStream *GeometryReadBody(RwStream *stream, RpGeometry *geometry)
{
    if (geometry->flags & rpGEOMETRYNATIVE) {
        return ReadNative(stream, geometry);
    }
    RwInt32 header = 0;
    if (!RwStreamReadInt32(stream, &header, 4)) {
        return nullptr;
    }
    const RwUInt32 bones = header & 0xFF, used = (header >> 8) & 0xFF, weights = (header >> 16) & 0xFF;
    const RwUInt32 v = static_cast<RwUInt32>(geometry->numVertices);
    // The counts come from the stream: weights per vertex are 1..4 and the body must be there.
    if (weights < 1 || weights > 4 || used > bones || !rpStreamHas(stream, used + 20ull * v + 64ull * bones + 12)) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, 0));
        return nullptr;
    }
    RpSkin *const skin = NewRecord();
    if (!skin) {
        return nullptr;
    }
    if (!AllocateBlock(skin, v, bones, used)) {
        // RpSkinDestroy copes with the missing data block and returns the record to the free list.
        RpSkinDestroy(skin);
        return nullptr;
    }
    // The read order mirrors GeometryWrite, and zero counts skip their reads. After the first
    // failure ok stays false and control falls through to the shared cleanup below.
    bool ok = (used == 0 || RwStreamRead(stream, skin->boneIds, used) == used) &&
              (v == 0 || RwStreamReadInt32(stream, reinterpret_cast<RwInt32 *>(skin->vertexBoneIndices), 4 * v)) &&
              (v == 0 || RwStreamReadReal(stream, skin->vertexBoneWeights, 16 * v));
    for (RwUInt32 b = 0; ok && b < bones; ++b) {
        RwReal f[16];
        ok = RwStreamReadReal(stream, f, 64) != nullptr;
        MatrixFromWords(f, &skin->skinToBoneMatrices[b]);
    }
    skin->maxNumWeightsForVertex = weights;
    RwInt32 words[3] = {0, 0, 0};
    ok = ok && RwStreamReadInt32(stream, words, 12);
    if (ok && words[1] > 0) {
        const RwUInt32 meshes = static_cast<RwUInt32>(words[1]);
        const RwUInt32 runs = words[2] > 0 ? static_cast<RwUInt32>(words[2]) : 0;
        // Computed in 64 bits, so that huge counts from the stream cannot wrap to a small size and
        // slip past the length check.
        const RwUInt64 size = bones + 2ull * (meshes + runs);
        ok = words[0] >= 0 && words[2] >= 0 && rpStreamHas(stream, size);
        if (ok) {
            auto *const buffer = static_cast<RwUInt8 *>(RwMalloc(static_cast<size_t>(size) + 1, kHint));
            ok = buffer && RwStreamRead(stream, buffer, static_cast<RwUInt32>(size)) == size;
            if (ok) {
                // The split fields are filled in only once the buffer has been read in full. From
                // then on the skin owns the buffer, and a later failure frees it through
                // RpSkinDestroy; before that it is freed by hand below.
                skin->split.boneLimit = static_cast<RwUInt32>(words[0]);
                skin->split.numMeshes = meshes;
                skin->split.numRLE = runs;
                skin->split.matrixRemapIndices = buffer;
                skin->split.meshRLECount = buffer + bones;
                skin->split.meshRLE = buffer + bones + 2 * meshes;
            } else if (buffer) {
                RwFree(buffer);
            }
        }
    }
    // Indices that name no bone would read palette entries nobody wrote.
    if (ok && !rpSkinCheckBones(skin, bones)) {
        rwErrorPost(rwERRORBADARGUMENT);
        ok = false;
    }
    if (!ok) {
        RpSkinDestroy(skin);
        return nullptr;
    }
    // RpSkinGeometrySetSkin does not free the skin it replaces, so the old one is released here.
    // Doing it after all checks means that a failed read leaves the geometry with its former skin.
    if (RpSkin *const old = GeometrySkin(geometry)) {
        GeometrySkin(geometry) = nullptr;
        RpSkinDestroy(old);
    }
    RpSkinGeometrySetSkin(geometry, skin);
    return stream;
}

RwStream *GeometryRead(RwStream *stream, RwInt32 length, void *object, RwInt32, RwInt32)
{
    // Taken before the body is read, so that rpStreamFinishChunk can set the bytes used against
    // the chunk's declared length.
    const RwUInt64 atStart = RwStreamBytesRemaining(stream);
    if (!GeometryReadBody(stream, static_cast<RpGeometry *>(object))) {
        return nullptr;
    }
    return rpStreamFinishChunk(stream, atStart, static_cast<RwUInt32>(length)) ? stream : nullptr;
}

// The older layout stored with the atomic.
RwStream *AtomicRead(RwStream *stream, RwInt32 length, void *object, RwInt32, RwInt32)
{
    auto *const atomic = static_cast<RpAtomic *>(object);
    RpGeometry *const geometry = atomic->geometry;
    // A skin that came with the geometry wins, and the atomic's entry is skipped by its length so
    // that the stream stays in step.
    if (!geometry || GeometrySkin(geometry)) {
        return length > 0 ? RwStreamSkip(stream, static_cast<RwUInt32>(length)) : stream;
    }
    RwUInt32 bones = 0;
    const RwUInt32 v = static_cast<RwUInt32>(geometry->numVertices);
    // The entry must be exactly the layout for its bone count (its length is already bounded by
    // the stream, so the skin allocated for that count is too).
    if (!RwStreamReadInt32(stream, reinterpret_cast<RwInt32 *>(&bones), 4) ||
        static_cast<RwUInt64>(length) != 8 + 20ull * v + 76ull * bones || !RwStreamSkip(stream, 4)) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, 0));
        return nullptr;
    }
    // Serves as a temporary buffer: null sources leave the arrays zeroed and the stream fills them
    // below.
    RpSkin *const skin = RpSkinCreate(v, bones, nullptr, nullptr, nullptr);
    if (!skin) {
        return nullptr;
    }
    bool ok = (v == 0 || RwStreamReadInt32(stream, reinterpret_cast<RwInt32 *>(skin->vertexBoneIndices), 4 * v)) &&
              (v == 0 || RwStreamReadReal(stream, skin->vertexBoneWeights, 16 * v));
    for (RwUInt32 b = 0; ok && b < bones; ++b) {
        RwReal f[16];
        // The 76 bytes a bone in the length test are these 12 skipped bytes plus a 64-byte matrix.
        // With 10 vertices and 5 bones the entry must be 8 + 200 + 380 = 588 bytes long.
        ok = RwStreamSkip(stream, 12) && RwStreamReadReal(stream, f, 64);
        MatrixFromWords(f, &skin->skinToBoneMatrices[b]);
    }
    if (!ok) {
        RpSkinDestroy(skin);
        return nullptr;
    }
    // The used bones and the weight count follow from the data read.
    RpSkin *const rebuilt = RpSkinCreate(v, bones, skin->vertexBoneWeights,
                                         skin->vertexBoneIndices, skin->skinToBoneMatrices);
    // RpSkinCreate copied the arrays into the rebuilt skin's own block, so the temporary can go
    // whether or not that succeeded.
    RpSkinDestroy(skin);
    if (!rebuilt) {
        return nullptr;
    }
    if (!rpSkinCheckBones(rebuilt, rebuilt->numBones)) {
        RpSkinDestroy(rebuilt);
        rwErrorPost(rwERRORBADARGUMENT);
        return nullptr;
    }
    RpSkinGeometrySetSkin(geometry, rebuilt);
    return stream;
}

// Atomics write no skin data of their own, since the skin travels with its geometry. AtomicRead
// remains for the older layout.
RwInt32 AtomicSize(const void *, RwInt32, RwInt32) { return 0; }
RwStream *AtomicWrite(RwStream *stream, RwInt32, const void *, RwInt32, RwInt32) { return stream; }

void *AtomicConstruct(void *atomic, RwInt32, RwInt32)
{
    AtomicHierarchy(atomic) = nullptr;
    return atomic;
}

void *AtomicCopy(void *dst, const void *src, RwInt32, RwInt32)
{
    // Copies share the hierarchy pointer. The slot does not own the hierarchy, and so no
    // destructor is registered for it.
    AtomicHierarchy(dst) = AtomicHierarchy(src);
    return dst;
}

void *GeometryConstruct(void *geometry, RwInt32, RwInt32)
{
    GeometrySkin(geometry) = nullptr;
    return geometry;
}

void *GeometryDestruct(void *geometry, RwInt32, RwInt32)
{
    if (RpSkin *const skin = GeometrySkin(geometry)) {
        // The slot is emptied before the skin is freed, so the geometry never points at a released
        // skin.
        GeometrySkin(geometry) = nullptr;
        RpSkinDestroy(skin);
    }
    return geometry;
}

// The copy keeps the empty slot set by its constructor. Sharing the pointer would make both
// geometries free the same skin.
void *GeometryCopy(void *dst, const void *, RwInt32, RwInt32) { return dst; }

RwBool AtomicAlways(void *object, RwInt32, RwInt32)
{
    auto *const atomic = static_cast<RpAtomic *>(object);
    // Atomics with material effects get the combined pipeline and others the generic one, provided
    // that their geometry has a skin. Without one the pipeline is left alone.
    const RwUInt32 type =
        RpMaterialEffectsPluginAttached() && RpMaterialEffectsAtomicQuery(atomic) ? rpSKINTYPEMATFX : rpSKINTYPEGENERIC;
    if (atomic->geometry && GeometrySkin(atomic->geometry)) {
        RpSkinAtomicSetType(atomic, type);
    }
    return 1;
}

RwBool AtomicRights(void *object, RwInt32, RwInt32, RwInt32 extraData)
{
    auto *const atomic = static_cast<RpAtomic *>(object);
    if (atomic->geometry && GeometrySkin(atomic->geometry)) {
        // Here the skin type comes from the stream's extra data instead of being worked out from
        // the atomic.
        RpSkinAtomicSetType(atomic, static_cast<RwUInt32>(extraData));
    }
    return 1;
}

void *EngineOpen(void *instance, RwInt32, RwInt32)
{
    // Opens are counted: the first one builds the shared resources, and later ones leave them as
    // they are.
    if (openCount++ > 0) {
        return instance;
    }
    pipelines[0] = RpSkinD3D9PipelineCreate();
    if (pipelines[0]) {
        // The type is stored in the pipeline itself, which is where RpSkinAtomicGetType reads it
        // back.
        pipelines[0]->pluginData = rpSKINTYPEGENERIC;
    }
    if (RpMaterialEffectsPluginAttached()) {
        pipelines[1] = RpSkinD3D9MatFXPipelineCreate();
        if (pipelines[1]) {
            pipelines[1]->pluginData = rpSKINTYPEMATFX;
        }
    }
    freeList = RwFreeListCreateAndPreallocateSpace(sizeof(RpSkin), blockSize, alignof(RpSkin), preallocate, nullptr,
                                                   kModuleHint);
    paletteBlock = RwCalloc(1, sizeof(RwMatrix) * rpSKINMAXBONES + 15, kModuleHint);
    palette = paletteBlock
                  ? reinterpret_cast<RwMatrix *>((reinterpret_cast<uintptr_t>(paletteBlock) + 15) & ~uintptr_t(15))
                  : nullptr;
    // A palette cached from an earlier block must not be taken for the contents of this new one.
    rpSkinPaletteCacheClear();
    if (!pipelines[0] || !freeList || !palette) {
        return nullptr;
    }
    return instance;
}

void *EngineClose(void *instance, RwInt32, RwInt32)
{
    // Resources are released when the last open is matched. The zero test keeps an unmatched close
    // from taking the count below zero.
    if (openCount == 0 || --openCount > 0) {
        return instance;
    }
    for (RxPipeline *&pipeline : pipelines) {
        if (pipeline) {
            RxPipelineDestroy(pipeline);
            pipeline = nullptr;
        }
    }
    if (freeList) {
        RwFreeListDestroy(freeList);
        freeList = nullptr;
    }
    if (paletteBlock) {
        RwFree(paletteBlock);
        paletteBlock = nullptr;
        palette = nullptr;
    }
    rpSkinPaletteCacheClear();
    return instance;
}

}  // namespace

RwBool RpSkinPluginAttach()
{
    rwPluginOffsetClearOnClose(&atomicOffset);
    rwPluginOffsetClearOnClose(&geometryOffset);
    // The engine plug-in asks for no bytes of its own, because its state lives in the variables
    // above; it is registered for the open and close calls.
    if (RwEngineRegisterPlugin(0, rwID_SKINPLUGIN, EngineOpen, EngineClose) < 0) {
        return 0;
    }
    atomicOffset =
        RpAtomicRegisterPlugin(sizeof(RpHAnimHierarchy *), rwID_SKINPLUGIN, AtomicConstruct, nullptr, AtomicCopy);
    if (atomicOffset < 0 || RpAtomicRegisterPluginStream(rwID_SKINPLUGIN, AtomicRead, AtomicWrite, AtomicSize) < 0 ||
        RpAtomicSetStreamAlwaysCallBack(rwID_SKINPLUGIN, AtomicAlways) < 0 ||
        RpAtomicSetStreamClaimCallBack(rwID_SKINPLUGIN, AtomicRights) < 0) {
        return 0;
    }
    geometryOffset =
        RpGeometryRegisterPlugin(sizeof(RpSkin *), rwID_SKINPLUGIN, GeometryConstruct, GeometryDestruct, GeometryCopy);
    return geometryOffset >= 0 &&
           RpGeometryRegisterPluginStream(rwID_SKINPLUGIN, GeometryRead, GeometryWrite, GeometrySize) >= 0;
}

void RpSkinSetFreeListCreateParams(RwInt32 size, RwInt32 count)
{
    // These values are read when EngineOpen creates the free list, so a call after that has no
    // effect on the current one.
    blockSize = size;
    preallocate = count;
}

RpSkin *RpSkinCreate(RwUInt32 numVertices, RwUInt32 numBones, const RwReal *weights, const RwUInt32 *indices,
                     const RwMatrix *matrices)
{
    RpSkin *const skin = NewRecord();
    if (!skin) {
        return nullptr;
    }
    RwUInt32 maxWeights = 1;
    RwUInt8 used[rpSKINMAXBONES];
    bool seen[rpSKINMAXBONES] = {};
    RwUInt32 numUsed = 0;
    if (weights) {
        for (RwUInt32 v = 0; v < numVertices; ++v) {
            // The count grows to the largest number of leading non-zero weights on a vertex. {0.6,
            // 0.4, 0, 0} raises it from 1 to 2, and a later {0.5, 0.3, 0.2, 0} raises it to 3. The
            // scan of a vertex stops at a zero, so weights should be packed from the front.
            while (maxWeights < 4 && weights[4 * size_t(v) + maxWeights] != 0.0f) {
                ++maxWeights;
            }
        }
        for (RwUInt32 v = 0; v < numVertices && indices; ++v) {
            for (RwUInt32 k = 0; k < maxWeights; ++k) {
                if (weights[4 * size_t(v) + k] != 0.0f) {
                    // Index k is byte k of the packed word: from 0x00070903, k = 1 gives 9. A byte
                    // cannot exceed 255, so it always fits the 256-entry seen and used tables.
                    const RwUInt8 bone = static_cast<RwUInt8>(indices[v] >> (8 * k));
                    if (!seen[bone]) {
                        seen[bone] = true;
                        used[numUsed++] = bone;
                    }
                }
            }
        }
    }
    if (!AllocateBlock(skin, numVertices, numBones, numUsed)) {
        // There is no data block or split yet, so returning the record to the free list is the
        // whole cleanup.
        RwFreeListFree(freeList, skin);
        return nullptr;
    }
    skin->maxNumWeightsForVertex = maxWeights;
    std::memcpy(skin->boneIds, used, numUsed);
    if (matrices && numBones) {
        std::memcpy(skin->skinToBoneMatrices, matrices, sizeof(RwMatrix) * numBones);
    }
    if (indices && numVertices) {
        std::memcpy(skin->vertexBoneIndices, indices, 4 * size_t(numVertices));
    }
    if (weights && numVertices) {
        std::memcpy(skin->vertexBoneWeights, weights, 16 * size_t(numVertices));
    }
    return skin;
}

RwInt32 RpSkinDestroy(RpSkin *skin)
{
    if (!skin) {
        return 0;
    }
    if (skin->dataBlock) {
        RwFree(skin->dataBlock);
    }
    FreeSplit(skin);
    if (freeList) {
        RwFreeListFree(freeList, skin);
    }
    return 0;
}

RwBool RpSkinSetSplitData(RpSkin *skin, RwUInt32 boneLimit, RwUInt32 numMeshes, RwUInt32 numRLE, const RwUInt8 *remap,
                          const RwUInt8 *meshRunTable, const RwUInt8 *runTable)
{
    // The old tables go first, so any failure below leaves the skin unsplit, and the source
    // pointers must not be the skin's own tables.
    FreeSplit(skin);
    if (numMeshes == 0) {
        return 1;
    }
    const size_t size = skin->numBones + 2 * size_t(numMeshes + numRLE);
    auto *const buffer = static_cast<RwUInt8 *>(RwMalloc(size + 1, kHint));
    if (!buffer) {
        return 0;
    }
    // Packs the tables in the order remap, mesh pairs, run pairs, the layout GeometryWrite streams
    // as one piece.
    std::memcpy(buffer, remap, skin->numBones);
    std::memcpy(buffer + skin->numBones, meshRunTable, 2 * size_t(numMeshes));
    std::memcpy(buffer + skin->numBones + 2 * numMeshes, runTable, 2 * size_t(numRLE));
    skin->split = {
        boneLimit, numMeshes, numRLE, buffer, buffer + skin->numBones, buffer + skin->numBones + 2 * numMeshes};
    if (!rpSkinCheckBones(skin, skin->numBones)) {
        FreeSplit(skin);
        return 0;
    }
    return 1;
}

RwBool rpSkinFitsChunk(const RpSkin *skin)
{
    return skin->numBones <= rpSKINMAXSTREAMBONES && skin->numBoneIds <= rpSKINMAXSTREAMBONES;
}

RwBool rpSkinCheckBones(const RpSkin *skin, RwUInt32 numNodes)
{
    // An index must name both a bone of the skin and a node of the hierarchy: 30 bones against 20
    // nodes leaves 0 to 19 usable.
    const RwUInt32 limit = std::min(skin->numBones, numNodes);
    // Every weight position counts, not only those below the maximum weight count: attaching
    // sorts the weights, which can bring a later non-zero weight (and its index) to the front.
    for (RwUInt32 v = 0; v < skin->numVertices; ++v) {
        for (RwUInt32 k = 0; k < 4; ++k) {
            if (skin->vertexBoneWeights[4 * size_t(v) + k] != 0.0f &&
                ((skin->vertexBoneIndices[v] >> (8 * k)) & 0xFF) >= limit) {
                return 0;
            }
        }
    }
    for (RwUInt32 i = 0; i < skin->numBoneIds; ++i) {
        if (skin->boneIds[i] >= limit) {
            return 0;
        }
    }
    if (skin->split.numMeshes > 0) {
        for (RwUInt32 m = 0; m < skin->split.numMeshes; ++m) {
            const RwUInt32 first = skin->split.meshRLECount[2 * m], count = skin->split.meshRLECount[2 * m + 1];
            // Both values are bytes, so their sum is at most 510 and cannot wrap around the 32-bit
            // comparison.
            if (first + count > skin->split.numRLE) {
                return 0;
            }
        }
        for (RwUInt32 r = 0; r < skin->split.numRLE; ++r) {
            const RwUInt32 first = skin->split.meshRLE[2 * r], count = skin->split.meshRLE[2 * r + 1];
            if (first + count > skin->numBones) {
                return 0;
            }
            for (RwUInt32 b = first; b < first + count; ++b) {
                const RwUInt8 slot = skin->split.matrixRemapIndices[b];
                // 0xFF marks a bone without a register slot and is accepted; other slots must lie
                // below the bone limit.
                if (slot != 0xFF && slot >= skin->split.boneLimit) {
                    return 0;
                }
            }
        }
    }
    return 1;
}

RpGeometry *RpSkinGeometrySetSkin(RpGeometry *geometry, RpSkin *skin)
{
    // Setting the same skin again does nothing. A different one takes the slot without freeing the
    // old, which stays the caller's to destroy.
    if (GeometrySkin(geometry) == skin) {
        return geometry;
    }
    // The skin's arrays are read for every vertex of the geometry: a skin of another vertex
    // count (other than a native geometry's, which has none) does not fit it.
    if (skin && !(geometry->flags & rpGEOMETRYNATIVE) &&
        skin->numVertices != static_cast<RwUInt32>(geometry->numVertices)) {
        rwErrorPost(rwERRORBADARGUMENT);
        return nullptr;
    }
    GeometrySkin(geometry) = skin;
    if (!skin) {
        return geometry;
    }
    for (RwUInt32 v = 0; v < skin->numVertices; ++v) {
        RwReal *const w = &skin->vertexBoneWeights[4 * size_t(v)];
        // A leading weight of 1 or more is taken as already in order, so the vertex is skipped.
        if (w[0] >= 1.0f) {
            continue;
        }
        auto *const idx = reinterpret_cast<RwUInt8 *>(&skin->vertexBoneIndices[v]);
        RwUInt8 bytes[4];
        std::memcpy(bytes, idx, 4);
        // Bubble sort, largest weight first, moving each index with its weight. Weights {0.2, 0.5,
        // 0.3, 0} with indices {7, 3, 9, 0} become {0.5, 0.3, 0.2, 0} and {3, 9, 7, 0}, repacked
        // as 0x00070903. Swapping on strictly smaller values alone guarantees that the loop ends.
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (int k = 0; k < 3; ++k) {
                if (Bits(w[k]) < Bits(w[k + 1])) {
                    std::swap(w[k], w[k + 1]);
                    std::swap(bytes[k], bytes[k + 1]);
                    swapped = true;
                }
            }
        }
        skin->vertexBoneIndices[v] =
            RwUInt32(bytes[0]) | RwUInt32(bytes[1]) << 8 | RwUInt32(bytes[2]) << 16 | RwUInt32(bytes[3]) << 24;
    }
    std::sort(skin->boneIds, skin->boneIds + skin->numBoneIds);
    return geometry;
}

RpSkin *RpSkinGeometryGetSkin(const RpGeometry *geometry)
{
    return geometryOffset >= 0 && geometry ? GeometrySkin(geometry) : nullptr;
}

RpAtomic *RpSkinAtomicSetHAnimHierarchy(RpAtomic *atomic, RpHAnimHierarchy *hierarchy)
{
    AtomicHierarchy(atomic) = hierarchy;
    return atomic;
}

RpHAnimHierarchy *RpSkinAtomicGetHAnimHierarchy(const RpAtomic *atomic)
{
    return atomicOffset >= 0 ? AtomicHierarchy(atomic) : nullptr;
}

RpAtomic *RpSkinAtomicSetType(RpAtomic *atomic, RwUInt32 type)
{
    // Types without a pipeline of their own become generic, so the atomic still gets a skin
    // pipeline.
    if (type == rpSKINTYPEMATFX && !RpMaterialEffectsPluginAttached()) {
        type = rpSKINTYPEGENERIC;
    }
    if (type == rpSKINTYPETOON) {
        type = rpSKINTYPEGENERIC;  // no toon plug-in in this system
    }
    RxPipeline *const pipeline = rpSkinGetPipeline(type);
    RpAtomicSetPipeline(atomic, pipeline);
    return atomic;
}

RwUInt32 RpSkinAtomicGetType(const RpAtomic *atomic)
{
    // Checking the pipeline's owner first matters, because pluginData of another plug-in's
    // pipeline is not a skin type.
    return atomic->pipeline && atomic->pipeline->pluginId == rwID_SKINPLUGIN ? atomic->pipeline->pluginData : 0;
}

RxPipeline *rpSkinGetPipeline(RwUInt32 type)
{
    // The effects pipeline may be missing even when the engine opened successfully, so the generic
    // one stands in for it.
    return type == rpSKINTYPEMATFX && pipelines[1] ? pipelines[1] : pipelines[0];
}

// One palette is shared by the whole module, so its contents belong to whoever filled it last. It
// is null while the engine is closed.
RwMatrix *RpSkinGetMatrixPalette() { return palette; }
