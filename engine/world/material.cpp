// The material module (engine plug-in 0x501): materials from a freelist, their plug-in registry
// and the material chunk (type 7).
#include "engine/world/material.h"

#include <algorithm>
#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/pipeline.h"
#include "engine/core/plugin_offsets.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/world/pipeline_claim.h"
#include "engine/world/world_stream.h"

namespace {

// Creates, shares, copies, streams and destroys reference-counted materials whose memory comes
// from one freelist held in the engine's module data. Opening the module sizes the freelist from
// the plug-in registry, so plug-in data has to be registered before that. A material owns one
// reference to its texture, taken in RpMaterialSetTexture or handed over by the stream reader, and
// gives it up when its own last reference goes. The chunk holds a 28-byte struct, an optional
// texture and the plug-in chunks, in that order. A pipeline travels as a plug-in claim, which the
// reader resolves once all the plug-in chunks are in.
constexpr RwUInt32 freeListHint = 0x40007;
constexpr RwUInt32 materialHint = 0x30007;
constexpr RwUInt32 structSize = 28;
constexpr RwInt32 recordAlignment = alignof(RpMaterial) > 4 ? alignof(RpMaterial) : 4;

struct MaterialModule {
    RwFreeList *freeList;
};

// Negative until the module opens, which RpMaterialCreate takes as a sign that there is no
// freelist to reach.
RwInt32 moduleOffset = -1;
RwFreeList freeListSpace;
RwInt32 entriesPerBlock = 256;
RwInt32 blocksToPreallocate = 1;
// Copied into each material at creation, so changing it leaves existing materials as they are.
RwSurfaceProperties defaultSurfaceProperties = {1.0f, 1.0f, 1.0f};
// Starts at the bare RpMaterial size. Plug-in data sits behind the struct in the same entry, so
// entries are allocated by sizeOfStruct.
RwPluginRegistry materialRegistry = RwPluginRegistryInitializer(sizeof(RpMaterial));

MaterialModule *Module() { return rwEngineModuleData<MaterialModule>(moduleOffset); }

// The offset must be stored before Module() is used, as the lookup depends on it. Block settings
// and entry size are taken here once; a null return reports that the freelist could not be made.
void *ModuleOpen(void *instance, RwInt32 offset, RwInt32)
{
    moduleOffset = offset;
    rwPluginOffsetClearOnClose(&moduleOffset);
    Module()->freeList =
        RwFreeListCreateAndPreallocateSpace(materialRegistry.sizeOfStruct, entriesPerBlock, recordAlignment,
                                            blocksToPreallocate, &freeListSpace, freeListHint);
    return Module()->freeList ? instance : nullptr;
}

// Nulls the pointer after destroying the freelist, so that RpMaterialCreate returns null instead
// of allocating from it.
void *ModuleClose(void *instance, RwInt32, RwInt32)
{
    if (Module()->freeList) {
        RwFreeListDestroy(Module()->freeList);
        Module()->freeList = nullptr;
    }
    return instance;
}

// ClaimSize and ClaimWrite adapt the plug-in stream callbacks to the claim helpers. Both pass the
// material's pipeline pointer, so the size announced and the data written concern the same
// pipeline.
RwInt32 ClaimSize(const void *object, RwInt32, RwInt32)
{
    return rpPipelineClaimSize(static_cast<const RpMaterial *>(object)->pipeline);
}

RwStream *ClaimWrite(RwStream *stream, RwInt32, const void *object, RwInt32, RwInt32)
{
    return rpPipelineClaimWrite(stream, static_cast<const RpMaterial *>(object)->pipeline);
}

// Unpacks the 28 bytes: flags at 0, four colour bytes at 4, an unused word at 8, the texture mark
// at 12, then ambient, specular and diffuse from 16. Any nonzero mark counts as textured. The
// offsets must agree with RpMaterialStreamWrite.
RpMaterialChunkInfo Decode(const RwUInt8 *record)
{
    RpMaterialChunkInfo info;
    info.flags = static_cast<RwInt32>(rwRecordGetUInt32(record));
    info.color = RwRGBA{record[4], record[5], record[6], record[7]};
    info.unused = static_cast<RwInt32>(rwRecordGetUInt32(record + 8));
    info.textured = rwRecordGetUInt32(record + 12) != 0;
    info.surfaceProps.ambient = rwRecordGetReal(record + 16);
    info.surfaceProps.specular = rwRecordGetReal(record + 20);
    info.surfaceProps.diffuse = rwRecordGetReal(record + 24);
    return info;
}

}  // namespace

RwInt32 rpMaterialModuleRegister()
{
    return RwEngineRegisterPlugin(sizeof(MaterialModule), rwID_MATERIALMODULE, ModuleOpen, ModuleClose);
}

RpMaterial *RpMaterialCreate()
{
    if (moduleOffset < 0 || !Module()->freeList) {
        return nullptr;
    }
    auto *const material = static_cast<RpMaterial *>(RwEngineFreeListAlloc(Module()->freeList, materialHint));
    if (!material) {
        return nullptr;
    }
    // Clears the built-in fields only, which leaves texture and pipeline null; plug-in data behind
    // them is up to the constructors.
    std::memset(material, 0, sizeof(RpMaterial));
    material->color = RwRGBA{255, 255, 255, 255};
    material->surfaceProps = defaultSurfaceProperties;
    // The caller owns this first reference and gives it up with RpMaterialDestroy.
    material->refCount = 1;
    // No texture is held at this point, so a failed constructor only needs the entry returned.
    if (!RwPluginRegistryInitObject(&materialRegistry, material)) {
        RwEngineFreeListFree(Module()->freeList, material);
        return nullptr;
    }
    return material;
}

RwBool RpMaterialDestroy(RpMaterial *material)
{
    // Drops one reference and keeps the material while others remain: a count of 2 becomes 1 and
    // nothing is freed. A count of 1 falls through to the real destruction.
    if (material->refCount > 1) {
        --material->refCount;
        return 1;
    }
    // Plug-in destructors run while the texture and the other fields are still in place; the entry
    // itself is freed last.
    RwPluginRegistryDeInitObject(&materialRegistry, material);
    if (material->texture) {
        RwTextureDestroy(material->texture);
    }
    RwEngineFreeListFree(Module()->freeList, material);
    return 1;
}

RpMaterial *RpMaterialClone(RpMaterial *material)
{
    RpMaterial *const clone = RpMaterialCreate();
    if (!clone) {
        return nullptr;
    }
    // Goes through the setter so that the clone takes its own reference to the shared texture. The
    // clone's reference count stays at the 1 set on creation, whatever the source's count is.
    RpMaterialSetTexture(clone, material->texture);
    clone->color = material->color;
    clone->pipeline = material->pipeline;
    clone->surfaceProps = material->surfaceProps;
    // Runs after the built-in fields are copied, so plug-in copy callbacks see a clone that is
    // otherwise complete.
    RwPluginRegistryCopyObject(&materialRegistry, clone, material);
    return clone;
}

RpMaterial *RpMaterialSetTexture(RpMaterial *material, RwTexture *texture)
{
    // The new reference is taken before the old one is dropped. If the same texture is set again
    // and its count is 1, it goes to 2 and back to 1; the other order would destroy it first.
    if (texture) {
        RwTextureAddRef(texture);
    }
    if (material->texture) {
        RwTextureDestroy(material->texture);
    }
    material->texture = texture;
    return material;
}

// Copies the values, so the caller's struct need not outlive the call.
void RpMaterialSetDefaultSurfaceProperties(const RwSurfaceProperties *properties)
{
    defaultSurfaceProperties = properties ? *properties : RwSurfaceProperties{1.0f, 1.0f, 1.0f};
}

// Only stores the numbers; ModuleOpen uses them when it next builds the freelist.
void RpMaterialSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    entriesPerBlock = blockSize;
    blocksToPreallocate = numBlocksToPrealloc;
}

RxPipeline *RpMaterialSetDefaultPipeline(RxPipeline *pipeline)
{
    RxPipelineGlobals *const globals = RxPipelineGetGlobals();
    // This changes the shared pipeline globals, not a material: materials whose own pipeline is
    // null are the ones that follow it.
    globals->currentMaterialPipeline = pipeline ? pipeline : globals->platformMaterialPipeline;
    return globals->currentMaterialPipeline;
}

RwInt32 RpMaterialRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                 RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&materialRegistry, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RpMaterialRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                       RwPluginDataChunkWriteCallBack writeCB,
                                       RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryRegisterStream(&materialRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RpMaterialSetStreamAlwaysCallBack(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB)
{
    return RwPluginRegistryRegisterStreamAlways(&materialRegistry, pluginID, alwaysCB);
}

RwInt32 RpMaterialSetStreamClaimCallBack(RwUInt32 pluginID, RwPluginDataChunkClaimCallBack claimCB)
{
    return RwPluginRegistrySetStreamClaimCallback(&materialRegistry, pluginID, claimCB);
}

RwInt32 RpMaterialGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&materialRegistry, pluginID);
}

RwPluginRegistry *RpMaterialGetPluginRegistry() { return &materialRegistry; }

RwBool RpMaterialValidatePlugins(const RpMaterial *) { return 1; }

// Adds an entry with no data of its own, since the pipeline pointer is already a field of
// RpMaterial. The entry must exist before stream callbacks can be attached to it, so a failed
// first step returns at once.
RwInt32 rpMaterialPipelineClaimRegister()
{
    const RwInt32 offset = RpMaterialRegisterPlugin(0, rwID_PIPELINECLAIM, nullptr, nullptr, nullptr);
    if (offset < 0) {
        return offset;
    }
    return RpMaterialRegisterPluginStream(rwID_PIPELINECLAIM, rpPipelineClaimRead, ClaimWrite, ClaimSize);
}

// Counts everything behind the material chunk's own header. Without a texture or plug-in data that
// is 12 + 28 + 12 = 52 bytes. A texture adds its size and one more header, so the texture size is
// taken as excluding that header.
RwUInt32 RpMaterialStreamGetSize(const RpMaterial *material)
{
    RwUInt32 size = rwCHUNKHEADERSIZE + structSize;
    if (material->texture) {
        size += rwCHUNKHEADERSIZE + RwTextureStreamGetSize(material->texture);
    }
    return size + rwCHUNKHEADERSIZE + static_cast<RwUInt32>(RwPluginRegistryGetSize(&materialRegistry, material));
}

const RpMaterial *RpMaterialStreamWrite(const RpMaterial *material, RwStream *stream)
{
    // Zero-filled because the flags at 0 and the unused word at 8 are not set below and must not
    // carry stack contents into the file.
    RwUInt8 record[structSize] = {};
    record[4] = material->color.red;
    record[5] = material->color.green;
    record[6] = material->color.blue;
    record[7] = material->color.alpha;
    // Tells the reader whether a texture chunk follows. It has to agree with the texture test
    // below, or the reader would look for the wrong chunk.
    rwRecordPutUInt32(record + 12, material->texture ? 1 : 0);
    rwRecordPutReal(record + 16, material->surfaceProps.ambient);
    rwRecordPutReal(record + 20, material->surfaceProps.specular);
    rwRecordPutReal(record + 24, material->surfaceProps.diffuse);
    // The size in the header is worked out before any contents are written, so
    // RpMaterialStreamGetSize must match the writes that follow. A failure returns null with the
    // earlier bytes already in the stream.
    if (!rpStreamWriteHeader(stream, rwID_MATERIAL, RpMaterialStreamGetSize(material)) ||
        !rpStreamWriteHeader(stream, rwID_STRUCT, structSize) || !RwStreamWrite(stream, record, structSize)) {
        return nullptr;
    }
    if (material->texture && !RwTextureStreamWrite(material->texture, stream)) {
        return nullptr;
    }
    if (!RwPluginRegistryWriteDataChunks(&materialRegistry, stream, material)) {
        return nullptr;
    }
    return material;
}

RpMaterial *RpMaterialStreamRead(RwStream *stream)
{
    RwUInt8 record[structSize];
    if (!rpStreamReadStruct(stream, record, structSize, nullptr)) {
        return nullptr;
    }
    const RpMaterialChunkInfo info = Decode(record);
    RpMaterial *const material = RpMaterialCreate();
    if (!material) {
        return nullptr;
    }
    material->color = info.color;
    material->surfaceProps = info.surfaceProps;
    if (info.textured) {
        RwUInt32 length = 0;
        // The mark promised a texture, so a missing chunk fails the whole read, unlike a texture
        // that is present but cannot be loaded.
        if (!RwStreamFindChunk(stream, rwID_TEXTURE, &length, nullptr)) {
            RpMaterialDestroy(material);
            return nullptr;
        }
        // A texture that cannot be found leaves the material untextured; the reader may then
        // stop short of the chunk's end, which is skipped.
        const RwUInt64 remaining = RwStreamBytesRemaining(stream);
        // The reference the reader returns passes straight to the material. RpMaterialSetTexture
        // would add a second one that nobody releases.
        material->texture = RwTextureStreamRead(stream);
        if (!rpStreamFinishChunk(stream, remaining, length)) {
            RpMaterialDestroy(material);
            return nullptr;
        }
    }
    // Drops any claim left from before, so that this material cannot pick up another one's
    // pipeline. The failure path clears again for the same reason.
    rpPipelineClaimClear();
    if (!RwPluginRegistryReadDataChunks(&materialRegistry, stream, material)) {
        rpPipelineClaimClear();
        RpMaterialDestroy(material);
        return nullptr;
    }
    // Waits until every plug-in chunk has been read, so the claim acts on a material whose plug-in
    // data is complete.
    rpPipelineClaimInvoke(&materialRegistry, material);
    return material;
}

RpMaterialChunkInfo *RpMaterialStreamReadHeader(RwStream *stream, RpMaterialChunkInfo *info, RwInt32 *size)
{
    RwUInt8 record[structSize];
    RwUInt32 length = 0;
    if (!rpStreamReadStruct(stream, record, structSize, &length)) {
        return nullptr;
    }
    *info = Decode(record);
    // Surface values start at byte 16, so a struct of 16 bytes or fewer holds none of them. They
    // become 1 here, whatever default RpMaterialSetDefaultSurfaceProperties has set.
    if (length <= 16) {
        info->surfaceProps = RwSurfaceProperties{1.0f, 1.0f, 1.0f};
    }
    // A full 28-byte struct reports 40, its header included.
    if (size) {
        *size = static_cast<RwInt32>(length + rwCHUNKHEADERSIZE);
    }
    return info;
}
