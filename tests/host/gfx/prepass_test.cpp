// Runs of draws drawn with a depth pre-pass leave the same bytes in the colour and depth buffers as
// the same draws drawn one after another: ties of depth under LESS (the first draw keeps the pixel)
// and LESSEQUAL (the last one takes it), draws that end a run (depth-writing blended or
// alpha-tested ones, stencilled ones, clears) and draws that ride along in one (blended or
// alpha-tested draws that write no depth) between opaque ones, and state changes inside a run.
#include "draw_helpers.h"
#include "gfx_test_util.h"
#include "host/gfx/renderer.h"
#include "host/gfx/span_vector.h"

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace gfx;
using gfx_test::DeviceFixture;
using gfx_test::TLVertex;

namespace prepass_test {

constexpr uint32_t kWidth = 88, kHeight = 72;

using Scene = std::function<void(Device &, Texture *)>;

struct PrepassSwitch {
    explicit PrepassSwitch(bool on) { SetDepthPrepassEnabled(on); }
    ~PrepassSwitch() { SetDepthPrepassEnabled(true); }
};

struct Result {
    std::vector<uint32_t> colour;
    std::vector<uint8_t> depth;
    uint64_t prepassBands = 0;
};

void DrawList(Device &d, const std::vector<TLVertex> &v)
{
    EXPECT_EQ(d.DrawPrimitiveUP(PT_TRIANGLELIST, uint32_t(v.size() / 3), v.data(), sizeof(TLVertex)), OK);
}

// A quad over [x0, x1) x [y0, y1) at depth z, its texture coordinates running over it with a
// varying 1/w so that the texture is sampled in perspective.
std::vector<TLVertex> Layer(float x0, float y0, float x1, float y1, float z, uint32_t colour)
{
    std::vector<TLVertex> v = gfx_test::Quad(x0, y0, x1, y1, colour, 0.0f, 0.0f, 3.0f, 2.0f, z);
    for (TLVertex &p : v)
        p.rhw = p.x < x0 ? 1.0f : 0.6f;
    return v;
}

// Triangles scattered over the target, their depths crossing each other's, some at equal depths.
std::vector<TLVertex> Scattered(uint32_t count, uint32_t seed, float size)
{
    std::vector<TLVertex> v;
    uint32_t s = seed;
    auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    };
    for (uint32_t i = 0; i < count; ++i) {
        const float x = float(next() % (kWidth + 20)) - 10.0f, y = float(next() % (kHeight + 20)) - 10.0f;
        const uint32_t c = 0xFF000000u | (next() & 0xFFFFFF);
        const float z = float(next() % 8) / 8.0f;
        const float z2 = i % 3 == 0 ? z : 1.0f - z;
        v.push_back({x, y, z, 1, c, 0, 0});
        v.push_back({x + size * float(1 + next() % 3), y + size * 0.3f, z, 0.5f, c, 2, 0});
        v.push_back({x + size * 0.2f, y + size * float(1 + next() % 2), z2, 2.0f, c, 0, 3});
    }
    return v;
}

Result Render(const Scene &scene, uint32_t threads, bool prepass)
{
    const PrepassSwitch prepassSwitch(prepass);
    DeviceFixture f(ProfileKind::Full, kWidth, kHeight, FMT_D24S8);
    Device &d = *f.device;
    d.SetRasterThreads(threads);
    gfx_test::PlainStates(d, TOP_MODULATE, TOP_MODULATE);
    d.SetRenderState(RS_ZENABLE, ZB_TRUE);
    d.SetRenderState(RS_ZWRITEENABLE, 1);
    d.SetFVF(gfx_test::kTLFvf);
    std::vector<uint32_t> texels(16 * 16);
    for (uint32_t i = 0; i < texels.size(); ++i)
        texels[i] = 0xFF000000u | (i * 0x0A1B2Cu);
    Texture *texture = gfx_test::MakeTexture(d, 16, 16, texels);
    d.SetTexture(0, texture);
    d.SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    d.SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    d.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF102030, 1.0f, 0);
    const uint64_t bandsBefore = DepthPrepassBands();
    EXPECT_EQ(d.BeginScene(), OK);
    scene(d, texture);
    EXPECT_EQ(d.EndScene(), OK);
    Result result;
    result.colour = d.ReadBackBuffer().pixels;
    Surface *depth = nullptr;
    EXPECT_EQ(d.GetDepthStencilSurface(&depth), OK);
    if (depth != nullptr) {
        d.ReadSurface(depth);  // finishes the draws
        result.depth.assign(depth->Bits(), depth->Bits() + depth->ByteSize());
        depth->Release();
    }
    result.prepassBands = DepthPrepassBands() - bandsBefore;
    d.SetTexture(0, nullptr);
    texture->Release();
    return result;
}

struct Case {
    const char *name;
    Scene scene;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const Case kCases[] = {
    // Layers over the same pixels at the same depth: under LESS the first stays, under LESSEQUAL
    // the last is seen; a nearer layer and a farther one between them.
    {"TiesUnderLess",
     [](Device &d, Texture *) {
         d.SetRenderState(RS_ZFUNC, CMP_LESS);
         DrawList(d, Layer(4, 4, 60, 50, 0.5f, 0xFFFF8040));
         DrawList(d, Layer(10, 8, 80, 60, 0.5f, 0xFF40FF80));
         DrawList(d, Layer(30, 20, 70, 70, 0.25f, 0xFF8040FF));
         DrawList(d, Layer(0, 0, 88, 72, 0.5f, 0xFFFFFFFF));
         DrawList(d, Layer(0, 30, 88, 72, 0.75f, 0xFF808080));
     }},
    {"TiesUnderLessEqual",
     [](Device &d, Texture *) {
         d.SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
         DrawList(d, Layer(4, 4, 60, 50, 0.5f, 0xFFFF8040));
         DrawList(d, Layer(10, 8, 80, 60, 0.5f, 0xFF40FF80));
         DrawList(d, Layer(30, 20, 70, 70, 0.25f, 0xFF8040FF));
         DrawList(d, Layer(0, 0, 88, 72, 0.5f, 0xFFFFFFFF));
         DrawList(d, Layer(0, 30, 88, 72, 0.75f, 0xFF808080));
     }},
    // Triangles through each other, in several draws of either function, one of them large
    // enough to be set up and drawn by the threads together.
    {"CrossingTriangles",
     [](Device &d, Texture *) {
         for (uint32_t i = 0; i < 6; ++i) {
             d.SetRenderState(RS_ZFUNC, i % 2 ? CMP_LESS : CMP_LESSEQUAL);
             d.SetRenderState(RS_SHADEMODE, i % 3 == 2 ? SHADE_FLAT : SHADE_GOURAUD);
             DrawList(d, Scattered(40, 100 + i, 12.0f));
         }
         DrawList(d, Scattered(5000, 7, 4.0f));
     }},
    // A blended draw, an alpha-tested one, a stencilled one and a clear of part of the depth
    // between opaque draws over the same pixels.
    {"RunBrokenByOtherDraws",
     [](Device &d, Texture *) {
         DrawList(d, Layer(0, 0, 88, 72, 0.6f, 0xFFFF0000));
         d.SetRenderState(RS_ALPHABLENDENABLE, 1);
         d.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
         d.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
         DrawList(d, Layer(10, 10, 70, 60, 0.4f, 0x8000FF00));
         d.SetRenderState(RS_ALPHABLENDENABLE, 0);
         DrawList(d, Layer(20, 0, 50, 72, 0.5f, 0xFF0000FF));
         d.SetRenderState(RS_ALPHATESTENABLE, 1);
         d.SetRenderState(RS_ALPHAFUNC, CMP_GREATER);
         d.SetRenderState(RS_ALPHAREF, 0x60);
         DrawList(d, Scattered(30, 3, 15.0f));
         d.SetRenderState(RS_ALPHATESTENABLE, 0);
         DrawList(d, Layer(0, 20, 88, 40, 0.45f, 0xFFFFFF00));
         d.SetRenderState(RS_STENCILENABLE, 1);
         d.SetRenderState(RS_STENCILPASS, STENCILOP_INCR);
         DrawList(d, Scattered(30, 4, 15.0f));
         d.SetRenderState(RS_STENCILENABLE, 0);
         DrawList(d, Scattered(30, 5, 15.0f));
         const ClearRect rect{5, 5, 40, 30};
         d.Clear(1, &rect, CLEAR_ZBUFFER, 0, 0.2f, 0);
         DrawList(d, Scattered(30, 6, 15.0f));
     }},
    // A level's frame: a sky that writes no depth, blended layers over it with and without the
    // depth test, an alpha-tested one, then opaque draws over them and blended ones after.
    {"PassengersInsideRun",
     [](Device &d, Texture *) {
         d.SetRenderState(RS_ZWRITEENABLE, 0);
         DrawList(d, Layer(0, 0, 88, 72, 0.9f, 0xFF6080FF));
         d.SetRenderState(RS_ALPHABLENDENABLE, 1);
         d.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
         d.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
         DrawList(d, Layer(0, 10, 88, 60, 0.95f, 0x60FFFFFF));
         DrawList(d, Layer(5, 30, 70, 72, 0.5f, 0x80FF2020));
         d.SetRenderState(RS_ZENABLE, ZB_FALSE);
         DrawList(d, Layer(20, 0, 40, 72, 0.5f, 0x4020FF20));
         d.SetRenderState(RS_ZENABLE, ZB_TRUE);
         d.SetRenderState(RS_ALPHATESTENABLE, 1);
         d.SetRenderState(RS_ALPHAFUNC, CMP_GREATER);
         d.SetRenderState(RS_ALPHAREF, 0x50);
         DrawList(d, Scattered(30, 12, 15.0f));
         d.SetRenderState(RS_ALPHATESTENABLE, 0);
         d.SetRenderState(RS_ALPHABLENDENABLE, 0);
         d.SetRenderState(RS_ZWRITEENABLE, 1);
         DrawList(d, Scattered(40, 13, 18.0f));
         d.SetRenderState(RS_ZWRITEENABLE, 0);
         d.SetRenderState(RS_ALPHABLENDENABLE, 1);
         DrawList(d, Layer(0, 0, 60, 40, 0.6f, 0x70FFFF00));
         d.SetRenderState(RS_ALPHABLENDENABLE, 0);
         d.SetRenderState(RS_ZWRITEENABLE, 1);
         DrawList(d, Scattered(40, 14, 18.0f));
         d.SetRenderState(RS_ZWRITEENABLE, 0);
         d.SetRenderState(RS_ALPHABLENDENABLE, 1);
         DrawList(d, Layer(30, 20, 88, 72, 0.4f, 0x90FF00FF));
     }},
    // The depth function, the scissor, the viewport and the texture change inside a run.
    {"StateChangesInsideRun",
     [](Device &d, Texture *texture) {
         d.SetRenderState(RS_ZFUNC, CMP_LESS);
         DrawList(d, Layer(0, 0, 88, 72, 0.5f, 0xFF20C0C0));
         d.SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
         DrawList(d, Layer(8, 8, 80, 64, 0.5f, 0xFFC020C0));
         d.SetRenderState(RS_SCISSORTESTENABLE, 1);
         const Rect scissor{12, 5, 50, 40};
         d.SetScissorRect(&scissor);
         DrawList(d, Scattered(30, 8, 14.0f));
         d.SetRenderState(RS_SCISSORTESTENABLE, 0);
         Viewport viewport{16, 12, 48, 40, 0.0f, 1.0f};
         d.SetViewport(&viewport);
         DrawList(d, Scattered(30, 9, 14.0f));
         viewport = Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
         d.SetViewport(&viewport);
         d.SetRenderState(RS_ZFUNC, CMP_LESS);
         d.SetTexture(0, nullptr);
         DrawList(d, Scattered(30, 10, 14.0f));
         d.SetTexture(0, texture);
         d.SetRenderState(RS_ZWRITEENABLE, 0);
         DrawList(d, Scattered(20, 11, 14.0f));
         d.SetRenderState(RS_ZWRITEENABLE, 1);
         DrawList(d, Layer(0, 0, 88, 72, 0.5f, 0xFFFFFFFF));
     }},
};

class DepthPrepass : public ::testing::TestWithParam<Case> {};

TEST_P(DepthPrepass, SameBytesAsDrawnOneByOne)
{
    const Scene &scene = GetParam().scene;
    const Result plain = Render(scene, 1, false);
    ASSERT_EQ(plain.colour.size(), size_t(kWidth) * kHeight);
    ASSERT_FALSE(plain.depth.empty());
    EXPECT_EQ(plain.prepassBands, 0u);
    for (const uint32_t threads : {1u, 3u}) {
        const Result prepass = Render(scene, threads, true);
        EXPECT_EQ(prepass.colour, plain.colour) << threads << " threads";
        EXPECT_EQ(prepass.depth, plain.depth) << threads << " threads";
        // Where the processor has the eight-pixel shaders the scenes take the pre-pass.
        if (ActiveVectorPath() == VectorPath::Avx2) {
            EXPECT_GT(prepass.prepassBands, 0u) << threads << " threads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, DepthPrepass, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace prepass_test
