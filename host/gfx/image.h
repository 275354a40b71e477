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

bool WritePng(const std::string &path, const Image &image, std::string *error = nullptr);
bool ReadPng(const std::string &path, Image *image, std::string *error = nullptr);
bool DecodePng(const uint8_t *data, size_t size, Image *image, std::string *error = nullptr);

}  // namespace gfx
