// PNG reading and writing. libpng reports errors by longjmp to the point armed in each
// function, so those functions keep nothing with a destructor between the arming and the
// calls into libpng, and what they must release afterwards lives in volatile locals.
#include "engine/core/png_image.h"

#include <png.h>

#include <cassert>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/error.h"
#include "engine/core/filesystem.h"
#include "engine/core/image_internal.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"

namespace {

constexpr RwUInt32 pngHint = 0x3010D;
// Beyond any picture the game loads; keeps a hostile header from asking for gigabytes.
constexpr png_uint_32 maxDimension = 16384;
// The most libpng may allocate for one chunk it keeps: the palette and its transparency
// are the only ones read, and neither comes near it.
constexpr png_alloc_size_t maxChunkBytes = 64 << 10;
// Deflate codes at best 258 repeated bytes in 2 bits, so compressed image data expands at
// most this many times.
constexpr RwUInt64 maxInflation = 1032;

void PostError(RwInt32 code)
{
    const RwError error = {static_cast<RwInt32>(rtPNGPLUGINID), code};
    RwErrorSet(&error);
}

png_voidp PngMalloc(png_structp, png_alloc_size_t size) { return RwMalloc(size, pngHint); }

void PngFree(png_structp, png_voidp block) { RwFree(block); }

// What stopped the thread's last read, for the file it read to be named with.
thread_local char lastReadFailure[128] = "";

// Errors end in the armed longjmp; libpng's own printing is not wanted in a game.
void PngError(png_structp png, png_const_charp message)
{
    std::snprintf(lastReadFailure, sizeof lastReadFailure, "%s", message ? message : "");
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

constexpr const char *kReadPastTheEnd = "read past the end of the file";

void PngRead(png_structp png, png_bytep data, size_t length)
{
    auto *const stream = static_cast<RwStream *>(png_get_io_ptr(png));
    if (!stream || length > UINT32_MAX ||
        RwStreamRead(stream, data, static_cast<RwUInt32>(length)) != static_cast<RwUInt32>(length)) {
        png_error(png, kReadPastTheEnd);
    }
}

// The reason a picture file that opened gave no image, in words.
std::string ReadFailureText(const char *failure)
{
    if (std::strcmp(failure, kReadPastTheEnd) == 0) {
        return "cut short: it ends inside its picture";
    }
    if (std::strcmp(failure, "Not a PNG file") == 0) {
        return "not a PNG picture";
    }
    return std::string("its picture cannot be read (") + (*failure ? failure : "no memory for it") + ")";
}

void PngWrite(png_structp png, png_bytep data, size_t length)
{
    auto *const stream = static_cast<RwStream *>(png_get_io_ptr(png));
    if (!stream || length > UINT32_MAX || !RwStreamWrite(stream, data, static_cast<RwUInt32>(length))) {
        png_error(png, "write failed");
    }
}

void PngFlush(png_structp) {}

// The image depth for a file's colour type and bit depth, after asking libpng for the
// transformations that give one byte per index or four per colour; 0 when not supported.
RwInt32 RequestLayout(png_structp png, int colourType, int bitDepth)
{
    png_set_strip_16(png);
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        if (bitDepth < 8) {
            // Only the grey expansion: a tRNS grey level must not become an alpha channel.
            png_set_expand_gray_1_2_4_to_8(png);
        }
        return 8;
    case PNG_COLOR_TYPE_RGB:
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        return 32;
    case PNG_COLOR_TYPE_PALETTE:
        if (bitDepth < 8) {
            png_set_packing(png);
            return 4;
        }
        return 8;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(png);
        return 32;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 32;
    default:
        return 0;
    }
}

void FillPalette(png_structp png, png_infop info, RwImage *image, int colourType)
{
    assert(image->palette && (image->depth == 4 || image->depth == 8));
    const int entries = 1 << image->depth;
    for (int i = 0; i < entries; ++i) {
        const RwUInt8 v = static_cast<RwUInt8>(i);
        image->palette[i] = {v, v, v, 255};
    }
    if (png_get_valid(png, info, PNG_INFO_PLTE)) {
        png_colorp colours = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &colours, &count) && colours) {
            for (int i = 0; i < count && i < entries; ++i) {
                image->palette[i].red = colours[i].red;
                image->palette[i].green = colours[i].green;
                image->palette[i].blue = colours[i].blue;
            }
        }
    }
    // A grey file's tRNS names one grey level, not per-entry alphas: only palette files
    // give their entries alpha.
    if (colourType == PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_bytep alphas = nullptr;
        int count = 0;
        if (png_get_tRNS(png, info, &alphas, &count, nullptr) && alphas) {
            for (int i = 0; i < count && i < entries; ++i) {
                image->palette[i].alpha = alphas[i];
            }
        }
    }
}

}  // namespace

RwImage *RtPNGImageRead(const RwChar *imageName)
{
    if (!imageName) {
        PostError(RwErrorMakeCode(rwERRORNULLPOINTER));
        return nullptr;
    }
    RwStream *const stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, imageName);
    if (!stream) {
        return nullptr;
    }
    lastReadFailure[0] = '\0';
    RwImage *const image = RtPNGImageStreamRead(stream);
    RwStreamClose(stream, nullptr);
    // A file of the data that gives no picture is named, whoever asked for it.
    if (!image) {
        RtFileSystemFileTellUnusable(imageName, ReadFailureText(lastReadFailure).c_str());
    }
    return image;
}

RwImage *RtPNGImageStreamRead(RwStream *stream)
{
    png_structp png =
        png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning, nullptr, PngMalloc, PngFree);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        if (png) {
            png_destroy_read_struct(&png, nullptr, nullptr);
        }
        return nullptr;
    }
    RwImage *volatile image = nullptr;
    png_bytepp volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_free(png, rows);
        if (image) {
            RwImageDestroy(image);
        }
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    png_set_user_limits(png, maxDimension, maxDimension);
    png_set_chunk_malloc_max(png, maxChunkBytes);
    // Text, colour profiles and the rest are not used: libpng skips them without reading
    // them into memory. Only the palette's transparency is read besides the critical chunks.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_read_fn(png, stream, PngRead);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    // The filtered rows the image data must inflate to cannot come out of fewer bytes than
    // the file has left; a header that claims more is refused before the pixels are made.
    const RwUInt64 filteredBytes = (RwUInt64(png_get_rowbytes(png, info)) + 1) * height;
    if (filteredBytes / maxInflation > RwStreamBytesRemaining(stream)) {
        png_error(png, "image larger than its data");
    }
    const RwInt32 depth = RequestLayout(png, colourType, bitDepth);
    if (depth == 0) {
        png_error(png, "unsupported colour type");
    }
    assert(depth == 4 || depth == 8 || depth == 32);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (RwUInt64(png_get_rowbytes(png, info)) * height > rwIMAGEMAXPIXELBYTES) {
        png_error(png, "image too large");
    }

    image = RwImageCreate(static_cast<RwInt32>(width), static_cast<RwInt32>(height), depth);
    if (!image) {
        png_error(png, "no image");
    }
    if (!RwImageAllocatePixels(image)) {
        png_error(png, "no pixels");
    }
    // The rows libpng will write must fit the image's rows.
    if (png_get_rowbytes(png, info) > static_cast<size_t>(image->stride) || png_get_bit_depth(png, info) != 8) {
        png_error(png, "unexpected row layout");
    }
    rows = static_cast<png_bytepp>(png_malloc(png, sizeof(png_bytep) * height));
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = image->cpPixels + size_t(y) * image->stride;
    }
    if (depth != 32) {
        FillPalette(png, info, image, colourType);
    }
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_free(png, rows);
    rows = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

RwImage *RtPNGImageWrite(RwImage *image, const RwChar *imageName)
{
    if (!image || !imageName) {
        return image;
    }
    const RwInt32 depth = image->depth;
    // An image libpng cannot take is refused before the file is opened (and emptied), so a file
    // already there keeps its contents.
    if ((depth != 4 && depth != 8 && depth != 32) || !image->cpPixels || (depth != 32 && !image->palette) ||
        image->width <= 0 || image->height <= 0) {
        return nullptr;
    }
    RwStream *const stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMWRITE, imageName);
    if (!stream) {
        return nullptr;
    }
    png_structp png =
        png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning, nullptr, PngMalloc, PngFree);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        if (png) {
            png_destroy_write_struct(&png, nullptr);
        }
        RwStreamClose(stream, nullptr);
        return nullptr;
    }
    png_colorp volatile colours = nullptr;
    png_bytep volatile alphas = nullptr;
    png_bytepp volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_free(png, rows);
        png_free(png, alphas);
        png_free(png, colours);
        png_destroy_write_struct(&png, &info);
        RwStreamClose(stream, nullptr);
        return nullptr;
    }
    png_set_write_fn(png, stream, PngWrite, PngFlush);
    const int colourType = depth == 32 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_PALETTE;
    const int bitDepth = depth == 4 ? 4 : 8;
    png_set_IHDR(png, info, static_cast<png_uint_32>(image->width), static_cast<png_uint_32>(image->height), bitDepth,
                 colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (depth != 32) {
        const int entries = 1 << depth;
        colours = static_cast<png_colorp>(png_malloc(png, sizeof(png_color) * entries));
        alphas = static_cast<png_bytep>(png_malloc(png, entries));
        for (int i = 0; i < entries; ++i) {
            colours[i].red = image->palette[i].red;
            colours[i].green = image->palette[i].green;
            colours[i].blue = image->palette[i].blue;
            alphas[i] = image->palette[i].alpha;
        }
        png_set_PLTE(png, info, colours, entries);
        png_set_tRNS(png, info, alphas, entries, nullptr);
    }
    png_write_info(png, info);
    png_set_packing(png);
    rows = static_cast<png_bytepp>(png_malloc(png, sizeof(png_bytep) * image->height));
    for (RwInt32 y = 0; y < image->height; ++y) {
        rows[y] = image->cpPixels + size_t(y) * image->stride;
    }
    png_write_image(png, rows);
    png_write_end(png, info);
    png_free(png, rows);
    rows = nullptr;
    png_free(png, alphas);
    alphas = nullptr;
    png_free(png, colours);
    colours = nullptr;
    png_destroy_write_struct(&png, &info);
    if (!RwStreamClose(stream, nullptr)) {
        return nullptr;
    }
    return image;
}
