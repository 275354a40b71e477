// The engine on the Direct3D 9 driver over the software device: a window, an adapter
// configuration chosen per test, and helpers to read the device's call log and errors.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/d3d9/d3d9_device.h"
#include "host/gfx/adapter.h"
#include "host/os/window.h"
#include "tests/support/engine_fixture.h"

namespace d3d9_test {

using engine_test::TakeError;

struct DriverSetup {
    gfx::ProfileKind profile = gfx::ProfileKind::Full;
    gfx::DisplayMode desktop = {1280, 720, 60, gfx::FMT_X8R8G8B8};
    int windowWidth = 640;
    int windowHeight = 480;
    bool sdlWindow = false;        // an SDL window under the offscreen driver instead of memory
    bool keepVideoDriver = false;  // the SDL window under the driver the environment names
    bool visible = false;
    bool start = true;                      // false: the engine is left open, not started
    std::function<void()> registerPlugins;  // run between RwEngineInit and RwEngineOpen
};

inline gfx::AdapterConfig ConfigFor(const DriverSetup &setup)
{
    gfx::AdapterConfig config;
    config.profile = gfx::MakeProfile(setup.profile);
    config.desktop = setup.desktop;
    config.callLog = true;  // the tests read the calls
    return config;
}

class DriverTest : public ::testing::Test {
protected:
    // Tests change the setup (or the adapter configuration) before calling Open.
    void Open(const DriverSetup &setup, const gfx::AdapterConfig *config = nullptr)
    {
        savedConfig = gfx::DefaultAdapterConfig();
        gfx::SetDefaultAdapterConfig(config ? *config : ConfigFor(setup));
        os::WindowDesc desc;
        desc.width = setup.windowWidth;
        desc.height = setup.windowHeight;
        desc.memoryOnly = !setup.sdlWindow;
        desc.visible = setup.visible;
        if (setup.sdlWindow && !setup.keepVideoDriver) {
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
        }
        window = os::Window::Create(desc);
        ASSERT_NE(window, nullptr);
        RwD3D9Install();
        ASSERT_TRUE(RwEngineInit(nullptr, 0, 1 << 20));
        initialised = true;
        if (setup.registerPlugins) {
            setup.registerPlugins();
        }
        const RwEngineOpenParams params = {window.get()};
        ASSERT_TRUE(RwEngineOpen(&params));
        opened = true;
        if (setup.start) {
            ASSERT_TRUE(RwEngineStart());
            started = true;
        }
        TakeError();
    }

    void Start()
    {
        ASSERT_TRUE(RwEngineStart());
        started = true;
        TakeError();
    }

    void TearDown() override
    {
        if (started) {
            EXPECT_TRUE(RwEngineStop());
        }
        if (opened) {
            EXPECT_TRUE(RwEngineClose());
        }
        if (initialised) {
            EXPECT_TRUE(RwEngineTerm());
            gfx::SetDefaultAdapterConfig(savedConfig);
        }
        RwD3D9ClearLastErrorMessage();
        RwEngineSetDriver(nullptr, nullptr);
    }

    gfx::Device *Device() const { return rwD3D9Device.device; }
    gfx::CallLog &Log() const { return rwD3D9Device.d3d->Log(); }

    std::unique_ptr<os::Window> window;
    gfx::AdapterConfig savedConfig;
    bool initialised = false;
    bool opened = false;
    bool started = false;
};

}  // namespace d3d9_test
