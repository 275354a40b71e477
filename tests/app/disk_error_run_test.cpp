// The disk-error handler through the shell's own start-up, in this process, with the engine
// hooks the program installs: it is there for the whole run and gone with the engine.
#include "game/flow/disk_error_handler.h"
#include "game/flow/requester.h"
#include "tests/app/in_process_run.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

namespace {

using testing_support::ScratchDir;

TEST(DiskErrorRun, TheHandlerLivesFromTheEngineStartToItsStop)
{
    ScratchDir dir;
    bool atStart = false, atEveryFrame = true, downAtEveryFrame = true;
    int frames = 0;
    int result = -1;
    {
        const app_test::InProcessRun process(dir / "data", dir / "config");
        ApplicationOptions options = app_test::InProcessRun::Options("disk-error", 5);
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
        result = RunApplication(options);
    }

    EXPECT_EQ(result, 0);
    EXPECT_TRUE(atStart);
    EXPECT_GT(frames, 0);
    EXPECT_TRUE(atEveryFrame);
    EXPECT_TRUE(downAtEveryFrame);
    EXPECT_EQ(CDiskErrorHandler::GetExisting(), nullptr);
}

}  // namespace
