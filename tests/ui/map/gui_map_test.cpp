// The mini-map: its image slots, the records it keeps from the dots' announcements, where it
// places the map and the dots on the screen, the blink cycle, the fade, and the cut-scene camera.
#include "tests/ui/map/map_fixture.h"

using namespace map_test;

namespace {

TEST_F(MapTest, TexturesFillTheSlotsByName)
{
    CGUIMap *const map = MakeMap(MapPacket());
    ASSERT_NE(map, nullptr);
    for (int slot = 0; slot < CGUIMap::kSlotCount; ++slot) {
        EXPECT_EQ(map->GetSlotImage(slot), kImageOf(kLevelChange + uint32_t(slot))) << slot;
        EXPECT_NE(map->GetSlotTexture(slot), nullptr) << slot;
    }
    // The level's map image is the one named with the map prefix; the stray texture is no slot's.
    EXPECT_EQ(map->GetMapTexture(), map->GetSlotTexture(CGUIMap::kMapSlot));
    // Each place a texture is kept holds a reference: the resource, the image renderer, the map's
    // slot and its current map.
    EXPECT_EQ(map->GetMapTexture()->refCount, 4);
    EXPECT_EQ(map->GetSlotTexture(2)->refCount, 3);
    RwTexture *const jorv = map->GetSlotTexture(2);
    map->DeleteEntity();
    level.Forget(map);
    EXPECT_EQ(jorv->refCount, 2);
}

TEST_F(MapTest, AnnouncedRecordsAreKeptOnceAndWithdrawnOnce)
{
    CGUIMap *const map = MakeMap(MapPacket());
    ASSERT_NE(map, nullptr);
    SMissionIndicatorData a, b;
    MapDotShownEvent.Raise(&a);
    MapDotShownEvent.Raise(&b);
    MapDotShownEvent.Raise(&a);
    EXPECT_EQ(map->GetDots(), (std::vector<SMissionIndicatorData *>{&a, &b}));
    MapDotHiddenEvent.Raise(&a);
    EXPECT_EQ(map->GetDots(), (std::vector<SMissionIndicatorData *>{&b}));
    MapDotHiddenEvent.Raise(&a);  // not there: ignored
    EXPECT_EQ(map->GetDots(), (std::vector<SMissionIndicatorData *>{&b}));
    MapDotHiddenEvent.Raise(&b);
    EXPECT_TRUE(map->GetDots().empty());
}

TEST_F(MapTest, DefaultSizesOnAnEightHundredBySixHundredScreen)
{
    CGUIMap *const map = MakeMap(MapPacket());
    ASSERT_NE(map, nullptr);
    SMissionIndicatorData dot;
    dot.textureType = 2;
    MapDotShownEvent.Raise(&dot);
    Tick();
    const std::vector<ImageRequest> &queue = images->GetQueue();
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].image, kImageOf(kMapImage));
    EXPECT_FLOAT_EQ(queue[0].destination.x, 200.0f);
    EXPECT_FLOAT_EQ(queue[0].destination.y, 150.0f);
    EXPECT_FLOAT_EQ(queue[0].destination.w, 400.0f);
    EXPECT_FLOAT_EQ(queue[0].destination.h, 300.0f);
    EXPECT_EQ(queue[0].colour.alpha, 255);
    EXPECT_EQ(queue[1].image, kImageOf(kJorv));
    // A dot is 0.1 of the map's height high and 0.75 of that of its width wide: 30 by 30.
    const ImageRect placed = Placed(queue[1]);
    EXPECT_FLOAT_EQ(placed.w, 30.0f);
    EXPECT_FLOAT_EQ(placed.h, 30.0f);
    // Without bounds the map shows 100 units about the origin: the origin is its middle.
    EXPECT_FLOAT_EQ(placed.x + 15.0f, 400.0f);
    EXPECT_FLOAT_EQ(placed.y + 15.0f, 300.0f);
    MapDotHiddenEvent.Raise(&dot);
}

TEST_F(MapTest, TheBoundsPlaceTheDotsOnTheMap)
{
    AttributePacketWriter writer = MapPacket();
    Bounds(writer, 0.0f, 0.0f, 100.0f, 100.0f);
    CGUIMap *const map = MakeMap(writer);
    ASSERT_NE(map, nullptr);
    struct Case {
        float x, z;
        float cx, cy;  // the dot's centre on the screen
    } const cases[] = {
        {0.0f, 0.0f, 200.0f, 150.0f},      // the map's top-left corner
        {100.0f, 100.0f, 600.0f, 450.0f},  // its bottom-right corner
        {150.0f, 50.0f, 800.0f, 300.0f},   // off the map to the right: not clipped
        {25.0f, 75.0f, 300.0f, 375.0f},
    };
    std::vector<SMissionIndicatorData> dots(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        dots[i].position = {cases[i].x, 7.0f, cases[i].z};
        dots[i].textureType = 1;
        MapDotShownEvent.Raise(&dots[i]);
    }
    Tick();
    const std::vector<ImageRequest> &queue = images->GetQueue();
    ASSERT_EQ(queue.size(), 1 + std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const ImageRect placed = Placed(queue[1 + i]);
        EXPECT_NEAR(placed.x + placed.w * 0.5f, cases[i].cx, 1e-3f) << i;
        EXPECT_NEAR(placed.y + placed.h * 0.5f, cases[i].cy, 1e-3f) << i;
        EXPECT_EQ(queue[1 + i].image, kImageOf(kEnemy));
        EXPECT_FLOAT_EQ(queue[1 + i].destinationTransform.GetRotation(), 0.0f);
    }
    // A change of kind shows at the next tick, without a new announcement.
    dots[0].textureType = 4;
    Tick();
    EXPECT_EQ(images->GetQueue()[1].image, kImageOf(kLevelComplete));
    for (SMissionIndicatorData &dot : dots)
        MapDotHiddenEvent.Raise(&dot);
}

TEST_F(MapTest, BlinkingDotsFadeOverASecondAtTheMapsAlpha)
{
    CGUIMap *const map = MakeMap(MapPacket());
    ASSERT_NE(map, nullptr);
    SMissionIndicatorData steady, blinking;
    blinking.blinking = true;
    MapDotShownEvent.Raise(&steady);
    MapDotShownEvent.Raise(&blinking);
    // Half the map's opacity, reached at once.
    map->SetLinearAnimationTargetAlpha(0.0f, 0.5f);
    SetGameTicks(51);  // 1020 ms: past the first cycle, a new one starts now
    Tick();
    EXPECT_FLOAT_EQ(map->GetAlpha(), 0.5f);
    const std::vector<ImageRequest> &queue = images->GetQueue();
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0].colour.alpha, 127);
    EXPECT_EQ(queue[1].colour.alpha, 127);
    EXPECT_EQ(queue[2].colour.alpha, 127);
    // Half a cycle on: 255 - 500 * 255 / 1000 = 128, at half the map's opacity 64.
    SetGameTicks(51 + 25);
    Tick();
    EXPECT_EQ(map->GetBlinkAlpha(), 128);
    EXPECT_EQ(images->GetQueue()[1].colour.alpha, 127);
    EXPECT_EQ(images->GetQueue()[2].colour.alpha, 64);
    // The end of the cycle is clear; the next tick starts the next cycle, opaque again.
    SetGameTicks(51 + 50);
    Tick();
    EXPECT_EQ(images->GetQueue()[2].colour.alpha, 0);
    SetGameTicks(51 + 51);
    Tick();
    EXPECT_EQ(images->GetQueue()[2].colour.alpha, 127);
    MapDotHiddenEvent.Raise(&steady);
    MapDotHiddenEvent.Raise(&blinking);
}

TEST_F(MapTest, ALinearFadeReachesItsTargetOnTheFiftyFirstTick)
{
    CGUIMap *const map = MakeMap(MapPacket());
    ASSERT_NE(map, nullptr);
    map->SetLinearAnimationTargetAlpha(1.0f, 0.0f);
    Tick();
    EXPECT_FLOAT_EQ(map->GetAlpha(), 0.98f);
    Tick(49);
    // Fifty steps of 0.02 in 32-bit floats: the elapsed time is still short of 1.
    EXPECT_TRUE(map->IsAnimating());
    EXPECT_GT(map->GetAlpha(), 0.0f - 1e-5f);
    EXPECT_NE(map->GetAlpha(), 0.0f);
    Tick();
    EXPECT_FALSE(map->IsAnimating());
    EXPECT_EQ(map->GetAlpha(), 0.0f);
    EXPECT_EQ(images->GetQueue()[0].colour.alpha, 0);
}

TEST_F(MapTest, NothingIsQueuedForTheCutSceneCameraButTheMapStillAdvances)
{
    CGUIMap *const map = MakeMap(MapPacket());
    ASSERT_NE(map, nullptr);
    CCamera *const camera = CCamera::Create();
    camera->SetMode(CAMERA_MODE_CUTSCENE);
    map->SetLinearAnimationTargetAlpha(1.0f, 0.0f);
    SetGameTicks(25);
    Tick();
    EXPECT_TRUE(images->GetQueue().empty());
    EXPECT_FLOAT_EQ(map->GetAlpha(), 0.98f);
    EXPECT_EQ(map->GetBlinkAlpha(), 255 - 500 * 255 / 1000);
    camera->SetMode(0);
    Tick();
    EXPECT_EQ(images->GetQueue().size(), 1u);
}

TEST_F(MapTest, HiddenMapsQueueNothingAndStandStill)
{
    CGUIMap *const map = MakeMap(MapPacket());
    ASSERT_NE(map, nullptr);
    Run("Map:Show(false)");
    EXPECT_FALSE(map->IsShown());
    Run("Map:SetLinearAnimationTargetAlpha(1, 0)");
    Tick(3);
    EXPECT_TRUE(images->GetQueue().empty());
    EXPECT_FLOAT_EQ(map->GetAlpha(), 1.0f);
    Run("Map:Show(true)");
    Run("Map:Show(true)");  // once subscribed, whatever is asked
    Tick();
    ASSERT_EQ(images->GetQueue().size(), 1u);
    EXPECT_FLOAT_EQ(map->GetAlpha(), 0.98f);
}

TEST_F(MapTest, SlotsWithoutAPictureDrawNothing)
{
    // No map image, no enemy picture: neither the background nor an enemy's dot is drawn, and
    // kinds outside the slots draw nothing either.
    CGUIMap *const map = MakeMap(MapPacket({kJorv}));
    ASSERT_NE(map, nullptr);
    SMissionIndicatorData enemy, player, odd;
    enemy.textureType = 1;
    player.textureType = 2;
    odd.textureType = 9;
    for (SMissionIndicatorData *dot : {&enemy, &player, &odd})
        MapDotShownEvent.Raise(dot);
    Tick();
    ASSERT_EQ(images->GetQueue().size(), 1u);
    EXPECT_EQ(images->GetQueue()[0].image, kImageOf(kJorv));
    for (SMissionIndicatorData *dot : {&enemy, &player, &odd})
        MapDotHiddenEvent.Raise(dot);
}

TEST_F(MapTest, BoundsOfNoWidthPlaceNoDotsAndAFadeOfNoLengthEndsAtOnce)
{
    AttributePacketWriter writer = MapPacket();
    Bounds(writer, 10.0f, 0.0f, 10.0f, 100.0f);
    CGUIMap *const map = MakeMap(writer);
    ASSERT_NE(map, nullptr);
    SMissionIndicatorData dot;
    MapDotShownEvent.Raise(&dot);
    map->SetLinearAnimationTargetAlpha(0.0f, 0.25f);
    Tick();
    EXPECT_FALSE(map->IsAnimating());
    EXPECT_EQ(map->GetAlpha(), 0.25f);
    ASSERT_EQ(images->GetQueue().size(), 1u);  // the map's image alone
    EXPECT_EQ(images->GetQueue()[0].image, kImageOf(kMapImage));
    EXPECT_EQ(images->GetQueue()[0].colour.alpha, 63);
    MapDotHiddenEvent.Raise(&dot);
}

TEST_F(MapTest, AShownDotIsOnTheMapUntilItGoes)
{
    CGUIMap *const map = MakeMap(MapPacket());
    ASSERT_NE(map, nullptr);
    AttributePacketWriter owner("Owner");
    owner.InstanceId(Guid(0x77));
    const std::vector<uint8_t> bytes = owner.Finish();
    AttributePacket packet;
    ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    {
        CMapDot dot(packet);
        dot.SetEnabled(true);
        dot.SetBlinking(true);
        ASSERT_EQ(map->GetDots().size(), 1u);
        EXPECT_EQ(map->GetDots()[0], &dot.GetData());
        // A refresh announces the record again, no longer blinking.
        dot.Refresh(true);
        ASSERT_EQ(map->GetDots().size(), 1u);
        EXPECT_FALSE(map->GetDots()[0]->blinking);
    }
    EXPECT_TRUE(map->GetDots().empty());
}

}  // namespace
