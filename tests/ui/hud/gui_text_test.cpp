// The GUI text behaviour: its place (with the corrections some names get), the fade and what
// it queues with the text renderer.
#include "tests/ui/hud/gui_fixture.h"
#include "ui/hud/gui_text.h"
#include "ui/text/text_renderer.h"

using namespace hud_test;

namespace {

// Creates a text entity from a packet under a chosen name, gives it the string "12" and checks its
// position, its fade and what a tick queues with the text renderer. The name matters because some
// names have their position corrected. The text renderer exists from SetUp to TearDown, inside the
// lifetime of the base fixture, and a text must be shown before a tick queues it.
class GuiTextTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        texts = CTextRenderer::Create();
    }
    void TearDown() override
    {
        CTextRenderer::DestroyInstance();
        GuiTest::TearDown();
    }
    CGUITextBehaviour *MakeText(const char *name, float x, float y)
    {
        Name(0x30, name);
        AttributePacketWriter writer("CGUITextBehaviour");
        writer.InstanceId(Guid(0x30));
        writer.Section("CGUITextBehaviour")
            .CommandFloats(CGUITextBehaviour::kCmdX, &x, 1)
            .CommandFloats(CGUITextBehaviour::kCmdY, &y, 1);
        auto *const text = dynamic_cast<CGUITextBehaviour *>(Create(writer));
        if (text) {
            WideText value;
            value.AssignNarrow("12");
            text->SetText(value);
        }
        return text;
    }
    int32_t DrawnTop()
    {
        // Emptied by hand so that entry 0 comes from this tick and not from an earlier one; -1
        // stands for nothing drawn.
        texts->Clear();
        Tick();
        return texts->GetQueue().empty() ? -1 : texts->GetQueue()[0].y;
    }
    CTextRenderer *texts = nullptr;
};

TEST_F(GuiTextTest, TimerReadOutsMovePerScreenHeight)
{
    // Frame height and the shift in pixels from the middle: 1024 gives 512 + 5 = 517, 768 gives
    // 384 - 1 = 383, and 720 is not shifted.
    const std::pair<int, int32_t> cases[] = {{1024, 5}, {600, 3}, {768, -1}, {960, 4}, {720, 0}};
    for (const auto &[height, shift] : cases) {
        Screen(800, height);
        CGUITextBehaviour *const timer = MakeText("GUITimerValues", 0.5f, 0.5f);
        ASSERT_NE(timer, nullptr);
        timer->Show(true);
        EXPECT_EQ(DrawnTop(), height / 2 + shift) << height;
        // The next round reuses Guid(0x30) and Screen overwrites the camera pointer, so both are
        // released here. The main camera is unset before its camera is destroyed, and the null
        // pointer keeps TearDown from destroying it again.
        level.DeleteMade();
        SetMainCamera(nullptr);
        RwRasterDestroy(RwCameraGetRaster(camera));
        RwCameraDestroy(camera);
        camera = nullptr;
    }
}

TEST_F(GuiTextTest, OtherNamesKeepTheirPlace)
{
    Screen(800, 1024);
    // The match is by exact case: at this height "GUITimerValues" would be drawn at 517.
    CGUITextBehaviour *const text = MakeText("guitimervalues", 0.5f, 0.5f);
    ASSERT_NE(text, nullptr);
    text->Show(true);
    EXPECT_EQ(DrawnTop(), 512);
}

TEST_F(GuiTextTest, TheColonMovesRightAndUp)
{
    Screen(800, 600);
    CGUITextBehaviour *const colon = MakeText("GUITimerValuesColon", 0.5f, 0.5f);
    ASSERT_NE(colon, nullptr);
    EXPECT_FLOAT_EQ(colon->GetX(), 0.505f);
    // The 0.005 equals the 3 pixels of 600 that the timer's digits move down; the colon sits
    // 0.00375 above that, at 0.50125.
    EXPECT_FLOAT_EQ(colon->GetY(), 0.5f - 0.00375f + 0.005f);
}

TEST_F(GuiTextTest, HalfOpacityDrawsAlpha128)
{
    CGUITextBehaviour *const text = MakeText("Label", 0.1f, 0.1f);
    ASSERT_NE(text, nullptr);
    text->Show(true);
    text->SetLinearAnimationTargetAlpha(0.0f, 0.5f);
    Tick();
    ASSERT_EQ(texts->GetQueue().size(), 1u);
    // 0.5 x 255 is 127.5, which comes out as 128 here, while the icon's alpha for the same opacity
    // is 127.
    EXPECT_EQ(texts->GetQueue()[0].colour.alpha, 128);
    EXPECT_EQ(texts->GetQueue()[0].colour.red, 41);
    EXPECT_EQ(texts->GetQueue()[0].colour.green, 255);
}

TEST_F(GuiTextTest, AHalfSecondRampStepsByFourHundredthsAndEndsAtZero)
{
    CGUITextBehaviour *const text = MakeText("Label", 0.1f, 0.1f);
    ASSERT_NE(text, nullptr);
    text->Show(true);
    text->SetLinearAnimationTargetAlpha(0.5f, 0.0f);
    Tick();
    EXPECT_NEAR(text->GetOpacity(), 0.96f, 1e-5f);
    // Half a second is 25 steps of 0.04. With the tick above this makes 26, one past the last
    // step, so the opacity is exactly 0.
    Tick(25);
    EXPECT_EQ(text->GetOpacity(), 0.0f);
}

TEST_F(GuiTextTest, NothingIsQueuedWhileHidden)
{
    CGUITextBehaviour *const text = MakeText("Label", 0.1f, 0.1f);
    ASSERT_NE(text, nullptr);
    Tick();
    EXPECT_TRUE(texts->GetQueue().empty());
    ASSERT_EQ(Run("Label:Show(true)\n Label:SetPosX(0.5)"), "");
    EXPECT_FLOAT_EQ(text->GetX(), 0.5f);
    Tick();
    EXPECT_EQ(texts->GetQueue().size(), 1u);
}

}  // namespace
