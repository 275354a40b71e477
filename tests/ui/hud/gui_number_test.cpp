// The GUI number behaviour: digits from a strip of ten cells, alignment, size and the fade.
#include "framework/entities/attribute_handler.h"
#include "tests/ui/hud/gui_fixture.h"
#include "ui/hud/gui_number.h"

#include <limits>

using namespace hud_test;

namespace {

class GuiNumberTest : public GuiTest {
protected:
    // A number named "Score" drawing from a 230 x 64 strip (cells of 23 texels).
    CGUINumberBehaviour *MakeNumber(uint32_t alignment = 0, float x = 0.85f, bool withTexture = true)
    {
        LoadTexture("Other", 0x200, 4, 4);
        LoadTexture("Digits", 0x201, 230, 64);
        LoadImages({0x200, 0x201});
        Name(0x20, "Score");
        AttributePacketWriter writer("CGUINumberBehaviour");
        writer.InstanceId(Guid(0x20));
        if (withTexture)
            writer.Section("CSystemCommands").CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(0x201));
        writer.Section("CGUINumberBehaviour")
            .CommandFloats(CGUINumberBehaviour::kCmdX, &x, 1)
            .CommandUInt32(CGUINumberBehaviour::kCmdAlignment, alignment);
        return dynamic_cast<CGUINumberBehaviour *>(Create(writer));
    }
};

TEST_F(GuiNumberTest, AFreshNumberShowsOneThousand)
{
    Screen(800, 600);
    CGUINumberBehaviour *const number = MakeNumber();
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->GetImageId(), 1);
    number->Show(true);
    Tick();
    ASSERT_EQ(images->GetQueue().size(), 4u);
    const float cells[] = {23.0f, 0.0f, 0.0f, 0.0f};
    for (size_t i = 0; i < 4; ++i) {
        const ImageRequest &r = images->GetQueue()[i];
        EXPECT_EQ(r.image, 1);
        EXPECT_FLOAT_EQ(r.source.x, cells[i]) << i;
        EXPECT_FLOAT_EQ(r.source.w, 23.0f);
        EXPECT_FLOAT_EQ(r.source.h, 64.0f);
        EXPECT_FLOAT_EQ(r.destination.x, 680.0f + 160.0f * static_cast<float>(i)) << i;
        EXPECT_FLOAT_EQ(r.destination.w, 160.0f);
    }
    // The digit keeps the cell's shape, measured on the screen height: 64 x 600 x 0.2 / 23.
    EXPECT_FLOAT_EQ(images->GetQueue()[0].destination.h, 64.0f * 600.0f * 0.2f / 23.0f);
    EXPECT_FLOAT_EQ(number->GetW(), 640.0f);
}

TEST_F(GuiNumberTest, DigitCounts)
{
    CGUINumberBehaviour *const number = MakeNumber();
    ASSERT_NE(number, nullptr);
    number->Show(true);
    const std::pair<int, size_t> cases[] = {{0, 1}, {1234, 4}, {-56, 2}, {-2147483647 - 1, 10}};
    for (const auto &[value, digits] : cases) {
        number->SetNumber(value);
        Tick();
        EXPECT_EQ(images->GetQueue().size(), digits) << value;
        for (const ImageRequest &r : images->GetQueue()) {
            EXPECT_GE(r.source.x, 0.0f) << value;  // never a cell outside the strip
            EXPECT_LE(r.source.x, 9.0f * 23.0f) << value;
        }
    }
}

// The strip holds the ten digits only: the minus of a negative number keeps its place in the
// row and draws nothing (the renderer's wrapping would show a cell of the strip in its place).
TEST_F(GuiNumberTest, ANegativeNumbersMinusKeepsItsPlaceAndDrawsNothing)
{
    Screen(800, 600);
    CGUINumberBehaviour *const number = MakeNumber();
    ASSERT_NE(number, nullptr);
    number->Show(true);
    number->SetNumber(-56);
    EXPECT_EQ(number->GetNumberText(), "-56");
    EXPECT_FLOAT_EQ(number->GetW(), 3.0f * 160.0f);
    Tick();
    ASSERT_EQ(images->GetQueue().size(), 2u);
    const float cells[] = {5.0f * 23.0f, 6.0f * 23.0f};
    for (size_t i = 0; i < 2; ++i) {
        const ImageRequest &r = images->GetQueue()[i];
        EXPECT_FLOAT_EQ(r.source.x, cells[i]) << i;
        EXPECT_FLOAT_EQ(r.destination.x, 680.0f + 160.0f * static_cast<float>(i + 1)) << i;
    }
}

TEST_F(GuiNumberTest, RightAlignedDigitsEndAtX)
{
    Screen(800, 600);
    CGUINumberBehaviour *const number = MakeNumber(1, 0.85f);
    ASSERT_NE(number, nullptr);
    number->Show(true);
    number->SetNumber(42);
    Tick();
    ASSERT_EQ(images->GetQueue().size(), 2u);
    const ImageRect &last = images->GetQueue()[1].destination;
    EXPECT_FLOAT_EQ(last.x + last.w, 0.85f * 800.0f);
}

TEST_F(GuiNumberTest, TheRampReachesZeroOnTheThirteenthTick)
{
    CGUINumberBehaviour *const number = MakeNumber();
    ASSERT_NE(number, nullptr);
    number->Show(true);
    number->SetLinearAnimationTargetAlpha(0.25f, 0.0f);
    Tick();
    EXPECT_NEAR(number->GetOpacity(), 0.92f, 1e-5f);
    Tick(11);
    EXPECT_GT(number->GetOpacity(), 0.0f);
    Tick();
    EXPECT_EQ(number->GetOpacity(), 0.0f);
    EXPECT_EQ(number->GetAlphaByte(), 0);
}

TEST_F(GuiNumberTest, ARestartedRampStartsFromTheLastDrawnByte)
{
    CGUINumberBehaviour *const number = MakeNumber();
    ASSERT_NE(number, nullptr);
    number->Show(true);
    number->SetLinearAnimationTargetAlpha(0.25f, 0.0f);
    Tick(3);  // 0.76, drawn as 193
    EXPECT_EQ(number->GetAlphaByte(), 193);
    number->SetLinearAnimationTargetAlpha(0.0f, 1.0f);
    EXPECT_EQ(number->GetAlphaByte(), 193);
    Tick();
    EXPECT_EQ(number->GetAlphaByte(), 255);
}

// A ramp with no time to run puts the opacity on its target at the next tick; so does a time a
// script cannot mean (below nought, or no number), and the opacity stays there.
TEST_F(GuiNumberTest, ARampWithNoTimeOrLessPutsTheOpacityOnItsTargetAtTheNextTick)
{
    CGUINumberBehaviour *const number = MakeNumber();
    ASSERT_NE(number, nullptr);
    number->Show(true);
    const float times[] = {0.0f, -0.5f, -4.0f, std::numeric_limits<float>::quiet_NaN()};
    for (const float time : times) {
        for (const float target : {0.25f, 1.0f}) {
            number->SetLinearAnimationTargetAlpha(time, target);
            Tick();
            EXPECT_EQ(number->GetOpacity(), target) << time << " to " << target;
            EXPECT_EQ(number->GetAlphaByte(), int(target * 255.0f)) << time << " to " << target;
            Tick(50);
            EXPECT_EQ(number->GetOpacity(), target) << time << " to " << target;
        }
    }
}

TEST_F(GuiNumberTest, WithoutATextureImageZeroAndTheStartSizes)
{
    Screen(800, 600);
    CGUINumberBehaviour *const number = MakeNumber(0, 0.85f, false);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->GetImageId(), 0);
    EXPECT_FLOAT_EQ(number->GetH(), 64.0f * 600.0f * 0.2f / 23.0f);
}

// A strip whose cells the level gives no width has no height to scale by: the number is 0 high,
// to code, to scripts and as drawn, never a number that is none.
TEST_F(GuiNumberTest, ACellWidthOfNoughtMakesTheDigitsNoughtHigh)
{
    LoadTexture("Digits", 0x201, 230, 64);
    LoadImages({0x201});
    Name(0x21, "Flat");
    AttributePacketWriter writer("CGUINumberBehaviour");
    writer.InstanceId(Guid(0x21));
    writer.Section("CSystemCommands").CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(0x201));
    writer.Section("CGUINumberBehaviour").CommandUInt32(CGUINumberBehaviour::kCmdCellWidth, 0);
    CGUINumberBehaviour *const number = dynamic_cast<CGUINumberBehaviour *>(Create(writer));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->GetH(), 0.0f);
    EXPECT_EQ(Number("Flat:GetH()"), 0.0);
    number->Show(true);
    Tick();
    ASSERT_FALSE(images->GetQueue().empty());
    for (const ImageRequest &request : images->GetQueue())
        EXPECT_EQ(request.destination.h, 0.0f);
}

TEST_F(GuiNumberTest, ScriptsSetTheNumber)
{
    CGUINumberBehaviour *const number = MakeNumber();
    ASSERT_NE(number, nullptr);
    ASSERT_EQ(Run("Score:SetNumber(305)\n Score:SetScale(2)\n Score:Show(true)"), "");
    EXPECT_EQ(number->GetNumberText(), "305");
    EXPECT_TRUE(number->IsShown());
    EXPECT_DOUBLE_EQ(Number("Score:GetX()"), static_cast<double>(0.85f));
}

}  // namespace
