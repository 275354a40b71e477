// The briefing screen: its layout by the screen and font size, the goal's value and icon by the
// level's kind, the shadow copies and its script face.
#include "game/flow/gameplay_flow.h"
#include "tests/ui/overlay/overlay_fixture.h"
#include "ui/overlay/briefing_screen.h"

#include <limits>
#include <string>
#include <vector>

namespace overlay_test {
namespace {

class BriefingScreenTest : public OverlayTest {
protected:
    void SetUp() override
    {
        OverlayTest::SetUp();
        Resize(1024, 768);  // and the test ground's 24-pixel font
        GameTexts(u"0010 000 aaaa bbbb\n0011 000 ab\n0012 000 abc\n");
        Name(0x41, "Briefing");
        CScriptBinder::GetInstance()->BindType(CBriefingScreen::GetScriptTypeName());
    }
    void TearDown() override
    {
        CGameplayFlow::DestroyInstance();
        images->UnloadImages();
        OverlayTest::TearDown();
    }
    CBriefingScreen *Make(bool shadow = true, uint32_t rowSpacing = 0)
    {
        AttributePacketWriter writer("CBriefingScreen");
        writer.InstanceId(Guid(0x41));
        writer.Section("CFullTextOverlay");
        writer.CommandUInt32(CFullTextOverlay::kCmdShadow, shadow ? 1 : 0);
        if (rowSpacing)
            writer.CommandUInt32(CFullTextOverlay::kCmdRowSpacing, rowSpacing);
        screen = dynamic_cast<CBriefingScreen *>(Create(writer));
        if (screen) {
            screen->SetBriefing(10, 7);
            screen->SetLevelName(11);
            screen->SetControlText(12);
        }
        return screen;
    }
    // The level's goal: its kind and the command that sets its target.
    void Goal(uint32_t kind, uint32_t command = 0, uint32_t value = 0)
    {
        CGameplayFlow *const flow = CGameplayFlow::Create();
        AttributePacketWriter writer("CGameplayFlow");
        writer.InstanceId(Guid(0x50));
        writer.Section("CGameplayFlow");
        writer.CommandUInt32(CGameplayFlow::kCmdKind, kind);
        if (command)
            writer.CommandUInt32(command, value);
        flow->HandleAttributes(Packet(writer));
    }
    void Clock()
    {
        RwTexture *const texture = RwTextureCreate(RwRasterCreate(64, 48, 0, rwRASTERTYPETEXTURE));
        images->AddImage(texture, "Clock.png");
        RwTextureDestroy(texture);
    }
    std::vector<const TextRequest *> All(const std::string &text) const
    {
        std::vector<const TextRequest *> found;
        for (const TextRequest &request : Queue()) {
            std::string line;
            for (uint16_t code : request.text.Codes())
                line.push_back(char(code));
            if (line == text)
                found.push_back(&request);
        }
        return found;
    }
    CBriefingScreen *screen = nullptr;
};

TEST_F(BriefingScreenTest, ShowsTheTimeLimitAsMinutesAndSeconds)
{
    EXPECT_EQ(CBriefingScreen::TimeLimitText(150.5f), "02:30");
    EXPECT_EQ(CBriefingScreen::TimeLimitText(3599.99f), "59:59");
    EXPECT_EQ(CBriefingScreen::TimeLimitText(0.0f), "00:00");
    EXPECT_EQ(CBriefingScreen::TimeLimitText(-5.0f), "00:00");
}

// The flow holds the limit in 32-bit milliseconds; its longest comes back a little beyond them
// once in seconds and multiplied again, and anything longer still shows as the longest.
TEST_F(BriefingScreenTest, ALimitBeyondTheMillisecondRangeShowsAsTheLongest)
{
    const float longest = float(UINT32_MAX) * 0.001f;
    for (float seconds : {longest, 5.0e6f, 1.0e30f, std::numeric_limits<float>::infinity()})
        EXPECT_EQ(CBriefingScreen::TimeLimitText(seconds), "71582:47") << seconds;
    EXPECT_EQ(CBriefingScreen::TimeLimitText(std::numeric_limits<float>::quiet_NaN()), "00:00");
}

// A body taller than the screen, or wider, is still centred on it: the part that fits is seen.
TEST_F(BriefingScreenTest, ABodyLargerThanTheScreenStaysCentredOnIt)
{
    ASSERT_NE(Make(true, 78), nullptr);  // a body 780 high
    screen->Show();
    struct Case {
        int width, height;
        int32_t x, y;
    };
    const Case cases[] = {
        {1024, 768, 222, (768 - 780) / 2 + 15},         // higher than the screen
        {560, 768, (560 - 600) / 2 + 10, (768 - 780) / 2 + 15},  // and wider
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        Resize(c.width, c.height);
        Tick();
        const TextRequest *const body = Find("aaaa bbbb");
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->x, c.x);
        EXPECT_EQ(body->y, c.y);
        EXPECT_GE(body->y, 0);
        EXPECT_LT(body->y, c.height);
    }
}

TEST_F(BriefingScreenTest, LaysItselfOutOnATenTwentyFourBySevenSixtyEightScreen)
{
    Goal(CGameplayFlow::GAMEPLAY_TIMERUN, CGameplayFlow::kCmdTimeLimit, 150);
    Clock();
    ASSERT_NE(Make(), nullptr);
    screen->Show();
    Tick();
    // The body rectangle starts at (222, 299), 600 wide: one line of 102 pixels.
    const TextRequest *const body = Find("aaaa bbbb");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->x, 222);
    EXPECT_EQ(body->y, 299);
    // The title, centred in the band 242..837 at y 134 at scale 2, after its shadow.
    const std::vector<const TextRequest *> title = All("ab");
    ASSERT_EQ(title.size(), 2u);
    EXPECT_EQ(title[0]->x, 244 + 297 - 18);
    EXPECT_EQ(title[0]->y, 136);
    EXPECT_EQ(title[0]->colour.red, 0);
    EXPECT_EQ(title[1]->x, 242 + 297 - 18);
    EXPECT_EQ(title[1]->y, 134);
    EXPECT_EQ(title[1]->width, 36);
    EXPECT_EQ(title[1]->colour.red, 255);
    // The hint, yellow, ends at x 835, y 589.
    const TextRequest *const hint = Find("abc");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->x + hint->width, 835);
    EXPECT_EQ(hint->y, 589);
    EXPECT_EQ(hint->colour.blue, 0);
    EXPECT_EQ(screen->GetControlX(), 835);
    EXPECT_EQ(screen->GetControlY(), 589);
    // The goal: 02:30 at y 514, its shadow first; the clock beside it.
    const std::vector<const TextRequest *> goal = All("02:30");
    ASSERT_EQ(goal.size(), 2u);
    EXPECT_EQ(goal[0]->y, 516);
    EXPECT_EQ(goal[1]->y, 514);
    EXPECT_EQ(goal[1]->height, 48);
    ASSERT_EQ(images->GetQueue().size(), 1u);
    const ImageRequest &icon = images->GetQueue()[0];
    EXPECT_FLOAT_EQ(icon.destination.x, 512.0f - 64.0f * 1.1f);
    EXPECT_EQ(icon.destination.y, 519.0f);
    EXPECT_EQ(icon.destination.w, 64.0f);
    EXPECT_FLOAT_EQ(icon.destination.h, 48.0f);
}

// The goal icons are looked up when the screen is made: one the level loads later is not found.
TEST_F(BriefingScreenTest, AnIconLoadedAfterTheScreenWasMadeIsNotDrawn)
{
    Goal(CGameplayFlow::GAMEPLAY_TIMERUN, CGameplayFlow::kCmdTimeLimit, 150);
    ASSERT_NE(Make(), nullptr);
    Clock();
    screen->Show();
    Tick();
    EXPECT_EQ(All("02:30").size(), 2u);
    EXPECT_TRUE(images->GetQueue().empty());
}

TEST_F(BriefingScreenTest, TheGoalFollowsTheLevelsKind)
{
    struct Case {
        uint32_t kind, command, value;
        const char *text;
    };
    const Case cases[] = {
        {CGameplayFlow::GAMEPLAY_KILLROBOTS, CGameplayFlow::kCmdTargetRobots, 12, "12"},
        {CGameplayFlow::GAMEPLAY_COLLECTPOINTS, CGameplayFlow::kCmdTargetPoints, 3000, "3000"},
        {CGameplayFlow::GAMEPLAY_TIMERUN, CGameplayFlow::kCmdTimeLimit, 3599, "59:59"},
    };
    for (const Case &c : cases) {
        Goal(c.kind, c.command, c.value);
        const char *image = nullptr;
        EXPECT_EQ(CBriefingScreen::GoalText(&image), c.text);
        EXPECT_NE(image, nullptr);
        CGameplayFlow::DestroyInstance();
    }
}

TEST_F(BriefingScreenTest, TheBossFightQueuesAnEmptyGoalAndNoIcon)
{
    Goal(CGameplayFlow::GAMEPLAY_BOSSFIGHT);
    Clock();
    ASSERT_NE(Make(), nullptr);
    screen->Show();
    Tick();
    EXPECT_EQ(All("").size(), 2u);
    EXPECT_TRUE(images->GetQueue().empty());
}

TEST_F(BriefingScreenTest, WithoutTheShadowNeitherTitleNorGoalHasACopy)
{
    Goal(CGameplayFlow::GAMEPLAY_TIMERUN, CGameplayFlow::kCmdTimeLimit, 90);
    ASSERT_NE(Make(false), nullptr);
    screen->Show();
    Tick();
    EXPECT_EQ(All("ab").size(), 1u);
    EXPECT_EQ(All("01:30").size(), 1u);
    // The body and the hint never have one.
    EXPECT_EQ(All("aaaa bbbb").size(), 1u);
    EXPECT_EQ(All("abc").size(), 1u);
    // An icon whose image the level lacks is not drawn.
    EXPECT_TRUE(images->GetQueue().empty());
}

TEST_F(BriefingScreenTest, ScriptsSetTheBriefingAndDriveTheScreen)
{
    ASSERT_NE(Make(), nullptr);
    EXPECT_EQ(Run("Briefing:SetBriefing(21.9, 3) Briefing:SetLevelName(11) Briefing:Show()"
                  " Briefing:SetRunning(true)"),
              "");
    EXPECT_EQ(screen->GetBriefingTextId(), 21);
    EXPECT_EQ(screen->GetBriefingValue(), 3);
    EXPECT_TRUE(screen->IsSubscribed());
    EXPECT_EQ(Eval("Briefing:IsRunning()"), "true");
    Tick();
    EXPECT_EQ(All("ab").size(), 2u);
    EXPECT_EQ(Run("Briefing:Hide()"), "");
    Tick();
    EXPECT_TRUE(Queue().empty());
}

}  // namespace
}  // namespace overlay_test
