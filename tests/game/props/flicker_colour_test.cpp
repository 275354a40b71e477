// The clump flicker's periods and fading, the electric field's bounds and deadly volume, and
// the colour-modulating clump's presets, fades and render callback.
#include "game/objects/game_object.h"
#include "game/objects/gameplay_services.h"
#include "game/props/fatality_object.h"
#include "props_fixture.h"

#include "engine/world/material.h"
#include "game/props/color_modulating_clump.h"
#include "game/props/electric_field.h"
#include "game/props/props_common.h"

#include <limits>

namespace props_test {
namespace {

// Counts the atomics drawn through the props' render function instead of drawing them.
int g_drawn = 0;
// Has the form of an atomic render callback and returns its atomic, as RenderWare expects of one.
RpAtomic *CountDrawn(RpAtomic *atomic)
{
    ++g_drawn;
    return atomic;
}

class DrawingTest : public PropsTest {
protected:
    void SetUp() override
    {
        PropsTest::SetUp();
        g_drawn = 0;
        // The hook is global to the services, so it is set after the base set-up and cleared again
        // in TearDown; otherwise later tests would draw through it too.
        GetGameplayServices().propAtomicRender = CountDrawn;
    }
    void TearDown() override
    {
        GetGameplayServices().propAtomicRender = nullptr;
        PropsTest::TearDown();
    }
};

using FlickerTest = DrawingTest;

TEST_F(FlickerTest, ANewFlickerShows254UntilItsFirstOffPeriodEndsThenFades)
{
    RpClump *const source = MakeMaterialClump();
    CClumpFlicker flicker(source);
    // The source can go at once because the flicker works on a clump of its own.
    RpClumpDestroy(source);
    ASSERT_NE(flicker.GetClump(), nullptr);
    EXPECT_EQ(CClumpFlicker::FindByClump(flicker.GetClump()), &flicker);
    EXPECT_FALSE(flicker.IsOn());
    EXPECT_GE(flicker.GetOffDuration(), 500u);
    EXPECT_LE(flicker.GetOffDuration(), 2000u);
    EXPECT_EQ(flicker.GetAlpha(), 254);
    // Equal bounds fix the length of later periods, on at 300 ms and off at 100 ms. The off period
    // already running keeps the length it drew from the default 500 to 2000 ms.
    flicker.SetOnMin(300);
    flicker.SetOnMax(300);
    flicker.SetOffMin(100);
    flicker.SetOffMax(100);
    // Ticks are 20 ms, so this is 2020 ms, just beyond the longest period possible.
    Tick(101);  // past the longest first off period
    // Reading the strength is also what moves the flicker on: this call sees that the off period
    // is over, switches it on and still answers 254.
    EXPECT_EQ(flicker.GetAlpha(), 254);
    EXPECT_TRUE(flicker.IsOn());
    EXPECT_FLOAT_EQ(flicker.GetFadeStep(), 1.53f);
    EXPECT_EQ(flicker.GetAlpha(), 253);  // 255 - 1.53
    // The fade goes down by one step per read and not by elapsed time. No tick lies between these
    // reads, yet 253.47 is followed by 251.94, both cut to whole numbers.
    EXPECT_EQ(flicker.GetAlpha(), 251);  // 255 - 3.06
    Tick(16);                            // 320 ms: the on period is over
    EXPECT_EQ(flicker.GetAlpha(), 0);
    EXPECT_FALSE(flicker.IsOn());
    EXPECT_EQ(flicker.GetOffDuration(), 100u);
    // Later off periods show 0; the 254 belongs to the first one.
    EXPECT_EQ(flicker.GetAlpha(), 0);
    // The render callback writes the strength as the materials' alpha.
    RpAtomic *const atomic = FirstAtomic(flicker.GetClump());
    ASSERT_NE(atomic, nullptr);
    EXPECT_EQ(atomic->renderCallBack, &CClumpFlicker::RenderAtomic);
    // RenderWare applies a material's colour, alpha included, when this flag is set on the
    // geometry; without it the written alpha would not show.
    EXPECT_TRUE(RpAtomicGetGeometry(atomic)->flags & rpGEOMETRYMODULATEMATERIALCOLOR);
    // 120 ms is past the off period of 100 ms. Drawing reads the strength itself, so the render
    // call switches the flicker on and writes that first 254.
    Tick(6);
    RpAtomicRender(atomic);
    EXPECT_TRUE(flicker.IsOn());
    EXPECT_EQ(RpGeometryGetMaterial(RpAtomicGetGeometry(atomic), 0)->color.alpha, 254);
    EXPECT_EQ(g_drawn, 1);
    flicker.Release();
    EXPECT_EQ(flicker.GetClump(), nullptr);
}

TEST_F(FlickerTest, BoundsInEitherOrderDrawFromTheRangeBetweenThem)
{
    // The timing works without a clump, so none is needed to test the periods.
    CClumpFlicker flicker(nullptr);
    flicker.SetOffMin(30);
    flicker.SetOffMax(10);
    flicker.SetOnMin(40);
    flicker.SetOnMax(20);
    // 4000 ms puts the first off period, drawn from the defaults, behind the test before the loop
    // starts.
    Tick(200);
    for (int i = 0; i < 20; ++i) {
        flicker.GetAlpha();
        // 100 ms is longer than the longest possible period, 40 ms, so each round's read finds the
        // current one over. The limits 10 and 40 cover both the off range, 10 to 30, and the on
        // range, 20 to 40.
        Tick(5);
        EXPECT_GE(flicker.IsOn() ? flicker.GetOnDuration() : flicker.GetOffDuration(), 10u);
        EXPECT_LE(flicker.IsOn() ? flicker.GetOnDuration() : flicker.GetOffDuration(), 40u);
    }
}

TEST_F(FlickerTest, TheFieldWritesItsBoundsToEveryFlickerAndKillsThroughItsHull)
{
    LoadBoxModel("arc_a", 1);
    LoadBoxModel("arc_b", 2);
    LoadBoxModel("arc_collhull", 3);
    Name(80, "Arc");
    AttributePacketWriter writer = Packet("CElectricField", 80, Placed({0, 0, 0}), {1, 2, 3});
    // The packet gives seconds and the flickers keep milliseconds: 0.25 becomes 250.
    const float onMin = 0.25f;
    writer.Section("CElectricField").CommandFloats(CElectricField::kCmdOnMin, &onMin, 1);
    writer.Section("CFatalityObject").CommandUInt32(CFatalityObject::kCmdType, 2);
    writer.Section("CGameObject").CommandUInt32(CGameObject::kCmdAutoActivate, 1);
    auto *const field = CreateAs<CElectricField>(writer);
    ASSERT_NE(field, nullptr);
    // Three models give two flickers: the one whose name ends in collhull becomes the deadly
    // volume and is not shown.
    ASSERT_EQ(field->GetFlickers().size(), 2u);
    for (const CClumpFlicker *flicker : field->GetFlickers())
        EXPECT_EQ(flicker->GetOnMin(), 250u);
    ASSERT_NE(field->GetFatalityObject(), nullptr);
    EXPECT_TRUE(field->GetFatalityObject()->IsEnabled());
    DeathRecorder deaths;
    Player player;
    AddPlayerBody(player, pkVector4(0.5f, 0, 0));
    Tick(2);
    EXPECT_EQ(deaths.causes, std::vector<int>{DEATH_CAUSE_ELECTROCUTION});
    field->Deactivate();
    EXPECT_FALSE(field->GetFatalityObject()->IsEnabled());
}

// Seconds become whole milliseconds, cut towards zero, as the bounds' integers: a negative
// value gives a negative bound (drawn as such); what no integer holds (not a number, or beyond
// the integer's range) is 0 or the nearest end.
TEST_F(FlickerTest, TheFieldsSecondsBecomeWholeMillisecondsOfTheBounds)
{
    LoadBoxModel("arc_a", 1);
    Name(80, "Arc");
    auto *const field = CreateAs<CElectricField>(Packet("CElectricField", 80, Placed({0, 0, 0}), {1}));
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->GetFlickers().size(), 1u);
    const CClumpFlicker &flicker = *field->GetFlickers()[0];
    struct Case {
        float seconds;
        int32_t ms;
    };
    // 2147483520 is 2^31 - 128, the largest float below 2^31, so it is the upper end here and not
    // the integer maximum. The lower end, -2^31, is exact as a float. 0.0019 seconds is 1.9 ms and
    // is cut to 1.
    const Case cases[] = {
        {0.25f, 250},
        {0.0019f, 1},
        {-0.5f, -500},
        {-0.0019f, -1},
        {0.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e9f, 2147483520},
        {std::numeric_limits<float>::infinity(), 2147483520},
        {-1e9f, std::numeric_limits<int32_t>::min()},
        {-std::numeric_limits<float>::infinity(), std::numeric_limits<int32_t>::min()},
    };
    for (const Case &c : cases) {
        AttributePacketWriter writer("CElectricField");
        writer.InstanceId(Guid(80));
        writer.Section("CElectricField");
        // The loop relies on the commands for the four bounds having consecutive numbers from
        // kCmdOffMin to kCmdOnMax.
        for (uint32_t command = CElectricField::kCmdOffMin; command <= CElectricField::kCmdOnMax; ++command)
            writer.CommandFloats(command, &c.seconds, 1);
        field->HandleAttributes(Open(writer));
        // The getters return unsigned values, so a negative bound is compared by its bit pattern:
        // -500 reads as 4294966796.
        const uint32_t expected = uint32_t(c.ms);
        EXPECT_EQ(flicker.GetOffMin(), expected) << c.seconds;
        EXPECT_EQ(flicker.GetOffMax(), expected) << c.seconds;
        EXPECT_EQ(flicker.GetOnMin(), expected) << c.seconds;
        EXPECT_EQ(flicker.GetOnMax(), expected) << c.seconds;
    }
}

TEST_F(FlickerTest, AFieldOfOnlyAHullShowsNothingAndStillKills)
{
    // The hull's name is matched whatever its case. With no other model the field has no flickers,
    // but its volume is still built and enabled.
    LoadBoxModel("Fence_CollHull", 3);
    Name(80, "Fence");
    AttributePacketWriter writer = Packet("CElectricField", 80, Placed({0, 0, 0}), {3});
    writer.Section("CGameObject").CommandUInt32(CGameObject::kCmdAutoActivate, 1);
    auto *const field = CreateAs<CElectricField>(writer);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->GetFlickers().empty());
    ASSERT_NE(field->GetFatalityObject(), nullptr);
    EXPECT_TRUE(field->GetFatalityObject()->IsEnabled());
}

class ColourTest : public DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        // The presets are static and shared by all clumps, so they are blackened here to keep one
        // test's colours out of the next.
        for (uint32_t i = 0; i < CColorModulatingClump::kPresetCount; ++i)
            CColorModulatingClump::SetPreset(i, ColourRGB{});
    }
    // Builds a board's packet with the fade time in seconds and one command for each pair of
    // command number and packed colour. An empty list sends the fade time alone.
    AttributePacket Presets(const std::vector<std::pair<uint32_t, uint32_t>> &colours, float fadeSeconds)
    {
        AttributePacketWriter writer("CBoard");
        writer.InstanceId(Guid(90));
        writer.Section("CColorModulatingClump").CommandFloats(CColorModulatingClump::kCmdFadeTime, &fadeSeconds, 1);
        for (const auto &[id, packed] : colours)
            writer.CommandUInt32(id, packed);
        return Open(writer);
    }
};

TEST_F(ColourTest, PackedColoursBecomePresetsAndANewClumpPutsAllSixBackToBlack)
{
    // Commands 1 to 6 give presets 0 to 5, each a packed 0x00RRGGBB.
    const struct {
        uint32_t command;
        uint32_t packed;
        ColourRGB preset;
    } cases[] = {
        {1, 0x3070FFu, {48, 112, 255}}, {2, 0xFF8000u, {255, 128, 0}}, {3, 0x000001u, {0, 0, 1}},
        {4, 0x010000u, {1, 0, 0}},      {5, 0xFF3030u, {255, 48, 48}}, {6, 0xFFFFFFu, {255, 255, 255}},
    };
    std::vector<std::pair<uint32_t, uint32_t>> colours;
    for (const auto &c : cases)
        colours.push_back({c.command, c.packed});
    CColorModulatingClump first(nullptr);
    first.ReadAttributes(Presets(colours, 0.5f));
    EXPECT_EQ(first.GetFadeTime(), 500u);
    for (const auto &c : cases) {
        // Commands count from 1 and presets from 0, hence the minus one. For example, 0x3070FF
        // from command 1 lands in preset 0 as 48, 112, 255.
        const ColourRGB &preset = CColorModulatingClump::GetPreset(c.command - 1);
        EXPECT_EQ(preset.r, c.preset.r) << c.command;
        EXPECT_EQ(preset.g, c.preset.g) << c.command;
        EXPECT_EQ(preset.b, c.preset.b) << c.command;
    }
    // A board of the next level, whose packet gives no colours, shows none of these: it is black
    // from its first draw, and so is every state it fades to.
    RpClump *const source = MakeMaterialClump();
    // Constructing a clump blackens the presets that the first clump uses too, so a clump's packet
    // has to be read after the last construction that may precede it.
    CColorModulatingClump second(source);
    RpClumpDestroy(source);
    for (const auto &c : cases) {
        const ColourRGB &preset = CColorModulatingClump::GetPreset(c.command - 1);
        EXPECT_EQ(preset.r + preset.g + preset.b, 0.0f) << c.command;
    }
    RpAtomic *const atomic = FirstAtomic(second.GetClump());
    ASSERT_NE(atomic, nullptr);
    RpAtomicRender(atomic);
    const RpMaterial *const material = RpGeometryGetMaterial(RpAtomicGetGeometry(atomic), 0);
    EXPECT_EQ(material->color.red + material->color.green + material->color.blue, 0);
    for (int32_t state = 0; state < 3; ++state) {
        second.SetColorPreset(state);
        Tick(30);
        second.Update();
        EXPECT_EQ(second.GetCurrentColour().r + second.GetCurrentColour().g + second.GetCurrentColour().b, 0.0f)
            << state;
    }
}

TEST_F(ColourTest, AFadeIsHalfwayAtHalfItsTimeAndEndsOnThePreset)
{
    RpClump *const source = MakeMaterialClump();
    CColorModulatingClump clump(source);
    RpClumpDestroy(source);
    // These commands fill preset 0 with black, preset 4 with (200, 100, 0) and preset 2 with blue.
    // The unnamed presets stay black.
    clump.ReadAttributes(Presets({{1, 0x000000u}, {5, 0xC86400u}, {3, 0x0000FFu}}, 0.5f));
    // The first draw shows the target preset (2).
    RpAtomic *const atomic = FirstAtomic(clump.GetClump());
    ASSERT_NE(atomic, nullptr);
    RpAtomicRender(atomic);
    EXPECT_FALSE(clump.IsColourPending());
    EXPECT_EQ(RpGeometryGetMaterial(RpAtomicGetGeometry(atomic), 0)->color.blue, 255);
    // SetColorPreset takes a state and not a preset number: state 1 leads to preset 0 and state 0
    // to preset 4.
    clump.SetColorPreset(1);  // to preset 0, black
    Tick(25);
    clump.Update();
    clump.SetColorPreset(0);  // to preset 4 from black
    // 12 ticks and one more make 260 of the 500 ms, a share of 0.52, so red is 200 * 0.52 = 104.
    Tick(12);
    clump.Update();
    Tick(1);
    clump.Update();  // 260 ms
    EXPECT_NEAR(clump.GetCurrentColour().r, 200.0f * 0.52f, 1e-3f);
    Tick(12);
    clump.Update();  // 500 ms: still on the way, exactly there
    // A fade ends on the first update beyond its time, not at it. At 520 ms the preset itself is
    // taken over, so the colours can be compared exactly.
    Tick(1);
    clump.Update();
    EXPECT_FALSE(clump.IsFading());
    EXPECT_EQ(clump.GetCurrentColour().r, 200.0f);
    EXPECT_EQ(clump.GetCurrentColour().g, 100.0f);
    RpAtomicRender(atomic);
    EXPECT_EQ(RpGeometryGetMaterial(RpAtomicGetGeometry(atomic), 0)->color.red, 200);
    EXPECT_EQ(RpGeometryGetMaterial(RpAtomicGetGeometry(atomic), 0)->color.blue, 0);
}

TEST_F(ColourTest, HalfwayAt250MsFromThePreviousPreset)
{
    CColorModulatingClump clump(nullptr);
    clump.ReadAttributes(Presets({{1, 0x646464u}, {5, 0xC8C8C8u}}, 0.5f));
    // Unlike SetColorPreset, this takes the preset number directly.
    clump.StartColorFade(0);
    Tick(30);
    clump.Update();
    ASSERT_EQ(clump.GetCurrentColour().r, 100.0f);
    clump.StartColorFade(4);
    Tick(12);
    clump.Update();
    Tick(1);  // ticks are 20 ms: 260 ms
    clump.Update();
    // The fade starts from the 100 of preset 0: 100 + 100 * 0.52 = 152.
    EXPECT_NEAR(clump.GetCurrentColour().r, 100.0f + 100.0f * 0.52f, 1e-3f);
}

TEST_F(ColourTest, ARestartedFadeStartsFromTheColourShownAndAZeroFadeIsImmediate)
{
    CColorModulatingClump clump(nullptr);
    clump.ReadAttributes(Presets({{1, 0x000000u}, {2, 0xC80000u}, {3, 0x640000u}}, 0.4f));
    clump.StartColorFade(0);
    Tick(21);
    clump.Update();
    clump.StartColorFade(1);  // 0 to 200
    Tick(10);
    clump.Update();  // halfway: 100
    ASSERT_NEAR(clump.GetCurrentColour().r, 100.0f, 1e-3f);
    // The start is the colour on show. Had the fade begun at preset 1's full 200, a quarter of the
    // 400 ms would leave 175 here instead of 100.
    clump.StartColorFade(2);  // to 100 from the 100 shown: nothing moves
    Tick(5);
    clump.Update();
    EXPECT_NEAR(clump.GetCurrentColour().r, 100.0f, 1e-3f);
    // A packet without colours changes the fade time and leaves the presets alone, so preset 1
    // still holds 200 for the next fade.
    clump.ReadAttributes(Presets({}, 0.0f));
    EXPECT_EQ(clump.GetFadeTime(), 0u);
    clump.StartColorFade(1);
    // With a fade time of zero the colour is set inside StartColorFade, before any update, and no
    // fade is left running.
    EXPECT_EQ(clump.GetCurrentColour().r, 200.0f);
    EXPECT_FALSE(clump.IsFading());
    clump.Update();
    EXPECT_EQ(clump.GetCurrentColour().r, 200.0f);
}

}  // namespace
}  // namespace props_test
