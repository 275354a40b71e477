/*
 * Flattens a world's quads and boxes into triangle lists and writes them as one little-endian byte
 * stream. BuildWorldCollision sends each shape to Quad, directly or through Box, which makes six
 * quads; Quad appends to the last Subpart and opens a new one when that is full. The stream holds
 * the number of subparts, then for each its triangle count, indices, vertex count and vertices.
 */
#include "collision_build.h"

#include <array>
#include <cstring>

namespace content {

namespace {

// Vertices a subpart may hold (its indices are 16-bit).
constexpr size_t kSubpartVertices = 65535;

struct Subpart {
    std::vector<Vec3> vertices;
    std::vector<uint16_t> indices;
};

// Least significant byte first whatever the host's order: 0x01020304 goes out as 04 03 02 01.
void Word(std::vector<uint8_t> &out, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(word >> (8 * i)));
}

void Float(std::vector<uint8_t> &out, float value)
{
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    Word(out, word);
}

// A quad's two triangles (corners in order round it), into the last subpart with room.
void Quad(std::vector<Subpart> &parts, const std::array<Vec3, 4> &c)
{
    // Vertices come in fours, so a subpart closes at 65532 and its highest index is 65531. A box
    // may be divided between two subparts, as each quad brings its own four vertices.
    if (parts.empty() || parts.back().vertices.size() + 4 > kSubpartVertices)
        parts.emplace_back();
    Subpart &part = parts.back();
    const auto base = uint16_t(part.vertices.size());
    part.vertices.insert(part.vertices.end(), c.begin(), c.end());
    for (const int i : {0, 1, 2, 0, 2, 3})
        part.indices.push_back(uint16_t(base + i));
}

void Box(std::vector<Subpart> &parts, const Vec3 &lo, const Vec3 &hi)
{
    const Vec3 p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z},
                       {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    // Each face counter-clockwise seen from outside.
    const int faces[6][4] = {{4, 7, 6, 5}, {0, 1, 2, 3}, {0, 4, 5, 1}, {2, 6, 7, 3}, {0, 3, 7, 4}, {1, 5, 6, 2}};
    for (const auto &f : faces)
        Quad(parts, {p[f[0]], p[f[1]], p[f[2]], p[f[3]]});
}

}  // namespace

bool BuildWorldCollision(const WorldText &world, std::vector<uint8_t> *bytes, std::string *error)
{
    std::vector<Subpart> parts;
    for (const Shape &shape : world.shapes) {
        if (shape.kind == Shape::Kind::Quad)
            Quad(parts, shape.corners);
        else
            Box(parts, shape.min, shape.max);
    }
    // Tested before bytes is cleared, so a refusal leaves the caller's bytes as they were.
    if (parts.size() > 4096) {
        *error = "the world has more triangles than its static collision can hold";
        return false;
    }
    bytes->clear();
    Word(*bytes, uint32_t(parts.size()));
    for (const Subpart &part : parts) {
        Word(*bytes, uint32_t(part.indices.size() / 3));
        for (const uint16_t index : part.indices) {
            bytes->push_back(uint8_t(index));
            bytes->push_back(uint8_t(index >> 8));
        }
        Word(*bytes, uint32_t(part.vertices.size()));
        for (const Vec3 &v : part.vertices) {
            Float(*bytes, v.x);
            Float(*bytes, v.y);
            Float(*bytes, v.z);
        }
    }
    for (int i = 0; i < 4; ++i)
        Float(*bytes, 0.0f);  // the tree code's offset and scale
    Word(*bytes, 0);          // and its bytes: none
    return true;
}

}  // namespace content
