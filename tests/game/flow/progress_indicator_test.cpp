// The loading screen: where its picture and bar stand and how far they are drawn at a progress,
// its tip choice, and the entity as a level stream makes it (its attributes, its script face,
// the images of a load and their release once the level is in).
#include "engine/core/image.h"
#include "engine/core/png_image.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/shell/main_loop.h"
#include "game/flow/progress_indicator.h"
#include "tests/game/flow/flow_fixture.h"

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace flow_test {
namespace {

TEST(ProgressScreen, AtHalfWayThePictureIsHalfOpaqueAndTheBarHalfFilled)
{
    struct Case {
        float progress;
        uint8_t alpha;
    };
    const Case cases[] = {{0.0f, 0}, {0.5f, 127}, {0.25f, 63}, {1.0f, 255}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.progress);
        EXPECT_EQ(ProgressPictureQuad(640, kProgressPictureBox, c.progress).alpha, c.alpha);
    }
    const ProgressQuad bar = ProgressBarBackground(640, kProgressBarBox);
    const ProgressQuad fill = ProgressBarFill(640, kProgressBarBox, 0.5f);
    EXPECT_FLOAT_EQ(fill.left, bar.left);
    EXPECT_FLOAT_EQ(fill.right - fill.left, (bar.right - bar.left) / 2.0f);
    EXPECT_FLOAT_EQ(fill.u1, 0.5f);  // the fill image is cut at half, not squeezed
    EXPECT_FLOAT_EQ(fill.v1, 1.0f);
    EXPECT_EQ(fill.alpha, 255);
    EXPECT_FLOAT_EQ(ProgressBarFill(640, kProgressBarBox, 0.0f).right, bar.left);
}

// The picture is centred across and 4:3 whatever the screen's height: every position comes from
// the width.
TEST(ProgressScreen, ThePictureAndBarStandWhereTheWidthSays)
{
    const ProgressQuad picture = ProgressPictureQuad(640, kProgressPictureBox, 1.0f);
    EXPECT_FLOAT_EQ(picture.left, (640.0f - 448.0f) / 2.0f);
    EXPECT_FLOAT_EQ(picture.right, (640.0f + 448.0f) / 2.0f);
    EXPECT_NEAR(picture.top, 640.0f * 0.048f, 1e-3f);
    EXPECT_NEAR(picture.bottom - picture.top, 448.0f * 0.75f, 1e-3f);
    const ProgressQuad bar = ProgressBarBackground(640, kProgressBarBox);
    EXPECT_NEAR(bar.right - bar.left, 640.0f * 0.48f, 1e-3f);
    EXPECT_NEAR(bar.top, 640.0f * 0.53f, 1e-3f);
    EXPECT_NEAR(bar.bottom, 640.0f * 0.58f, 1e-3f);
}

TEST(ProgressScreen, TheTipIsNever1400Or1401)
{
    uint32_t state = 12345;
    const auto random = [&state] { return state = state * 1103515245u + 12345u, state >> 16; };
    std::set<int64_t> chosen;
    for (int i = 0; i < 200; ++i)
        chosen.insert(ChooseProgressTip(1398, 4, random));
    EXPECT_EQ(chosen, (std::set<int64_t>{1398, 1399}));
    // Draws that land on an excluded id are drawn again.
    std::vector<uint32_t> draws = {2, 3, 5};
    size_t next = 0;
    EXPECT_EQ(ChooseProgressTip(1398, 4, [&] { return draws[next++]; }), 1399);
    EXPECT_EQ(next, 3u);
}

TEST(ProgressScreen, ATipRangeWithNothingToDrawGivesNoTip)
{
    const auto random = [] { return 7u; };
    EXPECT_EQ(ChooseProgressTip(1398, 0, random), -1);
    EXPECT_EQ(ChooseProgressTip(1400, 1, random), -1);
    EXPECT_EQ(ChooseProgressTip(1401, 1, random), -1);
    EXPECT_EQ(ChooseProgressTip(1400, 2, random), -1);
    EXPECT_EQ(ChooseProgressTip(1400, 3, [] { return 2u; }), 1402);
    EXPECT_EQ(ChooseProgressTip(10, 1, random), 10);
}

RwsGuid ScreenGuid(uint32_t n) { return RwsGuid{{n, 0x10ADu, 0x0001u, 0x0002u}}; }

class ProgressIndicatorTest : public FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        LinkProgressIndicatorClasses();
        EntityNameRecord record = {};
        record.guid = ScreenGuid(1);
        std::strcpy(record.name, "LoadingScreen");
        names.push_back(record);
        EntityRegistry::SetEntityNameList(names.data(), names.size());
    }
    void TearDown() override
    {
        if (screen)
            screen->DeleteEntity();
        EntityRegistry::SetEntityNameList(nullptr, 0);
        FlowTest::TearDown();
    }
    CProgressIndicator *Make(uint32_t firstTip, uint32_t tipCount)
    {
        AttributePacketWriter writer("CProgressIndicator");
        writer.InstanceId(ScreenGuid(1));
        writer.Section("CProgressIndicator");
        writer.CommandUInt32(CProgressIndicator::kCmdFirstTipId, firstTip);
        writer.CommandUInt32(CProgressIndicator::kCmdTipCount, tipCount);
        if (!CreateFromLevelStream(writer.Finish(), true))
            return nullptr;
        screen = dynamic_cast<CProgressIndicator *>(EntityRegistry::FindById(ScreenGuid(1)));
        return screen;
    }
    std::vector<EntityNameRecord> names;
    CProgressIndicator *screen = nullptr;
};

TEST_F(ProgressIndicatorTest, ALevelStreamMakesItAndScriptsNameThePictureAndTitle)
{
    ASSERT_NE(Make(1398, 4), nullptr);
    EXPECT_EQ(screen->GetFirstTipId(), 1398u);
    EXPECT_EQ(screen->GetTipCount(), 4u);
    EXPECT_TRUE(screen->IsActive());
    EXPECT_EQ(screen->GetTitleTextId(), 200);
    EXPECT_EQ(screen->GetTipId(), 206u);
    EXPECT_FALSE(screen->HasPicture());
    EXPECT_FALSE(screen->AreTipsEnabled());

    ASSERT_EQ(Run("LoadingScreen:InitProgressBar('demo', 201) LoadingScreen:EnableTips()"), "");
    EXPECT_EQ(screen->GetPictureName(), "demo");
    EXPECT_EQ(screen->GetTitleTextId(), 201);
    EXPECT_TRUE(screen->HasPicture());
    EXPECT_TRUE(screen->AreTipsEnabled());
    // An empty name hides the picture, the title and the tips.
    ASSERT_EQ(Run("LoadingScreen:InitProgressBar('', 200) LoadingScreen:DisableTips()"), "");
    EXPECT_FALSE(screen->HasPicture());
    EXPECT_FALSE(screen->AreTipsEnabled());
    // The tips are the screen's own range: a script names no others.
    EXPECT_EQ(Eval("LoadingScreen.SetLevelTips == nil"), "true");
}

// The progress events of a load set the progress; the images of the load go with the first frame
// that is the game's own and are read again when the next load starts.
TEST_F(ProgressIndicatorTest, TheLoadsEventsDriveItAndTheGamesFirstFrameEndsIt)
{
    ASSERT_NE(Make(1398, 4), nullptr);
    LoadStartedEvent.Raise();
    EXPECT_TRUE(screen->IsActive());
    EXPECT_EQ(screen->GetProgress(), 0.0f);
    LoadProgressEvent.Raise(0.5f);
    EXPECT_EQ(screen->GetProgress(), 0.5f);
    LoadProgressEvent.Raise(1.0f);
    EXPECT_EQ(screen->GetProgress(), 1.0f);
    EXPECT_TRUE(screen->IsActive());  // the loading time may follow
    CameraRenderEvent.Raise(nullptr);
    EXPECT_FALSE(screen->IsActive());
    EXPECT_FALSE(screen->HoldsImages());
    LoadStartedEvent.Raise();
    EXPECT_TRUE(screen->IsActive());
    EXPECT_EQ(screen->GetProgress(), 0.0f);
}

// A one-pixel picture at the path given under the drive (its folders made).
void WritePicture(const engine_test::ScratchDrive &drive, const std::string &path)
{
    std::filesystem::create_directories((drive / path).parent_path());
    RwImage *const image = RwImageCreate(1, 1, 32);
    ASSERT_NE(image, nullptr);
    RwImageAllocatePixels(image);
    std::memset(image->cpPixels, 0xFF, 4);
    EXPECT_NE(RtPNGImageWrite(image, path.c_str()), nullptr) << path;
    RwImageDestroy(image);
}

// A picture name is a file name in the loading pictures' folder: a name that holds a path ('/',
// '\', ':' or "..") reads no file, whatever it would reach, and the screen draws only its bar;
// a plain name reads its picture.
TEST_F(ProgressIndicatorTest, APictureNameHoldingAPathReadsNoFile)
{
    engine_test::ScratchDrive drive;
    ASSERT_TRUE(drive.Mount());
    for (const char *path : {"Graphics/LoadScr/lgrey.png", "Graphics/LoadScr/lgreen.png", "Graphics/LoadScr/plain.png",
                             "Graphics/LoadScr/sub/plain.png", "Graphics/LoadScr/sub/plainb.png",
                             "Graphics/LoadScr/x:plain.png", "Graphics/secret.png"})
        WritePicture(drive, path);
    ASSERT_NE(Make(0, 0), nullptr);
    const struct {
        const char *name;
        bool read;
    } cases[] = {
        {"plain", true},    {"sub/plain", false}, {"sub\\plain", false},
        {"x:plain", false}, {"../secret", false}, {"..\\secret", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Run(std::string("LoadingScreen:InitProgressBar([[") + c.name + "]], 200)"), "");
        LoadStartedEvent.Raise();
        EXPECT_EQ(screen->HoldsPicture(), c.read);
        EXPECT_TRUE(screen->HoldsImages());  // the bar
        CameraRenderEvent.Raise(nullptr);    // the game's first frame lets the images go
        ASSERT_FALSE(screen->HoldsImages());
    }
}

TEST_F(ProgressIndicatorTest, ItsScriptGlobalGoesWithIt)
{
    ASSERT_NE(Make(0, 0), nullptr);
    EXPECT_EQ(Eval("LoadingScreen ~= nil"), "true");
    screen->DeleteEntity();
    screen = nullptr;
    EXPECT_EQ(Eval("LoadingScreen == nil"), "true");
}

}  // namespace
}  // namespace flow_test
