// Reading textures from image files: the image (and its mask) found along the image path,
// resized to what the driver takes, palettised when the raster is, gamma corrected and
// uploaded, with mip levels read from their own files or built from level 0.
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/palette_quantise.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"

namespace {

// Turns a name and mask name into a named texture, and rebuilds the mip levels of an existing
// raster from level 0. StartRead loads the level 0 image and creates the raster; a read then ends
// in FinishPlain, in the driver's own level building, or in a loop that loads one image per level.
// Unless the driver builds the levels, images are palettised first, then gamma corrected, then
// copied to the raster. A failing step releases the images and raster made so far, so a read gives
// a complete texture or null.
constexpr size_t nameLimit = 256;  // a read name's buffer, with the terminator: longer names are cut
// Room for a name of 255 characters, an extension of up to 19 and a mip suffix.
constexpr size_t nameBufferSize = nameLimit + 32;
// Mip levels a read or a generation handles; a raster with more is refused.
constexpr RwInt32 maxLevels = 16;

// The buffer must be nameBufferSize long: the bound leaves room for the terminator after the name
// already there. When no extension is found the name stays as it is.
void AppendExtension(RwChar *buffer)
{
    if (const RwChar *const extension = RwImageFindFileExtension(buffer)) {
        std::strncat(buffer, extension, nameBufferSize - std::strlen(buffer) - 1);
    }
}

// Gives 0 for a raster without a palette, so callers use the result both as a yes/no test and as
// the depth to quantise to.
RwInt32 PaletteDepth(const RwRaster *raster)
{
    const RwInt32 format = RwRasterGetFormat(raster);
    if (format & rwRASTERFORMATPAL4) {
        return 4;
    }
    return (format & rwRASTERFORMATPAL8) ? 8 : 0;
}

RwImage *NewImage32(RwInt32 width, RwInt32 height)
{
    RwImage *const image = RwImageCreate(width, height, 32);
    if (image && !RwImageAllocatePixels(image)) {
        RwImageDestroy(image);
        return nullptr;
    }
    return image;
}

// Fills one level from its image under a write lock; false when the transfer fails.
bool FillLevel(RwRaster *raster, RwInt32 level, RwImage *image)
{
    // The old contents are about to be replaced, so the lock does not ask for them.
    if (!RwRasterLock(raster, static_cast<RwUInt8>(level), rwRASTERLOCKWRITE | rwRASTERLOCKNOFETCH)) {
        return false;
    }
    const bool ok = RwRasterSetFromImage(raster, image) != nullptr;
    // Unlocking before the result is returned keeps a failed transfer from leaving the level
    // locked.
    RwRasterUnlock(raster);
    return ok;
}

// Gamma corrects the level images: a shared palette once (through the first), else each.
bool PrepareLevels(RwRaster *raster, RwImage **levels, RwInt32 count, const RwImage *keep)
{
    const RwInt32 depth = PaletteDepth(raster);
    if (depth) {
        RwRGBA palette[256];
        // This may swap array entries for palettised copies, even when it fails, so callers must
        // release the images through the array and not through pointers saved earlier.
        if (!RwImagePalettizeShared(levels, count, palette, keep, depth)) {
            return false;
        }
        return RwImageGammaCorrect(levels[0]) != nullptr;
    }
    for (RwInt32 i = 0; i < count; ++i) {
        if (!RwImageGammaCorrect(levels[i])) {
            return false;
        }
    }
    return true;
}

// An entry equal to keep belongs to the caller and is not destroyed. Null entries are skipped, so
// a partly filled array can be passed.
void DestroyImages(RwImage **images, RwInt32 count, const RwImage *keep)
{
    for (RwInt32 i = 0; i < count; ++i) {
        if (images[i] && images[i] != keep) {
            RwImageDestroy(images[i]);
        }
        images[i] = nullptr;
    }
}

// Takes over the raster: it is destroyed when the texture cannot be created. The names stored are
// the caller's own, not the buffers that went through the mip name step.
RwTexture *NamedTexture(RwRaster *raster, const RwChar *name, const RwChar *maskName)
{
    RwTexture *const texture = RwTextureCreate(raster);
    if (!texture) {
        RwRasterDestroy(raster);
        return nullptr;
    }
    RwTextureSetName(texture, name);
    RwTextureSetMaskName(texture, maskName ? maskName : "");
    return texture;
}

// Plain and mipmapped reads share their start: names, level 0's image and the raster.
struct ReadStart {
    RwChar name[nameBufferSize];
    RwChar mask[nameBufferSize];
    RwImage *image;
    RwRaster *raster;
    RwInt32 flags;
};

// On success the caller owns both s.image and s.raster; on failure neither is left to release.
bool StartRead(ReadStart &s, const RwChar *name, const RwChar *maskName, RwInt32 flags)
{
    rwTextureCopyName(s.name, name, nameLimit);
    rwTextureCopyName(s.mask, maskName, nameLimit);
    RwTextureGenerateMipmapName(s.name, s.mask, 0, flags);
    // A zero size makes RwImageReadForRaster choose size, depth and format from the image, and the
    // raster is created from those values.
    RwInt32 width = 0, height = 0, depth = 0;
    s.flags = flags;
    s.image = RwImageReadForRaster(s.mask, s.name, flags, &width, &height, &depth, &s.flags);
    if (!s.image) {
        return false;
    }
    s.raster = RwRasterCreate(width, height, depth, s.flags);
    if (!s.raster) {
        RwImageDestroy(s.image);
        return false;
    }
    return true;
}

RwTexture *FinishPlain(ReadStart &s, const RwChar *name, const RwChar *maskName)
{
    const RwInt32 depth = PaletteDepth(s.raster);
    // Success may replace s.image with a palettised copy. On failure it is still the image that
    // was read, so it is destroyed once.
    if (depth && !RwImagePalettizeShared(&s.image, 1, nullptr, nullptr, depth)) {
        RwImageDestroy(s.image);
        RwRasterDestroy(s.raster);
        return nullptr;
    }
    if (!RwImageGammaCorrect(s.image) || !RwRasterSetFromImage(s.raster, s.image)) {
        RwImageDestroy(s.image);
        RwRasterDestroy(s.raster);
        return nullptr;
    }
    RwImageDestroy(s.image);
    return NamedTexture(s.raster, name, maskName);
}

}  // namespace

RwTexture *RwTextureReadPlain(const RwChar *name, const RwChar *maskName)
{
    ReadStart s;
    if (!StartRead(s, name, maskName, rwRASTERTYPETEXTURE)) {
        return nullptr;
    }
    return FinishPlain(s, name, maskName);
}

RwTexture *RwTextureReadMipmapped(const RwChar *name, const RwChar *maskName)
{
    RwInt32 flags = rwRASTERTYPETEXTURE | rwRASTERFORMATMIPMAP;
    if (RwTextureGetAutoMipmapping()) {
        flags |= rwRASTERFORMATAUTOMIPMAP;
    }
    ReadStart s;
    if (!StartRead(s, name, maskName, flags)) {
        return nullptr;
    }
    // The chosen format can lack the mipmap bit that was asked for, so s.flags is tested and not
    // flags.
    if (!(s.flags & rwRASTERFORMATMIPMAP)) {
        return FinishPlain(s, name, maskName);
    }
    if (s.flags & rwRASTERFORMATAUTOMIPMAP) {
        // The driver builds and gamma corrects every level (level 0 too) at the unlock.
        const bool ok = RwRasterSetFromImage(s.raster, s.image) != nullptr;
        RwImageDestroy(s.image);
        if (!ok) {
            RwRasterDestroy(s.raster);
            return nullptr;
        }
        return NamedTexture(s.raster, name, maskName);
    }
    const RwInt32 levelCount = RwRasterGetNumLevels(s.raster);
    // Must come before the array below is filled, as it has room for maxLevels images.
    if (levelCount < 1 || levelCount > maxLevels) {
        rwErrorPost(RwErrorMakeCode(rwERRORIMAGEDEPTHUNHANDLED, levelCount));
        RwImageDestroy(s.image);
        RwRasterDestroy(s.raster);
        return nullptr;
    }
    // From here the array owns the level 0 image. PrepareLevels may replace and destroy it, after
    // which s.image must not be used.
    RwImage *levels[maxLevels] = {s.image};
    for (RwInt32 i = 1; i < levelCount; ++i) {
        // The buffers still hold the previous level's names, so both start again from the caller's
        // names.
        rwTextureCopyName(s.name, name, nameLimit);
        rwTextureCopyName(s.mask, maskName, nameLimit);
        RwTextureGenerateMipmapName(s.name, s.mask, static_cast<RwUInt8>(i), flags);
        RwInt32 width = 0, height = 0, depth = 0, levelFlags = 0;
        // While a level is locked the raster reports that level's size. If the lock fails, width
        // stays 0 and the level counts as not read.
        if (RwRasterLock(s.raster, static_cast<RwUInt8>(i), rwRASTERLOCKWRITE | rwRASTERLOCKNOFETCH)) {
            width = RwRasterGetWidth(s.raster);
            height = RwRasterGetHeight(s.raster);
            depth = RwRasterGetDepth(s.raster);
            levelFlags = RwRasterGetFormat(s.raster) | RwRasterGetType(s.raster);
            RwRasterUnlock(s.raster);
        }
        // With the size already set, the format choice is skipped and the image is resampled to
        // fit: for a 16 by 16 level, a 64 by 64 image comes back 16 by 16.
        levels[i] = width > 0 ? RwImageReadForRaster(s.mask, s.name, levelFlags, &width, &height, &depth, &levelFlags)
                              : nullptr;
        // One unreadable level fails the whole read; entries 0 to i - 1 are the ones filled so
        // far.
        if (!levels[i]) {
            DestroyImages(levels, i, nullptr);
            RwRasterDestroy(s.raster);
            return nullptr;
        }
    }
    // Waits until all levels are loaded, because a shared palette must be chosen from the colours
    // of all of them.
    bool ok = PrepareLevels(s.raster, levels, levelCount, nullptr);
    for (RwInt32 i = 0; ok && i < levelCount; ++i) {
        ok = FillLevel(s.raster, i, levels[i]);
    }
    DestroyImages(levels, levelCount, nullptr);
    if (!ok) {
        RwRasterDestroy(s.raster);
        return nullptr;
    }
    return NamedTexture(s.raster, name, maskName);
}

RwTexture *RwTextureReadDefault(const RwChar *name, const RwChar *maskName)
{
    return RwTextureGetMipmapping() ? RwTextureReadMipmapped(name, maskName) : RwTextureReadPlain(name, maskName);
}

// Width and height work both ways: a zero in either asks for a size and format, other values are a
// size to match. The returned image belongs to the caller.
RwImage *RwImageReadForRaster(const RwChar *maskName, const RwChar *name, RwInt32 rasterFlags, RwInt32 *width,
                              RwInt32 *height, RwInt32 *depth, RwInt32 *format)
{
    RwChar nameBuffer[nameBufferSize];
    RwChar maskBuffer[nameBufferSize];
    rwTextureCopyName(nameBuffer, name, nameLimit);
    AppendExtension(nameBuffer);
    maskBuffer[0] = '\0';
    if (maskName && maskName[0] != '\0') {
        rwTextureCopyName(maskBuffer, maskName, nameLimit);
        AppendExtension(maskBuffer);
    }
    RwImage *image = RwImageReadMasked(nameBuffer, maskBuffer);
    if (!image) {
        return nullptr;
    }
    if (*width == 0 || *height == 0) {
        if (!RwImageFindRasterFormat(image, rasterFlags, width, height, depth, format)) {
            RwImageDestroy(image);
            rwErrorPost(RwErrorMakeCode(rwERRORIMAGEDEPTHUNHANDLED));
            return nullptr;
        }
    }
    if (image->width == *width && image->height == *height) {
        return image;
    }
    // The source image is destroyed before its depth is needed, so the depth is noted here. An
    // image read at 4 or 8 bits is brought back to that depth after resampling.
    const RwInt32 readDepth = image->depth;
    RwImage *const resampled = RwImageCreateResample(image, *width, *height);
    RwImageDestroy(image);
    if (!resampled) {
        return nullptr;
    }
    image = resampled;
    if (readDepth == 4 || readDepth == 8) {
        image = RwImagePalettize(image, readDepth);
    }
    return image;
}

// Takes over the image, so callers must go on with the returned pointer: a new image, the same one
// if it already has a palette at this depth, or null with the input destroyed.
RwImage *RwImagePalettize(RwImage *image, RwInt32 depth)
{
    RwImage *images[1] = {image};
    if (!RwImagePalettizeShared(images, 1, nullptr, nullptr, depth)) {
        RwImageDestroy(image);
        return nullptr;
    }
    return images[0];
}

// A caller's palette needs room for 1 << depth entries, 16 or 256; with null a local one is used.
// A replaced image is destroyed unless it is keep, and its slot then holds the copy.
RwBool RwImagePalettizeShared(RwImage **images, RwInt32 count, RwRGBA *palette, const RwImage *keep, RwInt32 depth)
{
    if (count < 1 || (depth != 4 && depth != 8)) {
        return 0;
    }
    RwRGBA ownPalette[256];
    RwRGBA *const shared = palette ? palette : ownPalette;
    const RwInt32 entries = 1 << depth;
    // Images that already have this depth and identical palettes stay as they are, which saves a
    // quantisation. A single image needs no comparison.
    bool samePalettes = images[0]->palette && images[0]->depth == depth;
    for (RwInt32 i = 1; samePalettes && i < count; ++i) {
        samePalettes = images[i]->palette && images[i]->depth == depth &&
                       std::memcmp(images[i]->palette, images[0]->palette, sizeof(RwRGBA) * entries) == 0;
    }
    if (samePalettes) {
        std::memcpy(shared, images[0]->palette, sizeof(RwRGBA) * entries);
        return 1;
    }
    RwPaletteQuantizer quantizer;
    if (!RwPaletteQuantizeInit(&quantizer)) {
        return 0;
    }
    for (RwInt32 i = 0; i < count; ++i) {
        RwPaletteQuantizeAddImage(&quantizer, images[i], 1.0f);
    }
    RwPaletteQuantizeResolvePalette(shared, entries, &quantizer);
    bool ok = true;
    for (RwInt32 i = 0; ok && i < count; ++i) {
        RwImage *const replacement = RwImageCreate(images[i]->width, images[i]->height, depth);
        if (!replacement || !RwImageAllocatePixels(replacement)) {
            if (replacement) {
                RwImageDestroy(replacement);
            }
            // Earlier slots hold copies and the rest hold the originals, all valid for the caller
            // to release. The break still reaches the quantiser's clean-up.
            ok = false;
            break;
        }
        RwPaletteQuantizeMatchImage(replacement->cpPixels, replacement->stride, depth, 0, &quantizer, images[i]);
        std::memcpy(replacement->palette, shared, sizeof(RwRGBA) * entries);
        // The copy's colours come from the source, so it must also say whether they were already
        // gamma corrected.
        replacement->flags |= images[i]->flags & rwIMAGEGAMMACORRECTED;
        if (images[i] != keep) {
            RwImageDestroy(images[i]);
        }
        images[i] = replacement;
    }
    RwPaletteQuantizeTerm(&quantizer);
    return ok ? 1 : 0;
}

// Neither the raster nor the caller's image is destroyed here, whatever the result.
RwRaster *RwTextureRasterGenerateMipmapsDefault(RwRaster *raster, RwImage *image)
{
    const RwInt32 levelCount = RwRasterGetNumLevels(raster);
    if (levelCount < 1 || levelCount > maxLevels) {
        rwErrorPost(RwErrorMakeCode(rwERRORIMAGEDEPTHUNHANDLED, levelCount));
        return nullptr;
    }
    RwImage *levels[maxLevels] = {};
    const RwImage *keep = nullptr;
    if (!image) {
        levels[0] = NewImage32(RwRasterGetWidth(raster), RwRasterGetHeight(raster));
        if (levels[0] && !RwImageSetFromRaster(levels[0], raster)) {
            RwImageDestroy(levels[0]);
            levels[0] = nullptr;
        }
    } else if (image->depth == 32) {
        // A 32-bit image is used in place. keep saves it from being destroyed, not from being
        // changed: for a raster without a palette, gamma correction works on this very image.
        levels[0] = image;
        keep = image;
    } else {
        levels[0] = NewImage32(RwRasterGetWidth(raster), RwRasterGetHeight(raster));
        if (levels[0] && !RwImageCopy(levels[0], image)) {
            RwImageDestroy(levels[0]);
            levels[0] = nullptr;
        }
    }
    if (!levels[0]) {
        return nullptr;
    }
    const RwUInt8 savedFormat = raster->cFormat;
    // cFormat holds the format flags shifted right by 8, hence the shifted mask. The bit is off
    // while this function locks and fills the levels itself, since it marks levels built by the
    // driver.
    raster->cFormat = static_cast<RwUInt8>(raster->cFormat & ~(rwRASTERFORMATAUTOMIPMAP >> 8));
    bool ok = true;
    for (RwInt32 i = 1; ok && i < levelCount; ++i) {
        ok = RwRasterLock(raster, static_cast<RwUInt8>(i), rwRASTERLOCKREAD) != nullptr;
        if (ok) {
            // Each level is made from the one before it, so 64 by 64 gives 32 by 32, which gives
            // 16 by 16. Gamma correction waits for the whole chain, so no level corrected here is
            // resampled again.
            levels[i] = RwImageCreateResample(levels[i - 1], RwRasterGetWidth(raster), RwRasterGetHeight(raster));
            RwRasterUnlock(raster);
            ok = levels[i] != nullptr;
        }
    }
    ok = ok && PrepareLevels(raster, levels, levelCount, keep);
    for (RwInt32 i = 0; ok && i < levelCount; ++i) {
        ok = FillLevel(raster, i, levels[i]);
    }
    // If palettising put a copy in slot 0, that copy differs from keep and is destroyed, while the
    // caller's image stays.
    DestroyImages(levels, levelCount, keep);
    // Just the auto-mipmap bit comes from the saved value, the other bits stay as they are now.
    // This runs after a failure too.
    raster->cFormat = static_cast<RwUInt8>((raster->cFormat & ~(rwRASTERFORMATAUTOMIPMAP >> 8)) |
                                           (savedFormat & (rwRASTERFORMATAUTOMIPMAP >> 8)));
    return ok ? raster : nullptr;
}
