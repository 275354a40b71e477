// Loading the demo level that content-build writes (build/data/bin/DirectX/DEMO.RWS: a texture
// dictionary, the world geometry of four sectors prepared for the device, the crate clump, the
// entity-name list, one entity) through the chunk dispatcher into the demo scene, and leaving it
// again, on the Direct3D 9 driver over the software device. Counters: the bytes of the stream,
// and the peak of heap bytes in use during a load above what was in use before it (the engine's
// allocations and the C++ heap, counted by this program's allocation functions).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/memory.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/world_attach.h"
#include "framework/levels/level_loader.h"
#include "framework/shell/main_camera.h"
#include "game/objects/demo_scene.h"
#include "host/gfx/adapter.h"
#include "host/gfx/profile.h"
#include "host/os/window.h"

namespace {

std::atomic<size_t> g_inUse{0};
std::atomic<size_t> g_peak{0};

void *Counted(void *block)
{
    if (block) {
        const size_t now = g_inUse += malloc_usable_size(block);
        size_t peak = g_peak.load();
        while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
        }
    }
    return block;
}

void Uncount(void *block)
{
    if (block)
        g_inUse -= malloc_usable_size(block);
}

void *EngineMalloc(size_t size, RwUInt32) { return Counted(std::malloc(size)); }
void EngineFree(void *block)
{
    Uncount(block);
    std::free(block);
}
void *EngineRealloc(void *block, size_t size, RwUInt32)
{
    Uncount(block);
    void *const moved = std::realloc(block, size);
    if (!moved && block && size) {
        Counted(block);  // the old block stays
        return nullptr;
    }
    return Counted(moved);
}
void *EngineCalloc(size_t count, size_t size, RwUInt32) { return Counted(std::calloc(count, size)); }

const std::string kLevel = std::string(BRONTAVAX_BINARY_DIR) + "/data/bin/DirectX/DEMO.RWS";

void LoadDemoLevel(benchmark::State &state)
{
    gfx::AdapterConfig config = gfx::DefaultAdapterConfig();
    config.profile = gfx::MakeProfile(gfx::ProfileKind::Full);
    gfx::SetDefaultAdapterConfig(config);
    os::WindowDesc desc;
    desc.width = 640;
    desc.height = 480;
    desc.memoryOnly = true;
    auto window = os::Window::Create(desc);
    RwD3D9Install();
    const RwMemoryFunctions memory = {EngineMalloc, EngineFree, EngineRealloc, EngineCalloc};
    const RwEngineOpenParams params = {window.get()};
    if (!RwEngineInit(&memory, 0, 8 << 20) || !RpWorldPluginAttach() || !RwEngineOpen(&params) || !RwEngineStart()) {
        state.SkipWithError("the engine does not start");
        return;
    }
    rwD3D9Device.device->Log().SetEnabled(false);
    RwCamera *const camera = CreateMainCamera(640, 480, 32);
    size_t peakAbove = 0;
    {
        const CLevelLoader loader;
        for (auto _ : state) {
            const size_t before = g_inUse.load();
            g_peak = before;
            CDemoScene scene;
            if (!scene.LoadFile(kLevel)) {
                state.SkipWithError("no demo level in build/data (build the demo_content target)");
                break;
            }
            peakAbove = std::max(peakAbove, g_peak.load() - before);
            state.PauseTiming();
            scene.Unload(camera);
            state.ResumeTiming();
        }
    }
    std::error_code error;
    state.counters["stream_bytes"] = double(std::filesystem::file_size(kLevel, error));
    state.counters["peak_heap_bytes"] = double(peakAbove);
    DestroyMainCamera(camera);
    RwEngineStop();
    RwEngineClose();
    RwEngineTerm();
    RwEngineSetDriver(nullptr, nullptr);
}

BENCHMARK(LoadDemoLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The C++ heap, counted with the engine's.
void *operator new(size_t size)
{
    if (void *const block = Counted(std::malloc(size ? size : 1)))
        return block;
    throw std::bad_alloc();
}
void *operator new[](size_t size) { return operator new(size); }
void operator delete(void *block) noexcept
{
    Uncount(block);
    std::free(block);
}
void operator delete[](void *block) noexcept { operator delete(block); }
void operator delete(void *block, size_t) noexcept { operator delete(block); }
void operator delete[](void *block, size_t) noexcept { operator delete(block); }
