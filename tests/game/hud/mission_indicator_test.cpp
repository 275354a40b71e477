// Mission indicators: the dot at the indicator's place, announced from the level's attributes,
// shown again on resume and suspend (so the map re-reads it), gone with the indicator; and the
// script class.
#include "framework/entities/attribute_handler.h"
#include "framework/entities/map_dot.h"
#include "game/hud/game_hud_classes.h"
#include "game/hud/mission_indicator.h"
#include "tests/ui/map/map_fixture.h"

using namespace map_test;

namespace {

class MissionIndicatorTest : public MapTest {
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        LinkGameHudClasses();
    }
    CMissionIndicator *MakeIndicator(float x, float z, int32_t type, bool show)
    {
        Name(0x40, "Target");
        AttributePacketWriter writer("CMissionIndicator");
        writer.InstanceId(Guid(0x40));
        RwMatrix transform;
        RwMatrixSetIdentity(&transform);
        transform.pos = {x, 2.0f, z};
        writer.Section("CSystemCommands").CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, transform);
        writer.Section("CMapDot")
            .CommandUInt32(CMapDot::kCmdTextureType, uint32_t(type))
            .CommandUInt32(CMapDot::kCmdShow, show ? 1 : 0);
        return dynamic_cast<CMissionIndicator *>(Create(writer));
    }
};

TEST_F(MissionIndicatorTest, TheDotStandsAtTheIndicatorAndShowsOnTheMap)
{
    AttributePacketWriter packet = MapPacket();
    Bounds(packet, 0.0f, 0.0f, 100.0f, 100.0f);
    CGUIMap *const map = MakeMap(packet);
    ASSERT_NE(map, nullptr);
    CMissionIndicator *const target = MakeIndicator(25.0f, 75.0f, 3, true);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetEffect(), nullptr);  // no particle bank knows any effect here
    const SMissionIndicatorData &data = target->GetMapDot().GetData();
    EXPECT_FLOAT_EQ(data.position.x, 25.0f);
    EXPECT_FLOAT_EQ(data.position.z, 75.0f);
    ASSERT_EQ(map->GetDots(), (std::vector<SMissionIndicatorData *>{const_cast<SMissionIndicatorData *>(&data)}));
    Tick();
    ASSERT_EQ(images->GetQueue().size(), 2u);
    EXPECT_EQ(images->GetQueue()[1].image, kImageOf(kDanger));
    const ImageRect placed = Placed(images->GetQueue()[1]);
    EXPECT_NEAR(placed.x + placed.w * 0.5f, 300.0f, 1e-3f);
    EXPECT_NEAR(placed.y + placed.h * 0.5f, 375.0f, 1e-3f);

    // Resume and suspend announce the dot again, not blinking; it stays on the map throughout.
    target->GetMapDot().SetBlinking(true);
    target->Activate();
    EXPECT_TRUE(target->IsIndicatorActive());
    EXPECT_FALSE(data.blinking);
    target->GetMapDot().SetBlinking(true);
    target->Deactivate();
    EXPECT_FALSE(target->IsIndicatorActive());
    EXPECT_FALSE(data.blinking);
    EXPECT_EQ(map->GetDots().size(), 1u);

    // The indicator goes, and its dot with it, before its record is freed.
    target->DeleteEntity();
    level.Forget(target);
    EXPECT_TRUE(map->GetDots().empty());
}

TEST_F(MissionIndicatorTest, ScriptsSeeTheScriptedObjectsMethods)
{
    CMissionIndicator *const target = MakeIndicator(4.0f, 5.0f, 0, false);
    ASSERT_NE(target, nullptr);
    target->OnFirstStreamProcessed();
    EXPECT_EQ(Number("Target:GetPosition3d().x"), 4.0);
    EXPECT_EQ(Number("Target:GetPosition3d().z"), 5.0);
    EXPECT_EQ(Number("Target:IsSpawned() and 1 or 0"), 0.0);
    Run("Target:Spawn()");
    EXPECT_TRUE(target->IsActive());
    EXPECT_FALSE(target->GetMapDot().IsEnabled());
}

}  // namespace
