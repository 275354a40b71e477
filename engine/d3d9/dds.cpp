// DDS files. Level sizes come from width, height and format, never from the header's
// linear size, and rows are copied one by one with the device's pitch, so no file can make
// the reader write past a level or read past what the level needs.
#include "engine/d3d9/dds.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/filesystem.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/path_time.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_raster_format.h"
#include "engine/d3d9/dxt.h"
#include "engine/d3d9/pixel.h"

namespace {

constexpr RwUInt32 headerSize = 124;
// The reader asks for at least one of these bits, not for all of them.
constexpr RwUInt32 flagsNeeded = 0x1 | 0x2 | 0x4 | 0x1000;
constexpr RwUInt32 flagMipmapCount = 0x20000;
constexpr RwUInt32 flagLinearSize = 0x80000;
constexpr RwUInt32 pixelFourCC = 0x4;
constexpr RwUInt32 pixelRGB = 0x40;
constexpr RwUInt32 pixelRGBAlpha = 0x41;
constexpr RwUInt32 pixelAlphaBit = 0x1;
constexpr RwUInt32 capsComplex = 0x8;
constexpr RwUInt32 caps2Cube = 0x200;
// The general cube bit 0x200 together with the six face bits from 0x400 to 0x8000.
constexpr RwUInt32 caps2AnyCube = 0xFE00;
constexpr RwUInt32 bufferHint = 0x10018;
// Holds row sizes well inside signed 32-bit arithmetic: 16384 pixels of 8 bytes are 131072 bytes.
constexpr RwInt32 maxDimension = 16384;
// Bounds the level loop whatever count the header claims.
constexpr RwUInt32 maxLevels = 32;

// The header values the reader uses. Decode fills them by position, so the order of the members
// here must match the order of its offsets.
struct Header {
    RwUInt32 flags, height, width, pitch, mipCount;
    RwUInt32 pixelFlags, fourCC, bitCount, redMask, greenMask, blueMask, alphaMask;
    RwUInt32 caps, caps2;
};

// Copies the bytes because the offset need not suit an aligned read. The value is taken in the
// processor's own byte order, which on Windows is the file's little-endian one.
RwUInt32 Field(const RwUInt8 *header, RwUInt32 offset)
{
    RwUInt32 v;
    std::memcpy(&v, header + offset, 4);
    return v;
}

// Offsets count from the byte after the magic number, and height stands before width, as the
// format has it. The last field ends at byte 112, inside the 124 bytes the caller has read.
Header Decode(const RwUInt8 *h)
{
    return {Field(h, 4),  Field(h, 8),  Field(h, 12), Field(h, 16), Field(h, 24),  Field(h, 76),  Field(h, 80),
            Field(h, 84), Field(h, 88), Field(h, 92), Field(h, 96), Field(h, 100), Field(h, 104), Field(h, 108)};
}

// What stopped the thread's last read of a raster, for the file it read to be named with.
thread_local char lastRefusal[128] = "";

constexpr const char *kCutShortPixels = "cut short: it ends inside its pixels";
constexpr const char *kFormatNotRead = "its pixel format is none the game reads";
constexpr const char *kNoTexture = "no texture could be made of it";

// Keeps the reason for the file to be named with; answers null for the reader to return.
std::nullptr_t Refuse(const char *reason)
{
    // A reason longer than 127 characters is cut and still ends in a zero.
    std::snprintf(lastRefusal, sizeof lastRefusal, "%s", reason);
    return nullptr;
}

bool IsDXT(RwUInt32 format)
{
    return format == gfx::FMT_DXT1 || format == gfx::FMT_DXT2 || format == gfx::FMT_DXT3 || format == gfx::FMT_DXT4 ||
           format == gfx::FMT_DXT5;
}

// Bytes of one 4 x 4 block. It is meaningful only for formats IsDXT accepts, since anything but
// DXT1 answers 16.
RwInt32 BlockBytes(RwUInt32 format) { return format == gfx::FMT_DXT1 ? 8 : 16; }

// Both header words must agree: a cube bit without the complex bit leaves the file an ordinary
// picture.
bool IsCubeMap(const Header &h) { return (h.caps & capsComplex) && (h.caps2 & caps2AnyCube); }

// The Direct3D format of the file and, for cube maps, the engine format; 0 when none fits.
RwUInt32 ChooseFormat(const Header &h, bool cube, RwInt32 *engineFormat)
{
    *engineFormat = 0;
    // The field is handed on unchecked. It may hold a four-character code or a plain Direct3D
    // format number below 128; the reader sorts out which of these it can use.
    if (h.pixelFlags & pixelFourCC) {
        return h.fourCC;
    }
    // Compared as a whole and not bit by bit, so a file that also sets the alpha bit goes on to
    // the next block.
    if (h.pixelFlags == pixelRGB) {
        // Tested before the red mask, because a 24-bit file can have the same 0xFF0000 mask as a
        // 32-bit one.
        if (h.bitCount == 24) {
            *engineFormat = rwRASTERFORMAT888;
            return gfx::FMT_R8G8B8;
        }
        if (h.redMask == 0xFF0000) {
            *engineFormat = rwRASTERFORMAT888;
            return gfx::FMT_X8R8G8B8;
        }
        if (h.redMask == 0xF800) {
            *engineFormat = rwRASTERFORMAT565;
            return gfx::FMT_R5G6B5;
        }
        if (h.redMask == 0xE0 && !cube) {
            return gfx::FMT_R3G3B2;
        }
        return 0;
    }
    if (h.pixelFlags == pixelRGBAlpha) {
        if (h.redMask == 0xFF0000) {
            *engineFormat = rwRASTERFORMAT8888;
            return gfx::FMT_A8R8G8B8;
        }
        if (h.redMask == 0x7C00) {
            *engineFormat = rwRASTERFORMAT1555;
            return gfx::FMT_A1R5G5B5;
        }
        if (h.redMask == 0xF00) {
            *engineFormat = rwRASTERFORMAT4444;
            return gfx::FMT_A4R4G4B4;
        }
        // Cube maps get only the formats above, for which an engine format is set.
        if (cube) {
            return 0;
        }
        if (h.redMask == 0x3FF) {
            return gfx::FMT_A2R10G10B10;
        }
        if (h.blueMask == 0x3FF) {
            return gfx::FMT_A2B10G10R10;
        }
        if (h.redMask == 0xE0) {
            return gfx::FMT_A8R3G3B2;
        }
        return 0;
    }
    // Files with neither kind of colour flags are told apart by bit count and masks alone.
    if (h.bitCount == 16 && h.redMask == 0xFFFF && !cube) {
        return gfx::FMT_L16;
    }
    if (h.bitCount == 16 && h.redMask == 0xFF && h.alphaMask == 0xFF00) {
        return gfx::FMT_A8L8;
    }
    if (h.bitCount == 8) {
        if (h.redMask == 0xFF) {
            return gfx::FMT_L8;
        }
        if (h.alphaMask == 0xFF && h.redMask == 0) {
            return gfx::FMT_A8;
        }
        if (h.redMask == 0x0F && h.alphaMask == 0xF0) {
            return gfx::FMT_A4L4;
        }
        // Eight bits with no masks at all means that the pixels are indices into a palette.
        if (!h.redMask && !h.greenMask && !h.blueMask && !h.alphaMask) {
            return gfx::FMT_P8;
        }
    }
    return 0;
}

// Bytes per pixel of an uncompressed Direct3D format, 0 when unknown.
RwInt32 PixelBytes(RwUInt32 format) { return format < 128 ? rwD3D9FormatInfo(format)->depth / 8 : 0; }

// Reads one level's rows into the locked level with the device's pitch.
bool ReadLevel(RwStream *stream, RwRaster *raster, RwUInt32 format)
{
    // The caller holds the level locked, so width, height, stride and pixels have to be those of
    // that level and not of the whole raster.
    const RwInt32 width = raster->width;
    const RwInt32 height = raster->height;
    RwUInt32 rowBytes;
    RwInt32 rows;
    // A compressed level is stored as rows of blocks, with partial blocks rounded up: 10 x 10
    // pixels in DXT1 are 3 rows of 3 * 8 = 24 bytes, and a 1 x 1 level still takes one block.
    if (IsDXT(format)) {
        rowBytes = static_cast<RwUInt32>((width + 3) / 4 * BlockBytes(format));
        rows = (height + 3) / 4;
    } else {
        rowBytes = static_cast<RwUInt32>(width * PixelBytes(format));
        rows = height;
    }
    // A row wider than the stride would run into the next row, and on the last row past the locked
    // memory. A size of zero means the format's pixel size is unknown.
    if (rowBytes == 0 || rowBytes > static_cast<RwUInt32>(raster->stride)) {
        Refuse(kFormatNotRead);
        return false;
    }
    for (RwInt32 y = 0; y < rows; ++y) {
        // The file's rows follow one another without padding, while the destination moves on by
        // the device's stride. The offset is widened first so that it cannot overflow.
        if (RwStreamRead(stream, raster->cpPixels + RwInt64(y) * raster->stride, rowBytes) != rowBytes) {
            Refuse(kCutShortPixels);
            return false;
        }
    }
    return true;
}

// Makes an empty raster and hangs a texture of the file's own format on it. On failure the raster
// is destroyed here, so the caller gets either a complete raster or null.
RwRaster *CreateFourCCRaster(const Header &h, RwUInt32 format, bool cube, RwInt32 mipFlag, RwUInt32 levels)
{
    RwRaster *const raster = RwRasterCreate(static_cast<RwInt32>(h.width), static_cast<RwInt32>(h.height), 0,
                                            rwRASTERTYPETEXTURE | mipFlag | rwRASTERDONTALLOCATE);
    if (!raster) {
        return nullptr;
    }
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    ext->automipmap = static_cast<RwUInt8>(IsDXT(format) ? 0x10 : 0);
    if (cube) {
        if (!RwD3D9CubeRasterCreateTexture(raster, format, static_cast<RwInt32>(levels))) {
            RwRasterDestroy(raster);
            return nullptr;
        }
        return raster;
    }
    gfx::Texture *texture = nullptr;
    gfx::Device *const device = rwD3D9Device.device;
    // A managed texture is kept by Direct3D across a reset, so this raster is not put on the list
    // of video memory rasters.
    if (!device ||
        gfx::Failed(device->CreateTexture(h.width, h.height, levels, 0, format, gfx::POOL_MANAGED, &texture))) {
        RwRasterDestroy(raster);
        return nullptr;
    }
    ext->texture = texture;
    ext->d3dFormat = format;
    // The raster now has a texture, so the mark of one without pixels is taken off again.
    raster->cFlags &= static_cast<RwUInt8>(~rwRASTERDONTALLOCATE);
    return raster;
}

// Unlike the FourCC case, the raster is created with the engine format ChooseFormat found. It too
// is destroyed here if the cube texture cannot be made.
RwRaster *CreateUncompressedCube(const Header &h, RwUInt32 format, RwInt32 engineFormat, RwInt32 mipFlag,
                                 RwUInt32 levels)
{
    RwRaster *const raster = RwRasterCreate(static_cast<RwInt32>(h.width), static_cast<RwInt32>(h.height), 0,
                                            rwRASTERTYPETEXTURE | engineFormat | mipFlag | rwRASTERDONTALLOCATE);
    if (!raster) {
        return nullptr;
    }
    if (!RwD3D9CubeRasterCreateTexture(raster, format, static_cast<RwInt32>(levels))) {
        RwRasterDestroy(raster);
        return nullptr;
    }
    return raster;
}

// The top level decoded into a 32-bit image, and the raster format the file fixes (0 when
// the content decides).
RwImage *DecodeTopLevel(RwStream *stream, const Header &h, RwUInt32 format, RwInt32 *fixedFormat)
{
    const RwInt32 width = static_cast<RwInt32>(h.width);
    const RwInt32 height = static_cast<RwInt32>(h.height);
    *fixedFormat = 0;
    // 256 entries of 4 bytes, which stand in the file before the pixels and so must be read first.
    RwUInt8 palette[1024];
    const bool palettised = format == gfx::FMT_P8;
    if (palettised && RwStreamRead(stream, palette, sizeof(palette)) != sizeof(palette)) {
        return Refuse("cut short: it ends inside its palette");
    }
    RwUInt64 bytes;
    RwInt32 pixelBytes = 0;
    RwUInt64 pitch = 0;
    if (IsDXT(format)) {
        bytes = RwD3D9DXTSourceSize(width, height, BlockBytes(format));
    } else {
        if (format == gfx::FMT_A16B16G16R16) {
            pixelBytes = 8;
        } else if (h.pixelFlags & pixelFourCC) {
            // For a format given by number the pixel size comes from the format table; the
            // header's bit count is used only for files described by masks.
            pixelBytes = PixelBytes(format);
        } else {
            pixelBytes = static_cast<RwInt32>(h.bitCount / 8);
        }
        // Refuses sizes the unpacking below is not written for, among them 0 from a format of
        // unknown size.
        if (pixelBytes != 1 && pixelBytes != 2 && pixelBytes != 3 && pixelBytes != 4 && pixelBytes != 8) {
            return Refuse(kFormatNotRead);
        }
        pitch = RwUInt64(width) * RwUInt64(pixelBytes);
        // A header pitch wider than the rows is padding the file really holds.
        if (!(h.flags & flagLinearSize) && h.pitch > pitch && h.pitch < pitch + 64) {
            // For 5 pixels of 3 bytes a row is 15 bytes: a header pitch of 16 is taken as real
            // padding, while one of 79 or more is ignored as implausible.
            pitch = h.pitch;
        }
        bytes = pitch * RwUInt64(height);
    }
    // The largest accepted dimensions with 8-byte pixels would come to 2 GB. The limit of 1 GB
    // also keeps the size exact when it is cast to 32 bits for the read.
    if (bytes > (RwUInt64(1) << 30)) {
        return Refuse("its picture is larger than the game reads");
    }
    // Asked before the buffer is allocated, so a short file with a large claimed size costs no
    // memory.
    if (bytes > RwStreamBytesRemaining(stream)) {
        return Refuse(kCutShortPixels);
    }
    auto *const buffer = static_cast<RwUInt8 *>(RwMalloc(bytes ? bytes : 1, bufferHint));
    if (!buffer) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return Refuse(kNoTexture);
    }
    RwImage *const image = RwImageCreate(width, height, 32);
    // The read, the image and its pixels are tested together, so that one branch gives back
    // whatever was obtained.
    if (RwStreamRead(stream, buffer, static_cast<RwUInt32>(bytes)) != bytes || !image ||
        !RwImageAllocatePixels(image)) {
        if (image) {
            RwImageDestroy(image);
        }
        RwFree(buffer);
        return Refuse(kNoTexture);
    }
    switch (format) {
    // The decoder's result chooses between a format with one alpha bit and one with none.
    case gfx::FMT_DXT1:
        *fixedFormat =
            RwD3D9DecompressDXT1(width, height, image->cpPixels, buffer) ? rwRASTERFORMAT1555 : rwRASTERFORMAT565;
        break;
    case gfx::FMT_DXT2:
    case gfx::FMT_DXT3:
    case gfx::FMT_DXT4:
    case gfx::FMT_DXT5:
        // DXT2 shares its block layout with DXT3, and DXT4 with DXT5. The decoder is not told
        // which of the pair it has, so colours multiplied by alpha stay so.
        if (format == gfx::FMT_DXT2 || format == gfx::FMT_DXT3) {
            RwD3D9DecompressDXT3(width, height, image->cpPixels, buffer);
        } else {
            RwD3D9DecompressDXT5(width, height, image->cpPixels, buffer);
        }
        *fixedFormat = RwD3D9CheckTextureFormat(gfx::FMT_A4R4G4B4) ? rwRASTERFORMAT4444 : rwRASTERFORMAT1555;
        break;
    default: {
        const RwD3D9PixelUnpacker unpack = RwD3D9GetPixelUnpacker(format);
        for (RwInt32 y = 0; y < height; ++y) {
            const RwUInt8 *src = buffer + pitch * RwUInt64(y);
            RwRGBA *const dst = reinterpret_cast<RwRGBA *>(image->cpPixels + RwInt64(y) * image->stride);
            for (RwInt32 x = 0; x < width; ++x, src += pixelBytes) {
                RwUInt32 v = 0;
                // Only the pixel's own bytes are copied and the rest of v stays zero, so narrow
                // pixels need no mask and the last pixel is not read past. For 8-byte pixels v
                // holds just the first half.
                std::memcpy(&v, src, pixelBytes < 4 ? size_t(pixelBytes) : 4);
                RwRGBA c;
                if (format == gfx::FMT_A16B16G16R16) {
                    // Takes the high byte of each 16-bit channel: 0xABCD becomes 0xAB.
                    c = {src[1], src[3], src[5], src[7]};
                } else if (format == gfx::FMT_R8G8B8) {
                    // The bytes stand in the file as blue, green, red.
                    c = {src[2], src[1], src[0], 255};
                } else if (format == gfx::FMT_A2R10G10B10 || format == gfx::FMT_A2B10G10R10) {
                    // Each 10-bit channel loses its two lowest bits, and the casts drop the bits
                    // of its neighbours. The 2-bit alpha times 85 spreads over the full range as
                    // 0, 85, 170 and 255.
                    const RwUInt8 high = static_cast<RwUInt8>(v >> 22);
                    const RwUInt8 low = static_cast<RwUInt8>(v >> 2);
                    c = {format == gfx::FMT_A2R10G10B10 ? high : low, static_cast<RwUInt8>(v >> 12),
                         format == gfx::FMT_A2R10G10B10 ? low : high, static_cast<RwUInt8>((v >> 30) * 85)};
                } else if (format == gfx::FMT_A4R4G4B4) {
                    c = RwD3D9GetPixelUnpacker(gfx::FMT_A4R4G4B4)(v);
                    // Replaces the unpacker's alpha with the top nibble left in place: 0xF123
                    // gives an alpha of 0xF0.
                    c.alpha = static_cast<RwUInt8>((v >> 8) & 0xF0);
                } else if (format == gfx::FMT_L16) {
                    c = {static_cast<RwUInt8>(v >> 8), static_cast<RwUInt8>(v >> 8), static_cast<RwUInt8>(v >> 8), 255};
                } else if (format == gfx::FMT_A4L4) {
                    // The nibble moves to the upper half of the byte, so 15 becomes 240. Alpha
                    // below is treated alike.
                    const RwUInt8 grey = static_cast<RwUInt8>((v & 0x0F) * 16);
                    c = {grey, grey, grey, static_cast<RwUInt8>((v >> 4 & 0x0F) * 16)};
                } else if (palettised) {
                    // The four bytes are copied as they stand, so a palette entry is in the order
                    // of RwRGBA.
                    std::memcpy(&c, palette + 4 * (v & 0xFF), 4);
                } else if (unpack) {
                    c = unpack(v);
                } else {
                    // A format without an unpacker comes out as opaque black.
                    c = {0, 0, 0, 255};
                }
                dst[x] = c;
            }
        }
        // Formats not named here leave the answer at 0, and Fallback then judges by the image's
        // content.
        if (format == gfx::FMT_R5G6B5 || format == gfx::FMT_R3G3B2) {
            *fixedFormat = rwRASTERFORMAT565;
        } else if (format == gfx::FMT_A8R3G3B2) {
            *fixedFormat = rwRASTERFORMAT4444;
        } else if (format == gfx::FMT_A1R5G5B5) {
            *fixedFormat = rwRASTERFORMAT1555;
        } else if (format == gfx::FMT_L16 && RwD3D9CheckTextureFormat(gfx::FMT_L8)) {
            *fixedFormat = rwRASTERFORMATLUM8;
        }
        break;
    }
    }
    RwFree(buffer);
    return image;
}

// The way for pictures whose format or size the device does not take: the top level is decoded in
// memory and converted to a raster format the engine can use. The stream must stand just behind
// the header.
RwRaster *Fallback(RwStream *stream, const Header &h, RwUInt32 format)
{
    if (format >= 128 && !IsDXT(format)) {
        return Refuse(kFormatNotRead);
    }
    RwInt32 fixedFormat = 0;
    RwImage *const image = DecodeTopLevel(stream, h, format, &fixedFormat);
    if (!image) {
        return nullptr;
    }
    const RwInt32 rasterFormat =
        fixedFormat ? fixedFormat : RwD3D9RasterFindFormat(rwRASTERTYPETEXTURE, RwD3D9ImageFindFormat(image));
    // The file's smaller levels are not decoded, so a file with mipmaps asks for them to be
    // generated from the top one.
    const RwInt32 mipFlags = (h.flags & flagMipmapCount) ? rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP : 0;
    RwRaster *const raster =
        RwRasterCreate(image->width, image->height, 0, rasterFormat | rwRASTERTYPETEXTURE | mipFlags);
    if (!raster) {
        RwImageDestroy(image);
        return Refuse(kNoTexture);
    }
    bool ok;
    // The raster may come out in another size than was asked for, and the image is then resampled
    // to match it.
    if (raster->width == image->width && raster->height == image->height) {
        ok = RwRasterSetFromImage(raster, image) != nullptr;
    } else {
        RwImage *const resampled = RwImageCreateResample(image, raster->width, raster->height);
        ok = resampled && RwRasterSetFromImage(raster, resampled);
        if (resampled) {
            RwImageDestroy(resampled);
        }
    }
    // Done before the result is tested, so the image is given back on success and failure alike.
    RwImageDestroy(image);
    if (!ok) {
        RwRasterDestroy(raster);
        return Refuse(kNoTexture);
    }
    return raster;
}

// Sets the raster's format bits, depth and alpha mark from the file. It must run after the levels
// are read, because the DXT1 case looks at the pixels.
void FinishFormat(RwRaster *raster, const Header &h, RwUInt32 format)
{
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    // Clears only the low four bits, which the branches below fill with a pixel format shifted
    // down by 8; the upper four bits stay as they were.
    raster->cFormat &= 0xF0;
    if (format == gfx::FMT_DXT1) {
        ext->alpha = RwD3D9RasterDXT1HasTransparency(raster) ? 1 : 0;
        raster->cFormat |= static_cast<RwUInt8>((ext->alpha ? rwRASTERFORMAT1555 : rwRASTERFORMAT565) >> 8);
        raster->depth = 16;
    } else if (IsDXT(format)) {
        // The other DXT formats carry alpha in every block, so it is assumed without looking at
        // the pixels.
        ext->alpha = 1;
        raster->cFormat |= static_cast<RwUInt8>(rwRASTERFORMAT4444 >> 8);
        raster->depth = 16;
    } else {
        if (format < 128) {
            const RwD3D9FormatInfo *const info = rwD3D9FormatInfo(format);
            raster->cFormat |= static_cast<RwUInt8>(info->rwFormat >> 8);
            raster->depth = info->depth;
        }
        // Mask files tell of alpha by a header flag or an alpha mask; files with a format number
        // rely on the format table.
        if (!(h.pixelFlags & pixelFourCC)) {
            ext->alpha = ((h.pixelFlags & pixelAlphaBit) || h.alphaMask) ? 1 : 0;
        } else if (format < 128) {
            ext->alpha = rwD3D9FormatInfo(format)->alpha;
        }
    }
}

bool FileExists(const RwChar *path) { return RtFileSystemFileExists(path) != 0; }

}  // namespace

// Reads header, palette and levels in file order from the stream's current position. On null the
// reason is in lastRefusal and the stream may stand anywhere; closing it is left to the caller.
RwRaster *RwD3D9DDSRasterStreamRead(RwStream *stream)
{
    RwUInt32 magic = 0;
    RwUInt8 bytes[headerSize];
    if (RwStreamRead(stream, &magic, 4) != 4 || magic != rwD3D9DDSMAGIC) {
        return Refuse("not a DDS picture");
    }
    if (RwStreamRead(stream, bytes, headerSize) != headerSize) {
        return Refuse("cut short: it ends inside its header");
    }
    const Header h = Decode(bytes);
    if (!(h.flags & flagsNeeded)) {
        return Refuse("its header sets none of the caps, height, width and pixel format flags");
    }
    // Checked on the unsigned values, so the later casts to signed cannot turn negative and no
    // size is zero.
    if (h.width == 0 || h.height == 0 || h.width > maxDimension || h.height > maxDimension) {
        std::snprintf(lastRefusal, sizeof lastRefusal,
                      "its picture of %u x %u pixels is none the game reads (1 to %d each way)", h.width, h.height,
                      maxDimension);
        return nullptr;
    }
    const RwInt32 mipFlag = (h.flags & flagMipmapCount) ? rwRASTERFORMATMIPMAP : 0;
    RwUInt32 fileLevels = (h.flags & flagMipmapCount) ? h.mipCount : 1;
    // Holds the count to 1 through 32: 0 becomes 1 and 40 becomes 32.
    fileLevels = fileLevels < 1 ? 1 : (fileLevels > maxLevels ? maxLevels : fileLevels);
    const bool cube = IsCubeMap(h);
    RwInt32 engineFormat = 0;
    const RwUInt32 format = ChooseFormat(h, cube, &engineFormat);
    const bool fourCC = (h.pixelFlags & pixelFourCC) != 0;
    // Among the codes of 128 and above only the DXT ones can be read; below that the field is a
    // Direct3D format number.
    if (!format || (fourCC && format >= 128 && !IsDXT(format))) {
        return Refuse(kFormatNotRead);
    }
    RwInt32 fittedWidth = static_cast<RwInt32>(h.width);
    RwInt32 fittedHeight = static_cast<RwInt32>(h.height);
    RwD3D9RasterAdjustSize(&fittedWidth, &fittedHeight, rwRASTERTYPETEXTURE | mipFlag);
    // True when the device would need another size than the file has. Uncompressed pixels then
    // cannot be copied row by row into the texture; DXT files go on in their own size.
    const bool sizeChanges =
        fittedWidth != static_cast<RwInt32>(h.width) || fittedHeight != static_cast<RwInt32>(h.height);
    RwRaster *raster = nullptr;
    if (cube) {
        if (h.width != h.height) {
            return Refuse("its cube map's faces are not square");
        }
        // Cube maps have no decoded fallback, so what the device does not take ends here.
        if (!RwD3D9CheckCubeTextureFormat(format) || (!IsDXT(format) && sizeChanges)) {
            return Refuse("its cube map is of a format or size the device does not take");
        }
        raster = fourCC ? CreateFourCCRaster(h, format, true, mipFlag, fileLevels)
                        : CreateUncompressedCube(h, format, engineFormat, mipFlag, fileLevels);
    } else {
        // These two 16-bit formats are used without asking the device.
        const bool untested = format == gfx::FMT_R5G6B5 || format == gfx::FMT_A1R5G5B5;
        if ((!untested && !RwD3D9CheckTextureFormat(format)) || (!IsDXT(format) && sizeChanges)) {
            return Fallback(stream, h, format);
        }
        if (fourCC) {
            raster = CreateFourCCRaster(h, format, false, mipFlag, fileLevels);
        } else {
            raster = RwD3D9RasterCreateFromFormat(static_cast<RwInt32>(h.width), static_cast<RwInt32>(h.height), format,
                                                  rwRASTERTYPETEXTURE | mipFlag);
            if (raster && format == gfx::FMT_P8) {
                // The palette precedes the pixels, so it is read straight into the raster before
                // any level is locked.
                RwUInt8 *const palette = RwRasterLockPalette(raster, rwRASTERLOCKWRITE);
                const bool ok = palette && RwStreamRead(stream, palette, 1024) == 1024;
                if (palette) {
                    RwRasterUnlockPalette(raster);
                }
                if (!ok) {
                    RwRasterDestroy(raster);
                    // The pointer is compared with null only, to tell a failed lock from a file
                    // that ended early.
                    return palette ? Refuse("cut short: it ends inside its palette") : Refuse(kNoTexture);
                }
            }
        }
    }
    if (!raster) {
        return Refuse(kNoTexture);
    }
    const RwInt32 rasterLevels = RwRasterGetNumLevels(raster);
    const RwUInt32 faceBits[6] = {0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};
    bool ok = true;
    for (RwInt32 face = 0; ok && face < (cube ? 6 : 1); ++face) {
        // With caps2 of just 0x200 no face is named, and the file is read as holding the first
        // face alone.
        const bool onlyCubeBit = (h.caps2 & caps2AnyCube) == caps2Cube;
        // A face that is not named has no pixels in the file, so it is passed over without moving
        // the stream.
        if (cube && !(h.caps2 & faceBits[face]) && !(face == 0 && onlyCubeBit)) {
            continue;
        }
        RwD3D9RasterSetCubeFace(raster, face);
        for (RwUInt32 level = 0; ok && level < fileLevels; ++level) {
            // The raster can have fewer levels than the file. The surplus is skipped and not
            // ignored, because the next face's pixels begin behind it.
            if (static_cast<RwInt32>(level) >= rasterLevels) {
                ok = RwStreamSkip(stream, RwD3D9RasterGetLevelSize(raster, static_cast<RwInt32>(level))) != nullptr;
                if (!ok) {
                    Refuse(kCutShortPixels);
                }
                continue;
            }
            if (!RwRasterLock(raster, static_cast<RwUInt8>(level), rwRASTERLOCKWRITE)) {
                Refuse(kNoTexture);
                ok = false;
                break;
            }
            ok = ReadLevel(stream, raster, format);
            // Runs whether or not the level was read, so a failed read does not leave the raster
            // locked.
            RwRasterUnlock(raster);
        }
    }
    // Later locks should find the first face selected, so the choice is put back even after a
    // failure.
    RwD3D9RasterSetCubeFace(raster, 0);
    if (!ok) {
        RwRasterDestroy(raster);
        return nullptr;
    }
    FinishFormat(raster, h, format);
    return raster;
}

// Opens, reads and closes one file, then wraps the raster in a texture. A file that cannot be
// opened gives null without a report; one that opens but holds no usable picture is reported by
// its path.
RwTexture *RwD3D9DDSTextureReadFile(const RwChar *path, const RwChar *textureName)
{
    RwStream *const stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, path);
    if (!stream) {
        return nullptr;
    }
    // Cleared so that a reason left by an earlier file on this thread is not given for this one.
    lastRefusal[0] = '\0';
    RwRaster *const raster = RwD3D9DDSRasterStreamRead(stream);
    RwStreamClose(stream, nullptr);
    // A file of the data that gives no picture is named, whoever asked for it.
    if (!raster) {
        RtFileSystemFileTellUnusable(path, *lastRefusal ? lastRefusal : "its picture cannot be read");
        return nullptr;
    }
    RwTexture *const texture = RwTextureCreate(raster);
    if (!texture) {
        // No texture holds the raster yet, so it must be destroyed here.
        RwRasterDestroy(raster);
        return nullptr;
    }
    // Filtering between levels is chosen only for a raster that has mipmaps.
    RwTextureSetFilterMode(texture, (RwRasterGetFormat(raster) & rwRASTERFORMATMIPMAP) ? rwTEXTUREFILTERLINEARMIPLINEAR
                                                                                       : rwTEXTUREFILTERLINEAR);
    RwTextureSetName(texture, textureName);
    return texture;
}

// Looks for the name with .dds added in each element of the image path, then by the name alone.
// The first file that exists decides: if it cannot be read the answer is null, and later places
// are not tried. An absolute name skips the path.
RwTexture *RwD3D9DDSTextureRead(const RwChar *name)
{
    if (!name) {
        rwErrorPost(RwErrorMakeCode(rwERRORNULLPOINTER));
        return nullptr;
    }
    const size_t nameLength = std::strlen(name);
    const RwChar *const searchPath = RwImageGetPath();
    if (!RwPathIsAbsolute(name) && searchPath[0] != '\0') {
        const RwChar *element = searchPath;
        for (;;) {
            const RwChar *const end = std::strchr(element, ';');
            const size_t length = end ? size_t(end - element) : std::strlen(element);
            // Five more bytes for the extension and the terminating zero.
            RwChar *const candidate = static_cast<RwChar *>(RwMalloc(length + nameLength + 5, bufferHint));
            if (!candidate) {
                rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, length + nameLength + 5));
                return nullptr;
            }
            // Element and name are joined with nothing between them, so an element must end in its
            // own separator: "models\" and "wall" give "models\wall.dds".
            std::memcpy(candidate, element, length);
            std::memcpy(candidate + length, name, nameLength);
            std::memcpy(candidate + length + nameLength, ".dds", 5);
            const bool exists = FileExists(candidate);
            RwTexture *const texture = exists ? RwD3D9DDSTextureReadFile(candidate, name) : nullptr;
            RwFree(candidate);
            if (exists) {
                return texture;
            }
            if (!end) {
                break;
            }
            // After a closing semicolon the next element is empty, and the name is then tried by
            // itself.
            element = end + 1;
        }
    }
    // The texture is named by what follows the last backslash, so "maps\wall" gives "wall". Files
    // found through the path keep the name as it was passed.
    const RwChar *const backslash = std::strrchr(name, '\\');
    const RwChar *const textureName = backslash ? backslash + 1 : name;
    RwChar *const file = static_cast<RwChar *>(RwMalloc(nameLength + 5, bufferHint));
    if (!file) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, nameLength + 5));
        return nullptr;
    }
    std::memcpy(file, name, nameLength);
    std::memcpy(file + nameLength, ".dds", 5);
    RwTexture *texture = nullptr;
    const bool exists = FileExists(file);
    if (exists) {
        texture = RwD3D9DDSTextureReadFile(file, textureName);
    }
    RwFree(file);
    // Posted only when no file was found; a file that exists but gave no texture returns null
    // without this error.
    if (!exists) {
        rwErrorPost(RwErrorMakeCode(rwERRORTEXTURENOTFOUND, name, "(null)"));
    }
    return texture;
}
