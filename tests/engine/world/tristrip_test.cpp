// DrawnTriangle strips: what each strip covers and with which winding, how separate strips are
// joined, and the strip method in force.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/tristrip.h"
#include "world_fixture.h"

namespace {

using DrawnTriangle = std::array<RwUInt16, 3>;

class TriStripTest : public world_test::WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        material = RpMaterialCreate();
    }
    void TearDown() override
    {
        RpMaterialDestroy(material);
        WorldTest::TearDown();
    }

    // The strip of one material built by the builder from the triangles.
    std::vector<RwUInt16> Strip(const std::vector<DrawnTriangle> &triangles,
                                RpTriStripMeshCallBack builder = RpBuildMeshGenerateDefaultTriStrip)
    {
        RpBuildMesh *const buildMesh = RpBuildMeshCreate(static_cast<RwUInt32>(triangles.size()));
        for (const DrawnTriangle &t : triangles) {
            RpBuildMeshAddTriangle(buildMesh, material, t[0], t[1], t[2], 0, 0, 0, 0);
        }
        RpMeshHeader *const header = builder(buildMesh, nullptr);
        RpBuildMeshDestroy(buildMesh);
        EXPECT_NE(header, nullptr);
        if (!header) {
            return {};
        }
        EXPECT_EQ(header->flags, rpMESHHEADERTRISTRIP);
        EXPECT_EQ(header->numMeshes, 1);
        const RpMesh &mesh = rpMeshHeaderGetMeshes(header)[0];
        EXPECT_EQ(mesh.material, material);
        EXPECT_EQ(header->totalIndicesInMesh, mesh.numIndices);
        std::vector<RwUInt16> strip(mesh.indices, mesh.indices + mesh.numIndices);
        RpMeshHeaderDestroy(header);
        return strip;
    }

    RpMaterial *material = nullptr;
};

// A triangle rotated so that its smallest index comes first: the same triangle, same winding.
DrawnTriangle InCanonicalOrder(DrawnTriangle t)
{
    const auto smallest = std::min_element(t.begin(), t.end()) - t.begin();
    std::rotate(t.begin(), t.begin() + smallest, t.end());
    return t;
}

// The non-degenerate triangles a strip draws, each with the winding it is drawn with (every
// odd position reverses its first two corners).
std::vector<DrawnTriangle> DrawnBy(const std::vector<RwUInt16> &strip)
{
    std::vector<DrawnTriangle> drawn;
    for (size_t i = 0; i + 2 < strip.size(); ++i) {
        DrawnTriangle t = {strip[i], strip[i + 1], strip[i + 2]};
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) {
            continue;
        }
        if (i % 2 == 1) {
            std::swap(t[0], t[1]);
        }
        drawn.push_back(InCanonicalOrder(t));
    }
    std::sort(drawn.begin(), drawn.end());
    return drawn;
}

std::vector<DrawnTriangle> Sorted(std::vector<DrawnTriangle> triangles)
{
    for (DrawnTriangle &t : triangles) {
        t = InCanonicalOrder(t);
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

TEST_F(TriStripTest, OneTriangle) { EXPECT_EQ(Strip({{0, 1, 2}}), (std::vector<RwUInt16>{0, 1, 2})); }

TEST_F(TriStripTest, TwoTrianglesSharingAnEdgeMakeOneStripOfFour)
{
    const std::vector<DrawnTriangle> triangles = {{0, 1, 2}, {2, 1, 3}};
    const auto strip = Strip(triangles);
    EXPECT_EQ(strip.size(), 4u);
    EXPECT_EQ(DrawnBy(strip), Sorted(triangles));
}

// Wound against each other the two triangles are not neighbours: two strips joined by repeated
// indices, each triangle still drawn with its own winding.
TEST_F(TriStripTest, InconsistentWindingGivesTwoJoinedStrips)
{
    const std::vector<DrawnTriangle> triangles = {{0, 1, 2}, {1, 2, 3}};
    const auto strip = Strip(triangles);
    EXPECT_GT(strip.size(), 4u);
    EXPECT_EQ(DrawnBy(strip), Sorted(triangles));
}

TEST_F(TriStripTest, IsolatedTrianglesKeepTheirWindingWhenJoined)
{
    const std::vector<DrawnTriangle> triangles = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
    EXPECT_EQ(DrawnBy(Strip(triangles)), Sorted(triangles));
}

// Around one vertex a strip must swap; every builder covers the fan, the winding-keeping ones
// with every triangle's own winding.
TEST_F(TriStripTest, FanNeedsSwapsAndEveryBuilderCoversIt)
{
    const std::vector<DrawnTriangle> fan = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}};
    const struct {
        const char *name;
        RpTriStripMeshCallBack builder;
        bool keepsWinding;
    } builders[] = {
        {"default", RpBuildMeshGenerateDefaultTriStrip, true},
        {"best start", RpBuildMeshGenerateBestStartTriStrip, true},
        {"greedy", RpBuildMeshGenerateGreedyTriStrip, true},
        {"ignore winding", RpBuildMeshGenerateIgnoreWindingTriStrip, false},
        {"best start, ignore winding", RpBuildMeshGenerateBestStartIgnoreWindingTriStrip, false},
        {"greedy, ignore winding", RpBuildMeshGenerateGreedyIgnoreWindingTriStrip, false},
    };
    for (const auto &b : builders) {
        const auto strip = Strip(fan, b.builder);
        std::vector<DrawnTriangle> drawn = DrawnBy(strip);
        if (b.keepsWinding) {
            EXPECT_EQ(drawn, Sorted(fan)) << b.name;
        } else {
            EXPECT_GE(drawn.size(), fan.size()) << b.name;
        }
        // A fan of five needs more than the seven indices of a strip without swaps.
        EXPECT_GT(strip.size(), fan.size() + 2) << b.name;
    }
}

TEST_F(TriStripTest, TrivialBuilderMakesOneMeshPerTriangle)
{
    RpBuildMesh *const buildMesh = RpBuildMeshCreate(2);
    RpBuildMeshAddTriangle(buildMesh, material, 0, 1, 2, 0, 0, 0, 0);
    RpBuildMeshAddTriangle(buildMesh, material, 2, 1, 3, 0, 0, 0, 0);
    RpMeshHeader *const header = RpBuildMeshGenerateTrivialTriStrip(buildMesh, nullptr);
    RpBuildMeshDestroy(buildMesh);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->flags, rpMESHHEADERTRISTRIP);
    EXPECT_EQ(header->serialNum, 0);
    ASSERT_EQ(header->numMeshes, 2);
    EXPECT_EQ(header->totalIndicesInMesh, 6u);
    EXPECT_EQ(rpMeshHeaderGetMeshes(header)[1].indices[2], 3);
    RpMeshHeaderDestroy(header);
}

TEST_F(TriStripTest, NullMethodRestoresTheDefaultWithDataZero)
{
    int data = 0;
    RpMeshSetTriStripMethod(RpBuildMeshGenerateTrivialTriStrip, &data);
    RpTriStripMeshCallBack method = nullptr;
    void *methodData = nullptr;
    RpMeshGetTriStripMethod(&method, &methodData);
    EXPECT_EQ(method, RpBuildMeshGenerateTrivialTriStrip);
    EXPECT_EQ(methodData, &data);
    RpMeshSetTriStripMethod(nullptr, &data);
    RpMeshGetTriStripMethod(&method, &methodData);
    EXPECT_EQ(method, RpBuildMeshGenerateDefaultTriStrip);
    EXPECT_EQ(methodData, nullptr);
}

// Materials keep their order (translucent last) and each gets its own strip.
TEST_F(TriStripTest, OneStripPerMaterial)
{
    RpMaterial *const translucent = RpMaterialCreate();
    translucent->color.alpha = 100;
    RpBuildMesh *const buildMesh = RpBuildMeshCreate(3);
    RpBuildMeshAddTriangle(buildMesh, translucent, 0, 1, 2, 0, 0, 0, 0);
    RpBuildMeshAddTriangle(buildMesh, material, 3, 4, 5, 1, 0, 0, 0);
    RpBuildMeshAddTriangle(buildMesh, material, 5, 4, 6, 1, 0, 0, 0);
    RpMeshHeader *const header = RpBuildMeshCreateMeshHeader(buildMesh, rpMESHHEADERTRISTRIP);
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(header->numMeshes, 2);
    EXPECT_EQ(rpMeshHeaderGetMeshes(header)[0].material, material);
    EXPECT_EQ(rpMeshHeaderGetMeshes(header)[0].numIndices, 4u);
    EXPECT_EQ(rpMeshHeaderGetMeshes(header)[1].material, translucent);
    EXPECT_EQ(header->totalIndicesInMesh, 7u);
    RpMeshHeaderDestroy(header);
    RpMaterialDestroy(translucent);
}

}  // namespace
