// Native texture chunks. The body stores the level bytes with the device's own pitch, so
// a texture comes back without conversion; the reader checks every stored size against the
// level it fills and skips to the end of the struct chunk whatever it read.
#include "engine/d3d9/nativetex.h"

#include <cassert>
#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/raster.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_raster_format.h"

namespace {

// The filtering word is at 4, the name at 8 and the mask at 40, each text field taking 32 bytes: 4
// + 4 + 32 + 32 = 72.
constexpr RwUInt32 headerBytes = 72;       // platform, filtering, name, mask
constexpr RwUInt32 descriptionBytes = 16;  // format flags to flags
constexpr RwUInt8 flagAlpha = 0x1;
constexpr RwUInt8 flagCube = 0x2;
constexpr RwUInt8 flagAutoMipmap = 0x4;
constexpr RwUInt8 flagCompressed = 0x8;
constexpr RwInt32 mipFlags = rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP;

// The in-memory form of the stored description. It is encoded and decoded field by field, so
// padding or member order here does not affect the stream.
struct Description {
    RwUInt32 formatFlags;
    RwUInt32 d3dFormat;
    RwUInt16 width;
    RwUInt16 height;
    RwUInt8 depth;
    RwUInt8 numLevels;
    RwUInt8 type;
    RwUInt8 flags;
};

// Size, write and read all take the palette length from here, which keeps the three in step. A
// raster without a palette gives 0, and the callers then skip the palette block.
RwInt32 PaletteBytes(const RwRaster *raster)
{
    const RwInt32 format = RwRasterGetFormat(raster);
    if (format & rwRASTERFORMATPAL4) {
        return 128;
    }
    return (format & rwRASTERFORMATPAL8) ? 1024 : 0;
}

// The low nibble of automipmap says that the device generates the levels; the high nibble is a
// separate mark for compressed rasters. Code that changes one must keep the other.
bool DeviceBuildsLevels(const RwRaster *raster) { return (RwD3D9RasterExtGet(raster)->automipmap & 0x0F) != 0; }

RwInt32 FaceCount(const RwRaster *raster) { return RwD3D9RasterIsCubeRaster(raster) ? 6 : 1; }

// Levels stored per face: one when the device builds the others.
RwInt32 StoredLevels(RwRaster *raster)
{
    if (DeviceBuildsLevels(raster)) {
        return 1;
    }
    const RwInt32 levels = RwRasterGetNumLevels(raster);
    return levels < 0 ? 0 : levels;
}

Description Describe(RwRaster *raster)
{
    const RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    Description d = {};
    d.formatFlags = static_cast<RwUInt32>(RwRasterGetFormat(raster));
    d.d3dFormat = ext->d3dFormat;
    d.width = static_cast<RwUInt16>(raster->width);
    d.height = static_cast<RwUInt16>(raster->height);
    d.depth = static_cast<RwUInt8>(raster->depth);
    const RwInt32 levels = RwRasterGetNumLevels(raster);
    // This is the raster's own level count, even when StoredLevels puts only one level per face in
    // the stream. ReadLevels allows for the difference.
    d.numLevels = static_cast<RwUInt8>(levels < 0 ? 0 : levels);
    d.type = static_cast<RwUInt8>(RwRasterGetType(raster));
    d.flags = static_cast<RwUInt8>((ext->alpha ? flagAlpha : 0) | ((ext->cube & 0x0F) ? flagCube : 0) |
                                   ((ext->automipmap & 0x0F) ? flagAutoMipmap : 0) |
                                   ((ext->automipmap & 0xF0) ? flagCompressed : 0));
    return d;
}

// The offsets add up to descriptionBytes: 4 + 4 + 2 + 2 and four single bytes make 16.
// DecodeDescription must mirror any change made here.
void EncodeDescription(const Description &d, RwUInt8 *out)
{
    rwRecordPutUInt32(out, d.formatFlags);
    rwRecordPutUInt32(out + 4, d.d3dFormat);
    rwRecordPutUInt16(out + 8, d.width);
    rwRecordPutUInt16(out + 10, d.height);
    out[12] = d.depth;
    out[13] = d.numLevels;
    out[14] = d.type;
    out[15] = d.flags;
}

Description DecodeDescription(const RwUInt8 *in)
{
    Description d = {};
    d.formatFlags = rwRecordGetUInt32(in);
    d.d3dFormat = rwRecordGetUInt32(in + 4);
    d.width = rwRecordGetUInt16(in + 8);
    d.height = rwRecordGetUInt16(in + 10);
    d.depth = in[12];
    d.numLevels = in[13];
    d.type = in[14];
    d.flags = in[15];
    return d;
}

// The stream's bytes within the struct chunk, so that the reader can skip what is left.
struct BoundedRead {
    RwStream *stream;
    RwUInt32 remaining;

    // The length is checked against the chunk before the stream is touched, so a bad size cannot
    // consume the data that follows the chunk. The remainder drops only after a full read; after a
    // short one it no longer matches the stream position, so the caller must give up rather than
    // call SkipRest.
    bool Read(void *buffer, RwUInt32 length)
    {
        if (length > remaining || RwStreamRead(stream, buffer, length) != length) {
            return false;
        }
        remaining -= length;
        return true;
    }
    bool SkipRest() { return remaining == 0 || RwStreamSkip(stream, remaining) != nullptr; }
};

// The automatic-levels nibble for the stored flags and format. Raster creation may have
// set it for the pixel nibble's own format, which is not the format the texture gets.
void SetAutomaticLevels(RwRaster *raster, const Description &d, bool cube)
{
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    // Both mipmap bits must be set, and the device must be able to generate levels for the stored
    // format. With the mipmap bit alone, the levels come from the stream.
    const bool automatic = (d.formatFlags & mipFlags) == static_cast<RwUInt32>(mipFlags) &&
                           (cube ? RwD3D9CheckAutoMipmapGenCubeTextureFormat(d.d3dFormat)
                                 : RwD3D9CheckAutoMipmapGenTextureFormat(d.d3dFormat));
    ext->automipmap = static_cast<RwUInt8>((ext->automipmap & 0xF0) | (automatic ? 1 : 0));
}

// An engine raster of the stored description whose texture is made here, not by raster
// creation: the stored format, not the pixel nibble's, decides the device format.
RwRaster *CreateUnallocatedRaster(const Description &d)
{
    return RwRasterCreate(d.width, d.height, d.depth,
                          d.type | static_cast<RwInt32>(d.formatFlags) | rwRASTERDONTALLOCATE);
}

RwRaster *CreateCubeRaster(const Description &d, RwInt32 levels)
{
    RwRaster *const raster = CreateUnallocatedRaster(d);
    if (!raster) {
        return nullptr;
    }
    // A cube with more than one level is refused when the device reports neither of these filter
    // capabilities; a single level is still accepted.
    if (!(rwD3D9Device.caps.cubeTextureFilterCaps & 0x30000) && levels > 1) {
        RwRasterDestroy(raster);
        return nullptr;
    }
    SetAutomaticLevels(raster, d, true);
    if (!RwD3D9CubeRasterCreateTexture(raster, d.d3dFormat, levels)) {
        RwRasterDestroy(raster);
        return nullptr;
    }
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    ext->alpha = (d.flags & flagAlpha) ? 1 : 0;
    if (d.flags & flagCompressed) {
        // Sets the high nibble that Describe turns back into flagCompressed, and leaves the
        // automatic-levels nibble alone.
        ext->automipmap = static_cast<RwUInt8>((ext->automipmap & 0x0F) | 0x10);
    }
    return raster;
}

// Checks the device and format before making anything, then creates the raster without pixels and
// attaches a texture in the exact stored format. Once the raster exists, a failure destroys it
// before returning null.
RwRaster *CreateCompressedRaster(const Description &d, RwInt32 levels)
{
    gfx::Device *const device = rwD3D9Device.device;
    if (!device || !RwD3D9CheckTextureFormat(d.d3dFormat)) {
        return nullptr;
    }
    RwRaster *const raster = CreateUnallocatedRaster(d);
    if (!raster) {
        return nullptr;
    }
    SetAutomaticLevels(raster, d, false);
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    // The usage comes from the nibble that SetAutomaticLevels has just written, so that call must
    // come before the texture is created.
    const RwUInt32 usage = (ext->automipmap & 0x0F) ? RwUInt32(gfx::USAGE_AUTOGENMIPMAP) : 0u;
    gfx::Texture *texture = nullptr;
    if (gfx::Failed(device->CreateTexture(d.width, d.height, static_cast<RwUInt32>(levels), usage, d.d3dFormat,
                                          gfx::POOL_MANAGED, &texture))) {
        RwRasterDestroy(raster);
        return nullptr;
    }
    ext->texture = texture;
    // The raster was created with this flag because it had no texture; now that one is attached,
    // the flag is cleared.
    raster->cFlags &= static_cast<RwUInt8>(~rwRASTERDONTALLOCATE);
    ext->d3dFormat = d.d3dFormat;
    ext->alpha = (d.flags & flagAlpha) ? 1 : 0;
    ext->automipmap = static_cast<RwUInt8>((ext->automipmap & 0x0F) | 0x10);
    return raster;
}

bool IsDXTFormat(RwUInt32 format)
{
    return format == gfx::FMT_DXT1 || format == gfx::FMT_DXT2 || format == gfx::FMT_DXT3 || format == gfx::FMT_DXT4 ||
           format == gfx::FMT_DXT5;
}

// Checks the description, then picks one of four ways to create the raster: cube, compressed, by
// format flags, or by device format alone. Null means the description is refused or creation
// failed; nothing has been read from the level data yet.
RwRaster *CreateRaster(const Description &d)
{
    // Without the mipmap bit the raster gets one level, whatever count is stored.
    const RwInt32 levels = (d.formatFlags & rwRASTERFORMATMIPMAP) ? d.numLevels : 1;
    // The compressed flag must agree with the format, and a cube's faces are square: the
    // level sizes the reader trusts come from both.
    if (((d.flags & flagCompressed) != 0) != IsDXTFormat(d.d3dFormat)) {
        return nullptr;
    }
    // Dictionaries hold textures: camera, depth and render-target rasters are not read.
    if (d.type != rwRASTERTYPENORMAL && d.type != rwRASTERTYPETEXTURE) {
        return nullptr;
    }
    if (d.flags & flagCube) {
        if (d.width != d.height) {
            return nullptr;
        }
        if ((d.flags & flagCompressed) && !RwD3D9CheckCubeTextureFormat(d.d3dFormat)) {
            return nullptr;
        }
        return CreateCubeRaster(d, levels);
    }
    if (d.flags & flagCompressed) {
        return CreateCompressedRaster(d, levels);
    }
    // Any format bit besides the two mipmap bits means the engine format can describe the raster.
    // If only mipmap bits are set, or none, the device format has to decide, as in the last
    // return.
    if (d.formatFlags & ~static_cast<RwUInt32>(mipFlags)) {
        RwRaster *const raster =
            RwRasterCreate(d.width, d.height, d.depth, d.type | static_cast<RwInt32>(d.formatFlags));
        if (raster) {
            RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
            // Clears the compressed mark, since compressed textures were handled above, and keeps
            // the automatic-levels nibble.
            ext->automipmap &= 0x0F;
        }
        return raster;
    }
    return RwD3D9RasterCreateFromFormat(d.width, d.height, d.d3dFormat, d.type | (d.formatFlags & mipFlags));
}

// Writes face by face, and within a face level by level from the top, each level as a four-byte
// count followed by its bytes. ReadLevels walks in the same order. Every way out puts the raster
// back on face 0.
bool WriteLevels(RwStream *stream, RwRaster *raster)
{
    const RwInt32 faces = FaceCount(raster);
    const RwInt32 levels = StoredLevels(raster);
    RwD3D9RasterSetCubeFace(raster, 0);
    for (RwInt32 face = 0; face < faces; ++face) {
        RwD3D9RasterSetCubeFace(raster, face);
        for (RwInt32 level = 0; level < levels; ++level) {
            // The lock comes before the size is asked for, because pitch and height describe the
            // level that is locked.
            RwUInt8 *const pixels = RwRasterLock(raster, static_cast<RwUInt8>(level), rwRASTERLOCKREAD);
            if (!pixels) {
                RwD3D9RasterSetCubeFace(raster, 0);
                return false;
            }
            const RwUInt32 bytes = rwD3D9LockedLevelBytes(raster);
            const RwInt32 count = static_cast<RwInt32>(bytes);
            // One write per level: a memory stream grows by what one write lacks, so pieces
            // would copy the whole buffer again for each of them.
            const bool ok = RwStreamWriteInt32(stream, &count, 4) && RwStreamWrite(stream, pixels, bytes);
            // Unlocks before looking at the result, so a failed write does not leave the level
            // locked.
            RwRasterUnlock(raster);
            if (!ok) {
                RwD3D9RasterSetCubeFace(raster, 0);
                return false;
            }
        }
    }
    RwD3D9RasterSetCubeFace(raster, 0);
    return true;
}

bool ReadLevels(BoundedRead &in, RwRaster *raster, RwInt32 storedLevels)
{
    const RwInt32 faces = FaceCount(raster);
    // When the device builds the levels only the top one was stored, although the description may
    // count the full chain.
    const RwInt32 levels = DeviceBuildsLevels(raster) ? 1 : storedLevels;
    const RwInt32 rasterLevels = RwRasterGetNumLevels(raster);
    // Refused before any lock: with five stored levels and a raster of one, the second pass would
    // ask for a level that does not exist.
    if (levels > rasterLevels) {
        return false;
    }
    bool ok = true;
    for (RwInt32 face = 0; ok && face < faces; ++face) {
        RwD3D9RasterSetCubeFace(raster, face);
        for (RwInt32 level = 0; ok && level < levels; ++level) {
            RwUInt8 *const pixels = RwRasterLock(raster, static_cast<RwUInt8>(level), rwRASTERLOCKWRITE);
            if (!pixels) {
                ok = false;
                break;
            }
            // The count is checked before the pixel read, which relies on the order of the &&
            // terms. A count smaller than the level is accepted, and only that many bytes are
            // filled.
            RwUInt32 count = 0;
            // A stored count larger than the level would write past it.
            ok = in.Read(&count, 4) && count <= rwD3D9LockedLevelBytes(raster) && in.Read(pixels, count);
            // Reached after a failed read too; the cleared ok then ends both loops.
            RwRasterUnlock(raster);
        }
    }
    RwD3D9RasterSetCubeFace(raster, 0);
    return ok;
}

}  // namespace

RwUInt32 rwD3D9LockedLevelBytes(const RwRaster *lockedRaster)
{
    assert(lockedRaster->cpPixels);  // the pitch and level size are those of the lock
    // For a sub-raster the compression mark is looked up on its parent, while height and stride
    // stay those of the locked raster.
    const RwRaster *const top = lockedRaster->parent ? lockedRaster->parent : lockedRaster;
    const bool compressed = RwD3D9RasterIsCompressed(top) != 0;
    const RwUInt32 height = static_cast<RwUInt32>(lockedRaster->height > 0 ? lockedRaster->height : 0);
    // Compressed data is stored in rows of 4x4 blocks, rounded up: height 64 gives 16 rows, height
    // 5 gives 2, and height 2 still gives 1.
    const RwUInt32 rows = compressed ? (height < 4 ? 1 : (height + 3) / 4) : height;
    return static_cast<RwUInt32>(lockedRaster->stride > 0 ? lockedRaster->stride : 0) * rows;
}

RwBool RwD3D9NativeTextureGetSize(void *size, void *textureIn, RwInt32)
{
    const RwTexture *const texture = static_cast<const RwTexture *>(textureIn);
    RwRaster *const raster = texture->raster;
    // With no raster the answer is 12 + 72 = 84, the chunk header and the texture header alone.
    // The writer refuses such a texture.
    if (!raster) {
        *static_cast<RwInt32 *>(size) = 84;
        return 1;
    }
    // Twelve bytes are for the struct's chunk header. An unpaletted raster with one level of pitch
    // 256 and 64 rows gives 12 + 72 + 16 + 4 + 16384 = 16488.
    RwUInt64 total = 12 + headerBytes + descriptionBytes + static_cast<RwUInt32>(PaletteBytes(raster));
    const RwInt32 levels = StoredLevels(raster);
    RwD3D9RasterSetCubeFace(raster, 0);
    RwUInt64 perFace = 0;
    for (RwInt32 level = 0; level < levels; ++level) {
        if (!RwRasterLock(raster, static_cast<RwUInt8>(level), rwRASTERLOCKREAD)) {
            return 0;
        }
        perFace += 4 + rwD3D9LockedLevelBytes(raster);
        RwRasterUnlock(raster);
    }
    // Only face 0 was measured; the other faces of a cube have the same level sizes, so its sum is
    // multiplied by six.
    total += perFace * static_cast<RwUInt64>(FaceCount(raster));
    // The total is kept in 64 bits so that it can be compared with the signed 32-bit limit before
    // it is narrowed.
    if (total > INT32_MAX) {
        return 0;
    }
    *static_cast<RwInt32 *>(size) = static_cast<RwInt32>(total);
    return 1;
}

RwBool RwD3D9NativeTextureWrite(void *streamIn, void *textureIn, RwInt32)
{
    RwStream *const stream = static_cast<RwStream *>(streamIn);
    const RwTexture *const texture = static_cast<const RwTexture *>(textureIn);
    RwRaster *const raster = texture->raster;
    RwInt32 size = 0;
    // The size is needed up front because the chunk header precedes the data. It must match
    // exactly what is written below, or a reader would lose its place after this chunk.
    if (!raster || !RwD3D9NativeTextureGetSize(&size, textureIn, 0)) {
        return 0;
    }
    RwUInt8 header[headerBytes + descriptionBytes] = {};
    rwRecordPutUInt32(header, rwD3D9NATIVETEXTUREPLATFORM);
    rwRecordPutUInt32(header + 4, texture->filterAddressing & 0xFFFF);
    // Zero-padded copies: the bytes after a name's terminator are not the record's.
    std::memcpy(header + 8, texture->name, strnlen(texture->name, rwTEXTUREBASENAMELENGTH - 1));
    // At most one byte less than the field is copied, so the zeroed header always supplies a
    // terminator.
    std::memcpy(header + 40, texture->mask, strnlen(texture->mask, rwTEXTUREBASENAMELENGTH - 1));
    EncodeDescription(Describe(raster), header + headerBytes);
    // The chunk length leaves out the chunk's own twelve-byte header, which the measured size
    // includes.
    if (!RwStreamWriteChunkHeader(stream, rwID_STRUCT, static_cast<RwUInt32>(size) - 12, rwLIBRARYVERSION,
                                  rwLIBRARYBUILD) ||
        !RwStreamWrite(stream, header, sizeof(header))) {
        return 0;
    }
    const RwInt32 paletteBytes = PaletteBytes(raster);
    if (paletteBytes) {
        RwUInt8 *const palette = RwRasterLockPalette(raster, rwRASTERLOCKREAD);
        if (!palette) {
            return 0;
        }
        const bool ok = RwStreamWrite(stream, palette, static_cast<RwUInt32>(paletteBytes)) != nullptr;
        RwRasterUnlockPalette(raster);
        if (!ok) {
            return 0;
        }
    }
    return WriteLevels(stream, raster) ? 1 : 0;
}

// Reads the header, creates a raster from it, fills the palette and the levels, then wraps the
// raster in a texture. The result is null until everything has succeeded, and each failure after
// the raster is created destroys it.
RwBool RwD3D9NativeTextureRead(void *streamIn, void *textureOut, RwInt32)
{
    RwStream *const stream = static_cast<RwStream *>(streamIn);
    RwTexture **const result = static_cast<RwTexture **>(textureOut);
    *result = nullptr;
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, nullptr)) {
        return 0;
    }
    BoundedRead in = {stream, length};
    RwUInt8 header[headerBytes + descriptionBytes];
    if (!in.Read(header, sizeof(header)) || rwRecordGetUInt32(header) != rwD3D9NATIVETEXTUREPLATFORM) {
        return 0;
    }
    const Description d = DecodeDescription(header + headerBytes);
    if (d.width == 0 || d.height == 0) {
        return 0;
    }
    RwRaster *const raster = CreateRaster(d);
    if (!raster) {
        return 0;
    }
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    // Creation may yield something other than what was described. The stored bytes only fit the
    // exact format and size, so a difference is refused. So is a texture stored with automatic
    // levels that this device cannot build, since its lower levels are not in the stream.
    const bool mismatch = ((d.flags & flagAutoMipmap) && !DeviceBuildsLevels(raster)) ||
                          d.formatFlags != static_cast<RwUInt32>(RwRasterGetFormat(raster)) ||
                          d.d3dFormat != ext->d3dFormat || d.width != raster->width || d.height != raster->height;
    if (mismatch) {
        RwRasterDestroy(raster);
        return 0;
    }
    const RwInt32 paletteBytes = PaletteBytes(raster);
    if (paletteBytes) {
        RwUInt8 *const palette = RwRasterLockPalette(raster, rwRASTERLOCKWRITE);
        const bool ok = palette && in.Read(palette, static_cast<RwUInt32>(paletteBytes));
        if (palette) {
            RwRasterUnlockPalette(raster);
        }
        if (!ok) {
            RwRasterDestroy(raster);
            return 0;
        }
    }
    // cFormat holds the raster format flags shifted down by eight bits, so the flag is shifted to
    // match.
    const RwUInt8 autoBit = rwRASTERFORMATAUTOMIPMAP >> 8;
    const RwUInt8 savedAuto = raster->cFormat & autoBit;
    // The automatic-mipmap flag is hidden while the levels are locked and filled. ReadLevels still
    // sees whether the device builds levels, because that is taken from the extension's nibble and
    // not from this flag.
    raster->cFormat = static_cast<RwUInt8>(raster->cFormat & ~autoBit);
    const bool levelsRead = ReadLevels(in, raster, d.numLevels);
    // Restored before the result is tested, so the success and failure paths both see the raster's
    // real format.
    raster->cFormat = static_cast<RwUInt8>(raster->cFormat | savedAuto);
    // The rest is skipped only after a successful read, when the remaining count is still exact.
    if (!levelsRead || !in.SkipRest()) {
        RwRasterDestroy(raster);
        return 0;
    }
    RwTexture *const texture = RwTextureCreate(raster);
    if (!texture) {
        RwRasterDestroy(raster);
        return 0;
    }
    texture->filterAddressing = rwRecordGetUInt32(header + 4) & 0xFFFF;
    RwChar name[rwTEXTUREBASENAMELENGTH];
    RwChar mask[rwTEXTUREBASENAMELENGTH];
    std::memcpy(name, header + 8, sizeof(name));
    std::memcpy(mask, header + 40, sizeof(mask));
    // The stored field may lack a terminator, so the last byte is forced to zero before the text
    // is used as a string.
    name[rwTEXTUREBASENAMELENGTH - 1] = '\0';
    mask[rwTEXTUREBASENAMELENGTH - 1] = '\0';
    RwTextureSetName(texture, name);
    RwTextureSetMaskName(texture, mask);
    *result = texture;
    return 1;
}
