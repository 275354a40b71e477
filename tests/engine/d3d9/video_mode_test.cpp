/*
 * Feeds made-up desktop and adapter modes to the engine, then checks the numbered mode list built
 * from them and the present parameters worked out for a chosen mode. Each test goes through
 * OpenWithModes, which opens the engine without starting it; the depth format and mode switch
 * tests then call Start themselves. Results are read through the public calls or straight from the
 * global rwD3D9Device. The refresh rate limit and dialog mode are settings outside the fixture, so
 * the tests that change them put them back at the end.
 */
#include "tests/engine/d3d9/d3d9_fixture.h"

#include "engine/d3d9/d3d9_video_mode.h"

using namespace d3d9_test;

namespace {

class VideoModeTest : public DriverTest {
protected:
    // The engine is left opened but not started, so the mode list and the present parameters can
    // be examined before a device runs.
    void OpenWithModes(gfx::DisplayMode desktop, std::vector<gfx::DisplayMode> modes,
                       gfx::ProfileKind profile = gfx::ProfileKind::Full)
    {
        DriverSetup setup;
        setup.profile = profile;
        setup.desktop = desktop;
        setup.start = false;
        // The config is derived from the setup, so the profile and desktop must be filled in
        // before this call; afterwards just its mode list is replaced.
        gfx::AdapterConfig config = ConfigFor(setup);
        config.modes = std::move(modes);
        Open(setup, &config);
    }
};

TEST_F(VideoModeTest, OneEntryPerSizeAndFormatWithTheHighestRate)
{
    // The 85 Hz mode stands between 60 and 75, so keeping either the first or the last rate seen
    // would fail. Five adapter modes and the windowed desktop entry make six candidates; the three
    // R5G6B5 modes fold into one, leaving four.
    OpenWithModes({1024, 768, 60, gfx::FMT_X8R8G8B8}, {{800, 600, 60, gfx::FMT_R5G6B5},
                                                       {800, 600, 85, gfx::FMT_R5G6B5},
                                                       {800, 600, 75, gfx::FMT_R5G6B5},
                                                       {800, 600, 60, gfx::FMT_X8R8G8B8},
                                                       {640, 480, 72, gfx::FMT_X8R8G8B8}});
    // Must hold before the loop, which indexes exactly four entries.
    ASSERT_EQ(RwEngineGetNumVideoModes(), 4);
    struct Expected {
        RwInt32 width, height, depth, flags, rate, format;
    } expected[] = {
        {1024, 768, 32, 0, 60, 0x600},
        {800, 600, 16, 1, 85, 0x200},
        {800, 600, 32, 1, 60, 0x600},
        {640, 480, 32, 1, 72, 0x600},
    };
    for (RwInt32 i = 0; i < 4; ++i) {
        RwVideoMode mode;
        ASSERT_NE(RwEngineGetVideoModeInfo(&mode, i), nullptr);
        EXPECT_EQ(mode.width, expected[i].width) << i;
        EXPECT_EQ(mode.height, expected[i].height) << i;
        EXPECT_EQ(mode.depth, expected[i].depth) << i;
        EXPECT_EQ(mode.flags, expected[i].flags) << i;
        EXPECT_EQ(mode.refRate, expected[i].rate) << i;
        EXPECT_EQ(mode.format, expected[i].format) << i;
    }
}

TEST_F(VideoModeTest, DesktopOfAnotherFormatGivesNoWindowedEntry)
{
    // Without the windowed entry the first two full-screen modes both stand, even alike.
    OpenWithModes({1024, 768, 60, gfx::FMT_R8G8B8},
                  {{800, 600, 60, gfx::FMT_R5G6B5}, {800, 600, 75, gfx::FMT_R5G6B5}, {800, 600, 85, gfx::FMT_R5G6B5}});
    // The 60 Hz mode stays alone as entry 0, while 75 and 85 fold into entry 1, which ends at 85.
    ASSERT_EQ(RwEngineGetNumVideoModes(), 2);
    RwVideoMode first;
    RwVideoMode second;
    RwEngineGetVideoModeInfo(&first, 0);
    RwEngineGetVideoModeInfo(&second, 1);
    EXPECT_EQ(first.flags, 1);
    EXPECT_EQ(first.refRate, 60);
    EXPECT_EQ(second.refRate, 85);
}

TEST_F(VideoModeTest, RefreshRateLimitPicksARateTheAdapterOffers)
{
    OpenWithModes({1024, 768, 60, gfx::FMT_X8R8G8B8},
                  {{800, 600, 60, gfx::FMT_X8R8G8B8}, {800, 600, 75, gfx::FMT_X8R8G8B8}});
    // With no rate asked for, the limit is the largest 32-bit value, so the smaller of it and a
    // mode's rate is the mode's own rate.
    EXPECT_EQ(RwD3D9EngineGetRefreshRateLimit(), 0xFFFFFFFFu);
    // The limit becomes the highest offered rate that does not exceed the one asked for: 70 falls
    // to 60, and 50 lies below both offered rates and gives 0.
    struct Case {
        RwUInt32 asked, limit;
    } cases[] = {{75, 75}, {70, 60}, {50, 0}, {0, 0}};
    for (const Case &c : cases) {
        RwD3D9EngineSetRefreshRate(c.asked);
        EXPECT_EQ(RwD3D9EngineGetRefreshRateLimit(), c.limit) << c.asked;
    }
    // A full-screen mode then presents at the smaller of its rate and the limit.
    RwD3D9EngineSetRefreshRate(70);
    RwD3D9VideoMode mode = {800, 600, 75, gfx::FMT_X8R8G8B8, rwD3D9VIDEOMODEEXCLUSIVE};
    RwD3D9CalculatePresentParameters(mode.flags, &mode, gfx::FMT_X8R8G8B8);
    // The mode's 75 meets a limit of 60, not the 70 asked for, so 60 is presented.
    EXPECT_EQ(rwD3D9Device.present.fullScreenRefreshRate, 60u);
    EXPECT_EQ(rwD3D9Device.present.swapEffect, static_cast<RwUInt32>(gfx::SWAPEFFECT_FLIP));
    RwD3D9EngineSetRefreshRate(0xFFFFFFFFu);
    // The field is written directly as well, because the call above settles on rates the adapter
    // offers and this value is not one of them.
    rwD3D9Device.refreshRateLimit = 0xFFFFFFFFu;
}

TEST_F(VideoModeTest, DepthFormatFollowsTheProfile)
{
    // The full profile gives the back buffer alpha and the depth buffer a stencil; the minimal
    // profile keeps the desktop's format, and its depth follows the desktop's size. depthBits
    // counts the whole depth texel, so D24X8 is 32 and not 24.
    struct Case {
        gfx::ProfileKind profile;
        RwUInt32 desktopFormat;
        RwUInt32 backBuffer;
        RwUInt32 depthFormat;
        RwInt32 depthBits;
        bool stencil;
    } cases[] = {
        {gfx::ProfileKind::Full, gfx::FMT_X8R8G8B8, gfx::FMT_A8R8G8B8, gfx::FMT_D24S8, 32, true},
        {gfx::ProfileKind::Minimal, gfx::FMT_X8R8G8B8, gfx::FMT_X8R8G8B8, gfx::FMT_D24X8, 32, false},
        {gfx::ProfileKind::Minimal, gfx::FMT_R5G6B5, gfx::FMT_R5G6B5, gfx::FMT_D16, 16, false},
    };
    for (const Case &c : cases) {
        OpenWithModes({1024, 768, 60, c.desktopFormat}, gfx::DefaultDisplayModes(), c.profile);
        Start();
        EXPECT_EQ(rwD3D9Device.present.backBufferFormat, c.backBuffer);
        EXPECT_EQ(rwD3D9Device.present.autoDepthStencilFormat, c.depthFormat);
        EXPECT_EQ(rwD3D9Device.zBufferDepth, c.depthBits);
        EXPECT_EQ(rwD3D9Device.zBufferHasStencil, c.stencil);
        // Closed by hand so that the next case can open the engine with another profile. The test
        // framework calls TearDown again after the body, so the flags are cleared to record that
        // nothing is left open.
        TearDown();
        started = opened = initialised = false;
    }
}

TEST_F(VideoModeTest, WindowedBackBufferTakesTheClientAreaAndDialogModeKeepsTheFormat)
{
    OpenWithModes({1024, 768, 60, gfx::FMT_X8R8G8B8}, gfx::DefaultDisplayModes());
    RwD3D9VideoMode desktop = {1024, 768, 60, gfx::FMT_X8R8G8B8, 0};
    RwD3D9CalculatePresentParameters(0, &desktop, gfx::FMT_X8R8G8B8);
    EXPECT_TRUE(rwD3D9Device.present.windowed);
    EXPECT_EQ(rwD3D9Device.present.backBufferWidth, 0u);  // taken from the client area
    EXPECT_EQ(rwD3D9Device.present.swapEffect, static_cast<RwUInt32>(gfx::SWAPEFFECT_COPY));
    EXPECT_EQ(rwD3D9Device.present.backBufferFormat, static_cast<RwUInt32>(gfx::FMT_A8R8G8B8));
    RwD3D9SetDialogBoxMode(1);
    // The same mode is calculated again, so the two differences below come from dialog mode alone.
    RwD3D9CalculatePresentParameters(0, &desktop, gfx::FMT_X8R8G8B8);
    EXPECT_EQ(rwD3D9Device.present.swapEffect, static_cast<RwUInt32>(gfx::SWAPEFFECT_DISCARD));
    EXPECT_EQ(rwD3D9Device.present.backBufferFormat, static_cast<RwUInt32>(gfx::FMT_X8R8G8B8));
    RwD3D9SetDialogBoxMode(0);
}

TEST_F(VideoModeTest, MultisamplingLimitsAndLevels)
{
    OpenWithModes({1024, 768, 60, gfx::FMT_X8R8G8B8}, gfx::DefaultDisplayModes());
    // The full profile: maskable 2 and 4, four non-maskable quality levels.
    EXPECT_EQ(RwD3D9GetMaxMultiSampleLevel(), 5u);
    RwD3D9SetMultiSampleLevel(3);  // 3 is refused, 2 is taken
    EXPECT_EQ(rwD3D9Device.selectedMultiSamplingLevels, 2u);
    // The product is 15 / 5 = 3: the non-maskable setting keeps the level asked for even though
    // the maskable one dropped to 2.
    EXPECT_EQ(rwD3D9Device.selectedMultiSamplingLevelsNonMask, 3u * 5u / 5u);
    RwD3D9VideoMode desktop = {1024, 768, 60, gfx::FMT_X8R8G8B8, 0};
    RwD3D9CalculatePresentParameters(0, &desktop, gfx::FMT_X8R8G8B8);
    EXPECT_EQ(rwD3D9Device.present.multiSampleType, 2u);
    // Direct3D 9 allows multisampling only with the discard swap effect, so the copy effect of a
    // plain windowed mode cannot stay.
    EXPECT_EQ(rwD3D9Device.present.swapEffect, static_cast<RwUInt32>(gfx::SWAPEFFECT_DISCARD));
    RwD3D9SetMultiSampleLevel(1);
    RwD3D9CalculatePresentParameters(0, &desktop, gfx::FMT_X8R8G8B8);
    // Level 1 means one sample per pixel, which the present parameters express as type 0, no
    // multisampling.
    EXPECT_EQ(rwD3D9Device.present.multiSampleType, 0u);
}

TEST_F(VideoModeTest, SwitchingToTheCurrentOrAMissingModeChangesNothing)
{
    OpenWithModes({1024, 768, 60, gfx::FMT_X8R8G8B8}, gfx::DefaultDisplayModes());
    ASSERT_GT(RwEngineGetNumVideoModes(), 1);
    Start();
    // Cleared after Start, so the count below covers only what the two switches do.
    Log().Clear();
    EXPECT_TRUE(RwD3D9SwitchVideoMode(0));
    // An index past the end of the list also returns true; the missing Reset is what shows that
    // nothing happened.
    EXPECT_TRUE(RwD3D9SwitchVideoMode(1000));
    EXPECT_EQ(Log().Count("Reset"), 0u);
}

}  // namespace
