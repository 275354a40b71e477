// Particle banks from their text descriptions (*.particles): emitters with keyframes given at
// a few ages and filled in every 10 ms, scripts of emitters, and an atlas laid out from PNG
// images of the source folder. content/README.md describes the directives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "render/particles/particle_bank_format.h"

namespace content {

// A PNG placed into the atlas with its top-left corner at pixel (x, y).
struct AtlasImage {
    std::string file;
    uint32_t x = 0, y = 0;
    int line = 0;
};

struct ParticleText {
    ParticleBankRecord bank;  // emitters with their keyframes filled in, scripts, atlas size
    std::vector<AtlasImage> images;
};

// False with "FILE:LINE: what is wrong" in error.
bool ParseParticles(const std::string &text, const std::string &file, ParticleText *out, std::string *error);
// Lays the images (read from the folder; needs the engine started) into the atlas and writes
// the bank's bytes.
bool BuildParticleBank(ParticleText *description, const std::filesystem::path &folder, const std::string &file,
                       std::vector<uint8_t> *out, std::string *error);

}  // namespace content
