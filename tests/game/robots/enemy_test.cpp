// The robot enemy: its attributes, what a kill counts, that a dead robot stays dead, the respawn
// and its early effect, the effects attached to its nodes, and the robot that has no navigator.
#include "game/objects/damage.h"
#include "robots_fixture.h"

#include "game/actors/actor.h"

#include <cmath>
#include <set>

namespace robots_test {
namespace {

class EnemyTest : public RobotTest {
protected:
    // A robot at (4, 0, -2) that respawns after the delay, with the effects loaded.
    CEnemy *RespawningRobot(float seconds)
    {
        LoadEffects();
        return Robot("Scorpid1", {4, 0, -2}, [seconds](AttributePacketWriter &w) {
            w.Section("CEnemy")
                .CommandUInt32(CEnemy::kCmdRespawns, 1)
                .CommandFloats(CEnemy::kCmdRespawnDelay, One(seconds), 1);
        });
    }
};

// The boss as the robots see it: whether it has cleared them.
class FakeBoss : public RWS::CAttributeHandler, public IRobotsClearedSource {
public:
    explicit FakeBoss(const AttributePacket &packet) : CAttributeHandler(packet) {}
    const char *GetClassName() const override { return "FakeBoss"; }
    bool AreRobotsCleared() const override { return cleared; }
    bool cleared = false;
};

TEST_F(EnemyTest, AttributesKeepTheirDefaultsUntilTheLevelSetsThem)
{
    CEnemy *const plain = Robot("Plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetCollisionMode(), 1);
    EXPECT_EQ(plain->GetPlayerKillMode(), 1);
    EXPECT_EQ(plain->GetKillPoints(), 250);
    EXPECT_FLOAT_EQ(plain->GetActivationDistanceSquared(), 10000.0f);
    EXPECT_FLOAT_EQ(plain->GetFlingAngleLimit(), 1.5707964f);
    EXPECT_FLOAT_EQ(plain->GetFlingSpeedFactor(), 2.5f);
    EXPECT_EQ(plain->GetRespawnDelay(), 10000u);
    EXPECT_EQ(plain->GetCollisionLayer(), CEnemy::kLayer);
    EXPECT_EQ(plain->GetHealth(), 10u);
    EXPECT_EQ(plain->GetEnemyKind(), CEnemy::KIND_TURRET);

    CEnemy *const set = Robot("Set", {1, 2, 3}, [](AttributePacketWriter &w) {
        w.Section("CEnemy")
            .CommandUInt32(CEnemy::kCmdAlternativeLayer, 1)
            .CommandFloats(CEnemy::kCmdActivationDistance, One(30.0f), 1)
            .CommandFloats(CEnemy::kCmdRespawnDelay, One(2.5f), 1)
            .CommandUInt32(CEnemy::kCmdKillPoints, 400)
            .CommandUInt32(CEnemy::kCmdCollisionMode, 0)
            .CommandFloats(CEnemy::kCmdFlingAngle, One(45.0f), 1)
            .CommandFloats(CEnemy::kCmdFlingSpeed, One(3.0f), 1)
            .CommandUInt32(CEnemy::kCmdPlayerKillMode, 0)
            .CommandUInt32(CEnemy::kCmdAttackSlot, 7);  // no such slot: ignored
        w.Section("CDamageableObject").CommandUInt32(CDamageableObject::kCmdHealth, 3);
    });
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetCollisionLayer(), CEnemy::kAlternativeLayer);
    EXPECT_FLOAT_EQ(set->GetActivationDistanceSquared(), 900.0f);
    EXPECT_EQ(set->GetRespawnDelay(), 2500u);
    EXPECT_EQ(set->GetKillPoints(), 400);
    EXPECT_EQ(set->GetCollisionMode(), 0);
    EXPECT_NEAR(set->GetFlingAngleLimit(), 0.7853982f, 1e-6f);
    EXPECT_FLOAT_EQ(set->GetFlingSpeedFactor(), 3.0f);
    EXPECT_EQ(set->GetPlayerKillMode(), 0);
    EXPECT_EQ(set->GetAttackSlot(), 0);
    EXPECT_EQ(set->GetHealth(), 3u);
    EXPECT_FLOAT_EQ(set->GetMatrix()->pos.x, 1.0f);
    EXPECT_FLOAT_EQ(set->GetMatrix()->pos.z, 3.0f);
}

// A delay in seconds becomes whole milliseconds, the sign dropped, as long as the 32-bit range
// holds it; a longer one is the longest the range holds.
TEST_F(EnemyTest, RespawnDelaysAreMillisecondsAsFarAsThe32BitRangeGoes)
{
    struct Case {
        float seconds;
        uint32_t ms;
    };
    const Case cases[] = {
        {2.5f, 2500u}, {-2.5f, 2500u}, {172800.0f, 172800000u}, {4000000.0f, 4000000000u}, {5000000.0f, UINT32_MAX},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string name = "Turret" + std::to_string(n++);
        CEnemy *const enemy = Robot(name.c_str(), {0, 0, 0}, [&c](AttributePacketWriter &w) {
            w.Section("CEnemy").CommandFloats(CEnemy::kCmdRespawnDelay, One(c.seconds), 1);
        });
        ASSERT_NE(enemy, nullptr);
        EXPECT_EQ(enemy->GetRespawnDelay(), c.ms) << c.seconds;
    }
}

TEST_F(EnemyTest, TheFirstCostumeGivesTheKindByTheRobotsName)
{
    ASSERT_NE(Costume("BoxCostume"), nullptr);
    struct Case {
        const char *name;
        int32_t kind;
        int32_t costumes;
    };
    const Case cases[] = {
        {"SpaceTurret_01", CEnemy::KIND_TURRET, 1}, {"Scorpid_02", CEnemy::KIND_WALKER, 1},
        {"WokReaver_03", CEnemy::KIND_BLADE, 1},    {"Level_PhysCrate", CEnemy::KIND_PROP, 1},
        {"Nobody", CEnemy::KIND_TURRET, 0},  // a name of no kind wears no costume
    };
    for (const Case &c : cases) {
        CEnemy *const enemy = Robot(c.name, {0, 0, 0}, [](AttributePacketWriter &w) {
            w.Section("CEnemy").CommandString(CEnemy::kCmdCostumes, "  BoxCostume\tNoSuchCostume ");
        });
        ASSERT_NE(enemy, nullptr);
        EXPECT_EQ(enemy->GetEnemyKind(), c.kind) << c.name;
        EXPECT_EQ(enemy->GetAppearance()->GetClumpCount(), c.costumes) << c.name;
    }
}

TEST_F(EnemyTest, AKilledRobotCountsAndAPropDoesNot)
{
    struct Case {
        const char *name;
        int32_t kind;
        uint32_t robots;
        uint32_t points;
    };
    const Case cases[] = {
        {"Turret", CEnemy::KIND_TURRET, 1, 250},
        {"Walker", CEnemy::KIND_WALKER, 2, 500},
        {"Crate", CEnemy::KIND_PROP, 2, 500},  // a prop neither counts nor scores
    };
    for (const Case &c : cases) {
        CEnemy *const enemy = Robot(c.name);
        ASSERT_NE(enemy, nullptr);
        enemy->SetEnemyKind(c.kind);
        enemy->ApplyDamage(enemy->GetHealth(), false);
        EXPECT_TRUE(enemy->IsDeadEnemy()) << c.name;
        EXPECT_EQ(goal->GetCurrentRobotCount(), c.robots) << c.name;
        EXPECT_EQ(uint32_t(goal->GetCurrentPointCount()), c.points) << c.name;
    }
}

TEST_F(EnemyTest, ASecondKillOrExplosionOfADeadRobotChangesNothing)
{
    CEnemy *const enemy = Robot("Scorpid1");
    ASSERT_NE(enemy, nullptr);
    enemy->ApplyDamage(enemy->GetHealth(), false);
    ASSERT_TRUE(enemy->IsDeadEnemy());
    enemy->OnKilled();
    enemy->Explode(false);
    EXPECT_EQ(goal->GetCurrentRobotCount(), 1u);
    EXPECT_EQ(goal->GetCurrentPointCount(), 250);
    EXPECT_TRUE(enemy->IsDeadEnemy());
    EXPECT_FALSE(enemy->IsRespawnPending());
}

TEST_F(EnemyTest, ARespawningRobotsEffectStartsOneSecondBeforeItReappearsWhole)
{
    CEnemy *const enemy = RespawningRobot(3.0f);
    ASSERT_NE(enemy, nullptr);
    ASSERT_NE(enemy->GetSpawnEffect(), nullptr);
    RwMatrix away;
    RwMatrixSetIdentity(&away);
    away.pos = {20, 0, 20};
    enemy->SetMatrix(&away);
    const uint32_t killed = GetGameClockMs();
    enemy->ApplyDamage(enemy->GetHealth(), false);
    ASSERT_TRUE(enemy->IsRespawnPending());
    // Up to two seconds after the death nothing shows; the effect starts in the third.
    while (GetGameClockMs() - killed <= 2000) {
        EXPECT_FALSE(enemy->GetSpawnEffect()->IsRunning()) << GetGameClockMs() - killed;
        Tick();
    }
    Tick();
    EXPECT_TRUE(enemy->GetSpawnEffect()->IsRunning());
    EXPECT_TRUE(enemy->IsDeadEnemy());
    while (GetGameClockMs() - killed <= 3000)
        Tick();
    Tick();
    EXPECT_FALSE(enemy->IsDeadEnemy());
    EXPECT_FALSE(enemy->IsRespawnPending());
    EXPECT_EQ(enemy->GetHealth(), enemy->GetMaxHealth());
    EXPECT_FLOAT_EQ(enemy->GetMatrix()->pos.x, 4.0f);
    EXPECT_FLOAT_EQ(enemy->GetMatrix()->pos.z, -2.0f);
}

// The spawn effect leads the reappearance by a second; a respawn delay shorter than that starts it
// at the first tick after the death rather than never.
TEST_F(EnemyTest, ARespawnDelayUnderASecondStartsTheSpawnEffectAtOnce)
{
    CEnemy *const enemy = RespawningRobot(0.5f);
    ASSERT_NE(enemy, nullptr);
    ASSERT_NE(enemy->GetSpawnEffect(), nullptr);
    enemy->ApplyDamage(enemy->GetHealth(), false);
    ASSERT_TRUE(enemy->IsRespawnPending());
    EXPECT_FALSE(enemy->GetSpawnEffect()->IsRunning());
    Tick();
    EXPECT_TRUE(enemy->GetSpawnEffect()->IsRunning());
    EXPECT_TRUE(enemy->IsDeadEnemy());
}

// A number the level gives that is not finite leaves the attribute as it was.
TEST_F(EnemyTest, AttributesThatAreNoFiniteNumbersKeepTheirValues)
{
    for (const float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        SCOPED_TRACE(bad);
        CEnemy *const enemy = Robot("Turret", {0, 0, 0}, [bad](AttributePacketWriter &w) {
            const float offset[3] = {bad, 1.0f, 1.0f};
            w.Section("CEnemy")
                .CommandFloats(CEnemy::kCmdVisualOffset, offset, 3)
                .CommandFloats(CEnemy::kCmdActivationDistance, One(bad), 1)
                .CommandFloats(CEnemy::kCmdRespawnDelay, One(bad), 1)
                .CommandFloats(CEnemy::kCmdSmashDelay, One(bad), 1)
                .CommandFloats(CEnemy::kCmdFlingAngle, One(bad), 1)
                .CommandFloats(CEnemy::kCmdFlingSpeed, One(bad), 1)
                .CommandFloats(CEnemy::kCmdPlayerKillDelay, One(bad), 1);
        });
        ASSERT_NE(enemy, nullptr);
        const RwV3d offset = enemy->GetPhysics()->GetVisualOffset();
        EXPECT_EQ(offset.x, 0.0f);
        EXPECT_EQ(offset.y, 0.0f);
        EXPECT_FLOAT_EQ(enemy->GetActivationDistanceSquared(), 10000.0f);
        EXPECT_EQ(enemy->GetRespawnDelay(), 10000u);
        EXPECT_EQ(enemy->GetSmashDelay(), 0.0f);
        EXPECT_FLOAT_EQ(enemy->GetFlingAngleLimit(), 1.5707964f);
        EXPECT_FLOAT_EQ(enemy->GetFlingSpeedFactor(), 2.5f);
        EXPECT_EQ(enemy->GetPlayerKillDelay(), 0.0f);
        DeleteMade();
    }
}

// The board, the navigator and the boss a robot found are partners only while they live: once
// the level deletes one, the robot has none, and its tick goes on without it.
TEST_F(EnemyTest, APartnerTheLevelDeletesIsNoPartnerAnyMore)
{
    CBoostBoard *const board = Board({0, 1, 0});
    ASSERT_NE(board, nullptr);
    level.Name(player_test::Guid(950), "Nav");
    const std::vector<uint8_t> navBytes = AttributePacketWriter("CNavigator").InstanceId(player_test::Guid(950)).Finish();
    AttributePacket navPacket;
    ASSERT_TRUE(AttributePacket::Open(navBytes.data(), navBytes.size(), navPacket));
    RWS::CAttributeHandler *const navigator = Named(ClassFactory::CreateByName("CNavigator", navPacket));
    ASSERT_NE(navigator, nullptr);
    level.Name(player_test::Guid(951), CEnemy::kBossName);
    const std::vector<uint8_t> bossBytes = AttributePacketWriter("FakeBoss").InstanceId(player_test::Guid(951)).Finish();
    AttributePacket bossPacket;
    ASSERT_TRUE(AttributePacket::Open(bossBytes.data(), bossBytes.size(), bossPacket));
    RWS::CAttributeHandler *const boss = Named(new FakeBoss(bossPacket));
    CEnemy *const enemy = Robot("Scorpid1", {3, 1, 0}, [](AttributePacketWriter &w) {
        w.Section("CEnemy").CommandString(CEnemy::kCmdNavigator, "Nav");
    });
    ASSERT_NE(enemy, nullptr);
    enemy->Activate();
    ASSERT_EQ(enemy->GetBoard(), board);
    ASSERT_NE(enemy->GetNavigator(), nullptr);
    ASSERT_NE(enemy->GetBoss(), nullptr);
    std::erase(made, board);
    board->DeleteEntity();
    navigator->DeleteEntity();
    boss->DeleteEntity();
    EXPECT_EQ(enemy->GetBoard(), nullptr);
    EXPECT_EQ(enemy->GetNavigator(), nullptr);
    EXPECT_EQ(enemy->GetBoss(), nullptr);
    Tick(3);
    enemy->Deactivate();
}

TEST_F(EnemyTest, ARobotThatDoesNotRespawnStaysDead)
{
    CEnemy *const enemy = Robot("Scorpid1");
    ASSERT_NE(enemy, nullptr);
    enemy->ApplyDamage(enemy->GetHealth(), false);
    EXPECT_FALSE(enemy->IsRespawnPending());
    Tick(600);
    EXPECT_TRUE(enemy->IsDeadEnemy());
    EXPECT_EQ(enemy->GetHealth(), 0u);
}

TEST_F(EnemyTest, TheNodeListGivesOneEffectPerNodeAndAnEmptyListOneAtTheRobot)
{
    LoadEffects();
    struct Case {
        const char *nodes;
        std::set<uint16_t> keys;
    };
    const Case cases[] = {
        {"1,2", {1, 2}},
        {"", {0}},
        {" \t ", {0}},
        // Each piece a decimal integer: one without digits is 0, digits before other signs count.
        {" 7 , x, 9", {0, 7, 9}},
        {"\t12b,3\t", {3, 12}},
        // Keyed by the low 16 bits; past the integer range, the range's end.
        {"70000,-1", {4464, 65535}},
        {"99999999999999999999,-99999999999999999999", {0, 65535}},
        // A repeated node has one effect.
        {"5,5", {5}},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string name = "Turret" + std::to_string(n++);
        CEnemy *const enemy = Robot(name.c_str(), {0, 0, 0}, [&](AttributePacketWriter &w) {
            w.Section("CEnemy")
                .CommandString(CEnemy::kCmdEffectName, "Spark")
                .CommandString(CEnemy::kCmdEffectNodes, c.nodes);
        });
        ASSERT_NE(enemy, nullptr);
        std::set<uint16_t> keys;
        for (const auto &[key, effect] : enemy->GetAttachedEffects()) {
            EXPECT_NE(effect, nullptr);
            keys.insert(key);
        }
        EXPECT_EQ(keys, c.keys) << "'" << c.nodes << "'";
    }
    // Without an effect name the nodes give nothing.
    CEnemy *const bare = Robot("Bare", {0, 0, 0}, [](AttributePacketWriter &w) {
        w.Section("CEnemy").CommandString(CEnemy::kCmdEffectNodes, "1,2");
    });
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->GetAttachedEffects().empty());
}

TEST_F(EnemyTest, ARobotWithoutItsNavigatorStandsStill)
{
    CEnemy *const enemy = Robot("Scorpid1", {2, 0, 2}, [](AttributePacketWriter &w) {
        w.Section("CEnemy").CommandString(CEnemy::kCmdNavigator, "NoSuchNavigator");
    });
    ASSERT_NE(enemy, nullptr);
    EXPECT_EQ(enemy->GetNavigator(), nullptr);
    enemy->Activate();
    ASSERT_TRUE(enemy->IsBodyInWorld());
    for (int i = 0; i < 10; ++i)
        enemy->Update();
    const RwV3d v = enemy->GetDesiredVelocity();
    const RwV3d w = enemy->GetDesiredAngularVelocity();
    EXPECT_EQ(v.x * v.x + v.y * v.y + v.z * v.z, 0.0f);
    EXPECT_EQ(w.x * w.x + w.y * w.y + w.z * w.z, 0.0f);
    RwV3d body;
    enemy->GetVelocity(&body);
    EXPECT_EQ(body.x * body.x + body.z * body.z, 0.0f);
    EXPECT_FLOAT_EQ(enemy->GetMatrix()->pos.x, 2.0f);
    EXPECT_FLOAT_EQ(enemy->GetMatrix()->pos.z, 2.0f);
    enemy->Deactivate();
}

TEST_F(EnemyTest, AHullRobotWithoutACostumeGetsASphereAndStandsStill)
{
    CEnemy *const enemy = Robot("Scorpid1", {1, 1, 1}, [](AttributePacketWriter &w) {
        w.Section("CEnemy")
            .CommandUInt32(CEnemy::kCmdCollisionShape, 2)
            .CommandString(CEnemy::kCmdCostumes, "NoSuchCostume");
    });
    ASSERT_NE(enemy, nullptr);
    EXPECT_EQ(enemy->GetCollisionShape(), 2);
    EXPECT_EQ(enemy->GetAppearance()->GetClumpCount(), 0);
    ASSERT_NE(enemy->GetPhysics()->GetBody(), nullptr);
    EXPECT_GT(enemy->GetPhysics()->GetRadius(), 0.0f);
    enemy->Activate();
    enemy->Update();
    enemy->OnPostPhysicsStep();
    EXPECT_FLOAT_EQ(enemy->GetMatrix()->pos.y, 1.0f);
    enemy->Deactivate();
}

TEST_F(EnemyTest, InABossFightTheBossClearsTheRobotsOnceAndWithoutABossNothingHappens)
{
    const std::vector<uint8_t> goalBytes = AttributePacketWriter("CGameplayFlow")
                                               .InstanceId(player_test::Guid(900))
                                               .Section("CGameplayFlow")
                                               .CommandUInt32(CGameplayFlow::kCmdKind, 3)
                                               .Finish();
    AttributePacket goalPacket;
    ASSERT_TRUE(AttributePacket::Open(goalBytes.data(), goalBytes.size(), goalPacket));
    goal->HandleAttributes(goalPacket);
    ASSERT_EQ(goal->GetGameplayType(), 3u);

    CBoostBoard *const board = Board({0, 1, 0});
    ASSERT_NE(board, nullptr);
    CEnemy *const lonely = Robot("Scorpid1", {2, 1, 0});
    ASSERT_NE(lonely, nullptr);
    lonely->Activate();
    Tick(3);
    EXPECT_FALSE(lonely->IsDeadEnemy());  // no boss: the step is skipped

    // The boss, named as the robots look for it.
    const uint32_t n = 901;
    level.Name(player_test::Guid(n), CEnemy::kBossName);
    const std::vector<uint8_t> bossBytes = AttributePacketWriter("FakeBoss").InstanceId(player_test::Guid(n)).Finish();
    AttributePacket bossPacket;
    ASSERT_TRUE(AttributePacket::Open(bossBytes.data(), bossBytes.size(), bossPacket));
    auto *const boss = Named(new FakeBoss(bossPacket));
    CEnemy *const robot = Robot("Scorpid2", {-2, 1, 0});
    ASSERT_NE(robot, nullptr);
    robot->Activate();
    Tick(3);
    EXPECT_FALSE(robot->IsDeadEnemy());
    boss->cleared = true;
    Tick();
    EXPECT_TRUE(robot->IsDeadEnemy());
    EXPECT_TRUE(robot->IsClearedWithBoss());
    EXPECT_EQ(goal->GetCurrentRobotCount(), 0u);  // cleared, not destroyed by the player
    robot->Deactivate();
    lonely->Deactivate();
    boss->DeleteEntity();
}

// A script the level names for a robot is its scripted object's, but the robot's tick is its own:
// ticks do not resume the script (it runs only when the object's own resume is asked for).
TEST_F(EnemyTest, ItsTickDoesNotResumeAScriptTheLevelNamesForIt)
{
    AddScript("Robot.scr",
              "RobotScript = { Main = function() while true do passes = (passes or 0) + 1 Sleep() end end }");
    const RwsGuid script{{resources, 0x5C, 0x5C, 0x5C}};
    CEnemy *const enemy = Robot("Scorpid1", {0, 0, 0}, [&script](AttributePacketWriter &w) {
        w.Section("CScriptedGameObject").CommandString(CScriptedGameObject::kCmdMainName, "RobotScript.Main");
        w.Section("CSystemCommands").CommandGuid(RWS::CSystemCommands::kCmdAttachResource, script);
    });
    ASSERT_NE(enemy, nullptr);
    ASSERT_EQ(enemy->GetScriptFileName(), "Robot.scr");
    enemy->Activate();
    for (int i = 0; i < 5; ++i)
        enemy->Update();
    Tick(5);
    EXPECT_EQ(Eval("passes"), "nil");
    enemy->ResumeScript();
    EXPECT_EQ(Eval("passes"), "1");
    enemy->Deactivate();
}

TEST_F(EnemyTest, TheScriptSeesTheRobotAsCEnemy)
{
    CEnemy *const enemy = Robot("Scorpid1", {1, 0, 0});
    ASSERT_NE(enemy, nullptr);
    enemy->RegisterScriptInstance();
    // A robot's end is read from its health: the class has no method of its own for it.
    EXPECT_EQ(Eval("tostring(Scorpid1.IsDead)"), "nil");
    EXPECT_EQ(Run("Scorpid1:SetPositionAndAngle({x=3, y=0, z=4}, 90)"), "");
    EXPECT_FLOAT_EQ(enemy->GetMatrix()->pos.x, 3.0f);
    EXPECT_NEAR(enemy->GetMatrix()->at.x, 1.0f, 1e-6f);
    EXPECT_EQ(Eval("Scorpid1:GetDesiredVelocity().x"), "0");
    EXPECT_EQ(Eval("Scorpid1:GetInstanceName()"), "Scorpid1");
    EXPECT_EQ(Eval("Scorpid1:GetHealth()"), "10");
}

// The costume and animation methods a script calls on a robot and on an actor: each class
// answers the names it binds, and both answer them with the same checks and results.
TEST_F(EnemyTest, RobotsAndActorsAnswerTheCostumeAndAnimationMethodsAlike)
{
    ASSERT_NE(Costume("BoxA"), nullptr);
    ASSERT_NE(Costume("BoxB"), nullptr);
    CEnemy *const robot = Robot("Scorpid1", {0, 0, 0}, [](AttributePacketWriter &w) {
        w.Section("CEnemy").CommandString(CEnemy::kCmdCostumes, "BoxA BoxB");
    });
    ASSERT_NE(robot, nullptr);
    CActor *const actor = Named(Make<CActor>("CActor", "Walker", {6, 0, 0}, [](AttributePacketWriter &w) {
        w.Section("CActor").CommandString(CActor::kCmdCostumes, "BoxA BoxB");
    }));
    ASSERT_NE(actor, nullptr);
    robot->RegisterScriptInstance();
    actor->RegisterScriptInstance();
    ASSERT_EQ(robot->GetAppearance()->GetClumpCount(), 2);
    ASSERT_EQ(actor->GetAppearance()->GetClumpCount(), 2);

    struct Bound {
        const char *method;
        bool robot, actor;
    };
    const Bound bound[] = {
        {"SetCostume", true, true},       {"GetCostume", true, true},          {"PlayAnim", true, true},
        {"PlayAnimHold", true, true},     {"IsAnimPlaying", true, true},       {"ReleaseAnim", true, true},
        {"AddDeltaAnim", true, true},     {"RemoveDeltaAnim", true, true},     {"IsDeltaAnimPlaying", true, true},
        {"SetAnimPosition", true, false}, {"ClearAllDeltaAnims", false, true}, {"ToggleCostume", false, true},
    };
    for (const Bound &b : bound) {
        EXPECT_EQ(Eval(std::string("Scorpid1.") + b.method + " ~= nil"), b.robot ? "true" : "false") << b.method;
        EXPECT_EQ(Eval(std::string("Walker.") + b.method + " ~= nil"), b.actor ? "true" : "false") << b.method;
    }

    // Each wearer, and the other one with the script type of its class.
    struct Wearer {
        const char *name;
        CActorAppearance *appearance;
        const char *other;
        const char *otherType;
    };
    const Wearer wearers[] = {{"Scorpid1", robot->GetAppearance(), "Walker", "CActor*"},
                              {"Walker", actor->GetAppearance(), "Scorpid1", "CEnemy*"}};
    for (const Wearer &w : wearers) {
        const std::string self = w.name;
        EXPECT_EQ(Eval(self + ":GetCostume()"), "0") << self;
        EXPECT_EQ(Run(self + ":SetCostume(1)"), "") << self;
        EXPECT_EQ(w.appearance->GetCurrentClumpIndex(), 1) << self;
        EXPECT_EQ(Eval(self + ":GetCostume()"), "1") << self;
        // Costumes without clips: nothing plays, and calls naming clips change nothing.
        EXPECT_EQ(Run(self + ":PlayAnim(0) " + self + ":PlayAnimHold(0) " + self + ":ReleaseAnim(0) " + self +
                      ":AddDeltaAnim(0) " + self + ":RemoveDeltaAnim(0)"),
                  "")
            << self;
        EXPECT_EQ(Eval(self + ":IsAnimPlaying(0)"), "false") << self;
        EXPECT_EQ(Eval(self + ":IsDeltaAnimPlaying(0)"), "false") << self;
        EXPECT_EQ(Eval(self + ":GetCostume()"), "1") << self;
        // The other class's method is refused on this object, naming the method and its class.
        const std::string refused = Run(std::string(w.other) + ".SetCostume(" + self + ", 0)");
        EXPECT_NE(refused.find(std::string("method 'SetCostume' of ") + w.otherType +
                               " called on an object of another class"),
                  std::string::npos)
            << refused;
        EXPECT_EQ(w.appearance->GetCurrentClumpIndex(), 1) << self;
        // A costume index that is no number reads as the first costume.
        EXPECT_EQ(Run(self + ":SetCostume({})"), "") << self;
        EXPECT_EQ(w.appearance->GetCurrentClumpIndex(), 0) << self;
    }
    // A position that is no number leaves the robot's clip alone.
    EXPECT_EQ(Run("Scorpid1:SetAnimPosition(0, 0/0) Scorpid1:SetAnimPosition(0, 2)"), "");
}

}  // namespace
}  // namespace robots_test
