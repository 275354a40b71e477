// The shell's own start-up run inside the test process, set up as the game's main sets it up:
// the data folder as the working folder, a settings folder of the test's own, the Direct3D 9
// driver and the physics kit. All of it is undone when the object goes, so that a later run in
// the same process starts from the same ground.
#pragma once

#include "app/startup/game_startup.h"
#include "engine/d3d9/d3d9_device.h"
#include "framework/entities/class_factory.h"
#include "framework/levels/resource_handler.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/application.h"
#include "game/objects/gameplay_services.h"
#include "host/os/events.h"
#include "host/os/registry.h"
#include "host/sound/sound_system.h"
#include "physics/havok.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace app_test {

class InProcessRun {
public:
    InProcessRun(const std::filesystem::path &data, const std::filesystem::path &config)
        : m_before(std::filesystem::current_path())
    {
        std::filesystem::create_directories(data);
        std::filesystem::current_path(data);
        OsRegistrySetFolder(config);
        OsClearMessages();
        RwD3D9Install();
        InitHavok();
        // The game's clocks never go back; a process starts them at nought, and so does each run
        // here, whatever ran in this process before: its input's ticks count from its start.
        CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(0u));
    }
    ~InProcessRun()
    {
        // The run's engine shutdown took the resource handlers out of their list and set the
        // class factory's entries aside: the tests after it find them where they were.
        RelistResourceHandlers();
        ClassFactory::Relist();
        ShutdownHavok();
        RwEngineSetDriver(nullptr, nullptr);
        OsClearMessages();
        OsRegistrySetFolder({});
        std::filesystem::current_path(m_before);
    }
    InProcessRun(const InProcessRun &) = delete;
    InProcessRun &operator=(const InProcessRun &) = delete;

    // A headless run of that many frames, under an instance name of this process's own (the
    // game runs once per user).
    static ApplicationOptions Options(const std::string &name, int frames)
    {
        ApplicationOptions options;
        options.frames = frames;
        options.headless = true;
        options.instanceName = "brontavax-" + name + "-test-" + std::to_string(getpid());
        return options;
    }

private:
    std::filesystem::path m_before;
};

// A loading clock for in-process runs: 10 s on at each reading, so that a level's minimum loading
// time has passed by the time the game flow's start returns.
inline uint32_t LeapingLoadingClock()
{
    static uint32_t now = 0;
    return now += 10000;
}

// Runs the game in this process on the data folder with its settings under config, and gives its
// status; then puts back the loading clock and the sound options a test may have set for the run.
inline int RunGameInProcess(GameRun &run, const std::filesystem::path &data, const std::filesystem::path &config)
{
    int status = -1;
    {
        const InProcessRun process(data, config);
        status = RunGame(run);
    }
    GetGameplayServices().loadingClock = nullptr;
    snd::SetCreateOptions(snd::CreateOptions{});
    return status;
}

}  // namespace app_test
