// The all-in-one rendering helpers: rounding a float as the processor converts it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/world/all_in_one.h"

namespace {

// Halves go to the even neighbour; not-a-number and values past the 32-bit range give
// 0x80000000, the processor's answer for a value it cannot convert.
TEST(AllInOneRounding, RealToIntRoundsAsTheProcessorConverts)
{
    const struct {
        float value;
        RwInt32 expected;
    } cases[] = {
        {2.5f, 2},
        {3.5f, 4},
        {-2.5f, -2},
        {-0.4f, 0},
        {2147483520.0f, 2147483520},
        {-2147483648.0f, INT32_MIN},
        {2147483648.0f, INT32_MIN},
        {3e9f, INT32_MIN},
        {-3e9f, INT32_MIN},
        {std::numeric_limits<float>::infinity(), INT32_MIN},
        {-std::numeric_limits<float>::infinity(), INT32_MIN},
        {std::nanf(""), INT32_MIN},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RpD3D9RealToInt(c.value), c.expected) << c.value;
    }
}

}  // namespace
