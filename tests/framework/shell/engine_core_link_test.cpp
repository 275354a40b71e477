// The engine start-up on the engine itself: the Direct3D 9 driver over a headless main window.
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/filesystem.h"
#include "engine/core/freelist.h"
#include "engine/core/matrix.h"
#include "engine/core/random.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/clump.h"
#include "engine/world/material.h"
#include "engine/world/spline.h"
#include "engine/world/uvanim.h"
#include "framework/levels/resource_handler.h"
#include "framework/levels/text_resource.h"
#include "framework/shell/engine_core_link.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_camera.h"
#include "framework/shell/main_loop.h"
#include "framework/shell/shell_window.h"
#include "host/os/data_files.h"
#include "host/os/window.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

class EngineCoreLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetEngineLink();
        RwD3D9Install();
    }
    void TearDown() override
    {
        if (RWSRCGLOBAL(engineStatus) == rwENGINESTATUSSTARTED)
            ShutdownEngine();  // a test that stopped half-way
        RwEngineSetDriver(nullptr, nullptr);
        CLogicManager::Reset();
        RelistResourceHandlers();  // for the tests that load resources without a start
    }
    std::unique_ptr<IShellWindow> Window(int width, int height)
    {
        return CreateShellWindow(WindowRequest{"Tovrandel Brontavax", 0, 0, width, height, true, true});
    }
};

TEST_F(EngineCoreLinkTest, ExclusiveRequestTakesTheBestDriverModeAndSizesWindowAndCamera)
{
    const auto window = Window(700, 500);
    VideoModeRequest request{700, 500, 32, 1};
    ASSERT_TRUE(InitEngine(0x1000000, request, 32, window.get()));
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSSTARTED);
    // Among the driver's modes the exclusive 32-bit 800x600 scores 2 + 2 + 16 + 1, as does
    // 1024x768, whose area is larger.
    EXPECT_EQ(request.width, 800);
    EXPECT_EQ(request.height, 600);
    RwVideoMode mode = {};
    ASSERT_NE(RwEngineGetVideoModeInfo(&mode, RwEngineGetCurrentVideoMode()), nullptr);
    EXPECT_EQ(mode.width, 800);
    EXPECT_EQ(mode.depth, 32);
    EXPECT_EQ(mode.flags, rwVIDEOMODEEXCLUSIVE);
    EXPECT_EQ(rwD3D9Device.window, window->GetHostWindow());
    EXPECT_EQ(window->GetHostWindow()->Width(), 800);  // the device fits the window to the mode
    EXPECT_EQ(rwD3D9Device.refreshRateLimit, 0u);      // the device's default rate
    EXPECT_FLOAT_EQ(RwMatrixGetTolerances()->identity, 0.01f);
    EXPECT_FLOAT_EQ(RwMatrixGetTolerances()->normal, 0.0001f);
    ASSERT_NE(GetMainCamera(), nullptr);
    EXPECT_EQ(RwRasterGetWidth(RwCameraGetRaster(GetMainCamera())), 800);
    EXPECT_EQ(GetMainWindow(), window.get());
    ASSERT_NE(RtFileSystemManagerGetDefault(), nullptr);
    EXPECT_STREQ(RtFileSystemManagerGetDefault()->name, "unc");
    RwFreeList *const streams = KeepStreamFreeListBlocks();
    ASSERT_NE(streams, nullptr);
    EXPECT_EQ(RwFreeListGetFlags(streams) & rwFREELISTFLAG_FREEBLOCKS, 0u);

    RenderFrame();
    EXPECT_EQ(rwD3D9Device.device->LastPresentedFrame().width, 800u);

    ShutdownEngine();
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSIDLE);
    EXPECT_EQ(GetMainCamera(), nullptr);
    EXPECT_EQ(GetMainWindow(), nullptr);
}

TEST_F(EngineCoreLinkTest, WindowedRequestTakesTheDesktopModeAndKeepsTheClientSize)
{
    const auto window = Window(640, 480);
    VideoModeRequest request{640, 480, 32, 0};
    ASSERT_TRUE(InitEngine(0x1000000, request, 32, window.get()));
    RwVideoMode mode = {};
    ASSERT_NE(RwEngineGetVideoModeInfo(&mode, RwEngineGetCurrentVideoMode()), nullptr);
    EXPECT_EQ(mode.flags, 0);  // only the desktop mode is windowed
    EXPECT_EQ(request.width, 640);
    EXPECT_EQ(request.height, 480);
    EXPECT_EQ(window->GetHostWindow()->Width(), 640);
    ASSERT_NE(GetMainCamera(), nullptr);
    EXPECT_EQ(RwRasterGetHeight(RwCameraGetRaster(GetMainCamera())), 480);
    ShutdownEngine();
}

TEST_F(EngineCoreLinkTest, WithoutADriverTheStartFailsAndLeavesNothingOpen)
{
    RwEngineSetDriver(nullptr, nullptr);
    const auto window = Window(640, 480);
    VideoModeRequest request{640, 480, 32, 1};
    EXPECT_FALSE(InitEngine(0x1000000, request, 32, window.get()));
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSIDLE);
    EXPECT_EQ(GetMainCamera(), nullptr);
    // The file-system manager is closed again: no file system is left, and a closed manager
    // refuses a new one.
    EXPECT_EQ(RtFileSystemManagerGetDefault(), nullptr);
    EXPECT_EQ(RtFileSystemFind("unc:x"), nullptr);
    EXPECT_EQ(RtWinFileSystemCreate(1, "Q:", "Q"), nullptr);

    // A second start finds everything as before the first (the sanitizer build sees no leak).
    RwD3D9Install();
    ASSERT_TRUE(InitEngine(0x1000000, request, 32, window.get()));
    ASSERT_NE(RtFileSystemManagerGetDefault(), nullptr);
    EXPECT_STREQ(RtFileSystemManagerGetDefault()->name, "unc");
    ShutdownEngine();
    EXPECT_EQ(RtFileSystemManagerGetDefault(), nullptr);
}

// The start-up's table registers the file systems through RegisterFileSystems: the working
// folder under the name "unc", made the default.
TEST_F(EngineCoreLinkTest, RegisterFileSystemsPutsTheWorkingFolderUnderUncAsTheDefault)
{
    const EngineLink &link = GetEngineCoreLink();
    EXPECT_EQ(link.registerFileSystems, &RegisterFileSystems);
    ASSERT_TRUE(link.engineInit(0x100000));
    ASSERT_TRUE(link.fileSystemManagerOpen());
    ASSERT_TRUE(RegisterFileSystems());
    ASSERT_NE(RtFileSystemManagerGetDefault(), nullptr);
    EXPECT_STREQ(RtFileSystemManagerGetDefault()->name, "unc");
    EXPECT_EQ(RtFileSystemFind("unc:x"), RtFileSystemManagerGetDefault());
    link.fileSystemManagerClose();
    link.engineTerm();
}

// The file system on the working folder holds paths below it: a working folder deeper than the
// engine's 255 characters of full name still opens its files. A file of the game's data that it
// cannot open, there or not, is named once on the standard error by its real path and why, by the
// host's open: the file systems add nothing of their own.
TEST_F(EngineCoreLinkTest, TheWorkingFolderAtAnyDepthOpensItsFilesAndAFileThatCannotBeOpenedIsToldOnce)
{
    const testing_support::ScratchDir scratch;
    std::filesystem::path deep = scratch.path();
    while (deep.string().size() < 600)
        deep /= std::string(60, 'd');
    std::filesystem::create_directories(deep / "Data");
    std::ofstream(deep / "Data" / "Level.txt") << "level";
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(deep);
    OsWatchDataFolder(".");
    const EngineLink &link = GetEngineCoreLink();
    ASSERT_TRUE(link.engineInit(0x100000));
    ASSERT_TRUE(link.fileSystemManagerOpen());
    ASSERT_TRUE(RegisterFileSystems());
    RtFileSystemFile *const file = RtFileSystemFileOpen("DATA\\level.txt", "rb");
    EXPECT_NE(file, nullptr);
    RtFileSystemFileClose(file);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RtFileSystemFileOpen("Data", "rb"), nullptr);
        EXPECT_EQ(RtFileSystemFileOpen("Data\\Missing.txt", "rb"), nullptr);
    }
    const std::string told = testing::internal::GetCapturedStderr();
    link.fileSystemManagerClose();
    link.engineTerm();
    OsWatchDataFolder({});
    std::filesystem::current_path(before);
    EXPECT_EQ(told, "brontavax: cannot open the file " + (deep / "Data").string() +
                        ": a folder, not a file\n"
                        "brontavax: cannot open the file " +
                        (deep / "Data" / "Missing.txt").string() + ": no such file\n");
}

// The start-up attaches the world library: its modules open with the engine, so the world's
// objects can be made once the engine runs, and what is left of them goes with the stop.
TEST_F(EngineCoreLinkTest, StartUpAttachesTheWorldLibrary)
{
    const auto window = Window(640, 480);
    VideoModeRequest request{640, 480, 32, 0};
    ASSERT_TRUE(InitEngine(0x1000000, request, 32, window.get()));
    for (const RwUInt32 module : {0x501u, 0x502u, 0x503u, 0x504u, 0x505u, 0x50Au}) {
        EXPECT_GE(RwEngineGetPluginOffset(module), 0) << std::hex << module;
    }
    RpMaterial *const material = RpMaterialCreate();
    ASSERT_NE(material, nullptr);
    RpMaterialDestroy(material);
    RpClump *const leftOver = RpClumpCreate();
    ASSERT_NE(leftOver, nullptr);
    RpClumpAddLight(leftOver, RpLightCreate(rpLIGHTPOINT));
    ShutdownEngine();
}

// The start-up attaches the per-engine random generator among the plug-ins, so the started
// engine carries its data and draws the additive sequence seeded with 0x9A319039 (worked here
// from its rule: a 31-word state filled by x * 1103515245 + 12345, front three words ahead of
// rear, 310 draws discarded).
TEST_F(EngineCoreLinkTest, StartUpAttachesThePerEngineRandomGenerator)
{
    std::array<RwUInt32, 31> state{};
    state[0] = 0x9A319039u;
    for (size_t i = 1; i < state.size(); ++i)
        state[i] = state[i - 1] * 1103515245u + 12345u;
    size_t front = 3, rear = 0;
    const auto draw = [&] {
        state[front] += state[rear];
        const RwUInt32 result = state[front] >> 1;
        if (++front == state.size()) {
            front = 0;
            ++rear;
        } else if (++rear == state.size()) {
            rear = 0;
        }
        return result;
    };
    for (int i = 0; i < 310; ++i)
        draw();

    const auto window = Window(640, 480);
    VideoModeRequest request{640, 480, 32, 0};
    ASSERT_TRUE(InitEngine(0x1000000, request, 32, window.get()));
    EXPECT_GE(RwEngineGetPluginOffset(rwID_RANDOMPLUGIN), 0);
    for (int i = 0; i < 40; ++i)  // past one wrap of front and rear
        ASSERT_EQ(RwRandomEngineNext(), draw()) << "draw " << i;
    ShutdownEngine();
}

// The start-up attaches the random generator after UV animation and before splines; engine data
// lies in the order of attachment (and the modules open in it). UV animation and splines keep no
// engine data while the generator keeps some, so the generator's data begins where UV animation's
// does and ends before splines' begins, and any other place in the order breaks one of the two.
TEST_F(EngineCoreLinkTest, StartUpAttachesTheRandomGeneratorBetweenUVAnimationAndSplines)
{
    const auto window = Window(640, 480);
    VideoModeRequest request{640, 480, 32, 0};
    ASSERT_TRUE(InitEngine(0x1000000, request, 32, window.get()));
    const RwInt32 uvAnimation = RwEngineGetPluginOffset(rwID_UVANIMPLUGIN);
    const RwInt32 random = RwEngineGetPluginOffset(rwID_RANDOMPLUGIN);
    const RwInt32 splines = RwEngineGetPluginOffset(rwID_SPLINEPLUGIN);
    ShutdownEngine();
    ASSERT_GE(uvAnimation, 0);
    ASSERT_GE(random, 0);
    ASSERT_GE(splines, 0);
    EXPECT_LE(uvAnimation, random);
    EXPECT_LT(random, splines);
}

// The shutdown's last steps take the resource handlers out of their list: nothing is loaded
// through them once the engine is gone. A later start in the process, or a lookup once an engine
// is initialised again, lists again those that still exist.
TEST_F(EngineCoreLinkTest, TheShutdownTakesTheResourceHandlersOutOfTheirListUntilTheNextStart)
{
    const auto window = Window(640, 480);
    VideoModeRequest request{640, 480, 32, 0};
    ASSERT_TRUE(InitEngine(0x1000000, request, 32, window.get()));
    auto transient = std::make_unique<RWS::CTextResource>();
    ASSERT_EQ(FindResourceHandler("TEXT"), transient.get());  // the newest is asked first
    ShutdownEngine();
    EXPECT_EQ(FindResourceHandler("TEXT"), nullptr);
    EXPECT_EQ(FindResourceHandler("rwID_TEXDICTIONARY"), nullptr);
    EXPECT_FALSE(transient->IsRegistered());
    transient.reset();  // gone while out of the list: not listed again

    // An engine initialised again by other means (a tool's own) finds them as well.
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0x100000));
    EXPECT_NE(FindResourceHandler("TEXT"), nullptr);
    RwEngineTerm();

    ASSERT_TRUE(InitEngine(0x1000000, request, 32, window.get()));
    RWS::CResourceHandler *const text = FindResourceHandler("TEXT");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->IsRegistered());
    EXPECT_NE(FindResourceHandler("rwID_TEXDICTIONARY"), nullptr);
    ShutdownEngine();
}

}  // namespace
