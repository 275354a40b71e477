// The text descriptions content/ keeps: texture recipes (*.tex), worlds (*.world) and clumps
// (*.clump), one directive a line, '#' to the end of a line a comment. content/README.md
// describes every directive.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct Colour {
    uint8_t r = 255, g = 255, b = 255, a = 255;
};

// texture NAME KIND WIDTH HEIGHT ARGS...
struct TextureRecipe {
    std::string name;
    std::string kind;  // checker, bricks, planks, digits, badge
    int width = 0, height = 0;
    std::vector<int> numbers;     // the kind's whole-number arguments
    std::vector<Colour> colours;  // the kind's colours
    int line = 0;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

// A shape of a world or clump: a quad (four corners, tessellated into cells) or a box.
struct Shape {
    enum class Kind { Quad, Box } kind = Kind::Quad;
    std::string texture;
    std::array<Vec3, 4> corners{};  // quad corners, in order round the quad
    Vec3 min, max;                  // box
    float uRepeat = 1, vRepeat = 1;
    int cells = 1;              // quad: cells along each side
    std::vector<Colour> light;  // quad: one or four corner colours; box: one colour
    int group = 0;              // a character's bone the shape moves with (its vertices stay apart)
    int line = 0;
};

struct Split {
    char axis = 'x';
    float value = 0;
};

struct WorldText {
    Vec3 boundsMin{-100, -100, -100}, boundsMax{100, 100, 100};
    std::vector<Split> splits;
    std::vector<Shape> shapes;
    // Flat convex polygons that hide what lies behind them, corners in order (3 to 15).
    std::vector<std::vector<Vec3>> occluders;
};

// A node of a model's animation hierarchy ('bone ID PARENT X Y Z'): its node id (1 and up), its
// parent's (0 for the root, which comes first) and its joint, from the parent's joint (the
// root's from the model's origin).
struct Bone {
    int id = 0;
    int parent = 0;
    Vec3 joint;
    int line = 0;
};
// The most bones a model has (one skin palette draws as many).
constexpr size_t kMaxBones = 64;
// Checks a 'bone' line against the bones before it and appends it; false with the reason, which
// calls the model by its kind ("character", "clump").
bool ParseBone(const std::vector<std::string> &words, int line, const char *kind, std::vector<Bone> *bones,
               std::string *why);

struct ClumpText {
    std::vector<Shape> shapes;
    Colour colour;            // material colour
    std::string uvAnimation;  // the UV animation its materials play; empty for none
    int uvAnimationLine = 0;
    // No light baked into its vertices, for clumps whose drawing colours them itself (the glows
    // drawn in the additive world).
    bool unlit = false;
    // Frames with node ids under the clump's frame (mounts, for instance), with the animation
    // hierarchy over them; the clump's atomic stays on its own frame, unskinned.
    std::vector<Bone> bones;
};

// RRGGBB or RRGGBBAA in hexadecimal.
bool ParseColour(const std::string &word, Colour *out);

// Each parser returns false with "FILE:LINE: what is wrong" in error.
bool ParseTextures(const std::string &text, const std::string &file, std::vector<TextureRecipe> *out,
                   std::string *error);
bool ParseWorld(const std::string &text, const std::string &file, WorldText *out, std::string *error);
bool ParseClump(const std::string &text, const std::string &file, ClumpText *out, std::string *error);
// One shape line (its words from 'quad' or 'box' on) and one colour word; false with the
// reason in why.
bool ParseShape(const std::vector<std::string> &words, Shape *shape, std::string *why);
bool ColourOf(const std::string &word, Colour *out);

}  // namespace content
