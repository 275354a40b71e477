// Transform and viewport, culling, stencil, scissor, lines and points, lighting, and the same
// frame from one or several raster threads.
#include "tests/host/gfx/draw_helpers.h"
#include "tests/host/gfx/gfx_test_util.h"

#include "host/gfx/pipeline.h"
#include "host/gfx/span_vector.h"
#include "host/os/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace gfx;
using gfx_test::Channel;
using gfx_test::DeviceFixture;
using gfx_test::Draw;
using gfx_test::Quad;
using gfx_test::TLVertex;

namespace {

// Checks the drawing pipeline by reading pixels back and comparing them with values worked out by
// hand, or with a second rendering of the same scene. Tests make their own DeviceFixture, so
// device states and pixels do not carry over; within one device, states persist from draw to draw
// and the order of calls matters. Draw sends screen-space vertices that skip the transforms, while
// Vertex3D with Draw3D and Square goes through transforms, lighting and vertex fog. The vector
// path is set outside the device, so the test that changes it has to put it back.
struct Vertex3D {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
};
// Position, normal, diffuse is the order the format prescribes, so the fields of Vertex3D must
// stay in that order.
constexpr uint32_t k3DFvf = FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE;

// Expects whole triangles: the division drops one or two leftover vertices without an error.
void Draw3D(Device &d, const std::vector<Vertex3D> &v)
{
    d.SetFVF(k3DFvf);
    ASSERT_EQ(d.BeginScene(), OK);
    ASSERT_EQ(d.DrawPrimitiveUP(PT_TRIANGLELIST, uint32_t(v.size() / 3), v.data(), sizeof(Vertex3D)), OK);
    ASSERT_EQ(d.EndScene(), OK);
}

// A square from (-1, -1) to (1, 1) at depth z facing the camera, clockwise on screen.
std::vector<Vertex3D> Square(float z, uint32_t colour)
{
    return {{-1, 1, z, 0, 0, -1, colour}, {1, 1, z, 0, 0, -1, colour},  {-1, -1, z, 0, 0, -1, colour},
            {1, 1, z, 0, 0, -1, colour},  {1, -1, z, 0, 0, -1, colour}, {-1, -1, z, 0, 0, -1, colour}};
}

}  // namespace

// No transform is set, so the square's corners at -1 and 1 are the borders of clip space and the
// square fills the viewport exactly: columns 3 to 8 and rows 2 to 6.
TEST(GfxPipeline, ViewportMapsClipSpaceToItsPixels)
{
    DeviceFixture f(ProfileKind::Full, 12, 10, FMT_UNKNOWN);
    Device &d = *f.device;
    gfx_test::PlainStates(d);
    // Has to come before SetViewport: a clear stays within the viewport, and the pixels around it
    // are compared with black too.
    d.Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const Viewport vp{3, 2, 6, 5, 0.0f, 1.0f};
    ASSERT_EQ(d.SetViewport(&vp), OK);
    Draw3D(d, Square(0.5f, 0xFFFFFFFF));
    const Image image = d.ReadBackBuffer();
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 12; ++x) {
            const bool inside = x >= 3 && x < 9 && y >= 2 && y < 7;
            EXPECT_EQ(image.At(x, y), inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }
    // 8 + 6 = 14 runs past the 12 columns of the target, so the call is refused.
    const Viewport outside{8, 0, 6, 5, 0.0f, 1.0f};
    EXPECT_EQ(d.SetViewport(&outside), ERR_INVALIDCALL);
}

// Draws one triangle under each cull mode in both windings; the mode names the winding that is
// thrown away, so CULL_CCW keeps the clockwise one.
TEST(GfxPipeline, CullingByWinding)
{
    struct Case {
        uint32_t cull;
        bool clockwise;
        bool drawn;
    } cases[] = {
        {CULL_NONE, true, true},  {CULL_NONE, false, true}, {CULL_CCW, true, true},
        {CULL_CCW, false, false}, {CULL_CW, true, false},   {CULL_CW, false, true},
    };
    for (const Case &c : cases) {
        // A new device per case, so a triangle drawn by the case before cannot be mistaken for
        // this one's.
        DeviceFixture f(ProfileKind::Full, 8, 8, FMT_UNKNOWN);
        Device &d = *f.device;
        gfx_test::PlainStates(d);
        d.SetRenderState(RS_CULLMODE, c.cull);
        d.Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // With y pointing down, top left, top right, bottom left runs clockwise. Exchanging the
        // last two corners turns the winding round and leaves the covered area as it was.
        std::vector<TLVertex> v = {
            {1, 1, 0, 1, 0xFFFFFFFF, 0, 0}, {7, 1, 0, 1, 0xFFFFFFFF, 0, 0}, {1, 7, 0, 1, 0xFFFFFFFF, 0, 0}};
        if (!c.clockwise)
            std::swap(v[1], v[2]);
        Draw(d, v);
        // Pixel (2, 2) is inside the triangle, whose slanted edge is x + y = 8, so its colour
        // alone tells whether the triangle was culled.
        EXPECT_EQ(d.ReadBackBuffer().At(2, 2) == 0xFFFFFFFFu, c.drawn) << "cull " << c.cull;
    }
}

// Two quads at nearly the same depth, the farther one drawn last, must be told apart in each depth
// format.
TEST(GfxPipeline, DepthFormatsAllResolveOcclusion)
{
    for (uint32_t format : {FMT_D16, FMT_D24X8, FMT_D24S8, FMT_D32}) {
        DeviceFixture f(ProfileKind::Full, 8, 8, format);
        Device &d = *f.device;
        gfx_test::PlainStates(d);
        d.SetRenderState(RS_ZENABLE, ZB_TRUE);
        d.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        auto nearQuad = Quad(0, 0, 8, 8, 0xFFFF0000, 0, 0, 1, 1, 0.3f);
        // The gap of 0.00002 is just over one step of a 16-bit buffer (1 / 65535 is about
        // 0.000015), so even FMT_D16 stores two different values. If they were equal, the default
        // LESSEQUAL test would let the green quad through.
        auto farQuad = Quad(0, 0, 8, 8, 0xFF00FF00, 0, 0, 1, 1, 0.30002f);
        Draw(d, nearQuad);
        Draw(d, farQuad);
        EXPECT_EQ(d.ReadBackBuffer().At(4, 4), 0xFFFF0000u) << "format " << format;
        // With writes off the far quad does not change the buffer: a nearer one still shows.
        d.SetRenderState(RS_ZWRITEENABLE, 0);
        Draw(d, Quad(0, 0, 8, 8, 0xFF0000FF, 0, 0, 1, 1, 0.1f));
        d.SetRenderState(RS_ZWRITEENABLE, 1);
        // The buffer still holds 0.3, so 0.2 passes. Had the blue quad stored its 0.1, this white
        // one would be hidden.
        Draw(d, Quad(0, 0, 8, 8, 0xFFFFFFFF, 0, 0, 1, 1, 0.2f));
        EXPECT_EQ(d.ReadBackBuffer().At(4, 4), 0xFFFFFFFFu) << "format " << format;
    }
}

// The first draw only marks pixels in the stencil buffer, the second is let through where the mark
// is found. Depth testing is off, so the stencil alone decides.
TEST(GfxPipeline, StencilMasksLaterDraws)
{
    DeviceFixture f(ProfileKind::Full, 8, 8, FMT_D24S8);
    Device &d = *f.device;
    gfx_test::PlainStates(d);
    // The stencil starts at 0, which must differ from the reference 1 that marks the inner square.
    d.Clear(0, nullptr, CLEAR_TARGET | CLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    d.SetRenderState(RS_STENCILENABLE, 1);
    d.SetRenderState(RS_STENCILFUNC, CMP_ALWAYS);
    d.SetRenderState(RS_STENCILPASS, STENCILOP_REPLACE);
    d.SetRenderState(RS_STENCILREF, 1);
    // With the colour mask at 0 the marking quad leaves no white behind; it still replaces the
    // stencil with 1 in columns and rows 2 to 5.
    d.SetRenderState(RS_COLORWRITEENABLE, 0);
    Draw(d, Quad(2, 2, 6, 6, 0xFFFFFFFF));
    d.SetRenderState(RS_COLORWRITEENABLE, 0xF);
    // The reference is still 1 from the marking pass, so EQUAL passes in the marked square only,
    // and KEEP leaves the marks as they are.
    d.SetRenderState(RS_STENCILFUNC, CMP_EQUAL);
    d.SetRenderState(RS_STENCILPASS, STENCILOP_KEEP);
    Draw(d, Quad(0, 0, 8, 8, 0xFF00FF00));
    const Image image = d.ReadBackBuffer();
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            EXPECT_EQ(image.At(x, y), inside ? 0xFF00FF00u : 0xFF000000u) << x << "," << y;
        }
}

// Draws white and then clears to blue under one scissor, so the final picture shows either kind of
// leak: white outside the rectangle from the draw, blue outside it from the clear.
TEST(GfxPipeline, ScissorLimitsDrawsAndClears)
{
    DeviceFixture f(ProfileKind::Full, 8, 8, FMT_UNKNOWN);
    Device &d = *f.device;
    gfx_test::PlainStates(d);
    d.Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Right and bottom are exclusive: columns 1 to 3 and rows 2 to 6.
    const Rect scissor{1, 2, 4, 7};
    d.SetScissorRect(&scissor);
    // The rectangle has no effect until this state is on, which is why the first clear above could
    // blacken the whole target.
    d.SetRenderState(RS_SCISSORTESTENABLE, 1);
    Draw(d, Quad(0, 0, 8, 8, 0xFFFFFFFF));
    d.Clear(0, nullptr, CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    const Image image = d.ReadBackBuffer();
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 1 && x < 4 && y >= 2 && y < 7;
            EXPECT_EQ(image.At(x, y), inside ? 0xFF0000FFu : 0xFF000000u) << x << "," << y;
        }
}

// A line from x = 1 to x = 6 lights both end pixels, six in all, and a point lights a single one.
TEST(GfxPipeline, LinesAndPoints)
{
    DeviceFixture f(ProfileKind::Full, 8, 8, FMT_UNKNOWN);
    Device &d = *f.device;
    gfx_test::PlainStates(d);
    d.Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    Draw(d, {{1, 1, 0, 1, 0xFFFF0000, 0, 0}, {6, 1, 0, 1, 0xFFFF0000, 0, 0}}, PT_LINELIST);
    Draw(d, {{3, 5, 0, 1, 0xFF00FF00, 0, 0}}, PT_POINTLIST);
    const Image image = d.ReadBackBuffer();
    for (uint32_t x = 0; x < 8; ++x)
        EXPECT_EQ(image.At(x, 1), x >= 1 && x <= 6 ? 0xFFFF0000u : 0xFF000000u) << x;
    EXPECT_EQ(image.At(3, 5), 0xFF00FF00u);
    // The right-hand neighbour stays black, so the point is not wider than one pixel.
    EXPECT_EQ(image.At(4, 5), 0xFF000000u);
}

// Lights a square head on with a coloured material and an ambient term, then checks flat shading
// with pre-transformed vertices on the same device.
TEST(GfxPipeline, DirectionalLightAndFlatShading)
{
    DeviceFixture f(ProfileKind::Full, 8, 8, FMT_UNKNOWN);
    Device &d = *f.device;
    gfx_test::PlainStates(d);
    d.SetRenderState(RS_LIGHTING, 1);
    d.SetRenderState(RS_AMBIENT, 0xFF202020);
    Material m;
    m.diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    m.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    d.SetMaterial(&m);
    // Takes the diffuse colour from the material instead of the vertices. The square's vertices
    // are black, so with the vertex colour as source the light would add nothing.
    d.SetRenderState(RS_DIFFUSEMATERIALSOURCE, MCS_MATERIAL);
    Light light;
    light.type = LIGHT_DIRECTIONAL;
    light.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    light.direction = {0.0f, 0.0f, 1.0f};  // shining at the square, which faces -z
    d.SetLight(0, &light);
    d.LightEnable(0, true);
    Draw3D(d, Square(0.5f, 0xFF000000));
    // The light runs along +z and the normal along -z, so the diffuse factor is 1. Green becomes
    // 127.5 + 32 = 159.5 and blue 63.75 + 32 = 95.75, while red would be 287 and stops at 255.
    const uint32_t lit = d.ReadBackBuffer().At(4, 4);
    EXPECT_NEAR(Channel(lit, 16), 255, 1);  // 1 x 1 + ambient, clamped
    EXPECT_NEAR(Channel(lit, 8), 0.5 * 255 + 0x20, 1);
    EXPECT_NEAR(Channel(lit, 0), 0.25 * 255 + 0x20, 1);

    // Flat shading takes the first vertex's colour over the whole triangle.
    d.SetRenderState(RS_LIGHTING, 0);
    d.SetRenderState(RS_SHADEMODE, SHADE_FLAT);
    Draw(d, {{0, 0, 0, 1, 0xFF112233, 0, 0}, {8, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {0, 8, 0, 1, 0xFF000000, 0, 0}});
    // Pixel (3, 2) lies inside the triangle, since 3 + 2 < 8. Interpolated shading would have
    // mixed in the white and black of the other corners.
    EXPECT_EQ(d.ReadBackBuffer().At(3, 2), 0xFF112233u);
}

TEST(GfxPipeline, NormalsFollowTheInverseTransposeOfTheWorldMatrix)
{
    // The square's world matrix doubles z: its normal (0, 0, -1) becomes half as long, so a
    // light straight at it gives half the diffuse colour until NORMALIZENORMALS puts the
    // length right.
    struct Case {
        uint32_t normalize;
        double diffuse;
    } cases[] = {{0, 0.5}, {1, 1.0}};
    for (const Case &c : cases) {
        DeviceFixture f(ProfileKind::Full, 8, 8, FMT_UNKNOWN);
        Device &d = *f.device;
        gfx_test::PlainStates(d);
        d.SetRenderState(RS_LIGHTING, 1);
        d.SetRenderState(RS_AMBIENT, 0);
        d.SetRenderState(RS_NORMALIZENORMALS, c.normalize);
        d.SetRenderState(RS_DIFFUSEMATERIALSOURCE, MCS_MATERIAL);
        Material m;
        m.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        d.SetMaterial(&m);
        Matrix world = IdentityMatrix();
        // Depth 0.25 doubles to 0.5, which stays inside the 0 to 1 range, so the square is not
        // clipped. The normal takes the inverse scale, 1 / 2, where the positions take 2.
        world.m[2][2] = 2.0f;
        d.SetTransform(TS_WORLD, &world);
        Light light;
        light.type = LIGHT_DIRECTIONAL;
        // At 0.8 the expected values, 102 and 204, both stay below the clamp at 255. A normal
        // wrongly doubled instead of halved would reach it and show up.
        light.diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
        light.direction = {0.0f, 0.0f, 1.0f};
        d.SetLight(0, &light);
        d.LightEnable(0, true);
        Draw3D(d, Square(0.25f, 0xFF000000));
        EXPECT_NEAR(Channel(d.ReadBackBuffer().At(4, 4), 8), 0.8 * c.diffuse * 255, 1) << c.normalize;
    }
}

// Renders one scene with one, two and three raster threads and asks for identical pixels, with no
// tolerance. Overlapping blended triangles make the result depend on the draw order, so work done
// out of order would change the colours.
TEST(GfxPipeline, ThreadsDrawTheSameFrame)
{
    auto render = [](uint32_t threads) {
        DeviceFixture f(ProfileKind::Full, 96, 80, FMT_D24S8);
        Device &d = *f.device;
        d.SetRasterThreads(threads);
        EXPECT_EQ(d.RasterThreads(), threads);
        gfx_test::PlainStates(d, TOP_MODULATE, TOP_MODULATE);
        std::vector<uint32_t> texels;
        for (uint32_t i = 0; i < 64; ++i)
            texels.push_back(0xFF000000u | (i * 0x030507u));
        // Zero levels asks for the full mip chain, which is generated from level 0; the linear mip
        // filter below then has smaller levels to blend.
        Texture *t = gfx_test::MakeTexture(d, 8, 8, texels, 0, USAGE_AUTOGENMIPMAP);
        d.SetTexture(0, t);
        d.SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
        d.SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
        d.SetSamplerState(0, SAMP_MIPFILTER, TEXF_LINEAR);
        d.SetRenderState(RS_ZENABLE, ZB_TRUE);
        d.SetRenderState(RS_ALPHABLENDENABLE, 1);
        d.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        d.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        d.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
        std::vector<TLVertex> v;
        // The remainders scatter the triangles in a repeatable way: i = 10 gives x = 370 % 90 = 10
        // and y = 230 % 75 = 5. Subtracting 20 and 15 pushes some corners off the target, so
        // clipping at its borders takes part as well.
        for (int i = 0; i < 60; ++i) {
            const float x = float((i * 37) % 90), y = float((i * 23) % 75);
            // The product wraps in 32 bits and the shift leaves 24 of them, so the colour varies
            // while the alpha stays 0x80 and the blend stays half transparent.
            const uint32_t c = 0x80000000u | uint32_t(i * 2654435761u >> 8);
            // The corners differ in rhw (1, 0.5 and 2), so texture coordinates are interpolated
            // with perspective.
            v.push_back({x - 20, y - 15, float(i % 7) / 7.0f, 1, c, 0, 0});
            v.push_back({x + 30, y + 5, 0.5f, 0.5f, c, 2, 0});
            v.push_back({x - 5, y + 40, 0.9f, 2.0f, c, 0, 3});
        }
        Draw(d, v);
        t->Release();
        return d.ReadBackBuffer();
    };
    // The single-threaded frame is the reference for the other two.
    const Image one = render(1);
    EXPECT_EQ(render(2).pixels, one.pixels);
    EXPECT_EQ(render(3).pixels, one.pixels);
}

TEST(GfxPipeline, DrawsReadNoFurtherThanTheirBuffers)
{
    // Indices that point past the vertex buffer read zeros instead of memory beyond it.
    DeviceFixture f(ProfileKind::Full, 8, 8, FMT_UNKNOWN);
    Device &d = *f.device;
    gfx_test::PlainStates(d);
    VertexBuffer *vb = nullptr;
    IndexBuffer *ib = nullptr;
    // Room for exactly three vertices and, in the 6 bytes of the next buffer, three 16-bit
    // indices. The checks below depend on these sizes being tight.
    ASSERT_EQ(d.CreateVertexBuffer(3 * sizeof(TLVertex), 0, 0, POOL_MANAGED, &vb), OK);
    ASSERT_EQ(d.CreateIndexBuffer(6, 0, FMT_INDEX16, POOL_MANAGED, &ib), OK);
    void *p = nullptr;
    // Offset 0 with size 0 locks the whole buffer.
    ib->Lock(0, 0, &p, 0);
    const uint16_t indices[3] = {0, 1, 60000};
    std::memcpy(p, indices, sizeof indices);
    ib->Unlock();
    d.SetFVF(gfx_test::kTLFvf);
    d.SetStreamSource(0, vb, 0, sizeof(TLVertex));
    d.SetIndices(ib);
    d.BeginScene();
    // Index 60000 is far past the three vertices, yet the call succeeds: index values are not
    // grounds for refusal, only the number of indices is.
    EXPECT_EQ(d.DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 3, 0, 1), OK);
    // Starting at index 1, a triangle needs indices 1 to 3, but the buffer ends at 2. The next
    // call fails in the same way on vertices.
    EXPECT_EQ(d.DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 3, 1, 1), ERR_INVALIDCALL);  // indices run out
    EXPECT_EQ(d.DrawPrimitive(PT_TRIANGLELIST, 1, 1), ERR_INVALIDCALL);                  // vertices run out
    d.EndScene();
    vb->Release();
    ib->Release();
}

TEST(GfxPipeline, SpanFastPathMatchesTheGeneralPath)
{
    // The same draws with the fast path on and off, over the configurations it takes.
    struct Config {
        uint32_t colourOp, alphaOp, shade;
        bool blend, alphaTest, depth;
    } configs[] = {
        {TOP_SELECTARG2, TOP_SELECTARG2, SHADE_GOURAUD, false, false, false},
        {TOP_MODULATE, TOP_MODULATE, SHADE_GOURAUD, true, false, true},
        {TOP_SELECTARG1, TOP_MODULATE, SHADE_FLAT, false, true, true},
        {TOP_MODULATE, TOP_SELECTARG1, SHADE_GOURAUD, true, true, false},
    };
    // The path belongs to the process and not to a device, so it is remembered here and restored
    // after each configuration; otherwise later tests would run on the general path.
    const VectorPath widest = ActiveVectorPath();
    for (const Config &config : configs) {
        Image images[2];
        for (int pass = 0; pass < 2; ++pass) {
            // Pass 0 takes the path that was active at the start, pass 1 the general one. On a
            // machine where General is already active, both passes are the same.
            SetVectorPath(pass == 0 ? widest : VectorPath::General);
            DeviceFixture f(ProfileKind::Full, 40, 30, FMT_D24X8);
            Device &d = *f.device;
            gfx_test::PlainStates(d, config.colourOp, config.alphaOp);
            std::vector<uint32_t> texels;
            // The multiplication spreads the colours, and the OR keeps the texel alpha at 0x20 or
            // more. Alphas fall on both sides of the reference 0x70 (texel 0 has 0x20, texel 1 has
            // 0xBE), so the alpha test both keeps and drops pixels.
            for (uint32_t i = 0; i < 16 * 16; ++i)
                texels.push_back((i * 0x9E3779B9u) | 0x20000000u);
            Texture *t = gfx_test::MakeTexture(d, 16, 16, texels, 0, USAGE_AUTOGENMIPMAP);
            d.SetTexture(0, t);
            d.SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
            d.SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
            d.SetSamplerState(0, SAMP_MIPFILTER, TEXF_LINEAR);
            d.SetRenderState(RS_SHADEMODE, config.shade);
            d.SetRenderState(RS_ALPHABLENDENABLE, config.blend);
            d.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
            d.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
            d.SetRenderState(RS_ALPHATESTENABLE, config.alphaTest);
            d.SetRenderState(RS_ALPHAREF, 0x70);
            d.SetRenderState(RS_ALPHAFUNC, CMP_GREATEREQUAL);
            d.SetRenderState(RS_ZENABLE, config.depth ? ZB_TRUE : ZB_FALSE);
            d.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF405060, 1.0f, 0);
            std::vector<TLVertex> v;
            for (int i = 0; i < 12; ++i) {
                const float x = float((i * 13) % 35), y = float((i * 7) % 25);
                // Odd triangles have perspective; even ones the same 1/w at every corner.
                const bool perspective = (i & 1) != 0;
                // The sum may wrap: for i = 7 it becomes 0x074CD49B, with alpha 7. Under flat
                // shading that first corner colours the whole triangle, and modulated with the
                // texture it fails the alpha test everywhere.
                v.push_back({x - 8, y - 6, float(i % 5) / 5.0f, 1.0f, 0xC0FF8040u + uint32_t(i) * 0x0A0B0C0Du, 0, 0});
                v.push_back({x + 20, y + 3, 0.4f, perspective ? 0.25f : 1.0f, 0x90FFFFFFu, 3, 0.5f});
                v.push_back({x + 2, y + 22, 0.8f, perspective ? 1.5f : 1.0f, 0xFF2080F0u, 0.2f, 2});
            }
            Draw(d, v);
            images[pass] = d.ReadBackBuffer();
            t->Release();
        }
        SetVectorPath(widest);
        // Compared exactly, so a difference of one in a single channel counts as a failure.
        EXPECT_EQ(images[0].pixels, images[1].pixels) << "colour op " << config.colourOp;
    }
}

// Fills the left half of a 4 x 4 texture by drawing into it, then stretches it over the 8 x 8 back
// buffer.
TEST(GfxPipeline, RenderToTextureThenSampleIt)
{
    DeviceFixture f(ProfileKind::Full, 8, 8, FMT_UNKNOWN);
    Device &d = *f.device;
    Texture *target = nullptr;
    ASSERT_EQ(d.CreateTexture(4, 4, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &target), OK);
    Surface *level = nullptr, *backBuffer = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), OK);
    // Keeps hold of the back buffer before another target replaces it, so that it can be set
    // again; the reference is released at the end.
    ASSERT_EQ(d.GetRenderTarget(0, &backBuffer), OK);
    ASSERT_EQ(d.SetRenderTarget(0, level), OK);
    Viewport vp;
    d.GetViewport(&vp);
    EXPECT_EQ(vp.width, 4u);  // setting a target resets the viewport to it
    gfx_test::PlainStates(d);
    d.Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    Draw(d, Quad(0, 0, 2, 4, 0xFF00FF00));
    // Setting the back buffer also widens the viewport to 8 x 8 again, which the full-size quad
    // needs.
    ASSERT_EQ(d.SetRenderTarget(0, backBuffer), OK);
    // SELECTARG1 shows the texture alone, so the quad's white cannot hide what was rendered.
    gfx_test::PlainStates(d, TOP_SELECTARG1, TOP_SELECTARG1);
    d.SetTexture(0, target);
    Draw(d, Quad(0, 0, 8, 8, 0xFFFFFFFF));
    const Image image = d.ReadBackBuffer();
    // Each texel spans two pixels: pixel 1 falls in column 0, painted green, and pixel 6 in column
    // 3, which kept the black of the clear.
    EXPECT_EQ(image.At(1, 3), 0xFF00FF00u);
    EXPECT_EQ(image.At(6, 3), 0xFF000000u);
    // Unbinds the texture before the test gives up its own references.
    d.SetTexture(0, nullptr);
    level->Release();
    backBuffer->Release();
    target->Release();
}

TEST(GfxPipeline, AdditionalSwapChainPresentsIntoItsOwnWindow)
{
    os::WindowDesc desc;
    desc.width = 12;
    desc.height = 10;
    desc.memoryOnly = true;
    // Created before the fixture and therefore destroyed after it, so the window outlives the
    // device that presents into it.
    auto window = os::Window::Create(desc);
    DeviceFixture f(ProfileKind::Full, 8, 8, FMT_D24X8);
    Device &d = *f.device;
    // A size of 0 x 0 asks for the window's own size, which the call writes back into pp.
    PresentParameters pp = gfx_test::WindowedParameters(0, 0, FMT_UNKNOWN);
    pp.deviceWindow = window.get();
    SwapChain *chain = nullptr;
    ASSERT_EQ(d.CreateAdditionalSwapChain(&pp, &chain), OK);
    EXPECT_EQ(pp.backBufferWidth, 12u);  // the window's client size
    Surface *backBuffer = nullptr;
    ASSERT_EQ(chain->GetBackBuffer(0, BACKBUFFER_TYPE_MONO, &backBuffer), OK);
    ASSERT_EQ(d.SetRenderTarget(0, backBuffer), OK);
    // The device's depth buffer is 8 x 8, smaller than the 12 x 10 target, and must not stay bound
    // with it.
    ASSERT_EQ(d.SetDepthStencilSurface(nullptr), OK);
    ASSERT_EQ(d.Clear(0, nullptr, CLEAR_TARGET, 0xFF203040, 1.0f, 0), OK);
    ASSERT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), OK);
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(window->ReadBack(&pixels, &w, &h));
    // Row 5, column 7 of an image 12 pixels wide, at index 67.
    EXPECT_EQ(pixels[5 * 12 + 7], 0xFF203040u);
    EXPECT_EQ(d.Log().Count("SwapChain::Present"), 1u);
    // A device with an additional swap chain alive cannot be reset.
    Surface *own = nullptr;
    // Binding the device's own back buffer and releasing both surfaces lets go of the extra chain,
    // so that its last reference is the one in chain.
    d.GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, &own);
    d.SetRenderTarget(0, own);
    own->Release();
    backBuffer->Release();
    // A copy, so that whatever Reset writes into its parameters leaves the fixture's untouched.
    PresentParameters reset = f.pp;
    EXPECT_EQ(d.Reset(&reset), ERR_INVALIDCALL);
    // A count of 0 shows that the chain is really gone; only then does the same Reset succeed.
    EXPECT_EQ(chain->Release(), 0u);
    EXPECT_EQ(d.Reset(&reset), OK);
}

// Tries three sources of the fog factor, each on its own device. A factor of 1 leaves the pixel as
// it is and 0 gives the fog colour.
TEST(GfxPipeline, Fog)
{
    // Table fog on device depth: z = 0.5 between start 0 and end 1 is half fog.
    {
        DeviceFixture f(ProfileKind::Minimal, 4, 4, FMT_UNKNOWN);
        Device &d = *f.device;
        gfx_test::PlainStates(d);
        d.SetRenderState(RS_FOGENABLE, 1);
        d.SetRenderState(RS_FOGTABLEMODE, FOG_LINEAR);
        d.SetRenderState(RS_FOGCOLOR, 0xFFFF0000);
        d.SetRenderState(RS_FOGSTART, FloatState(0.0f));
        d.SetRenderState(RS_FOGEND, FloatState(1.0f));
        Draw(d, Quad(0, 0, 4, 4, 0xFFFFFFFF, 0, 0, 1, 1, 0.5f));
        // The factor is (1 - 0.5) / (1 - 0) = 0.5. White mixed with red keeps red at 255 and
        // halves green and blue.
        const uint32_t c = d.ReadBackBuffer().At(2, 2);
        EXPECT_EQ(Channel(c, 16), 255);
        EXPECT_NEAR(Channel(c, 8), 127.5, 1.0);
        EXPECT_NEAR(Channel(c, 0), 127.5, 1.0);
    }
    // Vertex fog on eye depth: z = 4 between start 2 and end 6.
    {
        DeviceFixture f(ProfileKind::Full, 8, 8, FMT_UNKNOWN);
        Device &d = *f.device;
        gfx_test::PlainStates(d);
        Matrix projection;
        projection.m[0][0] = projection.m[1][1] = 1.0f;
        // Maps eye depth 1 to 0 and 100 to 1, while m[2][3] copies eye depth into w. At z = 4 the
        // square shrinks to a quarter, and pixel (4, 4) is still inside it.
        projection.m[2][2] = 100.0f / 99.0f;
        projection.m[2][3] = 1.0f;
        projection.m[3][2] = -100.0f / 99.0f;
        d.SetTransform(TS_PROJECTION, &projection);
        d.SetRenderState(RS_FOGENABLE, 1);
        d.SetRenderState(RS_FOGVERTEXMODE, FOG_LINEAR);
        d.SetRenderState(RS_FOGCOLOR, 0xFF0000FF);
        d.SetRenderState(RS_FOGSTART, FloatState(2.0f));
        d.SetRenderState(RS_FOGEND, FloatState(6.0f));
        Draw3D(d, Square(4.0f, 0xFFFFFFFF));
        // The factor is (6 - 4) / (6 - 2) = 0.5. Device depth would be about 0.76 here, nearer
        // than the start at 2, and would give no fog at all.
        const uint32_t c = d.ReadBackBuffer().At(4, 4);
        EXPECT_NEAR(Channel(c, 16), 127.5, 1.0);
        EXPECT_NEAR(Channel(c, 8), 127.5, 1.0);
        EXPECT_EQ(Channel(c, 0), 255);
    }
    // Pre-transformed vertices carry their fog factor in the specular alpha.
    {
        struct Vertex {
            float x, y, z, rhw;
            uint32_t diffuse, specular;
        };
        DeviceFixture f(ProfileKind::Full, 4, 4, FMT_UNKNOWN);
        Device &d = *f.device;
        gfx_test::PlainStates(d);
        // Neither a table nor a vertex fog mode is set, which leaves the specular alpha as the
        // factor.
        d.SetRenderState(RS_FOGENABLE, 1);
        d.SetRenderState(RS_FOGCOLOR, 0xFF000000);
        const Vertex v[3] = {{-1, -1, 0, 1, 0xFFFFFFFF, 0x40000000},
                             {9, -1, 0, 1, 0xFFFFFFFF, 0x40000000},
                             {-1, 9, 0, 1, 0xFFFFFFFF, 0x40000000}};
        d.SetFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_SPECULAR);
        d.BeginScene();
        d.DrawPrimitiveUP(PT_TRIANGLELIST, 1, v, sizeof(Vertex));
        d.EndScene();
        // 0x40 is 64 of 255, so white fades towards the black fog to 64.
        EXPECT_NEAR(Channel(d.ReadBackBuffer().At(1, 1), 8), 64, 1.0);
    }
}

// Draws a texture of one red and one green texel twice, the second time with its coordinates moved
// by half the texture, which exchanges the two halves.
TEST(GfxPipeline, TextureTransformTranslatesCoordinates)
{
    struct Vertex {
        float x, y, z, u, v;
    };
    DeviceFixture f(ProfileKind::Full, 8, 8, FMT_UNKNOWN);
    Device &d = *f.device;
    gfx_test::PlainStates(d, TOP_SELECTARG1, TOP_SELECTARG1);
    Texture *t = gfx_test::MakeTexture(d, 2, 1, {0xFFFF0000, 0xFF00FF00});
    d.SetTexture(0, t);
    const Vertex square[6] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0},  {-1, -1, 0.5f, 0, 1},
                              {1, 1, 0.5f, 1, 0},  {1, -1, 0.5f, 1, 1}, {-1, -1, 0.5f, 0, 1}};
    // Needs no clear between calls: the square covers the whole target, so the second draw
    // replaces the first.
    auto draw = [&] {
        d.SetFVF(FVF_XYZ | FVF_TEX1);
        d.BeginScene();
        d.DrawPrimitiveUP(PT_TRIANGLELIST, 2, square, sizeof(Vertex));
        d.EndScene();
        return d.ReadBackBuffer();
    };
    const Image plain = draw();
    EXPECT_EQ(plain.At(1, 4), 0xFFFF0000u);
    EXPECT_EQ(plain.At(6, 4), 0xFF00FF00u);
    // A 2-D coordinate is transformed as (u, v, 1, 0): the third row translates.
    Matrix shift = IdentityMatrix();
    shift.m[2][0] = 0.5f;
    d.SetTransform(TS_TEXTURE0, &shift);
    // The matrix takes effect only once this state asks for it; COUNT2 passes two transformed
    // coordinates on.
    d.SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT2);
    const Image shifted = draw();
    // Pixel 1 moves from the red texel into the green one. Pixel 6, near u = 0.75, moves to about
    // 1.25 and wraps round to 0.25, the red one.
    EXPECT_EQ(shifted.At(1, 4), 0xFF00FF00u);
    EXPECT_EQ(shifted.At(6, 4), 0xFFFF0000u);
    t->Release();
}

namespace {

// Stage states are 32-bit integers, so a float travels as its bit pattern; a plain conversion
// would turn 0.25 into 0.
uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// A bump-mapping stage moves the next stage's texture coordinates by its matrix times the
// signed (du, dv) of its texel, and with luminance scales the next texel; the current colour
// passes it unchanged.
TEST(BumpStageTest, BumpMapOffsetsTheNextStagesCoordinates)
{
    struct Case {
        uint32_t op;
        // Signed bytes, with 127 standing for 1 and -127 for -1.
        int8_t du, dv;
        uint8_t luminance;
        float m00, m01, m10, m11, scale;
        int expectedColumn;  // of the 8-texel stripe texture at the quad's left quarter
        float brightness;
    };
    // Stripes: column x has red 30 * x. The sample point sits in column 1 without a bump.
    const Case cases[] = {
        {TOP_BUMPENVMAP, 0, 0, 0, 0.25f, 0, 0, 0.25f, 0, 1, 1.0f},
        {TOP_BUMPENVMAP, 127, 0, 0, 0.25f, 0, 0, 0.25f, 0, 3, 1.0f},      // du 1 x 0.25 = two columns
        {TOP_BUMPENVMAP, 0, 127, 0, 0.25f, 0, 0.25f, 0.25f, 0, 3, 1.0f},  // dv through m10
        {TOP_BUMPENVMAP, -127, 0, 0, 0.125f, 0, 0, 0.125f, 0, 0, 1.0f},   // one column back
        {TOP_BUMPENVMAPLUMINANCE, 0, 0, 128, 0, 0, 0, 0, 1.0f, 1, 128 / 255.0f},
    };
    // The sample point is u = 2.5 / 16, or 1.25 in columns. An offset of 0.25 adds two columns and
    // gives 3.25, column 3; -0.125 takes one away and gives 0.25, column 0.
    for (const Case &c : cases) {
        DeviceFixture f(ProfileKind::Full, 16, 4, FMT_UNKNOWN);
        Device &d = *f.device;
        gfx_test::PlainStates(d, TOP_SELECTARG2, TOP_SELECTARG2);
        Texture *bump = nullptr;
        ASSERT_EQ(d.CreateTexture(1, 1, 1, 0, FMT_X8L8V8U8, POOL_MANAGED, &bump), OK);
        LockedRect locked;
        ASSERT_EQ(bump->LockRect(0, &locked, nullptr, 0), OK);
        // The cast to uint8_t comes first because -127 widened directly would set the upper bytes
        // as well and spoil dv and luminance; as a byte it is just 0x81.
        const uint32_t texel = uint32_t(uint8_t(c.du)) | uint32_t(uint8_t(c.dv)) << 8 | uint32_t(c.luminance) << 16;
        std::memcpy(locked.bits, &texel, 4);
        bump->UnlockRect(0);
        std::vector<uint32_t> stripes(8);
        // Red tells the column, at most 30 * 7 = 210. Green is the same in every column, so it
        // measures the brightness apart from the offset.
        for (uint32_t x = 0; x < 8; ++x)
            stripes[x] = 0xFF000000u | (30u * x) << 16 | 0x40u << 8;
        Texture *colour = gfx_test::MakeTexture(d, 8, 1, stripes);
        d.SetTexture(0, bump);
        d.SetTexture(1, colour);
        d.SetTextureStageState(0, TSS_COLOROP, c.op);
        d.SetTextureStageState(0, TSS_BUMPENVMAT00, Bits(c.m00));
        d.SetTextureStageState(0, TSS_BUMPENVMAT01, Bits(c.m01));
        d.SetTextureStageState(0, TSS_BUMPENVMAT10, Bits(c.m10));
        d.SetTextureStageState(0, TSS_BUMPENVMAT11, Bits(c.m11));
        d.SetTextureStageState(0, TSS_BUMPENVLSCALE, Bits(c.scale));
        // With an offset of 0 the luminance factor is the texel's luminance times the scale: 128 /
        // 255 in the last case, which takes green from 64 to about 32.
        d.SetTextureStageState(0, TSS_BUMPENVLOFFSET, Bits(0.0f));
        // The vertices carry one set of coordinates, so stage 1 reads set 0 too and the bump
        // offset is added to that.
        d.SetTextureStageState(1, TSS_TEXCOORDINDEX, 0);
        // Stage 1 outputs its texel alone, so the pixel shows directly which stripe was sampled.
        d.SetTextureStageState(1, TSS_COLOROP, TOP_SELECTARG1);
        d.SetTextureStageState(1, TSS_COLORARG1, TA_TEXTURE);
        d.SetTextureStageState(1, TSS_ALPHAOP, TOP_SELECTARG1);
        d.SetTextureStageState(1, TSS_ALPHAARG1, TA_TEXTURE);
        d.Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
        Draw(d, Quad(0, 0, 16, 4, 0xFFFFFFFF));
        const uint32_t out = d.ReadBackBuffer().At(2, 1);  // u = 2.5 / 16: column 1
        EXPECT_NEAR(Channel(out, 16), 30 * c.expectedColumn * c.brightness, 1.0) << c.op << " " << int(c.du);
        EXPECT_NEAR(Channel(out, 8), 0x40 * c.brightness, 1.0);
        bump->Release();
        colour->Release();
    }
}

}  // namespace
