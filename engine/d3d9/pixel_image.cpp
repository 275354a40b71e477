// Images into rasters and rasters into images, row by row with each side's stride, through
// the packers and unpackers of the raster's Direct3D format; palettised sources go through
// a lookup of their packed palette.
#include <cstring>

#include "engine/core/error.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_raster_format.h"
#include "engine/d3d9/pixel.h"

namespace {

// Converts whole pictures between images and rasters in both directions. The two entry points at
// the end check their arguments, lock the raster through ConversionLock and hand over to a helper
// chosen by image depth when reading and by raster depth when writing. Helpers address rows
// through cpPixels and stride, so the raster must stay locked while they run. When writing, the
// image is first resampled to the raster's size, which lets the helpers loop over the raster's
// width and height without checking the image's. The alpha flag in the raster's extension is
// settled along the way.
bool IsPalettisedRaster(const RwRaster *raster)
{
    return (RwRasterGetFormat(raster) & (rwRASTERFORMATPAL4 | rwRASTERFORMATPAL8)) != 0;
}

// Zero means the raster names no engine format; RasterToImage32 then goes by the Direct3D format
// and the depth alone.
RwInt32 Nibble(const RwRaster *raster) { return RwRasterGetFormat(raster) & rwRASTERFORMATPIXELFORMATMASK; }

// The Direct3D format is read from the top raster's extension, so a raster with a parent converts
// by the format of the raster it belongs to.
RwD3D9RasterExt *TopExt(RwRaster *raster) { return RwD3D9RasterExtGet(rwD3D9RasterTop(raster)); }

void SetAlpha(RwRaster *raster, bool alpha)
{
    RwD3D9RasterExtGet(raster)->alpha = alpha ? 1 : 0;
    // Alpha only spreads upwards: a child that gains alpha marks the top raster too, but a child
    // without alpha leaves the top's flag alone, since other parts of it may still need it.
    if (alpha && raster->parent != raster) {
        TopExt(raster)->alpha = 1;
    }
}

RwUInt32 ReadValue(const RwUInt8 *p, RwInt32 bytes)
{
    // Starts at zero because one- and two-byte pixels fill only the low bytes (little-endian); the
    // unpackers get the whole 32-bit value.
    RwUInt32 v = 0;
    std::memcpy(&v, p, size_t(bytes));
    return v;
}

void WriteValue(RwUInt8 *p, RwUInt32 v, RwInt32 bytes) { std::memcpy(p, &v, size_t(bytes)); }

// Locks what a conversion needs and undoes exactly that on every path.
struct ConversionLock {
    RwRaster *raster;
    bool pixels = false;
    bool palette = false;

    ConversionLock(RwRaster *r, RwInt32 mode, RwUInt8 lockedFlag, RwUInt8 paletteFlag) : raster(r)
    {
        // A raster the caller has already locked in the wanted way is used as it stands, at
        // whatever level is locked. Otherwise level 0 is locked here, and the flag records that
        // the destructor has to unlock it.
        if (!(raster->cpPixels && (raster->privateFlags & lockedFlag))) {
            pixels = RwRasterLock(raster, 0, mode) != nullptr;
        }
        if (IsPalettisedRaster(raster) && !(raster->privateFlags & paletteFlag)) {
            // The no-fetch bit is taken out of the mode for the palette, so only the pixel lock
            // may skip reading back the old contents.
            palette = RwRasterLockPalette(raster, mode & ~rwRASTERLOCKNOFETCH) != nullptr;
        }
    }
    ~ConversionLock()
    {
        if (palette) {
            RwRasterUnlockPalette(raster);
        }
        if (pixels) {
            RwRasterUnlock(raster);
        }
    }
    // Looks at the pixels only. A palette that could not be locked does not stop a conversion; the
    // helpers test raster->palette themselves.
    bool Ready() const { return raster->cpPixels != nullptr; }
};

bool RasterToImage32(RwImage *image, RwRaster *raster)
{
    // Only the area both sides share is converted; image pixels beyond the raster's edge keep
    // their old contents.
    const RwInt32 width = image->width < raster->width ? image->width : raster->width;
    const RwInt32 height = image->height < raster->height ? image->height : raster->height;
    const RwUInt32 d3dFormat = TopExt(raster)->d3dFormat;
    const RwInt32 nibble = Nibble(raster);
    const RwInt32 depth = raster->depth;
    RwD3D9PixelUnpacker unpack = nullptr;
    RwInt32 bytes = 0;
    const RwRGBA *palette = nullptr;
    if (nibble == 0) {
        // Other depths, 24 for example, give 0 bytes and end in the error below.
        bytes = (depth == 8 || depth == 16 || depth == 32) ? depth / 8 : 0;
        unpack = RwD3D9GetPixelUnpacker(d3dFormat);
    } else if (depth == 4 || depth == 8) {
        // Indices take a whole byte each, even at depth 4, and need no unpacker.
        bytes = 1;
        palette = reinterpret_cast<const RwRGBA *>(raster->palette);
    } else if (depth == 16) {
        bytes = 2;
        // At 16 bits the engine format picks the unpacker, not the Direct3D format of the raster.
        switch (nibble) {
        case rwRASTERFORMAT1555:
            unpack = RwD3D9GetPixelUnpacker(gfx::FMT_A1R5G5B5);
            break;
        case rwRASTERFORMAT565:
            unpack = RwD3D9GetPixelUnpacker(gfx::FMT_R5G6B5);
            break;
        case rwRASTERFORMAT4444:
            unpack = RwD3D9GetPixelUnpacker(gfx::FMT_A4R4G4B4);
            break;
        case rwRASTERFORMAT555:
            unpack = RwD3D9GetPixelUnpacker(gfx::FMT_X1R5G5B5);
            break;
        default:
            return true;  // other 16-bit nibbles leave the image as it is
        }
    } else if (depth == 32) {
        bytes = 4;
        unpack = RwD3D9GetPixelUnpacker(d3dFormat);
    }
    const bool tenBit = nibble != 0 && depth == 32 && d3dFormat == gfx::FMT_A2R10G10B10;
    // A pixel size is required, and then one of three ways to read the pixel: an unpacker, the
    // ten-bit path or a palette index.
    if (bytes == 0 || (!unpack && !tenBit && !(bytes == 1 && nibble != 0))) {
        rwD3D9PostError(rwERRORPIXELDEPTH, "raster format cannot be converted");
        return false;
    }
    for (RwInt32 y = 0; y < height; ++y) {
        const RwUInt8 *src = raster->cpPixels + RwInt64(y) * raster->stride;
        RwRGBA *dst = reinterpret_cast<RwRGBA *>(image->cpPixels + RwInt64(y) * image->stride);
        for (RwInt32 x = 0; x < width; ++x, src += bytes) {
            const RwUInt32 v = ReadValue(src, bytes);
            if (tenBit) {
                // Keeps the top eight of each ten colour bits; the casts drop whatever lies above.
                // The two alpha bits are spread over the full range by 85, so 0, 1, 2 and 3 become
                // 0, 85, 170 and 255.
                dst[x] = {static_cast<RwUInt8>(v >> 22), static_cast<RwUInt8>(v >> 12), static_cast<RwUInt8>(v >> 2),
                          static_cast<RwUInt8>((v >> 30) * 85)};
            } else if (bytes == 1 && nibble != 0) {
                const RwUInt8 grey = static_cast<RwUInt8>(v);
                // Without a palette the index itself serves as a grey level, so index 128 reads as
                // opaque mid-grey.
                dst[x] = palette ? palette[v & 0xFF] : RwRGBA{grey, grey, grey, 255};
            } else {
                dst[x] = unpack(v);
            }
        }
    }
    return true;
}

bool RasterToImage8(RwImage *image, RwRaster *raster)
{
    // Indices are copied as they are, so the raster must hold one byte per pixel and have an
    // engine format.
    if (raster->depth != 8 || Nibble(raster) == 0) {
        rwD3D9PostError(rwERRORDRIVER, "Conversion from non palettised rasters to 8bit images is not supported");
        return false;
    }
    const RwInt32 width = image->width < raster->width ? image->width : raster->width;
    const RwInt32 height = image->height < raster->height ? image->height : raster->height;
    for (RwInt32 y = 0; y < height; ++y) {
        std::memcpy(image->cpPixels + RwInt64(y) * image->stride, raster->cpPixels + RwInt64(y) * raster->stride,
                    size_t(width));
    }
    if (raster->palette) {
        std::memcpy(image->palette, raster->palette, 256 * sizeof(RwRGBA));
    } else {
        // A grey ramp gives the copied indices the same meaning RasterToImage32 gives them when
        // there is no palette.
        for (RwInt32 i = 0; i < 256; ++i) {
            const RwUInt8 v = static_cast<RwUInt8>(i);
            image->palette[i] = {v, v, v, 255};
        }
    }
    return true;
}

// The colour of an image pixel (through the palette for 4- and 8-bit images).
struct ImageReader {
    const RwImage *image;
    RwInt32 indexMask;

    // Depth 4 gives the mask 15 and depth 8 gives 255. Depth 32 has no indices and is kept away
    // from the shift, which would be undefined for a 32-bit int.
    explicit ImageReader(const RwImage *i) : image(i), indexMask(i->depth == 32 ? 0 : (1 << i->depth) - 1) {}
    bool Palettised() const { return image->depth != 32; }
    RwUInt8 Index(RwInt32 x, RwInt32 y) const
    {
        // Four-bit images also store one index per byte; the mask keeps stray high bits from
        // reaching past the 16 palette entries.
        return static_cast<RwUInt8>(image->cpPixels[RwInt64(y) * image->stride + x] & indexMask);
    }
    RwRGBA Colour(RwInt32 x, RwInt32 y) const
    {
        if (Palettised()) {
            return image->palette[Index(x, y)];
        }
        return reinterpret_cast<const RwRGBA *>(image->cpPixels + RwInt64(y) * image->stride)[x];
    }
};

// Writes every pixel packed by the function, through a lookup for palettised images.
template <typename Pack>
void PackInto(RwRaster *raster, const RwImage *image, RwInt32 bytes, Pack pack)
{
    const ImageReader reader(image);
    RwUInt32 lookup[256];
    if (reader.Palettised()) {
        // Packs each palette entry once, 16 or 256 of them, so the pixel loop only looks values
        // up. Entries above the mask stay unset and are out of Index's reach.
        for (RwInt32 i = 0; i <= reader.indexMask; ++i) {
            lookup[i] = pack(image->palette[i]);
        }
    }
    for (RwInt32 y = 0; y < raster->height; ++y) {
        RwUInt8 *dst = raster->cpPixels + RwInt64(y) * raster->stride;
        for (RwInt32 x = 0; x < raster->width; ++x, dst += bytes) {
            WriteValue(dst, reader.Palettised() ? lookup[reader.Index(x, y)] : pack(reader.Colour(x, y)), bytes);
        }
    }
}

RwUInt32 PackEightBit(RwUInt32 d3dFormat, const RwRGBA &c)
{
    switch (d3dFormat) {
    case gfx::FMT_R3G3B2:
        // Red keeps its top three bits in place, green's three move to bits 4 to 2 and blue's two
        // to the bottom: 255, 128, 64 packs to 0xE0 | 0x10 | 0x01 = 0xF1.
        return (c.red & 0xE0u) | (RwUInt32(c.green >> 5) << 2) | RwUInt32(c.blue >> 6);
    case gfx::FMT_A4L4:
        // The weights add up to 100, so dividing by 1600 gives the brightness in sixteenths: white
        // is 25500 / 1600 = 15, the most the low four bits can hold.
        return (c.alpha & 0xF0u) | ((30u * c.red + 59u * c.green + 11u * c.blue) / 1600u);
    case gfx::FMT_A8:
        return c.alpha;
    default:
        // Brightness is scaled by alpha because the value has no room for it: white at alpha 128
        // is stored as 128.
        return ((30u * c.red + 59u * c.green + 11u * c.blue) / 100u) * c.alpha / 255u;
    }
}

bool CopyIndices(RwRaster *raster, const RwImage *image)
{
    for (RwInt32 y = 0; y < raster->height; ++y) {
        std::memcpy(raster->cpPixels + RwInt64(y) * raster->stride, image->cpPixels + RwInt64(y) * image->stride,
                    size_t(raster->width));
    }
    const RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    // The palette is written only along with level 0; filling a smaller level leaves the one
    // already there. The shift copies 16 entries for a 4-bit image and 256 for an 8-bit one.
    if (raster->palette && ext->lockedMipLevel == 0) {
        std::memcpy(raster->palette, image->palette, sizeof(RwRGBA) << image->depth);
    }
    return true;
}

bool FillEightBit(RwRaster *raster, const RwImage *image)
{
    if (!IsPalettisedRaster(raster)) {
        const RwUInt32 d3dFormat = TopExt(raster)->d3dFormat;
        PackInto(raster, image, 1, [d3dFormat](const RwRGBA &c) { return PackEightBit(d3dFormat, c); });
        return true;
    }
    if (image->depth != 32) {
        return CopyIndices(raster, image);
    }
    // A true-colour image has to be reduced to a palette first; the temporary image belongs to
    // this function and is destroyed after its indices are copied.
    RwImage *const reduced = RwD3D9ImagePalettize(raster->depth == 4 ? 4 : 8, image);
    if (!reduced) {
        return false;
    }
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    // The palette made for the image may turn out to be opaque although alpha was expected. The
    // format's low nibble in cFormat is then changed to 888, its upper flag bits are kept, and the
    // alpha flag is cleared to match.
    if (ext->alpha && (RwD3D9ImageFindFormat(reduced) & rwRASTERFORMATPIXELFORMATMASK) == rwRASTERFORMAT888) {
        raster->cFormat = static_cast<RwUInt8>((raster->cFormat & 0xF0) | (rwRASTERFORMAT888 >> 8));
        ext->alpha = 0;
    }
    CopyIndices(raster, reduced);
    RwImageDestroy(reduced);
    return true;
}

bool FillWide(RwRaster *raster, const RwImage *image, RwInt32 bytes)
{
    const RwInt32 nibble = Nibble(raster);
    const RwUInt32 d3dFormat = TopExt(raster)->d3dFormat;
    RwD3D9PixelPacker pack = nullptr;
    // For the two 32-bit engine formats the nibble settles both packer and alpha flag, replacing
    // what the caller worked out from the image. Other formats use the Direct3D format, and 16-bit
    // rasters keep the caller's alpha flag.
    if (bytes == 4 && nibble == rwRASTERFORMAT888) {
        pack = RwD3D9GetPixelPacker(gfx::FMT_X8R8G8B8);
        SetAlpha(raster, false);
    } else if (bytes == 4 && nibble == rwRASTERFORMAT8888) {
        pack = RwD3D9GetPixelPacker(gfx::FMT_A8R8G8B8);
        SetAlpha(raster, true);
    } else {
        pack = RwD3D9GetPixelPacker(d3dFormat);
        if (bytes == 4 && pack) {
            SetAlpha(raster, true);
        }
    }
    if (!pack) {
        rwD3D9PostError(rwERRORPIXELDEPTH, "raster format cannot be converted");
        return false;
    }
    PackInto(raster, image, bytes, pack);
    return true;
}

}  // namespace

RwBool RwD3D9ImageGetFromRaster(void *imageOut, void *rasterIn, RwInt32)
{
    RwImage *const image = static_cast<RwImage *>(imageOut);
    RwRaster *const raster = static_cast<RwRaster *>(rasterIn);
    if (RwD3D9RasterIsCompressed(rwD3D9RasterTop(raster))) {
        rwD3D9PostError(rwERRORDRIVER, "Conversion from compressed rasters is not supported.");
        return 0;
    }
    if (image->depth != 32 && image->depth != 8) {
        rwD3D9PostError(rwERRORDRIVER, "Conversion from rasters to 4bit images is not supported");
        return 0;
    }
    if (!image->cpPixels || (image->depth == 8 && !image->palette)) {
        rwD3D9PostError(rwERRORNULLPOINTER, "image without pixels");
        return 0;
    }
    // Taken after all checks on the image, so a refused call never locks the raster; it is
    // released on return, once the helper is done.
    const ConversionLock lock(raster, rwRASTERLOCKREAD, rwRASTERPIXELLOCKEDREAD, rwRASTERPALETTELOCKED);
    if (!lock.Ready()) {
        return 0;
    }
    return (image->depth == 32 ? RasterToImage32(image, raster) : RasterToImage8(image, raster)) ? 1 : 0;
}

RwBool RwD3D9RasterSetFromImage(void *rasterOut, void *imageIn, RwInt32)
{
    RwRaster *const raster = static_cast<RwRaster *>(rasterOut);
    const RwImage *image = static_cast<const RwImage *>(imageIn);
    RwD3D9RasterExt *const topExt = TopExt(raster);
    if (RwD3D9RasterIsCompressed(rwD3D9RasterTop(raster))) {
        rwD3D9PostError(rwERRORDRIVER, "Conversion to compressed rasters is not supported.");
        return 0;
    }
    const bool palettisedImage = image->depth == 4 || image->depth == 8;
    if ((!palettisedImage && image->depth != 32) || !image->cpPixels || (palettisedImage && !image->palette)) {
        rwD3D9PostError(rwERRORPIXELDEPTH, "image cannot be converted");
        return 0;
    }
    bool alpha;
    // Rasters of other types take alpha from their own format, since that is fixed whatever is
    // drawn into them; for P8 the engine format tells whether the palette carries alpha. Normal
    // rasters take it from the image's content.
    if (RwRasterGetType(raster) != rwRASTERTYPENORMAL) {
        if (topExt->d3dFormat == gfx::FMT_P8) {
            alpha = Nibble(raster) == rwRASTERFORMAT8888;
        } else {
            alpha = rwD3D9FormatInfo(topExt->d3dFormat)->alpha != 0;
        }
    } else {
        alpha = rwD3D9EngineFormatInfo(RwD3D9ImageFindFormat(image))->alpha != 0;
    }
    SetAlpha(raster, alpha);

    // Every pixel of the level is about to be replaced, so its old contents need not be fetched.
    const ConversionLock lock(raster, rwRASTERLOCKWRITE | rwRASTERLOCKNOFETCH, rwRASTERPIXELLOCKEDWRITE,
                              rwRASTERPALETTELOCKEDWRITE);
    if (!lock.Ready()) {
        return 0;
    }
    // The image is brought to the size of the locked level.
    RwImage *resampled = nullptr;
    // Sizes are compared after locking because the raster's width and height are then those of the
    // level being filled.
    if (image->width != raster->width || image->height != raster->height) {
        resampled = RwImageCreateResample(image, raster->width, raster->height);
        if (!resampled) {
            return 0;
        }
        image = resampled;
    }
    bool ok;
    switch (raster->depth) {
    case 4:
    case 8:
        ok = FillEightBit(raster, image);
        break;
    case 16:
        ok = FillWide(raster, image, 2);
        break;
    case 32:
        ok = FillWide(raster, image, 4);
        break;
    case 64:
    case 128:
        ok = true;
        break;
    default:
        rwD3D9PostError(rwERRORPIXELDEPTH, "raster depth cannot be converted");
        ok = false;
        break;
    }
    if (resampled) {
        RwImageDestroy(resampled);
    }
    return ok ? 1 : 0;
}
