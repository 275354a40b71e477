// Light volumes (*.lightvolume): the colour grid laid over a level's ground that tells what light
// a model standing there receives; each becomes the "LVO" resource the game reads (NAME.lvo).
// content/README.md describes the text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content_text.h"

namespace content {

// grid ORIGINX ORIGINZ CELL COLUMNS ROWS COLOUR / fill COLUMN ROW COLUMNS ROWS COLOUR
struct LightVolumeText {
    float originX = 0, originZ = 0, cell = 1;
    uint32_t columns = 0, rows = 0;
    std::vector<Colour> samples;  // row by row
};

// False with "FILE:LINE: what is wrong" in error.
bool ParseLightVolume(const std::string &text, const std::string &file, LightVolumeText *out, std::string *error);
// Origin x and z, cell size, an unused word, columns, rows, then the red, green and blue planes
// (a byte a sample, row by row), little-endian.
bool BuildLightVolume(const LightVolumeText &volume, const std::string &file, std::vector<uint8_t> *bytes,
                      std::string *error);

}  // namespace content
