/*
 * Turns described shapes into the engine's own objects and streams those out as resource bytes.
 * BuildTextureDictionary comes first: it fills the texture set in which the world and clump
 * builders look up their textures by name, and DestroyTextures gives that set back at the end.
 * Each of those builders has Gather flatten quads and boxes into loose triangles with numbered
 * materials, then has IndexTriangles merge equal corners into 16-bit indexed vertices. The
 * vertices, triangles and materials are copied into sectors or geometries, and StreamBytes
 * collects what the engine writes. Material numbers are positions in Gather's name list, so
 * materials must be appended in that same order.
 */
#include "shape_build.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/pitexdict.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/hanim.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "framework/levels/anim_set.h"
#include "text_words.h"
#include "texture_recipes.h"

namespace content {

namespace {

struct Vertex {
    Vec3 position;
    Vec3 normal;
    float u = 0, v = 0;
    Colour colour;
    bool ownLight = false;  // the shape gave its light (`light`)
    // Copied from the shape by Gather. It is part of the key in IndexTriangles, so corners of
    // different groups stay separate vertices even where they coincide.
    int group = 0;
};

struct Triangle {
    Vertex v[3];
    int material = 0;
};

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A vector of no length gives straight up instead of dividing by zero, so a quad whose first three
// corners lie on one line still gets a usable normal.
Vec3 Normalised(Vec3 a)
{
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return l > 0 ? Vec3{a.x / l, a.y / l, a.z / l} : Vec3{0, 1, 0};
}
Vec3 Lerp(Vec3 a, Vec3 b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t}; }
Colour LerpColour(Colour a, Colour b, float t)
{
    // The difference is taken as an int, so a falling channel works as well as a rising one: from
    // 200 to 100 at t = 0.25 gives 200 - 25 = 175.
    auto ch = [t](uint8_t x, uint8_t y) { return uint8_t(std::lround(x + (y - x) * t)); };
    return Colour{ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}
// Scales the three colour channels, stopping at 255 so that a factor above one cannot wrap round,
// and leaves alpha as it was.
Colour Scaled(Colour c, float k)
{
    auto ch = [k](uint8_t x) { return uint8_t(std::lround(std::min(255.0f, x * k))); };
    return Colour{ch(c.r), ch(c.g), ch(c.b), c.a};
}

// A quad of corners p0..p3 (counter-clockwise seen from its front) in cells x cells, with
// u along p0->p1 and v along p0->p3, and corner colours c0..c3.
void AddQuad(const std::array<Vec3, 4> &p, const std::array<Colour, 4> &c, int cells, float uRepeat, float vRepeat,
             int material, std::vector<Triangle> *out)
{
    // One normal from p0, p1 and p2 serves the whole quad; if p3 lies off their plane, the cells
    // still all carry this normal.
    const Vec3 normal = Normalised(Cross(Sub(p[1], p[0]), Sub(p[2], p[0])));
    // Neighbouring cells compute their common corners separately but from the same i and j, so the
    // values are identical to the bit and IndexTriangles can merge them. With cells = 2 and
    // uRepeat = 4, the middle column has s = 0.5 and u = 2.
    auto at = [&](int i, int j) {
        const float s = float(i) / float(cells), t = float(j) / float(cells);
        // Bilinear over the corners: p0 (0,0), p1 (1,0), p2 (1,1), p3 (0,1).
        Vertex v;
        v.position = Lerp(Lerp(p[0], p[1], s), Lerp(p[3], p[2], s), t);
        v.normal = normal;
        v.u = s * uRepeat;
        v.v = t * vRepeat;
        v.colour = LerpColour(LerpColour(c[0], c[1], s), LerpColour(c[3], c[2], s), t);
        return v;
    };
    for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
            // Both triangles keep the order of p0..p3, so they face the same way as the quad. A
            // quad of 2 x 2 cells makes 8 triangles over 9 distinct points; with cells at 0 it
            // makes none.
            const Vertex a = at(i, j), b = at(i + 1, j), d = at(i + 1, j + 1), e = at(i, j + 1);
            out->push_back(Triangle{{a, b, d}, material});
            out->push_back(Triangle{{a, d, e}, material});
        }
    }
}

// Lighting baked into a box's faces: full from above, less on the sides, least below.
void AddBox(const Shape &s, Colour colour, int material, std::vector<Triangle> *out)
{
    // The corner tables below count on min lying under max on each axis: swapping the two on a
    // single axis would turn the box inside out.
    const Vec3 a = s.min, b = s.max;
    struct Face {
        std::array<Vec3, 4> corners;
        float shade;
    };
    // The order matters: the loop below takes the first two entries as top and bottom and turns
    // the corners of the rest. A channel of 200 becomes 100 on the bottom and 160 on the -z side.
    const Face faces[] = {
        {{Vec3{a.x, b.y, a.z}, Vec3{a.x, b.y, b.z}, Vec3{b.x, b.y, b.z}, Vec3{b.x, b.y, a.z}}, 1.0f},   // top
        {{Vec3{a.x, a.y, a.z}, Vec3{b.x, a.y, a.z}, Vec3{b.x, a.y, b.z}, Vec3{a.x, a.y, b.z}}, 0.5f},   // bottom
        {{Vec3{a.x, a.y, a.z}, Vec3{a.x, b.y, a.z}, Vec3{b.x, b.y, a.z}, Vec3{b.x, a.y, a.z}}, 0.8f},   // -z
        {{Vec3{b.x, a.y, b.z}, Vec3{b.x, b.y, b.z}, Vec3{a.x, b.y, b.z}, Vec3{a.x, a.y, b.z}}, 0.7f},   // +z
        {{Vec3{a.x, a.y, b.z}, Vec3{a.x, b.y, b.z}, Vec3{a.x, b.y, a.z}, Vec3{a.x, a.y, a.z}}, 0.75f},  // -x
        {{Vec3{b.x, a.y, a.z}, Vec3{b.x, b.y, a.z}, Vec3{b.x, b.y, b.z}, Vec3{b.x, a.y, b.z}}, 0.85f},  // +x
    };
    for (size_t i = 0; i < std::size(faces); ++i) {
        const Colour c = Scaled(colour, faces[i].shade);
        // On the sides u runs round the box and v up it: the corners start one later (the
        // winding stays the same).
        const std::array<Vec3, 4> &q = faces[i].corners;
        // On the -z face, for example, u then runs from q[3] to q[0], which is along x from b.x to
        // a.x, and v from q[3] to q[2], which is from a.y up to b.y.
        const std::array<Vec3, 4> corners = i < 2 ? q : std::array<Vec3, 4>{q[3], q[0], q[1], q[2]};
        AddQuad(corners, {c, c, c, c}, 1, s.uRepeat, s.vRepeat, material, out);
    }
}

// The caller owns the material returned. The builders append it to a material list, which takes a
// reference of its own, and then destroy theirs.
RpMaterial *MaterialFor(RwTexture *texture, Colour colour)
{
    RpMaterial *const m = RpMaterialCreate();
    RpMaterialSetTexture(m, texture);
    m->color = RwRGBA{colour.r, colour.g, colour.b, colour.a};
    return m;
}

// The triangles of shapes, with materials numbered in order of first use.
bool Gather(const std::vector<Shape> &shapes, const TextureSet &textures, const std::string &file,
            std::vector<Triangle> *triangles, std::vector<std::string> *materials, std::string *error)
{
    // Stops at the first shape whose texture is unknown, with the triangles of the earlier shapes
    // already in the output. Once this has succeeded, each name in materials is known to be in
    // textures, which is why the builders can use textures.at without checking.
    for (const Shape &s : shapes) {
        if (textures.find(s.texture) == textures.end()) {
            *error = file + ":" + std::to_string(s.line) + ": no texture '" + s.texture + "' is described";
            return false;
        }
        const size_t first = triangles->size();
        auto found = std::find(materials->begin(), materials->end(), s.texture);
        // Taken before the push_back, which may invalidate found. For a new name the distance to
        // the end is just the index it is about to get: with two names in the list, the third gets
        // 2.
        const int material = int(found - materials->begin());
        if (found == materials->end()) {
            materials->push_back(s.texture);
        }
        if (s.kind == Shape::Kind::Quad) {
            std::array<Colour, 4> c{};
            for (int i = 0; i < 4; ++i) {
                // Four lights go one to each corner; with any other number the first lights the
                // whole quad. Without lights the default colour stands in, and ownLight below
                // records that the shape did not choose it.
                c[i] = s.light.empty() ? Colour{} : s.light[s.light.size() == 4 ? i : 0];
            }
            AddQuad(s.corners, c, s.cells, s.uRepeat, s.vRepeat, material, triangles);
        } else {
            AddBox(s, s.light.empty() ? Colour{} : s.light[0], material, triangles);
        }
        // AddQuad and AddBox know nothing of groups or own light, so both are stamped here on the
        // triangles added since first, which are exactly this shape's.
        for (size_t t = first; t < triangles->size(); ++t) {
            for (Vertex &v : (*triangles)[t].v) {
                v.group = s.group;
                v.ownLight = !s.light.empty();
            }
        }
    }
    return true;
}

// Vertices shared between triangles where every attribute agrees.
struct Indexed {
    std::vector<Vertex> vertices;
    std::vector<std::array<uint16_t, 4>> triangles;  // three vertices and the material
};

// Numbers vertices in order of first use and appends to out. A false return means there were too
// many distinct vertices and leaves out half filled.
bool IndexTriangles(const std::vector<const Triangle *> &triangles, Indexed *out)
{
    std::map<std::vector<float>, uint16_t> known;
    for (const Triangle *t : triangles) {
        std::array<uint16_t, 4> record{};
        for (int k = 0; k < 3; ++k) {
            const Vertex &v = t->v[k];
            // Compared exactly, without tolerance. Since the normal takes part, a box keeps three
            // vertices at each corner, one for each face meeting there: 24 vertices for 12
            // triangles. Group and ownLight are included because MakeClumpGeometry reads them from
            // the merged vertex, so merging across them would lose one of the values.
            const std::vector<float> key = {
                v.position.x, v.position.y, v.position.z,      v.normal.x,        v.normal.y,        v.normal.z,
                v.u,          v.v,          float(v.colour.r), float(v.colour.g), float(v.colour.b), float(v.colour.a),
                float(v.group), float(v.ownLight)};
            auto it = known.find(key);
            if (it == known.end()) {
                // The vertices may number 65535, with indices 0 to 65534; the next distinct one is
                // refused, so an index never wraps in its 16 bits.
                if (out->vertices.size() >= 0xFFFF) {
                    return false;
                }
                it = known.emplace(key, uint16_t(out->vertices.size())).first;
                out->vertices.push_back(v);
            }
            record[size_t(k)] = it->second;
        }
        record[3] = uint16_t(t->material);
        out->triangles.push_back(record);
    }
    return true;
}

float Axis(const Vec3 &v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Builds the sector tree from the top down. Each depth uses one split for all its nodes, so n
// splits make 2^n leaves: three splits give eight sectors, some of them possibly empty.
struct TreeBuilder {
    RpWorld *world;
    const std::vector<Split> &splits;
    std::string *error;

    RpSector *Build(const std::vector<const Triangle *> &triangles, size_t depth)
    {
        // With no splits at all, this makes the root itself a leaf.
        if (depth == splits.size()) {
            return Leaf(triangles);
        }
        const Split &split = splits[depth];
        const int axis = split.axis - 'x';
        std::vector<const Triangle *> left, right;
        // Triangles are never cut, so each side may reach over the plane, and these record how
        // far. With a split at x = 10, a triangle with corners at x = 4, 6 and 14 has its centre
        // at 8 and goes left, which moves leftMost to 14. An empty side leaves its value on the
        // plane.
        float leftMost = split.value, rightLeast = split.value;
        for (const Triangle *t : triangles) {
            // The centre alone picks the side, and one exactly on the plane goes right.
            // SplitTriangles uses the same rule, and the two must stay alike for its leaves to
            // match this tree's.
            const float centre =
                (Axis(t->v[0].position, axis) + Axis(t->v[1].position, axis) + Axis(t->v[2].position, axis)) / 3.0f;
            (centre < split.value ? left : right).push_back(t);
        }
        for (const Triangle *t : left) {
            for (const Vertex &v : t->v) {
                leftMost = std::max(leftMost, Axis(v.position, axis));
            }
        }
        for (const Triangle *t : right) {
            for (const Vertex &v : t->v) {
                rightLeast = std::min(rightLeast, Axis(v.position, axis));
            }
        }
        RpSector *const l = Build(left, depth + 1);
        if (!l) {
            return nullptr;
        }
        RpSector *const r = Build(right, depth + 1);
        if (!r) {
            // The left subtree has no parent yet, so nothing else would free it when the right one
            // fails.
            rpWorldDestroyTree(l, false);
            return nullptr;
        }
        // The engine names a plane's axis by the byte offset of the coordinate in a vector of
        // floats: 0 for x, 4 for y, 8 for z.
        RpPlaneSector *const plane = rpPlaneSectorCreate(axis * 4, leftMost, rightLeast, l, r);
        if (plane) {
            plane->value = split.value;
        }
        return reinterpret_cast<RpSector *>(plane);
    }

    RpSector *Leaf(const std::vector<const Triangle *> &triangles)
    {
        Indexed indexed;
        if (!IndexTriangles(triangles, &indexed)) {
            *error = "a world sector holds at most 65535 vertices: split the world further";
            return nullptr;
        }
        RpWorldSector *const sector =
            rpWorldSectorCreate(world, int(indexed.vertices.size()), int(indexed.triangles.size()));
        if (!sector) {
            *error = "cannot make a world sector";
            return nullptr;
        }
        // A leaf without triangles still becomes a sector, since a plane needs both its children,
        // and keeps this box of no size at the origin.
        RwBBox tight = {{0, 0, 0}, {0, 0, 0}};
        for (size_t i = 0; i < indexed.vertices.size(); ++i) {
            const Vertex &v = indexed.vertices[i];
            const RwV3d p = {v.position.x, v.position.y, v.position.z};
            sector->vertices[i] = p;
            sector->preLitLum[i] = RwRGBA{v.colour.r, v.colour.g, v.colour.b, v.colour.a};
            sector->texCoords[0][i] = RwTexCoords{v.u, v.v};
            // The first vertex starts the box afresh; growing it from the zeros above would draw
            // the origin into each sector's box.
            if (i == 0) {
                RwBBoxInitialize(&tight, &p);
            } else {
                RwBBoxAddPoint(&tight, &p);
            }
        }
        for (size_t t = 0; t < indexed.triangles.size(); ++t) {
            const auto &r = indexed.triangles[t];
            // The material number stays the world-wide one, as all sectors share the world's
            // single material list.
            sector->triangles[t] = RpTriangle{{r[0], r[1], r[2]}, r[3]};
        }
        sector->tightBoundingBox = tight;
        return reinterpret_cast<RpSector *>(sector);
    }
};


}  // namespace

bool BuildTextureDictionary(const std::vector<TextureRecipe> &recipes, TextureSet *textures,
                            std::vector<uint8_t> *bytes, std::string *error)
{
    RwTexDictionary *const dict = RwTexDictionaryCreate();
    if (!dict) {
        *error = "cannot make a texture dictionary";
        return false;
    }
    for (const TextureRecipe &r : recipes) {
        const std::vector<Colour> texels = DrawTexture(r);
        // Image and raster are both 32 bits deep, so a texel can be written as one RwRGBA.
        RwImage *const image = RwImageCreate(r.width, r.height, 32);
        RwRaster *const raster = RwRasterCreate(r.width, r.height, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
        if (!image || !RwImageAllocatePixels(image) || !raster) {
            *error = "cannot make texture '" + r.name + "'";
            return false;
        }
        for (int y = 0; y < r.height; ++y) {
            // Rows are found by the image's stride, which may be more than width * 4 where the
            // engine pads them.
            auto *const row = reinterpret_cast<RwRGBA *>(RwImageGetPixels(image) + y * RwImageGetStride(image));
            for (int x = 0; x < r.width; ++x) {
                const Colour &c = texels[size_t(y) * size_t(r.width) + size_t(x)];
                row[x] = RwRGBA{c.r, c.g, c.b, c.a};
            }
        }
        RwRasterSetFromImage(raster, image);
        RwImageDestroy(image);
        RwTexture *const texture = RwTextureCreate(raster);
        RwTextureSetName(texture, r.name.c_str());
        RwTextureSetFilterMode(texture, rwTEXTUREFILTERLINEAR);
        // The dictionary takes over the texture's first reference, and the set takes a second on
        // the next line. That one keeps the texture alive for the later builders after the
        // dictionary is destroyed below.
        RwTexDictionaryAddTexture(dict, texture);
        (*textures)[r.name] = RwTextureAddRef(texture);
    }
    const bool ok =
        StreamBytes([dict](RwStream *stream) { return RwTexDictionaryPIStreamWrite(dict, stream) != nullptr; }, bytes);
    RwTexDictionaryDestroy(dict);
    if (!ok) {
        *error = "cannot write the texture dictionary";
    }
    return ok;
}

bool BuildWorld(const WorldText &text, const TextureSet &textures, const std::string &file, std::vector<uint8_t> *bytes,
                std::string *error)
{
    std::vector<Triangle> triangles;
    std::vector<std::string> materials;
    if (!Gather(text.shapes, textures, file, &triangles, &materials, error)) {
        return false;
    }
    // The engine's box holds its upper corner first and its lower corner second, hence the maximum
    // before the minimum.
    RwBBox box = {{text.boundsMax.x, text.boundsMax.y, text.boundsMax.z},
                  {text.boundsMin.x, text.boundsMin.y, text.boundsMin.z}};
    RpWorld *const world = RpWorldCreate(&box);
    if (!world) {
        *error = "cannot make a world";
        return false;
    }
    // Set before the tree is built, since Leaf fills the colour and texture coordinate arrays of
    // each sector made for this world. Normals are absent: the light of a world is wholly in its
    // vertex colours.
    world->flags = rpWORLDPOSITIONS | rpWORLDPRELIT | rpWORLDTEXTURED;
    world->numTexCoordSets = 1;
    for (const std::string &name : materials) {
        RpMaterial *const m = MaterialFor(textures.at(name), Colour{});
        RpMaterialListAppendMaterial(&world->matList, m);
        RpMaterialDestroy(m);
    }
    // Pointers into triangles, which must not grow or go away while the tree is being built.
    std::vector<const Triangle *> all;
    for (const Triangle &t : triangles) {
        all.push_back(&t);
    }
    TreeBuilder builder{world, text.splits, error};
    RpSector *const root = builder.Build(all, 0);
    // Once the tree is set it belongs to the world, and destroying the world below frees it too.
    bool ok = root && rpWorldSetTree(world, root);
    if (root && !ok) {
        *error = "the world's tree cannot be built (more than 64 splits?)";
    }
    ok = ok && StreamBytes([world](RwStream *stream) { return RpWorldStreamWrite(world, stream) != nullptr; }, bytes);
    // Only fills in a reason where none was given, so the message about the tree is not
    // overwritten.
    if (root && !ok && error->empty()) {
        *error = "cannot write the world";
    }
    RpWorldDestroy(world);
    return ok;
}

namespace {

// The demo's daylight, which the levels bring in their models' vertex colours: a dim bluish
// ambient light and a warm sun shining down along (0.4, -0.8, 0.45). A vertex facing the sun
// gets both, one facing away the ambient light alone; a shape that gives its own `light` keeps it.
constexpr float kAmbient[3] = {0.35f, 0.35f, 0.4f};
constexpr float kSun[3] = {0.85f, 0.8f, 0.7f};
constexpr Vec3 kSunDirection = {0.4f, -0.8f, 0.45f};

// A floor with normal (0, 1, 0) has facing 0.799: red reaches 1.03 and is held at 1, green comes
// to 0.989 and blue to 0.959, which gives (255, 252, 245). A ceiling facing straight down gets
// (89, 89, 102).
RwRGBA DaylightOn(Vec3 normal)
{
    const Vec3 toSun = Normalised({-kSunDirection.x, -kSunDirection.y, -kSunDirection.z});
    const Vec3 n = Normalised(normal);
    // Without the lower limit, a vertex turned from the sun would have light taken away from its
    // ambient share.
    const float facing = std::max(0.0f, n.x * toSun.x + n.y * toSun.y + n.z * toSun.z);
    RwUInt8 channel[3];
    for (int i = 0; i < 3; ++i) {
        const float light = std::min(1.0f, kAmbient[i] + kSun[i] * facing);
        channel[i] = RwUInt8(std::lround(light * 255.0f));
    }
    return RwRGBA{channel[0], channel[1], channel[2], 255};
}

}  // namespace

// The caller owns the geometry returned and must destroy its reference after handing it to an
// atomic; null comes with a reason in error. vertexGroups may be null; otherwise one group per
// merged vertex is appended, in the order of the geometry's vertices.
RpGeometry *MakeClumpGeometry(const ClumpText &text, const TextureSet &textures, const std::string &file,
                              std::vector<int> *vertexGroups, std::string *error)
{
    std::vector<Triangle> triangles;
    std::vector<std::string> materials;
    if (!Gather(text.shapes, textures, file, &triangles, &materials, error)) {
        return nullptr;
    }
    std::vector<const Triangle *> all;
    for (const Triangle &t : triangles) {
        all.push_back(&t);
    }
    Indexed indexed;
    if (!IndexTriangles(all, &indexed)) {
        *error = file + ": a clump holds at most 65535 vertices";
        return nullptr;
    }
    // Without this flag the geometry has no array of vertex colours, so the loop below tests it
    // before writing one.
    const RwUInt32 prelit = text.unlit ? 0 : rpGEOMETRYPRELIT;
    RpGeometry *const geometry = RpGeometryCreate(int(indexed.vertices.size()), int(indexed.triangles.size()),
                                                  rpGEOMETRYPOSITIONS | rpGEOMETRYNORMALS | prelit |
                                                      rpGEOMETRYLIGHT | rpGEOMETRYTEXTURED |
                                                      rpGEOMETRYMODULATEMATERIALCOLOR);
    if (!geometry) {
        *error = file + ": cannot make the geometry";
        return nullptr;
    }
    RpMorphTarget *const target = RpGeometryGetMorphTarget(geometry, 0);
    for (size_t i = 0; i < indexed.vertices.size(); ++i) {
        const Vertex &v = indexed.vertices[i];
        target->verts[i] = RwV3d{v.position.x, v.position.y, v.position.z};
        target->normals[i] = RwV3d{v.normal.x, v.normal.y, v.normal.z};
        if (prelit) {
            // A shape's own light loses its alpha here and is always opaque, unlike in worlds,
            // where the alpha given is kept.
            geometry->preLitLum[i] = v.ownLight ? RwRGBA{v.colour.r, v.colour.g, v.colour.b, 255} : DaylightOn(v.normal);
        }
        geometry->texCoords[0][i] = RwTexCoords{v.u, v.v};
        if (vertexGroups) {
            vertexGroups->push_back(v.group);
        }
    }
    for (size_t t = 0; t < indexed.triangles.size(); ++t) {
        const auto &r = indexed.triangles[t];
        geometry->triangles[t] = RpTriangle{{r[0], r[1], r[2]}, r[3]};
    }
    for (const std::string &name : materials) {
        RpMaterial *const m = MaterialFor(textures.at(name), text.colour);
        RpMaterialListAppendMaterial(&geometry->matList, m);
        RpMaterialDestroy(m);
    }
    RpMorphTargetCalcBoundingSphere(target, &target->boundingSphere);
    // Unlocking sorts the triangles into meshes by material, so triangles and material list must
    // both be complete by now.
    if (!RpGeometryUnlock(geometry)) {
        RpGeometryDestroy(geometry);
        *error = file + ": cannot build the meshes";
        return nullptr;
    }
    return geometry;
}

// Opens a memory stream, lets write fill it and replaces the contents of bytes with the result.
// When write fails, bytes still receives what had been written by then, so callers must go by the
// return value.
bool StreamBytes(const std::function<bool(RwStream *)> &write, std::vector<uint8_t> *bytes)
{
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    if (!stream) {
        return false;
    }
    const bool ok = write(stream);
    RwMemory memory = {nullptr, 0};
    // Closing a memory stream hands its block over to the caller, so it is copied and then freed
    // with the engine's own allocator. This happens whether or not write succeeded, or the block
    // would leak.
    RwStreamClose(stream, &memory);
    bytes->assign(memory.start, memory.start + memory.length);
    RwFree(memory.start);
    return ok;
}

bool WriteClump(RpClump *clump, std::vector<uint8_t> *bytes)
{
    return StreamBytes([clump](RwStream *stream) { return RpClumpStreamWrite(clump, stream) != nullptr; }, bytes);
}

namespace {

// Lists a bone, then each child with everything below it, children in the order of the text. Bones
// with ids 1, 2, 3, 4 and parents 0, 1, 1, 2 give the indices 0, 1, 3, 2. The recursion ends only
// if no bone is its own ancestor.
void DepthFirst(const std::vector<Bone> &bones, size_t at, std::vector<size_t> *order)
{
    order->push_back(at);
    for (size_t i = 0; i < bones.size(); ++i) {
        if (bones[i].parent == bones[at].id) {
            DepthFirst(bones, i, order);
        }
    }
}

}  // namespace

// Starts from the first bone as the one root; a bone that does not descend from it is missing from
// the result.
std::vector<size_t> BoneOrder(const std::vector<Bone> &bones)
{
    std::vector<size_t> order;
    if (!bones.empty()) {
        DepthFirst(bones, 0, &order);
    }
    return order;
}

// Makes one frame per bone under root and returns the hierarchy describing them, or null when
// there are no bones or the tree is malformed. Both checks come before the first frame is made, so
// a failure leaves root untouched. nodeFrames may be null; otherwise it gets the frames in node
// order, not in the order of bones.
RpHAnimHierarchy *AddBoneFrames(const std::vector<Bone> &bones, RwFrame *root, std::vector<RwFrame *> *nodeFrames)
{
    const std::vector<size_t> order = BoneOrder(bones);
    const size_t n = order.size();
    if (n == 0) {
        return nullptr;
    }
    // A node without children pops; one with a later sibling pushes.
    std::vector<RwUInt32> flags(n, 0);
    std::vector<RwInt32> ids(n);
    std::map<int, size_t> nodeOfId;
    for (size_t i = 0; i < n; ++i) {
        const Bone &bone = bones[order[i]];
        ids[i] = bone.id;
        nodeOfId[bone.id] = i;
        const bool leaf =
            std::none_of(bones.begin(), bones.end(), [&](const Bone &b) { return b.parent == bone.id; });
        bool laterSibling = false;
        // A bone with parent 0 is the root and has no siblings to look for. In the order 1, 2, 4,
        // 3 of the example above, bone 2 pushes because 3 is still to come, 4 and 3 pop as leaves,
        // and 1 does neither.
        for (size_t j = i + 1; j < n && bone.parent != 0; ++j) {
            laterSibling = laterSibling || bones[order[j]].parent == bone.parent;
        }
        flags[i] = (leaf ? rpHANIMPOPPARENTMATRIX : 0) | (laterSibling ? rpHANIMPUSHPARENTMATRIX : 0);
    }
    RpHAnimHierarchy *const hierarchy =
        RpHAnimHierarchyCreate(RwInt32(n), flags.data(), ids.data(), 0, rpHANIMSTDKEYFRAMESIZE);
    if (!hierarchy || !IsHierarchyTreeWellFormed(hierarchy)) {
        if (hierarchy) {
            RpHAnimHierarchyDestroy(hierarchy);
        }
        return nullptr;
    }
    std::vector<RwFrame *> frames(n);
    for (size_t i = 0; i < n; ++i) {
        const Bone &bone = bones[order[i]];
        frames[i] = RwFrameCreate();
        const RwV3d joint = {bone.joint.x, bone.joint.y, bone.joint.z};
        // The joint becomes the whole transform of the new frame, so it is an offset from the
        // parent bone and not a place in the model.
        RwFrameTranslate(frames[i], &joint, rwCOMBINEREPLACE);
        RpHAnimFrameSetID(frames[i], bone.id);
        // Depth-first order puts a parent ahead of its children, so its frame already exists when
        // it is looked up here.
        RwFrameAddChild(bone.parent ? frames[nodeOfId.at(bone.parent)] : root, frames[i]);
    }
    RpHAnimFrameSetHierarchy(frames[0], hierarchy);
    if (nodeFrames) {
        *nodeFrames = frames;
    }
    return hierarchy;
}

bool BuildClump(const ClumpText &text, const TextureSet &textures, const UVAnimationSet &uvAnimations,
                const std::string &file, std::vector<uint8_t> *bytes, std::string *error)
{
    // The end iterator stands for "no animation" from here on; a name that was given but not found
    // is told apart just below.
    const auto animation = text.uvAnimation.empty() ? uvAnimations.end() : uvAnimations.find(text.uvAnimation);
    if (!text.uvAnimation.empty() && animation == uvAnimations.end()) {
        *error = Where(file, text.uvAnimationLine) + "no UV animation '" + text.uvAnimation +
                 "' (described in one of the folder's .uvanim files)";
        return false;
    }
    RpGeometry *const geometry = MakeClumpGeometry(text, textures, file, nullptr, error);
    if (!geometry) {
        return false;
    }
    RpClump *const clump = RpClumpCreate();
    RwFrame *const frame = RwFrameCreate();
    RpAtomic *const atomic = RpAtomicCreate();
    RpClumpSetFrame(clump, frame);
    RpAtomicSetFrame(atomic, frame);
    RpAtomicSetGeometry(atomic, geometry, 0);
    // The atomic holds its own reference by now. Dropping this one lets RpClumpDestroy free the
    // geometry along with the atomic on each way out below.
    RpGeometryDestroy(geometry);
    RpClumpAddAtomic(clump, atomic);
    if (animation != uvAnimations.end() && !PlayUVAnimationOn(atomic, animation->second)) {
        RpClumpDestroy(clump);
        *error = Where(file, text.uvAnimationLine) + "cannot give the materials the UV animation";
        return false;
    }
    // The bones hang under the clump's own frame, so they are written with the clump and go when
    // it is destroyed.
    if (!text.bones.empty() && !AddBoneFrames(text.bones, frame)) {
        RpClumpDestroy(clump);
        *error = file + ": the bones make no animation hierarchy";
        return false;
    }
    const bool ok = WriteClump(clump, bytes);
    RpClumpDestroy(clump);
    if (!ok) {
        *error = file + ": cannot write the clump";
    }
    return ok;
}

namespace {

// The triangles of each sector the splits make, in the order the world's tree has them.
void SplitTriangles(const std::vector<const Triangle *> &triangles, const std::vector<Split> &splits, size_t depth,
                    std::vector<std::vector<const Triangle *>> *leaves)
{
    if (depth == splits.size()) {
        leaves->push_back(triangles);
        return;
    }
    const int axis = splits[depth].axis - 'x';
    std::vector<const Triangle *> left, right;
    for (const Triangle *t : triangles) {
        const float centre =
            (Axis(t->v[0].position, axis) + Axis(t->v[1].position, axis) + Axis(t->v[2].position, axis)) / 3.0f;
        (centre < splits[depth].value ? left : right).push_back(t);
    }
    // Left before right fixes the order of the leaves. Splits at x = 0 and then z = 5 give low x
    // with low z, low x with high z, high x with low z, and high x with high z.
    SplitTriangles(left, splits, depth + 1, leaves);
    SplitTriangles(right, splits, depth + 1, leaves);
}

}  // namespace

// Makes a separate streamed atomic for each sector with triangles, in place of the single tree of
// BuildWorld. Results are appended as they are finished, so a false return can leave the earlier
// sectors in out.
bool BuildWorldAtomics(const WorldText &text, const TextureSet &textures, const std::string &file, WorldAtomics *out,
                       std::string *error)
{
    std::vector<Triangle> triangles;
    std::vector<std::string> materials;
    if (!Gather(text.shapes, textures, file, &triangles, &materials, error)) {
        return false;
    }
    out->occluders = text.occluders;
    std::vector<const Triangle *> all;
    for (const Triangle &t : triangles) {
        all.push_back(&t);
    }
    std::vector<std::vector<const Triangle *>> leaves;
    SplitTriangles(all, text.splits, 0, &leaves);
    for (const std::vector<const Triangle *> &leaf : leaves) {
        // Empty sectors get neither atomic nor box, so positions in out need not match the leaves.
        // The first vertex read below for the bounds also relies on this.
        if (leaf.empty()) {
            continue;
        }
        Indexed indexed;
        if (!IndexTriangles(leaf, &indexed)) {
            *error = file + ": a world sector holds at most 65535 vertices: split the world further";
            return false;
        }
        // Only the materials the sector uses, renumbered in order of first use.
        std::vector<int> used;
        // Each geometry carries its own short material list. Triangles with world materials 7, 2,
        // 7 become 0, 1, 0, and used holds 7, 2, which leads back to the names when the materials
        // are made.
        for (auto &r : indexed.triangles) {
            auto found = std::find(used.begin(), used.end(), int(r[3]));
            if (found == used.end()) {
                used.push_back(int(r[3]));
                // The push_back may have moved the vector, so the iterator is taken anew before
                // its distance is measured.
                found = used.end() - 1;
            }
            r[3] = uint16_t(found - used.begin());
        }
        RpGeometry *const geometry = RpGeometryCreate(int(indexed.vertices.size()), int(indexed.triangles.size()),
                                                      rpGEOMETRYPOSITIONS | rpGEOMETRYPRELIT | rpGEOMETRYTEXTURED);
        if (!geometry) {
            *error = file + ": cannot make the geometry of a sector";
            return false;
        }
        RpMorphTarget *const target = RpGeometryGetMorphTarget(geometry, 0);
        Vec3 low = indexed.vertices[0].position, high = low;
        for (size_t i = 0; i < indexed.vertices.size(); ++i) {
            const Vertex &v = indexed.vertices[i];
            target->verts[i] = RwV3d{v.position.x, v.position.y, v.position.z};
            geometry->preLitLum[i] = RwRGBA{v.colour.r, v.colour.g, v.colour.b, v.colour.a};
            geometry->texCoords[0][i] = RwTexCoords{v.u, v.v};
            low = Vec3{std::min(low.x, v.position.x), std::min(low.y, v.position.y), std::min(low.z, v.position.z)};
            high = Vec3{std::max(high.x, v.position.x), std::max(high.y, v.position.y), std::max(high.z, v.position.z)};
        }
        for (size_t t = 0; t < indexed.triangles.size(); ++t) {
            const auto &r = indexed.triangles[t];
            geometry->triangles[t] = RpTriangle{{r[0], r[1], r[2]}, r[3]};
        }
        for (int index : used) {
            RpMaterial *const m = MaterialFor(textures.at(materials[size_t(index)]), Colour{});
            RpMaterialListAppendMaterial(&geometry->matList, m);
            RpMaterialDestroy(m);
        }
        RpMorphTargetCalcBoundingSphere(target, &target->boundingSphere);
        if (!RpGeometryUnlock(geometry)) {
            RpGeometryDestroy(geometry);
            *error = file + ": cannot build the meshes of a sector";
            return false;
        }
        RpAtomic *const atomic = RpAtomicCreate();
        RpAtomicSetGeometry(atomic, geometry, 0);
        RpGeometryDestroy(geometry);
        std::vector<uint8_t> bytes;
        const bool ok =
            StreamBytes([atomic](RwStream *stream) { return RpAtomicStreamWrite(atomic, stream) != nullptr; }, &bytes);
        RpAtomicDestroy(atomic);
        if (!ok) {
            *error = file + ": cannot write a sector's atomic";
            return false;
        }
        // Atomics and boxes grow together, so one index finds both for a sector.
        out->atomics.push_back(std::move(bytes));
        // Fifteen floats: the centre, three unit axes and the half sizes along them. The axes are
        // those of the world, so the box is upright; a sector from x = 2 to x = 10 has centre 6
        // and half size 4.
        out->boxes.push_back({(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2, 1, 0, 0, 0, 1, 0, 0, 0,
                              1, (high.x - low.x) / 2, (high.y - low.y) / 2, (high.z - low.z) / 2});
    }
    return true;
}

// Gives back the references BuildTextureDictionary took for the set. The set is emptied so that no
// dangling pointers stay behind and a second call does nothing.
void DestroyTextures(TextureSet *textures)
{
    for (auto &entry : *textures) {
        RwTextureDestroy(entry.second);
    }
    textures->clear();
}

}  // namespace content
