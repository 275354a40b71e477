// What the render layer draws for others: nothing for the debug-draw operations, the fade quad
// and the health bar.
#include "framework/scripting/debug_draw_target.h"
#include "render/render_draw.h"
#include "render_fixture_ext.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// The health bar's colours (0xAARRGGBB), as the game's bars use them.
constexpr uint32_t kBarGreen = 0xFF00FF00u;
constexpr uint32_t kBarYellow = 0xFFFFFF00u;
constexpr uint32_t kBarRed = 0xFFFF0000u;

}  // namespace

namespace render_test {
namespace {

size_t CountColour(const gfx::Image &image, uint32_t rgb)
{
    size_t count = 0;
    for (uint32_t p : image.pixels)
        if ((p & 0xFFFFFFu) == rgb)
            ++count;
    return count;
}

TEST_F(WbRenderTest, TheDebugDrawOperationsDrawNothing)
{
    ASSERT_EQ(GetDebugDrawTarget(), render);
    PlaceCamera({0, 0, -10});
    render->DoRender(camera);
    const gfx::Image before = Device()->ReadBackBuffer();
    RwMatrix m;
    RwMatrixSetIdentity(&m);
    const RwV3d half = {1, 1, 1};
    const uint32_t red = 0xFFFF0000u;
    // Every operation, each with a shape across the middle of the view for as long as 100 ms.
    render->DebugLine3d({-3, 0, 0}, {3, 0, 0}, red, 5, 100);
    render->DebugSphere3d({0, 2, 0}, 1.0f, red, 5, 100);
    render->DebugRay3d({-3, 1, 0}, {1, 0, 0}, red, 5, 100);
    render->DebugSegment3d({-3, -1, 0}, {3, -1, 0}, red, 5, 100);
    render->DebugObject3d(m, red, 5, 100);
    render->DebugBeginLineStrip(red, 5, 100);
    for (const RwV3d &p : {RwV3d{-3, -2, 0}, RwV3d{0, 2, 0}, RwV3d{3, -2, 0}})
        render->DebugLineStripPoint(p);
    DrawDebugBox(&m, &half, red);
    render->DoRender(camera);
    const gfx::Image after = Device()->ReadBackBuffer();
    EXPECT_EQ(CountColour(after, 0xFF0000u), 0u);
    EXPECT_EQ(after.pixels, before.pixels);
}

TEST_F(WbRenderTest, TheFadeQuadCoversTheWholeFrameBlendedByItsAlpha)
{
    Begin({255, 255, 255, 255});
    DrawFullScreenQuad(camera, 0x80000000u);
    const gfx::Image image = End();
    for (const auto &[x, y] : {std::pair{0, 0}, {width - 1, height - 1}, {width / 2, height / 2}}) {
        const uint32_t p = image.At(x, y) & 0xFF;
        EXPECT_GE(p, 0x7Eu) << x << "," << y;
        EXPECT_LE(p, 0x80u) << x << "," << y;
    }
}

TEST_F(WbRenderTest, TheHealthBarIsDrawnAsItsTwoColouredParts)
{
    PlaceCamera({0, 0, -10});
    HealthBarQuad quad;
    // Health from x -2 to 0, missing from 0 to 2, one unit high.
    quad.a = {-2, 0, 0};
    quad.e = {-2, 1, 0};
    quad.t = {0, 0, 0};
    quad.v = {0, 1, 0};
    quad.b = {2, 0, 0};
    quad.f = {2, 1, 0};
    quad.healthColour = kBarGreen;
    quad.missingColour = kBarRed;
    quad.depth = true;
    Begin();
    DrawHealthBarQuad(quad);
    const gfx::Image image = End();
    float lx, rx, sy;
    Project({-1, 0.5f, 0}, &lx, &sy);
    Project({1, 0.5f, 0}, &rx, &sy);
    EXPECT_EQ(image.At(uint32_t(lx), uint32_t(sy)) & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(image.At(uint32_t(rx), uint32_t(sy)) & 0xFFFFFFu, 0xFF0000u);
}

TEST_F(WbRenderTest, TheHealthBarShowsFromBehindUnfoggedAndLeavesThePassesStatesAsItFoundThem)
{
    // Seen from behind (its strips wound the other way round) in a pass that culls back faces,
    // fogs, blends and writes no depth.
    PlaceCamera({0, 0, -10});
    HealthBarQuad quad;
    quad.a = {2, 0, 0};
    quad.e = {2, 1, 0};
    quad.t = {0, 0, 0};
    quad.v = {0, 1, 0};
    quad.b = {-2, 0, 0};
    quad.f = {-2, 1, 0};
    quad.healthColour = kBarYellow;
    quad.missingColour = kBarRed;
    quad.depth = true;
    Begin();
    const std::pair<int, uintptr_t> pass[] = {
        {rwRENDERSTATECULLMODE, 2}, {rwRENDERSTATEZWRITEENABLE, 0}, {rwRENDERSTATEVERTEXALPHAENABLE, 1},
        {rwRENDERSTATESRCBLEND, 5}, {rwRENDERSTATEDESTBLEND, 6},    {rwRENDERSTATEFOGENABLE, 0},
    };
    for (const auto &[state, value] : pass)
        SetRenderStateValue(state, value);
    DrawHealthBarQuad(quad);
    for (const auto &[state, value] : pass)
        EXPECT_EQ(GetRenderStateValue(state), value) << state;
    const gfx::Image image = End();
    float lx, rx, sy;
    Project({1, 0.5f, 0}, &lx, &sy);
    Project({-1, 0.5f, 0}, &rx, &sy);
    EXPECT_EQ(image.At(uint32_t(lx), uint32_t(sy)) & 0xFFFFFFu, 0xFFFF00u);
    EXPECT_EQ(image.At(uint32_t(rx), uint32_t(sy)) & 0xFFFFFFu, 0xFF0000u);
}

}  // namespace
}  // namespace render_test
