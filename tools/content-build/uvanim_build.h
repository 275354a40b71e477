// UV animations (*.uvanim): texture-coordinate animations of materials, such as a belt's texture
// running along it; each file becomes the UV animation dictionary NAME.uva (the "UVA" resource the
// game makes current before the models that play them load), and clumps name the animation
// their materials play. content/README.md describes the text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/world/uvanim.h"

struct RpAtomic;

namespace content {

// The texture's place at a time: moved along u and v (in texture repeats), turned about its
// centre (degrees) and scaled.
struct UVAnimKey {
    float time = 0;
    float moveU = 0, moveV = 0;
    float turn = 0;
    float scaleU = 1, scaleV = 1;
    int line = 0;
};

struct UVAnimation {
    std::string name;
    float duration = 0;
    std::vector<UVAnimKey> keys;
    int line = 0;
};

struct UVAnimText {
    std::vector<UVAnimation> animations;
};

// False with "FILE:LINE: what is wrong" in error.
bool ParseUVAnimations(const std::string &text, const std::string &file, UVAnimText *out, std::string *error);
// The engine's UV animation of one node on the base texture's channel, its keys in the
// parameter scheme (the caller destroys it); null when it cannot be made.
RpUVAnim *MakeUVAnimation(const UVAnimation &animation);
// Every material of the atomic's geometry plays the animation on its base texture, through the
// material effects' UV transform, which the atomic is drawn with.
bool PlayUVAnimationOn(RpAtomic *atomic, const UVAnimation &animation);
// The dictionary chunk (0x2B) of the file's animations.
bool BuildUVAnimDictionary(const UVAnimText &text, const std::string &file, std::vector<uint8_t> *bytes,
                           std::string *error);

}  // namespace content
