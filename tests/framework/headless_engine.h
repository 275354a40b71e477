// The engine on its Direct3D 9 driver, opened on a headless main window (a surface in memory)
// and started, for the tests of the render step, the main camera and the camera rasters.
#pragma once

#include "engine/core/engine.h"
#include "engine/d3d9/d3d9_device.h"
#include "framework/shell/engine_startup.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/shell_window.h"
#include "host/gfx/device.h"
#include "host/os/window.h"

#include <memory>

namespace framework_test {

class HeadlessEngine {
public:
    explicit HeadlessEngine(int width = 64, int height = 48)
    {
        m_window = CreateShellWindow(WindowRequest{"Tovrandel Brontavax", 0, 0, width, height, false, true});
        if (!m_window)
            return;
        RwD3D9Install();
        if (!RwEngineInit(nullptr, 0, 1 << 20))
            return;
        m_stage = 1;
        const RwEngineOpenParams params = {m_window->GetHostWindow()};
        if (!RwEngineOpen(&params))
            return;
        m_stage = 2;
        if (RwEngineStart())
            m_stage = 3;
    }
    ~HeadlessEngine()
    {
        if (m_stage >= 3)
            RwEngineStop();
        if (m_stage >= 2)
            RwEngineClose();
        if (m_stage >= 1)
            RwEngineTerm();
        RwEngineSetDriver(nullptr, nullptr);
    }
    HeadlessEngine(const HeadlessEngine &) = delete;
    HeadlessEngine &operator=(const HeadlessEngine &) = delete;

    bool Started() const { return m_stage == 3; }
    IShellWindow &Window() { return *m_window; }
    os::Window &HostWindow() { return *m_window->GetHostWindow(); }
    gfx::Device &Device() { return *rwD3D9Device.device; }

private:
    std::unique_ptr<IShellWindow> m_window;
    int m_stage = 0;  // 1 initialised, 2 open, 3 started
};

// The game's own engine start-up (InitEngine: every plug-in attached, the framework system
// started) on a headless main window, shut down again when the object goes.
class GameEngine {
public:
    explicit GameEngine(int width = 640, int height = 480)
    {
        ResetEngineLink();
        RwD3D9Install();
        m_window = CreateShellWindow(WindowRequest{"Tovrandel Brontavax", 0, 0, width, height, false, true});
        VideoModeRequest request{width, height, 32, 0};
        m_started = m_window && InitEngine(0x1000000, request, 32, m_window.get());
    }
    ~GameEngine()
    {
        if (m_started)
            ShutdownEngine();
        RwEngineSetDriver(nullptr, nullptr);
        CLogicManager::Reset();
    }
    GameEngine(const GameEngine &) = delete;
    GameEngine &operator=(const GameEngine &) = delete;

    bool Started() const { return m_started; }

private:
    std::unique_ptr<IShellWindow> m_window;
    bool m_started = false;
};

}  // namespace framework_test
