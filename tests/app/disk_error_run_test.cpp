// The disk-error handler through the shell's own start-up, in this process, with the engine
// hooks the program installs: it is there for the whole run and gone with the engine.
#include "engine/d3d9/d3d9_device.h"
#include "framework/shell/application.h"
#include "game/flow/disk_error_handler.h"
#include "game/flow/requester.h"
#include "host/os/events.h"
#include "host/os/registry.h"
#include "physics/physics_kit_glue.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

using testing_support::ScratchDir;

TEST(DiskErrorRun, TheHandlerLivesFromTheEngineStartToItsStop)
{
    ScratchDir dir;
    std::filesystem::create_directories(dir / "data");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir / "data");
    OsRegistrySetFolder(dir / "config");
    OsClearMessages();
    RwD3D9Install();
    InitHavok();
    bool atStart = false, atEveryFrame = true, downAtEveryFrame = true;
    int frames = 0;
    ApplicationOptions options;
    options.frames = 5;
    options.headless = true;
    options.instanceName = "brontavax-disk-error-test-" + std::to_string(getpid());
    options.onEngineStarted = [] { CDiskErrorHandler::StartUp(); };
    options.onStart = [&] {
        atStart = CDiskErrorHandler::GetExisting() != nullptr;
        return true;
    };
    options.onFrame = [&](int) {
        ++frames;
        CDiskErrorHandler *const handler = CDiskErrorHandler::GetExisting();
        atEveryFrame = atEveryFrame && handler;
        downAtEveryFrame = downAtEveryFrame && handler && !handler->GetRequester().IsOpen();
    };
    options.onStop = [] { CDiskErrorHandler::DestroyInstance(); };
    const int result = RunApplication(options);
    ShutdownHavok();
    RwEngineSetDriver(nullptr, nullptr);
    OsClearMessages();
    OsRegistrySetFolder({});
    std::filesystem::current_path(before);

    EXPECT_EQ(result, 0);
    EXPECT_TRUE(atStart);
    EXPECT_GT(frames, 0);
    EXPECT_TRUE(atEveryFrame);
    EXPECT_TRUE(downAtEveryFrame);
    EXPECT_EQ(CDiskErrorHandler::GetExisting(), nullptr);
}

}  // namespace
