/*
 * Checks a box kept as two corners, sup with the largest x, y and z and inf with the smallest. It
 * is built from a whole array at once, or started at one point and widened by others, and can then
 * be asked whether it contains a point.
 */
#include <gtest/gtest.h>

#include "engine/core/bbox.h"

namespace {

TEST(BBox, CalculateOfOnePointIsThatPoint)
{
    const RwV3d p = {1, -2, 3};
    RwBBox box;
    ASSERT_EQ(RwBBoxCalculate(&box, &p, 1), &box);
    EXPECT_EQ(box.sup.x, 1.0f);
    EXPECT_EQ(box.inf.x, 1.0f);
    EXPECT_EQ(box.sup.y, -2.0f);
    EXPECT_EQ(box.inf.z, 3.0f);
}

TEST(BBox, CalculateTakesComponentWiseExtremes)
{
    // The extremes come from different points: sup is (2, 7, 4), from the fourth, third and
    // second.
    const RwV3d points[] = {{1, 5, -1}, {-3, 2, 4}, {0, 7, 0}, {2, -6, 1}};
    RwBBox box;
    RwBBoxCalculate(&box, points, 4);
    EXPECT_EQ(box.sup.x, 2.0f);
    EXPECT_EQ(box.sup.y, 7.0f);
    EXPECT_EQ(box.sup.z, 4.0f);
    EXPECT_EQ(box.inf.x, -3.0f);
    EXPECT_EQ(box.inf.y, -6.0f);
    EXPECT_EQ(box.inf.z, -1.0f);
}

TEST(BBox, CalculateRefusesAnEmptyArray)
{
    // The odd starting values show that a refused call leaves the box alone.
    RwBBox box = {{9, 9, 9}, {8, 8, 8}};
    EXPECT_EQ(RwBBoxCalculate(&box, nullptr, 0), nullptr);
    EXPECT_EQ(box.sup.x, 9.0f);
}

TEST(BBox, InitializeAndAddPointGrow)
{
    const RwV3d a = {0, 0, 0}, b = {1, -1, 2};
    RwBBox box;
    // Sets both corners to the point, giving the box a start to grow from.
    RwBBoxInitialize(&box, &a);
    RwBBoxAddPoint(&box, &b);
    EXPECT_EQ(box.sup.x, 1.0f);
    EXPECT_EQ(box.inf.y, -1.0f);
    EXPECT_EQ(box.sup.z, 2.0f);
    EXPECT_EQ(box.inf.x, 0.0f);
}

TEST(BBox, ContainsPointIncludesTheFaces)
{
    const RwBBox box = {{1, 1, 1}, {-1, -1, -1}};
    struct Case {
        RwV3d point;
        RwBool inside;
    };
    const Case cases[] = {
        {{0, 0, 0}, 1},      {{1, 0, 0}, 1},     {{-1, -1, -1}, 1}, {{1, 1, 1}, 1},
        {{1.001f, 0, 0}, 0}, {{0, -1.5f, 0}, 0}, {{0, 0, 2}, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RwBBoxContainsPoint(&box, &c.point), c.inside) << c.point.x << "," << c.point.y << "," << c.point.z;
    }
}

}  // namespace
