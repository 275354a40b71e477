// Builds engine objects from the text descriptions: a texture dictionary from recipes, a world
// with prelit, textured sectors split by the description's planes, and a clump of one lit,
// textured atomic; and writes each as the chunk stream the engine's readers load.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "content_text.h"
#include "uvanim_build.h"

struct RpClump;
struct RpGeometry;
struct RpHAnimHierarchy;
struct RwFrame;
struct RwStream;
struct RwTexDictionary;
struct RwTexture;

namespace content {

// Textures by name, for the shapes that name them.
using TextureSet = std::map<std::string, RwTexture *>;

// The chunk bytes, or false with the reason in error.
bool BuildTextureDictionary(const std::vector<TextureRecipe> &recipes, TextureSet *textures,
                            std::vector<uint8_t> *bytes, std::string *error);
bool BuildWorld(const WorldText &world, const TextureSet &textures, const std::string &file,
                std::vector<uint8_t> *bytes, std::string *error);
// A clump that names a UV animation finds it among the folder's animations, by name.
using UVAnimationSet = std::map<std::string, UVAnimation>;
bool BuildClump(const ClumpText &clump, const TextureSet &textures, const UVAnimationSet &uvAnimations,
                const std::string &file, std::vector<uint8_t> *bytes, std::string *error);
// The clump's lit, textured geometry as BuildClump makes it (the caller destroys it), with the
// group of each vertex's shape appended to vertexGroups when given; null with the reason.
RpGeometry *MakeClumpGeometry(const ClumpText &clump, const TextureSet &textures, const std::string &file,
                              std::vector<int> *vertexGroups, std::string *error);
// The bones depth first from the root, children in the order given: the hierarchy's node order.
std::vector<size_t> BoneOrder(const std::vector<Bone> &bones);
// A frame for each bone under root, at its joint with its node id, and the animation hierarchy
// over them (nodes in BoneOrder) set on the root bone's frame; null when the bones make none.
// nodeFrames, when given, gets the frames in node order.
RpHAnimHierarchy *AddBoneFrames(const std::vector<Bone> &bones, RwFrame *root,
                                std::vector<RwFrame *> *nodeFrames = nullptr);
// What write puts into a memory stream; false when it fails.
bool StreamBytes(const std::function<bool(RwStream *)> &write, std::vector<uint8_t> *bytes);
// The clump's chunk; false when it cannot be written.
bool WriteClump(RpClump *clump, std::vector<uint8_t> *bytes);
// The world's shapes as the static geometry of a level: one prelit, textured atomic for each
// sector the world's splits make (empty ones left out), each written as the lone atomic chunk
// the world-geometry resource reads, with the box the occlusion system keeps for it (centre,
// three unit axes, three half extents: fifteen floats).
struct WorldAtomics {
    std::vector<std::vector<uint8_t>> atomics;
    std::vector<std::vector<float>> boxes;
    std::vector<std::vector<Vec3>> occluders;  // as the world text gives them
};
bool BuildWorldAtomics(const WorldText &world, const TextureSet &textures, const std::string &file, WorldAtomics *out,
                       std::string *error);
void DestroyTextures(TextureSet *textures);

}  // namespace content
