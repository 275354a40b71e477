// Many small draws per frame, the shape of a game scene: 1,000 draws of 20 small textured,
// blended, depth-tested triangles each over a 1280x720 target, states changing between draws.
// Draws are batched and rasterised at the end of the scene, or (rows ending in /unbatched) one
// by one as they are made. Arguments: raster threads (1, 2, 4, ... up to the
// processors this process may use).
#include "host/gfx/adapter.h"
#include "host/gfx/device.h"
#include "host/gfx/renderer.h"
#include "thread_counts.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace gfx;

namespace {

// The field order and the 28-byte size (four floats, a colour, two floats) must agree with kFvf
// and with the stride given to DrawPrimitiveUP; change them together.
struct TLVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
constexpr uint32_t kFvf = FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1;
constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr int kDraws = 1000, kTrianglesPerDraw = 20;

// Returns kDraws lists of 60 vertices each. The seed is fixed, so every row of the benchmark draws
// the same geometry.
std::vector<std::vector<TLVertex>> DrawVertices()
{
    std::vector<std::vector<TLVertex>> draws;
    uint32_t s = 12345;
    // A linear congruential generator modulo 2^32. The shift drops the low bits, which repeat with
    // short periods, and leaves 24 bits.
    auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    };
    for (int d = 0; d < kDraws; ++d) {
        std::vector<TLVertex> v;
        // Each draw's triangles lie near each other, as a mesh's do.
        const float cx = float(next() % (kWidth - 60)), cy = float(next() % (kHeight - 60));
        // Everything stays on the target: x reaches at most 1219 + 39 + 12 = 1270 and y at most
        // 659 + 39 + 10 = 708. Depth runs from 0 to 0.99, in front of the cleared 1.0.
        for (int i = 0; i < kTrianglesPerDraw; ++i) {
            const float x = cx + float(next() % 40), y = cy + float(next() % 40), z = float(next() % 100) / 100.0f;
            const uint32_t c = 0x80000000u | (next() & 0xFFFFFF);
            // With rhw 1 at all three corners the texture is interpolated without perspective.
            // Each triangle covers (12 * 10 - 2 * 3) / 2 = 57 pixels.
            v.push_back({x, y, z, 1, c, 0, 0});
            v.push_back({x + 12, y + 2, z, 1, c, 1, 0});
            v.push_back({x + 3, y + 10, z, 1, c, 0, 1});
        }
        draws.push_back(std::move(v));
    }
    return draws;
}

void ManyDraws(benchmark::State &state, uint32_t threads, bool batching)
{
    AdapterConfig config;
    config.profile = MakeProfile(ProfileKind::Full);
    Adapter *adapter = Adapter::Create(kSdkVersion, config);
    PresentParameters pp;
    pp.windowed = true;
    pp.backBufferWidth = kWidth;
    pp.backBufferHeight = kHeight;
    pp.backBufferFormat = FMT_X8R8G8B8;
    pp.swapEffect = SWAPEFFECT_DISCARD;
    pp.enableAutoDepthStencil = true;
    pp.autoDepthStencilFormat = FMT_D24S8;
    Device *device = nullptr;
    adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device);
    Device &d = *device;
    d.Log().SetEnabled(false);
    d.SetRasterThreads(threads);
    Texture *texture = nullptr;
    d.CreateTexture(64, 64, 0, USAGE_AUTOGENMIPMAP, FMT_A8R8G8B8, POOL_MANAGED, &texture);
    LockedRect locked;
    texture->LockRect(0, &locked, nullptr, 0);
    // Rows are stepped by the locked pitch, in bytes, since it need not equal the width. Bit 3 of
    // x ^ y makes 8x8 squares: (8, 0) takes the first colour, (8, 8) the second. Only level 0 is
    // written; the smaller levels are left to USAGE_AUTOGENMIPMAP.
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            static_cast<uint32_t *>(locked.bits)[y * (locked.pitch / 4) + x] =
                ((x ^ y) & 8) ? 0xC0F0A060u : 0x80306090u;
    texture->UnlockRect(0);
    d.SetRenderState(RS_CULLMODE, CULL_NONE);
    d.SetRenderState(RS_LIGHTING, 0);
    d.SetFVF(kFvf);
    d.SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d.SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    d.SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    d.SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    d.SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    d.SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    d.SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    d.SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    d.SetSamplerState(0, SAMP_MIPFILTER, TEXF_LINEAR);
    d.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d.SetRenderState(RS_ZENABLE, ZB_TRUE);
    d.SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    const std::vector<std::vector<TLVertex>> draws = DrawVertices();
    // This switch is not a member of the device, so it is turned back on after the loop for the
    // benchmarks that run next.
    SetDrawBatchingEnabled(batching);
    for (auto _ : state) {
        // Clearing depth as well as colour gives every iteration the same depth test results.
        d.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        d.BeginScene();
        for (int i = 0; i < kDraws; ++i) {
            // The states repeat every six draws: every third draw has no texture and odd draws
            // blend, so the blend state differs between any two neighbouring draws.
            d.SetTexture(0, i % 3 != 0 ? texture : nullptr);
            d.SetRenderState(RS_ALPHABLENDENABLE, i % 2);
            d.DrawPrimitiveUP(PT_TRIANGLELIST, kTrianglesPerDraw, draws[size_t(i)].data(), sizeof(TLVertex));
        }
        // Must stay inside the timed loop, because batched draws are rasterised here.
        d.EndScene();
    }
    SetDrawBatchingEnabled(true);
    // The count is per iteration; the library scales it by iterations over time, so a 10 ms frame
    // reads as 100,000 draws/s.
    state.counters["draws/s"] = benchmark::Counter(kDraws, benchmark::Counter::kIsIterationInvariantRate);
    texture->Release();
    device->Release();
    adapter->Release();
}

// Initialising this constant registers the rows before main runs. The lambdas capture by value
// because they run after the loop variables are gone, and wall time is used because raster threads
// work outside the calling thread.
const bool gRegistered = [] {
    for (uint32_t threads : RasterThreadCounts())
        for (bool batching : {true, false})
            benchmark::RegisterBenchmark(
                ("ManyDraws/threads:" + std::to_string(threads) + (batching ? "" : "/unbatched")).c_str(),
                [=](benchmark::State &s) { ManyDraws(s, threads, batching); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    return true;
}();

}  // namespace
