// Draws kept in batches and rasterised later, on any number of threads, give the same bytes as
// draws rasterised one by one on one thread, whatever happens between the draws: clears, locks
// and rewrites of textures and vertex buffers, render-target changes, readbacks, releases.
#include "draw_helpers.h"
#include "gfx_test_util.h"
#include "host/gfx/renderer.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

using namespace gfx;
using gfx_test::DeviceFixture;
using gfx_test::TLVertex;

namespace {

constexpr uint32_t kWidth = 96, kHeight = 80;

// A scene draws through the device inside one scene (so nothing but the device's own rules
// finishes pending draws) and appends every image it reads back to `images`.
using Scene = std::function<void(Device &, std::vector<Image> &)>;

// Turns batching back on whatever a test does.
struct BatchingSwitch {
    explicit BatchingSwitch(bool on) { SetDrawBatchingEnabled(on); }
    ~BatchingSwitch() { SetDrawBatchingEnabled(true); }
};

std::vector<Image> Render(const Scene &scene, uint32_t threads, bool batching)
{
    const BatchingSwitch batchingSwitch(batching);
    DeviceFixture f(ProfileKind::Full, kWidth, kHeight, FMT_D24S8);
    Device &d = *f.device;
    d.SetRasterThreads(threads);
    gfx_test::PlainStates(d, TOP_MODULATE, TOP_MODULATE);
    d.SetFVF(gfx_test::kTLFvf);
    d.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF102030, 1.0f, 0);
    std::vector<Image> images;
    EXPECT_EQ(d.BeginScene(), OK);
    scene(d, images);
    EXPECT_EQ(d.EndScene(), OK);
    // The frame as presented, then as read back.
    EXPECT_EQ(d.Present(nullptr, nullptr, nullptr, nullptr), OK);
    images.push_back(d.LastPresentedFrame());
    images.push_back(d.ReadBackBuffer());
    return images;
}

// Triangles scattered over the target, of a few pixels to a third of the screen, each with
// its own colour, depth and texture coordinates.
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
        const uint32_t c = 0x60000000u | (next() & 0xFFFFFF) | ((next() & 0x7F) << 24);
        const float z = float(next() % 100) / 100.0f;
        v.push_back({x, y, z, 1, c, 0, 0});
        v.push_back({x + size * float(1 + next() % 3), y + size * 0.3f, z, 0.5f, c, 2, 0});
        v.push_back({x + size * 0.2f, y + size * float(1 + next() % 2), 1.0f - z, 2.0f, c, 0, 3});
    }
    return v;
}

void DrawUP(Device &d, const std::vector<TLVertex> &v, uint32_t type = PT_TRIANGLELIST)
{
    const uint32_t perPrimitive = type == PT_TRIANGLELIST ? 3 : type == PT_LINELIST ? 2 : 1;
    EXPECT_EQ(d.DrawPrimitiveUP(type, uint32_t(v.size()) / perPrimitive, v.data(), sizeof(TLVertex)), OK);
}

std::vector<uint32_t> Checker(uint32_t size, uint32_t a, uint32_t b)
{
    std::vector<uint32_t> texels(size * size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
            texels[y * size + x] = ((x ^ y) & 2) ? a : b;
    return texels;
}

void TrilinearBlend(Device &d, Texture *t)
{
    d.SetTexture(0, t);
    d.SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    d.SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    d.SetSamplerState(0, SAMP_MIPFILTER, TEXF_LINEAR);
    d.SetRenderState(RS_ALPHABLENDENABLE, 1);
    d.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
}

// Many small draws whose states change from draw to draw, over the same pixels.
void ManySmallDraws(Device &d, std::vector<Image> &)
{
    Texture *t = gfx_test::MakeTexture(d, 8, 8, Checker(8, 0xC0F0A060u, 0x80306090u), 0, USAGE_AUTOGENMIPMAP);
    TrilinearBlend(d, t);
    for (uint32_t i = 0; i < 300; ++i) {
        d.SetRenderState(RS_ZENABLE, i % 3 != 0 ? ZB_TRUE : ZB_FALSE);
        d.SetRenderState(RS_ZFUNC, i % 2 ? CMP_LESSEQUAL : CMP_GREATER);
        d.SetRenderState(RS_ALPHABLENDENABLE, i % 5 != 0);
        d.SetTexture(0, i % 4 != 0 ? t : nullptr);
        d.SetRenderState(RS_FILLMODE, i % 37 == 0 ? FILL_WIREFRAME : i % 41 == 0 ? FILL_POINT : FILL_SOLID);
        DrawUP(d, Scattered(1 + i % 4, i, 6.0f + float(i % 9)));
    }
    d.SetRenderState(RS_FILLMODE, FILL_SOLID);
    // Large draws too, whose set-up is shared among threads, with lines and points after them.
    DrawUP(d, Scattered(700, 77, 5.0f));
    DrawUP(d, Scattered(90, 78, 30.0f), PT_LINELIST);
    DrawUP(d, Scattered(200, 79, 2.0f), PT_POINTLIST);
    DrawUP(d, Scattered(5000, 80, 3.0f));
    // Large wire-frame and indexed strip draws, whose ranges are set up while the bands draw
    // the ranges before.
    d.SetRenderState(RS_FILLMODE, FILL_WIREFRAME);
    DrawUP(d, Scattered(4500, 81, 4.0f));
    d.SetRenderState(RS_FILLMODE, FILL_SOLID);
    const std::vector<TLVertex> strip = Scattered(3000, 82, 3.0f);
    std::vector<uint16_t> stripIndices(9002);
    for (size_t i = 0; i < stripIndices.size(); ++i)
        stripIndices[i] = uint16_t((i * 7 + i / 3) % strip.size());
    EXPECT_EQ(d.DrawIndexedPrimitiveUP(PT_TRIANGLESTRIP, 0, uint32_t(strip.size()), 9000, stripIndices.data(),
                                       FMT_INDEX16, strip.data(), sizeof(TLVertex)),
              OK);
    // Enough small draws that batches are handed to the workers while later ones are set up.
    for (uint32_t i = 0; i < 400; ++i) {
        d.SetTexture(0, i % 2 ? t : nullptr);
        d.SetRenderState(RS_ZFUNC, i % 3 ? CMP_LESSEQUAL : CMP_ALWAYS);
        DrawUP(d, Scattered(30, 1000 + i, 4.0f + float(i % 5)));
    }
    d.SetTexture(0, nullptr);
    t->Release();
}

// Clears of the target, of rectangles, of depth and of stencil between the draws, read back
// part-way.
void ClearsBetweenDraws(Device &d, std::vector<Image> &images)
{
    d.SetRenderState(RS_ZENABLE, ZB_TRUE);
    d.SetRenderState(RS_STENCILENABLE, 1);
    d.SetRenderState(RS_STENCILFUNC, CMP_EQUAL);
    d.SetRenderState(RS_STENCILREF, 0);
    d.SetRenderState(RS_STENCILPASS, STENCILOP_INCR);
    DrawUP(d, Scattered(40, 1, 20.0f));
    const ClearRect rect{10, 5, 60, 50};
    d.Clear(1, &rect, CLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    DrawUP(d, Scattered(4, 2, 5.0f));
    images.push_back(d.ReadBackBuffer());
    // A clear alone, ending part-way into a band of rows.
    const ClearRect lone{3, 17, 90, 75};
    d.Clear(1, &lone, CLEAR_TARGET, 0xFF00FFFF, 1.0f, 0);
    images.push_back(d.ReadBackBuffer());
    DrawUP(d, Scattered(40, 2, 20.0f));
    d.Clear(0, nullptr, CLEAR_ZBUFFER, 0, 0.3f, 0);
    DrawUP(d, Scattered(40, 3, 20.0f));
    d.Clear(1, &rect, CLEAR_STENCIL, 0, 1.0f, 0);
    DrawUP(d, Scattered(40, 4, 20.0f));
    // Two overlapping rectangles of everything, then the scissor's rectangle, then a smaller
    // viewport's, each followed by draws.
    const ClearRect two[2] = {{-5, 30, 50, 95}, {40, 20, 120, 41}};
    d.Clear(2, two, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF808000, 0.7f, 3);
    images.push_back(d.ReadBackBuffer());
    DrawUP(d, Scattered(40, 25, 20.0f));
    d.SetRenderState(RS_SCISSORTESTENABLE, 1);
    const Rect scissor{7, 9, 70, 33};
    d.SetScissorRect(&scissor);
    d.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF0000C0, 0.1f, 0);
    d.SetRenderState(RS_SCISSORTESTENABLE, 0);
    DrawUP(d, Scattered(40, 26, 20.0f));
    Viewport viewport{20, 16, 50, 40, 0.0f, 1.0f};
    d.SetViewport(&viewport);
    d.Clear(0, nullptr, CLEAR_TARGET | CLEAR_STENCIL, 0xFFC00000, 1.0f, 9);
    DrawUP(d, Scattered(40, 27, 20.0f));
    viewport = Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    d.SetViewport(&viewport);
    DrawUP(d, Scattered(40, 28, 20.0f));
}

// A texture sampled by a draw, then locked and rewritten, then sampled again.
void TextureRewrittenBetweenDraws(Device &d, std::vector<Image> &)
{
    Texture *t = gfx_test::MakeTexture(d, 8, 8, Checker(8, 0xFFFF0000u, 0xFF0000FFu), 0, USAGE_AUTOGENMIPMAP);
    TrilinearBlend(d, t);
    DrawUP(d, Scattered(30, 5, 25.0f));
    gfx_test::FillLevel(t, 0, 0xFF00FF00u);
    DrawUP(d, Scattered(30, 6, 25.0f));
    // A rectangle rewritten again, read-only locks in between.
    LockedRect locked;
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, LOCK_READONLY), OK);
    t->UnlockRect(0);
    const Rect part{2, 2, 6, 6};
    ASSERT_EQ(t->LockRect(0, &locked, &part, 0), OK);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            std::memcpy(static_cast<uint8_t *>(locked.bits) + y * locked.pitch + x * 4, "\x11\x22\x33\xFF", 4);
    t->UnlockRect(0);
    DrawUP(d, Scattered(30, 7, 25.0f));
    // The same with a texture of one level, whose rewrite rebuilds no mip-maps.
    Texture *single = gfx_test::MakeTexture(d, 8, 8, Checker(8, 0xFF00FFFFu, 0xFFFFFF00u));
    d.SetTexture(0, single);
    DrawUP(d, Scattered(30, 20, 25.0f));
    gfx_test::FillLevel(single, 0, 0xFFFF00FFu);
    DrawUP(d, Scattered(30, 21, 25.0f));
    d.SetTexture(0, nullptr);
    single->Release();
    t->Release();
}

// Draws into a texture between draws into the back buffer, which then sample that texture;
// the texture is read back as well.
void RenderTargetChangesBetweenDraws(Device &d, std::vector<Image> &images)
{
    Texture *target = nullptr;
    ASSERT_EQ(d.CreateTexture(32, 32, 0, USAGE_RENDERTARGET | USAGE_AUTOGENMIPMAP, FMT_A8R8G8B8, POOL_DEFAULT, &target),
              OK);
    Surface *level = nullptr, *backBuffer = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), OK);
    ASSERT_EQ(d.GetRenderTarget(0, &backBuffer), OK);
    Texture *t = gfx_test::MakeTexture(d, 8, 8, Checker(8, 0xFFFFFF00u, 0x80FF00FFu));
    TrilinearBlend(d, t);
    DrawUP(d, Scattered(30, 8, 25.0f));
    d.SetRenderTarget(0, level);
    d.Clear(0, nullptr, CLEAR_TARGET, 0xFF404040, 1.0f, 0);
    d.SetRenderState(RS_ZENABLE, ZB_FALSE);
    DrawUP(d, Scattered(20, 9, 10.0f));
    // Sampling the texture being drawn into sees the draws before.
    d.SetTexture(0, target);
    DrawUP(d, Scattered(5, 22, 10.0f));
    d.SetTexture(0, t);
    DrawUP(d, Scattered(5, 23, 10.0f));
    d.SetRenderTarget(0, backBuffer);
    TrilinearBlend(d, target);
    DrawUP(d, Scattered(30, 10, 25.0f));
    // Into the texture again while it is still sampled by pending draws, then sampled again.
    d.SetRenderTarget(0, level);
    TrilinearBlend(d, t);
    DrawUP(d, Scattered(20, 11, 10.0f));
    // A large draw into the back buffer, drawn together with the pending ones into the texture,
    // which covers fewer bands of rows.
    d.SetRenderTarget(0, backBuffer);
    DrawUP(d, Scattered(4500, 24, 3.0f));
    TrilinearBlend(d, target);
    DrawUP(d, Scattered(30, 12, 25.0f));
    images.push_back(d.ReadSurface(level));
    // A texture of one level drawn into and sampled while it is drawn into: the sampling draw
    // sees the draws before it.
    Texture *plain = nullptr;
    Surface *plainLevel = nullptr;
    ASSERT_EQ(d.CreateTexture(32, 32, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &plain), OK);
    ASSERT_EQ(plain->GetSurfaceLevel(0, &plainLevel), OK);
    d.SetRenderTarget(0, plainLevel);
    d.Clear(0, nullptr, CLEAR_TARGET, 0xFF203040, 1.0f, 0);
    TrilinearBlend(d, t);
    DrawUP(d, gfx_test::Quad(0, 0, 32, 32, 0xFFFFFFFFu));
    d.SetTexture(0, plain);
    DrawUP(d, gfx_test::Quad(8, 8, 24, 24, 0xFFFFFFFFu, 0.25f, 0.0f, 0.75f, 1.0f));
    images.push_back(d.ReadSurface(plainLevel));
    d.SetRenderTarget(0, backBuffer);
    d.SetTexture(0, nullptr);
    plainLevel->Release();
    plain->Release();
    level->Release();
    backBuffer->Release();
    target->Release();
    t->Release();
}

// A vertex buffer drawn from, then locked and rewritten, then drawn from again.
void VertexBufferRewrittenBetweenDraws(Device &d, std::vector<Image> &)
{
    const std::vector<TLVertex> first = Scattered(200, 13, 8.0f), second = Scattered(200, 14, 8.0f);
    VertexBuffer *vb = nullptr;
    ASSERT_EQ(d.CreateVertexBuffer(uint32_t(first.size() * sizeof(TLVertex)), USAGE_DYNAMIC, gfx_test::kTLFvf,
                                   POOL_DEFAULT, &vb),
              OK);
    void *p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), OK);
    std::memcpy(p, first.data(), first.size() * sizeof(TLVertex));
    vb->Unlock();
    d.SetStreamSource(0, vb, 0, sizeof(TLVertex));
    EXPECT_EQ(d.DrawPrimitive(PT_TRIANGLELIST, 0, 200), OK);
    EXPECT_EQ(d.DrawPrimitive(PT_TRIANGLELIST, 30, 10), OK);
    ASSERT_EQ(vb->Lock(0, 0, &p, LOCK_DISCARD), OK);
    std::memcpy(p, second.data(), second.size() * sizeof(TLVertex));
    vb->Unlock();
    EXPECT_EQ(d.DrawPrimitive(PT_TRIANGLELIST, 0, 200), OK);
    d.SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
}

// Readbacks between draws: the device's own, and a copy to system memory that is locked.
void ReadbackBetweenDraws(Device &d, std::vector<Image> &images)
{
    Surface *copy = nullptr, *backBuffer = nullptr;
    ASSERT_EQ(d.CreateOffscreenPlainSurface(kWidth, kHeight, FMT_X8R8G8B8, POOL_SYSTEMMEM, &copy), OK);
    ASSERT_EQ(d.GetRenderTarget(0, &backBuffer), OK);
    DrawUP(d, Scattered(50, 15, 20.0f));
    images.push_back(d.ReadBackBuffer());
    DrawUP(d, Scattered(50, 16, 20.0f));
    ASSERT_EQ(d.GetRenderTargetData(backBuffer, copy), OK);
    LockedRect locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, LOCK_READONLY), OK);
    Image read;
    read.width = kWidth;
    read.height = kHeight;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, static_cast<const uint8_t *>(locked.bits) + y * locked.pitch + x * 4, 4);
            read.pixels.push_back(pixel);
        }
    copy->UnlockRect();
    images.push_back(read);
    DrawUP(d, Scattered(50, 17, 20.0f));
    copy->Release();
    backBuffer->Release();
}

// A texture and a pixel shader released by their owner while pending draws still use them.
void ReleasedWhilePending(Device &d, std::vector<Image> &)
{
    Texture *t = gfx_test::MakeTexture(d, 8, 8, Checker(8, 0xFFFF8000u, 0xFF0080FFu));
    TrilinearBlend(d, t);
    DrawUP(d, Scattered(40, 18, 25.0f));
    d.SetTexture(0, nullptr);
    EXPECT_EQ(t->Release(), 0u);
    DrawUP(d, Scattered(40, 19, 25.0f));
}

}  // namespace

TEST(GfxBatching, EveryThreadCountDrawsTheSameBytesAsUnbatchedDrawing)
{
    const struct {
        const char *name;
        Scene scene;
    } scenes[] = {
        {"many small draws", ManySmallDraws},
        {"clears between draws", ClearsBetweenDraws},
        {"texture rewritten between draws", TextureRewrittenBetweenDraws},
        {"render target changes between draws", RenderTargetChangesBetweenDraws},
        {"vertex buffer rewritten between draws", VertexBufferRewrittenBetweenDraws},
        {"readback between draws", ReadbackBetweenDraws},
        {"released while pending", ReleasedWhilePending},
    };
    for (const auto &s : scenes) {
        // Drawing one draw at a time on one thread is the reference.
        const std::vector<Image> reference = Render(s.scene, 1, false);
        for (uint32_t threads : {1u, 2u, 3u, 5u})
            for (bool batching : {false, true}) {
                const std::vector<Image> images = Render(s.scene, threads, batching);
                ASSERT_EQ(images.size(), reference.size()) << s.name;
                for (size_t i = 0; i < images.size(); ++i)
                    EXPECT_EQ(images[i].pixels, reference[i].pixels)
                        << s.name << ": image " << i << ", " << threads << " threads, batching " << batching;
            }
    }
}

TEST(GfxBatching, TheScenesLeaveMarksOnTheTarget)
{
    // The comparisons above mean something only if the scenes change most of the target.
    for (const Scene &scene : {Scene(ManySmallDraws), Scene(RenderTargetChangesBetweenDraws)}) {
        const std::vector<Image> images = Render(scene, 1, false);
        size_t changed = 0;
        for (uint32_t p : images.back().pixels)
            changed += (p & 0xFFFFFF) != 0x102030u;
        EXPECT_GT(changed, images.back().pixels.size() / 2);
    }
}

TEST(GfxBatching, ASurfacesPixelsAreTheDrawsAndClearsMadeSoFar)
{
    // With raster threads, draws and clears are kept and finished later; the pixels a surface
    // hands out are those every draw and clear made so far leave, whichever are still pending.
    const BatchingSwitch batchingSwitch(true);
    DeviceFixture f(ProfileKind::Full, kWidth, kHeight, FMT_D24S8);
    Device &d = *f.device;
    d.SetRasterThreads(3);
    gfx_test::PlainStates(d);
    d.SetFVF(gfx_test::kTLFvf);
    Surface *target = nullptr, *depth = nullptr;
    ASSERT_EQ(d.GetRenderTarget(0, &target), OK);
    ASSERT_EQ(d.GetDepthStencilSurface(&depth), OK);
    auto pixel = [](Surface *s, uint32_t x, uint32_t y) {
        uint32_t v;
        std::memcpy(&v, s->Data() + y * s->Pitch() + x * 4, 4);
        return v;
    };
    ASSERT_EQ(d.BeginScene(), OK);
    d.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF102030, 0.5f, 7);
    EXPECT_EQ(pixel(target, 3, 4), 0xFF102030u);
    EXPECT_EQ(pixel(depth, 3, 4), (uint32_t(std::llround(0.5 * 0xFFFFFF)) << 8) | 7u);
    DrawUP(d, gfx_test::Quad(0, 0, 40, 40, 0xFF00FF00u));
    const ClearRect rect{2, 2, 6, 6};
    d.Clear(1, &rect, CLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    EXPECT_EQ(pixel(target, 3, 4), 0xFFFF0000u);
    EXPECT_EQ(pixel(target, 10, 10), 0xFF00FF00u);
    EXPECT_EQ(pixel(target, 50, 50), 0xFF102030u);
    EXPECT_EQ(d.EndScene(), OK);
    depth->Release();
    target->Release();
}

TEST(GfxBatching, LockingATargetFinishesThePendingDrawsAndTheirReleasedTextures)
{
    const BatchingSwitch batchingSwitch(true);
    DeviceFixture f(ProfileKind::Full, kWidth, kHeight, FMT_D24S8);
    Device &d = *f.device;
    d.SetRasterThreads(3);
    gfx_test::PlainStates(d, TOP_MODULATE, TOP_MODULATE);
    d.SetFVF(gfx_test::kTLFvf);
    Surface *target = nullptr;
    ASSERT_EQ(d.CreateRenderTarget(kWidth, kHeight, FMT_A8R8G8B8, MULTISAMPLE_NONE, 0, true, &target), OK);
    ASSERT_EQ(d.SetRenderTarget(0, target), OK);
    d.Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    Texture *t = gfx_test::MakeTexture(d, 8, 8, Checker(8, 0xFFFFFFFFu, 0xFF808080u));
    d.SetTexture(0, t);
    ASSERT_EQ(d.BeginScene(), OK);
    DrawUP(d, gfx_test::Quad(0, 0, float(kWidth), float(kHeight), 0xFF804020u));
    // The draw is pending; its texture, unbound and released by its owner, must live on until
    // the draw is finished, which locking the target does.
    d.SetTexture(0, nullptr);
    EXPECT_EQ(t->Release(), 0u);
    LockedRect locked;
    ASSERT_EQ(target->LockRect(&locked, nullptr, LOCK_READONLY), OK);
    // Texels (0, 0) and (7, 7) are grey, (2, 0) white: the pixels show the texture's pattern.
    for (const auto &[x, y, expected] :
         {std::tuple{0u, 0u, 0xFF402010u}, {30u, 0u, 0xFF804020u}, {95u, 79u, 0xFF402010u}}) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, static_cast<const uint8_t *>(locked.bits) + y * locked.pitch + x * 4, 4);
        EXPECT_EQ(pixel, expected) << x << "," << y;
    }
    target->UnlockRect();
    EXPECT_EQ(d.EndScene(), OK);
    target->Release();
}
