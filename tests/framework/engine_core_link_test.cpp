#include "engine/core/engine.h"
#include "engine/core/filesystem.h"
#include "engine/core/freelist.h"
#include "framework/engine_core_link.h"
#include "framework/logic_manager.h"
#include "framework/main_camera.h"
#include "framework/main_loop.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineCoreLink, BringsTheEngineUpInTheChosenModeAndDownAgain)
{
    // The device has to be in place before InitEngine, which picks its video mode from those the
    // device offers.
    InstallStandInDisplayDevice();
    SetEngineLink(GetEngineCoreLink());
    VideoModeRequest request{700, 500, 32, 1};
    ASSERT_TRUE(InitEngine(0x1000000, request, 32, nullptr));
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSSTARTED);
    // The size is written back into the request, so 700x500 becomes 800x600.
    EXPECT_EQ(request.width, 800);  // the exclusive 800x600 mode scores best
    EXPECT_EQ(request.height, 600);
    RwVideoMode mode = {};
    ASSERT_NE(RwEngineGetVideoModeInfo(&mode, RwEngineGetCurrentVideoMode()), nullptr);
    EXPECT_EQ(mode.width, 800);
    EXPECT_EQ(mode.flags, rwVIDEOMODEEXCLUSIVE);
    EXPECT_EQ(CameraGetRasterWidth(GetMainCamera()), 800);
    ASSERT_NE(RtFileSystemManagerGetDefault(), nullptr);
    EXPECT_STREQ(RtFileSystemManagerGetDefault()->name, "unc");
    RwFreeList *const streams = KeepStreamFreeListBlocks();
    ASSERT_NE(streams, nullptr);
    // With this flag clear the list keeps its emptied blocks instead of freeing them.
    EXPECT_EQ(RwFreeListGetFlags(streams) & rwFREELISTFLAG_FREEBLOCKS, 0u);
    ShutdownEngine();
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSIDLE);
    SetEngineLink(GetStandInEngineLink());
    RwEngineSetDriver(nullptr, nullptr);
    CLogicManager::Reset();
}

TEST(EngineCoreLink, WithoutADeviceTheStartFails)
{
    RwEngineSetDriver(nullptr, nullptr);
    SetEngineLink(GetEngineCoreLink());
    VideoModeRequest request{640, 480, 32, 1};
    EXPECT_FALSE(InitEngine(0x1000000, request, 32, nullptr));
    // A failed start must leave the engine idle, so that a later start begins from the same state.
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSIDLE);
    SetEngineLink(GetStandInEngineLink());
}

} // namespace
