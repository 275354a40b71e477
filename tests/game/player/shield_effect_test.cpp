// The shield bubble's timing and drawing: the straight growth from 0 to 1 in 200 ms and the
// overshoot back at 1.0 at 500 ms (a table of moments), a Stop while growing, Stop twice, a
// Start while shrinking, the spins reset to 0 once past 360, and the alpha each atomic gets as
// it is drawn; attributes that are no numbers, and the wobble's share of the growth.
#include "player_fixture.h"

#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world_objects.h"
#include "game/objects/gameplay_services.h"
#include "game/player/shield_effect_clump.h"
#include "game/props/props_common.h"
#include "physics/physics_entity.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

using player_test::PlayerTest;

int g_shieldDraws = 0;
RpAtomic *CountShieldDraws(RpAtomic *atomic)
{
    ++g_shieldDraws;
    return atomic;
}

class ShieldEffectTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        MakeSceneWorlds();
        board = Make<CBoostBoard>("CBoostBoard", "BoostBoard", {0, 2, 0});
        ASSERT_NE(board, nullptr);
        MakeShield();
        ASSERT_NE(shield->GetClump(), nullptr);
        g_shieldDraws = 0;
        GetGameplayServices().propAtomicRender = CountShieldDraws;
    }
    void TearDown() override
    {
        GetGameplayServices().propAtomicRender = nullptr;
        shield.reset();
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            (*it)->DeleteEntity();
        made.clear();
        DropSceneWorlds();
        PlayerTest::TearDown();
    }
    void Tick(uint32_t ms)
    {
        AdvanceMs(ms);
        shield->Update(board->GetPhysicsEntity());
    }

    // A new shield with the default settings in place of the one there was.
    void MakeShield()
    {
        RpClump *const model = props_test::MakeMaterialClump();
        shield = std::make_unique<CShieldEffectClump>(model);
        RpClumpDestroy(model);
    }
    // Hands the shield the board's packet with a "CShieldEffectClump" section of one float a command.
    void Attributes(const std::vector<std::pair<uint32_t, float>> &commands)
    {
        AttributePacketWriter writer("CBoostBoard");
        writer.InstanceId(RwsGuid{{5, 5, 5, 5}});
        writer.Section("CShieldEffectClump");
        for (const auto &[id, value] : commands)
            writer.CommandFloats(id, &value, 1);
        const std::vector<uint8_t> bytes = writer.Finish();
        AttributePacket packet;
        ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
        shield->HandleAttributes(packet);
    }

    CBoostBoard *board = nullptr;
    std::unique_ptr<CShieldEffectClump> shield;
};

TEST_F(ShieldEffectTest, TheDefaultCurveGrowsToOneIn200msAndSettlesBackAtOneAt500ms)
{
    struct Moment {
        uint32_t ms;
        float scale;
        float alpha;
    };
    const float wobble = 0.5f;
    auto overshoot = [&](float d) { return 1.0f + std::sin(d * 9.424778f) * (1.0f - d) * wobble; };
    const Moment moments[] = {
        {0, 0.0f, 0.0f},
        {40, 0.2f, 14.4f},
        {100, 0.5f, 36.0f},
        {180, 0.9f, 64.8f},
        {200, overshoot(0.0f), 72.0f},  // the straight part ends at 1.0: the overshoot starts there
        {260, overshoot(0.2f), 93.6f},
        {380, overshoot(0.6f), 136.8f},
        {500, 1.0f, 180.0f},
    };
    shield->Start();
    EXPECT_EQ(RpClumpGetWorld(shield->GetClump()), worlds[2]);  // the additive world
    uint32_t at = 0;
    for (const Moment &m : moments) {
        Tick(m.ms - at);
        at = m.ms;
        EXPECT_TRUE(shield->IsGrowing()) << m.ms;
        EXPECT_NEAR(shield->GetScale(), m.scale, 1e-4f) << m.ms;
        EXPECT_NEAR(shield->GetAlpha(), m.alpha, 1e-3f) << m.ms;
    }
    Tick(20);
    EXPECT_FALSE(shield->IsGrowing());
    EXPECT_FLOAT_EQ(shield->GetScale(), 1.0f);
    EXPECT_FLOAT_EQ(shield->GetAlpha(), 180.0f);
    EXPECT_TRUE(shield->IsActive());
}

// A float that is no number leaves its setting as it was: the shield grows on the default curve
// with the default alpha, height and spins. A number is taken.
TEST_F(ShieldEffectTest, AttributesThatAreNoNumbersAreIgnored)
{
    for (const float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        SCOPED_TRACE(bad);
        MakeShield();
        std::vector<std::pair<uint32_t, float>> commands;
        for (uint32_t id = CShieldEffectClump::kCmdHeight; id <= CShieldEffectClump::kCmdWobbleSize; ++id)
            commands.emplace_back(id, bad);
        Attributes(commands);
        shield->Start();
        Tick(100);
        EXPECT_NEAR(shield->GetScale(), 0.5f, 1e-4f);
        EXPECT_NEAR(shield->GetAlpha(), 36.0f, 1e-3f);
        EXPECT_FLOAT_EQ(shield->GetAngle1(), 2.0f);
        EXPECT_FLOAT_EQ(shield->GetAngle2(), 1.6f);
        EXPECT_NEAR(RwFrameGetMatrix(RpClumpGetFrame(shield->GetClump()))->pos.y,
                    board->GetPhysicsEntity()->GetPosition()->y + 1.0f, 1e-4f);
        Tick(420);
        EXPECT_FALSE(shield->IsGrowing());
        EXPECT_FLOAT_EQ(shield->GetAlpha(), 180.0f);
        shield->Stop();
        Tick(320);
        EXPECT_FALSE(shield->IsActive());
    }
    MakeShield();
    Attributes({{CShieldEffectClump::kCmdFullAlpha, 100.0f}});
    shield->Start();
    Tick(520);
    EXPECT_FLOAT_EQ(shield->GetAlpha(), 100.0f);
}

// The wobble's share of the growth: none (all straight, ending at the full scale, no 0/0), all of
// it (all overshoot), and more than all of it, where the straight part counted unsigned is
// longer than any growth: the start scale stays until the shield is grown, then the full one.
TEST_F(ShieldEffectTest, TheWobbleTakesItsShareOfTheGrowth)
{
    const auto overshoot = [](float d) { return 1.0f + std::sin(d * 9.424778f) * (1.0f - d) * 0.5f; };
    const struct {
        const char *name;
        float grow, wobble;  // seconds
        std::vector<std::pair<uint32_t, float>> scales;  // ms after the start, scale
    } cases[] = {
        {"no wobble", 0.5f, 0.0f, {{100, 0.2f}, {400, 0.8f}, {500, 1.0f}}},
        {"all wobble", 0.5f, 0.5f, {{0, overshoot(0.0f)}, {240, overshoot(0.48f)}, {500, 1.0f}}},
        {"more wobble than growth", 0.2f, 0.3f, {{0, 0.0f}, {100, 0.0f}, {200, 0.0f}, {220, 1.0f}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MakeShield();
        Attributes({{CShieldEffectClump::kCmdGrowTime, c.grow}, {CShieldEffectClump::kCmdWobbleTime, c.wobble}});
        shield->Start();
        uint32_t at = 0;
        for (const auto &[ms, scale] : c.scales) {
            Tick(ms - at);
            at = ms;
            EXPECT_TRUE(std::isfinite(shield->GetScale())) << ms;
            EXPECT_NEAR(shield->GetScale(), scale, 1e-4f) << ms;
        }
    }
}

TEST_F(ShieldEffectTest, StopWhileGrowingGrowsOnAndGoesTheFirstTickAfter)
{
    shield->Start();
    Tick(100);
    shield->Stop();
    EXPECT_TRUE(shield->IsShrinking());
    // Growing comes first: the scale follows the growth, not the shrink.
    Tick(60);
    EXPECT_TRUE(shield->IsGrowing());
    EXPECT_NEAR(shield->GetScale(), 0.8f, 1e-4f);
    // Grown after 500 ms; the shrink, timed from the stop 420 ms before, is long over.
    Tick(360);
    EXPECT_FALSE(shield->IsGrowing());
    EXPECT_TRUE(shield->IsActive());
    Tick(20);
    EXPECT_FALSE(shield->IsActive());
    EXPECT_FALSE(shield->IsShrinking());
    EXPECT_EQ(RpClumpGetWorld(shield->GetClump()), nullptr);
}

TEST_F(ShieldEffectTest, StopTwiceRestartsTheShrinkAndStartWhileShrinkingGrowsAfresh)
{
    shield->Start();
    Tick(520);
    shield->Stop();
    Tick(200);
    EXPECT_NEAR(shield->GetAlpha(), 180.0f * (1.0f - 200.0f / 300.0f), 1e-3f);
    EXPECT_NEAR(shield->GetScale(), 1.0f + 0.3f * 200.0f / 300.0f, 1e-4f);
    shield->Stop();  // the shrink starts over
    Tick(200);
    EXPECT_TRUE(shield->IsActive());
    EXPECT_NEAR(shield->GetAlpha(), 180.0f * (1.0f - 200.0f / 300.0f), 1e-3f);
    // Started again while shrinking: from scale 0 and alpha 0, growing, still in the world.
    shield->Start();
    EXPECT_TRUE(shield->IsGrowing());
    EXPECT_FALSE(shield->IsShrinking());
    EXPECT_FLOAT_EQ(shield->GetScale(), 0.0f);
    EXPECT_FLOAT_EQ(shield->GetAlpha(), 0.0f);
    EXPECT_EQ(RpClumpGetWorld(shield->GetClump()), worlds[2]);
    Tick(100);
    EXPECT_NEAR(shield->GetScale(), 0.5f, 1e-4f);
    // Start while fully up changes nothing.
    Tick(500);
    shield->Start();
    EXPECT_FALSE(shield->IsGrowing());
    EXPECT_FLOAT_EQ(shield->GetAlpha(), 180.0f);
}

TEST_F(ShieldEffectTest, TheSpinsResetToZeroOncePast360)
{
    shield->Start();
    // Spin 1 turns 2 degrees a tick: 360 after 180 ticks is not past it; the next tick is.
    for (int i = 0; i < 180; ++i)
        Tick(20);
    EXPECT_FLOAT_EQ(shield->GetAngle1(), 360.0f);
    Tick(20);
    EXPECT_FLOAT_EQ(shield->GetAngle1(), 0.0f);
    // Spin 2 turns 1.6 degrees a tick: it goes back to 0, not to the remainder past 360.
    float last = shield->GetAngle2();
    bool reset = false;
    for (int i = 0; i < 250 && !reset; ++i) {
        Tick(20);
        if (shield->GetAngle2() < last) {
            reset = true;
            EXPECT_FLOAT_EQ(shield->GetAngle2(), 0.0f);
            EXPECT_GT(last, 360.0f - 1.6f);
            EXPECT_LE(last, 360.0f);
        }
        last = shield->GetAngle2();
    }
    EXPECT_TRUE(reset);
    // Out of the world the spins stand still.
    shield->Stop();
    Tick(320);
    EXPECT_FALSE(shield->IsActive());
    const float still = shield->GetAngle1();
    Tick(20);
    EXPECT_FLOAT_EQ(shield->GetAngle1(), still);
}

TEST_F(ShieldEffectTest, EachDrawGivesEveryMaterialTheCurrentAlpha)
{
    RpAtomic *const atomic = props_test::FirstAtomic(shield->GetClump());
    ASSERT_NE(atomic, nullptr);
    RpGeometry *const geometry = RpAtomicGetGeometry(atomic);
    EXPECT_EQ(atomic->renderCallBack, &CShieldEffectClump::RenderAtomic);
    EXPECT_TRUE(geometry->flags & rpGEOMETRYMODULATEMATERIALCOLOR);
    EXPECT_TRUE(geometry->flags & rpGEOMETRYPRELIT);
    EXPECT_TRUE(geometry->flags & rpGEOMETRYLIGHT);
    shield->Start();
    Tick(100);
    geometry->flags &= ~rpGEOMETRYMODULATEMATERIALCOLOR;
    RpAtomicRender(atomic);
    EXPECT_EQ(g_shieldDraws, 1);  // drawn through the occlusion system's callback
    EXPECT_EQ(RpGeometryGetMaterial(geometry, 0)->color.alpha, 36);
    EXPECT_TRUE(geometry->flags & rpGEOMETRYMODULATEMATERIALCOLOR);
    Tick(450);
    RpAtomicRender(atomic);
    EXPECT_EQ(RpGeometryGetMaterial(geometry, 0)->color.alpha, 180);
}

}  // namespace
