// Frames read back from the device, and their PNG form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

// A frame of 0xAARRGGBB pixels, rows top to bottom without padding.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// The project's one PNG writer: 8 bits a channel, RGB when every pixel is opaque, else RGBA.
bool EncodePng(const Image &image, std::vector<uint8_t> *png, std::string *error = nullptr);
// Encodes and writes beside the path, then renames over it (host/os/whole_file.h): the path must
// name a regular file or nothing; a symbolic link, a device or a folder there is refused.
bool WritePng(const std::string &path, const Image &image, std::string *error = nullptr);
bool ReadPng(const std::string &path, Image *image, std::string *error = nullptr);
bool DecodePng(const uint8_t *data, size_t size, Image *image, std::string *error = nullptr);

}  // namespace gfx
