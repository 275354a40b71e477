// The GUI gauge: its smoothing, its size in font units, the rectangles it draws and its
// suspension while its place is out of the camera's view.
#include "framework/runtime/runtime_configuration.h"
#include "game/hud/game_hud_classes.h"
#include "game/hud/gui_gauge.h"
#include "game/objects/gameplay_services.h"
#include "render/wb_render.h"
#include "tests/ui/hud/gui_fixture.h"
#include "ui/text/localization_manager.h"

#include <algorithm>
#include <limits>
#include <utility>

using namespace hud_test;

namespace {

class GuiGaugeTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        LinkGameHudClasses();
        CRuntimeConfiguration::Create()->SetScreenWidth(1024);  // font size 24
        CLocalizationManager::Create();
    }
    void TearDown() override
    {
        CLocalizationManager::DestroyInstance();
        CRuntimeConfiguration::DestroyInstance();
        GuiTest::TearDown();
    }
    CGUIGauge *MakeGauge(uint32_t percent, uint32_t orientation = 0)
    {
        Name(0x40, "Speed");
        AttributePacketWriter writer("CGUIGauge");
        writer.InstanceId(Guid(0x40));
        const float x = 0.25f, y = 0.5f, halfLife = 0.04f;
        writer.Section("CGUIGauge")
            .CommandUInt32(CGUIGauge::kCmdOrientation, orientation)
            .CommandFloats(CGUIGauge::kCmdX, &x, 1)
            .CommandFloats(CGUIGauge::kCmdY, &y, 1)
            .CommandUInt32(CGUIGauge::kCmdValue, percent)
            .CommandFloats(CGUIGauge::kCmdHalfLife, &halfLife, 1);
        return dynamic_cast<CGUIGauge *>(Create(writer));
    }
};

TEST(GaugeSmoothingTest, HalfLifeOfFortyMillisecondsHalvesInTwoTicks)
{
    EXPECT_FLOAT_EQ(GaugeSmoothingFactor(0.04f), 0.70710677f);
}

TEST_F(GuiGaugeTest, TheDrawnValueFollowsTheTarget)
{
    CGUIGauge *const gauge = MakeGauge(0);
    ASSERT_NE(gauge, nullptr);
    EXPECT_FLOAT_EQ(gauge->GetSmoothingFactor(), 0.70710677f);
    gauge->SetValue(100.0f);
    gauge->Update();
    gauge->Update();
    EXPECT_NEAR(gauge->GetDrawnValue(), 0.5f, 1e-5f);  // half the distance in one half-life
}

// The filled and the empty part of the last render, each from where it starts to where it ends
// along the bar (y for a vertical gauge, x for a horizontal one); {0, 0} for a part not drawn.
struct BarParts {
    std::pair<float, float> filled, empty;
};

TEST_F(GuiGaugeTest, AValueBeyondZeroToAHundredPercentFillsTheBarBeyondItsFrame)
{
    Screen(1024, 768);
    // At font size 24 the vertical gauge is 64 by 204 at (256, 384), the horizontal one 256 by
    // 51; border and gap 1 leave an inner length of 200 from y 386 and of 252 from x 258.
    struct Case {
        uint32_t orientation;
        float percent;
        BarParts parts;
    };
    const Case cases[] = {
        // 40 % is 0.39999998 and the filled length is cut to whole pixels: 79.999996 is 79.
        {0, 40.0f, {{507, 586}, {386, 507}}},
        // Half as long again as the inside, up past the frame's top (384); no empty part.
        {0, 150.0f, {{286, 586}, {0, 0}}},
        // No filled part; the empty part a fifth longer than the inside, down past the frame.
        {0, -20.0f, {{0, 0}, {386, 625}}},
        {1, 40.0f, {{258, 358}, {358, 510}}},
        // Out past the frame's right edge (512).
        {1, 150.0f, {{258, 636}, {0, 0}}},
        {1, -20.0f, {{0, 0}, {208, 510}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.orientation ? "horizontal, " : "vertical, ") << c.percent << " %");
        CGUIGauge *const gauge = MakeGauge(0, c.orientation);
        ASSERT_NE(gauge, nullptr);
        gauge->SetValue(c.percent);
        EXPECT_FLOAT_EQ(gauge->GetTargetValue(), c.percent * 0.01f);
        for (int tick = 0; tick < 100 && gauge->GetDrawnValue() != gauge->GetTargetValue(); ++tick)
            gauge->Update();
        ASSERT_EQ(gauge->GetDrawnValue(), gauge->GetTargetValue());
        gauge->Activate();
        Draws().clear();
        gauge->Render(camera);
        BarParts parts;
        const int axis = c.orientation ? 0 : 1;
        for (const auto &draw : Draws()) {
            std::pair<float, float> *const part = draw.vertices[0].color == 0xFF00FF00u   ? &parts.filled
                                                  : draw.vertices[0].color == 0xFFFF0000u ? &parts.empty
                                                                                          : nullptr;
            if (!part)
                continue;
            EXPECT_EQ(part->first, part->second) << "a part drawn twice";
            const float a = axis ? draw.vertices[0].y : draw.vertices[0].x;
            const float b = axis ? draw.vertices[3].y : draw.vertices[3].x;
            *part = {std::min(a, b), std::max(a, b)};
        }
        EXPECT_EQ(parts.filled, c.parts.filled);
        EXPECT_EQ(parts.empty, c.parts.empty);
        gauge->Deactivate();
        level.Forget(gauge);
        gauge->DeleteEntity();
    }
}

// A value so large that its filled length would pass the range of a pixel count draws a bar of
// at most 2^24 pixels (the conversion stays defined); one that is not a finite number is not
// taken, since the smoothing would leave the bar stuck for good, and the gauge goes on following
// the values set after it.
TEST_F(GuiGaugeTest, AValueBeyondAnyScreenDrawsAFilledPartOfAtMostTwoToTheTwentyFourAndOneNotFiniteIsNotTaken)
{
    Screen(1024, 768);
    CGUIGauge *const gauge = MakeGauge(40);
    ASSERT_NE(gauge, nullptr);
    for (const float percent : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN()}) {
        gauge->SetValue(percent);
        EXPECT_FLOAT_EQ(gauge->GetTargetValue(), 0.4f) << percent;
        gauge->Update();
        EXPECT_FLOAT_EQ(gauge->GetDrawnValue(), 0.4f) << percent;
    }
    gauge->SetValue(1e30f);
    for (int tick = 0; tick < 300; ++tick)
        gauge->Update();
    ASSERT_GT(gauge->GetDrawnValue(), 0.99e28f);
    gauge->Activate();
    Draws().clear();
    gauge->Render(camera);
    // The frame's four sides and the filled part, from the inside's bottom (y 586) up.
    ASSERT_EQ(Draws().size(), 5u);
    const std::vector<RwImmediate2DVertex> &filled = Draws()[4].vertices;
    EXPECT_EQ(filled[0].color, 0xFF00FF00u);
    EXPECT_FLOAT_EQ(filled[0].y, 586.0f - 16777216.0f);
    EXPECT_FLOAT_EQ(filled[3].y, 586.0f);
    gauge->Deactivate();
    // The next value is followed as ever.
    gauge->SetValue(50.0f);
    for (int tick = 0; tick < 1000 && gauge->GetDrawnValue() != gauge->GetTargetValue(); ++tick)
        gauge->Update();
    EXPECT_FLOAT_EQ(gauge->GetDrawnValue(), 0.5f);
}

TEST_F(GuiGaugeTest, AVerticalGaugeAtFontSize24Is64By204)
{
    Screen(1024, 768);
    CGUIGauge *const gauge = MakeGauge(50);
    ASSERT_NE(gauge, nullptr);
    gauge->Activate();
    ASSERT_TRUE(gauge->IsRunning());
    Draws().clear();
    gauge->Render(camera);
    int32_t x = 0, y = 0, w = 0, h = 0;
    gauge->GetScreenRect(x, y, w, h);
    EXPECT_EQ(x, 256);
    EXPECT_EQ(y, 384);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 204);
    // The frame's four sides, then the filled and the empty part.
    ASSERT_EQ(Draws().size(), 6u);
    const std::vector<RwImmediate2DVertex> &filled = Draws()[4].vertices;
    const int32_t inner = 204 - 4;
    EXPECT_FLOAT_EQ(filled[0].y, static_cast<float>(384 + 2 + inner - inner / 2));
    EXPECT_EQ(filled[0].color, 0xFF00FF00u);
    EXPECT_EQ(Draws()[5].vertices[0].color, 0xFFFF0000u);
    gauge->Deactivate();
}

TEST_F(GuiGaugeTest, ScriptsSetTheValue)
{
    CGUIGauge *const gauge = MakeGauge(0);
    ASSERT_NE(gauge, nullptr);
    gauge->OnFirstStreamProcessed();
    ASSERT_EQ(Run("Speed:SetValue(30)\n Speed:SetText('km/h')"), "");
    EXPECT_FLOAT_EQ(gauge->GetTargetValue(), 0.3f);
}

// A gauge is placed in the world as much as on the screen: while the bounding sphere round its
// transform (radius 5) is out of the camera's view it is suspended and shows nothing, neither
// its bar and frame nor its icon; once the sphere is seen again it shows as before.
RwSphere g_seenSphere = {};
bool g_sphereSeen = true;
bool SeenSphere(const RwSphere &sphere)
{
    g_seenSphere = sphere;
    return g_sphereSeen;
}

TEST_F(GuiGaugeTest, AGaugeOutOfTheCamerasViewIsSuspendedAndShowsNothingUntilItIsSeenAgain)
{
    Screen(1024, 768);
    // The render behaviour the gauge draws on, and the camera's view of the sphere, for this
    // test only.
    struct Scope {
        Scope() { GetGameplayServices().sphereVisible = SeenSphere; }
        ~Scope()
        {
            GetGameplayServices().sphereVisible = nullptr;
            CWbRender::DestroyInstance();
        }
    } scope;
    CWbRender *const render = CWbRender::Create();
    ASSERT_NE(render, nullptr);
    LoadTexture("GaugeIcon", 0x41, 16, 16);
    LoadImages({0x41});
    Name(0x40, "Speed");
    AttributePacketWriter writer("CGUIGauge");
    writer.InstanceId(Guid(0x40));
    RwMatrix transform;
    RwMatrixSetIdentity(&transform);
    transform.pos = {30.0f, 1.0f, -40.0f};
    writer.Section("CSystemCommands").CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, transform);
    writer.Section("CGUIGauge")
        .CommandUInt32(CGUIGauge::kCmdValue, 50)
        .CommandString(CGUIGauge::kCmdIconName, "GaugeIcon");
    CGUIGauge *const gauge = dynamic_cast<CGUIGauge *>(Create(writer));
    ASSERT_NE(gauge, nullptr);
    g_sphereSeen = true;
    gauge->Activate();

    struct Phase {
        bool seen;
        size_t rects;   // the frame's four sides, the filled and the empty part
        size_t images;  // the icon
    };
    const Phase phases[] = {{true, 6, 1}, {false, 0, 0}, {false, 0, 0}, {true, 6, 1}};
    for (const Phase &phase : phases) {
        g_sphereSeen = phase.seen;
        Tick(2);
        SCOPED_TRACE(phase.seen ? "seen" : "out of view");
        EXPECT_EQ(gauge->IsSuspended(), !phase.seen);
        EXPECT_EQ(gauge->IsRunning(), phase.seen);
        EXPECT_EQ(images->GetQueue().size(), phase.images);
        Draws().clear();
        render->m_EventRenderAdditiveWhileRunning.Raise(camera);
        EXPECT_EQ(Draws().size(), phase.rects);
        // The sphere asked about is the one round the gauge's transform.
        EXPECT_FLOAT_EQ(g_seenSphere.center.x, 30.0f);
        EXPECT_FLOAT_EQ(g_seenSphere.center.y, 1.0f);
        EXPECT_FLOAT_EQ(g_seenSphere.center.z, -40.0f);
        EXPECT_FLOAT_EQ(g_seenSphere.radius, 5.0f);
    }
    gauge->Deactivate();
}

}  // namespace
