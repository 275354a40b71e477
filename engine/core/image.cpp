// Image records, their pixel blocks, copies between layouts, masks, gamma correction, the
// bridges to the driver's raster conversions and the image chunk (type 0x18).
#include "engine/core/image.h"

#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/image_internal.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"

namespace {

bool IsPalettised(RwInt32 depth) { return depth == 4 || depth == 8; }

// Four bytes for each of 16 or 256 entries: 64 bytes at depth 4, 1024 at depth 8, and none at
// other depths.
RwUInt64 PaletteBytes(RwInt32 depth) { return IsPalettised(depth) ? (RwUInt64(4) << depth) : 0; }

// Rounding up gives a 4-bit pixel a whole byte, so 4-bit and 8-bit images both hold one index per
// byte. Depth 16 takes 2 bytes, 24 takes 3.
RwInt32 BytesPerPixel(RwInt32 depth) { return (depth + 7) / 8; }

// Bytes of a pixel block with its palette, 0 when the size cannot be had.
RwUInt64 PixelBlockBytes(RwInt32 stride, RwInt32 height, RwInt32 depth)
{
    if (stride < 0 || height < 0) {
        return 0;
    }
    const RwUInt64 rows = RwUInt64(stride) * RwUInt64(height);
    // The limit applies to the rows alone; the palette is added after it. Zero means too large,
    // but it is also the true size of an empty image without a palette, and callers tell the two
    // apart by width and height.
    return rows > rwIMAGEMAXPIXELBYTES ? 0 : rows + PaletteBytes(depth);
}

// Uses each colour channel as an index into the table; alpha is left as it is.
void MapColour(RwRGBA *colour, const RwUInt8 *table)
{
    colour->red = table[colour->red];
    colour->green = table[colour->green];
    colour->blue = table[colour->blue];
}

}  // namespace

RwInt32 rwImageStrideFor(RwInt32 width, RwInt32 depth)
{
    // Rows are padded to a multiple of four bytes: 5 pixels at depth 24 take 15 bytes and get a
    // stride of 16. The sum runs in 64 bits so that a stride too large for a signed 32-bit value
    // yields -1 rather than wrapping.
    const RwInt64 row = RwInt64(BytesPerPixel(depth)) * width;
    const RwInt64 stride = (row + 3) & ~RwInt64(3);
    return stride > INT32_MAX ? -1 : static_cast<RwInt32>(stride);
}

// Makes a record without pixels, with stride 0; RwImageAllocatePixels or the caller supplies them.
// Zero sizes are accepted, and so is every depth from 1 to 32, though copies, masks and gamma
// handle only 4, 8 and 32.
RwImage *RwImageCreate(RwInt32 width, RwInt32 height, RwInt32 depth)
{
    if (width < 0 || height < 0 || depth < 1 || depth > 32) {
        rwImagePostError(RwErrorMakeCode(rwERRORBADARGUMENT, width, height, depth));
        return nullptr;
    }
    RwImageModule *const module = rwImageModule();
    auto *const image = static_cast<RwImage *>(RwEngineFreeListAlloc(module->imageFreeList, rwIMAGEHINT));
    if (!image) {
        rwImagePostError(RwErrorMakeCode(rwERRORNOMEMORY, sizeof(RwImage)));
        return nullptr;
    }
    image->flags = 0;
    image->width = width;
    image->height = height;
    image->depth = depth;
    image->stride = 0;
    image->cpPixels = nullptr;
    image->palette = nullptr;
    RwPluginRegistryInitObject(rwImageRegistry(), image);
    return image;
}

RwBool RwImageDestroy(RwImage *image)
{
    // The flag marks pixels the image owns; a block the caller attached is left for the caller to
    // free.
    if (image->flags & rwIMAGEALLOCATED) {
        RwFree(image->cpPixels);
    }
    // Plug-in data is torn down while the record still exists, before its entry goes back to the
    // freelist.
    RwPluginRegistryDeInitObject(rwImageRegistry(), image);
    RwEngineFreeListFree(rwImageModule()->imageFreeList, image);
    return 1;
}

// Gives the image an uninitialised block of rows, followed by the palette if it has one. cpPixels
// is overwritten, so pixels already owned must be released with RwImageFreePixels first.
RwImage *RwImageAllocatePixels(RwImage *image)
{
    const RwInt32 stride = rwImageStrideFor(image->width, image->depth);
    const RwUInt64 bytes = PixelBlockBytes(stride, image->height, image->depth);
    if (stride < 0 || (bytes == 0 && image->width > 0 && image->height > 0)) {
        rwImagePostError(RwErrorMakeCode(rwERRORNOMEMORY, image->width, image->height));
        return nullptr;
    }
    // A zero-sized image still gets a block, so that owning pixels always means a pointer.
    auto *const block = static_cast<RwUInt8 *>(RwMalloc(bytes ? bytes : 4, rwIMAGEHINT));
    if (!block) {
        rwImagePostError(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return nullptr;
    }
    image->stride = stride;
    image->cpPixels = block;
    // One block holds both, so one free releases both: a 10 by 4 image at depth 8 has stride 12,
    // and its palette starts at byte 48.
    image->palette = IsPalettised(image->depth)
                         ? reinterpret_cast<RwRGBA *>(block + RwUInt64(stride) * RwUInt64(image->height))
                         : nullptr;
    image->flags |= rwIMAGEALLOCATED;
    return image;
}

RwImage *RwImageFreePixels(RwImage *image)
{
    if (image->flags & rwIMAGEALLOCATED) {
        RwFree(image->cpPixels);
    }
    // Attached pixels are only detached here. Width, height, depth and stride keep their values.
    image->cpPixels = nullptr;
    image->palette = nullptr;
    image->flags &= ~rwIMAGEALLOCATED;
    return image;
}

RwImage *RwImageResize(RwImage *image, RwInt32 width, RwInt32 height)
{
    if (width < 0 || height < 0) {
        rwImagePostError(RwErrorMakeCode(rwERRORBADARGUMENT, width, height));
        return nullptr;
    }
    // Pixels the image does not own are not reallocated: only width and height change, and the
    // caller must see that the attached block fits them.
    if (image->flags & rwIMAGEALLOCATED) {
        const RwInt32 stride = rwImageStrideFor(width, image->depth);
        const RwUInt64 bytes = PixelBlockBytes(stride, height, image->depth);
        if (stride < 0 || (bytes == 0 && width > 0 && height > 0)) {
            rwImagePostError(RwErrorMakeCode(rwERRORNOMEMORY, width, height));
            return nullptr;
        }
        auto *const block = static_cast<RwUInt8 *>(RwMalloc(bytes ? bytes : 4, rwIMAGEHINT));
        if (!block) {
            rwImagePostError(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
            return nullptr;
        }
        RwRGBA *const palette =
            IsPalettised(image->depth) ? reinterpret_cast<RwRGBA *>(block + RwUInt64(stride) * height) : nullptr;
        if (palette && image->palette) {
            std::memcpy(palette, image->palette, PaletteBytes(image->depth));
        }
        // Keeps the top left part the two sizes share. From 4 by 4 to 6 by 2, four pixels in each
        // of two rows are copied and the rest of each row is not initialised.
        const RwInt32 rows = height < image->height ? height : image->height;
        const RwInt32 columns = width < image->width ? width : image->width;
        const size_t rowBytes = size_t(columns) * BytesPerPixel(image->depth);
        for (RwInt32 y = 0; y < rows; ++y) {
            std::memcpy(block + RwUInt64(stride) * y, image->cpPixels + RwUInt64(image->stride) * y, rowBytes);
        }
        // The old block goes only once the new one is filled, so each failure above leaves the
        // image as it was.
        RwFree(image->cpPixels);
        image->cpPixels = block;
        image->palette = palette;
        image->stride = stride;
    }
    image->width = width;
    image->height = height;
    return image;
}

// Copies between images of equal size, with both pixel blocks in place. Equal depths of 4, 8 or 32
// copy directly, 4 goes to 8, and 4 or 8 expand to 32 through the source palette; any other pair
// is refused.
RwImage *RwImageCopy(RwImage *destImage, const RwImage *sourceImage)
{
    const RwInt32 width = sourceImage->width;
    const RwInt32 height = sourceImage->height;
    if (destImage->width != width || destImage->height != height) {
        rwImagePostError(RwErrorMakeCode(rwERRORIMAGESIZE));
        return nullptr;
    }
    if (!destImage->cpPixels || !sourceImage->cpPixels) {
        rwImagePostError(RwErrorMakeCode(rwERRORNULLPOINTER));
        return nullptr;
    }
    const RwInt32 srcDepth = sourceImage->depth;
    const RwInt32 dstDepth = destImage->depth;
    if (srcDepth == dstDepth && (IsPalettised(srcDepth) || srcDepth == 32)) {
        if (IsPalettised(srcDepth) && destImage->palette && sourceImage->palette) {
            std::memcpy(destImage->palette, sourceImage->palette, PaletteBytes(srcDepth));
        }
        // Only the pixels of a row are copied, since the two strides may differ.
        const size_t rowBytes = size_t(BytesPerPixel(srcDepth)) * width;
        for (RwInt32 y = 0; y < height; ++y) {
            std::memcpy(destImage->cpPixels + RwInt64(destImage->stride) * y,
                        sourceImage->cpPixels + RwInt64(sourceImage->stride) * y, rowBytes);
        }
    } else if (srcDepth == 4 && dstDepth == 8) {
        for (RwInt32 y = 0; y < height; ++y) {
            std::memcpy(destImage->cpPixels + RwInt64(destImage->stride) * y,
                        sourceImage->cpPixels + RwInt64(sourceImage->stride) * y, size_t(width));
        }
    } else if (IsPalettised(srcDepth) && dstDepth == 32) {
        if (!sourceImage->palette) {
            rwImagePostError(RwErrorMakeCode(rwERRORNULLPOINTER));
            return nullptr;
        }
        // A power of two, so entries - 1 works as a mask: at depth 4 an index byte of 0xF3 becomes
        // 3.
        const RwInt32 entries = 1 << srcDepth;
        for (RwInt32 y = 0; y < height; ++y) {
            const RwUInt8 *src = sourceImage->cpPixels + RwInt64(sourceImage->stride) * y;
            auto *dst = reinterpret_cast<RwRGBA *>(destImage->cpPixels + RwInt64(destImage->stride) * y);
            for (RwInt32 x = 0; x < width; ++x) {
                // A 4-bit index byte may carry junk in its high nibble: stay inside the palette.
                dst[x] = sourceImage->palette[src[x] & (entries - 1)];
            }
        }
    } else {
        rwImagePostError(RwErrorMakeCode(rwERRORIMAGEDEPTHUNHANDLED, srcDepth, dstDepth));
        return nullptr;
    }
    // The gamma mark describes the pixels, so the destination takes the source's in place of its
    // own; its other flags, ownership among them, must stay.
    destImage->flags = (destImage->flags & ~rwIMAGEGAMMACORRECTED) | (sourceImage->flags & rwIMAGEGAMMACORRECTED);
    return destImage;
}

RwImage *RwImageMakeMask(RwImage *image)
{
    // The brightest channel becomes the alpha: red 10, green 200 and blue 30 give 200.
    auto makeAlpha = [](RwRGBA &c) {
        RwUInt8 m = c.red > c.green ? c.red : c.green;
        m = m > c.blue ? m : c.blue;
        c.alpha = m;
    };
    // With a palette, changing its entries covers the pixels that use them. Depths other than 4, 8
    // and 32 come back unchanged and without an error.
    if (IsPalettised(image->depth)) {
        if (image->palette) {
            for (RwInt32 i = 0; i < (1 << image->depth); ++i) {
                makeAlpha(image->palette[i]);
            }
        }
    } else if (image->depth == 32 && image->cpPixels) {
        for (RwInt32 y = 0; y < image->height; ++y) {
            auto *row = reinterpret_cast<RwRGBA *>(image->cpPixels + RwInt64(image->stride) * y);
            for (RwInt32 x = 0; x < image->width; ++x) {
                makeAlpha(row[x]);
            }
        }
    }
    return image;
}

// Copies the mask's alpha, not its colours, into the image, so a mask drawn in colour goes through
// RwImageMakeMask first. On success the image is at depth 32.
RwImage *RwImageApplyMask(RwImage *image, const RwImage *mask)
{
    if (image->width != mask->width || image->height != mask->height) {
        rwImagePostError(RwErrorMakeCode(rwERRORIMAGESIZE));
        return nullptr;
    }
    const bool maskPalettised = IsPalettised(mask->depth);
    if ((!maskPalettised && mask->depth != 32) || !mask->cpPixels || (maskPalettised && !mask->palette)) {
        rwImagePostError(RwErrorMakeCode(rwERRORIMAGEDEPTHUNHANDLED, mask->depth));
        return nullptr;
    }
    if (IsPalettised(image->depth)) {
        // Pixels sharing a palette entry may need different alphas, so a palettised image is
        // expanded to 32 bits. Its pixels and palette are saved in a temporary image, because the
        // image's own block is released before the wider one is made.
        RwImage *const copy = RwImageCreate(image->width, image->height, image->depth);
        if (!copy) {
            return nullptr;
        }
        if (!RwImageAllocatePixels(copy) || !RwImageCopy(copy, image)) {
            RwImageDestroy(copy);
            return nullptr;
        }
        RwImageFreePixels(image);
        // The depth must change before the allocation, which derives stride, size and palette from
        // it.
        image->depth = 32;
        if (!RwImageAllocatePixels(image) || !RwImageCopy(image, copy)) {
            RwImageDestroy(copy);
            return nullptr;
        }
        RwImageDestroy(copy);
    } else if (image->depth != 32) {
        rwImagePostError(RwErrorMakeCode(rwERRORIMAGEDEPTHUNHANDLED, image->depth));
        return nullptr;
    }
    if (!image->cpPixels) {
        rwImagePostError(RwErrorMakeCode(rwERRORNULLPOINTER));
        return nullptr;
    }
    const RwInt32 entries = maskPalettised ? (1 << mask->depth) : 0;
    for (RwInt32 y = 0; y < image->height; ++y) {
        auto *dst = reinterpret_cast<RwRGBA *>(image->cpPixels + RwInt64(image->stride) * y);
        const RwUInt8 *src = mask->cpPixels + RwInt64(mask->stride) * y;
        for (RwInt32 x = 0; x < image->width; ++x) {
            dst[x].alpha = maskPalettised ? mask->palette[src[x] & (entries - 1)].alpha
                                          : reinterpret_cast<const RwRGBA *>(src)[x].alpha;
        }
    }
    return image;
}

// Sends the colours through the gamma table, by palette entry or by pixel. The mark is set but not
// tested, so a second call maps them again.
RwImage *RwImageGammaCorrect(RwImage *image)
{
    const RwUInt8 *const table = rwImageGetGammaTable();
    if (IsPalettised(image->depth)) {
        if (!image->palette) {
            rwImagePostError(RwErrorMakeCode(rwERRORNULLPOINTER));
            return nullptr;
        }
        for (RwInt32 i = 0; i < (1 << image->depth); ++i) {
            MapColour(&image->palette[i], table);
        }
    } else if (image->depth == 32) {
        if (!image->cpPixels) {
            rwImagePostError(RwErrorMakeCode(rwERRORNULLPOINTER));
            return nullptr;
        }
        for (RwInt32 y = 0; y < image->height; ++y) {
            auto *row = reinterpret_cast<RwRGBA *>(image->cpPixels + RwInt64(image->stride) * y);
            for (RwInt32 x = 0; x < image->width; ++x) {
                MapColour(&row[x], table);
            }
        }
    } else {
        rwImagePostError(RwErrorMakeCode(rwERRORIMAGEDEPTH, image->depth));
        return nullptr;
    }
    image->flags |= rwIMAGEGAMMACORRECTED;
    return image;
}

RwRGBA *RwRGBAGammaCorrect(RwRGBA *rgb)
{
    MapColour(rgb, rwImageGetGammaTable());
    return rgb;
}

RwImage *RwImageSetFromRaster(RwImage *image, RwRaster *raster)
{
    if (!rwStandardFunctionCall(rwSTANDARDIMAGEGETRASTER, image, raster, 0)) {
        return nullptr;
    }
    if (raster->privateFlags & rwRASTERGAMMACORRECTED) {
        image->flags |= rwIMAGEGAMMACORRECTED;
    }
    return image;
}

RwRaster *RwRasterSetFromImage(RwRaster *raster, RwImage *image)
{
    if (!rwStandardFunctionCall(rwSTANDARDRASTERSETIMAGE, raster, image, 0)) {
        return nullptr;
    }
    if (image->flags & rwIMAGEGAMMACORRECTED) {
        raster->privateFlags |= rwRASTERGAMMACORRECTED;
    }
    return raster;
}

RwImage *RwImageFindRasterFormat(RwImage *ipImage, RwInt32 nRasterType, RwInt32 *npWidth, RwInt32 *npHeight,
                                 RwInt32 *npDepth, RwInt32 *npFormat)
{
    // A scratch raster record for the driver to fill. The driver writes only the base
    // fields here, but the record is given room for plug-in data all the same.
    alignas(16) RwUInt8 scratch[sizeof(RwRaster) + 512] = {};
    auto *const raster = reinterpret_cast<RwRaster *>(scratch);
    // The scratch starts zeroed, so the parent link is set by hand and points at the record
    // itself.
    raster->parent = raster;
    // The outputs are written only when the driver call succeeds, and the format combines the
    // raster's format, type and flag bits.
    if (!rwStandardFunctionCall(rwSTANDARDIMAGEFINDRASTERFORMAT, raster, ipImage, nRasterType)) {
        return nullptr;
    }
    *npWidth = raster->width;
    *npHeight = raster->height;
    *npDepth = raster->depth;
    *npFormat = RwRasterGetFormat(raster) | raster->cType | raster->cFlags;
    return ipImage;
}

RwUInt32 RwRGBAToPixel(const RwRGBA *rgbIn, RwInt32 rasterFormat)
{
    // Stays 0 if the driver call does not write it, because the call's result is not checked.
    RwUInt32 pixel = 0;
    rwStandardFunctionCall(rwSTANDARDRGBTOPIXEL, &pixel, const_cast<RwRGBA *>(rgbIn), rasterFormat);
    return pixel;
}

RwRGBA *RwRGBASetFromPixel(RwRGBA *rgbOut, RwUInt32 pixelValue, RwInt32 rasterFormat)
{
    rwStandardFunctionCall(rwSTANDARDPIXELTORGB, rgbOut, &pixelValue, rasterFormat);
    return rgbOut;
}

RwUInt32 RwImageStreamGetSize(const RwImage *image)
{
    // 28 covers the struct chunk: a 12-byte header and four 32-bit fields. A 10 by 4 image at
    // depth 8 with stride 12 gives 28 + 48 + 1024 = 1100. The image chunk's own header is not
    // counted, and a size beyond 32 bits gives 0, which the writer refuses.
    const RwUInt64 size =
        28 + RwUInt64(image->stride > 0 ? image->stride : 0) * RwUInt64(image->height > 0 ? image->height : 0) +
        PaletteBytes(image->depth);
    return size > UINT32_MAX ? 0 : static_cast<RwUInt32>(size);
}

RwImage *RwImageStreamWrite(const RwImage *image, RwStream *stream)
{
    const RwUInt32 size = RwImageStreamGetSize(image);
    const RwUInt64 pixelBytes = RwUInt64(image->stride) * RwUInt64(image->height);
    // Tested before the first write, so a refused image leaves nothing in the stream.
    if (size == 0 || image->stride < 0 || image->height < 0 || (pixelBytes && !image->cpPixels) ||
        (IsPalettised(image->depth) && !image->palette)) {
        rwImagePostError(RwErrorMakeCode(rwERRORNULLPOINTER));
        return nullptr;
    }
    if (!RwStreamWriteChunkHeader(stream, rwID_IMAGE, size, rwLIBRARYVERSION, rwLIBRARYBUILD) ||
        !RwStreamWriteChunkHeader(stream, rwID_STRUCT, 16, rwLIBRARYVERSION, rwLIBRARYBUILD)) {
        return nullptr;
    }
    // The stride is stored because the rows are written whole, padding included, and the reader
    // needs it to step through them.
    const RwInt32 fields[4] = {image->width, image->height, image->depth, image->stride};
    if (!RwStreamWriteInt32(stream, fields, sizeof(fields))) {
        return nullptr;
    }
    if (pixelBytes && !RwStreamWrite(stream, image->cpPixels, static_cast<RwUInt32>(pixelBytes))) {
        return nullptr;
    }
    if (IsPalettised(image->depth)) {
        // Entries are four bytes red, green, blue, alpha: the record's own layout.
        if (!RwStreamWrite(stream, image->palette, static_cast<RwUInt32>(PaletteBytes(image->depth)))) {
            return nullptr;
        }
    }
    return const_cast<RwImage *>(image);
}

RwImage *RwImageStreamRead(RwStream *stream)
{
    RwUInt32 length = 0;
    RwUInt32 version = 0;
    // The image chunk's own header must already have been read: the search here is for the struct
    // inside it.
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, &version)) {
        return nullptr;
    }
    if (length < 16) {
        rwImagePostError(RwErrorMakeCode(rwERRORREADSHORT, length));
        return nullptr;
    }
    RwInt32 fields[4];
    if (!RwStreamReadInt32(stream, fields, sizeof(fields))) {
        return nullptr;
    }
    const RwInt32 width = fields[0];
    const RwInt32 height = fields[1];
    const RwInt32 depth = fields[2];
    const RwInt32 storedStride = fields[3];
    // A stored row shorter than its pixels cannot hold them: the stride bounds what the
    // stream must contain, and so what may be allocated.
    if ((depth != 4 && depth != 8 && depth != 32) || width <= 0 || height <= 0 ||
        RwInt64(storedStride) < RwInt64(BytesPerPixel(depth)) * width) {
        rwImagePostError(RwErrorMakeCode(rwERRORIMAGEDEPTHUNHANDLED, width, height, depth, storedStride));
        return nullptr;
    }
    // The stored rows and palette must be in the stream before anything is allocated.
    const RwUInt64 storedBytes = RwUInt64(storedStride) * RwUInt64(height) + PaletteBytes(depth);
    const RwInt32 stride = rwImageStrideFor(width, depth);
    if (stride < 0 || RwUInt64(stride) * RwUInt64(height) > rwIMAGEMAXPIXELBYTES ||
        storedBytes > RwStreamBytesRemaining(stream)) {
        rwImagePostError(RwErrorMakeCode(rwERRORREADSHORT, storedBytes));
        return nullptr;
    }
    RwImage *const image = RwImageCreate(width, height, depth);
    if (!image) {
        return nullptr;
    }
    if (!RwImageAllocatePixels(image)) {
        RwImageDestroy(image);
        return nullptr;
    }
    bool ok = true;
    if (storedStride == image->stride) {
        const RwUInt32 bytes = static_cast<RwUInt32>(RwUInt64(stride) * RwUInt64(height));
        ok = RwStreamRead(stream, image->cpPixels, bytes) == bytes;
    } else {
        // Each row moves the shorter stride, which still holds all its pixels. With 5 pixels at
        // depth 8 the image's stride is 8: a stored stride of 5 reads 5 bytes and zeroes 3, while
        // one of 16 reads 8 and skips 8.
        const RwUInt32 rowBytes = static_cast<RwUInt32>(storedStride < stride ? storedStride : stride);
        if (rowBytes < static_cast<RwUInt32>(stride)) {
            // Rows stored without the padding of the image's leave their tails defined.
            for (RwInt32 y = 0; y < height; ++y) {
                std::memset(image->cpPixels + RwInt64(stride) * y + rowBytes, 0, size_t(stride) - rowBytes);
            }
        }
        for (RwInt32 y = 0; ok && y < height; ++y) {
            ok = RwStreamRead(stream, image->cpPixels + RwInt64(stride) * y, rowBytes) == rowBytes;
            if (ok && static_cast<RwUInt32>(storedStride) > rowBytes) {
                ok = RwStreamSkip(stream, storedStride - rowBytes) != nullptr;
            }
        }
    }
    // The palette follows the last row, so every stored row byte must have been consumed by now.
    if (ok && IsPalettised(depth)) {
        const RwUInt32 bytes = static_cast<RwUInt32>(PaletteBytes(depth));
        ok = RwStreamRead(stream, image->palette, bytes) == bytes;
    }
    if (!ok) {
        rwImagePostError(RwErrorMakeCode(rwERRORREADSHORT));
        // The image owns its pixels by now, so destroying it frees them too.
        RwImageDestroy(image);
        return nullptr;
    }
    return image;
}
