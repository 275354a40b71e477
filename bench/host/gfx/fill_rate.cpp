// Fill rate and triangle rate of the software device.
//
// Layers: 50 full-screen layers of two triangles each, at increasing depth, in three cases:
// flat vertex colour; a 256x256 texture with trilinear filtering modulated by the vertex
// colour; the same with source-alpha blending and a less-equal depth test. Arguments: width,
// height, raster threads.
#include "host/gfx/adapter.h"
#include "host/gfx/device.h"
#include "host/gfx/pipeline.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace gfx;

namespace {

struct TLVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
constexpr uint32_t kFvf = FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1;
constexpr int kLayers = 50;

enum class Case { Flat, Textured, Blended, BlendedBackToFront };

struct Scene {
    Adapter *adapter = nullptr;
    Device *device = nullptr;
    Texture *texture = nullptr;

    Scene(uint32_t width, uint32_t height, uint32_t threads)
    {
        AdapterConfig config;
        config.profile = MakeProfile(ProfileKind::Full);
        adapter = Adapter::Create(kSdkVersion, config);
        PresentParameters pp;
        pp.windowed = true;
        pp.backBufferWidth = width;
        pp.backBufferHeight = height;
        pp.backBufferFormat = FMT_X8R8G8B8;
        pp.swapEffect = SWAPEFFECT_DISCARD;
        pp.enableAutoDepthStencil = true;
        pp.autoDepthStencilFormat = FMT_D24S8;
        adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device);
        device->Log().SetEnabled(false);
        device->SetRasterThreads(threads);
        device->CreateTexture(256, 256, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, &texture);
        for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
            LockedRect locked;
            texture->LockRect(level, &locked, nullptr, 0);
            const uint32_t size = 256 >> level;
            for (uint32_t y = 0; y < size; ++y)
                for (uint32_t x = 0; x < size; ++x) {
                    const uint32_t c = ((x ^ y) & 8) ? 0xC0F0A060u : 0x80306090u;
                    static_cast<uint32_t *>(locked.bits)[y * (locked.pitch / 4) + x] = c;
                }
            texture->UnlockRect(level);
        }
    }

    ~Scene()
    {
        texture->Release();
        device->Release();
        adapter->Release();
    }

    void SetCase(Case c)
    {
        Device &d = *device;
        d.SetRenderState(RS_CULLMODE, CULL_NONE);
        d.SetRenderState(RS_LIGHTING, 0);
        d.SetFVF(kFvf);
        const bool textured = c != Case::Flat;
        const bool blended = c == Case::Blended || c == Case::BlendedBackToFront;
        d.SetTexture(0, textured ? texture : nullptr);
        d.SetTextureStageState(0, TSS_COLOROP, textured ? TOP_MODULATE : TOP_SELECTARG2);
        d.SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
        d.SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
        d.SetTextureStageState(0, TSS_ALPHAOP, textured ? TOP_MODULATE : TOP_SELECTARG2);
        d.SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
        d.SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
        d.SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
        d.SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
        d.SetSamplerState(0, SAMP_MIPFILTER, TEXF_LINEAR);
        d.SetRenderState(RS_ALPHABLENDENABLE, blended);
        d.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        d.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        d.SetRenderState(RS_ZENABLE, blended ? ZB_TRUE : ZB_FALSE);
        d.SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
        d.SetRenderState(RS_ZWRITEENABLE, blended);
    }

    // Two triangles covering the screen at depth z; texture repeated 4 times across it.
    std::vector<TLVertex> Layer(float z, uint32_t colour) const
    {
        Surface *bb = nullptr;
        device->GetBackBuffer(0, 0, 0, &bb);
        const float w = float(bb->Desc().width), h = float(bb->Desc().height);
        bb->Release();
        return {{-0.5f, -0.5f, z, 1, colour, 0, 0},       {w - 0.5f, -0.5f, z, 1, colour, 4, 0},
                {-0.5f, h - 0.5f, z, 1, colour, 0, 3},    {w - 0.5f, -0.5f, z, 1, colour, 4, 0},
                {w - 0.5f, h - 0.5f, z, 1, colour, 4, 3}, {-0.5f, h - 0.5f, z, 1, colour, 0, 3}};
    }
};

void Layers(benchmark::State &state, Case c)
{
    const uint32_t width = uint32_t(state.range(0)), height = uint32_t(state.range(1));
    Scene scene(width, height, uint32_t(state.range(2)));
    scene.SetCase(c);
    std::vector<std::vector<TLVertex>> layers;
    for (int i = 0; i < kLayers; ++i) {
        const float depth = c == Case::BlendedBackToFront ? 0.99f - 0.019f * float(i) : 0.01f + 0.019f * float(i);
        layers.push_back(scene.Layer(depth, 0x80FFFFFFu - uint32_t(i) * 0x020202u));
    }
    for (auto _ : state) {
        scene.device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        scene.device->BeginScene();
        for (const auto &layer : layers)
            scene.device->DrawPrimitiveUP(PT_TRIANGLELIST, 2, layer.data(), sizeof(TLVertex));
        scene.device->EndScene();
    }
    state.counters["Mpixels/s"] =
        benchmark::Counter(double(width) * height * kLayers * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void FlatLayers(benchmark::State &state) { Layers(state, Case::Flat); }
void TexturedLayers(benchmark::State &state) { Layers(state, Case::Textured); }
void BlendedLayers(benchmark::State &state) { Layers(state, Case::Blended); }
void BlendedLayersBackToFront(benchmark::State &state) { Layers(state, Case::BlendedBackToFront); }

void LayerArguments(benchmark::internal::Benchmark *b)
{
    for (int threads : {1, 2}) {
        b->Args({640, 480, threads});
        b->Args({1280, 720, threads});
    }
    b->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(FlatLayers)->Apply(LayerArguments);
BENCHMARK(TexturedLayers)->Apply(LayerArguments);
BENCHMARK(BlendedLayers)->Apply(LayerArguments);
BENCHMARK(BlendedLayersBackToFront)->Apply(LayerArguments);

// The textured case through the general per-pixel path, which multi-stage, fogged and
// stencilled draws take.
void TexturedLayersGeneralPath(benchmark::State &state)
{
    SetSpanPathEnabled(false);
    Layers(state, Case::Textured);
    SetSpanPathEnabled(true);
}
BENCHMARK(TexturedLayersGeneralPath)
    ->Args({640, 480, 1})
    ->ArgNames({"w", "h", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 100,000 small flat-coloured triangles (8 pixels each) spread over a 640x480 target.
void SmallTriangles(benchmark::State &state)
{
    Scene scene(640, 480, uint32_t(state.range(0)));
    scene.SetCase(Case::Flat);
    std::vector<TLVertex> v;
    constexpr int kTriangles = 100000;
    for (int i = 0; i < kTriangles; ++i) {
        const float x = float((i * 37) % 636), y = float((i * 101) % 476);
        const uint32_t c = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
        v.push_back({x, y, 0.5f, 1, c, 0, 0});
        v.push_back({x + 4, y, 0.5f, 1, c, 0, 0});
        v.push_back({x, y + 4, 0.5f, 1, c, 0, 0});
    }
    for (auto _ : state) {
        scene.device->BeginScene();
        scene.device->DrawPrimitiveUP(PT_TRIANGLELIST, kTriangles, v.data(), sizeof(TLVertex));
        scene.device->EndScene();
    }
    state.counters["triangles/s"] = benchmark::Counter(kTriangles, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(SmallTriangles)->Arg(1)->Arg(2)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
