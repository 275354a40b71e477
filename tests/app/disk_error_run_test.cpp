// The disk-error handler through the shell's own start-up, in this process, with the engine
// hooks the program installs: it is there for the whole run and gone with the engine.
#include "framework/shell/logic_manager.h"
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

// A notice stays over the game's frames for the message's time while the game runs on: the
// logic keeps its running mode, no box of its own runs frames, and then it is gone.
TEST(DiskErrorRun, ANoticeStaysForTheMessagesTimeOfFramesWhileTheGameRunsOn)
{
    ScratchDir dir;
    constexpr int kNoticeFrame = 10;
    uint32_t drawnFrames = 0;
    int framesWithNotice = 0, framesRunning = 0, framesAfter = 0;
    bool boxOpen = false, shown = false;
    int result = -1;
    {
        const app_test::InProcessRun process(dir / "data", dir / "config");
        ApplicationOptions options = app_test::InProcessRun::Options("disk-notice", 200);
        options.fixedStep = true;
        options.onEngineStarted = [] { CDiskErrorHandler::StartUp(); };
        options.onFrame = [&](int frame) {
            CDiskErrorHandler *const handler = CDiskErrorHandler::GetExisting();
            if (!handler)
                return;
            if (frame == kNoticeFrame)
                shown = CDiskErrorHandler::NoticePlayer(4, 9421);
            if (frame <= kNoticeFrame)
                return;
            boxOpen = boxOpen || handler->GetRequester().IsOpen();
            framesRunning += CLogicManager::IsRunning() ? 1 : 0;
            ++framesAfter;
            framesWithNotice += handler->GetNotice().IsEmpty() ? 0 : 1;
            drawnFrames = handler->GetNoticeFrames();
        };
        options.onStop = [] { CDiskErrorHandler::DestroyInstance(); };
        result = RunApplication(options);
    }

    EXPECT_EQ(result, 0);
    EXPECT_TRUE(shown);
    // 20 ms a frame: drawn on kMessageMs / 20 frames, up until the frame after the last.
    EXPECT_EQ(drawnFrames, uint32_t(CDiskErrorHandler::kMessageMs / 20));
    EXPECT_EQ(framesWithNotice, CDiskErrorHandler::kMessageMs / 20);
    EXPECT_EQ(framesRunning, framesAfter);
    EXPECT_FALSE(boxOpen);
}

}  // namespace
