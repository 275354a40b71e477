// Material effects: the effect records of materials (from the plug-in's free list), their
// passes and setters, the bumped texture built from a material's texture and a height map,
// copying and releasing, the enabled flags of atomics and world sectors, and the extension
// chunks of all three.
#include "engine/world/matfx.h"

#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/image.h"
#include "engine/core/plugin_offsets.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/world/atomic.h"
#include "engine/world/material.h"
#include "engine/world/uvanim.h"
#include "engine/world/world.h"
#include "engine/world/world_stream.h"

namespace {

// Each material carries a pointer, at a registered offset, to a record with an effect type and two
// passes, taken from the free list on first use. Setting the effect type picks the pass types from
// a table. The setters, getters and chunk callbacks then go by pass type, because it tells which
// union member is live. A record owns a reference to each texture it holds, while frames and
// matrices are only borrowed. Atomics and sectors carry one word telling whether their pipeline
// was switched. The plug-in must be attached before these slots exist, and opened before a record
// can be made.
constexpr RwUInt32 kFreeListHint = 0x40120;
constexpr RwUInt32 kRecordHint = 0x30120;

// An offset of -1 means the slot is not registered. The three accessors below add the offset
// without testing it, so a function that may run without the plug-in has to check first.
RwInt32 materialOffset = -1;
RwInt32 atomicOffset = -1;
RwInt32 sectorOffset = -1;
// Both values are read when the free list is created, which happens at an open with openCount at
// 0.
RwInt32 recordsPerBlock = 128;
RwInt32 blocksToPreallocate = 1;
RwFreeList *freeList = nullptr;
// Counts nested opens, which share one free list. Only the first open creates it and only the
// matching last close destroys it.
RwInt32 openCount = 0;
bool attached = false;

// Returns a reference to the slot itself, so assigning through it attaches or detaches a record.
// The const is cast away so that getters and setters can share one accessor.
RpMaterialEffectsData *&Record(const RpMaterial *material)
{
    return *reinterpret_cast<RpMaterialEffectsData **>(const_cast<char *>(reinterpret_cast<const char *>(material)) +
                                                       materialOffset);
}

RwUInt32 &AtomicFlag(const void *atomic)
{
    return *reinterpret_cast<RwUInt32 *>(const_cast<char *>(static_cast<const char *>(atomic)) + atomicOffset);
}

RwUInt32 &SectorFlag(const void *sector)
{
    return *reinterpret_cast<RwUInt32 *>(const_cast<char *>(static_cast<const char *>(sector)) + sectorOffset);
}

// Takes the pointer by reference and clears it, so releasing the same field twice does no harm.
void ReleaseTexture(RwTexture *&texture)
{
    if (texture) {
        RwTextureDestroy(texture);
        texture = nullptr;
    }
}

// Releases every texture a pass holds and clears it.
void ReleasePass(RpMatFXPass *pass)
{
    // The pass type must still be the old one here, since it selects the union member whose
    // textures are released. This is why the effect type's new passes are filled in only after the
    // release.
    switch (pass->passType) {
    case rpMATFXPASSBUMPMAP:
        ReleaseTexture(pass->data.bumpMap.bumpedTexture);
        ReleaseTexture(pass->data.bumpMap.texture);
        break;
    case rpMATFXPASSENVMAP:
        ReleaseTexture(pass->data.envMap.texture);
        break;
    case rpMATFXPASSDUAL:
        ReleaseTexture(pass->data.dual.texture);
        break;
    default:
        break;
    }
    // This also forgets the frames and matrices, which are not released because the pass never
    // owned them. The pass type becomes 0 along with the rest.
    std::memset(pass, 0, sizeof(*pass));
}

// The record itself stays attached to the material with no effect, ready to take another one. Only
// MaterialDestruct returns it to the free list.
void ReleaseEffects(RpMaterialEffectsData *data)
{
    ReleasePass(&data->pass[0]);
    ReleasePass(&data->pass[1]);
    data->effectType = 0;
}

// Pass types of each effect type.
constexpr RwUInt32 kPassTypes[rpMATFXEFFECTMAX][2] = {
    {rpMATFXPASSNULL, rpMATFXPASSNULL},        {rpMATFXPASSBUMPMAP, rpMATFXPASSNULL},
    {rpMATFXPASSENVMAP, rpMATFXPASSNULL},      {rpMATFXPASSBUMPMAP, rpMATFXPASSENVMAP},
    {rpMATFXPASSDUAL, rpMATFXPASSNULL},        {rpMATFXPASSUVTRANSFORM, rpMATFXPASSNULL},
    {rpMATFXPASSUVTRANSFORM, rpMATFXPASSDUAL},
};

RpMaterialEffectsData *GetOrCreateRecord(RpMaterial *material)
{
    // A reference to the material's slot, so the allocation below is stored in the material at
    // once. If it fails the slot holds null again, just as before.
    RpMaterialEffectsData *&data = Record(material);
    if (!data) {
        if (!freeList) {
            rwErrorPost(rwERRORENGINENOTSTARTED);
            return nullptr;
        }
        data = static_cast<RpMaterialEffectsData *>(RwFreeListAlloc(freeList, kRecordHint));
        if (!data) {
            return nullptr;
        }
        // Zeroing gives effect type 0 and null textures, so the first SetEffects finds nothing to
        // release.
        std::memset(data, 0, sizeof(*data));
    }
    return data;
}

// ---- The bumped texture ----------------------------------------------------------------------

RwImage *ImageOfRaster(RwRaster *raster)
{
    // Both rasters are brought to 32 bits per pixel, so that the colour image has an alpha channel
    // for the height. The caller owns the image returned.
    RwImage *const image = RwImageCreate(RwRasterGetWidth(raster), raster->height, 32);
    if (!image || !RwImageAllocatePixels(image) || !RwImageSetFromRaster(image, raster)) {
        if (image) {
            RwImageDestroy(image);
        }
        return nullptr;
    }
    return image;
}

// Builds a texture with the base's colours and the height map in its alpha. A missing base, or a
// base without a raster, is replaced by opaque white of the height map's size. Null is returned
// when the height map has no raster, when either raster is compressed, or when a step fails; the
// images made on the way are destroyed in each case. The caller owns the reference returned.
RwTexture *CreateBumpedTexture(RwTexture *base, RwTexture *bump, const RwChar *name)
{
    RwRaster *const baseRaster = base ? RwTextureGetRaster(base) : nullptr;
    RwRaster *const bumpRaster = RwTextureGetRaster(bump);
    if (!bumpRaster || (baseRaster && RwD3D9RasterIsCompressed(baseRaster)) || RwD3D9RasterIsCompressed(bumpRaster)) {
        return nullptr;
    }
    RwImage *height = ImageOfRaster(bumpRaster);
    if (!height) {
        return nullptr;
    }
    RwImage *colour = nullptr;
    if (baseRaster) {
        colour = ImageOfRaster(baseRaster);
    } else {
        colour = RwImageCreate(height->width, height->height, 32);
        if (colour && RwImageAllocatePixels(colour)) {
            // Filled row by row because the stride may be larger than four bytes per pixel times
            // the width.
            for (RwInt32 y = 0; y < colour->height; ++y) {
                std::memset(colour->cpPixels + y * colour->stride, 0xFF, static_cast<size_t>(colour->width) * 4);
            }
        } else if (colour) {
            RwImageDestroy(colour);
            colour = nullptr;
        }
    }
    if (!colour) {
        RwImageDestroy(height);
        return nullptr;
    }
    // The mask is applied pixel by pixel and needs the colour image's size. A 64 by 64 height map
    // over a 256 by 128 base is resampled to 256 by 128, so the base keeps its detail.
    if (height->width != colour->width || height->height != colour->height) {
        RwImage *const resampled = RwImageCreateResample(height, colour->width, colour->height);
        RwImageDestroy(height);
        height = resampled;
        if (!height) {
            RwImageDestroy(colour);
            return nullptr;
        }
    }
    // Making the mask turns the height map's brightness into alpha, and applying it copies that
    // alpha into the colour image. The height image is not needed after that.
    RwImageMakeMask(height);
    RwImageApplyMask(colour, height);
    RwImageDestroy(height);

    RwInt32 width = 0, rows = 0, depth = 0, format = 0;
    RwTexture *texture = nullptr;
    if (RwImageFindRasterFormat(colour, rwRASTERTYPETEXTURE, &width, &rows, &depth, &format)) {
        // The result has mip levels if the base raster has them, or if the height map has them
        // when it stands in for the base. The levels are generated automatically, since only the
        // top one is built here.
        RwRaster *const source = baseRaster ? baseRaster : bumpRaster;
        if (RwRasterGetFormat(source) & rwRASTERFORMATMIPMAP) {
            format |= rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP;
        }
        RwRaster *const raster = RwRasterCreate(width, rows, depth, format | rwRASTERTYPETEXTURE);
        if (raster && RwRasterSetFromImage(raster, colour)) {
            texture = RwTextureCreate(raster);
        }
        // Once a texture is made it owns the raster, so the raster is destroyed here only when no
        // texture took it over.
        if (!texture && raster) {
            RwRasterDestroy(raster);
        }
    }
    RwImageDestroy(colour);
    if (!texture) {
        return nullptr;
    }
    // Filtering and addressing follow the base even when it has no raster, because the new texture
    // is drawn in its place.
    const RwTexture *const from = base ? base : bump;
    RwTextureSetFilterMode(texture, RwTextureGetFilterMode(from));
    const RwTextureAddressMode u = RwTextureGetAddressingU(from), v = RwTextureGetAddressingV(from);
    // One mode is set for both directions, so it is carried over only when U and V agree;
    // otherwise 0 is passed.
    RwTextureSetAddressing(texture, u == v ? u : static_cast<RwTextureAddressMode>(0));
    RwTextureSetName(texture, name);
    return texture;
}

// ---- Texture blocks of the chunk -------------------------------------------------------------

RwUInt32 TextureBlockSize(const RwTexture *texture)
{
    // A missing texture still takes the 4-byte present flag. A present one adds a chunk header and
    // the texture's own data, matching what WriteTextureBlock puts out.
    return texture ? 4 + rwCHUNKHEADERSIZE + RwTextureStreamGetSize(texture) : 4;
}

bool WriteTextureBlock(RwStream *stream, const RwTexture *texture)
{
    const RwInt32 present = texture ? 1 : 0;
    if (!RwStreamWriteInt32(stream, &present, 4)) {
        return false;
    }
    return !texture || RwTextureStreamWrite(texture, stream);
}

// Reads a texture block; a texture that cannot be found yields none without failing.
bool ReadTextureBlock(RwStream *stream, RwTexture **texture)
{
    *texture = nullptr;
    RwInt32 present = 0;
    if (!RwStreamReadInt32(stream, &present, 4)) {
        return false;
    }
    if (present == 0) {
        return true;
    }
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwID_TEXTURE, &length, nullptr)) {
        return false;
    }
    RwError error;
    // Fetching the error clears it, so whatever is found after the read was posted by the read and
    // not by earlier code.
    RwErrorGet(&error);
    // Taken after the chunk header, so that the finishing call knows where the data began and can
    // settle the stream at the chunk's end, even if the texture read stopped early.
    const RwUInt64 remaining = RwStreamBytesRemaining(stream);
    *texture = RwTextureStreamRead(stream);
    if (!rpStreamFinishChunk(stream, remaining, length)) {
        ReleaseTexture(*texture);
        return false;
    }
    if (*texture) {
        return true;
    }
    // No texture came back. A texture not found, or no error at all, counts as success with a null
    // result, so the material loads without it.
    RwErrorGet(&error);
    if (error.errorCode == rwERRORNOERROR ||
        (error.pluginID == rwCOREPLUGINID && error.errorCode == rwERRORTEXTURENOTFOUND)) {
        return true;
    }
    // Fetching removed the error, so it is put back for the caller before the failure is reported.
    RwErrorSet(&error);
    return false;
}

// ---- Extension callbacks ---------------------------------------------------------------------

void *MaterialConstruct(void *material, RwInt32, RwInt32)
{
    // A new material's slot holds no valid pointer yet. Null is what tells the other functions
    // that there is no record.
    Record(static_cast<RpMaterial *>(material)) = nullptr;
    return material;
}

void *MaterialDestruct(void *material, RwInt32, RwInt32)
{
    RpMaterialEffectsData *&data = Record(static_cast<RpMaterial *>(material));
    if (data) {
        ReleaseEffects(data);
        // The record goes back to the plug-in's free list, so materials must be destroyed before
        // the last close takes that list away.
        RwFreeListFree(freeList, data);
        data = nullptr;
    }
    return material;
}

void *MaterialCopy(void *dst, const void *src, RwInt32, RwInt32)
{
    auto *const to = static_cast<RpMaterial *>(dst);
    const RpMaterialEffectsData *const from = Record(static_cast<const RpMaterial *>(src));
    // A source without a record leaves the destination as it is.
    if (!from) {
        return dst;
    }
    // Giving the destination the source's effect type first makes its passes match the source's
    // one by one. The loop below then only has to fill in the data.
    if (!GetOrCreateRecord(to) || !RpMaterialEffectsSetEffects(to, from->effectType)) {
        return nullptr;
    }
    RpMaterialEffectsData *const data = Record(to);
    for (int i = 0; i < 2; ++i) {
        const RpMatFXPass &s = from->pass[i];
        RpMatFXPass &d = data->pass[i];
        if (d.passType != s.passType) {
            continue;
        }
        switch (s.passType) {
        case rpMATFXPASSBUMPMAP:
            d.data.bumpMap.frame = s.data.bumpMap.frame;
            // Both sides hold the coefficient in its stored, negated form, so it is copied
            // directly. Going through the setter would flip its sign.
            d.data.bumpMap.coef = s.data.bumpMap.coef;
            ReleaseTexture(d.data.bumpMap.bumpedTexture);
            ReleaseTexture(d.data.bumpMap.texture);
            // The finished bumped texture is shared by reference instead of being built again from
            // the height map. The inverse width is copied along with it, because it belongs to
            // that texture.
            d.data.bumpMap.bumpedTexture =
                s.data.bumpMap.bumpedTexture ? RwTextureAddRef(s.data.bumpMap.bumpedTexture) : nullptr;
            d.data.bumpMap.texture = s.data.bumpMap.texture ? RwTextureAddRef(s.data.bumpMap.texture) : nullptr;
            d.data.bumpMap.invBumpWidth = s.data.bumpMap.invBumpWidth;
            break;
        case rpMATFXPASSENVMAP:
            if (s.data.envMap.texture) {
                // The setter takes a reference for the destination, so source and copy can be
                // destroyed in either order.
                RpMaterialEffectsSetEnvMapTexture(to, s.data.envMap.texture);
            }
            d.data.envMap.frame = s.data.envMap.frame;
            d.data.envMap.useFrameBufferAlpha = s.data.envMap.useFrameBufferAlpha;
            d.data.envMap.coef = s.data.envMap.coef;
            break;
        case rpMATFXPASSDUAL:
            if (s.data.dual.texture) {
                RpMaterialEffectsSetDualTexture(to, s.data.dual.texture);
            }
            d.data.dual.srcBlendMode = s.data.dual.srcBlendMode;
            d.data.dual.dstBlendMode = s.data.dual.dstBlendMode;
            break;
        case rpMATFXPASSUVTRANSFORM:
            // Only the two matrix pointers are copied, so both materials refer to the same
            // matrices.
            d.data.uvTransform = s.data.uvTransform;
            break;
        default:
            break;
        }
    }
    return dst;
}

// Must count exactly what MaterialWrite puts out. An environment map effect without a texture
// takes 4 bytes for the effect, 4 + 8 + 4 for its pass and 4 for the empty second pass, 24 in all.
// A UV transform pass adds only its type word, since its matrices are not streamed.
RwInt32 MaterialSize(const void *object, RwInt32, RwInt32)
{
    const RpMaterialEffectsData *const data = Record(static_cast<const RpMaterial *>(object));
    if (!data || data->effectType == 0) {
        return 0;
    }
    RwUInt32 size = 4;
    for (const RpMatFXPass &pass : data->pass) {
        size += 4;
        switch (pass.passType) {
        case rpMATFXPASSBUMPMAP:
            size += 4 + TextureBlockSize(pass.data.bumpMap.bumpedTexture) + TextureBlockSize(pass.data.bumpMap.texture);
            break;
        case rpMATFXPASSENVMAP:
            size += 8 + TextureBlockSize(pass.data.envMap.texture);
            break;
        case rpMATFXPASSDUAL:
            size += 8 + TextureBlockSize(pass.data.dual.texture);
            break;
        default:
            break;
        }
    }
    return static_cast<RwInt32>(size);
}

RwStream *MaterialWrite(RwStream *stream, RwInt32, const void *object, RwInt32, RwInt32)
{
    // The record is used without a null check, so this may be called only for a material to which
    // MaterialSize gave a size above 0.
    const RpMaterialEffectsData *const data = Record(static_cast<const RpMaterial *>(object));
    const RwInt32 effect = static_cast<RwInt32>(data->effectType);
    if (!RwStreamWriteInt32(stream, &effect, 4)) {
        return nullptr;
    }
    for (const RpMatFXPass &pass : data->pass) {
        const RwInt32 type = static_cast<RwInt32>(pass.passType);
        if (!RwStreamWriteInt32(stream, &type, 4)) {
            return nullptr;
        }
        switch (pass.passType) {
        case rpMATFXPASSBUMPMAP: {
            // The record keeps the coefficient negated. The stream carries it with the caller's
            // sign, and the reader's setter negates it again.
            const RwReal coef = -pass.data.bumpMap.coef;
            // The order is coefficient, bumped texture, height map, and ReadMaterialChunk reads in
            // that same order.
            if (!RwStreamWriteReal(stream, &coef, 4) || !WriteTextureBlock(stream, pass.data.bumpMap.bumpedTexture) ||
                !WriteTextureBlock(stream, pass.data.bumpMap.texture)) {
                return nullptr;
            }
            break;
        }
        case rpMATFXPASSENVMAP: {
            const RwInt32 alpha = static_cast<RwInt32>(pass.data.envMap.useFrameBufferAlpha);
            if (!RwStreamWriteReal(stream, &pass.data.envMap.coef, 4) || !RwStreamWriteInt32(stream, &alpha, 4) ||
                !WriteTextureBlock(stream, pass.data.envMap.texture)) {
                return nullptr;
            }
            break;
        }
        case rpMATFXPASSDUAL: {
            const RwInt32 modes[2] = {static_cast<RwInt32>(pass.data.dual.srcBlendMode),
                                      static_cast<RwInt32>(pass.data.dual.dstBlendMode)};
            if (!RwStreamWriteInt32(stream, modes, 8) || !WriteTextureBlock(stream, pass.data.dual.texture)) {
                return nullptr;
            }
            break;
        }
        default:
            break;
        }
    }
    return stream;
}

// Sets the effect type first, which creates the record and its passes, then reads data into those
// passes. On failure the record keeps what was already stored, and it is released with the
// material.
RwStream *ReadMaterialChunk(RwStream *stream, RpMaterial *material)
{
    RwInt32 effect = 0;
    if (!RwStreamReadInt32(stream, &effect, 4)) {
        return nullptr;
    }
    // An effect type outside the table would select passes nothing can draw or stream.
    if (effect < 0 || effect >= static_cast<RwInt32>(rpMATFXEFFECTMAX)) {
        rwErrorPost(rwERRORBADARGUMENT);
        return nullptr;
    }
    if (!GetOrCreateRecord(material) || !RpMaterialEffectsSetEffects(material, static_cast<RwUInt32>(effect))) {
        return nullptr;
    }
    RpMaterialEffectsData *const data = Record(material);
    for (int i = 0; i < 2; ++i) {
        RwInt32 type = 0;
        if (!RwStreamReadInt32(stream, &type, 4)) {
            return nullptr;
        }
        // The pass data go to the pass the effect type made at this position; a stream that
        // names another pass type would have them land in the wrong union member.
        const bool carriesData = type == rpMATFXPASSBUMPMAP || type == rpMATFXPASSENVMAP || type == rpMATFXPASSDUAL;
        // For example, the effect combining bump and environment maps expects the bump pass first,
        // so a stream that names the environment pass at position 0 is refused. Types without data
        // are not compared, as nothing would be stored for them.
        if (carriesData && static_cast<RwUInt32>(type) != data->pass[i].passType) {
            rwErrorPost(rwERRORBADARGUMENT);
            return nullptr;
        }
        switch (type) {
        case rpMATFXPASSBUMPMAP: {
            RwReal coef = 0;
            RwTexture *bumped = nullptr, *bump = nullptr;
            if (!RwStreamReadReal(stream, &coef, 4) || !ReadTextureBlock(stream, &bumped)) {
                return nullptr;
            }
            if (!ReadTextureBlock(stream, &bump)) {
                // The bumped texture is not in the record yet, so its reference would be lost if
                // it were not released here.
                ReleaseTexture(bumped);
                return nullptr;
            }
            RpMatFXBumpMapData &b = data->pass[i].data.bumpMap;
            if (bumped) {
                ReleaseTexture(b.bumpedTexture);
                ReleaseTexture(b.texture);
                // The references gained by reading pass straight to the record, so none is added
                // and none dropped. The setter is avoided here because it would look up or build a
                // bumped texture again.
                b.bumpedTexture = bumped;
                b.texture = bump;
                const RwRaster *const raster = RwTextureGetRaster(bumped);
                // The scale is one texel of the bumped texture: a width of 256 gives 1/256, or
                // 0.00390625. A missing or empty raster gives 0 instead of a division by zero.
                b.invBumpWidth = raster && raster->width > 0 ? 1.0f / static_cast<RwReal>(raster->width) : 0.0f;
            } else if (bump) {
                // The bumped texture is built again from the height map (over opaque white
                // when the material has no texture of its own). A height map it cannot be
                // built from stays stored, as the setter leaves it.
                RpMaterialEffectsSetBumpMapTexture(material, bump);
                // The setter took its own reference, so the one from reading is dropped. The
                // environment and dual cases below do the same.
                RwTextureDestroy(bump);
            }
            RpMaterialEffectsSetBumpMapCoefficient(material, coef);
            break;
        }
        case rpMATFXPASSENVMAP: {
            RwReal coef = 0;
            RwInt32 alpha = 0;
            RwTexture *texture = nullptr;
            if (!RwStreamReadReal(stream, &coef, 4) || !RwStreamReadInt32(stream, &alpha, 4) ||
                !ReadTextureBlock(stream, &texture)) {
                return nullptr;
            }
            // Without a texture the pass keeps what it had. The coefficient and alpha flag are
            // still applied, because they were read from the stream anyway.
            if (texture) {
                RpMaterialEffectsSetEnvMapTexture(material, texture);
                RwTextureDestroy(texture);
            }
            RpMaterialEffectsSetEnvMapCoefficient(material, coef);
            RpMaterialEffectsSetEnvMapFrameBufferAlpha(material, alpha);
            break;
        }
        case rpMATFXPASSDUAL: {
            RwInt32 modes[2] = {0, 0};
            RwTexture *texture = nullptr;
            if (!RwStreamReadInt32(stream, modes, 8) || !ReadTextureBlock(stream, &texture)) {
                return nullptr;
            }
            if (texture) {
                RpMaterialEffectsSetDualTexture(material, texture);
                RwTextureDestroy(texture);
            }
            // Replaces the default modes 5 and 6 that setting the effect type put in.
            RpMaterialEffectsSetDualBlendModes(material, static_cast<RwUInt32>(modes[0]),
                                               static_cast<RwUInt32>(modes[1]));
            break;
        }
        default:
            break;
        }
    }
    return stream;
}

RwStream *MaterialRead(RwStream *stream, RwInt32 length, void *object, RwInt32, RwInt32)
{
    // Measured before anything is read, so that the finishing call can compare what was consumed
    // with the chunk's length.
    const RwUInt64 atStart = RwStreamBytesRemaining(stream);
    if (!ReadMaterialChunk(stream, static_cast<RpMaterial *>(object))) {
        return nullptr;
    }
    return rpStreamFinishChunk(stream, atStart, static_cast<RwUInt32>(length)) ? stream : nullptr;
}

void *AtomicFlagConstruct(void *object, RwInt32, RwInt32)
{
    // The enable functions act only while the word is 0, so a new object must start with a cleared
    // word.
    AtomicFlag(object) = 0;
    return object;
}

void *SectorFlagConstruct(void *object, RwInt32, RwInt32)
{
    SectorFlag(object) = 0;
    return object;
}

// Shared by atomics and sectors: the slot is a plain word and owns nothing.
void *FlagDestruct(void *object, RwInt32, RwInt32) { return object; }

void *AtomicFlagCopy(void *dst, const void *src, RwInt32, RwInt32)
{
    // Copies the word as it stands and sets no pipeline.
    AtomicFlag(dst) = AtomicFlag(src);
    return dst;
}

void *SectorFlagCopy(void *dst, const void *src, RwInt32, RwInt32)
{
    SectorFlag(dst) = SectorFlag(src);
    return dst;
}

// An object that was never enabled reports no data. That is why FlagWrite can put out 1 without
// looking at the object.
RwInt32 AtomicFlagSize(const void *object, RwInt32, RwInt32) { return AtomicFlag(object) ? 4 : 0; }
RwInt32 SectorFlagSize(const void *object, RwInt32, RwInt32) { return SectorFlag(object) ? 4 : 0; }

RwStream *FlagWrite(RwStream *stream, RwInt32, const void *, RwInt32, RwInt32)
{
    const RwInt32 flag = 1;
    return RwStreamWriteInt32(stream, &flag, 4);
}

// Needs at least the 4-byte flag and skips anything after it: a length of 12 reads 4 bytes and
// skips 8. A flag of 0 changes nothing, so an atomic that is already enabled stays so.
RwStream *AtomicRead(RwStream *stream, RwInt32 length, void *object, RwInt32, RwInt32)
{
    RwInt32 flag = 0;
    if (length < 4 || !RwStreamReadInt32(stream, &flag, 4)) {
        return nullptr;
    }
    if (length > 4 && !RwStreamSkip(stream, static_cast<RwUInt32>(length - 4))) {
        return nullptr;
    }
    if (flag) {
        RpMaterialEffectsAtomicEnable(static_cast<RpAtomic *>(object));
    }
    return stream;
}

RwStream *SectorRead(RwStream *stream, RwInt32 length, void *object, RwInt32, RwInt32)
{
    RwInt32 flag = 0;
    if (length < 4 || !RwStreamReadInt32(stream, &flag, 4)) {
        return nullptr;
    }
    if (length > 4 && !RwStreamSkip(stream, static_cast<RwUInt32>(length - 4))) {
        return nullptr;
    }
    // Goes through the enable function rather than storing the word, so the sector's pipeline is
    // set together with its flag.
    if (flag) {
        RpMaterialEffectsWorldSectorEnable(static_cast<RpWorldSector *>(object));
    }
    return stream;
}

}  // namespace

void *RpMaterialEffectsOpen(void *instance, RwInt32, RwInt32)
{
    // Later opens find the free list already there and only raise the count.
    if (openCount == 0) {
        freeList = RwFreeListCreateAndPreallocateSpace(sizeof(RpMaterialEffectsData), recordsPerBlock,
                                                       alignof(RpMaterialEffectsData), blocksToPreallocate, nullptr,
                                                       kFreeListHint);
        if (!freeList) {
            return nullptr;
        }
        // If the Direct3D 9 part cannot open, the free list is undone as well. With openCount
        // still 0, the next open starts from scratch.
        if (!RpMaterialEffectsD3D9Open()) {
            RwFreeListDestroy(freeList);
            freeList = nullptr;
            return nullptr;
        }
    }
    ++openCount;
    // UV animation rebuilds a material's two texture matrices; the transform pass draws them.
    RpUVAnimSetUVTransformCallBack(RpMaterialEffectsSetUVTransformMatrices);
    return instance;
}

void *RpMaterialEffectsClose(void *instance, RwInt32, RwInt32)
{
    // The test for a positive count comes first, so a close without a matching open cannot drive
    // the count below zero.
    if (openCount > 0 && --openCount == 0) {
        // The callback reads this plug-in's slot in materials: an engine without the plug-in
        // must not call it (the slot would be someone else's bytes).
        RpUVAnimSetUVTransformCallBack(nullptr);
        RpMaterialEffectsD3D9Close();
        if (freeList) {
            RwFreeListDestroy(freeList);
            freeList = nullptr;
        }
    }
    return instance;
}

// Registers the engine plug-in first, then the material, atomic and sector slots with their stream
// callbacks. The first failure returns 0. A slot's stream callbacks are registered only once its
// offset is valid.
RwBool RpMaterialEffectsPluginAttach()
{
    rwPluginOffsetClearOnClose(&materialOffset);
    rwPluginOffsetClearOnClose(&atomicOffset);
    rwPluginOffsetClearOnClose(&sectorOffset);
    if (RwEngineRegisterPlugin(0, rwID_MATERIALEFFECTSPLUGIN, RpMaterialEffectsOpen, RpMaterialEffectsClose) < 0) {
        return 0;
    }
    materialOffset = RpMaterialRegisterPlugin(sizeof(RpMaterialEffectsData *), rwID_MATERIALEFFECTSPLUGIN,
                                              MaterialConstruct, MaterialDestruct, MaterialCopy);
    if (materialOffset < 0 ||
        RpMaterialRegisterPluginStream(rwID_MATERIALEFFECTSPLUGIN, MaterialRead, MaterialWrite, MaterialSize) < 0) {
        return 0;
    }
    atomicOffset =
        RpAtomicRegisterPlugin(4, rwID_MATERIALEFFECTSPLUGIN, AtomicFlagConstruct, FlagDestruct, AtomicFlagCopy);
    if (atomicOffset < 0 ||
        RpAtomicRegisterPluginStream(rwID_MATERIALEFFECTSPLUGIN, AtomicRead, FlagWrite, AtomicFlagSize) < 0) {
        return 0;
    }
    sectorOffset =
        RpWorldSectorRegisterPlugin(4, rwID_MATERIALEFFECTSPLUGIN, SectorFlagConstruct, FlagDestruct, SectorFlagCopy);
    if (sectorOffset < 0 ||
        RpWorldSectorRegisterPluginStream(rwID_MATERIALEFFECTSPLUGIN, SectorRead, FlagWrite, SectorFlagSize) < 0) {
        return 0;
    }
    // UV animation rebuilds a material's two texture matrices; the transform pass draws them.
    RpUVAnimSetUVTransformCallBack(RpMaterialEffectsSetUVTransformMatrices);
    // Set only after all three kinds of object are registered, so a partial attach does not count
    // as attached.
    attached = true;
    return 1;
}

// The flag is never cleared in this code, so the offset is tested too; the answer turns false when
// the offset returns to -1.
RwBool RpMaterialEffectsPluginAttached() { return attached && materialOffset >= 0; }

// Takes effect when the free list is next created, so it should be called before the first open.
// An existing list keeps its layout.
void RpMaterialEffectsSetFreeListParams(RwInt32 perBlock, RwInt32 preallocate)
{
    recordsPerBlock = perBlock;
    blocksToPreallocate = preallocate;
}

// Creates the record if needed and lays out its passes. Changing to another effect releases
// everything the old one held. Setting the same effect again keeps the textures and frames but
// puts the dual blend modes back to their defaults.
RpMaterial *RpMaterialEffectsSetEffects(RpMaterial *material, RwUInt32 effectType)
{
    // Checked before the record is made, so a bad type neither indexes past the table nor leaves
    // an empty record behind.
    if (effectType >= rpMATFXEFFECTMAX) {
        rwErrorPost(rwERRORBADARGUMENT);
        return nullptr;
    }
    RpMaterialEffectsData *const data = GetOrCreateRecord(material);
    if (!data) {
        return nullptr;
    }
    // Type 0 releases even when the record already has no effect, which is harmless since its
    // passes are empty. Going from no effect to a real one needs no release.
    if (effectType == 0 || (data->effectType != 0 && data->effectType != effectType)) {
        ReleaseEffects(data);
    }
    data->effectType = effectType;
    data->pass[0].passType = kPassTypes[effectType][0];
    data->pass[1].passType = kPassTypes[effectType][1];
    if (effectType == rpMATFXEFFECTDUAL || effectType == rpMATFXEFFECTDUALUVTRANSFORM) {
        // The dual pass is the first pass of the plain dual effect but the second when a UV
        // transform goes with it, so it is looked up by type. The pass types must already be set
        // for this to find it.
        RpMatFXPass *const dual = rpMaterialEffectsFindPass(material, rpMATFXPASSDUAL);
        dual->data.dual.srcBlendMode = 5;
        dual->data.dual.dstBlendMode = 6;
    }
    return material;
}

RwUInt32 RpMaterialEffectsGetEffects(const RpMaterial *material)
{
    // The offset test makes this usable without the plug-in: such a material reports effect 0, as
    // does one without a record.
    const RpMaterialEffectsData *const data = materialOffset >= 0 ? Record(material) : nullptr;
    return data ? data->effectType : 0;
}

RpMaterialEffectsData *RpMaterialEffectsGetData(const RpMaterial *material)
{
    return materialOffset >= 0 ? Record(material) : nullptr;
}

// Null covers a missing plug-in, a missing record and an effect without such a pass, so callers
// need one check. The null type is refused because an unused pass would otherwise match it.
RpMatFXPass *rpMaterialEffectsFindPass(const RpMaterial *material, RwUInt32 passType)
{
    RpMaterialEffectsData *const data = materialOffset >= 0 ? Record(material) : nullptr;
    if (!data || passType == rpMATFXPASSNULL) {
        return nullptr;
    }
    for (RpMatFXPass &pass : data->pass) {
        if (pass.passType == passType) {
            return &pass;
        }
    }
    return nullptr;
}

void rpMaterialEffectsBumpedName(const RwChar *a, const RwChar *b, RwChar out[32])
{
    // With no base name the height map's name is woven with itself: "hi" gives "hhii".
    if (!a) {
        a = b;
    }
    size_t n = 0, i = 0, j = 0;
    const size_t la = std::strlen(a), lb = std::strlen(b);
    // Takes one character from each name in turn, then the rest of the longer one: "ab" and "xyz"
    // give "axbyz". The text stops at 30 characters, 15 from each of two long names, which leaves
    // room in the 32-byte buffer for the terminator.
    while ((i < la || j < lb) && n < 30) {
        if (i < la) {
            out[n++] = a[i++];
        }
        if (j < lb && n < 30) {
            out[n++] = b[j++];
        }
    }
    out[n] = '\0';
}

// ---- Bump map -------------------------------------------------------------------------------

RpMaterial *RpMaterialEffectsSetBumpMapTexture(RpMaterial *material, RwTexture *texture)
{
    // Fails at once when the effect has no bump pass, so SetEffects has to be called first.
    RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSBUMPMAP);
    if (!pass) {
        return nullptr;
    }
    RpMatFXBumpMapData &b = pass->data.bumpMap;
    // The new height map is referenced before the old textures go: it may be the one the pass
    // alone holds, or the source of the bumped texture about to be released.
    if (texture) {
        RwTextureAddRef(texture);
    }
    // Both old textures go, since the bumped one was made from the old height map.
    ReleaseTexture(b.texture);
    ReleaseTexture(b.bumpedTexture);
    b.invBumpWidth = 0.0f;
    RwTexture *const base = material->texture;
    const RwRaster *const baseRaster = base ? RwTextureGetRaster(base) : nullptr;
    if (!texture) {
        // Without a height map the material's own texture (which carries the height in its
        // alpha) sets the offsets' scale.
        if (baseRaster && baseRaster->width > 0) {
            b.invBumpWidth = 1.0f / static_cast<RwReal>(baseRaster->width);
        }
        return material;
    }
    b.texture = texture;
    const RwRaster *const bumpRaster = RwTextureGetRaster(texture);
    // The height map stays stored, but without a usable raster there is nothing to build from, so
    // the bumped texture stays null and the scale stays 0.
    if (!bumpRaster || bumpRaster->width == 0 || (baseRaster && baseRaster->width == 0)) {
        return material;
    }
    RwChar name[32];
    rpMaterialEffectsBumpedName(base ? RwTextureGetName(base) : nullptr, RwTextureGetName(texture), name);
    RwTexDictionary *const dictionary = RwTexDictionaryGetCurrent();
    // The woven name serves as the key, so materials with the same pair of textures share one
    // bumped texture as long as the same dictionary is current. Without a dictionary each call
    // builds its own.
    RwTexture *bumped = dictionary ? RwTexDictionaryFindNamedTexture(dictionary, name) : nullptr;
    if (bumped) {
        RwTextureAddRef(bumped);
    } else {
        bumped = CreateBumpedTexture(base, texture, name);
        if (!bumped) {
            // The height map remains in the pass after this failure, with no bumped texture and a
            // scale of 0.
            return nullptr;
        }
        if (dictionary) {
            RwTexDictionaryAddTexture(dictionary, bumped);
        }
    }
    b.bumpedTexture = bumped;
    const RwRaster *const raster = RwTextureGetRaster(bumped);
    // The width comes from the texture actually used, because the raster's size may differ from
    // the base's.
    b.invBumpWidth = raster && raster->width > 0 ? 1.0f / static_cast<RwReal>(raster->width) : 0.0f;
    return material;
}

RpMaterial *RpMaterialEffectsSetBumpMapFrame(RpMaterial *material, RwFrame *frame)
{
    RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSBUMPMAP);
    if (!pass) {
        return nullptr;
    }
    // The frame is borrowed: no reference is taken, so it must outlive its use by the material.
    // The environment map's frame is held in the same way.
    pass->data.bumpMap.frame = frame;
    return material;
}

RpMaterial *RpMaterialEffectsSetBumpMapCoefficient(RpMaterial *material, RwReal coef)
{
    RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSBUMPMAP);
    if (!pass) {
        return nullptr;
    }
    // Stored with the opposite sign. Code that reads the record directly sees the negated value,
    // while the getter and the stream turn it back.
    pass->data.bumpMap.coef = -coef;
    return material;
}

RwTexture *RpMaterialEffectsGetBumpMapBumpedTexture(const RpMaterial *material)
{
    const RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSBUMPMAP);
    return pass ? pass->data.bumpMap.bumpedTexture : nullptr;
}

RwTexture *RpMaterialEffectsGetBumpMapTexture(const RpMaterial *material)
{
    const RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSBUMPMAP);
    return pass ? pass->data.bumpMap.texture : nullptr;
}

RwFrame *RpMaterialEffectsGetBumpMapFrame(const RpMaterial *material)
{
    const RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSBUMPMAP);
    return pass ? pass->data.bumpMap.frame : nullptr;
}

RwReal RpMaterialEffectsGetBumpMapCoefficient(const RpMaterial *material)
{
    const RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSBUMPMAP);
    // Undoes the negation, so setting 0.5 stores -0.5 and returns 0.5 here.
    return pass ? -pass->data.bumpMap.coef : 0.0f;
}

RpMaterial *RpMaterialEffectsSetupBumpMap(RpMaterial *material, RwTexture *texture, RwFrame *frame, RwReal coef)
{
    // This fails without a bump pass, and also when the bumped texture cannot be built. The frame
    // and coefficient are then left as they were.
    if (!RpMaterialEffectsSetBumpMapTexture(material, texture)) {
        return nullptr;
    }
    RpMaterialEffectsSetBumpMapFrame(material, frame);
    RpMaterialEffectsSetBumpMapCoefficient(material, coef);
    return material;
}

// ---- Environment map ------------------------------------------------------------------------

RpMaterial *RpMaterialEffectsSetEnvMapTexture(RpMaterial *material, RwTexture *texture)
{
    RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSENVMAP);
    if (!pass) {
        return nullptr;
    }
    if (texture) {
        // Referenced before the old texture is released, because both may be the same texture with
        // the pass holding its last reference. Null is accepted and clears the pass's texture.
        RwTextureAddRef(texture);
    }
    ReleaseTexture(pass->data.envMap.texture);
    pass->data.envMap.texture = texture;
    return material;
}

RpMaterial *RpMaterialEffectsSetEnvMapFrame(RpMaterial *material, RwFrame *frame)
{
    RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSENVMAP);
    if (!pass) {
        return nullptr;
    }
    pass->data.envMap.frame = frame;
    return material;
}

RpMaterial *RpMaterialEffectsSetEnvMapFrameBufferAlpha(RpMaterial *material, RwBool useFrameBufferAlpha)
{
    RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSENVMAP);
    if (!pass) {
        return nullptr;
    }
    // Any nonzero value is stored as 1, so the field and the word streamed from it are 0 or 1.
    pass->data.envMap.useFrameBufferAlpha = useFrameBufferAlpha ? 1 : 0;
    return material;
}

RpMaterial *RpMaterialEffectsSetEnvMapCoefficient(RpMaterial *material, RwReal coef)
{
    RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSENVMAP);
    if (!pass) {
        return nullptr;
    }
    // Unlike the bump coefficient, this one is stored with its sign unchanged.
    pass->data.envMap.coef = coef;
    return material;
}

// The texture stays owned by the pass. A caller that wants to keep it longer must add a reference.
RwTexture *RpMaterialEffectsGetEnvMapTexture(const RpMaterial *material)
{
    const RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSENVMAP);
    return pass ? pass->data.envMap.texture : nullptr;
}

RwFrame *RpMaterialEffectsGetEnvMapFrame(const RpMaterial *material)
{
    const RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSENVMAP);
    return pass ? pass->data.envMap.frame : nullptr;
}

RwBool RpMaterialEffectsGetEnvMapFrameBufferAlpha(const RpMaterial *material)
{
    const RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSENVMAP);
    return pass ? static_cast<RwBool>(pass->data.envMap.useFrameBufferAlpha) : 0;
}

RwReal RpMaterialEffectsGetEnvMapCoefficient(const RpMaterial *material)
{
    const RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSENVMAP);
    return pass ? pass->data.envMap.coef : 0.0f;
}

RpMaterial *RpMaterialEffectsSetupEnvMap(RpMaterial *material, RwTexture *texture, RwFrame *frame,
                                         RwBool useFrameBufferAlpha, RwReal coef)
{
    // This fails only when the effect has no environment pass. Once it succeeds, the setters below
    // find the same pass, so their results are not checked.
    if (!RpMaterialEffectsSetEnvMapTexture(material, texture)) {
        return nullptr;
    }
    RpMaterialEffectsSetEnvMapFrame(material, frame);
    RpMaterialEffectsSetEnvMapFrameBufferAlpha(material, useFrameBufferAlpha);
    RpMaterialEffectsSetEnvMapCoefficient(material, coef);
    return material;
}

// ---- Dual pass ------------------------------------------------------------------------------

RpMaterial *RpMaterialEffectsSetDualTexture(RpMaterial *material, RwTexture *texture)
{
    RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSDUAL);
    if (!pass) {
        return nullptr;
    }
    if (texture) {
        // The same order as for the environment map: the new reference is taken before the old one
        // is dropped, so setting the current texture again is harmless.
        RwTextureAddRef(texture);
    }
    ReleaseTexture(pass->data.dual.texture);
    pass->data.dual.texture = texture;
    return material;
}

RpMaterial *RpMaterialEffectsSetDualBlendModes(RpMaterial *material, RwUInt32 srcBlend, RwUInt32 dstBlend)
{
    RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSDUAL);
    if (!pass) {
        return nullptr;
    }
    // The values are stored unchecked. Setting the effect type again overwrites them with the
    // defaults, so they have to be set after it.
    pass->data.dual.srcBlendMode = srcBlend;
    pass->data.dual.dstBlendMode = dstBlend;
    return material;
}

RwTexture *RpMaterialEffectsGetDualTexture(const RpMaterial *material)
{
    const RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSDUAL);
    return pass ? pass->data.dual.texture : nullptr;
}

const RpMaterial *RpMaterialEffectsGetDualBlendModes(const RpMaterial *material, RwUInt32 *srcBlend, RwUInt32 *dstBlend)
{
    const RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSDUAL);
    // Without a dual pass the outputs are left untouched, so the caller must test the result
    // before using them. Either output pointer may be null.
    if (!pass) {
        return nullptr;
    }
    if (srcBlend) {
        *srcBlend = pass->data.dual.srcBlendMode;
    }
    if (dstBlend) {
        *dstBlend = pass->data.dual.dstBlendMode;
    }
    return material;
}

RpMaterial *RpMaterialEffectsSetupDualTexture(RpMaterial *material, RwTexture *texture, RwUInt32 srcBlend,
                                              RwUInt32 dstBlend)
{
    if (!RpMaterialEffectsSetDualTexture(material, texture)) {
        return nullptr;
    }
    return RpMaterialEffectsSetDualBlendModes(material, srcBlend, dstBlend);
}

// ---- UV transform ---------------------------------------------------------------------------

RpMaterial *RpMaterialEffectsSetUVTransformMatrices(RpMaterial *material, RwMatrix *baseTransform,
                                                    RwMatrix *dualTransform)
{
    RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSUVTRANSFORM);
    if (!pass) {
        return nullptr;
    }
    // Only the pointers are kept, so the matrices must live as long as the material uses them, and
    // later changes to them are seen through the pass. UV animation reaches this function through
    // its callback, and a material without a transform pass is left alone.
    pass->data.uvTransform.baseTransform = baseTransform;
    pass->data.uvTransform.dualTransform = dualTransform;
    return material;
}

const RpMaterial *RpMaterialEffectsGetUVTransformMatrices(const RpMaterial *material, RwMatrix **baseTransform,
                                                          RwMatrix **dualTransform)
{
    const RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSUVTRANSFORM);
    if (!pass) {
        return nullptr;
    }
    if (baseTransform) {
        *baseTransform = pass->data.uvTransform.baseTransform;
    }
    if (dualTransform) {
        *dualTransform = pass->data.uvTransform.dualTransform;
    }
    return material;
}

RwBool RpMaterialEffectsMaterialHasBumpMap(const RpMaterial *material)
{
    const RwUInt32 effect = RpMaterialEffectsGetEffects(material);
    // Goes by effect type alone, so it is true even before a height map has been set.
    return effect == rpMATFXEFFECTBUMPMAP || effect == rpMATFXEFFECTBUMPENVMAP;
}

// ---- Atomics and world sectors --------------------------------------------------------------

RpAtomic *RpMaterialEffectsAtomicEnable(RpAtomic *atomic)
{
    // The flag makes repeated calls harmless: a pipeline set on the atomic after the first call is
    // not replaced by a second one.
    if (!AtomicFlag(atomic)) {
        RpAtomicSetPipeline(atomic, RpMaterialEffectsGetD3D9Pipeline(rpMATFXD3D9ATOMICPIPELINE));
        AtomicFlag(atomic) = 1;
    }
    return atomic;
}

RwBool RpMaterialEffectsAtomicQuery(const RpAtomic *atomic)
{
    // Gives false when the plug-in has no slot in atomics. The enable function has no such test
    // and needs the plug-in attached.
    return atomicOffset >= 0 ? static_cast<RwBool>(AtomicFlag(atomic)) : 0;
}

RpWorldSector *RpMaterialEffectsWorldSectorEnable(RpWorldSector *sector)
{
    // Works like the atomic version, but the sector's pipeline is assigned directly to its field.
    if (!SectorFlag(sector)) {
        sector->pipeline = RpMaterialEffectsGetD3D9Pipeline(rpMATFXD3D9WORLDSECTORPIPELINE);
        SectorFlag(sector) = 1;
    }
    return sector;
}

RwBool RpMaterialEffectsWorldSectorQuery(const RpWorldSector *sector)
{
    return sectorOffset >= 0 ? static_cast<RwBool>(SectorFlag(sector)) : 0;
}
