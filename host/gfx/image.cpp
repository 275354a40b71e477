#include "host/gfx/image.h"

#include "host/gfx/gfx_types.h"

#include <png.h>

#include <cstring>

namespace gfx {

namespace {

// Pixels 0xAARRGGBB sit in memory as B, G, R, A on a little-endian machine; the packing below
// does not depend on that.
std::vector<uint8_t> ToBgra(const Image &image)
{
    std::vector<uint8_t> bytes(image.pixels.size() * 4);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint32_t p = image.pixels[i];
        bytes[i * 4 + 0] = uint8_t(p);
        bytes[i * 4 + 1] = uint8_t(p >> 8);
        bytes[i * 4 + 2] = uint8_t(p >> 16);
        bytes[i * 4 + 3] = uint8_t(p >> 24);
    }
    return bytes;
}

bool FinishRead(png_image *png, Image *image, std::string *error)
{
    png->format = PNG_FORMAT_BGRA;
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
    for (size_t i = 0; i < image->pixels.size(); ++i)
        image->pixels[i] = uint32_t(bytes[i * 4]) | (uint32_t(bytes[i * 4 + 1]) << 8) |
                           (uint32_t(bytes[i * 4 + 2]) << 16) | (uint32_t(bytes[i * 4 + 3]) << 24);
    png_image_free(png);
    return true;
}

}  // namespace

bool WritePng(const std::string &path, const Image &image, std::string *error)
{
    if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t(image.width) * image.height) {
        if (error != nullptr)
            *error = "empty or inconsistent image";
        return false;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_BGRA;
    const std::vector<uint8_t> bytes = ToBgra(image);
    if (png_image_write_to_file(&png, path.c_str(), 0, bytes.data(), 0, nullptr) == 0) {
        if (error != nullptr)
            *error = png.message;
        return false;
    }
    return true;
}

bool ReadPng(const std::string &path, Image *image, std::string *error)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        if (error != nullptr)
            *error = png.message;
        return false;
    }
    return FinishRead(&png, image, error);
}

bool DecodePng(const uint8_t *data, size_t size, Image *image, std::string *error)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (data == nullptr || png_image_begin_read_from_memory(&png, data, size) == 0) {
        if (error != nullptr)
            *error = data == nullptr ? "no data" : png.message;
        return false;
    }
    return FinishRead(&png, image, error);
}

}  // namespace gfx
