// Writes a frame of 0xAARRGGBB pixels as an 8-bit RGB PNG file.
#pragma once

#include <cstdint>
#include <filesystem>

bool WriteScreenshotPng(const std::filesystem::path &path, const uint32_t *argb, int width, int height);
