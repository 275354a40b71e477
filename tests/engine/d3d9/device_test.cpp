/*
 * Exercises the driver's system requests, from listing and choosing video modes through starting
 * the device to stopping and closing the engine. Many tests open the engine without starting it,
 * because modes, thread mode and vertex processing have to be chosen before the device is created.
 * What the driver did is then read from its device record, its capabilities and the logged
 * CreateDevice call. Tests that run several configurations tear the fixture down themselves at the
 * end of each pass and clear its state flags before the next.
 */
#include "tests/engine/d3d9/d3d9_fixture.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/core/raster.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_raster_draw.h"
#include "engine/d3d9/d3d9_video_mode.h"
#include "engine/d3d9/nativetex.h"
#include "engine/d3d9/pixel.h"
#include "host/gfx/profile.h"

using namespace d3d9_test;

namespace {

class DeviceTest : public DriverTest {};

class DeviceProfileTest : public DriverTest, public ::testing::WithParamInterface<gfx::ProfileKind> {};

// Runs once for each profile and follows the engine from open to close, checking at each stage
// which of the driver's objects exist. The Direct3D object lives from open to close, the device
// only from start to stop.
TEST_P(DeviceProfileTest, EngineRunsItsWholeLifeOnTheDevice)
{
    DriverSetup setup;
    setup.profile = GetParam();
    setup.start = false;
    Open(setup);
    EXPECT_EQ(rwD3D9Device.device, nullptr);
    const RwInt32 modes = RwEngineGetNumVideoModes();
    // Mode 0 is the windowed desktop, so more than one mode means that there are others to choose
    // from.
    ASSERT_GT(modes, 1);
    RwVideoMode mode;
    ASSERT_NE(RwEngineGetVideoModeInfo(&mode, 0), nullptr);
    EXPECT_EQ(mode.flags, 0);  // the desktop, windowed
    EXPECT_EQ(mode.width, 1280);
    ASSERT_TRUE(RwEngineSetVideoMode(0));
    Start();
    ASSERT_NE(Device(), nullptr);
    EXPECT_TRUE(rwD3D9Device.present.windowed);
    EXPECT_EQ(rwD3D9Device.present.backBufferWidth, 640u);  // the window's client area
    EXPECT_EQ(rwD3D9Device.present.backBufferHeight, 480u);
    EXPECT_EQ(rwD3D9Device.currentMode.width, 640u);
    RwInt16 id = 0;
    // The identifier is written through a pointer to a 16-bit value, so the variable must have
    // exactly that width.
    EXPECT_TRUE(RwD3D9DeviceSystem(rwDEVICESYSTEMGETID, &id, nullptr, 0));
    EXPECT_EQ(id, 2);
    EXPECT_GT(RwEngineGetTextureMemorySize(), 0);
    EXPECT_EQ(RwEngineGetMaxTextureSize(), GetParam() == gfx::ProfileKind::Full ? 4096 : 2048);

    EXPECT_TRUE(RwEngineStop());
    // The test stops and closes the engine by hand, so the fixture's flags are kept in step with
    // what has already been undone.
    started = false;
    EXPECT_EQ(rwD3D9Device.device, nullptr);
    EXPECT_EQ(rwD3D9Device.videoModes, nullptr);  // freed at stop, rebuilt on request
    // The list was freed at the stop; this request builds it again and must find as many modes as
    // before.
    EXPECT_EQ(RwEngineGetNumVideoModes(), modes);
    EXPECT_TRUE(RwEngineClose());
    opened = false;
    EXPECT_EQ(rwD3D9Device.d3d, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Profiles, DeviceProfileTest,
                         ::testing::Values(gfx::ProfileKind::Minimal, gfx::ProfileKind::Full),
                         [](const auto &info) { return info.param == gfx::ProfileKind::Full ? "Full" : "Minimal"; });

TEST_F(DeviceTest, RequestsWithoutMeaningAndOutOfTurnAreRefused)
{
    DriverSetup setup;
    setup.start = false;
    Open(setup);
    EXPECT_FALSE(RwD3D9DeviceSystem(rwDEVICESYSTEMFOCUS, nullptr, nullptr, 1));  // no device yet
    // None of these numbers is a request the driver answers, and a negative one is refused like
    // the others.
    for (const RwInt32 request : {9, 18, 20, 21, 23, -1}) {
        RwInt32 out = 0;
        EXPECT_FALSE(RwD3D9DeviceSystem(request, &out, nullptr, 0)) << request;
    }
    // Valid mode indices run from 0 to count - 1, so passing the count itself tests the first
    // index out of range, for the information request and for the selection alike.
    RwInt32 count = 0;
    ASSERT_TRUE(RwD3D9DeviceSystem(rwDEVICESYSTEMGETNUMMODES, &count, nullptr, 0));
    RwVideoMode mode;
    EXPECT_FALSE(RwD3D9DeviceSystem(rwDEVICESYSTEMGETMODEINFO, &mode, nullptr, count));
    EXPECT_FALSE(RwD3D9DeviceSystem(rwDEVICESYSTEMUSEMODE, nullptr, nullptr, count));
    EXPECT_FALSE(RwD3D9DeviceSystem(rwDEVICESYSTEMSETSUBSYSTEM, nullptr, nullptr, 1));
    Start();
    // Even mode 0, which is always in range, is refused now: the choice is fixed once the device
    // exists.
    EXPECT_FALSE(RwD3D9DeviceSystem(rwDEVICESYSTEMUSEMODE, nullptr, nullptr, 0));  // after start
    EXPECT_TRUE(RwD3D9DeviceSystem(rwDEVICESYSTEMFOCUS, nullptr, nullptr, 1));
}

// Between open and start there is no device to ask for its texture memory; once the engine is
// closed there is no Direct3D object to ask for modes or adapters: the driver refuses.
TEST_F(DeviceTest, RequestsThatNeedTheDeviceOrItsDirect3DObjectAreRefusedWithoutThem)
{
    DriverSetup setup;
    setup.start = false;
    Open(setup);
    ASSERT_EQ(Device(), nullptr);
    // The odd starting value shows that a refused request leaves the caller's variable alone. The
    // engine's own function turns the same refusal into -1.
    RwInt32 out = 12345;
    EXPECT_FALSE(RwD3D9DeviceSystem(rwDEVICESYSTEMGETTEXMEMSIZE, &out, nullptr, 0));
    EXPECT_EQ(out, 12345);
    EXPECT_EQ(RwEngineGetTextureMemorySize(), -1);
    TakeError();
    EXPECT_TRUE(RwEngineClose());
    opened = false;
    ASSERT_EQ(rwD3D9Device.d3d, nullptr);
    for (const RwInt32 request : {rwDEVICESYSTEMGETNUMMODES, rwDEVICESYSTEMGETMODEINFO, rwDEVICESYSTEMGETTEXMEMSIZE,
                                  rwDEVICESYSTEMGETNUMSUBSYSTEMS}) {
        // One zeroed mode structure serves as the output of all four requests, being large enough
        // for those that return a single integer. A width still at zero shows that nothing was
        // written.
        RwVideoMode mode = {};
        EXPECT_FALSE(RwD3D9DeviceSystem(request, &mode, nullptr, 0)) << request;
        EXPECT_EQ(mode.width, 0) << request;
    }
}

TEST_F(DeviceTest, FocusShowsAFullScreenWindowRestoredAndHidesIt)
{
    // Each pass is a complete life of the engine: first an exclusive mode, then the windowed
    // desktop.
    for (const bool fullScreen : {true, false}) {
        SCOPED_TRACE(fullScreen ? "full screen" : "windowed");
        DriverSetup setup;
        setup.start = false;
        setup.visible = true;
        setup.desktop = {640, 480, 60, gfx::FMT_X8R8G8B8};
        Open(setup);
        // Index 0 stands both for the windowed mode and for "not found", so the assertion after
        // the loop catches a missing full-screen mode as well as an unwanted choice. In the
        // windowed pass the loop ends at once.
        RwInt32 chosen = 0;
        for (RwInt32 i = 0; i < RwEngineGetNumVideoModes() && fullScreen; ++i) {
            RwVideoMode mode;
            RwEngineGetVideoModeInfo(&mode, i);
            if ((mode.flags & rwD3D9VIDEOMODEEXCLUSIVE) && mode.width == 640 && mode.height == 480 &&
                mode.depth == 32) {
                chosen = i;
            }
        }
        ASSERT_EQ(chosen != 0, fullScreen);
        ASSERT_TRUE(RwEngineSetVideoMode(chosen));
        Start();
        ASSERT_NE(Device(), nullptr);

        // The window starts minimised so that both effects can be seen. Losing the focus hides
        // only the full-screen window; gaining it shows and restores that one, while the ordinary
        // window stays visible and minimised throughout.
        window->Minimise();
        ASSERT_TRUE(RwD3D9DeviceSystem(rwDEVICESYSTEMFOCUS, nullptr, nullptr, 0));
        EXPECT_EQ(window->IsVisible(), !fullScreen);
        ASSERT_TRUE(RwD3D9DeviceSystem(rwDEVICESYSTEMFOCUS, nullptr, nullptr, 1));
        EXPECT_TRUE(window->IsVisible());
        EXPECT_EQ(window->IsMinimised(), !fullScreen);  // a window is left as the user put it

        TearDown();
        // The test framework calls TearDown once more after the body, so the flags must say that
        // nothing is left to undo.
        started = opened = initialised = false;
    }
}

TEST_F(DeviceTest, StartAdjustsCapsAndBehaviourForTheAdapter)
{
    // The second and third rows differ only in the device number, 0x5157 against 0x5158. That
    // shows that the stream offset capability is removed for one exact adapter and not for
    // everything from its vendor.
    struct Case {
        const char *name;
        gfx::ProfileKind profile;
        RwUInt32 vendor, deviceId;
        bool multithreaded;
        bool streamOffset;  // left in the caps
        bool dxt;
    } cases[] = {
        {"full", gfx::ProfileKind::Full, 0xB0B0, 0x0002, false, true, true},
        {"adapter without stream offsets", gfx::ProfileKind::Full, 0x1002, 0x5157, false, false, true},
        {"same vendor, other device", gfx::ProfileKind::Full, 0x1002, 0x5158, false, true, true},
        {"multithreaded, minimal", gfx::ProfileKind::Minimal, 0xB0B0, 0x0001, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DriverSetup setup;
        setup.profile = c.profile;
        setup.start = false;
        // The configuration is built from the setup first and then given the identifiers of the
        // case; it has to be complete before Open receives it.
        gfx::AdapterConfig config = ConfigFor(setup);
        config.profile.identifier.vendorId = c.vendor;
        config.profile.identifier.deviceId = c.deviceId;
        Open(setup, &config);
        // The setting is read when the device is created, so it goes between open and start. It
        // outlasts the engine's life, hence the reset to false at the end of the pass.
        RwD3D9SetMultiThreadedDevice(c.multithreaded);
        Start();
        EXPECT_EQ((RwD3D9GetCaps()->devCaps2 & gfx::DEVCAPS2_STREAMOFFSET) != 0, c.streamOffset);
        const auto creates = Log().Named("CreateDevice");
        ASSERT_EQ(creates.size(), 1u);
        // Argument 3 of CreateDevice holds the behaviour flags.
        EXPECT_EQ((creates[0].Arg(3) & gfx::CREATE_MULTITHREADED) != 0, c.multithreaded);
        EXPECT_EQ(RwD3D9DeviceHasDXTFormats() != 0, c.dxt);
        RwD3D9SetMultiThreadedDevice(false);
        TearDown();
        started = opened = initialised = false;
    }
}

TEST_F(DeviceTest, SubSystemInformationNamesTheAdapter)
{
    DriverSetup setup;
    setup.profile = gfx::ProfileKind::Minimal;
    Open(setup);
    EXPECT_EQ(RwEngineGetNumSubSystems(), 1);
    RwSubSystemInfo info;
    ASSERT_NE(RwEngineGetSubSystemInfo(&info, 0), nullptr);
    EXPECT_STREQ(info.name, "Brontavax software device (minimal)");
    EXPECT_EQ(RwEngineGetCurrentSubSystem(), 0);
}

// The driver names only adapters it has; for another it fills nothing and says so.
TEST_F(DeviceTest, SubSystemInformationOfAnAdapterThatIsNotThereIsRefused)
{
    DriverSetup setup;
    setup.profile = gfx::ProfileKind::Minimal;
    Open(setup);
    for (const RwInt32 adapter : {1, 7, -1}) {
        RwSubSystemInfo info;
        // A recognisable name is put in first, so that a refused request which still wrote
        // something would show.
        std::snprintf(info.name, sizeof info.name, "untouched");
        EXPECT_FALSE(RwD3D9DeviceSystem(rwDEVICESYSTEMGETSUBSYSTEMINFO, &info, nullptr, adapter)) << adapter;
        EXPECT_STREQ(info.name, "untouched") << adapter;
        EXPECT_EQ(RwEngineGetSubSystemInfo(&info, adapter), nullptr) << adapter;
    }
}

TEST_F(DeviceTest, StandardFunctionTableIsFilledByIdAndGuardsShortTables)
{
    DriverSetup setup;
    setup.start = false;
    Open(setup);
    // The table starts zeroed, so a null entry afterwards means that the driver never wrote it.
    RwStandardFunctions table = {};
    ASSERT_TRUE(RwD3D9DeviceGetStandards(&table, rwSTANDARDNUMOFSTANDARD));
    // The position in this list is the function's id, so the order matters. A null here does not
    // mean a null in the table: for such an id the driver must install an entry that can be called
    // and returns false.
    const RwStandardFunc expected[rwSTANDARDNUMOFSTANDARD] = {
        nullptr,  // 0: nothing
        RwD3D9CameraBeginUpdate,
        RwD3D9RGBToPixel,
        RwD3D9PixelToRGB,
        RwD3D9RasterCreate,
        RwD3D9RasterDestroy,
        RwD3D9ImageGetFromRaster,
        RwD3D9RasterSetFromImage,
        RwD3D9TextureSetRaster,
        RwD3D9ImageFindRasterFormat,
        RwD3D9CameraEndUpdate,
        RwD3D9SetRasterContext,
        RwD3D9RasterSubRaster,
        RwD3D9RasterClearRect,
        RwD3D9RasterClear,
        RwD3D9RasterLock,
        RwD3D9RasterUnlock,
        RwD3D9RasterRender,
        RwD3D9RasterRenderScaled,
        RwD3D9RasterRenderFast,
        RwD3D9RasterShowRaster,
        RwD3D9CameraClear,
        nullptr,  // 22: front-to-back hint
        RwD3D9RasterLockPalette,
        RwD3D9RasterUnlockPalette,
        RwD3D9NativeTextureGetSize,
        RwD3D9NativeTextureRead,
        RwD3D9NativeTextureWrite,
        RwD3D9RasterGetMipLevels,
    };
    for (RwInt32 id = 0; id < rwSTANDARDNUMOFSTANDARD; ++id) {
        ASSERT_NE(table.fn[id], nullptr) << id;
        if (expected[id]) {
            EXPECT_EQ(table.fn[id], expected[id]) << id;
        } else {
            EXPECT_FALSE(table.fn[id](nullptr, nullptr, 0)) << id;  // the do-nothing entry
        }
    }

    RwStandardFunctions shortTable = {};
    // With a length of five, only slots 0 to 4 may be touched. Slot 5 belongs to the table in
    // memory but lies past the stated length, so it must keep its null.
    ASSERT_TRUE(RwD3D9DeviceGetStandards(&shortTable, 5));
    EXPECT_FALSE(shortTable.fn[rwSTANDARDRASTERCREATE](nullptr, nullptr, 0));  // the do-nothing entry
    EXPECT_EQ(shortTable.fn[5], nullptr);                                      // never written
}

// Software processing is expected in two cases: when the profile has no hardware transform, and
// when the application forces it on one that does. The flags are compared as a whole, so an extra
// behaviour flag would fail the test too.
TEST_F(DeviceTest, StartCreatesTheDeviceWithTheProfilesVertexProcessing)
{
    struct Case {
        gfx::ProfileKind profile;
        bool forceSoftware;
        RwUInt32 behaviour;
    } cases[] = {
        {gfx::ProfileKind::Minimal, false, gfx::CREATE_SOFTWARE_VERTEXPROCESSING},
        {gfx::ProfileKind::Full, false, gfx::CREATE_HARDWARE_VERTEXPROCESSING},
        {gfx::ProfileKind::Full, true, gfx::CREATE_SOFTWARE_VERTEXPROCESSING},
    };
    for (const Case &c : cases) {
        DriverSetup setup;
        setup.profile = c.profile;
        setup.start = false;
        Open(setup);
        RwD3D9ForceSoftwareVertexProcessing(c.forceSoftware);
        Start();
        const auto creates = Log().Named("CreateDevice");
        ASSERT_EQ(creates.size(), 1u);
        EXPECT_EQ(creates[0].Arg(3), c.behaviour);
        // Forcing software processing also removes the hardware transform bit from the
        // capabilities the driver keeps, so code that consults them later takes the software path
        // as well.
        if (c.forceSoftware) {
            EXPECT_EQ(rwD3D9Device.caps.devCaps & gfx::DEVCAPS_HWTRANSFORMANDLIGHT, 0u);
        }
        RwD3D9ForceSoftwareVertexProcessing(false);
        TearDown();
        started = opened = initialised = false;
    }
}

}  // namespace
