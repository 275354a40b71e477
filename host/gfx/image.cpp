/*
 * Converts frames of 0xAARRGGBB words to PNG data and back through libpng's simplified API, with a
 * temporary packed byte buffer between the two forms in both directions. Encoding builds the
 * complete PNG in memory before anything is handed on to be written to a path. Reading from a file
 * and from memory differ only in how the png_image is begun; both then share one step that checks
 * the size, decodes and repacks the pixels.
 */
#include "host/gfx/image.h"

#include "host/gfx/gfx_types.h"
#include "host/os/whole_file.h"

#include <png.h>

#include <algorithm>
#include <cassert>
#include <cstring>

namespace gfx {

namespace {

// Pixels 0xAARRGGBB sit in memory as B, G, R, A on a little-endian machine; the packing below
// does not depend on that. Without alpha each pixel is B, G, R.
std::vector<uint8_t> ToBgr(const Image &image, bool alpha)
{
    const size_t channels = alpha ? 4 : 3;
    std::vector<uint8_t> bytes(image.pixels.size() * channels);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint32_t p = image.pixels[i];
        bytes[i * channels + 0] = uint8_t(p);
        bytes[i * channels + 1] = uint8_t(p >> 8);
        bytes[i * channels + 2] = uint8_t(p >> 16);
        if (alpha)
            bytes[i * channels + 3] = uint8_t(p >> 24);
    }
    return bytes;
}

// Takes a png_image whose header has been read and releases it on every return. The caller's image
// is changed only after decoding succeeds, so a failed read leaves its old contents.
bool FinishRead(png_image *png, Image *image, std::string *error)
{
    // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from the format: four
    // bytes a pixel here, even for a file without alpha.
    png->format = PNG_FORMAT_BGRA;
    // The header's dimensions are checked before they size a buffer. The product is taken in 64
    // bits: 65536 x 65536 x 4 would wrap to 0 in 32.
    if (png->width == 0 || png->height == 0 || uint64_t(png->width) * png->height * 4 > kLargestAllocation) {
        if (error != nullptr)
            *error = "PNG size out of range";
        png_image_free(png);
        return false;
    }
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(*png));
    if (png_image_finish_read(png, nullptr, bytes.data(), 0, nullptr) == 0) {
        if (error != nullptr)
            *error = png->message;
        png_image_free(png);
        return false;
    }
    image->width = png->width;
    image->height = png->height;
    image->pixels.resize(size_t(png->width) * png->height);
    // Shifts rebuild the word whatever the byte order of the machine: bytes 33 22 11 FF become
    // 0xFF112233.
    for (size_t i = 0; i < image->pixels.size(); ++i)
        image->pixels[i] = uint32_t(bytes[i * 4]) | (uint32_t(bytes[i * 4 + 1]) << 8) |
                           (uint32_t(bytes[i * 4 + 2]) << 16) | (uint32_t(bytes[i * 4 + 3]) << 24);
    png_image_free(png);
    return true;
}

}  // namespace

bool EncodePng(const Image &image, std::vector<uint8_t> *png, std::string *error)
{
    if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t(image.width) * image.height) {
        if (error != nullptr)
            *error = "empty or inconsistent image";
        return false;
    }
    // A single pixel with alpha below 0xFF gives the whole file an alpha channel.
    const bool alpha =
        std::any_of(image.pixels.begin(), image.pixels.end(), [](uint32_t p) { return (p >> 24) != 0xFF; });
    png_image header;
    std::memset(&header, 0, sizeof header);
    header.version = PNG_IMAGE_VERSION;
    header.width = image.width;
    header.height = image.height;
    header.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    const std::vector<uint8_t> bytes = ToBgr(image, alpha);
    // The first call sizes the file, the second writes it.
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&header, nullptr, &size, 0, bytes.data(), 0, nullptr) == 0) {
        if (error != nullptr)
            *error = header.message;
        return false;
    }
    png->resize(size);
    [[maybe_unused]] const png_alloc_size_t sized = size;
    // On entry size is the room in the buffer, on return the bytes written.
    if (png_image_write_to_memory(&header, png->data(), &size, 0, bytes.data(), 0, nullptr) == 0) {
        if (error != nullptr)
            *error = header.message;
        return false;
    }
    // The second pass writes the same bytes the first one counted.
    assert(size == sized);
    png->resize(size);
    return true;
}

bool WritePng(const std::string &path, const Image &image, std::string *error)
{
    std::vector<uint8_t> png;
    // If encoding fails, the && stops before the file at the path is touched.
    return EncodePng(image, &png, error) && OsReplaceFile(path, png.data(), png.size(), error);
}

bool ReadPng(const std::string &path, Image *image, std::string *error)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    // Only a regular file is read, and never waited for (a FIFO would hold the reader for ever).
    OsReadResult why = OsReadResult::Failed;
    std::FILE *const file = OsOpenRegularFileStream(path, &why);
    if (file == nullptr) {
        if (error != nullptr)
            *error = path + ": " + OsReadResultText(why);
        return false;
    }
    if (png_image_begin_read_from_stdio(&png, file) == 0) {
        if (error != nullptr)
            *error = png.message;
        std::fclose(file);
        return false;
    }
    // libpng reads the pixel data from the stream during this call, so the file is closed only
    // afterwards.
    const bool read = FinishRead(&png, image, error);
    std::fclose(file);
    return read;
}

bool DecodePng(const uint8_t *data, size_t size, Image *image, std::string *error)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    // The null test comes first, so png.message is used only when libpng has set it.
    if (data == nullptr || png_image_begin_read_from_memory(&png, data, size) == 0) {
        if (error != nullptr)
            *error = data == nullptr ? "no data" : png.message;
        return false;
    }
    return FinishRead(&png, image, error);
}

}  // namespace gfx
