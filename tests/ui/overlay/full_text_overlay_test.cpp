// The overlay screens' common base: its attributes, the focus and the update subscription of
// Show and Hide, the screen clock, its script face and the drawing helpers the screens share.
#include "framework/runtime/game_clocks.h"
#include "tests/support/level_sounds.h"
#include "tests/ui/overlay/overlay_fixture.h"

#include <string>
#include <vector>

namespace overlay_test {
namespace {

// A screen of the tests' own: counts its draws and, when given a title, draws it as the screens
// draw theirs.
class TestOverlay : public CFullTextOverlay {
public:
    static const char *GetScriptTypeName() { return "CTestOverlay*"; }
    static void BindScript()
    {
        CScriptBinder *const binder = CScriptBinder::GetInstance();
        binder->CreateClassTable(GetScriptTypeName());
        binder->LinkBase(GetScriptTypeName(), CFullTextOverlay::GetScriptTypeName());
    }
    explicit TestOverlay(const AttributePacket &packet) : CFullTextOverlay(packet)
    {
        PublishScriptObject(GetScriptTypeName());
    }
    const char *GetClassName() const override { return "CTestOverlay"; }
    void Draw() override
    {
        ++draws;
        if (GetTitleTextId() != 0)
            DrawWrappedCentredText(GetTitleTextId(), {}, bandX, GetTitleY(), bandWidth, TextColourOf(GetTextColour()),
                                   GetTitleScale());
    }
    // What a screen does when its entry is confirmed.
    void Select() const { PlaySelectSound(); }
    int draws = 0;
    int32_t bandX = 100;
    int32_t bandWidth = 120;
};

class FullTextOverlayTest : public OverlayTest {
protected:
    void SetUp() override
    {
        OverlayTest::SetUp();
        CScriptBinder::GetInstance()->RegisterType(TestOverlay::GetScriptTypeName(), TestOverlay::BindScript);
        Name(1, "TestScreen");
    }
    void TearDown() override
    {
        if (screen)
            screen->DeleteEntity();
        screen = nullptr;
        OverlayTest::TearDown();
    }
    // The screen made from its packet and given the packet's attributes, as the class factory
    // does.
    TestOverlay *Make(const AttributePacketWriter &writer)
    {
        const AttributePacket packet = Packet(writer);
        screen = new TestOverlay(packet);
        screen->HandleAttributes(packet);
        return screen;
    }
    TestOverlay *Make()
    {
        AttributePacketWriter writer("CTestOverlay");
        writer.InstanceId(Guid(1));
        return Make(writer);
    }
    TestOverlay *screen = nullptr;
};

// The select sound is the audio object the level had when the screen was made, played only while
// the level still has it: one the level makes later is no sound of the screen, and one its stream
// deleted is not touched.
TEST_F(FullTextOverlayTest, TheSelectSoundIsTheAudioObjectTheLevelHadWhenTheScreenWasMade)
{
    test_support::LevelSounds sounds;
    sounds.Start();
    ASSERT_FALSE(HasFatalFailure());
    test_support::LevelSounds::AddWave(CFullTextOverlay::kSelectSound);
    uint32_t n = 0;
    for (const test_support::LevelSounds::HeldCase &c : test_support::LevelSounds::kHeldCases) {
        SCOPED_TRACE(c.what);
        const auto make = [this] { Make(); };
        const auto play = [this] { screen->Select(); };
        EXPECT_EQ(sounds.HeldPlays(c, level, CFullTextOverlay::kSelectSound, Guid(0x500 + n++), make, play), c.plays);
        screen->DeleteEntity();
        screen = nullptr;
    }
    sounds.Stop();
}

struct SplitCase {
    uint32_t milliseconds;
    int32_t minutes, seconds, hundredths;
};

TEST_F(FullTextOverlayTest, SplitsMillisecondsIntoMinutesSecondsAndHundredths)
{
    const SplitCase cases[] = {
        {61234, 1, 1, 23}, {59999, 0, 59, 99}, {150500, 2, 30, 50}, {0, 0, 0, 0}, {3599990, 59, 59, 99},
    };
    for (const SplitCase &c : cases) {
        int32_t minutes = -1, seconds = -1, hundredths = -1;
        CFullTextOverlay::SplitMilliseconds(c.milliseconds, minutes, seconds, hundredths);
        EXPECT_EQ(minutes, c.minutes) << c.milliseconds;
        EXPECT_EQ(seconds, c.seconds) << c.milliseconds;
        EXPECT_EQ(hundredths, c.hundredths) << c.milliseconds;
    }
}

TEST_F(FullTextOverlayTest, TakesItsAttributesFromItsOwnSection)
{
    const float scale = 1.5f;
    AttributePacketWriter writer("CTestOverlay");
    writer.InstanceId(Guid(1));
    writer.Section("CFullTextOverlay");
    const uint32_t values[] = {30, 11, 12, 13, 14, 15, 16};
    for (uint32_t id = 0; id < 7; ++id)
        writer.CommandUInt32(id, values[id]);
    writer.CommandUInt32(CFullTextOverlay::kCmdShadow, 0);
    writer.CommandUInt32(CFullTextOverlay::kCmdTextColour, 0x80FF0000u);
    writer.CommandUInt32(CFullTextOverlay::kCmdShadowColour, 0xFF102030u);
    writer.CommandFloats(CFullTextOverlay::kCmdTitleScale, &scale, 1);
    writer.CommandUInt32(42, 7);  // unknown: skipped
    writer.Section("COther");
    writer.CommandUInt32(CFullTextOverlay::kCmdRowSpacing, 99);  // another section's
    ASSERT_NE(Make(writer), nullptr);
    EXPECT_EQ(screen->GetRowSpacing(), 30);
    EXPECT_EQ(screen->GetColumnX(), 11);
    EXPECT_EQ(screen->GetFirstRowY(), 12);
    EXPECT_EQ(screen->GetGoalXOffset(), 13);
    EXPECT_EQ(screen->GetTitleY(), 14);
    EXPECT_EQ(screen->GetControlX(), 15);
    EXPECT_EQ(screen->GetControlY(), 16);
    EXPECT_FALSE(screen->HasShadow());
    EXPECT_EQ(screen->GetShadowColour(), 0xFF102030u);
    EXPECT_EQ(screen->GetTitleScale(), 1.5f);
    // 0xAARRGGBB reaches the renderers as red, green, blue, alpha.
    const TextColour colour = CFullTextOverlay::TextColourOf(screen->GetTextColour());
    EXPECT_EQ(colour.red, 255);
    EXPECT_EQ(colour.green, 0);
    EXPECT_EQ(colour.blue, 0);
    EXPECT_EQ(colour.alpha, 128);
}

TEST_F(FullTextOverlayTest, StartsWithTheDefaults)
{
    ASSERT_NE(Make(), nullptr);
    EXPECT_FALSE(screen->IsRunning());
    EXPECT_FALSE(screen->IsSubscribed());
    EXPECT_EQ(screen->GetFocusId(), CFullTextOverlay::kNoFocus);
    EXPECT_EQ(screen->GetRowSpacing(), 20);
    EXPECT_EQ(screen->GetTextColour(), 0xFFFFFFFFu);
    EXPECT_EQ(screen->GetShadowColour(), 0xFF000000u);
    EXPECT_TRUE(screen->HasShadow());
    EXPECT_EQ(screen->GetTitleScale(), 2.0f);
}

TEST_F(FullTextOverlayTest, ShowTwiceSubscribesOnceAndOneHideUnsubscribes)
{
    ASSERT_NE(Make(), nullptr);
    screen->Show();
    screen->Show();
    EXPECT_TRUE(screen->IsSubscribed());
    Tick();
    EXPECT_EQ(screen->draws, 1);
    // The second Show gave the first focus back before taking its own.
    EXPECT_EQ(input->GetFocusIdsInUse(), 1);
    EXPECT_EQ(input->GetFocusOwner(), screen->GetFocusId());
    screen->Hide();
    EXPECT_FALSE(screen->IsSubscribed());
    Tick(3);
    EXPECT_EQ(screen->draws, 1);
}

TEST_F(FullTextOverlayTest, HideGivesEveryFocusBackEvenTheFirstId)
{
    ASSERT_NE(Make(), nullptr);
    // Nothing else holds a focus: the screen gets id 0, which must go back like any other.
    screen->Show();
    EXPECT_EQ(screen->GetFocusId(), 0);
    screen->Hide();
    EXPECT_EQ(screen->GetFocusId(), CFullTextOverlay::kNoFocus);
    EXPECT_EQ(input->GetFocusIdsInUse(), 0);
    EXPECT_EQ(input->GetFocusStackDepth(), 0);
    // Destroying a shown screen gives its focus back as well.
    screen->Show();
    EXPECT_EQ(input->GetFocusIdsInUse(), 1);
    screen->DeleteEntity();
    screen = nullptr;
    EXPECT_EQ(input->GetFocusIdsInUse(), 0);
    Tick();
}

TEST_F(FullTextOverlayTest, ShowOnARunningScreenTakesTheFocusButDoesNotSubscribe)
{
    ASSERT_NE(Make(), nullptr);
    screen->SetRunning(true);
    screen->Show();
    EXPECT_GE(screen->GetFocusId(), 0);
    EXPECT_FALSE(screen->IsSubscribed());
    Tick(2);
    EXPECT_EQ(screen->draws, 0);
    // Hidden, set not running and shown again, it runs.
    screen->Hide();
    screen->SetRunning(false);
    screen->Show();
    Tick();
    EXPECT_EQ(screen->draws, 1);
}

TEST_F(FullTextOverlayTest, TheClockRunsOnlyWhileRunningButTheScreenDrawsEveryTick)
{
    ASSERT_NE(Make(), nullptr);
    Tick(5);
    screen->Show();
    const uint32_t start = screen->GetStartTime();
    EXPECT_EQ(start, GetGameClockMs());
    EXPECT_EQ(screen->GetCurrentTime(), start);
    Tick(3);
    EXPECT_EQ(screen->draws, 3);
    EXPECT_EQ(screen->GetCurrentTime(), start);
    EXPECT_EQ(screen->GetElapsedTime(), 0u);
    screen->SetRunning(true);
    Tick(4);
    EXPECT_EQ(screen->draws, 7);
    EXPECT_EQ(screen->GetCurrentTime(), GetGameClockMs());
    EXPECT_EQ(screen->GetElapsedTime(), GetGameClockMs() - start);
    EXPECT_EQ(screen->GetElapsedTime(), 7u * 20u);
    // Paused logic raises no running tick: nothing is queued.
    CLogicManager::Pause();
    Tick(2);
    EXPECT_EQ(screen->draws, 7);
    CLogicManager::Resume();
}

TEST_F(FullTextOverlayTest, ScriptsShowRunAndHideTheScreenUnderItsInstanceName)
{
    ASSERT_NE(Make(), nullptr);
    EXPECT_EQ(Run("TestScreen:SetLevelName(12.7) TestScreen:SetControlText(34) TestScreen:Show()"
                  " TestScreen:SetRunning(true)"),
              "");
    EXPECT_EQ(screen->GetTitleTextId(), 12);
    EXPECT_EQ(screen->GetControlTextId(), 34);
    EXPECT_TRUE(screen->IsSubscribed());
    EXPECT_EQ(Eval("TestScreen:IsRunning()"), "true");
    EXPECT_EQ(Run("TestScreen:SetRunning(false) TestScreen:Hide()"), "");
    EXPECT_EQ(Eval("TestScreen:IsRunning()"), "false");
    EXPECT_FALSE(screen->IsSubscribed());
    screen->DeleteEntity();
    screen = nullptr;
    EXPECT_EQ(Eval("TestScreen"), "nil");
}

TEST_F(FullTextOverlayTest, TheTitleWrapsIntoCentredLinesTheScaledFontHeightApart)
{
    // "aaaa bb" is 66 pixels wide at scale 1, so at scale 2 the band of 120 takes each word alone.
    GameTexts(u"0001 000 aaaa bb\n");
    AttributePacketWriter writer("CTestOverlay");
    writer.InstanceId(Guid(1));
    writer.Section("CFullTextOverlay");
    writer.CommandUInt32(CFullTextOverlay::kCmdTitleY, 40);
    ASSERT_NE(Make(writer), nullptr);
    screen->SetLevelName(1);
    screen->Show();
    Tick();
    ASSERT_EQ(Texts(), (std::vector<std::string>{"aaaa", "bb"}));
    const TextRequest &first = Queue()[0];
    const TextRequest &second = Queue()[1];
    // 96 wide (4 x 12 x 2) in the band 100..220: from 112; 24 wide: from 148; 48 pixels apart.
    EXPECT_EQ(first.x, 112);
    EXPECT_EQ(first.width, 96);
    EXPECT_EQ(first.height, 48);
    EXPECT_EQ(first.y, 40);
    EXPECT_EQ(second.x, 148);
    EXPECT_EQ(second.width, 24);
    EXPECT_EQ(second.y, 88);
}

TEST_F(FullTextOverlayTest, ShadowedHelpersQueueTheShadowCopyOnlyWithTheShadowOn)
{
    ASSERT_NE(Make(), nullptr);
    WideText text;
    text.AssignNarrow("abc");
    const TextColour white = {255, 255, 255, 255};
    screen->DrawTextShadowed(text, 10, 20, white);
    ASSERT_EQ(Queue().size(), 2u);
    EXPECT_EQ(Queue()[0].x, 12);
    EXPECT_EQ(Queue()[0].y, 22);
    EXPECT_EQ(Queue()[0].colour.red, 0);
    EXPECT_EQ(Queue()[0].colour.alpha, 255);
    EXPECT_EQ(Queue()[1].x, 10);
    EXPECT_EQ(Queue()[1].width, 30);
    texts->Clear();

    AttributePacketWriter writer("CTestOverlay");
    writer.InstanceId(Guid(1));
    writer.Section("CFullTextOverlay");
    writer.CommandUInt32(CFullTextOverlay::kCmdShadow, 0);
    screen->HandleAttributes(Packet(writer));
    screen->DrawTextShadowed(text, 10, 20, white);
    screen->DrawRightAlignedTextShadowed("abc", 100, 20, white);
    ASSERT_EQ(Queue().size(), 2u);
    // Right-aligned: ends at x.
    EXPECT_EQ(Queue()[1].x, 70);
}

TEST_F(FullTextOverlayTest, DrawImageQueuesTheImageScaledForAFourByThreeFrame)
{
    RwTexture *const texture = RwTextureCreate(RwRasterCreate(64, 48, 0, rwRASTERTYPETEXTURE));
    images->AddImage(texture, "clock.png");
    RwTextureDestroy(texture);
    CFullTextOverlay::DrawImage(0, 10.0f, 20.0f, 1.0f, 0.75f);
    ASSERT_EQ(images->GetQueue().size(), 1u);
    const ImageRequest &request = images->GetQueue()[0];
    EXPECT_EQ(request.image, 0);
    EXPECT_EQ(request.destination.x, 10.0f);
    EXPECT_EQ(request.destination.y, 20.0f);
    EXPECT_EQ(request.destination.w, 64.0f);
    EXPECT_FLOAT_EQ(request.destination.h, 48.0f);
    EXPECT_EQ(request.colour.alpha, 255);
    images->UnloadImages();
}

}  // namespace
}  // namespace overlay_test
