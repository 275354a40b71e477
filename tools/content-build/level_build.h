// Builds a level stream from its description: resources embedded from the folder's built
// files (texture dictionaries, clumps, the world geometry made from a world description, text
// files) or named for loading from a file at run time, the entity-name list, entity creation
// chunks with their attribute packets, and messages, in the order the description gives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "level_text.h"
#include "shape_build.h"

namespace content {

// What the rest of the folder built, by source stem.
struct BuiltContent {
    std::map<std::string, std::vector<uint8_t>> dictionaries;  // NAME.tex -> dictionary chunk
    std::map<std::string, std::vector<uint8_t>> clumps;        // NAME.clump -> clump chunk
    std::map<std::string, WorldAtomics> worlds;                // NAME.world -> sector atomics
    std::map<std::string, std::vector<uint8_t>> waves;         // NAME.sounds -> wave dictionary
    std::map<std::string, std::vector<uint8_t>> railPaths;     // NAME.railpath -> rail path resource
    std::map<std::string, std::vector<uint8_t>> splines;       // NAME.spline -> spline chunk
    std::map<std::string, std::vector<uint8_t>> meshes;        // NAME.navmesh -> navigation mesh resource
    std::map<std::string, std::vector<uint8_t>> particleBanks;  // NAME.particles -> particle bank
    std::map<std::string, std::vector<uint8_t>> animations;    // NAME/CLIP (of NAME.character) -> animation
    std::map<std::string, std::vector<uint8_t>> collisions;    // NAME.world -> static world collision
    std::map<std::string, std::vector<uint8_t>> lightVolumes;  // NAME.lightvolume -> "LVO" resource
    std::map<std::string, std::vector<uint8_t>> uvAnimations;  // NAME.uvanim -> "UVA" resource
    std::map<std::string, std::vector<uint8_t>> maestros;      // NAME.maestro -> maestro chunk
};

bool BuildLevel(const LevelText &level, const BuiltContent &built, const std::filesystem::path &folder,
                const std::string &file, std::vector<uint8_t> *bytes, std::string *error);

}  // namespace content
