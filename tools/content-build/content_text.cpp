/*
 * Parses the line-based descriptions of textures, worlds and clumps into plain structures.
 * ForEachLine hands each line's words and number to a lambda, which picks the directive by w[0],
 * checks its arguments and stores the result in out, or puts the reason in why and returns false.
 * The directives share helpers: ParseShape reads quads and boxes through a Cursor, and ParseBone
 * serves clumps and characters alike. The lambdas read w[0] untested, so they rely on getting at
 * least one word. After a refusal, out still holds what earlier lines added.
 */
#include "content_text.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "text_words.h"

namespace content {

namespace {

// The largest texture side and quad tessellation the tool accepts.
constexpr int kMaxSide = 1024;
// The messages for 'cells' and 'texture' spell out 64 and 1024, so a new limit has to be written
// there too.
constexpr int kMaxCells = 64;

bool Integer(const std::string &word, int lo, int hi, int *out)
{
    // strtol sets errno on overflow but does not clear it on success, so an older ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    // The whole word has to be the number: an empty word leaves end at its start, and '12px' stops
    // it at 'p'.
    if (end == word.c_str() || *end != '\0' || errno == ERANGE || v < lo || v > hi) {
        return false;
    }
    *out = int(v);
    return true;
}

}  // namespace

// RRGGBB or RRGGBBAA in hexadecimal.
bool ColourOf(const std::string &word, Colour *out)
{
    if (word.size() != 6 && word.size() != 8) {
        return false;
    }
    // strtoul alone would let through a sign, leading space or '0x': '0x12AB' has six characters
    // and would pass as a colour.
    for (char c : word) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    // FF8000 gives 255, 128, 0 with alpha 255 filled in; FF800040 gives the same colour with alpha
    // 64.
    const unsigned long v = std::strtoul(word.c_str(), nullptr, 16);
    if (word.size() == 6) {
        *out = Colour{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255};
    } else {
        *out = Colour{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    }
    return true;
}

namespace {

// A reading position in one line's words. It keeps a reference, so the words have to outlive it.
struct Cursor {
    const std::vector<std::string> &words;
    size_t at;
    bool Vec(Vec3 *v)
    {
        if (at + 3 > words.size()) {
            return false;
        }
        const bool ok = Number(words[at], &v->x) && Number(words[at + 1], &v->y) && Number(words[at + 2], &v->z);
        // Moves on even when a word was no number; callers give up on false, so the position no
        // longer matters then.
        at += 3;
        return ok;
    }
    bool More() const { return at < words.size(); }
};

// The options after a shape's geometry: uv U V, cells N, light COLOUR...
bool ShapeOptions(Cursor &c, Shape *shape, std::string *why)
{
    while (c.More()) {
        const std::string &option = c.words[c.at++];
        if (option == "uv") {
            if (c.at + 2 > c.words.size() || !Number(c.words[c.at], &shape->uRepeat) ||
                !Number(c.words[c.at + 1], &shape->vRepeat)) {
                *why = "'uv' needs two numbers";
                return false;
            }
            c.at += 2;
        } else if (option == "cells") {
            if (!c.More() || !Integer(c.words[c.at], 1, kMaxCells, &shape->cells)) {
                *why = "'cells' needs a count from 1 to 64";
                return false;
            }
            ++c.at;
        } else if (option == "light") {
            // Takes colours until a word is not one, so 'light FF0000 cells 4' stops at 'cells'
            // and leaves it to the outer loop.
            while (c.More()) {
                Colour colour;
                if (!ColourOf(c.words[c.at], &colour)) {
                    break;
                }
                shape->light.push_back(colour);
                ++c.at;
            }
            // Counts the colours of an earlier 'light' on the same shape too, so giving one colour
            // twice makes 2 and is refused.
            const size_t n = shape->light.size();
            if (n != 1 && !(n == 4 && shape->kind == Shape::Kind::Quad)) {
                *why = shape->kind == Shape::Kind::Quad ? "'light' needs one or four colours (RRGGBB)"
                                                        : "'light' needs one colour (RRGGBB)";
                return false;
            }
        } else {
            *why = "unknown option '" + option + "'";
            return false;
        }
    }
    return true;
}

}  // namespace

// quad TEXTURE X Y Z (four times) [options] or box TEXTURE MINX MINY MINZ MAXX MAXY MAXZ [options]
bool ParseShape(const std::vector<std::string> &words, Shape *shape, std::string *why)
{
    if (words.size() < 2) {
        *why = "'" + words[0] + "' needs a texture name";
        return false;
    }
    shape->texture = words[1];
    Cursor c{words, 2};
    if (words[0] == "quad") {
        shape->kind = Shape::Kind::Quad;
        for (Vec3 &corner : shape->corners) {
            if (!c.Vec(&corner)) {
                *why = "'quad' needs four corners of three numbers";
                return false;
            }
        }
    } else {
        // Any first word but 'quad' is read as a box, so callers check the directive before they
        // call.
        shape->kind = Shape::Kind::Box;
        if (!c.Vec(&shape->min) || !c.Vec(&shape->max)) {
            *why = "'box' needs two corners of three numbers";
            return false;
        }
        // Equal values are refused too, so an accepted box has some thickness on each axis.
        if (shape->min.x >= shape->max.x || shape->min.y >= shape->max.y || shape->min.z >= shape->max.z) {
            *why = "a box's first corner must be below its second on every axis";
            return false;
        }
    }
    return ShapeOptions(c, shape, why);
}


bool ParseColour(const std::string &word, Colour *out) { return ColourOf(word, out); }

bool ParseTextures(const std::string &text, const std::string &file, std::vector<TextureRecipe> *out,
                   std::string *error)
{
    return ForEachLine(text, file, error, [&](const std::vector<std::string> &w, int line, std::string *why) {
        if (w[0] != "texture") {
            *why = "unknown directive '" + w[0] + "'";
            return false;
        }
        TextureRecipe r;
        r.line = line;
        if (w.size() < 5 || !Integer(w[3], 1, kMaxSide, &r.width) || !Integer(w[4], 1, kMaxSide, &r.height)) {
            *why = "'texture' needs a name, a kind, and a width and height from 1 to 1024";
            return false;
        }
        r.name = w[1];
        r.kind = w[2];
        if (r.name.size() > 31) {
            *why = "a texture name holds at most 31 characters";
            return false;
        }
        for (size_t i = 5; i < w.size(); ++i) {
            Colour colour;
            int n = 0;
            // Colours are tried first: '001000' is a colour, while '16' is too short for one and
            // becomes a number. The two are gathered apart, so only the order within each list
            // counts.
            if (w[i].size() >= 6 && ColourOf(w[i], &colour)) {
                r.colours.push_back(colour);
            } else if (Integer(w[i], 1, kMaxSide, &n)) {
                r.numbers.push_back(n);
            } else {
                *why = "'" + w[i] + "' is neither a size nor a colour (RRGGBB)";
                return false;
            }
        }
        // Width and height are already in r, so these count what follows them: 'bricks' takes two
        // numbers and two colours, 'buttons' one number and four colours.
        const size_t numbers = r.kind == "bricks" ? 2 : 1;
        const size_t colours = r.kind == "buttons" ? 4 : 2;
        const bool known = r.kind == "checker" || r.kind == "bricks" || r.kind == "planks" || r.kind == "digits" ||
                           r.kind == "badge" || r.kind == "frame" || r.kind == "buttons";
        if (!known || r.numbers.size() != numbers || r.colours.size() != colours) {
            *why = "kinds: 'checker CELL A B', 'bricks WIDTH HEIGHT BRICK MORTAR', 'planks COUNT WOOD SEAM', "
                   "'digits STROKE INK PAPER', 'badge RIM FACE EDGE', 'frame RIM FACE EDGE', "
                   "'buttons RIM WIDE LEFT RIGHT EDGE'";
            return false;
        }
        // 8 by 12 passes; 8 by 10 does not, as 10 leaves 2 when divided by 4.
        if (r.kind == "buttons" && (r.width < 8 || r.height < 8 || r.width % 2 || r.height % 4)) {
            *why = "a 'buttons' sheet is at least 8 texels each way, its width even, its height a multiple of 4";
            return false;
        }
        if (r.kind == "digits" && r.width % 10 != 0) {
            *why = "a 'digits' strip is ten cells wide: its width is a multiple of 10";
            return false;
        }
        // Also compares with recipes that were in out before this call.
        for (const TextureRecipe &other : *out) {
            if (other.name == r.name) {
                *why = "texture '" + r.name + "' is described twice";
                return false;
            }
        }
        out->push_back(r);
        return true;
    });
}

bool ParseWorld(const std::string &text, const std::string &file, WorldText *out, std::string *error)
{
    return ForEachLine(text, file, error, [&](const std::vector<std::string> &w, int line, std::string *why) {
        if (w[0] == "bounds") {
            Cursor c{w, 1};
            // Seven words are the directive and two corners. The values go straight into out, so a
            // later 'bounds' line replaces an earlier one.
            if (w.size() != 7 || !c.Vec(&out->boundsMin) || !c.Vec(&out->boundsMax)) {
                *why = "'bounds' needs two corners of three numbers";
                return false;
            }
            return true;
        }
        if (w[0] == "split") {
            Split s;
            if (w.size() != 3 || w[1].size() != 1 || std::string("xyz").find(w[1][0]) == std::string::npos ||
                !Number(w[2], &s.value)) {
                *why = "'split' needs an axis (x, y or z) and a coordinate";
                return false;
            }
            s.axis = w[1][0];
            out->splits.push_back(s);
            return true;
        }
        if (w[0] == "quad" || w[0] == "box") {
            Shape shape;
            shape.line = line;
            if (!ParseShape(w, &shape, why)) {
                return false;
            }
            out->shapes.push_back(shape);
            return true;
        }
        if (w[0] == "occluder") {
            // The occlusion tree's prepared ring holds 16 points: longer polygons are refused.
            const size_t corners = (w.size() - 1) / 3;
            // 13 words make (13 - 1) / 3 = 4 corners. The division drops a remainder, so it is
            // tested apart: 12 words would otherwise pass as 3 corners.
            if ((w.size() - 1) % 3 != 0 || corners < 3 || corners > 15) {
                *why = "'occluder' needs 3 to 15 corners of three numbers";
                return false;
            }
            Cursor c{w, 1};
            std::vector<Vec3> polygon(corners);
            for (Vec3 &corner : polygon) {
                if (!c.Vec(&corner)) {
                    *why = "'occluder' needs 3 to 15 corners of three numbers";
                    return false;
                }
            }
            out->occluders.push_back(polygon);
            return true;
        }
        *why = "unknown directive '" + w[0] + "'";
        return false;
    });
}

// Checks one bone line and appends it, for clumps and characters alike; kind only fills the
// messages. A list built from empty has unique ids, one root at its start and each parent before
// its children, so it holds no cycle and one forward pass can resolve the parents.
bool ParseBone(const std::vector<std::string> &w, int line, const char *kind, std::vector<Bone> *bones,
               std::string *why)
{
    uint32_t id = 0, parent = 0;
    Bone bone;
    // The ids are read unsigned but capped at 0x7FFFFFFF, so the casts to int below keep their
    // value.
    if (w.size() != 6 || !Whole(w[1], 1, 0x7FFFFFFF, &id) || !Whole(w[2], 0, 0x7FFFFFFF, &parent) ||
        !Number(w[3], &bone.joint.x) || !Number(w[4], &bone.joint.y) || !Number(w[5], &bone.joint.z)) {
        *why = "'bone' needs a node id (1 and up), its parent's id (0 for the root) and the joint X Y Z";
        return false;
    }
    const auto described = [bones](uint32_t node) {
        for (const Bone &b : *bones) {
            if (uint32_t(b.id) == node) {
                return true;
            }
        }
        return false;
    };
    if (described(id)) {
        *why = "bone " + w[1] + " is described twice";
        return false;
    }
    // After 'bone 1 0', a bone 2 with parent 1 passes, while a bone 3 with parent 0 is a second
    // root and is refused. A bone naming itself as parent fails too, as it is not in the list yet.
    if (parent == 0 ? !bones->empty() : !described(parent)) {
        *why = parent == 0 ? std::string("a ") + kind + " has one root bone, the first"
                           : "the parent bone " + w[2] + " must be described before it";
        return false;
    }
    if (bones->size() >= kMaxBones) {
        *why = std::string("a ") + kind + " has at most " + std::to_string(kMaxBones) + " bones";
        return false;
    }
    bone.id = int(id);
    bone.parent = int(parent);
    bone.line = line;
    bones->push_back(bone);
    return true;
}

// Unlike ParseCharacter this has no check after the last line, so a clump without bones or shapes
// is accepted here.
bool ParseClump(const std::string &text, const std::string &file, ClumpText *out, std::string *error)
{
    return ForEachLine(text, file, error, [&](const std::vector<std::string> &w, int line, std::string *why) {
        if (w[0] == "bone") {
            return ParseBone(w, line, "clump", &out->bones, why);
        }
        if (w[0] == "colour") {
            if (w.size() != 2 || !ColourOf(w[1], &out->colour)) {
                *why = "'colour' needs one colour (RRGGBB or RRGGBBAA)";
                return false;
            }
            return true;
        }
        if (w[0] == "quad" || w[0] == "box") {
            Shape shape;
            shape.line = line;
            if (!ParseShape(w, &shape, why)) {
                return false;
            }
            out->shapes.push_back(shape);
            return true;
        }
        if (w[0] == "unlit") {
            if (w.size() != 1) {
                *why = "'unlit' takes nothing";
                return false;
            }
            out->unlit = true;
            return true;
        }
        if (w[0] == "uvanim") {
            // A name already stored marks a second 'uvanim', which is refused; 'colour' and
            // 'unlit' may be repeated.
            if (w.size() != 2 || !out->uvAnimation.empty()) {
                *why = "'uvanim' comes once and names a UV animation";
                return false;
            }
            out->uvAnimation = w[1];
            out->uvAnimationLine = line;
            return true;
        }
        *why = "unknown directive '" + w[0] + "'";
        return false;
    });
}

}  // namespace content
