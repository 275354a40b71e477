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

struct D3D9Engine {
    std::unique_ptr<os::Window> window;

    explicit D3D9Engine(gfx::ProfileKind kind)
    {
        gfx::AdapterConfig config = gfx::DefaultAdapterConfig();
        config.profile = gfx::MakeProfile(kind);
        config.callLog = true;  // the tests read the calls
        gfx::SetDefaultAdapterConfig(config);
        os::WindowDesc desc;
        desc.memoryOnly = true;
        window = os::Window::Create(desc);
        RwD3D9Install();
        const RwEngineOpenParams params = {window.get()};
        if (!window || !RwEngineInit(nullptr, 0, 1 << 20) || !RwEngineOpen(&params) || !RwEngineStart()) {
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
