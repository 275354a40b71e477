// Fill rate and triangle rate of the software device.
//
// Layers: 50 full-screen layers of two triangles each, at increasing depth, in three cases:
// flat vertex colour; a 256x256 texture with trilinear filtering modulated by the vertex
// colour (also with linear fog, and with a second stage); the same with source-alpha blending
// and a less-equal depth test, drawn front to back (the depth test rejects every layer after
// the first) and back to front (every layer passes). Perspective layers: the textured case on a
// floor seen in perspective (the far edge at the top, its reciprocal w a twentieth of the near
// edge's), so the texture's level of detail changes from pixel to pixel, as on the game's ground.
// Arguments: width, height, raster threads (1, 2, 4, ... up to the processors this process may
// use).
//
// Beside each of our figures, where the EGL and GLES development packages are installed, the
// same work drawn by Mesa's llvmpipe (rows named ..._llvmpipe, its threads matched through
// LP_NUM_THREADS) in the same run; see llvmpipe_peer.h.
#include "host/gfx/adapter.h"
#include "host/gfx/device.h"
#include "host/gfx/pipeline.h"
#include "host/gfx/span_vector.h"
#include "llvmpipe_peer.h"
#include "thread_counts.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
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

// AlphaTestedOverlays: flat-shaded layers of one colour, blended by its alpha with no depth test,
// behind an alpha test that passes every pixel, as a game's full-screen overlays are drawn.
// AlphaTestedBlended: Blended behind an alpha test of the texture's alpha times the colour's.
enum class Case {
    Flat,
    Textured,
    Blended,
    BlendedBackToFront,
    TexturedFogged,
    TwoStages,
    Perspective,
    AlphaTestedOverlays,
    AlphaTestedBlended
};

// The texture's levels, 256x256 down to 1x1: a checker of two colours with different alphas.
std::vector<std::vector<uint32_t>> TextureLevels()
{
    std::vector<std::vector<uint32_t>> levels;
    for (uint32_t size = 256; size >= 1; size /= 2) {
        std::vector<uint32_t> texels(size * size);
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x)
                texels[y * size + x] = ((x ^ y) & 8) ? 0xC0F0A060u : 0x80306090u;
        levels.push_back(std::move(texels));
    }
    return levels;
}

// Two triangles covering a width x height screen at depth z; texture repeated 4 times across it.
std::vector<TLVertex> LayerVertices(float w, float h, float z, uint32_t colour)
{
    return {{-0.5f, -0.5f, z, 1, colour, 0, 0},       {w - 0.5f, -0.5f, z, 1, colour, 4, 0},
            {-0.5f, h - 0.5f, z, 1, colour, 0, 3},    {w - 0.5f, -0.5f, z, 1, colour, 4, 0},
            {w - 0.5f, h - 0.5f, z, 1, colour, 4, 3}, {-0.5f, h - 0.5f, z, 1, colour, 0, 3}};
}

// The same two triangles as a floor in perspective: the top edge far (1/w 0.05), the bottom near
// (1/w 1), the texture repeated 8 times across and 24 times from the near edge to the far one.
std::vector<TLVertex> FloorVertices(float w, float h, float z, uint32_t colour)
{
    const float far = 0.05f;
    return {{-0.5f, -0.5f, z, far, colour, 0, 24},    {w - 0.5f, -0.5f, z, far, colour, 8, 24},
            {-0.5f, h - 0.5f, z, 1, colour, 0, 0},    {w - 0.5f, -0.5f, z, far, colour, 8, 24},
            {w - 0.5f, h - 0.5f, z, 1, colour, 8, 0}, {-0.5f, h - 0.5f, z, 1, colour, 0, 0}};
}

float LayerDepth(Case c, int i)
{
    return c == Case::BlendedBackToFront ? 0.99f - 0.019f * float(i) : 0.01f + 0.019f * float(i);
}
uint32_t LayerColour(int i) { return 0x80FFFFFFu - uint32_t(i) * 0x020202u; }

// 100,000 small flat-coloured triangles (8 pixels each) spread over a 640x480 target.
constexpr int kSmallTriangles = 100000;
std::vector<TLVertex> SmallTriangleVertices()
{
    std::vector<TLVertex> v;
    for (int i = 0; i < kSmallTriangles; ++i) {
        const float x = float((i * 37) % 636), y = float((i * 101) % 476);
        const uint32_t c = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
        v.push_back({x, y, 0.5f, 1, c, 0, 0});
        v.push_back({x + 4, y, 0.5f, 1, c, 0, 0});
        v.push_back({x, y + 4, 0.5f, 1, c, 0, 0});
    }
    return v;
}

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
        const std::vector<std::vector<uint32_t>> levels = TextureLevels();
        for (uint32_t level = 0; level < texture->GetLevelCount() && level < levels.size(); ++level) {
            LockedRect locked;
            texture->LockRect(level, &locked, nullptr, 0);
            const uint32_t size = 256 >> level;
            for (uint32_t y = 0; y < size; ++y)
                for (uint32_t x = 0; x < size; ++x)
                    static_cast<uint32_t *>(locked.bits)[y * (locked.pitch / 4) + x] = levels[level][y * size + x];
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
        const bool overlays = c == Case::AlphaTestedOverlays;
        const bool textured = c != Case::Flat && !overlays;
        // Linear table fog over the layers' depth range, in a grey.
        d.SetRenderState(RS_FOGENABLE, c == Case::TexturedFogged);
        d.SetRenderState(RS_FOGTABLEMODE, FOG_LINEAR);
        d.SetRenderState(RS_FOGCOLOR, 0x00808080);
        const float fogStart = 0.0f, fogEnd = 1.0f;
        uint32_t bits;
        std::memcpy(&bits, &fogStart, 4);
        d.SetRenderState(RS_FOGSTART, bits);
        std::memcpy(&bits, &fogEnd, 4);
        d.SetRenderState(RS_FOGEND, bits);
        const bool blended =
            c == Case::Blended || c == Case::BlendedBackToFront || c == Case::AlphaTestedBlended || overlays;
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
        // A second stage modulating the same texture in twice, through the first coordinates.
        d.SetTexture(1, c == Case::TwoStages ? texture : nullptr);
        d.SetTextureStageState(1, TSS_COLOROP, c == Case::TwoStages ? TOP_MODULATE2X : TOP_DISABLE);
        d.SetTextureStageState(1, TSS_COLORARG1, TA_TEXTURE);
        d.SetTextureStageState(1, TSS_COLORARG2, TA_CURRENT);
        d.SetTextureStageState(1, TSS_ALPHAOP, TOP_SELECTARG2);
        d.SetTextureStageState(1, TSS_ALPHAARG2, TA_CURRENT);
        d.SetTextureStageState(1, TSS_TEXCOORDINDEX, 0);
        for (uint32_t k : {SAMP_MINFILTER, SAMP_MAGFILTER, SAMP_MIPFILTER})
            d.SetSamplerState(1, k, TEXF_LINEAR);
        d.SetRenderState(RS_ALPHABLENDENABLE, blended);
        d.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        d.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        d.SetRenderState(RS_ZENABLE, blended && !overlays ? ZB_TRUE : ZB_FALSE);
        d.SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
        d.SetRenderState(RS_ZWRITEENABLE, blended && !overlays);
        d.SetRenderState(RS_SHADEMODE, overlays ? SHADE_FLAT : SHADE_GOURAUD);
        d.SetRenderState(RS_ALPHATESTENABLE, overlays || c == Case::AlphaTestedBlended);
        d.SetRenderState(RS_ALPHAFUNC, CMP_GREATER);
        d.SetRenderState(RS_ALPHAREF, 0);
    }

    std::vector<TLVertex> Layer(Case c, float z, uint32_t colour) const
    {
        Surface *bb = nullptr;
        device->GetBackBuffer(0, 0, 0, &bb);
        const float w = float(bb->Desc().width), h = float(bb->Desc().height);
        bb->Release();
        return c == Case::Perspective ? FloorVertices(w, h, z, colour) : LayerVertices(w, h, z, colour);
    }
};

void Layers(benchmark::State &state, Case c, uint32_t width, uint32_t height, uint32_t threads)
{
    Scene scene(width, height, threads);
    scene.SetCase(c);
    std::vector<std::vector<TLVertex>> layers;
    for (int i = 0; i < kLayers; ++i)
        layers.push_back(scene.Layer(c, LayerDepth(c, i), LayerColour(i)));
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

void SmallTriangles(benchmark::State &state, uint32_t threads)
{
    Scene scene(640, 480, threads);
    scene.SetCase(Case::Flat);
    const std::vector<TLVertex> v = SmallTriangleVertices();
    for (auto _ : state) {
        scene.device->BeginScene();
        scene.device->DrawPrimitiveUP(PT_TRIANGLELIST, kSmallTriangles, v.data(), sizeof(TLVertex));
        scene.device->EndScene();
    }
    state.counters["triangles/s"] = benchmark::Counter(kSmallTriangles, benchmark::Counter::kIsIterationInvariantRate);
}

#ifdef BRONTAVAX_LLVMPIPE_PEER
peer::Vertex ToPeer(const TLVertex &v)
{
    peer::Vertex p{v.x, v.y, v.z, {}, v.u, v.v};
    peer::ToRgba(v.colour, p.rgba);
    return p;
}

void RunPeer(benchmark::State &state, peer::Work work, int width, int height, int threads,
             const std::vector<TLVertex> &vertices, int drawSize)
{
    std::vector<peer::Vertex> converted;
    for (const TLVertex &v : vertices)
        converted.push_back(ToPeer(v));
    peer::Peer p(work, width, height, threads, converted, drawSize, TextureLevels());
    if (!p.Ready()) {
        state.SkipWithError("llvmpipe peer did not start");
        return;
    }
    for (auto _ : state)
        if (!p.Frame()) {
            state.SkipWithError("llvmpipe peer stopped");
            return;
        }
}

// Runs the work on the general per-pixel path, then puts the path back.
template <typename Work>
void OnGeneralPath(Work work)
{
    const VectorPath path = ActiveVectorPath();
    SetVectorPath(VectorPath::General);
    work();
    SetVectorPath(path);
}

void PeerLayers(benchmark::State &state, Case c, uint32_t width, uint32_t height, uint32_t threads)
{
    std::vector<TLVertex> all;
    for (int i = 0; i < kLayers; ++i)
        for (const TLVertex &v : LayerVertices(float(width), float(height), LayerDepth(c, i), LayerColour(i)))
            all.push_back(v);
    const peer::Work work = c == Case::Flat       ? peer::Work::Flat
                            : c == Case::Textured ? peer::Work::Textured
                                                  : peer::Work::Blended;
    RunPeer(state, work, int(width), int(height), int(threads), all, 6);
    state.counters["Mpixels/s"] =
        benchmark::Counter(double(width) * height * kLayers * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void PeerSmallTriangles(benchmark::State &state, uint32_t threads)
{
    RunPeer(state, peer::Work::SmallTriangles, 640, 480, int(threads), SmallTriangleVertices(), 3 * kSmallTriangles);
    state.counters["triangles/s"] = benchmark::Counter(kSmallTriangles, benchmark::Counter::kIsIterationInvariantRate);
}
#endif

// Registers each case with its llvmpipe row right after it, so the two figures sit together.
const bool gRegistered = [] {
    const struct {
        const char *name;
        Case c;
    } cases[] = {{"FlatLayers", Case::Flat},
                 {"TexturedLayers", Case::Textured},
                 {"BlendedLayers", Case::Blended},
                 {"BlendedLayersBackToFront", Case::BlendedBackToFront}};
    for (const auto &k : cases)
        for (const auto &[w, h] : {std::pair<uint32_t, uint32_t>{640, 480}, {1280, 720}})
            for (uint32_t threads : RasterThreadCounts()) {
                const std::string args =
                    "/w:" + std::to_string(w) + "/h:" + std::to_string(h) + "/threads:" + std::to_string(threads);
                const Case c = k.c;
                benchmark::RegisterBenchmark((k.name + args).c_str(),
                                             [=](benchmark::State &s) { Layers(s, c, w, h, threads); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
#ifdef BRONTAVAX_LLVMPIPE_PEER
                benchmark::RegisterBenchmark((std::string(k.name) + "_llvmpipe" + args).c_str(),
                                             [=](benchmark::State &s) { PeerLayers(s, c, w, h, threads); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
#endif
            }
    // The textured case through the general per-pixel path, which multi-stage, fogged and
    // stencilled draws take.
    benchmark::RegisterBenchmark(
        "TexturedLayersGeneralPath/w:640/h:480/threads:1",
        [](benchmark::State &s) { OnGeneralPath([&] { Layers(s, Case::Textured, 640, 480, 1); }); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("AlphaTestedBlendedLayers/w:1920/h:1080/threads:1",
                                 [](benchmark::State &s) { Layers(s, Case::AlphaTestedBlended, 1920, 1080, 1); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("AlphaTestedOverlays/w:1920/h:1080/threads:1",
                                 [](benchmark::State &s) { Layers(s, Case::AlphaTestedOverlays, 1920, 1080, 1); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // Fogged textured layers (no llvmpipe row: its peer draws no fog), on the span path and on
    // the general path, which fogged draws took before.
    benchmark::RegisterBenchmark("TexturedFoggedLayers/w:640/h:480/threads:1",
                                 [](benchmark::State &s) { Layers(s, Case::TexturedFogged, 640, 480, 1); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(
        "TexturedFoggedLayersGeneralPath/w:640/h:480/threads:1",
        [](benchmark::State &s) { OnGeneralPath([&] { Layers(s, Case::TexturedFogged, 640, 480, 1); }); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // Two texture stages, likewise.
    benchmark::RegisterBenchmark("TwoStageLayers/w:640/h:480/threads:1",
                                 [](benchmark::State &s) { Layers(s, Case::TwoStages, 640, 480, 1); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(
        "TwoStageLayersGeneralPath/w:640/h:480/threads:1",
        [](benchmark::State &s) { OnGeneralPath([&] { Layers(s, Case::TwoStages, 640, 480, 1); }); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // Perspective layers (no llvmpipe row: its peer's vertices carry no 1/w).
    for (const auto &[w, h] : {std::pair<uint32_t, uint32_t>{640, 480}, {1280, 720}})
        for (uint32_t threads : RasterThreadCounts())
            benchmark::RegisterBenchmark(("PerspectiveLayers/w:" + std::to_string(w) + "/h:" + std::to_string(h) +
                                          "/threads:" + std::to_string(threads))
                                             .c_str(),
                                         [=](benchmark::State &s) { Layers(s, Case::Perspective, w, h, threads); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    for (uint32_t threads : RasterThreadCounts()) {
        const std::string args = "/threads:" + std::to_string(threads);
        // The CPU column counts every thread of the process: the work per frame, whose growth
        // with the thread count is what the threads cost each other.
        benchmark::RegisterBenchmark(("SmallTriangles" + args).c_str(),
                                     [=](benchmark::State &s) { SmallTriangles(s, threads); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
#ifdef BRONTAVAX_LLVMPIPE_PEER
        benchmark::RegisterBenchmark(("SmallTriangles_llvmpipe" + args).c_str(),
                                     [=](benchmark::State &s) { PeerSmallTriangles(s, threads); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
#endif
    }
    return true;
}();

}  // namespace
