// The player and the board with the level goal: deaths counted by the goal, the goal's speed
// samples and mission lines through the player, pads that do nothing once the level has ended,
// the points of a jump's spin and the idle line after a minute of level time without input.
#include "player_fixture.h"

#include "framework/runtime/game_clocks.h"
#include "game/flow/gameplay_flow.h"
#include "platform/input_manager_base.h"

namespace {

using player_test::PlayerTest;

class TestInputManager : public CInputManagerBase {
public:
    void Reserved() override {}
    bool IsRumbleEnabled() override { return false; }
    void SetRumbleEnabled(bool) override {}
    void Rumble(float, int32_t, bool) override {}
};

struct StillVehicle : IVehicle {
    RwMatrix matrix = {};
    RwMatrix *GetMatrix() override { return &matrix; }
    void SetMatrix(const RwMatrix *m) override { matrix = *m; }
    void GetVelocity(RwV3d *out) override { *out = {0, 0, 0}; }
    float GetSpeed() override { return speed; }
    void SetController(IVehicleController *) override {}
    void ProcessInput(int) override {}
    uint32_t GetVehicleState() override { return 0; }
    float speed = 0.0f;
};

class LevelGoalTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        goal = CGameplayFlow::Create();
    }
    void TearDown() override
    {
        CGameplayFlow::DestroyInstance();
        PlayerTest::TearDown();
    }
    CGameplayFlow *goal = nullptr;
};

TEST_F(LevelGoalTest, EveryDeathOfThePlayerIsCountedByTheGoal)
{
    CPlayer *const player = Make<CPlayer>("CPlayer", "Player", {0, 0, 0});
    ASSERT_NE(player, nullptr);
    goal->Prepare();
    player->SetDeathCause(1);
    player->SetDeathCause(3);
    EXPECT_EQ(goal->GetDeathCount(), 2u);
}

TEST_F(LevelGoalTest, TheGoalSamplesTheRiddenVehicleAndTheMissionLinesReachThePlayer)
{
    CPlayer *const player = Make<CPlayer>("CPlayer", "Player", {0, 0, 0});
    ASSERT_NE(player, nullptr);
    StillVehicle vehicle;
    vehicle.speed = 10.0f;
    player->TakeControlOfVehicle(&vehicle);
    goal->SetLapCount(1);
    goal->Prepare();
    goal->Start();  // a time run without a limit: over at once, with the half-way line
    CLogicManager::Poll();
    EXPECT_EQ(goal->GetTopSpeed(), 35);  // 10 × 12.9 × 0.2777778
    EXPECT_EQ(player->GetLastHookline(), int32_t(CGameplayFlow::HOOKLINE_EVENT_MISSION_TIME_HALFSUCCESS));
    goal->Stop();
    player->TakeControlOfVehicle(nullptr);
}

TEST_F(LevelGoalTest, PadsDoNothingOnceTheLevelHasEnded)
{
    CBoostBoard *const b = Make<CBoostBoard>("CBoostBoard", "BoostBoard", {0, 5, 0});
    ASSERT_NE(b, nullptr);
    b->SelectSensorState(CBoostBoard::SENSOR_SPEED);
    goal->Prepare();
    goal->CompleteLevel(true);
    b->ReceivePadEffect(CBoostBoard::PAD_SPEED);
    EXPECT_FALSE(b->IsSpeedBoostActive());
    goal->Prepare();
    b->ReceivePadEffect(CBoostBoard::PAD_SPEED);
    EXPECT_TRUE(b->IsSpeedBoostActive());
}

TEST_F(LevelGoalTest, ABoardIdleForAMinuteOfLevelTimeSpeaksTheIdleLineOncePerMinute)
{
    TestInputManager input;
    const int32_t focus = input.AcquireFocus();
    CPlayer *const player = Make<CPlayer>("CPlayer", "Player", {0, 0, 0});
    CBoostBoard *const b = Make<CBoostBoard>("CBoostBoard", "BoostBoard", {0, 5, 0});
    ASSERT_NE(player, nullptr);
    ASSERT_NE(b, nullptr);
    // A kill-robots goal: its time runs until the laps are done.
    const std::vector<uint8_t> bytes = AttributePacketWriter("CGameplayFlow")
                                           .InstanceId(RwsGuid{{9, 9, 9, 9}})
                                           .Section("CGameplayFlow")
                                           .CommandUInt32(CGameplayFlow::kCmdKind, CGameplayFlow::GAMEPLAY_KILLROBOTS)
                                           .Finish();
    AttributePacket packet;
    ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    goal->HandleAttributes(packet);
    goal->Prepare();
    goal->Start();
    const auto second = [&](int seconds) {
        for (int i = 0; i < seconds * 50; ++i) {
            CLogicManager::Poll();
            b->ProcessInput(focus);
        }
    };
    second(61);
    EXPECT_EQ(player->GetLastHookline(), int32_t(CBoostBoard::kIdleHookline));
    player->PlayHooklineFromEvent(0, false);  // marks what comes after
    second(58);  // 119 s: 59 s after the line
    EXPECT_EQ(player->GetLastHookline(), 0);
    second(2);
    EXPECT_EQ(player->GetLastHookline(), int32_t(CBoostBoard::kIdleHookline));
    // Input keeps the line away.
    player->PlayHooklineFromEvent(0, false);
    input.UpdateAction(CBoostBoard::kActionThrottle1, true);
    second(70);
    EXPECT_EQ(player->GetLastHookline(), 0);
    goal->Stop();
    input.UnAcquireFocus(focus);
}

}  // namespace
