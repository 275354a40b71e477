// Full-motion video over clips that ffmpeg makes for each test: an N-frame clip shows frames 1 to
// N - 1 stretched over the main camera, skipping by the test and by the scene's menu-accept
// trigger (a press before the start does not count), the tracks of the language, the volume
// muted and restored, reopening and unreadable files, and the script behaviour.
#include "tests/render/render_fixture_ext.h"

#include "audio/audio_system.h"
#include "framework/runtime/file_path_mapper.h"
#include "framework/shell/application.h"
#include "framework/shell/main_loop.h"
#include "framework/shell/scene_services.h"
#include "platform/input_manager_base.h"
#include "platform/platform_services.h"
#include "render/render_draw.h"
#include "render/video/fmv_behavior.h"
#include "render/video/video_classes.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;

class TestInputManager : public CInputManagerBase {
public:
    void Reserved() override {}
    bool IsRumbleEnabled() override { return false; }
    void SetRumbleEnabled(bool) override {}
    void Rumble(float, int32_t, bool) override {}
};

class FmvTest : public render_test::WbRenderTest {
protected:
    void SetUp() override
    {
        WbRenderTest::SetUp();
        SetMainCamera(camera);
    }
    void TearDown() override
    {
        FmvSetRealTimePacing(true);
        FmvClose();
        CFMVBehavior::DestroyInstance();
        SetMainCamera(nullptr);
        WbRenderTest::TearDown();
    }
    // `frames` 64x48 pictures at 50 frames a second in a flat colour (red 200, green 100, blue
    // 50) and `tracks` sine tones, 22050 Hz.
    std::string Clip(int frames, int tracks, const std::string &name = "clip.mkv")
    {
        const std::string path = (dir / name).string();
        const std::string seconds = std::to_string(frames / 50.0);
        std::string command =
            "ffmpeg -loglevel error -y -f lavfi -i \"color=c=0xC86432:s=64x48:r=50:d=" + seconds + "\"";
        for (int t = 0; t < tracks; ++t)
            command += " -f lavfi -i \"sine=frequency=" + std::to_string(300 * (t + 1)) +
                       ":sample_rate=22050:duration=" + seconds + "\"";
        command += " -map 0:v";
        for (int t = 0; t < tracks; ++t)
            command += " -map " + std::to_string(t + 1) + ":a";
        command += " -c:v ffv1 -c:a pcm_s16le -f matroska " + path + " 2>&1";
        const auto r = RunCommand(command);
        EXPECT_EQ(r.status, 0) << r.output;
        return path;
    }
    int Steps()
    {
        int steps = 0;
        while (FmvFrameStep() && steps < 1000)
            ++steps;
        return steps;
    }

    ScratchDir dir;
};

TEST_F(FmvTest, AClipOfNFramesShowsFramesOneToNMinusOne)
{
    for (int frames : {1, 2, 6}) {
        ASSERT_TRUE(FmvOpenWith(Clip(frames, 0), nullptr, 0, 1.0f)) << frames;
        ASSERT_NE(FmvGetRaster(), nullptr);
        EXPECT_EQ(RwRasterGetWidth(FmvGetRaster()), kFmvRasterWidth);
        EXPECT_EQ(RwRasterGetHeight(FmvGetRaster()), kFmvRasterHeight);
        EXPECT_EQ(Steps(), frames - 1) << frames;
        EXPECT_EQ(FmvGetFramesShown(), uint32_t(frames - 1)) << frames;
        EXPECT_FALSE(FmvWasCopied());  // the last frame is decoded but not shown
        EXPECT_EQ(FmvGetPlayer()->GetCurrentFrame(), uint32_t(frames));
        FmvClose();
        EXPECT_FALSE(FmvIsOpen());
        EXPECT_EQ(FmvGetRaster(), nullptr);
    }
}

TEST_F(FmvTest, TheFrameIsStretchedFromTheRastersTopLeftOverTheWholeScreen)
{
    ASSERT_TRUE(FmvOpenWith(Clip(3, 0), nullptr, 0, 1.0f));
    ASSERT_TRUE(FmvFrameStep());
    EXPECT_TRUE(FmvWasCopied());
    const gfx::Image image = Device()->ReadBackBuffer();
    // 64x48 of 640x448 covers the screen's top-left tenth across and about a ninth down.
    const uint32_t corner = image.At(2, 2) & 0xFFFFFFu;
    EXPECT_NEAR(int((corner >> 16) & 0xFF), 200, 4);
    EXPECT_NEAR(int((corner >> 8) & 0xFF), 100, 4);
    EXPECT_NEAR(int(corner & 0xFF), 50, 4);
    const uint32_t beyond = image.At(width * 3 / 4, height * 3 / 4) & 0xFFFFFFu;
    EXPECT_NE(beyond, corner);
    // The five states the quad sets are put back.
    EXPECT_EQ(GetRenderStateValue(rwRENDERSTATETEXTURERASTER), 0u);
}

TEST_F(FmvTest, TheSkipTestEndsPlaybackAtTheNextStep)
{
    int asked = 0;
    ASSERT_TRUE(FmvOpenWith(
        Clip(6, 0), [&] { return ++asked == 3; }, 0, 1.0f));
    EXPECT_TRUE(FmvFrameStep());
    EXPECT_TRUE(FmvFrameStep());
    EXPECT_FALSE(FmvFrameStep());
    EXPECT_EQ(FmvGetFramesShown(), 2u);
}

TEST_F(FmvTest, MenuOkDuringPlaybackSkipsAndAPressBeforeTheStartDoesNot)
{
    TestInputManager input;
    const int32_t focus = input.AcquireFocus();
    GetPlatformServices().sceneFocus = [focus] { return focus; };
    CFilePathMapper::Create()->AddRule("Video/*", (dir.path().string() + "/*"));
    Clip(6, 0, "intro.bik");
    CFMVBehavior *const fmv = CFMVBehavior::Create();
    // Pressed (and held) before the clip starts: its trigger is cleared at open.
    input.UpdateAction(DIGITAL_INPUT_ACTION_MENU_OK, true);
    ASSERT_TRUE(fmv->PrepareStream("intro"));
    EXPECT_TRUE(fmv->GetNextFrame());
    EXPECT_TRUE(fmv->GetNextFrame());
    // Pressed again while it plays: the next step ends it.
    input.UpdateAction(DIGITAL_INPUT_ACTION_MENU_OK, false);
    input.UpdateAction(DIGITAL_INPUT_ACTION_MENU_OK, true);
    EXPECT_FALSE(fmv->GetNextFrame());
    EXPECT_EQ(FmvGetFramesShown(), 2u);
    fmv->EndStream();
    EXPECT_FALSE(FmvIsOpen());
    GetPlatformServices().sceneFocus = nullptr;
    CFilePathMapper::DestroyInstance();
}

TEST_F(FmvTest, LanguageTwoAsksForTracksZeroAndThree)
{
    EXPECT_EQ(FmvSoundTracks(0), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(FmvSoundTracks(2), (std::vector<uint32_t>{0, 3}));
    ASSERT_TRUE(FmvOpenWith(Clip(3, 4), nullptr, 2, 1.0f));
    EXPECT_EQ(FmvGetPlayer()->GetTracks(), (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(FmvGetPlayer()->GetVolume(1), -1);  // not opened
}

// A language below 0, or the largest 32-bit integer, whose track (the language plus one) would
// be no 32-bit integer, asks for the common track only, and a clip opens with that one.
TEST_F(FmvTest, ALanguageOutsideTheRangeAsksForTheCommonTrackOnly)
{
    EXPECT_EQ(FmvSoundTracks(INT32_MAX - 1), (std::vector<uint32_t>{0, 0x7FFFFFFFu}));  // the highest
    for (const int32_t language : {-1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(language);
        EXPECT_EQ(FmvSoundTracks(language), (std::vector<uint32_t>{0}));
    }
    ASSERT_TRUE(FmvOpenWith(Clip(3, 4), nullptr, -1, 1.0f));
    EXPECT_EQ(FmvGetPlayer()->GetTracks(), (std::vector<uint32_t>{0}));
    FmvClose();
}

TEST_F(FmvTest, TheVolumeIsMutedAndRestoredFromTheGain)
{
    ASSERT_TRUE(FmvOpenWith(Clip(3, 4), nullptr, 2, 0.5f));
    for (uint32_t track : {0u, 3u})
        EXPECT_EQ(FmvGetPlayer()->GetVolume(track), 16384) << track;
    FmvMute();
    for (uint32_t track : {0u, 3u})
        EXPECT_EQ(FmvGetPlayer()->GetVolume(track), 0) << track;
    FmvApplyVolumeOfGain(0.8f);
    for (uint32_t track : {0u, 3u})
        EXPECT_EQ(FmvGetPlayer()->GetVolume(track), 26214) << track;
    FmvClose();
    FmvMute();  // nothing open: nothing happens
    EXPECT_EQ(FmvVolumeOfGain(-1.0f), 0);
    EXPECT_EQ(FmvVolumeOfGain(1.0f), 32768);
}

TEST_F(FmvTest, DeactivatingTheWindowMutesAndActivatingRestoresTheGroupGains)
{
    ASSERT_EQ(LinkVideoClasses(), 1u);
    CreateSceneServices();  // the scene manager's: the window's activation reaches the video
    CAudioSystem *const audio = CAudioSystem::Create();
    for (int group : {CAudioSystem::GroupSound, CAudioSystem::GroupMusic, CAudioSystem::GroupSpeak})
        audio->SetGroupGain(group, 0.25f);
    ASSERT_TRUE(FmvOpenWith(Clip(3, 2), nullptr, 0, 1.0f));
    WindowProc({OS_MSG_ACTIVATEAPP, 0, 0});
    for (uint32_t track : {0u, 1u})
        EXPECT_EQ(FmvGetPlayer()->GetVolume(track), 0) << track;
    audio->SetGroupGain(CAudioSystem::GroupMusic, 0.5f);
    WindowProc({OS_MSG_ACTIVATEAPP, 1, 0});
    for (uint32_t track : {0u, 1u})
        EXPECT_EQ(FmvGetPlayer()->GetVolume(track), 16384) << track;
    CAudioSystem::DestroyInstance();
    DestroySceneServices();
}

TEST_F(FmvTest, OpeningWhileOpenClosesTheFirstClip)
{
    ASSERT_TRUE(FmvOpenWith(Clip(6, 0, "a.mkv"), nullptr, 0, 1.0f));
    EXPECT_TRUE(FmvFrameStep());
    ASSERT_TRUE(FmvOpenWith(Clip(2, 0, "b.mkv"), nullptr, 0, 1.0f));
    EXPECT_EQ(FmvGetPlayer()->GetFrameCount(), 2u);
    EXPECT_EQ(FmvGetFramesShown(), 0u);
}

TEST_F(FmvTest, UnreadableFilesOpenNothingAndPlayReturnsAtOnce)
{
    const std::string bad = (dir / "bad.bik").string();
    std::ofstream(bad) << "not a clip at all";
    for (const std::string &path : {bad, (dir / "missing.bik").string()}) {
        EXPECT_FALSE(FmvOpenWith(path, nullptr, 0, 1.0f)) << path;
        EXPECT_FALSE(FmvIsOpen());
        EXPECT_FALSE(FmvFrameStep());
        EXPECT_FALSE(FmvWait());
    }
    CFilePathMapper::Create()->AddRule("Video/*", (dir.path().string() + "/*"));
    CFMVBehavior *const fmv = CFMVBehavior::Create();
    EXPECT_FALSE(fmv->PrepareStream("missing"));
    fmv->PlayStream("bad");
    EXPECT_FALSE(FmvIsOpen());
    CFilePathMapper::DestroyInstance();
}

TEST_F(FmvTest, AClipNameThatIsAPathOpensNothing)
{
    // The videos' folder is a folder below the one that holds a clip a script should not reach.
    std::filesystem::create_directories(dir / "videos");
    CFilePathMapper::Create()->AddRule("Video/*", (dir.path().string() + "/videos/*"));
    Clip(5, 1, "outside.bik");
    Clip(5, 1, "videos/inside.bik");
    CFMVBehavior *const fmv = CFMVBehavior::Create();
    for (const char *name : {"../outside", "..\\outside", "videos/../../outside", "/tmp/outside", "", "C:outside"}) {
        EXPECT_FALSE(fmv->PrepareStream(name)) << name;
        EXPECT_FALSE(FmvIsOpen()) << name;
    }
    EXPECT_TRUE(fmv->PrepareStream("inside"));
    fmv->EndStream();
    CFilePathMapper::DestroyInstance();
}

TEST_F(FmvTest, PlayStreamPlaysTheClipToItsEndPacedByItsFrameRate)
{
    CFilePathMapper::Create()->AddRule("Video/*", (dir.path().string() + "/*"));
    Clip(5, 2, "short.bik");
    CFMVBehavior *const fmv = CFMVBehavior::Create();
    EXPECT_EQ(CFMVBehavior::VideoPath("short"), CFilePathMapper::GetExisting()->MapPath("Video/short.bik"));
    const auto start = std::chrono::steady_clock::now();
    fmv->PlayStream("short");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(FmvGetFramesShown(), 4u);
    // Frame 4 is due three frame times (60 ms) after the open.
    EXPECT_GE(ms.count(), 55);
    EXPECT_FALSE(FmvIsOpen());
    CFilePathMapper::DestroyInstance();
}

// A headless run turns the pacing off: a clip whose clock stands still never has a frame due,
// yet without the pacing no wait holds it, and the script's PlayStream shows every frame as the
// paced run does.
TEST_F(FmvTest, WithoutRealTimePacingNoFrameWaitsAndPlayStreamShowsEveryFrame)
{
    ASSERT_TRUE(FmvOpenWith(Clip(5, 0), nullptr, 0, 1.0f, [] { return uint64_t(1000); }));
    ASSERT_TRUE(FmvFrameStep());
    EXPECT_TRUE(FmvWait());  // frame 2 is due 20 ms after the open; the clock stands still
    FmvSetRealTimePacing(false);
    EXPECT_FALSE(FmvIsPacedByRealTime());
    EXPECT_FALSE(FmvWait());
    FmvSetRealTimePacing(true);
    EXPECT_TRUE(FmvWait());
    FmvClose();

    CFilePathMapper::Create()->AddRule("Video/*", (dir.path().string() + "/*"));
    Clip(5, 2, "unpaced.bik");
    CFMVBehavior *const fmv = CFMVBehavior::Create();
    FmvSetRealTimePacing(false);
    fmv->PlayStream("unpaced");
    EXPECT_EQ(FmvGetFramesShown(), 4u);
    EXPECT_FALSE(FmvIsOpen());
    CFilePathMapper::DestroyInstance();
}

}  // namespace
