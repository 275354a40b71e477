/*
 * Encodes the pixels into a temporary file beside the target and renames it into place once the
 * PNG is complete and closed, so a failed encoding leaves an earlier picture as it was. Success
 * and failure in the library both run through the same clean-up.
 */
#include "framework/screenshot.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

bool WriteScreenshotPng(const std::filesystem::path &path, const uint32_t *argb, int width, int height)
{
    if (!argb || width <= 0 || height <= 0)
        return false;
    const std::filesystem::path temporary = path.string() + ".tmp";
    std::FILE *file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Built before the setjmp, so a longjmp does not skip its construction or its destructor.
    std::vector<png_byte> row(size_t(width) * 3);
    volatile bool ok = false;  // survives a longjmp from the library
    // An error in the libpng calls below comes back here with a non-zero value, which skips the
    // block and leaves ok false.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            const uint32_t *const source = argb + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x) {
                // Alpha is dropped: 0xFF336699 gives the bytes 0x33, 0x66 and 0x99, as each cast
                // keeps the low eight bits.
                row[size_t(x) * 3 + 0] = png_byte(source[x] >> 16);
                row[size_t(x) * 3 + 1] = png_byte(source[x] >> 8);
                row[size_t(x) * 3 + 2] = png_byte(source[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // The close stands first in the condition so that it runs even after a failed encoding. Its
    // result counts because buffered bytes may fail to reach the disk only now.
    const bool written = std::fclose(file) == 0 && ok;
    std::error_code error;
    if (written)
        std::filesystem::rename(temporary, path, error);
    if (!written || error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}
