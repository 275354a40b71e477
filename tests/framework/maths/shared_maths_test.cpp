/*
 * Pins down the results of scalar, random, parsing, vector and 2D transform helpers, mostly by
 * running tables of inputs through them. Where an exact value cannot be expected, as with random
 * numbers or very large angles, the tests check the range or the set of values instead. The
 * helpers are called directly and need no fixture. ParseFloats is the exception to plain calls: it
 * remembers its place in the text from one call to the next, so its tests call ResetParseFloats
 * before they start on a text.
 */
#include "framework/maths/shared_maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// The table holds the results of the linear approximation, not true arc tangents: 0.5 over 1 gives
// pi / 8 = 0.3927, where the true angle is 0.4636. The pair (0, 0) must give 0.
TEST(SharedMaths, FastAtan2)
{
    const struct {
        float y, x, expected;
    } cases[] = {
        {1.0f, 1.0f, 0.7853982f},    {1.0f, 0.0f, 1.5707964f}, {0.0f, -1.0f, 3.1415927f},  {-1.0f, -1.0f, -2.3561945f},
        {1.0f, -1.0f, 2.3561945f},   {0.5f, 1.0f, 0.3926991f}, {-1.0f, 0.0f, -1.5707964f}, {0.0f, 1.0f, 0.0f},
        {-0.5f, -1.0f, -2.7488935f}, {0.0f, 0.0f, 0.0f},
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(FastAtan2(c.y, c.x), c.expected) << c.y << ", " << c.x;
    // One linear piece per quarter turn: never more than about 0.07 radians off.
    for (int i = 0; i < 360; ++i) {
        // Steps of one degree from -3.1 cover one full turn. The last angles pass pi, but both
        // functions get the same sine and cosine and so wrap alike.
        const float angle = float(i) * 0.017453292f - 3.1f;
        EXPECT_NEAR(FastAtan2(std::sin(angle), std::cos(angle)), std::atan2(std::sin(angle), std::cos(angle)), 0.075f)
            << i;
    }
}

// Arguments outside -1 to 1 count as the nearest end, so 1.5 gives 0 and -7 gives pi, where
// std::acos would return NaN.
TEST(SharedMaths, SafeAcos)
{
    const struct {
        float x, expected;
    } cases[] = {{1.5f, 0.0f},        {1.0f, 0.0f},       {-1.0f, 3.1415927f},
                 {-7.0f, 3.1415927f}, {0.0f, 1.5707964f}, {0.5f, 1.0471976f}};
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(SafeAcos(c.x), c.expected) << c.x;
}

// The result lies in [-180, 180), so half a turn comes out as -180 from either side. From 10 to
// 350 is 340, less one turn of 360, which is -20.
TEST(SharedMaths, AngleDifference)
{
    const struct {
        float from, to, expected;
    } degrees[] = {
        {10.0f, 350.0f, -20.0f}, {350.0f, 10.0f, 20.0f}, {0.0f, 180.0f, -180.0f},  {0.0f, 179.0f, 179.0f},
        {90.0f, 90.0f, 0.0f},    {0.0f, 720.0f, 0.0f},   {0.0f, -540.0f, -180.0f}, {0.0f, 1e30f, NAN},
    };
    for (const auto &c : degrees) {
        const float d = AngleDifferenceDegrees(c.from, c.to);
        // NAN in the table is a marker for a row without an exact expected value; the result
        // itself has to be a number in range.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(d >= -180.0f && d < 180.0f) << c.to;  // huge but finite: still in range
            continue;
        }
        EXPECT_FLOAT_EQ(d, c.expected) << c.from << " -> " << c.to;
    }
    // 6.1831855 is 2 pi - 0.1, so the short way from 0.1 to it is 0.2 backwards across zero.
    EXPECT_NEAR(AngleDifferenceRadians(0.1f, 6.1831855f), -0.2f, 1e-6f);
    EXPECT_NEAR(AngleDifferenceRadians(6.1831855f, 0.1f), 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(AngleDifferenceRadians(0.0f, 3.1415927f), -3.1415927f);
}

TEST(SharedMaths, AngleDifferenceOfAnInfiniteOrUndefinedDifferenceIsNotANumber)
{
    // No number of whole turns brings an infinite difference into range: the answer is NaN, at
    // once. Two finite angles far apart can make one too (3e38 to -3e38).
    const struct {
        float from, to;
    } cases[] = {
        {0.0f, INFINITY}, {0.0f, -INFINITY}, {INFINITY, 0.0f},     {-INFINITY, 10.0f},
        {3e38f, -3e38f},  {0.0f, NAN},       {INFINITY, INFINITY}, {NAN, 90.0f},
    };
    // NaN compares unequal even to itself, so the results are tested with isnan. Infinity to
    // infinity belongs here too, because their difference is undefined and not zero.
    for (const auto &c : cases) {
        EXPECT_TRUE(std::isnan(AngleDifferenceDegrees(c.from, c.to))) << c.from << " -> " << c.to;
        EXPECT_TRUE(std::isnan(AngleDifferenceRadians(c.from, c.to))) << c.from << " -> " << c.to;
    }
}

TEST(SharedMaths, RandomIntInRangeIncludesBothEnds)
{
    const struct {
        int a, b;
        std::set<int> values;
    } cases[] = {{5, 3, {3, 4, 5}}, {3, 5, {3, 4, 5}}, {7, 7, {7}}, {-2, 1, {-2, -1, 0, 1}}};
    for (const auto &c : cases) {
        std::set<int> seen;
        // With at most four possible values and an even spread, 400 draws practically cannot miss
        // one. Comparing the sets also catches a value outside the range.
        for (int i = 0; i < 400; ++i)
            seen.insert(RandomIntInRange(c.a, c.b));
        EXPECT_EQ(seen, c.values) << c.a << ".." << c.b;
    }
    // The whole 32-bit range divides by nothing.
    std::set<int> wide;
    // This range holds 2^32 values, a count that becomes 0 in 32 bits, so taking a remainder by it
    // would be a division by zero.
    for (int i = 0; i < 16; ++i)
        wide.insert(RandomIntInRange(INT32_MIN, INT32_MAX));
    EXPECT_GT(wide.size(), 1u);
}

TEST(SharedMaths, RandomFloatInRangeStartsAtTheSecondEnd)
{
    EXPECT_EQ(RandomFloatInRange(2.5f, 2.5f), 2.5f);
    for (int i = 0; i < 2000; ++i) {
        const float f = RandomFloatInRange(1.0f, 3.0f);
        // The first end itself is excluded by a small margin, while the second end may be
        // returned.
        EXPECT_GE(f, 1.000002f);
        EXPECT_LE(f, 3.0f);
    }
}

TEST(SharedMaths, ParseFloatsResumesOnTheSameText)
{
    // Clears any position left by an earlier test, so the result does not depend on the order in
    // which the tests run.
    ResetParseFloats();
    const char *const text = "1.5, -2 3.25;x 40";
    float out[5] = {};
    ASSERT_TRUE(ParseFloats(text, 2, out));
    EXPECT_FLOAT_EQ(out[0], 1.5f);
    EXPECT_FLOAT_EQ(out[1], -2.0f);
    // The same pointer is passed again, so parsing goes on behind -2 and the number lands in
    // out[0], not out[2].
    ASSERT_TRUE(ParseFloats(text, 1, out));
    EXPECT_FLOAT_EQ(out[0], 3.25f);
    // The last number ends at the terminating zero: it is stored, but the text has ended, so
    // the call says so and forgets the position.
    EXPECT_FALSE(ParseFloats(text, 1, out));
    EXPECT_FLOAT_EQ(out[0], 40.0f);
    // The next call starts from the beginning instead of reading behind the terminating zero.
    ASSERT_TRUE(ParseFloats(text, 1, out));
    EXPECT_FLOAT_EQ(out[0], 1.5f);
    ResetParseFloats();
    // Asking for more numbers than the text holds returns false, yet the numbers found before the
    // end are stored.
    EXPECT_FALSE(ParseFloats(text, 5, out));  // four numbers, then the end
    EXPECT_FLOAT_EQ(out[3], 40.0f);
}

TEST(SharedMaths, ParseFloatsTable)
{
    const struct {
        const char *text;
        int count;
        bool result;
        std::vector<float> numbers;
    } cases[] = {
        {"1-2 ", 1, true, {-12.0f}},  // a sign inside a number applies to all of it
        {"- 5 ", 1, true, {-5.0f}},   // a sign before a separator carries over
        {"0.5 .25;", 2, true, {0.5f, 0.25f}},
        {"0.5 .25", 2, false, {0.5f, 0.25f}},  // the count is reached only by the end of the text
        {"1-2", 1, false, {-12.0f}},
        {"7", 3, false, {7.0f}},  // the text ends first
        {"", 1, false, {}},
        {"3 4", 0, true, {}},
    };
    // Each row needs its own reset, since a row that returned true leaves a position behind. The
    // numbers are compared for false results as well, as they are stored either way.
    for (const auto &c : cases) {
        ResetParseFloats();
        float out[4] = {};
        EXPECT_EQ(ParseFloats(c.text, c.count, out), c.result) << c.text;
        for (size_t i = 0; i < c.numbers.size(); ++i)
            EXPECT_FLOAT_EQ(out[i], c.numbers[i]) << c.text << " #" << i;
    }
    float out[1];
    EXPECT_FALSE(ParseFloats(nullptr, 1, out));
    EXPECT_FALSE(ParseFloats("1", 1, nullptr));
}

TEST(SharedMaths, Vectors)
{
    RwV3d a = {1, 2, 3};
    const RwV3d b = {4, -2, 0.5f};
    RwV3d out;
    EXPECT_FLOAT_EQ(V3dAdd(&out, &a, &b)->y, 0.0f);
    EXPECT_FLOAT_EQ(V3dSub(&out, &a, &b)->x, -3.0f);
    EXPECT_FLOAT_EQ(V3dScale(&out, &a, 2.0f)->z, 6.0f);
    // A quarter of the way from 1 to 4 is 1 + 0.25 * 3 = 1.75, so a factor of 0 stands for the
    // first vector.
    EXPECT_FLOAT_EQ(InterpolateV3d(&out, &a, &b, 0.25f)->x, 1.75f);
    EXPECT_FLOAT_EQ(DistanceSquared3d(&a, &b), 9.0f + 16.0f + 6.25f);
    EXPECT_FLOAT_EQ(HorizontalDistanceSquared(&a, &b), 9.0f + 6.25f);
    // Changes its first argument in place, so it has to follow the checks that use the original a.
    V3dAddTo(&a, &b);
    EXPECT_FLOAT_EQ(a.z, 3.5f);
    EXPECT_FLOAT_EQ(DegreesToRadians(180.0f), 3.1415927f);
}

TEST(SharedMaths, SmallPredicates)
{
    EXPECT_TRUE(IsDigit('0'));
    EXPECT_FALSE(IsDigit('a'));
    // The limit of 0.0001 is itself still near zero.
    EXPECT_TRUE(IsNearZero(-0.0001f));
    EXPECT_FALSE(IsNearZero(0.00011f));
    // 1e-39 is below the smallest normal float, about 1.18e-38. Zero is not counted as denormal.
    EXPECT_TRUE(IsDenormal(1e-39f));
    EXPECT_FALSE(IsDenormal(0.0f));
    // The result takes the sign of the positive divisor: -7 % 3 is -1 in C++, and adding 3 gives
    // 2. For INT32_MIN and 7 the remainder is -2, hence 5.
    const struct {
        int a, b, result;
    } modulo[] = {{7, 3, 1}, {-7, 3, 2}, {-6, 3, 0}, {0, 5, 0}, {INT32_MIN, 7, 5}};
    for (const auto &c : modulo)
        EXPECT_EQ(PositiveModulo(c.a, c.b), c.result) << c.a << " mod " << c.b;
    // The bits of the first argument must all be present in the second: 0x4 lacks bit 0 of 0x5.
    EXPECT_TRUE(AllBitsSet(0x5, 0xF));
    EXPECT_FALSE(AllBitsSet(0x5, 0x4));
    EXPECT_EQ(FloorToInt(-1.5f), -2);
    EXPECT_EQ(MipChainSize(256, 1), 256u);
    EXPECT_EQ(MipChainSize(256, 3), 256u + 64u + 16u);
    uint16_t wide[4];
    // The capacity includes the terminating zero, so a buffer of 4 keeps three letters.
    EXPECT_EQ(WidenText("abcdef", wide, 4), 0);
    EXPECT_EQ(wide[2], 'c');
    EXPECT_EQ(wide[3], 0);
}

TEST(SharedMaths, Affine2d)
{
    Affine2d scale;
    // Scales x by 2 and y by 3, then adds (1, -1), so (1, 1) becomes (3, 2).
    scale.Set(2, 0, 0, 3, 1, -1);
    const RwV2d p = scale.Transform(RwV2d{1, 1});
    EXPECT_FLOAT_EQ(p.x, 3.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    Affine2d inverse;
    ASSERT_TRUE(scale.Invert(&inverse));
    Affine2d product;
    Affine2d::Multiply(&product, scale, inverse);
    const RwV2d back = product.Transform(RwV2d{5, 7});
    EXPECT_FLOAT_EQ(back.x, 5.0f);
    EXPECT_FLOAT_EQ(back.y, 7.0f);
    Affine2d singular;
    // The determinant is 1 * 4 - 2 * 2 = 0, so no inverse exists and Invert must report failure.
    singular.Set(1, 2, 2, 4, 0, 0);
    EXPECT_FALSE(singular.Invert(&inverse));
}

}  // namespace
