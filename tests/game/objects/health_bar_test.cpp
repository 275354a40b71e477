// The health bar's quad: the split at the health fraction and its colours, the show time after a
// change, and distance scaling with its near limit.
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "framework/runtime/game_clocks.h"
#include "game/objects/enemy_health_bar.h"
#include "game/objects/gameplay_services.h"
#include "tests/support/engine_fixture.h"

#include <cmath>
#include <vector>

namespace {

std::vector<HealthBarQuad> g_quads;
void Record(const HealthBarQuad &quad) { g_quads.push_back(quad); }

RwMatrix At(float x, float y, float z)
{
    RwMatrix m = {};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.pos = {x, y, z};
    return m;
}

class HealthBarTest : public engine_test::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        g_quads.clear();
        GetGameplayServices().healthBarDraw = Record;
        SetGameTicks(0);
        camera = RwCameraCreate();
        frame = RwFrameCreate();
        ASSERT_NE(camera, nullptr);
        ASSERT_NE(frame, nullptr);
        RwCameraSetFrame(camera, frame);
        AttributePacketWriter writer("Owner");
        writer.InstanceId(RwsGuid{{7, 7, 7, 7}});
        packet = writer.Finish();
        ASSERT_TRUE(AttributePacket::Open(packet.data(), packet.size(), view));
    }
    void TearDown() override
    {
        RwCameraSetFrame(camera, nullptr);
        RwFrameDestroy(frame);
        RwCameraDestroy(camera);
        GetGameplayServices().healthBarDraw = nullptr;
        SetGameTicks(0);
        EngineTest::TearDown();
    }
    // 20 ms a tick.
    static void SetGameTicks(uint32_t ticks) { CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(ticks)); }

    RwCamera *camera = nullptr;
    RwFrame *frame = nullptr;
    std::vector<uint8_t> packet;
    AttributePacket view;
};

TEST_F(HealthBarTest, TheHealthPartEndsAtTheFractionAndIsYellowBelowHalf)
{
    CEnemyHealthBar bar(view);
    bar.alwaysShow = true;
    const RwMatrix owner = At(0, 0, 10);
    struct Case {
        float fraction;
        uint32_t colour;
    };
    for (const Case c : {Case{1.0f, CEnemyHealthBar::kGreen}, Case{0.5f, CEnemyHealthBar::kGreen},
                         Case{0.49f, CEnemyHealthBar::kYellow}, Case{0.0f, CEnemyHealthBar::kYellow}}) {
        SCOPED_TRACE(c.fraction);
        g_quads.clear();
        ASSERT_TRUE(bar.Render(camera, c.fraction, &owner));
        ASSERT_EQ(g_quads.size(), 1u);
        const HealthBarQuad &q = g_quads[0];
        EXPECT_EQ(q.healthColour, c.colour);
        EXPECT_EQ(q.missingColour, CEnemyHealthBar::kRed);
        EXPECT_NEAR(q.t.x, q.a.x + c.fraction * (q.b.x - q.a.x), 1e-5f);
        // Fixed size: 2 wide, 0.2 high, centred 3 above the owner, 0.5 towards the camera.
        EXPECT_NEAR(std::fabs(q.b.x - q.a.x), 2.0f, 1e-5f);
        EXPECT_NEAR(q.a.y - q.e.y, 0.2f, 1e-5f);
        EXPECT_NEAR(q.a.z, 9.5f, 1e-5f);
    }
}

TEST_F(HealthBarTest, ItShowsForTheShowTimeAfterAChangeOnly)
{
    CEnemyHealthBar bar(view);
    const RwMatrix owner = At(0, 0, 10);
    // New: hidden until the fraction first changes (its last change lies in the future).
    EXPECT_FALSE(bar.Render(camera, 1.0f, &owner));
    SetGameTicks(100);
    EXPECT_TRUE(bar.Render(camera, 0.8f, &owner));
    SetGameTicks(100 + 250);  // exactly 5000 ms later
    EXPECT_TRUE(bar.Render(camera, 0.8f, &owner));
    SetGameTicks(100 + 251);
    EXPECT_FALSE(bar.Render(camera, 0.8f, &owner));
    bar.showTimeMs = 0.0f;
    EXPECT_FALSE(bar.Render(camera, 0.6f, &owner));
}

// However long a bar waits before its fraction first changes (among them ten to fifteen seconds,
// where its last change, set ten seconds ahead at construction, would come round), it stays
// hidden; the first change shows it for the show time.
TEST_F(HealthBarTest, ANewBarStaysHiddenUntilItsFractionFirstChanges)
{
    const RwMatrix owner = At(0, 0, 10);
    for (const uint32_t ticks : {0u, 250u, 499u, 500u, 600u, 750u, 751u, 1000u, 180000u}) {
        SCOPED_TRACE(ticks);
        SetGameTicks(0);
        CEnemyHealthBar bar(view);
        for (uint32_t t = 0; t <= ticks; t += 50) {
            SetGameTicks(t);
            EXPECT_FALSE(bar.Render(camera, 1.0f, &owner)) << "at tick " << t;
        }
        SetGameTicks(ticks);
        EXPECT_FALSE(bar.Render(camera, 1.0f, &owner));
        SetGameTicks(ticks + 1);
        EXPECT_TRUE(bar.Render(camera, 0.5f, &owner));
        SetGameTicks(ticks + 1 + 250);
        EXPECT_TRUE(bar.Render(camera, 0.5f, &owner));
        SetGameTicks(ticks + 1 + 251);
        EXPECT_FALSE(bar.Render(camera, 0.5f, &owner));
    }
}

TEST_F(HealthBarTest, WithDistanceScalingItIsNotDrawnRightAtTheCamera)
{
    CEnemyHealthBar bar(view);
    bar.alwaysShow = true;
    bar.scaleWithDistance = true;
    const RwMatrix far = At(0, 0, 20);
    ASSERT_TRUE(bar.Render(camera, 1.0f, &far));
    const float wideFar = g_quads.back().b.x - g_quads.back().a.x;
    const RwMatrix nearer = At(0, 0, 10);
    ASSERT_TRUE(bar.Render(camera, 1.0f, &nearer));
    // Twice as far, twice as wide: the same size on screen.
    EXPECT_NEAR(wideFar, 2.0f * (g_quads.back().b.x - g_quads.back().a.x), 1e-4f);
    const RwMatrix atCamera = At(0, 0, 0.0015f);
    EXPECT_FALSE(bar.Render(camera, 1.0f, &atCamera));
}

}  // namespace
