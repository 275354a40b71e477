// The hover board among the level's props: deadly zones kill it with their own cause unless its
// shield is up (or the zone ignores shields), and the trigger-box checker finds it by name, asks
// for its position and lets go of it in either order of deletion.
#include "player_fixture.h"

#include "game/objects/damage.h"
#include "game/props/collision_trigger_matrices_checker.h"
#include "game/props/collision_trigger_matrix.h"
#include "game/props/fatality_object.h"
#include "game/props/props_classes.h"

#include <memory>

namespace {

using player_test::PlayerTest;

class BoardPropsTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        LinkGamePropsClasses();
    }
    // A zone of the type without phantoms, enabled, its section read from a packet.
    std::unique_ptr<CFatalityObject> Zone(uint32_t type, bool ignoreProtection)
    {
        auto zone = std::make_unique<CFatalityObject>(nullptr, "Zone");
        AttributePacketWriter writer("CFatalityObjectBehavior");
        writer.InstanceId(player_test::Guid(900));
        writer.Section("CFatalityObject")
            .CommandUInt32(CFatalityObject::kCmdIgnoreProtection, ignoreProtection ? 1 : 0)
            .CommandUInt32(CFatalityObject::kCmdType, type);
        const std::vector<uint8_t> bytes = writer.Finish();
        AttributePacket packet;
        EXPECT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
        zone->ReadAttributes(packet);
        zone->Enable();
        return zone;
    }
    // The player riding the board.
    void Ride()
    {
        player = Make<CPlayer>("CPlayer", "Player", {0, 0, 0});
        board = Make<CBoostBoard>("CBoostBoard", "BoostBoard", {0, 1, 0});
        ASSERT_NE(player, nullptr);
        ASSERT_NE(board, nullptr);
        board->AddToNameIndex();
        player->TakeControlOfVehicle(board);
    }
    void RaiseShield()
    {
        board->SelectSensorState(CBoostBoard::SENSOR_SHIELD);
        board->ReceivePadEffect(CBoostBoard::PAD_SHIELD);
        ASSERT_TRUE(board->IsShieldActive());
    }

    CPlayer *player = nullptr;
    CBoostBoard *board = nullptr;
};

TEST_F(BoardPropsTest, EachZoneTypeKillsTheBoardWithItsCause)
{
    Ride();
    const struct {
        uint32_t type;
        int cause;
    } cases[] = {
        {2, DEATH_CAUSE_ELECTROCUTION}, {3, DEATH_CAUSE_CRUSHED}, {4, DEATH_CAUSE_SLICED},
        {5, DEATH_CAUSE_COLLISION},     {6, DEATH_CAUSE_EXPLODED}, {9, DEATH_CAUSE_FALLING},
    };
    uint32_t deaths = 0;
    for (const auto &c : cases) {
        auto zone = Zone(c.type, false);
        zone->OnCollision(board);
        EXPECT_TRUE(player->HasDied()) << c.type;
        EXPECT_EQ(player->GetDeathCause(), c.cause) << c.type;
        EXPECT_EQ(player->GetDeathCount(), ++deaths) << c.type;
        board->Resurrect();
    }
}

TEST_F(BoardPropsTest, TheShieldSavesTheBoardUnlessTheZoneIgnoresIt)
{
    Ride();
    IObstacleCollider *const obstacle = board;
    EXPECT_FALSE(obstacle->IsShielded());
    RaiseShield();
    EXPECT_TRUE(obstacle->IsShielded());
    auto guarded = Zone(3, false);
    guarded->OnCollision(board);
    EXPECT_FALSE(player->HasDied());
    EXPECT_EQ(player->GetDeathCause(), CPlayer::kNoDeathCause);
    auto ruthless = Zone(2, true);
    ruthless->OnCollision(board);
    EXPECT_TRUE(player->HasDied());
    EXPECT_EQ(player->GetDeathCause(), DEATH_CAUSE_ELECTROCUTION);
}

TEST_F(BoardPropsTest, AHazardPutsTheBoardBackAtTheCurrentRespawnPoint)
{
    Ride();
    board->SetPositionAndAngle(40, 3, -20, 0);
    static_cast<IObstacleCollider *>(board)->RespawnAtCurrentPoint();  // no points: the start
    EXPECT_FLOAT_EQ(board->GetMatrix()->pos.x, 0.0f);
    EXPECT_FLOAT_EQ(board->GetMatrix()->pos.z, 0.0f);
    EXPECT_EQ(board->GetRealignSteps(), 0u);
}

TEST_F(BoardPropsTest, TheCheckerFindsTheBoardByNameAndTestsItsPosition)
{
    Ride();
    // A unit box standing on the ground at (10, 0, 10): its centre is half a unit up.
    Make<CCollisionTriggerMatrix>("CCollisionTriggerMatrix", "Ramp_Box1", {10, 0, 10})->AddToNameIndex();
    auto *const checker =
        Make<CCollisionTriggerMatricesChecker>("CCollisionTriggerMatricesChecker", "Ramp", {0, 0, 0});
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(checker->GetBoard(), static_cast<ITriggerMatricesCheckerClient *>(board));
    EXPECT_EQ(board->GetTriggerMatricesChecker(), checker);
    EXPECT_FALSE(checker->IsInsideAnyBox());
    board->SetPositionAndAngle(10, 1, 10, 0);
    const RwV3d p = board->GetCheckerTestPosition();
    EXPECT_FLOAT_EQ(p.x, 10.0f);
    EXPECT_FLOAT_EQ(p.y, 1.0f);
    EXPECT_FLOAT_EQ(p.z, 10.0f);
    EXPECT_TRUE(checker->IsInsideAnyBox());
    // The board asks on every physics step.
    board->OnPrePhysicsStep();
    board->OnPostPhysicsStep();
    // The checker going tells the board.
    checker->DeleteEntity();
    made.erase(std::find(made.begin(), made.end(), checker));
    EXPECT_EQ(board->GetTriggerMatricesChecker(), nullptr);
    board->OnPrePhysicsStep();
}

TEST_F(BoardPropsTest, ACheckerOutlivingTheBoardNoLongerAsksIt)
{
    Ride();
    Make<CCollisionTriggerMatrix>("CCollisionTriggerMatrix", "Ramp_Box1", {0, 1, 0})->AddToNameIndex();
    auto *const checker =
        Make<CCollisionTriggerMatricesChecker>("CCollisionTriggerMatricesChecker", "Ramp", {0, 0, 0});
    ASSERT_NE(checker, nullptr);
    EXPECT_TRUE(checker->IsInsideAnyBox());
    board->DeleteEntity();
    made.erase(std::find(made.begin(), made.end(), board));
    EXPECT_FALSE(checker->IsInsideAnyBox());
}

}  // namespace
