// Skinning: skins from weights and indices, attachment, the geometry chunk with split tables and
// malformed chunks, the blending kernels, the device's bone limit and the path each skin takes,
// the instance layout, the fitting of lights around the bones, and a two-bone strip drawn by the
// processor and by a vertex shader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects_fixture.h"
#include "engine/core/chunk.h"
#include "engine/core/resources.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/d3d9_vertex_shader.h"
#include "engine/world/instance.h"
#include "engine/world/light.h"
#include "engine/world/mesh.h"
#include "engine/world/world_device.h"
#include "tests/support/engine_fixture.h"
#include "world_fixture.h"

namespace world_test {
namespace {

using engine_test::WrittenBytes;

RwMatrix IdentityMatrix()
{
    RwMatrix m;
    std::memset(&m, 0, sizeof(m));
    m.right.x = m.up.y = m.at.z = 1.0f;
    return m;
}

RwMatrix RotationZ(float degrees, RwV3d position = {0, 0, 0})
{
    const float r = degrees * 3.14159265f / 180.0f;
    RwMatrix m = IdentityMatrix();
    m.right = {std::cos(r), std::sin(r), 0};
    m.up = {-std::sin(r), std::cos(r), 0};
    m.pos = position;
    return m;
}

RwUInt32 Pack(RwUInt8 a, RwUInt8 b = 0, RwUInt8 c = 0, RwUInt8 d = 0)
{
    return RwUInt32(a) | RwUInt32(b) << 8 | RwUInt32(c) << 16 | RwUInt32(d) << 24;
}

// Pixels of two pictures further apart than `tolerance` steps in any channel, and pixels drawn
// in the first.
struct Difference {
    int covered = 0, far = 0;
};

Difference Compare(const gfx::Image &a, const gfx::Image &b, int tolerance = 4)
{
    Difference d;
    for (uint32_t y = 0; y < a.height; ++y) {
        for (uint32_t x = 0; x < a.width; ++x) {
            const uint32_t p = a.At(x, y), q = b.At(x, y);
            d.covered += (p & 0xFFFFFF) != 0 ? 1 : 0;
            int worst = 0;
            for (int shift : {16, 8, 0}) {
                worst = std::max(worst, std::abs(int(Channel(p, shift)) - int(Channel(q, shift))));
            }
            d.far += worst > tolerance ? 1 : 0;
        }
    }
    return d;
}

class SkinTest : public EffectsTest {
protected:
    // Whether the picture has something drawn (not the black background) at the pixel whose
    // centre is nearest to where the last frame put the world point.
    bool DrawnAt(const gfx::Image &picture, const RwV3d &point) const
    {
        float x = 0, y = 0;
        Project(point, &x, &y);
        const auto column = static_cast<uint32_t>(std::lround(x)), row = static_cast<uint32_t>(std::lround(y));
        return (picture.At(column, row) & 0xFFFFFF) != 0;
    }
    void Clear() override
    {
        EffectsTest::Clear();
        for (RpHAnimHierarchy *h : hierarchies) {
            RpHAnimHierarchyDestroy(h);
        }
        hierarchies.clear();
    }

    RpHAnimHierarchy *Hierarchy(RwInt32 nodes)
    {
        std::vector<RwUInt32> flags(static_cast<size_t>(nodes), 0);
        flags[0] = rpHANIMPUSHPARENTMATRIX;
        flags.back() |= rpHANIMPOPPARENTMATRIX;
        RpHAnimHierarchy *const h = RpHAnimHierarchyCreate(nodes, flags.data(), nullptr, 0, rpHANIMSTDKEYFRAMESIZE);
        for (RwInt32 i = 0; h && i < nodes; ++i) {
            h->pMatrixArray[i] = IdentityMatrix();
        }
        hierarchies.push_back(h);
        return h;
    }

    // A strip of quads along y from -1 to 1, two bones: bone 0 holds the lower half, bone 1 the
    // upper half, the middle row blended half and half.
    RpGeometry *Strip(RwUInt32 weightsPerVertex = 2)
    {
        std::vector<BuildVertex> vertices;
        std::vector<BuildTriangle> triangles;
        for (int row = 0; row <= 8; ++row) {
            const float y = -1.0f + 0.25f * static_cast<float>(row);
            for (int side = 0; side < 2; ++side) {
                vertices.push_back(
                    {{side ? 0.3f : -0.3f, y, 0},
                     {0, 0, -1},
                     {static_cast<RwUInt8>(60 + 20 * row), static_cast<RwUInt8>(side ? 220 : 90), 140, 255},
                     {0, 0}});
            }
        }
        for (RwUInt16 row = 0; row < 8; ++row) {
            const RwUInt16 a = static_cast<RwUInt16>(2 * row);
            triangles.push_back({a, static_cast<RwUInt16>(a + 2), static_cast<RwUInt16>(a + 1), 0});
            triangles.push_back(
                {static_cast<RwUInt16>(a + 1), static_cast<RwUInt16>(a + 2), static_cast<RwUInt16>(a + 3), 0});
        }
        RpMaterial *const m = RpMaterialCreate();
        RpGeometry *const g = MakeGeometry(vertices, triangles, {m}, rpGEOMETRYPRELIT);
        RpMaterialDestroy(m);
        const RwUInt32 n = static_cast<RwUInt32>(vertices.size());
        std::vector<RwReal> weights(4 * n, 0.0f);
        std::vector<RwUInt32> indices(n, 0);
        for (RwUInt32 v = 0; v < n; ++v) {
            const float y = vertices[v].position.y;
            const float w1 = y > 0.01f ? 1.0f : (y > -0.01f ? 0.5f : 0.0f);
            if (weightsPerVertex == 1) {
                weights[4 * v] = 1.0f;
                indices[v] = Pack(w1 >= 0.5f ? 1 : 0);
            } else {
                weights[4 * v] = 1.0f - w1;
                weights[4 * v + 1] = w1;
                indices[v] = Pack(0, 1);
            }
        }
        const RwMatrix bind[2] = {IdentityMatrix(), IdentityMatrix()};
        RpSkin *const skin = RpSkinCreate(n, 2, weights.data(), indices.data(), bind);
        RpSkinGeometrySetSkin(g, skin);
        return g;
    }

    // The strip in a clump of its own, drawn through the plain skin pipeline; the atomic holds
    // the geometry.
    RpAtomic *StripAtomic()
    {
        RpGeometry *const g = Strip();
        RpAtomic *const atomic = FirstAtomic(AddClump(g));
        RpGeometryDestroy(g);
        RpSkinAtomicSetType(atomic, rpSKINTYPEGENERIC);
        return atomic;
    }

    // Gives the atomic a hierarchy of two nodes whose second is turned 40 degrees about z.
    RpHAnimHierarchy *TurnSecondBone(RpAtomic *atomic)
    {
        RpHAnimHierarchy *const h = Hierarchy(2);
        h->pMatrixArray[1] = RotationZ(40);
        RpSkinAtomicSetHAnimHierarchy(atomic, h);
        return h;
    }

    // The geometry skinned to two identity bones, each vertex half and half, in a clump at the
    // position with material effects on and a hierarchy of two nodes: drawn where the bones put
    // it, the geometry's own place (0.5 v + 0.5 v).
    RpAtomic *HalfAndHalfWithEffects(RpGeometry *g, RwV3d position = {0, 0, 0})
    {
        const RwUInt32 n = static_cast<RwUInt32>(g->numVertices);
        std::vector<RwReal> w(4 * n, 0.0f);
        std::vector<RwUInt32> idx(n, Pack(0, 1));
        for (RwUInt32 v = 0; v < n; ++v) {
            w[4 * v] = w[4 * v + 1] = 0.5f;
        }
        const RwMatrix bind[2] = {IdentityMatrix(), IdentityMatrix()};
        RpSkinGeometrySetSkin(g, RpSkinCreate(n, 2, w.data(), idx.data(), bind));
        RpAtomic *const atomic = FirstAtomic(AddClump(g, position));
        RpGeometryDestroy(g);
        RpMaterialEffectsAtomicEnable(atomic);
        RpSkinAtomicSetHAnimHierarchy(atomic, Hierarchy(2));
        RpSkinAtomicSetType(atomic, rpSKINTYPEMATFX);
        return atomic;
    }

    // The geometry skinned wholly to one identity bone, in a clump at the position with a
    // hierarchy of one node and the given skin pipeline.
    RpAtomic *OneBoneSkinned(RpGeometry *g, RwUInt32 type = rpSKINTYPEGENERIC, RwV3d position = {0, 0, 0})
    {
        const RwUInt32 n = static_cast<RwUInt32>(g->numVertices);
        std::vector<RwReal> w(4 * n, 0.0f);
        for (RwUInt32 v = 0; v < n; ++v) {
            w[4 * v] = 1.0f;
        }
        std::vector<RwUInt32> idx(n, 0);
        const RwMatrix bind = IdentityMatrix();
        RpSkinGeometrySetSkin(g, RpSkinCreate(n, 1, w.data(), idx.data(), &bind));
        RpAtomic *const atomic = FirstAtomic(AddClump(g, position));
        RpGeometryDestroy(g);
        if (type == rpSKINTYPEMATFX) {
            RpMaterialEffectsAtomicEnable(atomic);
        }
        RpSkinAtomicSetHAnimHierarchy(atomic, Hierarchy(1));
        RpSkinAtomicSetType(atomic, type);
        return atomic;
    }

    // A sphere whose first half of triangles takes the first material and the rest the
    // second (all of them the second when `both` is false).
    RpGeometry *TwoMaterialSphere(RpMaterial *first, RpMaterial *second, RwUInt32 format, bool both = true)
    {
        std::vector<BuildVertex> vertices;
        std::vector<BuildTriangle> triangles;
        SphereMesh(1.0f, 8, 12, &vertices, &triangles);
        for (size_t t = 0; t < triangles.size(); ++t) {
            triangles[t].material = both && t < triangles.size() / 2 ? 0 : 1;
        }
        RpGeometry *const g = MakeGeometry(vertices, triangles, {first, second}, format);
        RpMaterialDestroy(first);
        RpMaterialDestroy(second);
        return g;
    }

    // A frame drawn and shown, as a game shows each one (showing ends the frame's use of the
    // rotating buffers and is where a lost device is noticed).
    gfx::Image Shown()
    {
        gfx::Image image = Frame();
        RwCameraShowRaster(camera, nullptr, 0);
        return image;
    }

    std::vector<RpHAnimHierarchy *> hierarchies;
};

TEST_F(SkinTest, MaximumWeightsFollowLeadingWeightsAndUsedBonesTheirIndices)
{
    struct Case {
        RwReal w[4];
        RwUInt32 indices;
        RwUInt32 maxWeights;
        std::vector<RwUInt8> used;
    };
    const Case cases[] = {
        {{0.5f, 0, 0.5f, 0}, Pack(3, 4, 5), 1, {3}},
        {{0.6f, 0.4f, 0, 0}, Pack(2, 7, 9), 2, {2, 7}},
        {{0.4f, 0.3f, 0.2f, 0.1f}, Pack(1, 0, 3, 2), 4, {1, 0, 3, 2}},
        {{1.0f, 0, 0, 0}, Pack(6, 6, 6, 6), 1, {6}},
    };
    for (const Case &c : cases) {
        RpSkin *const skin = RpSkinCreate(1, 10, c.w, &c.indices, nullptr);
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(skin->maxNumWeightsForVertex, c.maxWeights);
        ASSERT_EQ(skin->numBoneIds, c.used.size());
        EXPECT_TRUE(std::equal(c.used.begin(), c.used.end(), skin->boneIds));
        RpSkinDestroy(skin);
    }
    RpSkin *const empty = RpSkinCreate(0, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->maxNumWeightsForVertex, 1u);
    EXPECT_EQ(empty->numBoneIds, 0u);
    RpSkinDestroy(empty);
}

// A skin is made for as many vertices as its block can be allocated for; its sizes are counted
// in full width. (No arrays are given, so the zeroed block is never touched.)
TEST_F(SkinTest, ASkinIsMadeForMoreThanSixteenMillionVertices)
{
    const RwUInt32 vertices = (1u << 24) + 1;
    RpSkin *const skin = RpSkinCreate(vertices, 2, nullptr, nullptr, nullptr);
    ASSERT_NE(skin, nullptr);
    EXPECT_NO_ENGINE_ERROR();
    EXPECT_EQ(skin->numVertices, vertices);
    EXPECT_EQ(skin->maxNumWeightsForVertex, 1u);
    EXPECT_EQ(skin->numBoneIds, 0u);
    // The weights follow the index words of every vertex.
    EXPECT_EQ(reinterpret_cast<const RwUInt8 *>(skin->vertexBoneWeights) -
                  reinterpret_cast<const RwUInt8 *>(skin->vertexBoneIndices),
              4 * static_cast<ptrdiff_t>(vertices));
    RpSkinDestroy(skin);
}

TEST_F(SkinTest, AttachingSortsWeightsWithTheirIndicesAndTheUsedBones)
{
    RpGeometry *const g = Strip();
    RpSkin *const old = RpSkinGeometryGetSkin(g);
    RpSkinGeometrySetSkin(g, nullptr);
    RpSkinDestroy(old);
    const RwUInt32 n = static_cast<RwUInt32>(g->numVertices);
    std::vector<RwReal> w(4 * n, 0.0f);
    std::vector<RwUInt32> idx(n, 0);
    w[0] = 0.2f, w[1] = 0.5f, w[2] = 0.3f;
    idx[0] = Pack(4, 9, 2);
    for (RwUInt32 v = 1; v < n; ++v) {
        w[4 * v] = 1.0f;
        idx[v] = Pack(7);
    }
    // A skin of another vertex count does not fit the geometry.
    RpSkin *const small = RpSkinCreate(2, 10, w.data(), idx.data(), nullptr);
    EXPECT_EQ(RpSkinGeometrySetSkin(g, small), nullptr);
    EXPECT_EQ(RpSkinGeometryGetSkin(g), nullptr);
    RpSkinDestroy(small);

    RpSkin *const skin = RpSkinCreate(n, 10, w.data(), idx.data(), nullptr);
    EXPECT_EQ(RpSkinGeometrySetSkin(g, skin), g);
    EXPECT_EQ(RpSkinGeometryGetSkin(g), skin);
    EXPECT_EQ(skin->vertexBoneWeights[0], 0.5f);
    EXPECT_EQ(skin->vertexBoneWeights[1], 0.3f);
    EXPECT_EQ(skin->vertexBoneWeights[2], 0.2f);
    EXPECT_EQ(skin->vertexBoneIndices[0], Pack(9, 2, 4));
    const std::vector<RwUInt8> used(skin->boneIds, skin->boneIds + skin->numBoneIds);
    EXPECT_EQ(used, (std::vector<RwUInt8>{2, 4, 7, 9}));
    RpGeometryDestroy(g);  // destroys the skin with it
}

// Finds the skin's sub-chunk body in a written geometry: its header names the plug-in and the
// body's length.
size_t SkinBody(const std::vector<RwUInt8> &bytes, const RpSkin *skin)
{
    RwUInt32 length = 4 + skin->numBoneIds + 20 * skin->numVertices + 64 * skin->numBones + 12;
    if (RpSkinIsSplit(skin)) {
        length += skin->numBones + 2 * (skin->split.numMeshes + skin->split.numRLE);
    }
    for (size_t i = 0; i + 12 <= bytes.size(); ++i) {
        RwUInt32 header[2];
        std::memcpy(header, &bytes[i], 8);
        if (header[0] == rwID_SKINPLUGIN && header[1] == length) {
            return i + 12;
        }
    }
    return 0;
}

TEST_F(SkinTest, SkinChunkRoundTripsWithItsSplitTables)
{
    RpGeometry *const g = Strip();
    RpSkin *const skin = RpSkinGeometryGetSkin(g);
    const RwMatrix bind[2] = {RotationZ(10, {1, 2, 3}), RotationZ(-20, {0, 1, 0})};
    std::memcpy(skin->skinToBoneMatrices, bind, sizeof(bind));
    const RwUInt8 remap[2] = {1, 0}, meshRuns[2] = {0, 1}, runs[2] = {0, 2};
    ASSERT_TRUE(RpSkinSetSplitData(skin, 2, 1, 1, remap, meshRuns, runs));
    const auto bytes = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpGeometryStreamWrite(g, s), nullptr); });
    EXPECT_EQ(RpGeometryStreamGetSize(g) + rwCHUNKHEADERSIZE, bytes.size());
    const size_t body = SkinBody(bytes, skin);
    ASSERT_NE(body, 0u);
    EXPECT_EQ(bytes[body], 2);      // bones
    EXPECT_EQ(bytes[body + 1], 2);  // used bones
    EXPECT_EQ(bytes[body + 2], 2);  // weights per vertex
    RpGeometry *const again = ReadBody(bytes, RpGeometryStreamRead);
    ASSERT_NE(again, nullptr);
    const RpSkin *const read = RpSkinGeometryGetSkin(again);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->numBones, 2u);
    EXPECT_EQ(read->maxNumWeightsForVertex, 2u);
    EXPECT_EQ(0, std::memcmp(read->vertexBoneWeights, skin->vertexBoneWeights, 16 * skin->numVertices));
    EXPECT_EQ(0, std::memcmp(read->vertexBoneIndices, skin->vertexBoneIndices, 4 * skin->numVertices));
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(read->skinToBoneMatrices[b].pos.y, bind[b].pos.y);
        EXPECT_EQ(read->skinToBoneMatrices[b].up.x, bind[b].up.x);
    }
    EXPECT_TRUE(RpSkinIsSplit(read));
    EXPECT_EQ(read->split.boneLimit, 2u);
    EXPECT_EQ(RpSkinGetBoneRemap(read)[0], 1);
    EXPECT_EQ(RpSkinGetMeshRunTable(read)[1], 1);
    EXPECT_EQ(RpSkinGetRunTable(read)[1], 2);

    // Without split meshes the three split words are written as zeros.
    RpSkin *const unsplit = RpSkinGeometryGetSkin(again);
    RpSkinSetSplitData(unsplit, 0, 0, 0, nullptr, nullptr, nullptr);
    unsplit->split.boneLimit = 7;
    const auto plain = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpGeometryStreamWrite(again, s), nullptr); });
    const size_t at = SkinBody(plain, unsplit) + 4 + 2 + 20 * skin->numVertices + 64 * 2;
    RwUInt32 words[3];
    std::memcpy(words, &plain[at], 12);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 0u);
    RpGeometryDestroy(again);
    RpGeometryDestroy(g);
}

// The flag and pad words of the skin-to-bone matrices are read and written as they stand.
TEST_F(SkinTest, SkinToBoneMatricesKeepTheirFourthWords)
{
    RpGeometry *const g = Strip();
    RpSkin *const skin = RpSkinGeometryGetSkin(g);
    const RwUInt32 words[2][4] = {{0x3, 0x11223344, 0xFFFFFFFF, 0x7FC00001}, {0x20003, 1, 2, 3}};
    for (int b = 0; b < 2; ++b) {
        RwMatrix &m = skin->skinToBoneMatrices[b];
        m = RotationZ(30.0f * static_cast<float>(b + 1), {1, 2, 3});
        m.flags = words[b][0], m.pad1 = words[b][1], m.pad2 = words[b][2], m.pad3 = words[b][3];
    }
    const auto bytes = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpGeometryStreamWrite(g, s), nullptr); });
    RpGeometry *const again = ReadBody(bytes, RpGeometryStreamRead);
    ASSERT_NE(again, nullptr);
    const RwMatrix *const read = RpSkinGetSkinToBoneMatrices(RpSkinGeometryGetSkin(again));
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(0, std::memcmp(&read[b], &skin->skinToBoneMatrices[b], sizeof(RwMatrix))) << b;
        EXPECT_EQ(read[b].pad1, words[b][1]) << b;
        EXPECT_EQ(read[b].flags, words[b][0]) << b;
    }
    const auto rewritten = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpGeometryStreamWrite(again, s), nullptr); });
    EXPECT_EQ(rewritten, bytes);
    RpGeometryDestroy(again);
    RpGeometryDestroy(g);
}

// The chunk counts the bones in one byte: a skin of 255 bones is written and read back whole,
// one of 256 (which the palette holds) is refused with the skin plug-in's error before any of
// its body is written.
TEST_F(SkinTest, ASkinOfMoreBonesThanTheChunkCountsIsNotWritten)
{
    for (const RwUInt32 bones : {255u, 256u}) {
        RpGeometry *const g = Strip();
        RpSkin *const small = RpSkinGeometryGetSkin(g);
        std::vector<RwMatrix> matrices(bones, IdentityMatrix());
        matrices.back().pos = {7, 8, 9};
        std::vector<RwUInt32> indices(small->vertexBoneIndices, small->vertexBoneIndices + small->numVertices);
        indices.back() = Pack(RwUInt8(bones - 1));  // the last bone is used too
        RpSkin *const large =
            RpSkinCreate(small->numVertices, bones, small->vertexBoneWeights, indices.data(), matrices.data());
        ASSERT_NE(large, nullptr) << bones;
        RpSkinGeometrySetSkin(g, nullptr);
        RpSkinDestroy(small);
        ASSERT_EQ(RpSkinGeometrySetSkin(g, large), g) << bones;
        EXPECT_NO_ENGINE_ERROR();
        const RpGeometry *written = nullptr;
        const auto bytes = WrittenBytes([&](RwStream *s) { written = RpGeometryStreamWrite(g, s); });
        if (bones == 255) {
            ASSERT_NE(written, nullptr);
            EXPECT_NO_ENGINE_ERROR();
            RpGeometry *const again = ReadBody(bytes, RpGeometryStreamRead);
            ASSERT_NE(again, nullptr);
            const RpSkin *const read = RpSkinGeometryGetSkin(again);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(RpSkinGetNumBones(read), 255u);
            EXPECT_EQ(read->numBoneIds, large->numBoneIds);
            EXPECT_EQ(RpSkinGetSkinToBoneMatrices(read)[254].pos.y, 8.0f);
            EXPECT_EQ(0, std::memcmp(read->vertexBoneIndices, large->vertexBoneIndices, 4 * large->numVertices));
            RpGeometryDestroy(again);
        } else {
            EXPECT_EQ(written, nullptr);
            EXPECT_ENGINE_ERROR(static_cast<RwInt32>(rwID_SKINPLUGIN), rpSKINERRORTOOMANYBONES);
            // The write stops at the skin's sub-chunk header, before any count of the body.
            const size_t body = SkinBody(bytes, large);
            EXPECT_NE(body, 0u);
            EXPECT_EQ(bytes.size(), body);
        }
        RpGeometryDestroy(g);
    }
}

TEST_F(SkinTest, MalformedSkinChunksAreRefused)
{
    RpGeometry *const g = Strip();
    RpSkin *const skin = RpSkinGeometryGetSkin(g);
    const RwUInt8 remap[2] = {0, 1}, meshRuns[2] = {0, 1}, runs[2] = {0, 2};
    ASSERT_TRUE(RpSkinSetSplitData(skin, 2, 1, 1, remap, meshRuns, runs));
    const auto good = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpGeometryStreamWrite(g, s), nullptr); });
    const size_t body = SkinBody(good, skin);
    ASSERT_NE(body, 0u);
    const size_t v = skin->numVertices;
    const size_t split = body + 4 + 2 + 20 * v + 128;
    struct Case {
        const char *what;
        size_t at;
        RwUInt8 value;
        size_t at2 = 0;  // a second byte to change, when not 0
        RwUInt8 value2 = 0;
    };
    const size_t weights = body + 4 + 2 + 4 * v;
    const Case cases[] = {
        {"five weights a vertex", body + 2, 5},
        {"no weights", body + 2, 0},
        {"more used bones than bones", body + 1, 3},
        {"a used bone past the bones", body + 5, 2},
        {"a vertex index past the bones", body + 6 + 4 * 10, 2},  // the index of a vertex's one weight
        {"a remap slot past the bone limit", split + 12 + 1, 2},
        {"a mesh's runs past the run table", split + 12 + 2 + 1, 2},
        {"a run past the bones", split + 12 + 4 + 1, 3},
        // A fourth weight beyond the maximum count, which attaching would sort to the front.
        {"a late weight naming no bone", weights + 16 * 3 + 15, 0x3E, body + 6 + 4 * 3 + 3, 5},
    };
    for (const Case &c : cases) {
        auto bytes = good;
        bytes[c.at] = c.value;
        if (c.at2 != 0) {
            bytes[c.at2] = c.value2;
        }
        RpGeometry *const read = ReadBody(bytes, RpGeometryStreamRead);
        EXPECT_EQ(read, nullptr) << c.what;
        if (read) {
            RpGeometryDestroy(read);
        }
    }
    RpGeometryDestroy(g);
}

TEST_F(SkinTest, KernelsWeighBonesAsTheWeightsSay)
{
    RwMatrix *const palette = RpSkinGetMatrixPalette();
    ASSERT_NE(palette, nullptr);
    // Row layout for the scalar kernels, engine order for the SSE ones.
    const RwMatrix bones[4] = {RotationZ(90, {1, 0, 0}), RotationZ(0, {0, 2, 0}), RotationZ(180),
                               RotationZ(0, {5, 5, 5})};
    alignas(16) RwMatrix rows[4], sse[4];
    for (int b = 0; b < 4; ++b) {
        const RwMatrix &m = bones[b];
        const float r[16] = {m.right.x, m.up.x, m.at.x, m.pos.x, m.right.y, m.up.y, m.at.y, m.pos.y,
                             m.right.z, m.up.z, m.at.z, m.pos.z, 0,         0,      0,      0};
        std::memcpy(&rows[b], r, 64);
        sse[b] = m;
        sse[b].flags = sse[b].pad1 = sse[b].pad2 = sse[b].pad3 = 0;
    }
    struct Case {
        RwReal w[4];
        RwUInt32 idx;
        RwV3d expected;
    };
    const RwV3d p = {1, 1, 0};
    const Case cases[] = {
        {{1.0f, 0, 0, 0}, Pack(0, 1, 2, 3), {0, 1, 0}},                // bone 0 alone, exactly
        {{0.5f, 0.5f, 0, 0.9f}, Pack(0, 1, 2, 3), {0.5f, 2.0f, 0}},    // the third weight 0 ends it
        {{0.25f, 0.25f, 0.5f, 0}, Pack(1, 1, 2, 3), {0.0f, 1.0f, 0}},  // 0.5 (1, 3) + 0.5 (-1, -1)
        {{0.5f, 0.25f, 0.125f, 0.125f}, Pack(0, 1, 2, 3), {0.875f, 1.875f, 0.625f}},
    };
    for (const Case &c : cases) {
        float out[2][3];
        RpSkinBlendFourWeights(1, c.w, &c.idx, rows, out[0], &p, nullptr, nullptr, 12);
        RpSkinBlendFourWeightsSSE(1, c.w, &c.idx, sse, out[1], &p, nullptr, nullptr, 12);
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(out[k][0], c.expected.x, 1e-5f);
            EXPECT_NEAR(out[k][1], c.expected.y, 1e-5f);
            EXPECT_NEAR(out[k][2], c.expected.z, 1e-5f);
        }
    }
    // One used bone and one weight a vertex: that bone's matrix whatever the indices say.
    const RwUInt32 idx[2] = {Pack(3), Pack(2)};
    const RwV3d in[2] = {{1, 0, 0}, {0, 1, 0}};
    float out[2][3];
    RpSkinBlendSingleMatrix(2, nullptr, idx, &rows[1], out, in, nullptr, nullptr, 12);
    EXPECT_EQ(out[0][1], 2.0f);
    EXPECT_EQ(out[1][1], 3.0f);
}

TEST_F(SkinTest, EightyOneBonesFitTheRegistersAndEightyTwoSkinInSoftware)
{
    const RpSkinD3D9Limits *const limits = rpSkinD3D9Limits();
    ASSERT_TRUE(limits->vertexShaders);
    EXPECT_EQ(limits->maxConstants, 256u);
    EXPECT_EQ(limits->maxBones, 81u);
    for (RwUInt32 bones : {81u, 82u}) {
        // A sphere of prelit vertices, each vertex on one bone, every bone used.
        std::vector<BuildVertex> vertices;
        std::vector<BuildTriangle> triangles;
        SphereMesh(1.0f, 12, 16, &vertices, &triangles);
        RpMaterial *const m = RpMaterialCreate();
        RpGeometry *const g = MakeGeometry(vertices, triangles, {m}, rpGEOMETRYPRELIT);
        RpMaterialDestroy(m);
        const RwUInt32 n = static_cast<RwUInt32>(g->numVertices);
        std::vector<RwReal> w(4 * n, 0.0f);
        std::vector<RwUInt32> idx(n);
        for (RwUInt32 v = 0; v < n; ++v) {
            w[4 * v] = 1.0f;
            idx[v] = v % bones;
        }
        RpSkin *const skin = RpSkinCreate(n, bones, w.data(), idx.data(), nullptr);
        ASSERT_EQ(skin->numBoneIds, bones);
        RpSkinGeometrySetSkin(g, skin);
        RpAtomic *const atomic = FirstAtomic(AddClump(g));
        RpGeometryDestroy(g);
        RpSkinAtomicSetHAnimHierarchy(atomic, Hierarchy(static_cast<RwInt32>(bones)));
        RpSkinAtomicSetType(atomic, rpSKINTYPEGENERIC);
        Frame();
        EXPECT_EQ(skin->bonesNeeded, bones);
        EXPECT_EQ(skin->useVertexShader, bones == 81 ? 1u : 0u) << bones;
    }
}

// A skin's instance data keeps the strips of its mesh header, even where a plain atomic's
// instance makes a list of them (strips joined by more degenerate triangles than a list holds
// indices), and is laid out and written for the path the skin takes.
TEST_F(SkinTest, SkinInstanceDataKeepsTheMeshHeadersStrips)
{
    // Six triangles apart from each other: their one strip is joined by degenerate triangles.
    std::vector<BuildVertex> vertices;
    std::vector<BuildTriangle> triangles;
    for (int t = 0; t < 6; ++t) {
        const float x = -1.0f + 0.35f * static_cast<float>(t);
        const auto base = static_cast<RwUInt16>(vertices.size());
        for (const RwV3d p : {RwV3d{x, 0, 0}, RwV3d{x, 0.3f, 0}, RwV3d{x + 0.3f, 0, 0}}) {
            vertices.push_back({p, {0, 0, -1}, {200, 200, 200, 255}, {0, 0}});
        }
        triangles.push_back({base, static_cast<RwUInt16>(base + 1), static_cast<RwUInt16>(base + 2), 0});
    }
    RpMaterial *const m = RpMaterialCreate();
    RpGeometry *const g = MakeGeometry(vertices, triangles, {m}, rpGEOMETRYPRELIT | rpGEOMETRYTRISTRIP);
    RpMaterialDestroy(m);
    const auto n = static_cast<RwUInt32>(vertices.size());
    std::vector<RwReal> weights(4 * n, 0.0f);
    for (RwUInt32 v = 0; v < n; ++v) {
        weights[4 * v] = 1.0f;
    }
    const std::vector<RwUInt32> indices(n, Pack(0));
    const RwMatrix bind[1] = {IdentityMatrix()};
    RpSkinGeometrySetSkin(g, RpSkinCreate(n, 1, weights.data(), indices.data(), bind));
    RpAtomic *const atomic = FirstAtomic(AddClump(g));
    RpGeometryDestroy(g);
    RpMeshHeader *const header = g->mesh;
    ASSERT_TRUE(header->flags & rpMESHHEADERTRISTRIP);
    ASSERT_GT(header->totalIndicesInMesh, 3u * triangles.size());

    RwResourceEntry *entry = nullptr;
    ASSERT_NE(RpSkinD3D9InstanceDataCreate(atomic, g, &entry, header), nullptr);
    ASSERT_NE(entry, nullptr);
    const RpD3D9InstanceHeader *const instance = rpD3D9InstanceOf(entry);
    EXPECT_EQ(instance->primType, static_cast<RwUInt32>(gfx::PT_TRIANGLESTRIP));
    EXPECT_EQ(instance->totalNumIndex, header->totalIndicesInMesh);
    EXPECT_EQ(instance->totalNumVertex, n);
    EXPECT_FALSE(RpSkinGeometryGetSkin(g)->useVertexShader);  // no hierarchy: the bind pose
    // Positions are written: the first vertex of the pooled stream is the first position.
    const RpD3D9VertexStream &stream = instance->vertexStream[0];
    ASSERT_NE(stream.vertexBuffer, nullptr);
    void *data = nullptr;
    ASSERT_TRUE(gfx::Succeeded(stream.vertexBuffer->Lock(stream.offset, stream.stride, &data, 0)));
    RwV3d first;
    std::memcpy(&first, data, sizeof first);
    stream.vertexBuffer->Unlock();
    EXPECT_EQ(first.x, vertices[0].position.x);
    EXPECT_EQ(first.y, vertices[0].position.y);
    RwResourcesFreeEntry(entry);
    EXPECT_EQ(entry, nullptr);

    ASSERT_NE(
        RpD3D9InstanceDataCreate(atomic, g, rpD3D9INSTANCEATOMIC, &entry, header, RpD3D9AtomicInstanceCallback, 0),
        nullptr);
    EXPECT_EQ(rpD3D9InstanceOf(entry)->primType, static_cast<RwUInt32>(gfx::PT_TRIANGLELIST));
    RwResourcesFreeEntry(entry);
}

TEST_F(SkinTest, VertexShaderLayoutClampsAFirstWeightAboveOneAndUsesShortIndicesForTwoWeights)
{
    RpGeometry *const g = Strip();
    RpSkin *const skin = RpSkinGeometryGetSkin(g);
    skin->vertexBoneWeights[0] = 1.5f;
    skin->vertexBoneWeights[1] = 0.25f;
    RpAtomic *const atomic = FirstAtomic(AddClump(g));
    RpGeometryDestroy(g);
    RpSkinAtomicSetHAnimHierarchy(atomic, Hierarchy(2));
    RpSkinAtomicSetType(atomic, rpSKINTYPEGENERIC);
    EXPECT_EQ(RpSkinAtomicGetType(atomic), rpSKINTYPEGENERIC);
    Frame();
    ASSERT_TRUE(skin->useVertexShader);
    EXPECT_EQ(skin->vertexBoneWeights[0], 1.0f);
    EXPECT_EQ(skin->vertexBoneWeights[1], 0.0f);
    ASSERT_NE(atomic->geometry->repEntry, nullptr);
    const RpD3D9InstanceHeader *const instance = rpD3D9InstanceOf(atomic->geometry->repEntry);
    gfx::VertexElement elements[gfx::kMaxVertexElements + 1];
    RwUInt32 count = gfx::kMaxVertexElements + 1;
    ASSERT_TRUE(gfx::Succeeded(instance->vertexDeclaration->GetDeclaration(elements, &count)));
    bool found = false;
    for (RwUInt32 i = 0; i + 1 < count; ++i) {
        if (elements[i].usage == gfx::DECLUSAGE_BLENDINDICES) {
            EXPECT_EQ(elements[i].type, gfx::DECLTYPE_SHORT2);  // though the device takes UBYTE4
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(SkinTest, LightsMakeRoomForBonesSpotFirstThenPointThenDirectionalThenFog)
{
    RwUInt32 key = 0;
    rpD3D9VSKeySet(&key, rpVSKEYDIRECTIONAL, 4, 2);
    rpD3D9VSKeySet(&key, rpVSKEYPOINT, 4, 1);
    rpD3D9VSKeySet(&key, rpVSKEYSPOT, 4, 1);
    rpD3D9VSKeySet(&key, rpVSKEYFOG, 2, 1);
    rpD3D9VSKeySet(&key, rpVSKEYWEIGHTS, 3, 2);
    const RwUInt32 fields[5] = {rpVSKEYSPOT, rpVSKEYPOINT, rpVSKEYDIRECTIONAL, rpVSKEYDIRECTIONAL, rpVSKEYFOG};
    for (RwUInt32 field : fields) {
        const RwUInt32 before = key;
        const RwUInt32 registers = RpD3D9VertexShaderKeyGetConstantCount(&key);
        // One register too few for ten bones beside the key.
        EXPECT_TRUE(rpSkinD3D9FitLights(&key, 10, registers + 30 - 1));
        const RwUInt32 bits = field == rpVSKEYFOG ? 2 : 4;
        EXPECT_EQ(rpD3D9VSKeyGet(key, field, bits), rpD3D9VSKeyGet(before, field, bits) - 1) << field;
        EXPECT_EQ(key | (((1u << bits) - 1) << field), before | (((1u << bits) - 1) << field));
    }
    EXPECT_FALSE(rpSkinD3D9FitLights(&key, 10, 256));
}

// A mesh whose lights gave way to its bones keeps the material's own scale on the light colours
// that are left: the ambient register holds the ambient light times the material's ambient.
TEST_F(SkinTest, LightsLeftAfterMakingRoomCarryTheMaterialsScale)
{
    std::vector<BuildVertex> vertices;
    std::vector<BuildTriangle> triangles;
    SphereMesh(1.0f, 12, 16, &vertices, &triangles);
    RpMaterial *const m = RpMaterialCreate();
    m->surfaceProps.ambient = 0.5f;
    RpGeometry *const g = MakeGeometry(vertices, triangles, {m}, rpGEOMETRYNORMALS | rpGEOMETRYLIGHT);
    RpMaterialDestroy(m);
    const RwUInt32 bones = 81, n = static_cast<RwUInt32>(g->numVertices);
    std::vector<RwReal> w(4 * n, 0.0f);
    std::vector<RwUInt32> idx(n);
    for (RwUInt32 v = 0; v < n; ++v) {
        w[4 * v] = 1.0f;
        idx[v] = v % bones;
    }
    RpSkinGeometrySetSkin(g, RpSkinCreate(n, bones, w.data(), idx.data(), nullptr));
    RpAtomic *const atomic = FirstAtomic(AddClump(g));
    RpGeometryDestroy(g);
    RpSkinAtomicSetHAnimHierarchy(atomic, Hierarchy(static_cast<RwInt32>(bones)));
    RpSkinAtomicSetType(atomic, rpSKINTYPEGENERIC);
    std::vector<RpLight *> lights;
    std::vector<RwFrame *> frames;
    auto light = [&](RwInt32 type, RwRGBAReal colour, RwV3d at) {
        RpLight *const l = RpLightCreate(type);
        RpLightSetColor(l, &colour);
        RwFrame *const f = RwFrameCreate();
        RwFrameGetMatrix(f)->pos = at;
        RwMatrixUpdate(RwFrameGetMatrix(f));
        RpLightSetFrame(l, f);
        if (type == rpLIGHTPOINT) {
            RpLightSetRadius(l, 50.0f);
        }
        RpWorldAddLight(world, l);
        lights.push_back(l);
        frames.push_back(f);
    };
    light(rpLIGHTAMBIENT, {0.4f, 0.3f, 0.2f, 1}, {0, 0, 0});
    for (int i = 0; i < 3; ++i) {
        light(rpLIGHTDIRECTIONAL, {0.2f, 0.2f, 0.2f, 1}, {0, 0, 0});
    }
    for (int i = 0; i < 2; ++i) {
        light(rpLIGHTPOINT, {0.3f, 0.3f, 0.3f, 1}, {float(i), 2, -2});
    }
    Frame();
    float c4[4];
    ASSERT_TRUE(gfx::Succeeded(Device()->GetVertexShaderConstantF(4, c4, 1)));
    EXPECT_NEAR(c4[0], 0.4f * 0.5f, 1e-5f);
    EXPECT_NEAR(c4[1], 0.3f * 0.5f, 1e-5f);
    EXPECT_NEAR(c4[2], 0.2f * 0.5f, 1e-5f);
    for (RpLight *l : lights) {
        RpWorldRemoveLight(world, l);
        RpLightDestroy(l);
    }
    for (RwFrame *f : frames) {
        RwFrameDestroy(f);
    }
}

// On the skinning shader's path too, a mesh after one whose material has coefficients of 0
// gets the collected light colours times its own coefficients, as a skin of its material alone.
TEST_F(SkinTest, AMaterialOfCoefficientZeroLeavesTheNextSkinnedMeshItsOwnScale)
{
    float c4[2][4] = {};
    for (int scene = 0; scene < 2; ++scene) {
        Reopen(gfx::ProfileKind::Full);
        RpMaterial *const dark = RpMaterialCreate();
        dark->surfaceProps.ambient = dark->surfaceProps.diffuse = 0.0f;
        RpMaterial *const half = RpMaterialCreate();
        half->surfaceProps.ambient = 0.5f;
        RpGeometry *const g = TwoMaterialSphere(dark, half, rpGEOMETRYNORMALS | rpGEOMETRYLIGHT, scene == 0);
        OneBoneSkinned(g);
        RpLight *const ambient = RpLightCreate(rpLIGHTAMBIENT);
        const RwRGBAReal colour = {0.4f, 0.3f, 0.2f, 1};
        RpLightSetColor(ambient, &colour);
        RpWorldAddLight(world, ambient);
        Frame();
        EXPECT_EQ(RpSkinGeometryGetSkin(g)->useVertexShader, 1u);
        ASSERT_TRUE(gfx::Succeeded(Device()->GetVertexShaderConstantF(4, c4[scene], 1)));
        RpWorldRemoveLight(world, ambient);
        RpLightDestroy(ambient);
    }
    for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(std::isfinite(c4[0][c])) << c;
        EXPECT_FLOAT_EQ(c4[0][c], c4[1][c]) << c;
    }
    EXPECT_FLOAT_EQ(c4[0][0], 0.4f * 0.5f);
}

// The shader lookup of the plain skin pipeline, wrapped so that the mesh of one material gets
// what a device that refuses its key gives (no shader), or a layout whose effect block begins
// inside the bones (bones that do not fit below it).
RpMaterial *refusedMaterial = nullptr;
bool refuseByLayout = false;
RpD3D9VertexShaderGetShaderCallBack realGetShader = nullptr;

gfx::VertexShader *RefusingGetShader(RpMaterial *material, const RwUInt32 *key, RpD3D9VertexShaderLayout *layout)
{
    gfx::VertexShader *const shader = realGetShader(material, key, layout);
    if (material != refusedMaterial) {
        return shader;
    }
    if (refuseByLayout) {
        layout->effect = static_cast<RwUInt8>(layout->bones + 1);
        return shader;
    }
    return nullptr;
}

// A skinned mesh whose key has no shader, or whose bones do not fit below its effect block, is
// not drawn (its vertices would read bone registers nobody wrote); the other mesh is.
TEST_F(SkinTest, AMeshWithoutItsShaderOrRoomForItsBonesIsNotDrawn)
{
    for (const bool byLayout : {false, true}) {
        Reopen(gfx::ProfileKind::Full);
        RpGeometry *const g = TwoMaterialSphere(RpMaterialCreate(), RpMaterialCreate(), rpGEOMETRYPRELIT);
        OneBoneSkinned(g);
        auto *const data =
            static_cast<RpSkinD3D9NodeData *>(rpSkinGetPipeline(rpSKINTYPEGENERIC)->nodes[0].privateData);
        realGetShader = data->getShaderCallback;
        refusedMaterial = RpGeometryGetMaterial(g, 1);
        refuseByLayout = byLayout;
        data->getShaderCallback = RefusingGetShader;
        Device()->Log().Clear();
        const gfx::Image picture = Frame();
        data->getShaderCallback = realGetShader;
        EXPECT_EQ(RpSkinGeometryGetSkin(g)->useVertexShader, 1u);
        EXPECT_EQ(Device()->Log().Count("DrawIndexedPrimitive") + Device()->Log().Count("DrawPrimitive"), 1u)
            << byLayout;
        const auto covered =
            std::count_if(picture.pixels.begin(), picture.pixels.end(), [](uint32_t p) { return (p & 0xFFFFFF) != 0; });
        EXPECT_GT(covered, 50) << byLayout;  // the kept half is drawn
    }
}

// An environment-mapped skinned sphere: the material-effects skin pipeline draws it through the
// fixed-function environment pass after blending on `minimal` and through the skinned
// environment shader on `full`; the pictures agree. So they do for a sphere with texture
// coordinates but no texture under an environment of alpha one half: no shader fits it, and the
// two passes add the environment scaled by its alpha on both paths.
TEST_F(SkinTest, EnvironmentMappedSkinDrawsAlikeOnBothPaths)
{
    struct Case {
        RwUInt8 environmentAlpha;
        RwUInt32 textureSets;
    };
    for (const Case c : {Case{255, 0}, Case{128, rpGEOMETRYTEXTURED}}) {
        gfx::Image pictures[2];
        const gfx::ProfileKind profiles[2] = {gfx::ProfileKind::Minimal, gfx::ProfileKind::Full};
        for (int i = 0; i < 2; ++i) {
            Reopen(profiles[i]);
            RwTexture *const env = MakeTexture("sky", 32, 32, [&](int x, int y) {
                return RwRGBA{static_cast<RwUInt8>(x * 8), static_cast<RwUInt8>(y * 8), 100, c.environmentAlpha};
            });
            std::vector<BuildVertex> vertices;
            std::vector<BuildTriangle> triangles;
            SphereMesh(1.5f, 24, 32, &vertices, &triangles);
            for (BuildVertex &v : vertices) {
                v.prelit = {60, 60, 60, 255};
            }
            RpMaterial *const m = RpMaterialCreate();
            RpMaterialEffectsSetEffects(m, rpMATFXEFFECTENVMAP);
            RpMaterialEffectsSetupEnvMap(m, env, nullptr, 0, 1.0f);
            RpGeometry *const g =
                MakeGeometry(vertices, triangles, {m}, rpGEOMETRYPRELIT | rpGEOMETRYNORMALS | c.textureSets);
            RpMaterialDestroy(m);
            RpAtomic *const atomic = HalfAndHalfWithEffects(g);
            const RpSkin *const skin = RpSkinGeometryGetSkin(atomic->geometry);
            EXPECT_EQ(RpSkinAtomicGetType(atomic), rpSKINTYPEMATFX);
            pictures[i] = Frame();
            EXPECT_EQ(skin->useVertexShader, i == 1 ? 1u : 0u);
            // The rim vertex (1.5, 0, 0) blended half and half by two identity bones stays where it
            // is (0.5 v + 0.5 v): the sphere reaches just that far on both paths.
            EXPECT_TRUE(DrawnAt(pictures[i], {1.3f, 0, 0})) << i;
            EXPECT_FALSE(DrawnAt(pictures[i], {1.75f, 0, 0})) << i;
        }
        const Difference d = Compare(pictures[0], pictures[1], 10);
        EXPECT_GT(d.covered, 500) << int(c.environmentAlpha);
        EXPECT_LE(d.far * 50, d.covered) << int(c.environmentAlpha) << ": " << d.far << " of " << d.covered;
    }
}

// A dual-textured skinned square draws alike through the fixed-function dual pass after
// blending (`minimal`) and through the skinned dual render (`full`). (The alpha-blend modes are
// left out: in one pass the fragment's alpha also blends over the frame, as for unskinned
// meshes.)
TEST_F(SkinTest, DualTexturedSkinDrawsAlikeOnBothPaths)
{
    struct Case {
        RwUInt32 src, dst;
    };
    for (const Case c : {Case{9, 1}, Case{2, 2}, Case{9, 3}}) {
        gfx::Image pictures[2];
        const gfx::ProfileKind profiles[2] = {gfx::ProfileKind::Minimal, gfx::ProfileKind::Full};
        for (int i = 0; i < 2; ++i) {
            Reopen(profiles[i]);
            RwTexture *const base = MakeTexture("base", 4, 4, [](int x, int y) {
                return RwRGBA{static_cast<RwUInt8>(60 * x), static_cast<RwUInt8>(60 * y), 150, 255};
            });
            RwTexture *const dual = MakeTexture("dual", 4, 4, [](int x, int y) {
                return RwRGBA{200, static_cast<RwUInt8>(40 * (x + y)), 90, static_cast<RwUInt8>(255 - 50 * x)};
            });
            std::vector<BuildVertex> vertices;
            std::vector<BuildTriangle> triangles;
            Square({255, 255, 255, 255}, &vertices, &triangles);
            RpMaterial *const m = RpMaterialCreate();
            RpMaterialSetTexture(m, base);
            RpMaterialEffectsSetEffects(m, rpMATFXEFFECTDUAL);
            RpMaterialEffectsSetupDualTexture(m, dual, c.src, c.dst);
            RpGeometry *const g = MakeGeometry(vertices, triangles, {m}, rpGEOMETRYPRELIT | rpGEOMETRYTEXTURED);
            RpMaterialDestroy(m);
            const RpSkin *const skin = RpSkinGeometryGetSkin(HalfAndHalfWithEffects(g, {0, 0, 1})->geometry);
            pictures[i] = Frame();
            EXPECT_EQ(skin->useVertexShader, i == 1 ? 1u : 0u);
            // The corner (1, 1, 0), blended half and half by two identity bones, goes to
            // 0.5 v + 0.5 v = (1, 1, 0): the bones' matrices place the skin in the world, whatever
            // the clump's own position. Drawn up to it and no further.
            EXPECT_TRUE(DrawnAt(pictures[i], {0.85f, 0.85f, 0})) << i;
            EXPECT_FALSE(DrawnAt(pictures[i], {1.15f, 1.15f, 0})) << i;
        }
        const Difference d = Compare(pictures[0], pictures[1]);
        EXPECT_GT(d.covered, 500) << c.src << "," << c.dst;
        EXPECT_LE(d.far * 50, d.covered) << c.src << "," << c.dst << ": " << d.far << " of " << d.covered;
    }
}

// A skinned square with texture coordinates, no texture and the alpha-blend dual (5, 6), its
// vertices half transparent: the fixed-function setup takes the fragment's alpha from the
// vertices once (D.a), the vertex-shader setup keeps stage 0's alpha at the diffuse and takes it
// again at stage 1 (D.a times D.a), so over black the shader's square is half as bright.
TEST_F(SkinTest, AlphaBlendDualWithoutBaseTextureTakesTheVertexAlphaTwiceThroughTheVertexShader)
{
    const gfx::ProfileKind profiles[2] = {gfx::ProfileKind::Minimal, gfx::ProfileKind::Full};
    uint32_t centre[2] = {};
    for (int i = 0; i < 2; ++i) {
        Reopen(profiles[i]);
        RwTexture *const dual = MakeTexture("dual", 4, 4, [](int, int) { return RwRGBA{200, 120, 40, 255}; });
        std::vector<BuildVertex> vertices;
        std::vector<BuildTriangle> triangles;
        Square({255, 255, 255, 128}, &vertices, &triangles);
        RpMaterial *const m = RpMaterialCreate();
        RpMaterialEffectsSetEffects(m, rpMATFXEFFECTDUAL);
        RpMaterialEffectsSetupDualTexture(m, dual, 5, 6);
        RpGeometry *const g = MakeGeometry(vertices, triangles, {m}, rpGEOMETRYPRELIT | rpGEOMETRYTEXTURED);
        RpMaterialDestroy(m);
        OneBoneSkinned(g, rpSKINTYPEMATFX, {0, 0, 1});
        const gfx::Image picture = Frame();
        EXPECT_EQ(RpSkinGeometryGetSkin(g)->useVertexShader, i == 1 ? 1u : 0u);
        float x = 0, y = 0;
        Project({0, 0, 0}, &x, &y);
        centre[i] = picture.At(static_cast<uint32_t>(std::lround(x)), static_cast<uint32_t>(std::lround(y)));
    }
    const int colour[3] = {200, 120, 40};
    const int shifts[3] = {16, 8, 0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(Channel(centre[0], shifts[k]), colour[k] * 128 / 255, 2) << k;
        EXPECT_NEAR(Channel(centre[1], shifts[k]), colour[k] * 128 / 255 * 128 / 255, 2) << k;
    }
}

// The strip with its upper bone turned 40 degrees: the processor (`minimal`) and the vertex
// shader (`full`) draw the same picture, and it is not the bind pose.
TEST_F(SkinTest, TwoBoneStripDrawsAlikeInSoftwareAndThroughTheVertexShader)
{
    gfx::Image pictures[2];
    const gfx::ProfileKind profiles[2] = {gfx::ProfileKind::Minimal, gfx::ProfileKind::Full};
    float tipX = 0, tipY = 0;
    for (int i = 0; i < 2; ++i) {
        Reopen(profiles[i]);
        RpGeometry *const g = Strip();
        RpSkin *const skin = RpSkinGeometryGetSkin(g);
        RpAtomic *const atomic = FirstAtomic(AddClump(g));
        RpGeometryDestroy(g);
        RpHAnimHierarchy *const h = Hierarchy(2);
        h->pMatrixArray[1] = RotationZ(40);
        RpSkinAtomicSetHAnimHierarchy(atomic, h);
        RpSkinAtomicSetType(atomic, rpSKINTYPEGENERIC);
        pictures[i] = Frame();
        EXPECT_EQ(skin->useVertexShader, i == 1 ? 1u : 0u);
        // The middle row's right vertex (0.3, 0, 0), weighted half to the standing bone and half
        // to the turned one: 0.5 v + 0.5 Rz(40) v = (0.15 + 0.15 cos 40, 0.15 sin 40, 0). The
        // strip reaches that corner and not beyond it.
        const float radians = 40.0f * 3.14159265f / 180.0f;
        const RwV3d blended = {0.15f + 0.15f * std::cos(radians), 0.15f * std::sin(radians), 0};
        EXPECT_TRUE(DrawnAt(pictures[i], {0.8f * blended.x, 0.8f * blended.y, 0})) << i;
        EXPECT_FALSE(DrawnAt(pictures[i], {1.3f * blended.x, 1.3f * blended.y, 0})) << i;
        const RwMatrix turn = RotationZ(40);
        RwV3d tip = {0, 1, 0};
        RwV3dTransformPoints(&tip, &tip, 1, &turn);
        tip.y -= 0.1f;  // just inside the end of the strip
        Project(tip, &tipX, &tipY);
    }
    const Difference d = Compare(pictures[0], pictures[1]);
    EXPECT_GT(d.covered, 100);
    EXPECT_LE(d.far * 50, d.covered) << d.far << " of " << d.covered;  // edges may go either way
    for (const gfx::Image &p : pictures) {
        EXPECT_NE(p.At(static_cast<uint32_t>(tipX), static_cast<uint32_t>(tipY)) & 0xFFFFFF, 0u);
    }
    // The bind pose's tip, straight up, is left empty by the turn.
    float upX, upY;
    Project({0, 0.9f, 0}, &upX, &upY);
    EXPECT_EQ(pictures[0].At(static_cast<uint32_t>(upX), static_cast<uint32_t>(upY)) & 0xFFFFFF, 0u);
}

// A skinned geometry whose usage flags ask for positions rewritten at run time keeps them in a
// dynamic buffer of its own; a lost device empties it, and the restore has the geometry written
// again in full, so the picture after the reset is the one before.
TEST_F(SkinTest, DynamicSkinnedLayoutIsWrittenAgainAfterALostDevice)
{
    RpGeometry *const g = Strip();
    RpD3D9GeometrySetUsageFlags(g, rpD3D9USAGEPOSITIONS);
    RpSkin *const skin = RpSkinGeometryGetSkin(g);
    RpAtomic *const atomic = FirstAtomic(AddClump(g));
    RpHAnimHierarchy *const h = Hierarchy(2);
    h->pMatrixArray[1] = RotationZ(40);
    RpSkinAtomicSetHAnimHierarchy(atomic, h);
    RpSkinAtomicSetType(atomic, rpSKINTYPEGENERIC);
    const gfx::Image before = Shown();
    ASSERT_EQ(skin->useVertexShader, 1u);
    ASSERT_NE(g->repEntry, nullptr);
    const RpD3D9InstanceHeader *const instance = rpD3D9InstanceOf(g->repEntry);
    EXPECT_EQ(instance->vertexStream[0].managed, 0);  // positions: a dynamic buffer of its own
    EXPECT_NE(instance->vertexStream[0].vertexBuffer, nullptr);
    EXPECT_EQ(instance->vertexStream[1].managed, 1);  // the rest, weights included: pooled
    ASSERT_EQ(rpD3D9ReinstanceListCount(), 1);
    EXPECT_EQ(rpD3D9ReinstanceListGet(0), g);
    Device()->InjectLoss();
    Device()->AllowReset();
    ASSERT_TRUE(RwD3D9DeviceRecover());
    EXPECT_EQ(g->lockedSinceLastInst, rpGEOMETRYLOCKALL);
    const gfx::Image after = Shown();
    EXPECT_EQ(g->lockedSinceLastInst, 0);
    EXPECT_GT(Compare(before, before).covered, 100);
    EXPECT_EQ(after.pixels, before.pixels) << Compare(after, after).covered << " " << Compare(before, before).covered;
    // The instance goes with its geometry, and off the list.
    RpGeometryDestroy(g);
    Clear();
    EXPECT_EQ(rpD3D9ReinstanceListCount(), 0);
}

// On a device that transforms but cannot run the skinning shader, software blending writes each
// frame into the rotating dynamic buffers (the instance keeps only the unblended elements in a
// pooled stream); the picture is the one blended into a pooled stream on `minimal`, frame after
// frame and after a lost device. A bump-mapped material keeps the blend in the pooled stream.
TEST_F(SkinTest, SoftwareBlendOnATransformingDeviceWritesIntoTheRotatingBuffers)
{
    tweakProfile = [](gfx::Profile &p) { p.caps.maxVertexShaderConst = 13; };
    Reopen(gfx::ProfileKind::Full);
    tweakProfile = nullptr;
    ASSERT_TRUE(rpSkinD3D9Limits()->hardwareTL);
    ASSERT_EQ(rpSkinD3D9Limits()->maxBones, 0u);
    RpGeometry *const g = Strip();
    RpSkin *const skin = RpSkinGeometryGetSkin(g);
    RpAtomic *const atomic = FirstAtomic(AddClump(g));
    RpHAnimHierarchy *const h = Hierarchy(2);
    h->pMatrixArray[1] = RotationZ(40);
    RpSkinAtomicSetHAnimHierarchy(atomic, h);
    RpSkinAtomicSetType(atomic, rpSKINTYPEGENERIC);
    gfx::Image frames[3];
    frames[0] = Shown();
    EXPECT_EQ(skin->useVertexShader, 0u);
    const RpD3D9InstanceHeader *const instance = rpD3D9InstanceOf(g->repEntry);
    EXPECT_EQ(instance->vertexStream[0].managed, 0);
    EXPECT_EQ(instance->vertexStream[0].dynamicLock, 1);  // a rotating buffer, not the instance's
    EXPECT_EQ(instance->vertexStream[1].managed, 1);
    EXPECT_EQ(rpD3D9ReinstanceListCount(), 1);
    frames[1] = Shown();
    Device()->InjectLoss();
    Device()->AllowReset();
    ASSERT_TRUE(RwD3D9DeviceRecover());
    frames[2] = Shown();
    for (const gfx::Image &f : frames) {
        EXPECT_EQ(f.pixels, frames[0].pixels);
    }

    // A bump-mapped material: the blend target is the pooled stream, laid out again in place.
    RpMaterialEffectsSetEffects(RpGeometryGetMaterial(g, 0), rpMATFXEFFECTBUMPMAP);
    const gfx::Image bumped = Shown();
    const RpD3D9InstanceHeader *const again = rpD3D9InstanceOf(g->repEntry);
    EXPECT_EQ(again->vertexStream[0].managed, 1);
    EXPECT_EQ(again->vertexStream[1].vertexBuffer, nullptr);
    EXPECT_EQ(bumped.pixels, frames[0].pixels);  // no bump texture: drawn plain

    // Without its hierarchy the strip is drawn in its bind pose from a buffer of its own.
    RpMaterialEffectsSetEffects(RpGeometryGetMaterial(g, 0), rpMATFXEFFECTNULL);
    Shown();
    RpSkinAtomicSetHAnimHierarchy(atomic, nullptr);
    const gfx::Image bind = Shown();
    EXPECT_NE(rpD3D9InstanceOf(g->repEntry)->vertexStream[0].vertexBuffer, nullptr);
    float upX, upY;
    Project({0, 0.9f, 0}, &upX, &upY);
    EXPECT_NE(bind.At(static_cast<uint32_t>(upX), static_cast<uint32_t>(upY)) & 0xFFFFFF, 0u);
    RpGeometryDestroy(g);

    // The reference: the same strip blended into a pooled stream on a device without transform.
    Reopen(gfx::ProfileKind::Minimal);
    RpGeometry *const reference = Strip();
    RpAtomic *const referenceAtomic = FirstAtomic(AddClump(reference));
    RpGeometryDestroy(reference);
    RpHAnimHierarchy *const rh = Hierarchy(2);
    rh->pMatrixArray[1] = RotationZ(40);
    RpSkinAtomicSetHAnimHierarchy(referenceAtomic, rh);
    RpSkinAtomicSetType(referenceAtomic, rpSKINTYPEGENERIC);
    const gfx::Image pooled = Shown();
    EXPECT_EQ(rpD3D9InstanceOf(reference->repEntry)->vertexStream[0].managed, 1);
    const Difference d = Compare(pooled, frames[0]);
    EXPECT_GT(d.covered, 100);
    EXPECT_LE(d.far * 50, d.covered) << d.far << " of " << d.covered;  // edges may go either way
}

// A skin of more bones than the palette holds is made with every matrix, and drawn as the same
// skin of two bones: its vertices name bones 0 and 1 of a hierarchy of 300 nodes.
TEST_F(SkinTest, ASkinOfMoreBonesThanThePaletteHoldsIsMadeAndDrawn)
{
    for (gfx::ProfileKind profile : {gfx::ProfileKind::Minimal, gfx::ProfileKind::Full}) {
        gfx::Image pictures[2];
        for (int i = 0; i < 2; ++i) {
            Reopen(profile);
            RpGeometry *const g = Strip();
            const RwUInt32 bones = i == 0 ? 2 : 300;
            if (i == 1) {
                const RpSkin *const small = RpSkinGeometryGetSkin(g);
                std::vector<RwMatrix> matrices(bones, IdentityMatrix());
                matrices.back().pos = {7, 8, 9};
                RpSkin *const large = RpSkinCreate(small->numVertices, bones, small->vertexBoneWeights,
                                                   small->vertexBoneIndices, matrices.data());
                ASSERT_NE(large, nullptr);
                EXPECT_NO_ENGINE_ERROR();
                EXPECT_EQ(RpSkinGetNumBones(large), bones);
                EXPECT_EQ(RpSkinGetSkinToBoneMatrices(large)[bones - 1].pos.y, 8.0f);
                RpSkin *const old = RpSkinGeometryGetSkin(g);
                RpSkinGeometrySetSkin(g, nullptr);
                RpSkinDestroy(old);
                RpSkinGeometrySetSkin(g, large);
            }
            RpAtomic *const atomic = FirstAtomic(AddClump(g));
            RpGeometryDestroy(g);
            RpHAnimHierarchy *const h = Hierarchy(static_cast<RwInt32>(bones));
            h->pMatrixArray[1] = RotationZ(40);
            RpSkinAtomicSetHAnimHierarchy(atomic, h);
            RpSkinAtomicSetType(atomic, rpSKINTYPEGENERIC);
            pictures[i] = Shown();
        }
        const Difference d = Compare(pictures[0], pictures[0]);
        EXPECT_GT(d.covered, 100) << static_cast<int>(profile);
        EXPECT_EQ(pictures[1].pixels, pictures[0].pixels) << static_cast<int>(profile);
    }
}

// The palettes cover at most 256 nodes; a node past the skin's bones takes no skin-to-bone
// matrix (the identity), and a node without a frame in a hierarchy without matrices poses its
// bone as the identity.
TEST_F(SkinTest, PalettesStopAtTheirSizeAndTakeTheIdentityWhereNothingIsStored)
{
    RpGeometry *const g = Strip();
    RpSkin *const skin = RpSkinGeometryGetSkin(g);
    skin->skinToBoneMatrices[1] = RotationZ(0, {0, 5, 0});
    RpAtomic *const atomic = FirstAtomic(AddClump(g));
    RpGeometryDestroy(g);
    RpHAnimHierarchy *const h = Hierarchy(300);
    for (RwInt32 b = 0; b < 300; ++b) {
        h->pMatrixArray[b] = RotationZ(0, {static_cast<float>(b), 0, 0});
    }
    using Build = RwMatrix *(*)(RpAtomic *, const RpSkin *, RpHAnimHierarchy *);
    for (const Build build : {Build(RpSkinD3D9GetX87Palette), Build(RpSkinD3D9GetSSEPalette)}) {
        rpSkinPaletteCacheClear();
        const RwMatrix *const palette = build(atomic, skin, h);
        ASSERT_NE(palette, nullptr);
        // The two layouts keep the translation in different words: compare through a point.
        auto moved = [&](RwUInt32 b) {
            const float *const r = reinterpret_cast<const float *>(&palette[b]);
            return build == Build(RpSkinD3D9GetSSEPalette) ? RwV3d{r[12], r[13], r[14]} : RwV3d{r[3], r[7], r[11]};
        };
        EXPECT_EQ(moved(1).x, 1.0f);
        EXPECT_EQ(moved(1).y, 5.0f);  // the skin's own matrix
        for (const RwUInt32 b : {2u, 100u, 255u}) {
            EXPECT_EQ(moved(b).x, static_cast<float>(b)) << b;
            EXPECT_EQ(moved(b).y, 0.0f) << b;
            EXPECT_EQ(reinterpret_cast<const float *>(&palette[b])[0], 1.0f) << b;  // right.x: no turn
        }
    }
    // No matrices and no frames: every bone stands at its skin-to-bone matrix.
    RpHAnimHierarchy *const bare = RpHAnimHierarchyCreate(2, nullptr, nullptr, rpHANIMHIERARCHYNOMATRICES, 0);
    ASSERT_NE(bare, nullptr);
    ASSERT_EQ(bare->pMatrixArray, nullptr);
    rpSkinPaletteCacheClear();
    const RwMatrix *const palette = RpSkinD3D9GetSSEPalette(atomic, skin, bare);
    EXPECT_EQ(palette[1].pos.y, 5.0f);
    EXPECT_EQ(palette[0].right.x, 1.0f);
    RpHAnimHierarchyDestroy(bare);
    rpSkinPaletteCacheClear();
}

// A native skinned geometry (its vertices only in its stored instance) is drawn from that
// instance as it stands, never blended or instanced again, whatever hierarchy its atomic has.
TEST_F(SkinTest, ANativeSkinnedGeometryIsDrawnFromItsOwnInstance)
{
    for (gfx::ProfileKind profile : {gfx::ProfileKind::Minimal, gfx::ProfileKind::Full}) {
        Reopen(profile);
        RpGeometry *const g = Strip();
        const RpSkin *const skin = RpSkinGeometryGetSkin(g);
        const std::vector<RwReal> weights(skin->vertexBoneWeights, skin->vertexBoneWeights + 4 * skin->numVertices);
        const std::vector<RwUInt32> indices(skin->vertexBoneIndices, skin->vertexBoneIndices + skin->numVertices);
        RpClump *const clump = MakeClump(g, {0, 0, 0});
        RpGeometryDestroy(g);
        RpSkinAtomicSetType(FirstAtomic(clump), rpSKINTYPEGENERIC);
        ASSERT_TRUE(RpAtomicInstance(FirstAtomic(clump)));  // in its bind pose
        const auto bytes = WrittenBytes([clump](RwStream *s) { ASSERT_NE(RpClumpStreamWrite(clump, s), nullptr); });
        RpClumpDestroy(clump);
        RpClump *const read = ReadBody(bytes, [](RwStream *stream) { return RpClumpStreamRead(stream); });
        ASSERT_NE(read, nullptr);
        RpWorldAddClump(world, read);
        clumps.push_back(read);
        RpAtomic *const atomic = FirstAtomic(read);
        RpGeometry *const native = atomic->geometry;
        ASSERT_EQ(native->flags & rpGEOMETRYNATIVE, rpGEOMETRYNATIVE);
        ASSERT_EQ(native->morphTarget[0].verts, nullptr);
        const gfx::Image before = Frame();
        const RwMatrix bind[2] = {IdentityMatrix(), IdentityMatrix()};
        RpSkin *const again =
            RpSkinCreate(static_cast<RwUInt32>(indices.size()), 2, weights.data(), indices.data(), bind);
        ASSERT_EQ(RpSkinGeometrySetSkin(native, again), native);
        RpHAnimHierarchy *const h = Hierarchy(2);
        h->pMatrixArray[1] = RotationZ(40);
        RpSkinAtomicSetHAnimHierarchy(atomic, h);
        RpSkinAtomicSetType(atomic, rpSKINTYPEGENERIC);
        const RwResourceEntry *const instance = native->repEntry;
        const gfx::Image after = Frame();
        EXPECT_EQ(native->repEntry, instance) << static_cast<int>(profile);
        EXPECT_EQ(again->useVertexShader, 0u) << static_cast<int>(profile);
        EXPECT_GT(
            std::count_if(before.pixels.begin(), before.pixels.end(), [](uint32_t p) { return (p & 0xFFFFFF) != 0; }),
            100)
            << static_cast<int>(profile);
        EXPECT_EQ(after.pixels, before.pixels) << static_cast<int>(profile);
    }
}

// A skin whose vertices name a bone its hierarchy has no node for is neither blended nor given
// the skinning shader: it is drawn in its bind pose, as without a hierarchy, on every device,
// also on one that transforms but has no room for the skinning shader (where a blended skin
// takes its positions from the rotating buffers each frame).
TEST_F(SkinTest, ASkinNamingBonesTheHierarchyLacksIsDrawnInItsBindPose)
{
    struct Case {
        gfx::ProfileKind profile;
        bool roomForBones;
    };
    for (const Case c : {Case{gfx::ProfileKind::Minimal, true}, Case{gfx::ProfileKind::Full, true},
                         Case{gfx::ProfileKind::Full, false}}) {
        if (!c.roomForBones) {
            tweakProfile = [](gfx::Profile &p) { p.caps.maxVertexShaderConst = 13; };
        }
        Reopen(c.profile);
        tweakProfile = nullptr;
        RpAtomic *const atomic = StripAtomic();
        RpGeometry *const g = atomic->geometry;
        const RpSkin *const skin = RpSkinGeometryGetSkin(g);
        RpHAnimHierarchy *const h = Hierarchy(1);  // bone 1 has no node
        h->pMatrixArray[0] = RotationZ(40);
        RpSkinAtomicSetHAnimHierarchy(atomic, h);
        const gfx::Image first = Shown();
        const gfx::Image second = Shown();
        const int label = static_cast<int>(c.profile) * 2 + (c.roomForBones ? 1 : 0);
        EXPECT_EQ(skin->useVertexShader, 0u) << label;
        EXPECT_NE(rpD3D9InstanceOf(g->repEntry)->vertexStream[0].vertexBuffer, nullptr) << label;
        RpSkinAtomicSetHAnimHierarchy(atomic, nullptr);
        const gfx::Image bind = Shown();  // no hierarchy: the bind pose
        float upX, upY;
        Project({0, 0.9f, 0}, &upX, &upY);
        EXPECT_NE(first.At(static_cast<uint32_t>(upX), static_cast<uint32_t>(upY)) & 0xFFFFFF, 0u) << label;
        EXPECT_EQ(first.pixels, bind.pixels) << label;
        EXPECT_EQ(second.pixels, bind.pixels) << label;
    }
}

// A bump-mapped skinned square: with a coefficient of 0 the bump passes leave the base colours
// (on `full` through the skinning vertex shader's bump variant, on `minimal` after software
// blending), with a coefficient of 1 the height map moves pixels.
TEST_F(SkinTest, BumpMappedSkinWithCoefficientZeroDrawsTheBaseColours)
{
    for (gfx::ProfileKind profile : {gfx::ProfileKind::Minimal, gfx::ProfileKind::Full}) {
        gfx::Image pictures[3];
        for (int kind = 0; kind < 3; ++kind) {
            Reopen(profile);
            RwTexture *const base = MakeTexture("base", 8, 8, [](int x, int y) {
                return RwRGBA{static_cast<RwUInt8>(40 + 25 * x), static_cast<RwUInt8>(200 - 20 * y), 120, 255};
            });
            RwTexture *const height = MakeTexture("h", 8, 8, [](int x, int) {
                const RwUInt8 v = x >= 2 && x < 6 ? 255 : 0;
                return RwRGBA{v, v, v, 255};
            });
            std::vector<BuildVertex> vertices;
            std::vector<BuildTriangle> triangles;
            Square({255, 255, 255, 255}, &vertices, &triangles);
            RpMaterial *const m = RpMaterialCreate();
            RpMaterialSetTexture(m, base);
            if (kind > 0) {
                RpMaterialEffectsSetEffects(m, rpMATFXEFFECTBUMPMAP);
                ASSERT_NE(RpMaterialEffectsSetupBumpMap(m, height, cameraFrame, kind == 1 ? 0.0f : 1.0f), nullptr);
            }
            RpGeometry *const g =
                MakeGeometry(vertices, triangles, {m}, rpGEOMETRYPRELIT | rpGEOMETRYTEXTURED | rpGEOMETRYNORMALS);
            RpMaterialDestroy(m);
            const RwUInt32 n = static_cast<RwUInt32>(vertices.size());
            std::vector<RwReal> weights(4 * n, 0.0f);
            std::vector<RwUInt32> indices(n, Pack(0, 1));
            for (RwUInt32 v = 0; v < n; ++v) {
                weights[4 * v] = 0.5f;
                weights[4 * v + 1] = 0.5f;
            }
            const RwMatrix bind[2] = {IdentityMatrix(), IdentityMatrix()};
            RpSkinGeometrySetSkin(g, RpSkinCreate(n, 2, weights.data(), indices.data(), bind));
            RpAtomic *const atomic = FirstAtomic(AddClump(g, {0.3f, 0.2f, 1}));
            RpGeometryDestroy(g);
            RpSkinAtomicSetHAnimHierarchy(atomic, Hierarchy(2));
            RpSkinAtomicSetType(atomic, rpSKINTYPEMATFX);
            pictures[kind] = Frame();
            EXPECT_EQ(RpSkinGeometryGetSkin(g)->useVertexShader, profile == gfx::ProfileKind::Full ? 1u : 0u);
        }
        int worst = 0, moved = 0, covered = 0;
        for (uint32_t i = 0; i < pictures[0].pixels.size(); ++i) {
            for (int shift : {16, 8, 0}) {
                worst = std::max(
                    worst, std::abs(Channel(pictures[0].pixels[i], shift) - Channel(pictures[1].pixels[i], shift)));
            }
            moved += pictures[2].pixels[i] != pictures[0].pixels[i] ? 1 : 0;
            covered += (pictures[0].pixels[i] & 0xFFFFFF) != 0 ? 1 : 0;
        }
        EXPECT_GT(covered, 500) << static_cast<int>(profile);
        EXPECT_LE(worst, 2) << static_cast<int>(profile);
        EXPECT_GT(moved, 0) << static_cast<int>(profile);
    }
}

// The skinned dual render's second pass sets the fog colour for its blend only when the shader
// key fogs: fog switched on with a fog type the shader has no mode for leaves the colour alone.
TEST_F(SkinTest, SkinnedDualSecondPassSetsTheFogColourOnlyWhenTheKeyFogs)
{
    for (const RwUInt32 fogType : {1u, 0u}) {
        Reopen(gfx::ProfileKind::Full);
        RwTexture *const dual = MakeTexture("dual", 4, 4, [](int, int) { return RwRGBA{200, 120, 40, 255}; });
        std::vector<BuildVertex> vertices;
        std::vector<BuildTriangle> triangles;
        Square({255, 255, 255, 255}, &vertices, &triangles);
        RpMaterial *const m = RpMaterialCreate();
        RpMaterialSetTexture(m, MakeTexture("base", 4, 4, [](int, int) { return RwRGBA{60, 60, 150, 255}; }));
        RpMaterialEffectsSetEffects(m, rpMATFXEFFECTDUALUVTRANSFORM);  // always two passes
        RpMaterialEffectsSetupDualTexture(m, dual, 9, 3);              // the second fogged to white
        RpGeometry *const g = MakeGeometry(vertices, triangles, {m}, rpGEOMETRYPRELIT | rpGEOMETRYTEXTURED);
        RpMaterialDestroy(m);
        OneBoneSkinned(g, rpSKINTYPEMATFX, {0, 0, 1});
        RwRenderStateSet(rwRENDERSTATEFOGCOLOR, reinterpret_cast<void *>(uintptr_t{0xFF336699}));
        RwRenderStateSet(rwRENDERSTATEFOGTYPE, reinterpret_cast<void *>(uintptr_t{fogType}));
        RwRenderStateSet(rwRENDERSTATEFOGENABLE, reinterpret_cast<void *>(uintptr_t{1}));
        Device()->Log().Clear();
        Frame();
        RwRenderStateSet(rwRENDERSTATEFOGENABLE, nullptr);
        EXPECT_EQ(RpSkinGeometryGetSkin(g)->useVertexShader, 1u);
        EXPECT_EQ(Device()->Log().Count("SetRenderState", {gfx::RS_FOGCOLOR, 0xFFFFFFFFu}) > 0, fogType == 1) << fogType;
    }
}

// The largest block asked of the engine's zeroing allocator while RecordingCalloc is installed.
size_t largestSkinBlock = 0;
void *(*savedCalloc)(size_t, size_t, RwMemoryHint) = nullptr;
void *RecordingCalloc(size_t count, size_t size, RwMemoryHint hint)
{
    largestSkinBlock = std::max(largestSkinBlock, count * size);
    return savedCalloc(count, size, hint);
}

// A split skin drawn through the skinning shader whose first bone's register slot lies past the
// hierarchy's nodes has that slot set to 0 in the skin; the other slots are kept.
TEST_F(SkinTest, ASplitSkinsFirstSlotPastTheNodesIsSetToZero)
{
    for (const RwUInt8 first : {RwUInt8(3), RwUInt8(0xFF), RwUInt8(1)}) {
        Reopen(gfx::ProfileKind::Full);
        RpGeometry *const g = Strip();
        RpSkin *const skin = RpSkinGeometryGetSkin(g);
        const RwUInt8 remap[2] = {first, 0}, meshRuns[2] = {0, 1}, runs[2] = {1, 1};
        ASSERT_TRUE(RpSkinSetSplitData(skin, 4, 1, 1, remap, meshRuns, runs));
        RpAtomic *const atomic = FirstAtomic(AddClump(g));
        RpGeometryDestroy(g);
        RpSkinAtomicSetHAnimHierarchy(atomic, Hierarchy(2));
        RpSkinAtomicSetType(atomic, rpSKINTYPEGENERIC);
        Frame();
        ASSERT_EQ(skin->useVertexShader, 1u) << int(first);
        EXPECT_EQ(RpSkinGetBoneRemap(skin)[0], first < 2 ? first : 0) << int(first);
        EXPECT_EQ(RpSkinGetBoneRemap(skin)[1], 0) << int(first);
    }
}

// The path is decided when the skin is first instanced. A skin first drawn without a hierarchy
// keeps its instance when one is given and is blended on the processor into it, on a device
// that could have run the skinning shader; a skin instanced for the shader and then left
// without a hierarchy is drawn in its bind pose from the same instance, without the shader.
TEST_F(SkinTest, ASkinKeepsThePathItWasInstancedForWhenItsHierarchyComesOrGoes)
{
    Reopen(gfx::ProfileKind::Full);
    RpAtomic *const atomic = StripAtomic();
    RpGeometry *const g = atomic->geometry;
    RpSkin *const skin = RpSkinGeometryGetSkin(g);
    const gfx::Image bind = Shown();
    ASSERT_NE(g->repEntry, nullptr);
    const RwResourceEntry *const instance = g->repEntry;
    EXPECT_EQ(skin->useVertexShader, 0u);
    TurnSecondBone(atomic);
    const gfx::Image posed = Shown();
    EXPECT_EQ(g->repEntry, instance);
    EXPECT_EQ(skin->useVertexShader, 0u);
    float upX, upY;
    Project({0, 0.9f, 0}, &upX, &upY);
    EXPECT_NE(bind.At(static_cast<uint32_t>(upX), static_cast<uint32_t>(upY)) & 0xFFFFFF, 0u);
    EXPECT_EQ(posed.At(static_cast<uint32_t>(upX), static_cast<uint32_t>(upY)) & 0xFFFFFF, 0u);  // turned away
    EXPECT_TRUE(DrawnAt(posed, {0, -0.9f, 0}));

    Reopen(gfx::ProfileKind::Full);
    RpAtomic *const second = StripAtomic();
    RpGeometry *const g2 = second->geometry;
    RpSkin *const skin2 = RpSkinGeometryGetSkin(g2);
    TurnSecondBone(second);
    Shown();
    ASSERT_EQ(skin2->useVertexShader, 1u);
    const RwResourceEntry *const shaderInstance = g2->repEntry;
    RpSkinAtomicSetHAnimHierarchy(second, nullptr);
    const gfx::Image unposed = Shown();
    EXPECT_EQ(g2->repEntry, shaderInstance);
    EXPECT_EQ(skin2->useVertexShader, 1u);
    const Difference d = Compare(unposed, bind);
    EXPECT_GT(d.covered, 100);
    EXPECT_EQ(d.far, 0) << d.far << " of " << d.covered;
}

// A skin blended in software into a stream of its own (the pooled stream, or a dynamic buffer
// the instance owns) and then left without a hierarchy is drawn in its bind pose again, not in
// the last pose blended; given the hierarchy back, it is posed again.
TEST_F(SkinTest, ASkinThatStopsBlendingInItsOwnStreamIsDrawnInItsBindPoseAgain)
{
    struct Case {
        const char *what;
        gfx::ProfileKind profile;
        bool ownDynamicBuffer;  // transforming device, no room for bones, no stream offsets
    };
    for (const Case c : {Case{"pooled, no transform", gfx::ProfileKind::Minimal, false},
                         Case{"pooled, shader-capable", gfx::ProfileKind::Full, false},
                         Case{"own dynamic buffer", gfx::ProfileKind::Full, true}}) {
        SCOPED_TRACE(c.what);
        if (c.ownDynamicBuffer) {
            tweakProfile = [](gfx::Profile &p) {
                p.caps.maxVertexShaderConst = 13;
                p.caps.devCaps2 &= ~gfx::DEVCAPS2_STREAMOFFSET;
            };
        }
        Reopen(c.profile);
        tweakProfile = nullptr;
        RpAtomic *const atomic = StripAtomic();
        RpGeometry *const g = atomic->geometry;
        const RpSkin *const skin = RpSkinGeometryGetSkin(g);
        const gfx::Image bind = Shown();
        RpHAnimHierarchy *const h = TurnSecondBone(atomic);
        const gfx::Image posed = Shown();
        ASSERT_EQ(skin->useVertexShader, 0u);
        const RpD3D9VertexStream &stream = rpD3D9InstanceOf(g->repEntry)->vertexStream[0];
        EXPECT_EQ(stream.managed, c.ownDynamicBuffer ? 0 : 1);
        EXPECT_EQ(stream.dynamicLock, 0);  // not taken from the rotating buffers
        float upX, upY;
        Project({0, 0.9f, 0}, &upX, &upY);
        EXPECT_NE(bind.At(static_cast<uint32_t>(upX), static_cast<uint32_t>(upY)) & 0xFFFFFF, 0u);
        EXPECT_EQ(posed.At(static_cast<uint32_t>(upX), static_cast<uint32_t>(upY)) & 0xFFFFFF, 0u);  // turned away
        RpSkinAtomicSetHAnimHierarchy(atomic, nullptr);
        EXPECT_EQ(Shown().pixels, bind.pixels);
        EXPECT_EQ(Shown().pixels, bind.pixels);
        RpSkinAtomicSetHAnimHierarchy(atomic, h);
        EXPECT_EQ(Shown().pixels, posed.pixels);
    }
}

// A native skin keeps the bone count it stores; the layout stored with an atomic takes any bone
// count its exact length gives, but one whose entry the stream cannot hold is refused (by the
// chunk lengths) before the skin's arrays are allocated.
TEST_F(SkinTest, StoredBoneCountsAreTakenAsTheyStandWhereTheStreamHoldsThem)
{
    for (const RwUInt32 bones : {300u, 0xFFFFFFFFu}) {
        RpGeometry *const g = RpGeometryCreate(0, 0, 0);
        g->flags |= rpGEOMETRYNATIVE;
        const Bytes extension =
            Chunk(rwID_EXTENSION, Chunk(rwID_SKINPLUGIN, Chunk(rwID_STRUCT, Bytes().u32(9).u32(bones))));
        const Bytes outer = Chunk(rwID_GEOMETRY, extension);
        EXPECT_NE(ReadBody(outer.v, [g](RwStream *s) { return RwPluginRegistryReadDataChunks(rpGeometryRegistry(), s, g); }),
                  nullptr)
            << bones;
        const RpSkin *const skin = RpSkinGeometryGetSkin(g);
        ASSERT_NE(skin, nullptr) << bones;
        EXPECT_EQ(RpSkinGetNumBones(skin), bones);
        g->flags &= ~rpGEOMETRYNATIVE;
        RpGeometryDestroy(g);
    }
    struct Case {
        RwUInt32 bones;
        bool whole;  // the stream holds every bone's matrix
    };
    for (const Case c : {Case{256, true}, Case{10000000, false}}) {
        RpGeometry *const g = Strip();
        RpSkin *const own = RpSkinGeometryGetSkin(g);
        const RwUInt32 v = own->numVertices;
        Bytes body;
        body.u32(c.bones).u32(0);
        for (RwUInt32 i = 0; i < v; ++i) {
            body.u32(i == 0 ? Pack(RwUInt8(c.bones - 1)) : 0);
        }
        for (RwUInt32 i = 0; i < v; ++i) {
            body.f32(1).f32(0).f32(0).f32(0);
        }
        for (RwUInt32 b = 0; c.whole && b < c.bones; ++b) {
            body.u32(0).u32(0).u32(0);
            body.f32(1).f32(0).f32(0).u32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(0).f32(1).f32(0);
            body.f32(0).f32(0).f32(static_cast<float>(b)).f32(0);
        }
        // The entry's length is the one its bone count gives, whether or not the bytes follow.
        const RwUInt32 length = 8 + 20 * v + 76 * c.bones;
        Bytes entry;
        entry.u32(rwID_SKINPLUGIN).u32(length).u32(kStamp).add(body);
        Bytes extension;
        extension.u32(rwID_EXTENSION).u32(12 + length).u32(kStamp).add(entry);
        const Bytes outer = Chunk(rwID_ATOMIC, extension);
        RpSkinGeometrySetSkin(g, nullptr);
        RpSkinDestroy(own);
        RpAtomic *const atomic = RpAtomicCreate();
        RpAtomicSetGeometry(atomic, g, 0);
        RpGeometryDestroy(g);
        largestSkinBlock = 0;
        RwMemoryFunctions *const functions = RwEngineGetMemoryFunctions();
        const RwMemoryFunctions saved = *functions;
        savedCalloc = saved.rwcalloc;
        functions->rwcalloc = RecordingCalloc;
        const RwPluginRegistry *const read = ReadBody(
            outer.v, [atomic](RwStream *s) { return RwPluginRegistryReadDataChunks(rpAtomicRegistry(), s, atomic); });
        *functions = saved;
        const RpSkin *const skin = RpSkinGeometryGetSkin(atomic->geometry);
        if (c.whole) {
            EXPECT_NE(read, nullptr);
            ASSERT_NE(skin, nullptr);
            EXPECT_EQ(RpSkinGetNumBones(skin), 256u);
            EXPECT_EQ(RpSkinGetSkinToBoneMatrices(skin)[255].pos.z, 255.0f);
            EXPECT_EQ(skin->numBoneIds, 2u);  // bones 0 and 255
        } else {
            EXPECT_EQ(read, nullptr);
            EXPECT_EQ(skin, nullptr);
            EXPECT_LT(largestSkinBlock, size_t(1) << 20);
            engine_test::TakeError();
        }
        RpAtomicDestroy(atomic);
    }
}

}  // namespace
}  // namespace world_test
