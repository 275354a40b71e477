// Platform-independent texture dictionaries. Level images are stored without gamma
// correction: the writer maps corrected rasters back through the inverse table and the
// reader corrects what it reads before the images go into rasters.
#include "engine/core/pitexdict.h"

#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"

namespace {

// Passed to RwMalloc as the hint for the image pointer array in ReadLevels.
constexpr RwUInt32 levelArrayHint = 0x101B3;
// Both layouts refuse a level count above this before ReadLevels sizes its array from it.
constexpr RwUInt32 maxLevels = 16;
// The dictionary header keeps its texture count in 16 bits, so this is the largest count it can
// carry.
constexpr RwUInt32 maxTextures = 65535;
constexpr RwUInt32 readNameBufferSize = 128;

void PostError(RwInt32 code)
{
    const RwError error = {static_cast<RwInt32>(rtPITEXDICTIONARYPLUGINID), code};
    RwErrorSet(&error);
}

// Palettised rasters keep their 4 or 8 bit depth; all others, 16 bit ones included, are handled as
// 32 bit images. TextureSize and the writer both take the depth from here, which keeps the
// measured size in step with what is written.
RwInt32 ImageDepthOf(const RwRaster *raster)
{
    const RwInt32 format = RwRasterGetFormat(raster);
    if (format & rwRASTERFORMATPAL4) {
        return 4;
    }
    return (format & rwRASTERFORMATPAL8) ? 8 : 32;
}

// Owns the pointer array and whichever images are still in it, so an early return in a reader
// frees them. A slot whose image is destroyed elsewhere must be nulled or refilled. Pass it by
// reference: a copy would free the same images twice.
struct LevelImages {
    RwImage **images = nullptr;
    RwUInt32 count = 0;

    ~LevelImages()
    {
        // The count is filled in before the array exists, so a null array has to be tolerated here
        // whatever the count says.
        for (RwUInt32 i = 0; images && i < count; ++i) {
            if (images[i]) {
                RwImageDestroy(images[i]);
            }
        }
        RwFree(images);
    }
};

// Reads n image chunks (n already read and checked), gamma correcting each.
bool ReadLevels(RwStream *stream, LevelImages &levels)
{
    levels.images = static_cast<RwImage **>(RwMalloc(sizeof(RwImage *) * levels.count, levelArrayHint));
    if (!levels.images) {
        PostError(RwErrorMakeCode(rwERRORNOMEMORY, levels.count));
        levels.count = 0;
        return false;
    }
    // Slots start out null so that a read failing at level 3, say, leaves the destructor three
    // images to free and nulls after them.
    std::memset(levels.images, 0, sizeof(RwImage *) * levels.count);
    for (RwUInt32 i = 0; i < levels.count; ++i) {
        if (!RwStreamFindChunk(stream, rwID_IMAGE, nullptr, nullptr)) {
            return false;
        }
        RwImage *const image = RwImageStreamRead(stream);
        if (!image) {
            return false;
        }
        // Stored before the gamma step so that the destructor also frees this image if the
        // correction fails.
        levels.images[i] = image;
        if (!(image->flags & rwIMAGEGAMMACORRECTED) && !RwImageGammaCorrect(image)) {
            return false;
        }
    }
    return true;
}

// Reads the 32-bit level count and accepts 1 to maxLevels. The value is unsigned, so a stored -1
// becomes 4294967295 and fails the upper check.
bool ReadLevelCount(RwStream *stream, RwUInt32 *count)
{
    if (!RwStreamReadInt32(stream, reinterpret_cast<RwInt32 *>(count), 4)) {
        return false;
    }
    if (*count < 1 || *count > maxLevels) {
        PostError(RwErrorMakeCode(rwERRORIMAGEDEPTHUNHANDLED, *count));
        return false;
    }
    return true;
}

// Builds the raster for the level images; the images go into it (and are released).
RwRaster *BuildRaster(LevelImages &levels, RwUInt32 filter)
{
    // Two or more stored levels need a mipmapped raster to hold them. A single level whose filter
    // is neither nearest nor linear gets a mipmapped raster with automatic levels, as the stream
    // holds nothing for the smaller ones.
    RwInt32 flags = rwRASTERTYPETEXTURE;
    if (levels.count >= 2) {
        flags |= rwRASTERFORMATMIPMAP;
    } else if (filter != rwTEXTUREFILTERNEAREST && filter != rwTEXTUREFILTERLINEAR) {
        flags |= rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP;
    }
    RwImage *const first = levels.images[0];
    // Kept now because the first image is replaced or destroyed below, while the original picture
    // size is still needed for the final RwRasterSetImageSize.
    const RwInt32 pictureWidth = first->width, pictureHeight = first->height;
    RwInt32 width = 0, height = 0, depth = 0, format = 0;
    if (!RwImageFindRasterFormat(first, flags, &width, &height, &depth, &format)) {
        return nullptr;
    }
    RwRaster *raster = RwRasterCreate(width, height, depth, flags | format);
    if (!raster) {
        return nullptr;
    }
    const RwInt32 rasterWidth = RwRasterGetWidth(raster);
    const RwInt32 rasterHeight = RwRasterGetHeight(raster);
    // The raster may come out at a different size from the picture. Every level to be uploaded is
    // then resampled to the raster's own dimensions.
    if (rasterWidth != first->width || rasterHeight != first->height) {
        if (depth == 8) {
            // Resampled levels lose their palette: make a colour raster instead.
            RwRasterDestroy(raster);
            raster = RwRasterCreate(width, height, 32, flags | rwRASTERFORMAT8888);
            if (!raster) {
                raster = RwRasterCreate(width, height, 16, flags | rwRASTERFORMAT1555);
            }
            if (!raster) {
                return nullptr;
            }
        }
        // Queried only now because the raster may just have been replaced by the colour one.
        const RwInt32 rasterLevels = RwRasterGetNumLevels(raster);
        RwInt32 levelWidth = RwRasterGetWidth(raster);
        RwInt32 levelHeight = RwRasterGetHeight(raster);
        for (RwInt32 i = 0; i < static_cast<RwInt32>(levels.count) && i < rasterLevels; ++i) {
            RwImage *const resampled = RwImageCreateResample(levels.images[i], levelWidth, levelHeight);
            if (!resampled) {
                RwRasterDestroy(raster);
                return nullptr;
            }
            // The resampled image takes over the slot, so the array still owns exactly one image
            // per level.
            RwImageDestroy(levels.images[i]);
            levels.images[i] = resampled;
            // Each level halves the one before and stops at 1: a 64x16 raster takes 64x16, 32x8,
            // 16x4, 8x2, 4x1, 2x1 and 1x1.
            levelWidth = levelWidth > 1 ? levelWidth / 2 : 1;
            levelHeight = levelHeight > 1 ? levelHeight / 2 : 1;
        }
    }
    // cFormat holds the raster format shifted down by 8 bits, hence the same shift on the flag.
    // With several stored levels the automatic bit is cleared during the upload, so that the
    // stored levels are used rather than generated ones, and it is put back after the loop.
    const RwUInt8 autoBit = rwRASTERFORMATAUTOMIPMAP >> 8;
    const RwUInt8 savedAuto = raster->cFormat & autoBit;
    if (levels.count >= 2) {
        raster->cFormat = static_cast<RwUInt8>(raster->cFormat & ~autoBit);
    }
    const RwInt32 rasterLevels = RwRasterGetNumLevels(raster);
    bool ok = rasterLevels >= 1;
    // Stops at the first failure or at the raster's last level. Images not reached stay in the
    // array for its destructor.
    for (RwInt32 i = 0; ok && i < static_cast<RwInt32>(levels.count) && i < rasterLevels; ++i) {
        ok = RwRasterLock(raster, static_cast<RwUInt8>(i), rwRASTERLOCKWRITE) != nullptr;
        if (ok) {
            ok = RwRasterSetFromImage(raster, levels.images[i]) != nullptr;
            RwRasterUnlock(raster);
        }
        RwImageDestroy(levels.images[i]);
        // Nulled because the image is already destroyed; the destructor would otherwise free it
        // again.
        levels.images[i] = nullptr;
    }
    raster->cFormat = static_cast<RwUInt8>((raster->cFormat & ~autoBit) | savedAuto);
    if (!ok) {
        RwRasterDestroy(raster);
        return nullptr;
    }
    return RwRasterSetImageSize(raster, pictureWidth, pictureHeight);
}

// Reads one texture in the order the writer emits it: level count, level images, then the texture
// chunk with its filter word, name, mask and plugin data. The finished texture joins the current
// dictionary, which the caller must have set beforehand.
RwTexture *ReadTextureLayout1(RwStream *stream)
{
    LevelImages levels;
    if (!ReadLevelCount(stream, &levels.count) || !ReadLevels(stream, levels)) {
        return nullptr;
    }
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwID_TEXTURE, nullptr, nullptr) ||
        !RwStreamFindChunk(stream, rwID_STRUCT, &length, nullptr)) {
        return nullptr;
    }
    RwUInt32 word = 0;
    // Only the first four bytes of the struct are used. A longer struct is skipped to its end so
    // that the name string is read from the right place.
    if (length < 4 || !RwStreamReadInt32(stream, reinterpret_cast<RwInt32 *>(&word), 4) ||
        (length > 4 && !RwStreamSkip(stream, length - 4))) {
        PostError(RwErrorMakeCode(rwERRORREADSHORT, length));
        return nullptr;
    }
    // Bits 8-11 hold U addressing and bits 12-15 hold V. When V is zero it takes U's value: 0x0306
    // becomes 0x3306.
    if ((word & 0xF000) == 0) {
        word |= (word & 0x0F00) << 4;
    }
    RwChar name[readNameBufferSize];
    RwChar mask[readNameBufferSize];
    if (!RwStringStreamRead(name, stream, readNameBufferSize) ||
        !RwStringStreamRead(mask, stream, readNameBufferSize)) {
        return nullptr;
    }
    RwTexture *const texture = RwTextureCreate(nullptr);
    if (!texture) {
        return nullptr;
    }
    RwTextureSetName(texture, name);
    RwTextureSetMaskName(texture, mask);
    texture->filterAddressing = word & 0xFFFF;
    RwRaster *const raster = BuildRaster(levels, word & 0xFF);
    if (!raster) {
        RwTextureDestroy(texture);
        return nullptr;
    }
    // Until this succeeds the raster is separate and must be destroyed by itself; afterwards it
    // belongs to the texture, so the later failure path destroys only the texture.
    if (!RwTextureSetRaster(texture, raster)) {
        RwRasterDestroy(raster);
        RwTextureDestroy(texture);
        return nullptr;
    }
    texture->raster = raster;
    if (!RwPluginRegistryReadDataChunks(rwTextureRegistry(), stream, texture)) {
        RwTextureDestroy(texture);
        return nullptr;
    }
    if (RwTexDictionary *const current = RwTexDictionaryGetCurrent()) {
        RwTexDictionaryAddTexture(current, texture);
    }
    return texture;
}

// Reads one texture in the older layout: a fixed 72-byte record followed by the level images. It
// adds the texture to the given dictionary directly and does not depend on the current one.
bool ReadTextureLayout0(RwStream *stream, RwTexDictionary *dict)
{
    // Name at offset 0, mask at 32, level count at 64 and filter word at 68. The two numbers are
    // copied in the machine's own byte order.
    RwUInt8 record[72];
    if (RwStreamRead(stream, record, sizeof(record)) != sizeof(record)) {
        return false;
    }
    RwChar name[32];
    RwChar mask[32];
    std::memcpy(name, record, 32);
    std::memcpy(mask, record + 32, 32);
    // The record need not hold a terminator, so the last byte is forced to zero and names keep at
    // most 31 characters.
    name[31] = '\0';
    mask[31] = '\0';
    LevelImages levels;
    RwUInt32 filterAddressing = 0;
    std::memcpy(&levels.count, record + 64, 4);
    std::memcpy(&filterAddressing, record + 68, 4);
    if (levels.count < 1 || levels.count > maxLevels) {
        PostError(RwErrorMakeCode(rwERRORIMAGEDEPTHUNHANDLED, levels.count));
        return false;
    }
    if (!ReadLevels(stream, levels)) {
        return false;
    }
    RwRaster *const raster = BuildRaster(levels, filterAddressing & 0xFF);
    if (!raster) {
        return false;
    }
    RwTexture *const texture = RwTextureCreate(raster);
    if (!texture) {
        RwRasterDestroy(raster);
        return false;
    }
    RwTextureSetName(texture, name);
    RwTextureSetMaskName(texture, mask);
    // An addressing mode of zero borrows the other axis, and if both are zero they become wrap.
    // For example, 0x0302 gives u = 3 and v = 0, so v becomes 3 and the stored word is 0x3302.
    RwUInt32 u = (filterAddressing >> 8) & 0x0F;
    RwUInt32 v = (filterAddressing >> 12) & 0x0F;
    if (u == 0) {
        u = v;
    }
    if (v == 0) {
        v = u;
    }
    if (u == 0) {
        u = v = rwTEXTUREADDRESSWRAP;
    }
    texture->filterAddressing = (filterAddressing & 0xFF) | (u << 8) | (v << 12);
    RwTexDictionaryAddTexture(dict, texture);
    return true;
}

// The image of one locked level, uncorrected; null when it cannot be had.
RwImage *LevelImage(RwRaster *raster, RwInt32 depth)
{
    // The raster must already be locked at the wanted level, since its width and height are then
    // those of the level.
    RwImage *const image = RwImageCreate(RwRasterGetWidth(raster), RwRasterGetHeight(raster), depth);
    if (!image) {
        return nullptr;
    }
    if (!RwImageAllocatePixels(image) || !RwImageSetFromRaster(image, raster)) {
        RwImageDestroy(image);
        return nullptr;
    }
    if (image->flags & rwIMAGEGAMMACORRECTED) {
        const RwUInt8 *const inverse = rwImageGetInverseGammaTable();
        auto uncorrect = [inverse](RwRGBA &c) {
            c.red = inverse[c.red];
            c.green = inverse[c.green];
            c.blue = inverse[c.blue];
        };
        if (depth == 4 || depth == 8) {
            // Palettised images keep their colours in the palette, 16 or 256 entries, so the pixel
            // indices stay untouched.
            for (RwInt32 i = 0; i < (1 << depth); ++i) {
                uncorrect(image->palette[i]);
            }
        } else if (depth == 32) {
            for (RwInt32 y = 0; y < image->height; ++y) {
                // Rows are found by stride, which may exceed the width in bytes; the 64-bit
                // product avoids overflow on large images.
                auto *const row = reinterpret_cast<RwRGBA *>(image->cpPixels + RwInt64(y) * image->stride);
                for (RwInt32 x = 0; x < image->width; ++x) {
                    uncorrect(row[x]);
                }
            }
        } else {
            PostError(RwErrorMakeCode(rwERRORIMAGEDEPTH, depth));
            RwImageDestroy(image);
            return nullptr;
        }
        // The flag has to match the pixels, which are now uncorrected.
        image->flags &= ~rwIMAGEGAMMACORRECTED;
    }
    return image;
}

// Content size of one texture's part of the chunk; 0 when it cannot be measured.
RwUInt64 TextureSize(const RwTexture *texture)
{
    RwRaster *const raster = texture->raster;
    const RwInt32 levels = raster ? RwRasterGetNumLevels(raster) : -1;
    if (levels < 1) {
        PostError(RwErrorMakeCode(rwERRORDICTIONARYWRITE));
        return 0;
    }
    const RwInt32 depth = ImageDepthOf(raster);
    // Four bytes for the level count. Each 12 added below is the header of one image chunk or of
    // the texture chunk.
    RwUInt64 size = 4;
    for (RwInt32 i = 0; i < levels; ++i) {
        // Locking selects the level, so width and height are that level's own. No pixels are
        // needed: the size is worked out from a blank image description.
        if (!RwRasterLock(raster, static_cast<RwUInt8>(i), rwRASTERLOCKREAD)) {
            return 0;
        }
        RwImage measure = {};
        measure.width = RwRasterGetWidth(raster);
        measure.height = RwRasterGetHeight(raster);
        measure.depth = depth;
        measure.stride = rwImageStrideFor(measure.width, depth);
        RwRasterUnlock(raster);
        size += RwImageStreamGetSize(&measure) + 12;
    }
    return size + RwTextureStreamGetSize(texture) + 12;
}

}  // namespace

// Returns the content size without the chunk's own header. Zero means failure and cannot be
// confused with a real size, because even an empty dictionary takes 4 bytes for its count and
// layout fields.
RwUInt32 RwTexDictionaryPIStreamGetSize(const RwTexDictionary *dict)
{
    RwUInt64 size = 4;
    auto *const list = const_cast<RwLinkList *>(&dict->texturesInDict);
    for (RwLLLink *link = rwLinkListGetFirstLLLink(list); link != rwLinkListGetTerminator(list); link = link->next) {
        const RwUInt64 texture = TextureSize(rwLLLinkGetData(link, RwTexture, lInDictionary));
        if (texture == 0) {
            return 0;
        }
        size += texture;
    }
    // The sum is kept in 64 bits so that a total too large for the 32-bit chunk size is reported
    // as failure instead of wrapping.
    return size > UINT32_MAX ? 0 : static_cast<RwUInt32>(size);
}

// Writes a whole chunk in layout 1. The count and size checks come before any output, so failing
// them leaves the stream untouched; a later failure leaves part of the chunk written.
RwTexDictionary *RwTexDictionaryPIStreamWrite(RwTexDictionary *dict, RwStream *stream)
{
    const RwInt32 count = RwTexDictionaryCountTextures(dict);
    if (count > static_cast<RwInt32>(maxTextures)) {
        PostError(RwErrorMakeCode(rwERRORBADVERSION, "Too many textures in dictionary (> 65536)"));
        return nullptr;
    }
    // A size that cannot be measured would give a header contradicting the body.
    const RwUInt32 size = RwTexDictionaryPIStreamGetSize(dict);
    if (size == 0) {
        return nullptr;
    }
    // Counts above 32767 turn negative in the cast but keep their bits: 40000 is stored as -25536
    // and the reader's unsigned field gets 40000 back.
    const RwInt16 fields[2] = {static_cast<RwInt16>(count), 1};
    if (!RwStreamWriteChunkHeader(stream, rwID_PITEXDICTIONARY, size, rwLIBRARYVERSION, rwLIBRARYBUILD) ||
        !RwStreamWriteInt16(stream, fields, sizeof(fields))) {
        return nullptr;
    }
    RwLinkList *const list = &dict->texturesInDict;
    for (RwLLLink *link = rwLinkListGetFirstLLLink(list); link != rwLinkListGetTerminator(list); link = link->next) {
        RwTexture *const texture = rwLLLinkGetData(link, RwTexture, lInDictionary);
        RwRaster *const raster = texture->raster;
        // The raster is not null here: TextureSize has already returned 0 for a texture without
        // one, which ended the write above.
        const RwInt32 levels = RwRasterGetNumLevels(raster);
        if (levels < 1 || !RwStreamWriteInt32(stream, &levels, 4)) {
            return nullptr;
        }
        const RwInt32 depth = ImageDepthOf(raster);
        for (RwInt32 i = 0; i < levels; ++i) {
            if (!RwRasterLock(raster, static_cast<RwUInt8>(i), rwRASTERLOCKREAD)) {
                return nullptr;
            }
            RwImage *const image = LevelImage(raster, depth);
            // LevelImage has made its own copy of the pixels, so the lock is released before the
            // null check and no path leaves the raster locked.
            RwRasterUnlock(raster);
            if (!image) {
                return nullptr;
            }
            const bool written = RwImageStreamWrite(image, stream) != nullptr;
            RwImageDestroy(image);
            if (!written) {
                return nullptr;
            }
        }
        if (!RwTextureStreamWrite(texture, stream)) {
            return nullptr;
        }
    }
    return dict;
}

// Expects the stream to stand just past the chunk header. Layout 0 takes the older path and every
// other value is read as layout 1. The result is a complete dictionary or null, never a partial
// one.
RwTexDictionary *RwTexDictionaryPIStreamRead(RwStream *stream)
{
    RwUInt16 fields[2];
    if (RwStreamRead(stream, fields, sizeof(fields)) != sizeof(fields)) {
        return nullptr;
    }
    const RwUInt32 count = fields[0];
    const RwUInt32 layout = fields[1];
    RwTexDictionary *const dict = RwTexDictionaryCreate();
    if (!dict) {
        return nullptr;
    }
    if (layout == 0) {
        // A texture that does not read is damage (a count past the textures, a record cut or
        // broken): the dictionary fails, as in the other layout, rather than come without it.
        for (RwUInt32 i = 0; i < count; ++i) {
            if (!ReadTextureLayout0(stream, dict)) {
                RwTexDictionaryDestroy(dict);
                return nullptr;
            }
        }
        return dict;
    }
    // ReadTextureLayout1 adds to the current dictionary, so the new one is made current for the
    // loop.
    RwTexDictionary *const previous = RwTexDictionaryGetCurrent();
    RwTexDictionarySetCurrent(dict);
    for (RwUInt32 i = 0; i < count; ++i) {
        if (!ReadTextureLayout1(stream)) {
            // The caller's dictionary is restored before the new one is destroyed, so the current
            // dictionary never refers to freed memory.
            RwTexDictionarySetCurrent(previous);
            RwTexDictionaryDestroy(dict);
            return nullptr;
        }
    }
    RwTexDictionarySetCurrent(previous);
    return dict;
}
