// Pixel packers and unpackers by Direct3D format, single-pixel conversions for the engine's
// colour calls, the content format of an image and the raster format for an image.
#include "engine/d3d9/pixel.h"

#include "engine/core/error.h"
#include "engine/core/palette_quantise.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_raster_format.h"

namespace {

// The weights add up to 100, so a grey keeps its value: white gives 25500 / 100 = 255. Pure red
// gives 7650 / 100, truncated to 76.
RwUInt32 Luminance(const RwRGBA &c) { return (30u * c.red + 59u * c.green + 11u * c.blue) / 100u; }

RwUInt32 PackA8R8G8B8(const RwRGBA &c)
{
    return RwUInt32(c.alpha) << 24 | RwUInt32(c.red) << 16 | RwUInt32(c.green) << 8 | c.blue;
}
// The unused top byte is filled with ones, so the pixel reads as opaque if it is taken for
// A8R8G8B8.
RwUInt32 PackX8R8G8B8(const RwRGBA &c) { return 0xFFu << 24 | RwUInt32(c.red) << 16 | RwUInt32(c.green) << 8 | c.blue; }
RwUInt32 PackR5G6B5(const RwRGBA &c)
{
    // The low bits are dropped without rounding. Red 255, green 128, blue 0 becomes 31, 32, 0,
    // packed as 0xFC00.
    return RwUInt32(c.red >> 3) << 11 | RwUInt32(c.green >> 2) << 5 | RwUInt32(c.blue >> 3);
}
RwUInt32 PackX1R5G5B5(const RwRGBA &c)
{
    return RwUInt32(c.red >> 3) << 10 | RwUInt32(c.green >> 3) << 5 | RwUInt32(c.blue >> 3);
}
// One alpha bit remains: 128 and above is opaque, 127 and below is transparent.
RwUInt32 PackA1R5G5B5(const RwRGBA &c) { return RwUInt32(c.alpha >> 7) << 15 | PackX1R5G5B5(c); }
RwUInt32 PackA4R4G4B4(const RwRGBA &c)
{
    return RwUInt32(c.alpha >> 4) << 12 | RwUInt32(c.red >> 4) << 8 | RwUInt32(c.green >> 4) << 4 |
           RwUInt32(c.blue >> 4);
}
RwUInt32 PackA8R3G3B2(const RwRGBA &c)
{
    return RwUInt32(c.alpha) << 8 | RwUInt32(c.red >> 5) << 5 | RwUInt32(c.green >> 5) << 2 | RwUInt32(c.blue >> 6);
}
RwUInt32 PackX4R4G4B4(const RwRGBA &c)
{
    return 0xF000u | RwUInt32(c.red >> 4) << 8 | RwUInt32(c.green >> 4) << 4 | RwUInt32(c.blue >> 4);
}
RwUInt32 PackA8B8G8R8(const RwRGBA &c)
{
    return RwUInt32(c.alpha) << 24 | RwUInt32(c.blue) << 16 | RwUInt32(c.green) << 8 | c.red;
}
RwUInt32 PackX8B8G8R8(const RwRGBA &c) { return 0xFFu << 24 | RwUInt32(c.blue) << 16 | RwUInt32(c.green) << 8 | c.red; }
// There is no alpha channel, so alpha darkens the grey instead: white at alpha 128 is stored as
// 128.
RwUInt32 PackL8(const RwRGBA &c) { return Luminance(c) * c.alpha / 255u; }
RwUInt32 PackA8L8(const RwRGBA &c) { return Luminance(c) | RwUInt32(c.alpha) << 8; }
RwUInt32 PackV8U8(const RwRGBA &c) { return RwUInt32(c.red) | RwUInt32(c.green) << 8; }
RwUInt32 PackL6V5U5(const RwRGBA &c)
{
    return RwUInt32(c.blue >> 2) << 10 | RwUInt32(c.green >> 3) << 5 | RwUInt32(c.red >> 3);
}
RwUInt32 PackL16(const RwRGBA &c)
{
    // Weights, alpha and scaling are combined in one division. The largest product, 255 * 25500 =
    // 6502500, fits 32 bits, and the largest result is 255 * 255 = 65025, within the 16-bit pixel.
    return (RwUInt32(c.alpha) * (30u * c.red + 59u * c.green + 11u * c.blue) / 25500u) * 255u;
}

RwUInt8 Byte(RwUInt32 v) { return static_cast<RwUInt8>(v & 0xFF); }

RwRGBA UnpackA8R8G8B8(RwUInt32 v) { return {Byte(v >> 16), Byte(v >> 8), Byte(v), Byte(v >> 24)}; }
RwRGBA UnpackX8R8G8B8(RwUInt32 v) { return {Byte(v >> 16), Byte(v >> 8), Byte(v), 255}; }
// Channels are moved to the top of their byte and the low bits stay zero, so 0xFFFF unpacks to
// 248, 252, 248 and not to full white.
RwRGBA UnpackR5G6B5(RwUInt32 v) { return {Byte((v >> 8) & 0xF8), Byte((v >> 3) & 0xFC), Byte(v << 3), 255}; }
RwRGBA UnpackX1R5G5B5(RwUInt32 v) { return {Byte((v >> 7) & 0xF8), Byte((v >> 2) & 0xF8), Byte(v << 3), 255}; }
RwRGBA UnpackA1R5G5B5(RwUInt32 v)
{
    RwRGBA c = UnpackX1R5G5B5(v);
    c.alpha = (v & 0x8000) ? 255 : 0;
    return c;
}
RwRGBA UnpackX4R4G4B4(RwUInt32 v) { return {Byte((v >> 4) & 0xF0), Byte(v & 0xF0), Byte(v << 4), 255}; }
RwRGBA UnpackA4R4G4B4(RwUInt32 v)
{
    RwRGBA c = UnpackX4R4G4B4(v);
    // A full nibble becomes 255 so that opaque pixels stay opaque; the others take only the high
    // bits, so 14 becomes 224.
    c.alpha = ((v >> 12) & 0x0F) == 0x0F ? 255 : Byte((v >> 8) & 0xF0);
    return c;
}
RwRGBA UnpackR3G3B2(RwUInt32 v) { return {Byte(v & 0xE0), Byte((v << 3) & 0xE0), Byte(v << 6), 255}; }
RwRGBA UnpackA8(RwUInt32 v) { return {255, 255, 255, Byte(v)}; }
RwRGBA UnpackA8R3G3B2(RwUInt32 v)
{
    RwRGBA c = UnpackR3G3B2(v);
    c.alpha = Byte(v >> 8);
    return c;
}
RwRGBA UnpackA8B8G8R8(RwUInt32 v) { return {Byte(v), Byte(v >> 8), Byte(v >> 16), Byte(v >> 24)}; }
RwRGBA UnpackX8B8G8R8(RwUInt32 v) { return {Byte(v), Byte(v >> 8), Byte(v >> 16), 255}; }
RwRGBA UnpackL8(RwUInt32 v) { return {Byte(v), Byte(v), Byte(v), 255}; }
RwRGBA UnpackA8L8(RwUInt32 v) { return {Byte(v), Byte(v), Byte(v), Byte(v >> 8)}; }
RwRGBA UnpackA4L4(RwUInt32 v)
{
    const RwUInt8 grey = Byte(v << 4);
    // A value of 240 or more has all four alpha bits set and counts as opaque. For example, 0xF3
    // gives grey 48 with alpha 255, and 0x83 gives grey 48 with alpha 128.
    return {grey, grey, grey, (v & 0xFF) >= 240 ? RwUInt8(255) : Byte(v & 0xF0)};
}
RwRGBA UnpackV8U8(RwUInt32 v) { return {Byte(v), Byte(v >> 8), 0, 255}; }
RwRGBA UnpackL6V5U5(RwUInt32 v) { return {Byte(v << 3), Byte((v >> 2) & 0xF8), Byte((v >> 8) & 0xFC), 255}; }
RwRGBA UnpackL16(RwUInt32 v) { return {Byte(v >> 8), Byte(v >> 8), Byte(v >> 8), 255}; }

// A nibble's packing format (rwRASTERFORMAT1555 and so on), 0 when it has none.
RwUInt32 NibbleFormat(RwInt32 formatFlags)
{
    // The default format packs as 8888 here, but RwD3D9PixelToRGB refuses it before using this
    // result. Each format returned must have both a packer and an unpacker, because the callers
    // use the looked-up function without a null check.
    switch (formatFlags & rwRASTERFORMATPIXELFORMATMASK) {
    case rwRASTERFORMATDEFAULT:
    case rwRASTERFORMAT8888:
        return gfx::FMT_A8R8G8B8;
    case rwRASTERFORMAT1555:
        return gfx::FMT_A1R5G5B5;
    case rwRASTERFORMAT565:
        return gfx::FMT_R5G6B5;
    case rwRASTERFORMAT4444:
        return gfx::FMT_A4R4G4B4;
    case rwRASTERFORMATLUM8:
        return gfx::FMT_L8;
    case rwRASTERFORMAT888:
        return gfx::FMT_X8R8G8B8;
    case rwRASTERFORMAT555:
        return gfx::FMT_X1R5G5B5;
    default:
        return 0;
    }
}

RwUInt32 DisplayDepth() { return rwD3D9Device.currentMode.depth; }

}  // namespace

// Returns null for a format without a packer, so callers with arbitrary formats must test the
// result. The signed formats share a packer with the unsigned format of the same bit layout; the
// bits are moved without any bias.
RwD3D9PixelPacker RwD3D9GetPixelPacker(RwUInt32 d3dFormat)
{
    switch (d3dFormat) {
    case gfx::FMT_A8R8G8B8:
        return PackA8R8G8B8;
    case gfx::FMT_X8R8G8B8:
        return PackX8R8G8B8;
    case gfx::FMT_R5G6B5:
        return PackR5G6B5;
    case gfx::FMT_X1R5G5B5:
        return PackX1R5G5B5;
    case gfx::FMT_A1R5G5B5:
        return PackA1R5G5B5;
    case gfx::FMT_A4R4G4B4:
        return PackA4R4G4B4;
    case gfx::FMT_A8R3G3B2:
        return PackA8R3G3B2;
    case gfx::FMT_X4R4G4B4:
        return PackX4R4G4B4;
    case gfx::FMT_A8B8G8R8:
    case gfx::FMT_Q8W8V8U8:
        return PackA8B8G8R8;
    case gfx::FMT_X8B8G8R8:
    case gfx::FMT_X8L8V8U8:
        return PackX8B8G8R8;
    case gfx::FMT_L8:
        return PackL8;
    case gfx::FMT_A8L8:
        return PackA8L8;
    case gfx::FMT_V8U8:
    case gfx::FMT_CxV8U8:
        return PackV8U8;
    case gfx::FMT_L6V5U5:
        return PackL6V5U5;
    case gfx::FMT_L16:
        return PackL16;
    default:
        return nullptr;
    }
}

// Covers every format the packer does, plus R3G3B2, A8 and A4L4, which can be read but not packed.
RwD3D9PixelUnpacker RwD3D9GetPixelUnpacker(RwUInt32 d3dFormat)
{
    switch (d3dFormat) {
    case gfx::FMT_A8R8G8B8:
        return UnpackA8R8G8B8;
    case gfx::FMT_X8R8G8B8:
        return UnpackX8R8G8B8;
    case gfx::FMT_R5G6B5:
        return UnpackR5G6B5;
    case gfx::FMT_X1R5G5B5:
        return UnpackX1R5G5B5;
    case gfx::FMT_A1R5G5B5:
        return UnpackA1R5G5B5;
    case gfx::FMT_A4R4G4B4:
        return UnpackA4R4G4B4;
    case gfx::FMT_R3G3B2:
        return UnpackR3G3B2;
    case gfx::FMT_A8:
        return UnpackA8;
    case gfx::FMT_A8R3G3B2:
        return UnpackA8R3G3B2;
    case gfx::FMT_X4R4G4B4:
        return UnpackX4R4G4B4;
    case gfx::FMT_A8B8G8R8:
    case gfx::FMT_Q8W8V8U8:
        return UnpackA8B8G8R8;
    case gfx::FMT_X8B8G8R8:
    case gfx::FMT_X8L8V8U8:
        return UnpackX8B8G8R8;
    case gfx::FMT_L8:
        return UnpackL8;
    case gfx::FMT_A8L8:
        return UnpackA8L8;
    case gfx::FMT_A4L4:
        return UnpackA4L4;
    case gfx::FMT_V8U8:
    case gfx::FMT_CxV8U8:
        return UnpackV8U8;
    case gfx::FMT_L6V5U5:
        return UnpackL6V5U5;
    case gfx::FMT_L16:
        return UnpackL16;
    default:
        return nullptr;
    }
}

// Writes a full 32-bit word even when the packed format has 16 or 8 bits, so pixel must have room
// for four bytes.
RwBool RwD3D9RGBToPixel(void *pixel, void *colour, RwInt32 formatFlags)
{
    const RwUInt32 format = NibbleFormat(formatFlags);
    if (!format) {
        rwD3D9PostError(rwERRORRASTERFORMAT, "no packing for the raster format");
        return 0;
    }
    *static_cast<RwUInt32 *>(pixel) = RwD3D9GetPixelPacker(format)(*static_cast<const RwRGBA *>(colour));
    return 1;
}

RwBool RwD3D9PixelToRGB(void *colour, void *pixel, RwInt32 formatFlags)
{
    // Four bytes are read whatever the format; the unpackers for narrower formats ignore the upper
    // bits.
    const RwUInt32 value = *static_cast<const RwUInt32 *>(pixel);
    RwRGBA *const out = static_cast<RwRGBA *>(colour);
    // For this flag the value is taken as a colour with red in the lowest byte, and the pixel
    // format bits are not consulted.
    if (formatFlags & rwRASTERFORMATPAL8) {
        *out = {Byte(value), Byte(value >> 8), Byte(value >> 16), Byte(value >> 24)};
        return 1;
    }
    const RwInt32 nibble = formatFlags & rwRASTERFORMATPIXELFORMATMASK;
    if (nibble == rwRASTERFORMATLUM8) {
        *out = {Byte(value), Byte(value), Byte(value), 255};
        return 1;
    }
    if (nibble == rwRASTERFORMATDEFAULT || !NibbleFormat(formatFlags)) {
        rwD3D9PostError(rwERRORRASTERFORMAT, "no unpacking for the raster format");
        return 0;
    }
    *out = RwD3D9GetPixelUnpacker(NibbleFormat(formatFlags))(value);
    return 1;
}

// Chooses a format from the image's content. Images of depth 4 or 8 keep a palette, and only its
// format depends on alpha; the others are scanned pixel by pixel, and the choice also depends on
// display depth and device support.
RwInt32 RwD3D9ImageFindFormat(const RwImage *image)
{
    if (image->depth == 4 || image->depth == 8) {
        const RwInt32 palette = image->depth == 4 ? rwRASTERFORMATPAL4 : rwRASTERFORMATPAL8;
        const RwInt32 entries = 1 << image->depth;
        bool opaquePalette = true;
        // With no palette the loop does not run and the image counts as opaque.
        for (RwInt32 i = 0; image->palette && i < entries; ++i) {
            opaquePalette = opaquePalette && image->palette[i].alpha == 255;
        }
        if (opaquePalette || !image->palette || !image->cpPixels) {
            return palette | rwRASTERFORMAT888;
        }
        // Translucent entries count only when some pixel uses them.
        for (RwInt32 y = 0; y < image->height; ++y) {
            const RwUInt8 *const row = image->cpPixels + RwInt64(y) * image->stride;
            for (RwInt32 x = 0; x < image->width; ++x) {
                // Each pixel takes a byte at either depth. The mask keeps the index inside the
                // palette: for depth 4 it is 15, so only the low nibble counts.
                if (image->palette[row[x] & (entries - 1)].alpha != 255) {
                    return palette | rwRASTERFORMAT8888;
                }
            }
        }
        return palette | rwRASTERFORMAT888;
    }
    const bool deepDisplay = DisplayDepth() > 16;
    bool anyTranslucent = false;
    bool anyBinary = false;
    // The scan stops at the first translucent pixel, since nothing later can change the choice.
    // Without pixels it does not run, and the image counts as opaque.
    for (RwInt32 y = 0; image->cpPixels && y < image->height && !anyTranslucent; ++y) {
        const RwRGBA *const row = reinterpret_cast<const RwRGBA *>(image->cpPixels + RwInt64(y) * image->stride);
        for (RwInt32 x = 0; x < image->width; ++x) {
            const RwUInt8 a = row[x].alpha;
            // Alpha from 16 to 254 needs a real alpha channel. Values from 0 to 15 count as fully
            // transparent, which a single alpha bit can express.
            if (a != 255 && a > 15) {
                anyTranslucent = true;
                break;
            }
            if (a != 255) {
                anyBinary = true;
            }
        }
    }
    // Falls back in steps: 8888 needs a display deeper than 16 bits and device support, then 4444
    // is tried, and 1555 is the last resort.
    if (anyTranslucent) {
        if (deepDisplay && RwD3D9CheckTextureFormat(gfx::FMT_A8R8G8B8)) {
            return rwRASTERFORMAT8888;
        }
        return RwD3D9CheckTextureFormat(gfx::FMT_A4R4G4B4) ? rwRASTERFORMAT4444 : rwRASTERFORMAT1555;
    }
    // One alpha bit is enough here, so 1555 is used unless the display is deep and the device
    // supports 8888.
    if (anyBinary) {
        return (!deepDisplay || !RwD3D9CheckTextureFormat(gfx::FMT_A8R8G8B8)) ? rwRASTERFORMAT1555 : rwRASTERFORMAT8888;
    }
    return (!deepDisplay || !RwD3D9CheckTextureFormat(gfx::FMT_X8R8G8B8)) ? rwRASTERFORMAT565 : rwRASTERFORMAT888;
}

RwBool RwD3D9ImageFindRasterFormat(void *rasterOut, void *imageIn, RwInt32 flags)
{
    RwRaster *const raster = static_cast<RwRaster *>(rasterOut);
    const RwImage *const image = static_cast<const RwImage *>(imageIn);
    raster->width = image->width;
    raster->height = image->height;
    raster->depth = 0;
    const RwInt32 type = flags & rwRASTERTYPEMASK;
    const RwInt32 mipFlags = rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP;
    RwInt32 result;
    switch (type) {
    case rwRASTERTYPENORMAL:
        RwD3D9RasterAdjustSize(&raster->width, &raster->height, flags);
        // A normal raster loses its mipmap flags and keeps the other requested ones. The texture
        // cases below do the reverse: they keep only the mipmap flags and the type.
        result = RwD3D9ImageFindFormat(image) | (flags & ~mipFlags);
        break;
    case rwRASTERTYPEZBUFFER:
    case rwRASTERTYPECAMERA:
        // These types do not depend on the image's content, so the requested flags pass through
        // and the device lookup below is skipped.
        result = flags;
        break;
    case rwRASTERTYPETEXTURE:
    case rwRASTERTYPECAMERATEXTURE:
        RwD3D9RasterAdjustSize(&raster->width, &raster->height, flags);
        result = RwD3D9ImageFindFormat(image) | (flags & mipFlags) | type;
        break;
    default:
        rwD3D9PostError(rwERRORRASTERFORMAT, "raster type not allowed");
        return 0;
    }
    // The device's substitute for what the content asks, then the record's fields.
    if (type != rwRASTERTYPEZBUFFER && type != rwRASTERTYPECAMERA) {
        // The low byte, which carries the type, is kept; only the format bits are replaced by the
        // device's choice.
        result = (result & 0xFF) | (RwD3D9RasterFindFormat(type, result) & rwRASTERFORMATMASK);
    }
    RwD3D9RasterSetFormat(raster, result);
    // A palette raster's depth is that of its indices, so it is set after the format call and
    // replaces whatever depth is there.
    if (result & rwRASTERFORMATPAL4) {
        raster->depth = 4;
    } else if (result & rwRASTERFORMATPAL8) {
        raster->depth = 8;
    }
    return 1;
}

RwImage *RwD3D9ImagePalettize(RwInt32 depth, const RwImage *image)
{
    RwImage *const result = RwImageCreate(image->width, image->height, depth);
    if (!result) {
        return nullptr;
    }
    if (!RwImageAllocatePixels(result)) {
        RwImageDestroy(result);
        return nullptr;
    }
    RwPaletteQuantizer quantizer;
    // If this fails only the image needs freeing. Past this point there is no early return, so the
    // single Term call below is always reached.
    if (!RwPaletteQuantizeInit(&quantizer)) {
        RwImageDestroy(result);
        return nullptr;
    }
    // The order matters: the image's colours are collected, then reduced to a palette of 1 <<
    // depth entries (16 for depth 4, 256 for depth 8), and only then can pixels be matched to it.
    RwPaletteQuantizeAddImage(&quantizer, const_cast<RwImage *>(image), 1.0f);
    RwPaletteQuantizeResolvePalette(result->palette, 1 << depth, &quantizer);
    RwPaletteQuantizeMatchImage(result->cpPixels, result->stride, depth, 0, &quantizer, image);
    RwPaletteQuantizeTerm(&quantizer);
    // The colours were taken over as they are, so the gamma-corrected mark still applies to the
    // result.
    result->flags |= image->flags & rwIMAGEGAMMACORRECTED;
    return result;
}
