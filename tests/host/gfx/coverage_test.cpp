// Which pixels a triangle covers: the rasteriser walks each row from its edges' crossings, and
// must cover exactly the pixels whose centres pass the three edge functions under the top-left
// rule, checked here pixel by pixel with exact integers.
#include "tests/host/gfx/draw_helpers.h"
#include "tests/host/gfx/gfx_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

using namespace gfx;
using gfx_test::DeviceFixture;
using gfx_test::TLVertex;

namespace {

constexpr uint32_t kSize = 64;

struct CoverageCase {
    const char *name;
    float x[3], y[3];
};

// Positions in 1/256 pixel, rounded half up, as the device snaps them.
int64_t Snapped(float v) { return int64_t(std::floor(double(v) * 256.0 + 0.5)); }

// Whether the centre of pixel (px, py) lies inside the triangle: every edge function at least
// zero, where an edge that is not a top or left edge must be strictly positive.
bool Covers(const CoverageCase &k, int64_t px, int64_t py)
{
    int64_t x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = Snapped(k.x[i]);
        y[i] = Snapped(k.y[i]);
    }
    const __int128 area = __int128(x[1] - x[0]) * (y[2] - y[0]) - __int128(x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0)
        return false;
    if (area < 0) {
        std::swap(x[1], x[2]);
        std::swap(y[1], y[2]);
    }
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const int64_t ex = x[j] - x[i], ey = y[j] - y[i];
        const bool topLeft = ey < 0 || (ey == 0 && ex > 0);
        const __int128 e = __int128(ex) * (py * 256 - y[i]) - __int128(ey) * (px * 256 - x[i]);
        if (topLeft ? e < 0 : e <= 0)
            return false;
    }
    return true;
}

class GfxCoverage : public ::testing::TestWithParam<CoverageCase> {};

TEST_P(GfxCoverage, CoversThePixelsWhoseCentresAreInside)
{
    const CoverageCase &k = GetParam();
    DeviceFixture f(ProfileKind::Full, kSize, kSize);
    Device &d = *f.device;
    gfx_test::PlainStates(d);
    ASSERT_EQ(d.Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1.0f, 0), OK);
    std::vector<TLVertex> v;
    for (int i = 0; i < 3; ++i)
        v.push_back({k.x[i], k.y[i], 0.5f, 1.0f, 0xFFFFFFFFu, 0, 0});
    gfx_test::Draw(d, v);
    const Image image = d.ReadBackBuffer();
    ASSERT_EQ(image.width, kSize);
    uint32_t covered = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const bool drawn = (image.At(x, y) & 0xFFFFFFu) != 0;
            EXPECT_EQ(drawn, Covers(k, x, y)) << "pixel " << x << ", " << y;
            covered += drawn;
        }
    EXPECT_GT(covered, 0u);  // every case covers something inside the target
}

INSTANTIATE_TEST_SUITE_P(
    Triangles, GfxCoverage,
    ::testing::Values(CoverageCase{"Small", {10.2f, 13.9f, 11.5f}, {10.7f, 10.1f, 14.3f}},
                      CoverageCase{"SmallOtherWinding", {10.2f, 11.5f, 13.9f}, {10.7f, 14.3f, 10.1f}},
                      // Edges through pixel centres: the top-left rule decides them.
                      CoverageCase{"EdgesThroughCentres", {2, 20, 2}, {2, 2, 20}},
                      CoverageCase{"EdgesThroughCentresBottomRight", {20, 20, 2}, {2, 20, 20}},
                      // Slanted edges through a centre every few rows: crossings at whole pixels.
                      CoverageCase{"SlantedEdgesThroughCentres", {1, 40, 10}, {2, 2, 62}},
                      CoverageCase{"SlantedEdgesThroughCentresOtherSide", {60, 3, 39}, {1, 58, 58}},
                      CoverageCase{"Sliver", {0.5f, 63.5f, 0.2f}, {1.8f, 2.3f, 2.6f}},
                      CoverageCase{"SteepAndLong", {30.1f, 31.3f, 30.6f}, {-5.0f, 70.0f, 70.0f}},
                      CoverageCase{"SubPixelOffsets", {5.25f, 60.125f, 20.5f}, {40.75f, 33.5f, 63.99f}},
                      CoverageCase{"MostOfTheTarget", {-10, 100, -3}, {-10, -5, 90}},
                      // Far vertices give edge values near 2^58: the quotients stay exact.
                      CoverageCase{"FarVertices", {-900000, 900000, 32}, {10, 20, 900000}},
                      CoverageCase{"FarAndThin", {-500000.3f, 500000.7f, -500000.3f}, {31.2f, 32.9f, 33.5f}},
                      CoverageCase{"FarSteep", {31.7f, 33.1f, 32.2f}, {-800000, 800000, 800000}}),
    [](const ::testing::TestParamInfo<CoverageCase> &info) { return std::string(info.param.name); });

}  // namespace
