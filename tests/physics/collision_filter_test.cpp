// The layer matrix: the table the layers' own lists make, in any order, and the filter's answers.
#include "physics/collision_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {

// The layers' partner lists as declared.
const std::vector<std::pair<int, std::vector<int>>> kDeclared = {
    {2, {4, 10, 5, 7, 9, 12, 17}},
    {4, {2, 3, 17, 12}},
    {7, {2, 9, 3}},
    {8, {2}},
    {9, {2, 3, 17}},
    {10, {2, 3, 12, 13}},
    {11, {10, 5, 12, 13, 2, 3}},
    {12, {2, 3, 12, 16, 14, 5, 6, 18, 10, 17}},
    {13, {13, 2, 3, 12, 16, 14, 5, 10, 17}},
    {14, {17}},
    {15, {17, 4, 5}},
    {16, {2, 3, 12, 16, 14, 18, 17}},
    {17, {20, 2, 3, 16, 14, 12, 9}},
    {18, {12}},
    {19, {10, 6}},
    {20, {17}},
    {21, {17, 10, 5}},
    {22, {17, 10, 6, 18, 5, 11}},
};

// Each layer's full row.
const std::vector<std::pair<int, std::set<int>>> kRows = {
    {0, {}},
    {1, {}},
    {2, {4, 5, 7, 8, 9, 10, 11, 12, 13, 16, 17}},
    {3, {4, 7, 9, 10, 11, 12, 13, 16, 17}},
    {4, {2, 3, 12, 15, 17}},
    {5, {2, 11, 12, 13, 15, 21, 22}},
    {6, {12, 19, 22}},
    {7, {2, 3, 9}},
    {8, {2}},
    {9, {2, 3, 7, 17}},
    {10, {2, 3, 11, 12, 13, 19, 21, 22}},
    {11, {2, 3, 5, 10, 12, 13, 22}},
    {12, {2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 16, 17, 18}},
    {13, {2, 3, 5, 10, 11, 12, 13, 14, 16, 17}},
    {14, {12, 13, 16, 17}},
    {15, {4, 5, 17}},
    {16, {2, 3, 12, 13, 14, 16, 17, 18}},
    {17, {2, 3, 4, 9, 12, 13, 14, 15, 16, 20, 21, 22}},
    {18, {12, 16, 22}},
    {19, {6, 10}},
    {20, {17}},
    {21, {5, 10, 17}},
    {22, {5, 6, 10, 11, 17, 18}},
};

// Absent pairs are checked as well as present ones, over 23 by 23 cells. A row can hold more than
// the layer's own list: layer 3 declares nothing, yet has nine partners because nine other lists
// name it.
TEST(CollisionLayers, MatrixHoldsEveryRow)
{
    for (const auto &[layer, row] : kRows)
        for (uint32_t other = 0; other < 23; ++other)
            EXPECT_EQ(IsLayerPairEnabled(uint32_t(layer), other), row.count(int(other)) == 1)
                << "layer " << layer << " against " << other;
}

// Each named pair sets two cells, [layer][x] and [x][layer], and no step clears one, so the result
// is the union of the lists whatever their order. 4 names 3 while 3 has no list, and both cells
// still become 1.
TEST(CollisionLayers, ListsInAnyOrderMakeTheSameTable)
{
    // The fixed seed repeats the same number sequence on each run, so a failing round can be met
    // again.
    std::mt19937 random(1234);
    for (int round = 0; round < 20; ++round) {
        auto lists = kDeclared;
        std::shuffle(lists.begin(), lists.end(), random);
        uint8_t table[23][23] = {};
        for (auto &[layer, partners] : lists) {
            std::shuffle(partners.begin(), partners.end(), random);
            for (int x : partners)
                table[layer][x] = table[x][layer] = 1;
        }
        // The rows lie one after another in memory, so the tables compare as 23 * 23 = 529 bytes.
        EXPECT_EQ(std::vector<uint8_t>(&table[0][0], &table[0][0] + 529),
                  std::vector<uint8_t>(GetCollisionLayerMatrix(), GetCollisionLayerMatrix() + 529));
    }
}

TEST(CollisionLayers, LayersZeroAndOneMeetNothingNotEvenThemselves)
{
    for (uint32_t other = 0; other < 23; ++other) {
        EXPECT_FALSE(IsLayerPairEnabled(0, other));
        EXPECT_FALSE(IsLayerPairEnabled(1, other));
    }
}

// 23 is the first number past the table and 0xFFFFFFFF is what -1 becomes as a uint32_t. One is
// tried on each side of the pair, since either would index outside the cells.
TEST(CollisionLayers, OutOfRangeLayersMeetNothing)
{
    EXPECT_FALSE(IsLayerPairEnabled(23, 2));
    EXPECT_FALSE(IsLayerPairEnabled(2, 0xFFFFFFFFu));
}

TEST(CollisionLayers, ListWithoutEndMarkStopsAtTheTableSize)
{
    // A list that never names 23: the reading stops after 23 entries, and layers outside the
    // table are passed over instead of written beside it.
    const int partners[23] = {2, 40, -1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    // 8 against 2 is already in the declared lists, so this extra list brings no new pair into the
    // matrix the other tests compare.
    const CCollisionFilterInfo info(8, partners);
    EXPECT_TRUE(IsLayerPairEnabled(8, 2));
    EXPECT_FALSE(IsLayerPairEnabled(8, 3));
}

// A world ray and a board do not meet, so the phantom is passed over while filtering is on; with
// false as the second argument the same pair counts as collidable.
TEST(CollisionLayers, RayFilteringOffMeetsEverything)
{
    const CCollisionFilter filter;
    auto *const sphere = new pkSphereShape(1.0f);
    auto *const phantom = new pkShapePhantom(sphere, pkTransform::Identity(), kLayerBoard);
    sphere->RemoveReference();
    EXPECT_FALSE(filter.IsRayCollidableEnabled(kLayerWorldRay, true, *phantom));
    EXPECT_TRUE(filter.IsRayCollidableEnabled(kLayerWorldRay, false, *phantom));
    phantom->RemoveReference();
}

}  // namespace
