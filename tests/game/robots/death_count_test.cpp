// The player's deaths as the level's goal counts them: whatever kills the board first, nothing
// that touches it while it lies dead (the robots' attacks, their shots, the kill zones, the fall
// below the death height) counts another death or changes the cause; brought back for a new
// life, the board dies again of the next thing that kills it.
#include "robots_fixture.h"

#include "game/objects/damage.h"
#include "game/props/fatality_object.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace robots_test {
namespace {

class DeathCountTest : public RobotTest {
protected:
    void SetUp() override
    {
        RobotTest::SetUp();
        player = Make<CPlayer>("CPlayer", "Player", {0, 0, 0});
        // The board takes the enemies' shots, as a level's board does.
        board = Named(Make<CBoostBoard>("CBoostBoard", "BoostBoard", {0, 1, 0}, [](AttributePacketWriter &w) {
            w.Section("CDamageableObject").CommandUInt32(CDamageableObject::kCmdAcceptsProjectileDamage, 1);
        }));
        ASSERT_NE(player, nullptr);
        ASSERT_NE(board, nullptr);
        player->TakeControlOfVehicle(board);
        robots[0] = Robot("Scorpid1", {3, 1, 0});
        robots[1] = Robot("Scorpid2", {-3, 1, 0});
        ASSERT_NE(robots[0], nullptr);
        ASSERT_NE(robots[1], nullptr);
        // A pit that slices, without phantoms: the test makes its contacts.
        zone = std::make_unique<CFatalityObject>(nullptr, "Pit");
        AttributePacketWriter writer("CFatalityObjectBehavior");
        writer.InstanceId(player_test::Guid(900));
        writer.Section("CFatalityObject").CommandUInt32(CFatalityObject::kCmdType, 4);
        const std::vector<uint8_t> bytes = writer.Finish();
        AttributePacket packet;
        ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
        zone->ReadAttributes(packet);
        zone->Enable();
        goal->Prepare();
    }
    void TearDown() override
    {
        zone.reset();
        if (player)
            player->TakeControlOfVehicle(nullptr);
        RobotTest::TearDown();
    }

    // A robot's attack on the unshielded board: the contact, then its kill timer's tick.
    void RobotAttack(CEnemy *robot)
    {
        FakeBoard unshielded(false);
        robot->OnCollision(&unshielded);
        AdvanceMs(20);
        robot->Update();
    }
    // The board ridden into the pit and out again (the zone fires once a contact).
    void IntoThePit()
    {
        zone->OnCollision(board);
        zone->OnSeparate(board);
    }
    // A robot's shot on the board.
    void Shot() { board->ReceiveProjectileDamage(1, false, false); }
    // The board below the level's death height for a tick, then back on the field.
    void Fall()
    {
        board->SetPositionAndAngle(0, -60, 0, 0);
        board->Update();
        board->SetPositionAndAngle(0, 1, 0, 0);
    }

    CPlayer *player = nullptr;
    CBoostBoard *board = nullptr;
    CEnemy *robots[2] = {};
    std::unique_ptr<CFatalityObject> zone;
};

TEST_F(DeathCountTest, ADeadBoardTouchedByAnythingDiesNoSecondTime)
{
    struct Killer {
        const char *name;
        std::function<void()> kill;
        int cause;
    };
    const std::vector<Killer> killers = {
        {"the first robot", [this] { RobotAttack(robots[0]); }, DEATH_CAUSE_KILLEDBYENEMY},
        {"the second robot", [this] { RobotAttack(robots[1]); }, DEATH_CAUSE_KILLEDBYENEMY},
        {"the pit", [this] { IntoThePit(); }, DEATH_CAUSE_SLICED},
        {"a shot", [this] { Shot(); }, DEATH_CAUSE_ELECTROCUTION},
        {"the fall", [this] { Fall(); }, DEATH_CAUSE_FALLING},
    };
    uint32_t deaths = 0;
    for (const Killer &first : killers) {
        ASSERT_FALSE(player->HasDied()) << first.name;
        first.kill();
        ++deaths;
        EXPECT_TRUE(player->HasDied()) << first.name;
        EXPECT_EQ(player->GetDeathCause(), first.cause) << first.name;
        EXPECT_EQ(goal->GetDeathCount(), deaths) << first.name;
        // Everything touches the dead board, twice over.
        for (int round = 0; round < 2; ++round)
            for (const Killer &then : killers) {
                then.kill();
                EXPECT_EQ(goal->GetDeathCount(), deaths) << first.name << ", then " << then.name;
                EXPECT_EQ(player->GetDeathCause(), first.cause) << first.name << ", then " << then.name;
            }
        EXPECT_EQ(player->GetDeathCount(), deaths) << first.name;
        // Brought back, the board lives until the next thing kills it.
        board->Resurrect();
    }
    EXPECT_EQ(goal->GetDeathCount(), uint32_t(killers.size()));
}

}  // namespace
}  // namespace robots_test
