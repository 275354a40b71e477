// The player controller: death causes and the count of deaths, the per-tick input hand-over
// that movement disabled stops, taking control of vehicles, its position without a vehicle
// (where actors look for it), and the script methods.
#include "player_fixture.h"

#include "game/actors/actor.h"
#include "game/actors/actor_classes.h"

namespace {

using player_test::PlayerTest;

struct FakeVehicle : IVehicle {
    RwMatrix matrix = {};
    IVehicleController *controller = nullptr;
    int inputs = 0;
    int lastInput = -100;
    int controllerCalls = 0;
    RwMatrix *GetMatrix() override { return &matrix; }
    void SetMatrix(const RwMatrix *m) override { matrix = *m; }
    void GetVelocity(RwV3d *out) override { *out = {1, 2, 3}; }
    float GetSpeed() override { return 7.5f; }
    void SetController(IVehicleController *c) override
    {
        controller = c;
        ++controllerCalls;
    }
    void ProcessInput(int index) override
    {
        ++inputs;
        lastInput = index;
    }
    uint32_t GetVehicleState() override { return 0; }
};

TEST_F(PlayerTest, DeathCauseIsNoneAtStartAndEveryCallCountsADeath)
{
    CPlayer *const player = Make<CPlayer>("CPlayer", "Player", {0, 0, 0});
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(CPlayer::GetInstance(), player);
    EXPECT_EQ(player->GetDeathCause(), 7);
    EXPECT_FALSE(player->HasDied());
    player->SetDeathCause(CPlayer::kNoDeathCause - 3);
    player->SetDeathCause(2);
    EXPECT_EQ(player->GetDeathCount(), 2u);
    EXPECT_EQ(player->GetDeathCause(), 2);
    player->ClearHasDied();
    EXPECT_FALSE(player->HasDied());
    EXPECT_EQ(player->GetDeathCause(), 2);
    EXPECT_EQ(IPlayerDamageLink::Get(), player);
}

TEST_F(PlayerTest, TheVehicleGetsInputEveryTickUnlessMovementIsDisabled)
{
    CPlayer *const player = Make<CPlayer>("CPlayer", "Player", {0, 0, 0});
    ASSERT_NE(player, nullptr);
    FakeVehicle vehicle;
    player->TakeControlOfVehicle(&vehicle);
    player->Update();
    EXPECT_EQ(vehicle.inputs, 1);
    player->EnablePlayerMovement(false);
    player->Update();
    player->Update();
    EXPECT_EQ(vehicle.inputs, 1);
    player->EnablePlayerMovement(true);
    player->Update();
    EXPECT_EQ(vehicle.inputs, 2);
    EXPECT_FLOAT_EQ(player->GetVehicleSpeed(), 7.5f);
    player->TakeControlOfVehicle(nullptr);
}

TEST_F(PlayerTest, TakingControlReleasesTheVehicleHeldBefore)
{
    CPlayer *const player = Make<CPlayer>("CPlayer", "Player", {0, 0, 0});
    ASSERT_NE(player, nullptr);
    FakeVehicle first, second;
    player->TakeControlOfVehicle(&first);
    EXPECT_EQ(first.controller, player);
    player->TakeControlOfVehicle(&first);  // the same one: detached, then attached again
    EXPECT_EQ(first.controllerCalls, 3);
    EXPECT_EQ(first.controller, player);
    player->TakeControlOfVehicle(&second);
    EXPECT_EQ(first.controller, nullptr);
    EXPECT_EQ(second.controller, player);
    EXPECT_EQ(player->GetPlayerVehicle(), &second);
    player->TakeControlOfVehicle(nullptr);
    EXPECT_EQ(second.controller, nullptr);
    EXPECT_EQ(player->GetVehicle(), nullptr);
}

TEST_F(PlayerTest, PositionFollowsTheVehicleAndIsTheOriginWithoutOne)
{
    CPlayer *const player = Make<CPlayer>("CPlayer", "Player", {4, 5, 6});
    ASSERT_NE(player, nullptr);
    RwV2d p;
    player->GetPosition2d(p);
    EXPECT_FLOAT_EQ(p.x, 0.0f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    EXPECT_EQ(player->GetVehicleMatrix(), nullptr);
    FakeVehicle vehicle;
    vehicle.matrix.pos = {1, 2, 3};
    player->TakeControlOfVehicle(&vehicle);
    player->GetPosition2d(p);
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 3.0f);
    player->TakeControlOfVehicle(nullptr);
}

TEST_F(PlayerTest, ScriptsPutThePlayerOnTheBoardAndReadTheDeathCauses)
{
    CPlayer *const player = Make<CPlayer>("CPlayer", "Player", {0, 0, 0});
    CBoostBoard *const board = Make<CBoostBoard>("CBoostBoard", "BoostBoard", {0, 3, 0});
    ASSERT_NE(player, nullptr);
    ASSERT_NE(board, nullptr);
    player->RegisterScriptInstance();
    board->RegisterScriptInstance();
    EXPECT_EQ(Run("Player:TakeControlOfVehicle(BoostBoard)"), "");
    EXPECT_EQ(player->GetVehicle(), board);
    EXPECT_TRUE(board->IsPlayerControlled());
    const auto eval = [this](const char *e) { return test_support::EvalScriptExpression(L, e); };
    EXPECT_EQ(eval("Player:GetDeathCause()"), "7");
    EXPECT_EQ(eval("Player.DEATH_CAUSE_FALLING"), "1");
    EXPECT_EQ(eval("BoostBoard.BOARD_SENSOR_STATE_JUMP"), "2");
    EXPECT_EQ(eval("BoostBoard:GetSpeedMax(3)"), "60");
    EXPECT_EQ(Run("Player:SetDeathCause(Player.DEATH_CAUSE_SLICED)"), "");
    EXPECT_EQ(player->GetDeathCause(), 6);
    EXPECT_EQ(eval("Player:HasDied()"), "true");
    EXPECT_EQ(eval("Player:GetPosition2d().x"), "0");
    // Something that is no vehicle reaches the player as none: the board is let go and the
    // player drives nothing, without a script error.
    EXPECT_EQ(Run("Player:TakeControlOfVehicle(Player)"), "");
    EXPECT_EQ(player->GetVehicle(), nullptr);
    EXPECT_FALSE(board->IsPlayerControlled());
    EXPECT_EQ(Run("Player:TakeControlOfVehicle(BoostBoard) Player:TakeControlOfVehicle({})"), "");
    EXPECT_EQ(player->GetVehicle(), nullptr);
    EXPECT_FALSE(board->IsPlayerControlled());
}

// The sensor states are the script type "enum EBoardSensorStates": a table of their constants,
// built with the board's class, which links it as a base; the board's state reads as one of them.
TEST_F(PlayerTest, TheSensorStatesAreTheScriptTypeEnumEBoardSensorStates)
{
    CBoostBoard *const board = Make<CBoostBoard>("CBoostBoard", "BoostBoard", {0, 3, 0});
    ASSERT_NE(board, nullptr);
    board->RegisterScriptInstance();
    const auto eval = [this](const std::string &e) { return test_support::EvalScriptExpression(L, e); };
    const char *const states = "_G['enum EBoardSensorStates']";
    EXPECT_EQ(eval(std::string(states) + "._name"), "enum EBoardSensorStates");
    EXPECT_EQ(eval(std::string("_G['CBoostBoard*']._bases['enum EBoardSensorStates'] == ") + states), "true");
    const struct {
        const char *name;
        const char *value;
    } constants[] = {
        {"BOARD_SENSOR_STATE_SPEED", "0"}, {"BOARD_SENSOR_STATE_SHIELD", "1"}, {"BOARD_SENSOR_STATE_JUMP", "2"}};
    for (const auto &c : constants)
        EXPECT_EQ(eval(std::string(states) + "._funcs." + c.name), c.value) << c.name;
    EXPECT_EQ(eval(std::string("BoostBoard:GetBoardSensorState() == ") + states + "._funcs.BOARD_SENSOR_STATE_JUMP"),
              "true");
}

TEST_F(PlayerTest, ActorsLookForThePlayerWhereItsVehicleIs)
{
    LinkGameActorClasses();
    // An actor at the origin looking along z: 20 units and 45 degrees either side.
    CActor *const actor = Make<CActor>("CActor", "Watcher", {0, 0, 0});
    ASSERT_NE(actor, nullptr);
    AdvanceMs(1000);  // past the first sight test's random delay
    EXPECT_FALSE(actor->CanSeePlayer());  // no player yet
    CPlayer *const player = Make<CPlayer>("CPlayer", "Player", {0, 0, 0});
    ASSERT_NE(player, nullptr);
    FakeVehicle vehicle;
    RwMatrixSetIdentity(&vehicle.matrix);
    vehicle.matrix.pos = {1, 0, 8};
    player->TakeControlOfVehicle(&vehicle);
    EXPECT_TRUE(actor->CanSeePlayer());
    EXPECT_TRUE(actor->LineOfSightToPlayer());
    // Behind the actor, the vehicle is out of its sight.
    vehicle.matrix.pos = {1, 0, -8};
    EXPECT_FALSE(actor->CanSeePlayer());
    player->TakeControlOfVehicle(nullptr);
}

}  // namespace
