// Animated characters (*.character): a skinned clump whose bones are boxes, the animation
// hierarchy over its bones with their node ids, and the character's keyframe animations, one
// directive a line, '#' to the end of a line a comment. content/README.md describes them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "content_text.h"
#include "shape_build.h"

namespace content {

using CharacterBone = Bone;

// A bone's turn about its joint at a time, and how far the joint moves off its rest place.
struct CharacterKey {
    int bone = 0;
    float time = 0;
    char axis = 'x';
    float degrees = 0;
    Vec3 move;
    int line = 0;
};

struct CharacterAnimation {
    std::string name;
    float duration = 0;
    std::vector<CharacterKey> keys;
    int line = 0;
};

struct CharacterText {
    ClumpText body;  // the boxes, each Shape::group the index of its bone in bones
    std::vector<CharacterBone> bones;
    std::vector<CharacterAnimation> animations;
    // Each bone's boxes are an atomic of their own on the bone's frame instead of one skinned
    // atomic: machinery whose parts collide where the animation puts them.
    bool rigid = false;
};

struct BuiltCharacter {
    std::vector<uint8_t> clump;                                   // the clump's chunk
    std::map<std::string, std::vector<uint8_t>> animations;       // name -> animation chunk
};

// False with "FILE:LINE: what is wrong" in error.
bool ParseCharacter(const std::string &text, const std::string &file, CharacterText *out, std::string *error);
// The bones in the hierarchy's order (depth first, children in file order) and the flags of each.
bool BuildCharacter(const CharacterText &character, const TextureSet &textures, const std::string &file,
                    BuiltCharacter *out, std::string *error);

}  // namespace content
