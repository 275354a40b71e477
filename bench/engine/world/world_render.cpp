// Frames per second of the demo scene (the demo level that content-build writes into build/data:
// the world's four prelit textured sectors and the textured crate) drawn through the engine's world
// renderer on the software device, each frame cleared, drawn and presented. Arguments: width,
// height, raster threads (0: every hardware thread). Beside bench_host_gfx_fill_rate, which
// measures the device alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/world_attach.h"
#include "framework/levels/level_loader.h"
#include "framework/shell/main_camera.h"
#include "game/objects/demo_scene.h"
#include "host/gfx/adapter.h"
#include "host/gfx/profile.h"
#include "host/os/window.h"

namespace {

void WorldFrame(benchmark::State &state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    uint32_t threads = static_cast<uint32_t>(state.range(2));
    if (threads == 0) {
        threads = std::max(1u, std::thread::hardware_concurrency());
    }
    gfx::AdapterConfig config = gfx::DefaultAdapterConfig();
    config.profile = gfx::MakeProfile(gfx::ProfileKind::Full);
    gfx::SetDefaultAdapterConfig(config);
    os::WindowDesc desc;
    desc.width = width;
    desc.height = height;
    desc.memoryOnly = true;
    auto window = os::Window::Create(desc);
    RwD3D9Install();
    const RwEngineOpenParams params = {window.get()};
    if (!RwEngineInit(nullptr, 0, 8 << 20) || !RpWorldPluginAttach() || !RwEngineOpen(&params) || !RwEngineStart()) {
        state.SkipWithError("the engine does not start");
        return;
    }
    rwD3D9Device.device->Log().SetEnabled(false);
    rwD3D9Device.device->SetRasterThreads(threads);
    RwCamera *const camera = CreateMainCamera(width, height, 32);
    {
        const CLevelLoader loader;
        CDemoScene scene;
        if (!camera || !scene.LoadFile(std::string(BRONTAVAX_BINARY_DIR) + "/data/bin/DirectX/DEMO.RWS")) {
            state.SkipWithError("no demo content in build/data (build the demo_content target)");
        } else {
            for (auto _ : state) {
                scene.Render(camera);
                RwCameraShowRaster(camera, nullptr, 0);
            }
            state.counters["fps"] =
                benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
            state.counters["threads"] = threads;
            scene.Unload(camera);
        }
    }
    DestroyMainCamera(camera);
    RwEngineStop();
    RwEngineClose();
    RwEngineTerm();
    RwEngineSetDriver(nullptr, nullptr);
}

BENCHMARK(WorldFrame)
    ->Args({640, 480, 1})
    ->Args({640, 480, 0})
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 2})
    ->Args({1280, 720, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
