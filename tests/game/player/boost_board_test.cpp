// The hover board as the level makes it: its attribute table's defaults and conversions, moving
// it in and out of the physics world, its pad effects by sensor state and the speed levels, the
// fall below the death height counted once, and the respawn at the current point.
#include "player_fixture.h"

#include "game/player/respawn_manager.h"
#include "physics/physics_entity.h"

#include <climits>
#include <cmath>

namespace {

using player_test::PlayerTest;

class BoardTest : public PlayerTest {
protected:
    CBoostBoard *Board(RwV3d at = {0, 5, 0}, const std::function<void(AttributePacketWriter &)> &fill = nullptr)
    {
        return Make<CBoostBoard>("CBoostBoard", "BoostBoard", at, fill);
    }
};

// Something the board carries: it remembers who drives it.
class CarriedThing : public IVehicle, public IObject {
public:
    RwMatrix *GetMatrix() override { return &matrix; }
    void SetMatrix(const RwMatrix *m) override { matrix = *m; }
    void GetVelocity(RwV3d *out) override { *out = RwV3d{0.0f, 0.0f, 0.0f}; }
    float GetSpeed() override { return 0.0f; }
    void SetController(IVehicleController *driver) override { controller = driver; }
    void ProcessInput(int) override {}
    uint32_t GetVehicleState() override { return 0; }

    RwMatrix matrix{};
    IVehicleController *controller = nullptr;
};

TEST_F(BoardTest, AttributeDefaults)
{
    CBoostBoard *const b = Board();
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->GetClassName(), "CBoostBoard");
    EXPECT_EQ(b->GetCollisionLayer(), 17u);
    EXPECT_EQ(b->GetPhysicsEntity()->GetCollisionLayer(), 17u);
    EXPECT_FLOAT_EQ(b->GetMaximumSpeed(), 40.0f);
    EXPECT_FLOAT_EQ(b->GetBaseThrust(), 10.0f);
    EXPECT_FLOAT_EQ(b->GetAirControl(), 0.3f);
    EXPECT_FLOAT_EQ(b->GetSpeedMax(0), 40.0f);
    EXPECT_FLOAT_EQ(b->GetSpeedMax(3), 60.0f);
    EXPECT_EQ(b->GetSpeedBoostDuration(), 4000u);
    EXPECT_EQ(b->GetShieldDuration(), 4000u);
    EXPECT_EQ(b->GetJumpDuration(), 1000u);
    EXPECT_EQ(b->GetBoardSensorState(), CBoostBoard::SENSOR_JUMP);
    EXPECT_FALSE(b->IsAutoThrust());
    const RwV3d &start = b->GetStartPosition();
    EXPECT_FLOAT_EQ(start.y, 5.0f);
}

TEST_F(BoardTest, AttributesConvertSecondsAndPercent)
{
    CBoostBoard *const b = Board({0, 5, 0}, [](AttributePacketWriter &w) {
        const float maxSpeed = 50.0f, bonus3 = 80.0f, boost = 2.5004f, shield = 1.2f, fovLevel1 = 10.0f,
                    thrustBonus = 40.0f;
        w.Section("CBoostBoard")
            .CommandUInt32(CBoostBoard::kCmdAutoThrust, 1)
            .CommandFloats(CBoostBoard::kCmdMaximumSpeed, &maxSpeed, 1)
            .CommandFloats(CBoostBoard::kCmdSpeedBonus + 2, &bonus3, 1)
            .CommandFloats(CBoostBoard::kCmdThrustBonus, &thrustBonus, 1)
            .CommandFloats(CBoostBoard::kCmdSpeedBoostDuration, &boost, 1)
            .CommandFloats(CBoostBoard::kCmdFovScale, &fovLevel1, 1)
            .CommandFloats(CBoostBoard::kCmdShieldDuration, &shield, 1)
            .CommandUInt32(99, 7);  // unknown: skipped
    });
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->IsAutoThrust());
    EXPECT_FLOAT_EQ(b->GetSpeedMax(0), 50.0f);
    EXPECT_FLOAT_EQ(b->GetSpeedMax(3), 90.0f);
    EXPECT_FLOAT_EQ(b->GetThrustBonus(), 0.4f);
    EXPECT_EQ(b->GetSpeedBoostDuration(), 2500u);
    EXPECT_EQ(b->GetShieldDuration(), 1200u);
    // Command 30 changes only the first level's field-of-view scale.
    EXPECT_FLOAT_EQ(b->GetFovScale(0), 0.1f);
    EXPECT_FLOAT_EQ(b->GetFovScale(1), 0.35f);
    EXPECT_FLOAT_EQ(b->GetFovScale(2), 0.5f);
}

// A speed level below 0 reads as level 0: the top speed without any bonus, never the last level's.
TEST_F(BoardTest, ASpeedLevelBelowZeroReadsAsLevelZero)
{
    CBoostBoard *const b = Board({0, 5, 0}, [](AttributePacketWriter &w) {
        const float bonus3 = 80.0f;
        w.Section("CBoostBoard").CommandFloats(CBoostBoard::kCmdSpeedBonus + 2, &bonus3, 1);
    });
    ASSERT_NE(b, nullptr);
    ASSERT_FLOAT_EQ(b->GetSpeedMax(0), 40.0f);
    ASSERT_FLOAT_EQ(b->GetSpeedMax(3), 72.0f);
    for (const int level : {-1, -4, INT_MIN}) {
        SCOPED_TRACE(level);
        EXPECT_FLOAT_EQ(b->GetSpeedMax(level), 40.0f);
    }
}

// A float that is no number leaves the setting at its default: the board's forces, speeds and
// times stay numbers.
TEST_F(BoardTest, AttributesThatAreNoNumbersKeepTheirDefaults)
{
    const uint32_t commands[] = {CBoostBoard::kCmdBaseThrust,    CBoostBoard::kCmdMaximumSpeed,
                                 CBoostBoard::kCmdRailSideForce, CBoostBoard::kCmdAirControl,
                                 CBoostBoard::kCmdSpeedBonus + 2, CBoostBoard::kCmdThrustBonus,
                                 CBoostBoard::kCmdSpeedBoostDuration, CBoostBoard::kCmdShieldDuration,
                                 CBoostBoard::kCmdJumpDuration};
    for (const float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        SCOPED_TRACE(bad);
        CBoostBoard *const b = Board({0, 5, 0}, [&](AttributePacketWriter &w) {
            w.Section("CBoostBoard");
            for (const uint32_t id : commands)
                w.CommandFloats(id, &bad, 1);
        });
        ASSERT_NE(b, nullptr);
        EXPECT_FLOAT_EQ(b->GetBaseThrust(), 10.0f);
        EXPECT_FLOAT_EQ(b->GetMaximumSpeed(), 40.0f);
        EXPECT_FLOAT_EQ(b->GetAirControl(), 0.3f);
        EXPECT_FLOAT_EQ(b->GetSpeedMax(3), 60.0f);
        EXPECT_FLOAT_EQ(b->GetThrustBonus(), 0.25f);
        EXPECT_EQ(b->GetSpeedBoostDuration(), 4000u);
        EXPECT_EQ(b->GetShieldDuration(), 4000u);
        EXPECT_EQ(b->GetJumpDuration(), 1000u);
        Delete(b);
    }
}

// A script's place or angle that is no number leaves the board where it is.
TEST_F(BoardTest, ScriptsCannotPlaceTheBoardWhereNoNumberSays)
{
    CBoostBoard *const b = Board();
    ASSERT_NE(b, nullptr);
    b->RegisterScriptInstance();
    b->SetPositionAndAngle(3, 4, 5, 0);
    for (const char *call : {"BoostBoard:SetPositionAndAngle({x = 0/0, y = 1, z = 1}, 0)",
                             "BoostBoard:SetPositionAndAngle({x = 1, y = 1/0, z = 1}, 0)",
                             "BoostBoard:SetPositionAndAngle({x = 1, y = 1, z = -1/0}, 0)",
                             "BoostBoard:SetPositionAndAngle({x = 1, y = 1, z = 1}, 0/0)"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Run(call), "");
        EXPECT_FLOAT_EQ(b->GetMatrix()->pos.x, 3.0f);
        EXPECT_FLOAT_EQ(b->GetMatrix()->pos.y, 4.0f);
        EXPECT_NEAR(b->GetMatrix()->at.z, 1.0f, 1e-6f);
        EXPECT_FLOAT_EQ(b->GetPhysicsEntity()->GetPosition()->x, 3.0f);
    }
    EXPECT_EQ(Run("BoostBoard:SetPositionAndAngle({x = 1, y = 2, z = 3}, 0)"), "");
    EXPECT_FLOAT_EQ(b->GetMatrix()->pos.x, 1.0f);
}

// A board that goes lets go of what it carries and of the player who drove it: neither holds
// the deleted board.
TEST_F(BoardTest, ABoardThatGoesLetsGoOfItsRiderAndOfThePlayer)
{
    CPlayer *const player = Make<CPlayer>("CPlayer", "Player", {0, 0, 0});
    CBoostBoard *const b = Board();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(b, nullptr);
    CarriedThing rider;
    player->TakeControlOfVehicle(b);
    b->TakeControlOfVehicle(&rider);
    ASSERT_EQ(rider.controller, b);
    ASSERT_EQ(player->GetVehicle(), b);
    Delete(b);
    EXPECT_EQ(rider.controller, nullptr);
    EXPECT_EQ(player->GetVehicle(), nullptr);
    player->Update();
}

TEST_F(BoardTest, StoppingTwiceAndResumingOnceLeavesTheBodyInTheWorld)
{
    CBoostBoard *const b = Board();
    ASSERT_NE(b, nullptr);
    b->GetPhysicsEntity()->AddToWorld();
    b->StopMovement();
    b->StopMovement();
    EXPECT_FALSE(b->GetPhysicsEntity()->IsInWorld());
    b->ResumeMovement();
    EXPECT_TRUE(b->GetPhysicsEntity()->IsInWorld());
    EXPECT_FALSE(b->IsMovementStopped());
}

TEST_F(BoardTest, SetPositionAndAngleMovesBodyAndMatrix)
{
    CBoostBoard *const b = Board();
    ASSERT_NE(b, nullptr);
    b->SetPositionAndAngle(3, 4, 5, 0);
    const RwMatrix *const m = b->GetMatrix();
    EXPECT_FLOAT_EQ(m->pos.x, 3.0f);
    EXPECT_FLOAT_EQ(m->pos.y, 4.0f);
    EXPECT_FLOAT_EQ(m->pos.z, 5.0f);
    EXPECT_NEAR(m->at.z, 1.0f, 1e-6f);
    EXPECT_NEAR(m->right.x, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(b->GetPhysicsEntity()->GetPosition()->x, 3.0f);
}

// Scripts see the board's place and speed and none of its axes: the way it faces is the game's
// own (the camera follows it).
TEST_F(BoardTest, ScriptsReadNoWayTheBoardFaces)
{
    CBoostBoard *const b = Board();
    ASSERT_NE(b, nullptr);
    b->RegisterScriptInstance();
    b->SetPositionAndAngle(3, 4, 5, 90);
    EXPECT_EQ(test_support::EvalScriptExpression(L, "BoostBoard:GetPosition3d().x"), "3");
    EXPECT_EQ(test_support::EvalScriptExpression(L, "tostring(BoostBoard.GetForward3d)"), "nil");
}

TEST_F(BoardTest, APadOfTheWrongSensorStateHasNoEffect)
{
    CBoostBoard *const b = Board();
    ASSERT_NE(b, nullptr);
    b->SelectSensorState(CBoostBoard::SENSOR_SHIELD);
    b->ReceivePadEffect(CBoostBoard::PAD_SPEED);
    EXPECT_FALSE(b->IsSpeedBoostActive());
    EXPECT_EQ(b->GetSpeedpadLevel(), 0u);
    b->ReceivePadEffect(CBoostBoard::PAD_JUMP);
    EXPECT_FALSE(b->IsJumpActive());
    b->CycleSensorState(-1);
    EXPECT_EQ(b->GetBoardSensorState(), CBoostBoard::SENSOR_SPEED);
    b->ReceivePadEffect(CBoostBoard::PAD_SPEED);
    EXPECT_TRUE(b->IsSpeedBoostActive());
    EXPECT_EQ(b->GetSpeedpadLevel(), 1u);
}

// In a game's first seconds an effect that never started has no time left, whichever state the
// board is in (its start time of 0 must not read as a start).
TEST_F(BoardTest, AnEffectThatNeverStartedHasNoTimeLeftInTheGamesFirstSeconds)
{
    CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(0u));
    CBoostBoard *const b = Board();
    ASSERT_NE(b, nullptr);
    AdvanceMs(1000);
    for (const int32_t state : {CBoostBoard::SENSOR_SPEED, CBoostBoard::SENSOR_SHIELD, CBoostBoard::SENSOR_JUMP}) {
        b->SelectSensorState(state);
        ASSERT_EQ(b->GetBoardSensorState(), state);
        EXPECT_FLOAT_EQ(b->GetBoardSensorStateEffectTimeLeftInSecs(), 0.0f) << "state " << state;
    }
    b->SelectSensorState(CBoostBoard::SENSOR_SHIELD);
    b->ReceivePadEffect(CBoostBoard::PAD_SHIELD);
    AdvanceMs(1000);
    EXPECT_FLOAT_EQ(b->GetBoardSensorStateEffectTimeLeftInSecs(), 3.0f);
}

TEST_F(BoardTest, FourSpeedPadsGiveLevelThreeAndEachRestartsTheTimer)
{
    CBoostBoard *const b = Board();
    ASSERT_NE(b, nullptr);
    b->SelectSensorState(CBoostBoard::SENSOR_SPEED);
    for (int i = 0; i < 4; ++i) {
        AdvanceMs(1000);
        b->ReceivePadEffect(CBoostBoard::PAD_SPEED);
        EXPECT_EQ(b->GetSpeedBoostStart(), CGameClocks::GetGameClockMs());
    }
    EXPECT_EQ(b->GetSpeedpadLevel(), 3u);
    EXPECT_FLOAT_EQ(b->GetBoardSensorStateEffectTimeLeftInSecs(), 0.0f);  // just restarted
    AdvanceMs(1000);
    EXPECT_FLOAT_EQ(b->GetBoardSensorStateEffectTimeLeftInSecs(), 3.0f);
    EXPECT_FLOAT_EQ(b->GetBoardSensorStateEffectTimeDurationInSecs(), 4.0f);
    b->Update();
    EXPECT_FLOAT_EQ(b->GetThrust(), (3 * 0.25f + 1.0f) * 10.0f);
    AdvanceMs(3000);
    b->Update();
    EXPECT_FALSE(b->IsSpeedBoostActive());
    EXPECT_EQ(b->GetSpeedpadLevel(), 0u);
}

TEST_F(BoardTest, AFallBelowTheDeathHeightIsCountedOnce)
{
    CPlayer *const player = Make<CPlayer>("CPlayer", "Player", {0, 0, 0});
    CBoostBoard *const b = Board({0, -60, 0});
    ASSERT_NE(player, nullptr);
    ASSERT_NE(b, nullptr);
    player->TakeControlOfVehicle(b);
    EXPECT_EQ(player->GetDeathCause(), CPlayer::kNoDeathCause);
    b->Update();
    b->Update();
    EXPECT_TRUE(player->HasDied());
    EXPECT_EQ(player->GetDeathCause(), 1);
    EXPECT_EQ(player->GetDeathCount(), 1u);
    // Dead, pads do nothing; resurrected and above the height again, the board lives on.
    b->SelectSensorState(CBoostBoard::SENSOR_SPEED);
    b->ReceivePadEffect(CBoostBoard::PAD_SPEED);
    EXPECT_FALSE(b->IsSpeedBoostActive());
    b->Resurrect();
    EXPECT_FALSE(player->HasDied());
    b->SetPositionAndAngle(0, -50, 0, 0);  // exactly at the death height: no death
    b->Update();
    EXPECT_EQ(player->GetDeathCount(), 1u);
}

TEST_F(BoardTest, RespawnGoesToTheCurrentPointOrTheStart)
{
    CBoostBoard *const b = Board({1, 2, 3});
    ASSERT_NE(b, nullptr);
    b->SetPositionAndAngle(50, -70, 50, 0);
    b->RespawnAtCurrentRespawnPoint();  // no manager: the start
    EXPECT_FLOAT_EQ(b->GetMatrix()->pos.x, 1.0f);
    EXPECT_FLOAT_EQ(b->GetMatrix()->pos.y, 2.0f);
    EXPECT_EQ(b->GetRealignSteps(), 0u);
    CRespawnManager manager;
    manager.AddPoint({10, 1, 10});
    b->RespawnAtCurrentRespawnPoint();  // a manager without a current point: the start too
    EXPECT_FLOAT_EQ(b->GetMatrix()->pos.x, 1.0f);
    manager.SetCurrentToNearest({9, 1, 9});
    b->RespawnAtCurrentRespawnPoint();
    EXPECT_FLOAT_EQ(b->GetMatrix()->pos.x, 10.0f);
    EXPECT_FLOAT_EQ(b->GetMatrix()->pos.z, 10.0f);
    EXPECT_FLOAT_EQ(b->GetSpeed(), 0.0f);
    // Upright.
    EXPECT_NEAR(b->GetMatrix()->up.y, 1.0f, 1e-5f);
}

}  // namespace
