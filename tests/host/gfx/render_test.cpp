// Images the rasteriser draws, each checked against a reference computed here.
#include "tests/host/gfx/gfx_test_util.h"

#include "host/gfx/image.h"
#include "tests/support/named_pipe.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace gfx;
using gfx_test::DeviceFixture;

namespace {

// The member order is the layout that kTLFvf describes: position with rhw, colour, then one
// texture coordinate pair, 28 bytes in total. Draw calls pass sizeof of this struct as the stride
// and the tests fill it by position, so a new or moved member means changing kTLFvf and the
// initialisers too. x and y are already pixel coordinates and skip the transforms.
struct TransformedVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
constexpr uint32_t kTLFvf = FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1;

// Camera-space counterpart for geometry that must pass through the projection matrix. It has no
// rhw, so the device derives w itself, which is what the clipping test needs.
struct ColouredVertex {
    float x, y, z;
    uint32_t colour;
};
constexpr uint32_t kColouredFvf = FVF_XYZ | FVF_DIFFUSE;

// Opaque black doubles as the "not drawn" marker: tests compare pixels with it to decide coverage,
// so a drawn colour must never come out equal to it. Black also adds nothing under additive
// blending.
constexpr uint32_t kBackground = 0xFF000000u;

// The cast keeps the low eight bits after the shift. For 0xFF80C0FF, shift 16 gives red 128, shift
// 8 gives green 192 and shift 0 gives blue 255.
uint8_t ChannelByte(uint32_t c, int shift) { return uint8_t(c >> shift); }

// States for untextured, unlit drawing of vertex colours.
void ColourOnly(Device &d)
{
    d.SetRenderState(RS_LIGHTING, 0);
    // Triangles of both windings are drawn, such as the last one in the coverage test, so neither
    // side may be culled.
    d.SetRenderState(RS_CULLMODE, CULL_NONE);
    d.SetRenderState(RS_ZENABLE, ZB_FALSE);
    d.SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2);
    d.SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    // Alpha is routed from the vertex as well, because the blending and alpha test cases take
    // their alpha from the vertex colour.
    d.SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG2);
    d.SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    // Tests with camera-space vertices cannot use this helper as it stands, since it selects the
    // pre-transformed format. Tests that need depth or texturing call it first and then override
    // single states.
    d.SetFVF(kTLFvf);
}

// The vertex count is divided by three, so leftover vertices that don't complete a triangle are
// not drawn. A failed ASSERT returns from this helper only; the calling test carries on with its
// read-back.
void DrawTriangles(Device &d, const std::vector<TransformedVertex> &v)
{
    ASSERT_EQ(d.BeginScene(), OK);
    ASSERT_EQ(d.DrawPrimitiveUP(PT_TRIANGLELIST, uint32_t(v.size() / 3), v.data(), sizeof(TransformedVertex)), OK);
    ASSERT_EQ(d.EndScene(), OK);
}

// Reference coverage with the top-left rule, computed exactly in double precision on the
// same 1/256 pixel grid the device snaps to. Pixel centres sit on integer coordinates.
bool Covers(const double x[3], const double y[3], double px, double py)
{
    // Twice the signed area. With y growing downwards a positive value means clockwise on screen:
    // (2,2), (12,2), (2,12) gives 10 * 10 - 0 * 0 = 100, while (3,3), (3.5,13), (13,3.5) gives
    // 0.25 - 100 = -99.75.
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    double sign = area > 0 ? 1.0 : -1.0;
    for (int i = 0; i < 3; ++i) {
        int a = i, b = (i + 1) % 3;
        double ax = x[a], ay = y[a], bx = x[b], by = y[b];
        if (sign < 0) {  // walk the edges clockwise on screen
            // Swapping the ends flips the signs of e, dx and dy together, so one inside test and
            // one top-left test serve both windings.
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        // Edge function: positive on the inner side, zero exactly on the edge. For the edge (2,2)
        // to (12,2) and the point (5,4) it is 10 * 2 - 0 * 3 = 20, so the point lies inside, below
        // the top edge.
        const double e = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        const double dx = bx - ax, dy = by - ay;
        // On a clockwise walk a left edge runs upwards (dy < 0) and a top edge runs level to the
        // right. In the triangle (2,2), (12,2), (2,12) the centre (2,2) lies on both and is
        // covered, while (7,7) lies on the slanted edge, where dy = 10, and is left out.
        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        if (e < 0 || (e == 0 && !topLeft))
            return false;
    }
    return true;
}

}  // namespace

TEST(GfxRender, ClearedFrame)
{
    DeviceFixture f(ProfileKind::Minimal, 16, 8);
    ASSERT_EQ(f.device->Clear(0, nullptr, CLEAR_TARGET, 0xFF336699, 1.0f, 0), OK);
    const Image image = f.device->ReadBackBuffer();
    // The size is checked first because the loop below would pass on an empty image.
    ASSERT_EQ(image.pixels.size(), 16u * 8u);
    for (uint32_t p : image.pixels)
        ASSERT_EQ(p, 0xFF336699u);
}

// Coordinates here are multiples of 1/4, so they convert to float exactly, sit on the device's
// 1/256 grid and make e == 0 in Covers an exact test. A new triangle should keep to that grid, or
// the device and the reference would judge slightly different shapes.
TEST(GfxRender, TriangleCoverageFollowsTheTopLeftRule)
{
    // Triangles whose edges run through pixel centres, horizontally, vertically and slanted.
    const double triangles[][6] = {
        {2, 2, 12, 2, 2, 12},    // top and left edges on centres
        {12, 2, 12, 12, 2, 12},  // right and bottom edges on centres
        {1.5, 3.25, 14.75, 7.5, 4, 14.5},
        {8, 1, 15, 8, 1, 8},   // a diamond's upper half
        {8, 15, 1, 8, 15, 8},  // and its lower half, counter-clockwise
        {3, 3, 3.5, 13, 13, 3.5},
    };
    for (const auto &t : triangles) {
        // A new device for each triangle, so neither pixels nor render states carry over from the
        // one before.
        DeviceFixture f(ProfileKind::Full, 16, 16, FMT_UNKNOWN);
        Device &d = *f.device;
        ColourOnly(d);
        d.Clear(0, nullptr, CLEAR_TARGET, kBackground, 1.0f, 0);
        // The corners are pure red, green and blue with weights that sum to one, so some channel
        // is at least a third of full brightness and a covered pixel cannot look like the
        // background.
        const std::vector<TransformedVertex> v = {
            {float(t[0]), float(t[1]), 0.5f, 1.0f, 0xFFFF0000, 0, 0},
            {float(t[2]), float(t[3]), 0.5f, 1.0f, 0xFF00FF00, 0, 0},
            {float(t[4]), float(t[5]), 0.5f, 1.0f, 0xFF0000FF, 0, 0},
        };
        DrawTriangles(d, v);
        const Image image = d.ReadBackBuffer();
        const double x[3] = {t[0], t[2], t[4]}, y[3] = {t[1], t[3], t[5]};
        for (uint32_t py = 0; py < 16; ++py)
            for (uint32_t px = 0; px < 16; ++px)
                EXPECT_EQ(image.At(px, py) != kBackground, Covers(x, y, px, py))
                    << "pixel " << px << "," << py << " of triangle " << t[0] << "," << t[1];
    }
}

TEST(GfxRender, SharedEdgesAreDrawnExactlyOnce)
{
    // A fan of triangles around a centre, added together: every covered pixel gets one share.
    DeviceFixture f(ProfileKind::Full, 32, 32, FMT_UNKNOWN);
    Device &d = *f.device;
    ColourOnly(d);
    // With both factors at one, each draw adds its colour to the target. A pixel hit by two slices
    // would read 0x40 per channel instead of 0x20, which exposes double coverage along the shared
    // edges.
    d.SetRenderState(RS_ALPHABLENDENABLE, 1);
    d.SetRenderState(RS_SRCBLEND, BLEND_ONE);
    d.SetRenderState(RS_DESTBLEND, BLEND_ONE);
    d.Clear(0, nullptr, CLEAR_TARGET, kBackground, 1.0f, 0);
    const float cx = 15.5f, cy = 16.25f;
    std::vector<TransformedVertex> v;
    const int kSlices = 11;
    for (int i = 0; i < kSlices; ++i) {
        // The end angle of one slice comes from the same expression as the start angle of the
        // next, so neighbours share bit-identical vertices. The last slice ends at a full turn,
        // where the tiny sine error vanishes when added to cy, and so it meets the first slice
        // exactly.
        const double a0 = 2 * M_PI * i / kSlices, a1 = 2 * M_PI * (i + 1) / kSlices;
        v.push_back({cx, cy, 0.5f, 1, 0xFF202020, 0, 0});
        v.push_back({cx + 13 * float(std::cos(a0)), cy + 13 * float(std::sin(a0)), 0.5f, 1, 0xFF202020, 0, 0});
        v.push_back({cx + 13 * float(std::cos(a1)), cy + 13 * float(std::sin(a1)), 0.5f, 1, 0xFF202020, 0, 0});
    }
    DrawTriangles(d, v);
    const Image image = d.ReadBackBuffer();
    uint32_t covered = 0;
    for (uint32_t p : image.pixels) {
        ASSERT_TRUE(p == kBackground || p == 0xFF202020u) << std::hex << p;
        covered += p != kBackground;
    }
    // The eleven-sided polygon of radius 13 has an area of about 502 pixels. The bound leaves room
    // for the rim and catches a fan that is mostly missing, since background pixels pass the check
    // above.
    EXPECT_GT(covered, 400u);
}

TEST(GfxRender, VertexColoursAreInterpolated)
{
    DeviceFixture f(ProfileKind::Full, 32, 32, FMT_UNKNOWN);
    Device &d = *f.device;
    ColourOnly(d);
    d.Clear(0, nullptr, CLEAR_TARGET, kBackground, 1.0f, 0);
    // The legs are as long as the target, so the weights become simple fractions. At pixel (8, 16)
    // green is 0.25, blue 0.5 and red 0.25, giving about 64, 128 and 64.
    const std::vector<TransformedVertex> v = {
        {0, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
        {32, 0, 0.5f, 1, 0xFF00FF00, 0, 0},
        {0, 32, 0.5f, 1, 0xFF0000FF, 0, 0},
    };
    DrawTriangles(d, v);
    const Image image = d.ReadBackBuffer();
    for (uint32_t py = 0; py < 32; ++py)
        for (uint32_t px = 0; px + py < 32; ++px) {
            // Barycentric weights of green and blue are x / 32 and y / 32.
            const double g = px / 32.0, b = py / 32.0, r = 1.0 - g - b;
            const uint32_t c = image.At(px, py);
            EXPECT_NEAR(ChannelByte(c, 16), r * 255, 1.0);
            EXPECT_NEAR(ChannelByte(c, 8), g * 255, 1.0);
            EXPECT_NEAR(ChannelByte(c, 0), b * 255, 1.0);
        }
}

TEST(GfxRender, TexturedQuadWithModulate)
{
    DeviceFixture f(ProfileKind::Minimal, 16, 16, FMT_UNKNOWN);
    Device &d = *f.device;
    // A 4 x 4 texture with a distinct colour in every texel.
    Texture *texture = nullptr;
    ASSERT_EQ(d.CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &texture), OK);
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), OK);
    uint32_t texels[4][4];
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            // The factors keep each channel within a byte for x and y up to 3: red ends at 220,
            // green at 240 and blue at 80.
            texels[y][x] = ColorArgb(255, 40 + 60 * x, 30 + 70 * y, 200 - 40 * x);
            // Rows are addressed through the pitch, which may be larger than the 16 bytes that
            // four texels take.
            std::memcpy(static_cast<uint8_t *>(locked.bits) + y * locked.pitch + x * 4, &texels[y][x], 4);
        }
    texture->UnlockRect(0);
    ColourOnly(d);
    d.SetTexture(0, texture);
    // These states replace the ones ColourOnly has just set for stage 0, so they have to come
    // after it.
    d.SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d.SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d.SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    // Point sampling makes each 4 x 4 block of pixels show one texel unblended, which the
    // reference below assumes.
    d.SetSamplerState(0, SAMP_MINFILTER, TEXF_POINT);
    d.SetSamplerState(0, SAMP_MAGFILTER, TEXF_POINT);
    d.Clear(0, nullptr, CLEAR_TARGET, kBackground, 1.0f, 0);
    // The quad covers pixels 0..15; with centres on integers, u = (x + 0.5) / 16.
    const uint32_t tint = 0xFF80C0FF;
    const std::vector<TransformedVertex> v = {
        {-0.5f, -0.5f, 0.5f, 1, tint, 0, 0}, {15.5f, -0.5f, 0.5f, 1, tint, 1, 0}, {-0.5f, 15.5f, 0.5f, 1, tint, 0, 1},
        {15.5f, -0.5f, 0.5f, 1, tint, 1, 0}, {15.5f, 15.5f, 0.5f, 1, tint, 1, 1}, {-0.5f, 15.5f, 0.5f, 1, tint, 0, 1},
    };
    DrawTriangles(d, v);
    const Image image = d.ReadBackBuffer();
    for (uint32_t py = 0; py < 16; ++py)
        for (uint32_t px = 0; px < 16; ++px) {
            // Integer division picks the texel the device should sample: pixel 5 has u = 5.5 / 16,
            // times 4 texels is 1.375, so texel 1, the same as 5 / 4.
            const uint32_t t = texels[py / 4][px / 4];
            const uint32_t c = image.At(px, py);
            // Modulate multiplies channels as fractions of 255. At pixel (0, 0) the texel's red 40
            // and the tint's red 128 give 40 * 128 / 255, about 20.
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(ChannelByte(c, shift), ChannelByte(t, shift) * ChannelByte(tint, shift) / 255.0, 1.0)
                    << px << "," << py;
        }
    texture->Release();
}

TEST(GfxRender, AlphaBlendingMixesWithTheTarget)
{
    DeviceFixture f(ProfileKind::Full, 8, 8, FMT_UNKNOWN);
    Device &d = *f.device;
    ColourOnly(d);
    d.SetRenderState(RS_ALPHABLENDENABLE, 1);
    d.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d.Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    const uint32_t c = 0x40FF8000;  // alpha 64
    const std::vector<TransformedVertex> v = {
        {-0.5f, -0.5f, 0, 1, c, 0, 0}, {7.5f, -0.5f, 0, 1, c, 0, 0}, {-0.5f, 7.5f, 0, 1, c, 0, 0},
        {7.5f, -0.5f, 0, 1, c, 0, 0},  {7.5f, 7.5f, 0, 1, c, 0, 0},  {-0.5f, 7.5f, 0, 1, c, 0, 0},
    };
    DrawTriangles(d, v);
    const Image image = d.ReadBackBuffer();
    // Source alpha weights the new colour and its complement the blue target: red is about 64,
    // green 128 * 0.251 or about 32, and blue 255 * 0.749 or about 191.
    const double a = 64 / 255.0;
    for (uint32_t p : image.pixels) {
        EXPECT_NEAR(ChannelByte(p, 16), 255 * a, 1.0);
        EXPECT_NEAR(ChannelByte(p, 8), 128 * a, 1.0);
        EXPECT_NEAR(ChannelByte(p, 0), 255 * (1 - a), 1.0);
    }
}

TEST(GfxRender, AlphaTestDiscardsPixels)
{
    DeviceFixture f(ProfileKind::Full, 32, 4, FMT_UNKNOWN);
    Device &d = *f.device;
    ColourOnly(d);
    d.SetRenderState(RS_ALPHATESTENABLE, 1);
    // The comparison is strict, so an alpha equal to the reference value of 128 is discarded too.
    d.SetRenderState(RS_ALPHAFUNC, CMP_GREATER);
    d.SetRenderState(RS_ALPHAREF, 0x80);
    d.Clear(0, nullptr, CLEAR_TARGET, kBackground, 1.0f, 0);
    // Alpha runs from 0 at x = -0.5 to 255 at x = 31.5.
    const std::vector<TransformedVertex> v = {
        {-0.5f, -0.5f, 0, 1, 0x00FFFFFF, 0, 0}, {31.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
        {-0.5f, 3.5f, 0, 1, 0x00FFFFFF, 0, 0},  {31.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
        {31.5f, 3.5f, 0, 1, 0xFFFFFFFF, 0, 0},  {-0.5f, 3.5f, 0, 1, 0x00FFFFFF, 0, 0},
    };
    DrawTriangles(d, v);
    const Image image = d.ReadBackBuffer();
    for (uint32_t px = 0; px < 32; ++px) {
        // Alpha at the pixel centre. Columns are about 8 levels apart: column 15 has 123.5 and is
        // discarded, column 16 has 131.5 and is kept.
        const double alpha = (px + 0.5) / 32.0 * 255.0;
        if (std::fabs(alpha - 128.0) < 1.0)
            continue;  // the boundary texel may round either way
        for (uint32_t py = 0; py < 4; ++py)
            EXPECT_EQ(image.At(px, py) != kBackground, alpha > 128.0) << px;
    }
}

TEST(GfxRender, DepthBufferResolvesCrossingTriangles)
{
    // Two triangles over the same area whose depths cross along the vertical centre line.
    auto draw = [](bool reversed) {
        // Each call builds its own device, so the second order starts from clean colour and depth
        // buffers. The images are compared after both devices are gone.
        DeviceFixture f(ProfileKind::Full, 32, 32, FMT_D24X8);
        Device &d = *f.device;
        ColourOnly(d);
        // Depth testing goes back on here because ColourOnly switches it off. The clear to depth
        // 1.0 below lets the first triangle pass wherever it covers.
        d.SetRenderState(RS_ZENABLE, ZB_TRUE);
        d.SetRenderState(RS_ZWRITEENABLE, 1);
        d.SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
        d.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, kBackground, 1.0f, 0);
        // The apex depth 0.5 equals the depth halfway along the top edge, so depth varies with x
        // alone, and green mirrors red. At x = 8 red is at 0.35 and green at 0.65, and at x = 24
        // the values are swapped.
        const std::vector<TransformedVertex> red = {
            {0, 0, 0.2f, 1, 0xFFFF0000, 0, 0}, {32, 0, 0.8f, 1, 0xFFFF0000, 0, 0}, {16, 32, 0.5f, 1, 0xFFFF0000, 0, 0}};
        const std::vector<TransformedVertex> green = {
            {0, 0, 0.8f, 1, 0xFF00FF00, 0, 0}, {32, 0, 0.2f, 1, 0xFF00FF00, 0, 0}, {16, 32, 0.5f, 1, 0xFF00FF00, 0, 0}};
        d.BeginScene();
        const auto &first = reversed ? green : red;
        const auto &second = reversed ? red : green;
        d.DrawPrimitiveUP(PT_TRIANGLELIST, 1, first.data(), sizeof(TransformedVertex));
        d.DrawPrimitiveUP(PT_TRIANGLELIST, 1, second.data(), sizeof(TransformedVertex));
        d.EndScene();
        return d.ReadBackBuffer();
    };
    const Image a = draw(false), b = draw(true);
    uint32_t checked = 0;
    for (uint32_t py = 0; py < 32; ++py)
        for (uint32_t px = 0; px < 32; ++px) {
            const uint32_t c = a.At(px, py);
            if (c == kBackground)
                continue;
            // Red's depth grows with x and green's falls: red is nearer left of x = 16.
            const double zRed = 0.2 + 0.6 * px / 32.0 + (0.5 - 0.2 - 0.3) * py / 32.0;
            const double zGreen = 0.8 - 0.6 * px / 32.0;
            // At x = 16 both depths are 0.5, and with a less-or-equal test the later draw may win,
            // so the result there depends on order. The neighbouring columns already differ by
            // 0.0375 and are checked.
            if (std::fabs(zRed - zGreen) < 1e-3)
                continue;
            EXPECT_EQ(c, zRed < zGreen ? 0xFFFF0000u : 0xFF00FF00u) << px << "," << py;
            EXPECT_EQ(b.At(px, py), c) << "order changed the result at " << px << "," << py;
            ++checked;
        }
    // The triangle has an area of 512 pixels, of which only the centre column is skipped.
    EXPECT_GT(checked, 300u);
}

TEST(GfxRender, TriangleThroughTheNearPlaneIsClipped)
{
    DeviceFixture f(ProfileKind::Full, 32, 32, FMT_D24X8);
    Device &d = *f.device;
    // States are set one by one here because ColourOnly would select the pre-transformed vertex
    // format.
    d.SetRenderState(RS_LIGHTING, 0);
    d.SetRenderState(RS_CULLMODE, CULL_NONE);
    d.SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2);
    d.SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d.SetFVF(kColouredFvf);
    // Perspective projection: 90 degrees, near 1, far 100, looking down +z.
    const float n = 1.0f, fr = 100.0f;
    // Only the non-zero elements are assigned. The ray reference below holds only if the others,
    // m[3][3] among them, start at zero, so that w equals the camera-space z.
    Matrix projection;
    projection.m[0][0] = 1.0f;
    projection.m[1][1] = 1.0f;
    // Together with m[3][2] this maps z = 1 to depth 0 and z = 100 to depth 1 after the division
    // by w.
    projection.m[2][2] = fr / (fr - n);
    projection.m[2][3] = 1.0f;
    projection.m[3][2] = -n * fr / (fr - n);
    d.SetTransform(TS_PROJECTION, &projection);
    d.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, kBackground, 1.0f, 0);
    // One vertex lies behind the camera; the triangle crosses the near plane.
    const ColouredVertex v[3] = {
        {-2.0f, -1.0f, 4.0f, 0xFFFFFFFF}, {2.0f, -1.0f, 4.0f, 0xFFFFFFFF}, {0.0f, 1.0f, -2.0f, 0xFFFFFFFF}};
    d.BeginScene();
    // Clipping has to come before the division by w. The third vertex has w = -2, and dividing by
    // it would put the vertex at screen y = 24, below the far edge at y = 20, although it is
    // higher up in the scene.
    ASSERT_EQ(d.DrawPrimitiveUP(PT_TRIANGLELIST, 1, v, sizeof(ColouredVertex)), OK);
    d.EndScene();
    const Image image = d.ReadBackBuffer();

    // Reference: cast the ray of each pixel centre and intersect it with the triangle's plane;
    // the pixel is covered when the hit lies in the triangle at or beyond the near plane.
    auto covered = [&](double sx, double sy) {
        // Undoes the viewport mapping for a 32-pixel target. y is negated because screen rows grow
        // downwards while camera y grows upwards.
        const double rx = (sx - 16.0) / 16.0, ry = -(sy - 16.0) / 16.0;  // direction (rx, ry, 1)
        const double ax = v[0].x, ay = v[0].y, az = v[0].z;
        const double e1[3] = {v[1].x - ax, v[1].y - ay, v[1].z - az};
        const double e2[3] = {v[2].x - ax, v[2].y - ay, v[2].z - az};
        const double dir[3] = {rx, ry, 1.0};
        // Ray and triangle intersection by the Möller–Trumbore method with the ray starting at the
        // origin: p is dir x e2, s runs from the first vertex to the origin, q is s x e1, and u
        // and w are the weights of the second and third vertices.
        const double p[3] = {dir[1] * e2[2] - dir[2] * e2[1], dir[2] * e2[0] - dir[0] * e2[2],
                             dir[0] * e2[1] - dir[1] * e2[0]};
        const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        const double s[3] = {-ax, -ay, -az};
        const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
        const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
        const double w = (dir[0] * q[0] + dir[1] * q[1] + dir[2] * q[2]) / det;
        const double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
        // Because the direction has z = 1, t is the camera-space z of the hit and can be compared
        // with the near distance directly. The ray of pixel (16, 18) hits at t = 1.6 and counts;
        // that of (16, 12) hits inside the triangle at about t = 0.57, in front of the near plane,
        // and doesn't.
        return u >= 0 && w >= 0 && u + w <= 1 && t >= n;
    };
    uint32_t inside = 0;
    for (uint32_t py = 0; py < 32; ++py)
        for (uint32_t px = 0; px < 32; ++px) {
            const bool want = covered(px, py);
            bool certain = true;  // pixels within a hair of an edge may go either way
            // Four probes around the centre must agree with it, otherwise the pixel is too near an
            // edge for float rounding in the device to be predictable.
            for (double ox : {-0.02, 0.02})
                for (double oy : {-0.02, 0.02})
                    certain &= covered(px + ox, py + oy) == want;
            if (!certain)
                continue;
            EXPECT_EQ(image.At(px, py) != kBackground, want) << px << "," << py;
            inside += want;
        }
    // Clipping leaves a trapezoid from y = 16 to y = 20. Its certain pixels lie in rows 17 to 19,
    // 27 + 23 + 19 = 69 of them.
    EXPECT_GT(inside, 40u);
}

TEST(GfxRender, IndexedStripsAndBuffers)
{
    // The same quad from a vertex buffer and a 16-bit index buffer, and as a strip from
    // user memory, gives the same image.
    DeviceFixture f(ProfileKind::Full, 16, 16, FMT_UNKNOWN);
    Device &d = *f.device;
    ColourOnly(d);
    const TransformedVertex quad[4] = {{2, 2, 0, 1, 0xFFFF8040, 0, 0},
                              {13, 2, 0, 1, 0xFF4080FF, 0, 0},
                              {2, 13, 0, 1, 0xFF40FF80, 0, 0},
                              {13, 13, 0, 1, 0xFFFFFFFF, 0, 0}};
    VertexBuffer *vb = nullptr;
    IndexBuffer *ib = nullptr;
    ASSERT_EQ(d.CreateVertexBuffer(sizeof quad, USAGE_WRITEONLY, kTLFvf, POOL_MANAGED, &vb), OK);
    ASSERT_EQ(d.CreateIndexBuffer(12, USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED, &ib), OK);
    void *p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, quad, sizeof quad);
    vb->Unlock();
    // A strip over the same four vertices forms these two triangles as well, split along the edge
    // from 1 to 2. The corners differ in colour, so splitting along the other diagonal would
    // interpolate differently and break the exact comparison.
    const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, indices, sizeof indices);
    ib->Unlock();
    d.Clear(0, nullptr, CLEAR_TARGET, kBackground, 1.0f, 0);
    d.BeginScene();
    d.SetStreamSource(0, vb, 0, sizeof(TransformedVertex));
    d.SetIndices(ib);
    ASSERT_EQ(d.DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 4, 0, 2), OK);
    d.EndScene();
    const Image indexed = d.ReadBackBuffer();
    // The target is cleared again so that pixels of the indexed draw cannot stand in for missing
    // ones of the strip.
    d.Clear(0, nullptr, CLEAR_TARGET, kBackground, 1.0f, 0);
    d.BeginScene();
    ASSERT_EQ(d.DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, quad, sizeof(TransformedVertex)), OK);
    d.EndScene();
    EXPECT_EQ(d.ReadBackBuffer().pixels, indexed.pixels);
    // Two blank images would also be equal, so this makes sure that the quad was drawn.
    EXPECT_EQ(indexed.At(7, 7) != kBackground, true);
    // A user-memory draw leaves stream 0 and the indices unbound.
    d.BeginScene();
    // Stream 0 is bound again first, so that the draw from user memory has a binding to remove.
    d.SetStreamSource(0, vb, 0, sizeof(TransformedVertex));
    ASSERT_EQ(d.DrawIndexedPrimitiveUP(PT_TRIANGLELIST, 0, 4, 2, indices, FMT_INDEX16, quad, sizeof(TransformedVertex)), OK);
    d.EndScene();
    VertexBuffer *bound = nullptr;
    uint32_t offset = 0, stride = 0;
    d.GetStreamSource(0, &bound, &offset, &stride);
    EXPECT_EQ(bound, nullptr);
    IndexBuffer *boundIndices = nullptr;
    d.GetIndices(&boundIndices);
    EXPECT_EQ(boundIndices, nullptr);
    vb->Release();
    ib->Release();
}

TEST(GfxRender, FramesRoundTripThroughPng)
{
    DeviceFixture f(ProfileKind::Full, 8, 4, FMT_UNKNOWN);
    f.device->Clear(0, nullptr, CLEAR_TARGET, 0xFF123456, 1.0f, 0);
    const ClearRect r{2, 1, 5, 3};
    f.device->Clear(1, &r, CLEAR_TARGET, 0xFFFEDCBA, 1.0f, 0);
    const Image frame = f.device->ReadBackBuffer();
    const std::string path = ::testing::TempDir() + "gfx_frame.png";
    std::string error;
    ASSERT_TRUE(WritePng(path, frame, &error)) << error;
    Image back;
    ASSERT_TRUE(ReadPng(path, &back, &error)) << error;
    // The width needs its own check, since the pixels are compared as one flat list and an 8 x 4
    // frame has as many as a 4 x 8 one.
    EXPECT_EQ(back.width, 8u);
    EXPECT_EQ(back.pixels, frame.pixels);
    // Starts like the PNG signature but departs from it at the fifth byte. The elements not listed
    // are zero.
    const uint8_t junk[16] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    EXPECT_FALSE(DecodePng(junk, sizeof junk, &back, &error));
}

// A picture is read only from a regular file: a FIFO whose writer (which an open would reach)
// sends a whole PNG is refused at once, with its name and why.
TEST(GfxRender, PngsAreReadOnlyFromRegularFiles)
{
    Image frame;
    frame.width = 2;
    frame.height = 1;
    frame.pixels = {0xFF112233, 0xFF445566};
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(EncodePng(frame, &png, &error)) << error;
    // Declared before the pipe so that it is destroyed after it, since the pipe lives in this
    // directory.
    testing_support::ScratchDir dir;
    // The writer offers a valid PNG, so a refusal must come from the kind of file and not from its
    // contents.
    const testing_support::NamedPipe pipe(dir / "frame.png", testing_support::NamedPipe::Partner::Writer,
                                          std::string(png.begin(), png.end()));
    ASSERT_TRUE(pipe.Made());
    Image back;
    EXPECT_FALSE(ReadPng((dir / "frame.png").string(), &back, &error));
    EXPECT_EQ(error, (dir / "frame.png").string() + ": not a regular file");
    EXPECT_FALSE(ReadPng((dir / "missing.png").string(), &back, &error));
    EXPECT_EQ(error, (dir / "missing.png").string() + ": no such file");
    // Neither failed read may leave pixels in the output image.
    EXPECT_TRUE(back.pixels.empty());
}

TEST(GfxRender, TexturesAreInterpolatedWithPerspective)
{
    // A floor at y = -1 running from z = 1 to z = 5, seen through a 90 degree projection; each
    // pixel must show the texel its view ray hits on the floor.
    struct Vertex {
        // The layout must match FVF_XYZ | FVF_TEX1, which is selected just before the draw.
        float x, y, z, u, v;
    };
    DeviceFixture f(ProfileKind::Full, 32, 32, FMT_UNKNOWN);
    Device &d = *f.device;
    d.SetRenderState(RS_LIGHTING, 0);
    d.SetRenderState(RS_CULLMODE, CULL_NONE);
    d.SetRenderState(RS_ZENABLE, ZB_FALSE);
    d.SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    d.SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d.SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d.SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    Texture *texture = nullptr;
    ASSERT_EQ(d.CreateTexture(8, 8, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &texture), OK);
    LockedRect locked;
    texture->LockRect(0, &locked, nullptr, 0);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            static_cast<uint32_t *>(locked.bits)[y * (locked.pitch / 4) + x] = ColorXrgb(x * 32, y * 32, 128);
    texture->UnlockRect(0);
    d.SetTexture(0, texture);
    // No filter is set in this test, so the exact comparison below counts on the device's starting
    // filters returning a single texel.
    d.SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    d.SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
    Matrix projection;
    projection.m[0][0] = projection.m[1][1] = 1.0f;
    // The near plane is at 0.5 and the floor starts at z = 1, so the near plane cuts nothing off.
    projection.m[2][2] = 100.0f / 99.5f;
    projection.m[2][3] = 1.0f;
    projection.m[3][2] = -0.5f * 100.0f / 99.5f;
    d.SetTransform(TS_PROJECTION, &projection);
    const Vertex floor[6] = {{-1, -1, 1, 0, 0}, {1, -1, 1, 1, 0}, {-1, -1, 5, 0, 1},
                             {1, -1, 1, 1, 0},  {1, -1, 5, 1, 1}, {-1, -1, 5, 0, 1}};
    d.Clear(0, nullptr, CLEAR_TARGET, kBackground, 1.0f, 0);
    d.SetFVF(FVF_XYZ | FVF_TEX1);
    d.BeginScene();
    ASSERT_EQ(d.DrawPrimitiveUP(PT_TRIANGLELIST, 2, floor, sizeof(Vertex)), OK);
    d.EndScene();
    const Image image = d.ReadBackBuffer();
    uint32_t checked = 0;
    for (uint32_t py = 0; py < 32; ++py)
        for (uint32_t px = 0; px < 32; ++px) {
            const double dx = (px - 16.0) / 16.0, dy = -(py - 16.0) / 16.0;
            // Rows up to and including 16 look level or upwards and never meet the floor. Skipping
            // them also keeps the division below away from zero.
            if (dy >= 0)
                continue;
            const double t = -1.0 / dy;  // the ray (dx, dy, 1) t meets y = -1
            // t is the depth z of the hit. Pixel (18, 22) has dy = -0.375, so t is about 2.67, s
            // 0.667 and r 0.417, which is texel (5, 3). Interpolating v linearly on screen would
            // give row 6 instead, so the test tells the two apart.
            const double s = (dx * t + 1.0) / 2.0, r = (t - 1.0) / 4.0;
            const double ts = s * 8.0, tr = r * 8.0;
            // Rays that miss the floor fall out here as well: row 17 has t = 16 and so r = 3.75.
            if (s <= 0.01 || s >= 0.99 || r <= 0.01 || r >= 0.99)
                continue;  // at the quad's edges
            if (std::fabs(ts - std::round(ts)) < 0.05 || std::fabs(tr - std::round(tr)) < 0.05)
                continue;  // on a texel boundary
            const uint32_t want = ColorXrgb(uint32_t(ts) * 32, uint32_t(tr) * 32, 128);
            EXPECT_EQ(image.At(px, py), want) << px << "," << py;
            ++checked;
        }
    EXPECT_GT(checked, 100u);
    texture->Release();
}
