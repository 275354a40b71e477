// The level rules: the defaults, the three commands per level, the values kept from level to
// level, the script methods and their checked indices.
#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "game/flow/global_gameplay.h"
#include "game/flow/scripted_game_object.h"
#include "tests/game/flow/flow_fixture.h"

#include <cstring>
#include <vector>

namespace flow_test {
namespace {

// Drives one rules object through attribute packets, direct getters and script calls. The fixture
// registers two entity names and creates the object; Place then builds a packet of numbered
// commands and sends it through the class factory, which is expected to hand back that same
// object. Deleting the entity ends only its use by a level, while destroying the instance ends the
// object itself. Tests that destroy it therefore create another at once, because the shared
// teardown still goes through the rules pointer.
RwsGuid RulesGuid(uint32_t n) { return RwsGuid{{n, 0x6A0Bu, 0x0001u, 0x0002u}}; }

class GlobalGameplayTest : public FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        LinkGameFlowClasses();
        EntityNameRecord record = {};
        record.guid = RulesGuid(1);
        std::strcpy(record.name, "LevelRules");
        names.push_back(record);
        record.guid = RulesGuid(2);
        std::strcpy(record.name, "CityRules");
        names.push_back(record);
        // The list is passed as a raw pointer into names, so both records are pushed first: a
        // later push_back could move the storage.
        EntityRegistry::SetEntityNameList(names.data(), names.size());
        rules = CGlobalGameplay::Create();
    }
    void TearDown() override
    {
        // A test may already have deleted the entity, which leaves the object not in use; the
        // check avoids a second delete.
        if (rules->IsInUse())
            rules->DeleteEntity();
        CGlobalGameplay::DestroyInstance();
        // Clears the registry's list before the fixture and its names vector are destroyed.
        EntityRegistry::SetEntityNameList(nullptr, 0);
        FlowTest::TearDown();
    }
    // A level's entity with the commands given, through the class factory as a level makes it.
    RWS::CAttributeHandler *Place(const std::vector<std::pair<uint32_t, uint32_t>> &commands, uint32_t entity = 1)
    {
        AttributePacketWriter writer("CGlobalGameplay");
        writer.InstanceId(RulesGuid(entity));
        writer.Section("CGlobalGameplay");
        for (const auto &[id, value] : commands)
            writer.CommandUInt32(id, value);
        // Kept in the fixture so that the buffer outlives this call; the next Place replaces it.
        bytes = writer.Finish();
        AttributePacket packet;
        // EXPECT rather than ASSERT, because a fatal assertion returns no value and this function
        // must return a pointer.
        EXPECT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
        RWS::CAttributeHandler *const handler = ClassFactory::CreateByName("CGlobalGameplay", packet);
        // A null handler goes back to the caller, whose ASSERT_EQ against rules then stops the
        // test.
        if (handler)
            handler->OnFirstStreamProcessed();
        return handler;
    }

    std::vector<EntityNameRecord> names;
    std::vector<uint8_t> bytes;
    CGlobalGameplay *rules = nullptr;
};

TEST_F(GlobalGameplayTest, BeforeAnyPacketEveryLevelHasTheDefaults)
{
    for (int32_t level = 0; level < 10; ++level) {
        EXPECT_EQ(rules->GetParTime(level), 0u) << level;
        EXPECT_EQ(rules->GetPointsNeeded(level), 0u) << level;
        EXPECT_EQ(rules->GetPointsAwarded(level), 0u) << level;
        for (int32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(rules->GetHighscoreName(level, i), "AAA") << level << " " << i;
            EXPECT_EQ(rules->GetHighscoreValue(level, i), 0) << level << " " << i;
        }
    }
}

TEST_F(GlobalGameplayTest, CommandFiveSetsOnlyThePointsAwardedOfTheSecondLevel)
{
    // Commands run three to a level: 5 = 3 * 1 + 2, which is level 1, field 2.
    ASSERT_EQ(Place({{5, 90}}), rules);
    for (int32_t level = 0; level < 10; ++level) {
        EXPECT_EQ(rules->GetPointsAwarded(level), level == CGlobalGameplay::EGYPT02 ? 90u : 0u) << level;
        EXPECT_EQ(rules->GetParTime(level), 0u) << level;
        EXPECT_EQ(rules->GetPointsNeeded(level), 0u) << level;
    }
}

TEST_F(GlobalGameplayTest, CommandsAddressLevelAndFieldAndOthersAreSkipped)
{
    struct Case {
        uint32_t command;
        int32_t level;
        int field;  // 0 par time, 1 points needed, 2 points awarded
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 1, 0}, {16, 5, 1}, {27, 9, 0}, {28, 9, 1}, {29, 9, 2}};
    std::vector<std::pair<uint32_t, uint32_t>> commands;
    // Each value carries its command number, so one stored in the wrong slot shows up: command 16
    // must read back as 1016 from level 5.
    for (const Case &c : cases)
        commands.push_back({c.command, 1000 + c.command});
    // Ten levels of three fields take ids 0 to 29, so 30 is the first one past the end.
    commands.push_back({30, 7});
    commands.push_back({0xFFFFFFFFu, 8});
    ASSERT_EQ(Place(commands), rules);
    for (const Case &c : cases) {
        const uint32_t field = c.field == 0   ? rules->GetParTime(c.level)
                               : c.field == 1 ? rules->GetPointsNeeded(c.level)
                                              : rules->GetPointsAwarded(c.level);
        EXPECT_EQ(field, 1000 + c.command) << c.command;
    }
    // This field belongs to command 6, which was not sent, so it must keep its default.
    EXPECT_EQ(rules->GetParTime(2), 0u);
}

TEST_F(GlobalGameplayTest, ValuesOutliveTheLevelAndALaterPacketChangesOnlyItsFields)
{
    ASSERT_EQ(Place({{0, 120}, {1, 500}}), rules);
    rules->DeleteEntity();
    EXPECT_FALSE(rules->IsInUse());
    EXPECT_EQ(rules->GetParTime(0), 120u);
    // Only command 1 is sent this time; the 120 from the first packet must survive both the delete
    // and this second packet.
    ASSERT_EQ(Place({{1, 600}}), rules);
    EXPECT_EQ(rules->GetParTime(0), 120u);
    EXPECT_EQ(rules->GetPointsNeeded(0), 600u);
}

TEST_F(GlobalGameplayTest, BadLevelsAndPlacesReadZeroOrEmpty)
{
    // Level 0 gets nonzero values, so a bad level that fell back to it would not read as zero.
    ASSERT_EQ(Place({{0, 120}, {1, 500}, {2, 70}}), rules);
    // The last value is the lowest int32_t, written as a subtraction because 2147483648 does not
    // fit in an int.
    for (int32_t level : {-1, 10, 1000, -2147483647 - 1}) {
        EXPECT_EQ(rules->GetParTime(level), 0u) << level;
        EXPECT_EQ(rules->GetPointsNeeded(level), 0u) << level;
        EXPECT_EQ(rules->GetPointsAwarded(level), 0u) << level;
        EXPECT_EQ(rules->GetHighscoreName(level, 0), "") << level;
        EXPECT_EQ(rules->GetHighscoreValue(level, 0), 0) << level;
    }
    // Places run from 0 to 4. The empty name tells a refused index from a default entry, which
    // reads "AAA"; the score is 0 in both cases.
    for (int32_t index : {-1, 5, 99}) {
        EXPECT_EQ(rules->GetHighscoreName(0, index), "") << index;
        EXPECT_EQ(rules->GetHighscoreValue(0, index), 0) << index;
    }
}

TEST_F(GlobalGameplayTest, ScriptsReadTheRulesThroughTheEntitysName)
{
    ASSERT_EQ(Place({{3, 95}, {4, 800}, {5, 90}}), rules);
    EXPECT_EQ(Eval("LevelRules:GetParTime(LevelRules.EGYPT02)"), "95");
    EXPECT_EQ(Eval("LevelRules:GetPointsNeeded(1)"), "800");
    EXPECT_EQ(Eval("LevelRules:GetPointsAwarded(1)"), "90");
    EXPECT_EQ(Eval("LevelRules:GetHighscoreName(LevelRules.BOSSLEVEL, 4)"), "AAA");
    // The script method's name ends in "Values", unlike the C++ getter GetHighscoreValue.
    EXPECT_EQ(Eval("LevelRules:GetHighscoreValues(9, 0)"), "0");
    EXPECT_EQ(Eval("LevelRules:GetHighscoreName(12, 0)"), "");
    EXPECT_EQ(Eval("LevelRules:GetParTime(-3)"), "0");
    rules->DeleteEntity();
    CGlobalGameplay::DestroyInstance();
    rules = CGlobalGameplay::Create();
    // The new object has had no packet yet, so nothing has published it under the name again.
    EXPECT_EQ(Eval("LevelRules"), "nil");
}

// Each level's entity publishes the one object under its own name; an earlier name stays. Once
// the object has gone, the last name is removed and a call through the earlier one is a script
// error, not a read of freed memory.
TEST_F(GlobalGameplayTest, ALaterLevelNamingTheEntityDifferentlyAddsAGlobal)
{
    ASSERT_EQ(Place({{0, 120}}), rules);
    rules->DeleteEntity();
    // Entity 2 has the id that SetUp named "CityRules", so the same object now gets a second
    // global.
    ASSERT_EQ(Place({{3, 95}}, 2), rules);
    EXPECT_EQ(Eval("CityRules:GetParTime(CityRules.EGYPT02)"), "95");
    EXPECT_EQ(Eval("LevelRules:GetParTime(LevelRules.EGYPT01)"), "120");
    rules->DeleteEntity();
    CGlobalGameplay::DestroyInstance();
    rules = CGlobalGameplay::Create();
    EXPECT_EQ(Eval("CityRules"), "nil");
    EXPECT_NE(Run("LevelRules:GetParTime(0)").find("no longer exists"), std::string::npos);
}

}  // namespace
}  // namespace flow_test
