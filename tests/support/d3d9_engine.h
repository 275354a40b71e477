// The engine started on the Direct3D 9 driver over the software device, in a window that
// lives in memory only, for fuzz targets and benchmarks that go through the driver; stopped and
// shut down again when destroyed.
#pragma once

#include <cstdlib>
#include <memory>

#include "engine/core/engine.h"
#include "engine/d3d9/d3d9_device.h"
#include "host/gfx/adapter.h"
#include "host/gfx/profile.h"
#include "host/os/window.h"

namespace engine_test {

// What a fuzz target or benchmark may ask beyond the profile: the window's size (0: the window's
// own default), the engine's arena and the plug-ins attached between init and open.
struct D3D9EngineOptions {
    int width = 0;
    int height = 0;
    RwUInt32 arenaSize = 1 << 20;
    bool (*attachPlugins)() = nullptr;
};

struct D3D9Engine {
    std::unique_ptr<os::Window> window;

    explicit D3D9Engine(gfx::ProfileKind kind, const D3D9EngineOptions &options = {})
    {
        gfx::AdapterConfig config = gfx::DefaultAdapterConfig();
        config.profile = gfx::MakeProfile(kind);
        // No call log: fuzz targets and benchmarks run for long, and the log would only grow.
        config.callLog = false;
        gfx::SetDefaultAdapterConfig(config);
        os::WindowDesc desc;
        if (options.width > 0 && options.height > 0) {
            desc.width = options.width;
            desc.height = options.height;
        }
        desc.memoryOnly = true;
        window = os::Window::Create(desc);
        RwD3D9Install();
        const RwEngineOpenParams params = {window.get()};
        if (!window || !RwEngineInit(nullptr, 0, options.arenaSize) ||
            (options.attachPlugins && !options.attachPlugins()) || !RwEngineOpen(&params) || !RwEngineStart()) {
            std::abort();
        }
    }
    ~D3D9Engine()
    {
        RwEngineStop();
        RwEngineClose();
        RwEngineTerm();
    }
    D3D9Engine(const D3D9Engine &) = delete;
    D3D9Engine &operator=(const D3D9Engine &) = delete;
};

}  // namespace engine_test
