// The GUI icon behaviour: its textures as states, the shared draw order and the ramps.
#include "framework/entities/attribute_handler.h"
#include "tests/ui/hud/gui_fixture.h"

#include <cmath>

using namespace hud_test;

namespace {

// Builds one icon from packets, using three of the eight textures the image renderer holds, and
// checks what it queues and how its states change. A test that looks at drawing calls Show, then
// Tick, and reads the image queue. Ramps move on ticks as well, at fifty steps a second. The draw
// order counter is shared by the whole class, and the base's TearDown puts it back to 0.
class GuiIconTest : public GuiTest {
protected:
    // An icon named "Icon" with textures of image ids 2, 5 and 7 (the renderer holds eight).
    CGUIIconBehaviour *MakeIcon()
    {
        const char *const imageNames[] = {"i0", "i1", "Two", "i3", "i4", "Five", "i6", "Seven"};
        for (uint32_t i = 0; i < 8; ++i)
            LoadTexture(imageNames[i], 0x100 + i, 8, 8);
        // An image id is the texture's place in this list, counted from 0: Guid(0x102) becomes
        // image 2. Reordering the list would change the ids the tests expect.
        LoadImages({0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107});
        Name(0x10, "Icon");
        AttributePacketWriter writer("CGUIIconBehaviour");
        writer.InstanceId(Guid(0x10));
        // The attach order 7, 2, 5 differs from the id order, so a state kept by its place in the
        // packet would not pass for one kept by image id.
        writer.Section("CSystemCommands")
            .CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(0x107))
            .CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(0x102))
            .CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(0x105));
        // Y and the height are not sent, so the tests see the start values for them: 0.85, and
        // 0.05 (30 of 600 pixels).
        const float x = 0.25f, w = 0.5f;
        writer.Section("CGUIIconBehaviour")
            .CommandFloats(CGUIIconBehaviour::kCmdX, &x, 1)
            .CommandFloats(CGUIIconBehaviour::kCmdW, &w, 1);
        return dynamic_cast<CGUIIconBehaviour *>(Create(writer));
    }
    std::vector<int32_t> DrawnIds() const
    {
        std::vector<int32_t> ids;
        for (const ImageRequest &request : images->GetQueue())
            ids.push_back(request.image);
        return ids;
    }
};

TEST_F(GuiIconTest, TexturesBecomeStatesByImageId)
{
    CGUIIconBehaviour *const icon = MakeIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->GetStateCount(), 3u);
    EXPECT_NE(icon->GetState(2), nullptr);
    EXPECT_NE(icon->GetState(7), nullptr);
    EXPECT_FLOAT_EQ(icon->GetX(), 0.25f);
    EXPECT_FLOAT_EQ(icon->GetY(), 0.85f);
    EXPECT_FLOAT_EQ(icon->GetW(), 0.5f);
    EXPECT_EQ(icon->GetIdOfTextureFromResourceName("fIvE"), 5);
    EXPECT_EQ(icon->GetIdOfTextureFromResourceName("none"), -1);
}

TEST_F(GuiIconTest, TheSharedCounterRanksTheTextures)
{
    CGUIIconBehaviour *const icon = MakeIcon();
    ASSERT_NE(icon, nullptr);
    CGUIIconBehaviour::SetDrawOrderCounter(5);
    icon->Show(true);
    Tick();
    // The three states start with order 1, and one order draws one texture: the highest id, 7,
    // covers 2 and 5.
    EXPECT_EQ(DrawnIds(), (std::vector<int32_t>{7}));
    icon->ShowTextureById(2, true);  // order 6
    Tick();
    EXPECT_EQ(DrawnIds(), (std::vector<int32_t>{7, 2}));
    icon->ShowTextureById(7, false);
    Tick();
    // Id 5 kept the start order 1, which id 7 had covered; it is drawn again, under 2.
    EXPECT_EQ(DrawnIds(), (std::vector<int32_t>{5, 2}));
    icon->ShowTextureById(5, false);
    Tick();
    EXPECT_EQ(DrawnIds(), (std::vector<int32_t>{2}));
}

TEST_F(GuiIconTest, TheCountersFirstValueRanksWithTheUntouched)
{
    CGUIIconBehaviour *const icon = MakeIcon();
    ASSERT_NE(icon, nullptr);
    // The counter stands at 0 here, so this call raises it only to 1. Id 2 still ties with 5 and
    // 7, and the highest id wins the tie.
    icon->ShowTextureById(2, true);  // order 1, as the others
    EXPECT_EQ(icon->GetState(2)->drawOrder, 1);
    icon->Show(true);
    Tick();
    EXPECT_EQ(DrawnIds(), (std::vector<int32_t>{7}));
}

TEST_F(GuiIconTest, DrawsTheRectangleOfTheScreen)
{
    Screen(800, 600);
    CGUIIconBehaviour *const icon = MakeIcon();
    ASSERT_NE(icon, nullptr);
    icon->Show(true);
    Tick();
    ASSERT_EQ(images->GetQueue().size(), 1u);
    const ImageRequest &request = images->GetQueue()[0];
    // Fractions of the frame buffer: 0.25 x 800 = 200, 0.85 x 600 = 510, 0.5 x 800 = 400.
    EXPECT_FLOAT_EQ(request.destination.x, 200.0f);
    EXPECT_FLOAT_EQ(request.destination.y, 510.0f);
    EXPECT_FLOAT_EQ(request.destination.w, 400.0f);
    EXPECT_FLOAT_EQ(request.destination.h, 30.0f);
    EXPECT_EQ(request.colour.alpha, 255);
}

// An opacity beyond 0..1 draws as the nearest end: past 1 fully opaque, below 0 (or no number)
// not at all.
TEST_F(GuiIconTest, AnOpacityBeyondNoughtToOneDrawsAsTheNearestEnd)
{
    CGUIIconBehaviour *const icon = MakeIcon();
    ASSERT_NE(icon, nullptr);
    icon->Show(true);
    struct Case {
        float opacity;
        uint8_t alpha;
    };
    // 0.5 x 255 is 127.5, cut down to 127. An alpha of 0 still queues its request, so the size
    // check below holds in each case.
    for (const Case c : {Case{1.5f, 255}, Case{1.0f, 255}, Case{0.5f, 127}, Case{-0.5f, 0}, Case{std::nanf(""), 0}}) {
        SCOPED_TRACE(c.opacity);
        icon->SetLinearAnimationTargetAlpha(0.0f, c.opacity);
        Tick();
        ASSERT_EQ(images->GetQueue().size(), 1u);
        EXPECT_EQ(images->GetQueue()[0].colour.alpha, c.alpha);
    }
}

TEST_F(GuiIconTest, AlphaWithoutTimeLandsAtOnce)
{
    CGUIIconBehaviour *const icon = MakeIcon();
    ASSERT_NE(icon, nullptr);
    icon->SetLinearAnimationTargetAlpha(0.0f, 0.5f);
    // No tick has run: a time of 0 writes the current opacity, index 1, within the call.
    for (uint16_t id : {2, 5, 7})
        EXPECT_FLOAT_EQ(icon->GetState(id)->opacity[1], 0.5f);
}

TEST_F(GuiIconTest, ARampOfOneSecondTakesFiftySteps)
{
    CGUIIconBehaviour *const icon = MakeIcon();
    ASSERT_NE(icon, nullptr);
    icon->SetLinearAnimationTargetAlphaById(7, 1.0f, 0.0f);
    icon->Show(true);
    // Fifty steps of 0.02 can leave a rounding remainder, hence the tolerance; the tick after them
    // lands on the target exactly.
    Tick(50);
    const float afterFifty = icon->GetState(7)->opacity[1];
    EXPECT_NEAR(afterFifty, 0.0f, 1e-4f);
    Tick();
    EXPECT_EQ(icon->GetState(7)->opacity[1], 0.0f);
    // At fifty steps a second, 0.01 s is half a step and counts as none. Unlike a time of 0, it
    // leaves the opacity alone until a tick.
    icon->SetLinearAnimationTargetAlphaById(7, 0.01f, 1.0f);  // no step: lands on the next tick
    EXPECT_EQ(icon->GetState(7)->opacity[1], 0.0f);
    Tick();
    EXPECT_EQ(icon->GetState(7)->opacity[1], 1.0f);
}

TEST_F(GuiIconTest, AHiddenIconsRampsStandStill)
{
    CGUIIconBehaviour *const icon = MakeIcon();
    ASSERT_NE(icon, nullptr);
    CTransform2d target;
    target.SetTranslation(10.0f, 0.0f);
    icon->SetLinearAnimationTargetTransform(0.1f, &target);  // five steps of 2
    icon->Show(true);
    Tick(2);
    EXPECT_FLOAT_EQ(icon->GetState(5)->transform[1].GetTranslationX(), 4.0f);
    icon->Show(false);
    // Three more steps would finish the ramp (4 + 3 x 2 = 10), so staying at 4 shows that a hidden
    // icon does not advance.
    Tick(3);
    EXPECT_FLOAT_EQ(icon->GetState(5)->transform[1].GetTranslationX(), 4.0f);
    icon->Show(true);
    // Three ticks cover the remaining 6; the fourth must hold 10 and not step on to 12.
    Tick(4);
    EXPECT_FLOAT_EQ(icon->GetState(5)->transform[1].GetTranslationX(), 10.0f);
}

TEST_F(GuiIconTest, ScriptsReachTheIconByItsName)
{
    CGUIIconBehaviour *const icon = MakeIcon();
    ASSERT_NE(icon, nullptr);
    // Run gives back the error text, empty on success. The name 'two' finds id 2 whatever its
    // case, and the time of 0 sets the scale without a tick.
    ASSERT_EQ(Run("t = CObjectFactory:CreateTransform2d()\n t:SetScale(2, 2)\n"
                  "local id = Icon:GetIdOfTextureFromResourceName('two')\n"
                  "Icon:ShowTextureById(id, true)\n Icon:SetLinearAnimationTargetTransformById(id, 0, t)\n"
                  "Icon:Show(true)"),
              "");
    EXPECT_FLOAT_EQ(icon->GetState(2)->transform[1].GetScaleX(), 2.0f);
    EXPECT_TRUE(icon->IsShown());
    EXPECT_DOUBLE_EQ(Number("Icon:GetX()"), 0.25);
    EXPECT_NE(Run("Icon:SetLinearAnimationTargetTransform(0, CObjectFactory:CreateAccTransform2d())"), "");
}

}  // namespace
